// Reading one long legacy text through the production client (our ODBC
// driver over FreeTDS) from the stand-in's TDS door, at growing lengths: the
// time per character must stay flat, or the chunked read is not linear.
//
//   bench_legacy_text [R]   R reads of each length, 5 when absent
//
// The floor is the same text read in process from the same stand-in (a
// QSQLITE connection, no protocol and no driver), measured in the same run;
// the figures are the door's time, its ratio to the floor and the time per
// million characters. Not a test: it checks only that every text came whole.

#include "db/pool.h"
#include "support/legacy_standin.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace velmora;
namespace rig = velmora::testing;

int fail(const QString& text) {
    std::fprintf(stderr, "bench_legacy_text: %s\n", text.toUtf8().constData());
    return 1;
}

const db::Endpoint kEndpoint{QStringLiteral("legacy.bench"), 1433, rig::LegacyStandIn::kUser,
                             rig::LegacyStandIn::kPassword, QStringLiteral("StoreDb")};

// The fastest of `reads` reads of row `id`, in seconds; negative when a read
// failed or the text did not come whole.
double fastestRead(int id, qsizetype length, int reads) {
    auto pool = db::OpenMSSQL(kEndpoint);
    if (!pool) return -1;
    double best = 1e9;
    for (int r = 0; r < reads; ++r) {
        QElapsedTimer t;
        t.start();
        auto row =
            (*pool)->queryRow(QStringLiteral("SELECT Big FROM tb_Long WHERE ID = @p1"), {id});
        const double s = double(t.nsecsElapsed()) / 1e9;
        if (!row || db::nullTextAt(*row, 0).size() != length) return -1;
        best = std::min(best, s);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int reads = argc > 1 ? std::atoi(argv[1]) : 5;
    if (reads <= 0) return fail(QStringLiteral("usage: bench_legacy_text [R > 0]"));
    const std::vector<qsizetype> lengths{10'000, 100'000, 1'000'000, 4'000'000};
    auto standin = rig::LegacyStandIn::create(
        QStringLiteral("CREATE TABLE tb_Long (ID integer PRIMARY KEY, Big nvarchar(max));"));
    if (!standin) return fail(standin.error().text());
    // Chinese and an emoji now and then: every chunk ends somewhere in a
    // character of two or four bytes.
    const QString unit = QStringLiteral("婚纱照片选片😀abc");
    for (size_t i = 0; i < lengths.size(); ++i) {
        const QString text = unit.repeated(lengths[i] / unit.size() + 1).left(lengths[i]);
        if (auto st = (*standin)->exec(
                QStringLiteral("INSERT INTO tb_Long VALUES (%1, '%2')").arg(i + 1).arg(text));
            !st)
            return fail(st.error().text());
    }
    std::printf("%12s %12s %12s %8s %16s\n", "characters", "in process s", "door s", "door/in",
                "door s per 1e6");
    bool whole = true;
    for (size_t i = 0; i < lengths.size(); ++i) {
        double inProcess = 0, viaDoor = 0;
        {
            rig::LegacyStandIn::Installation installed(*standin);
            inProcess = fastestRead(int(i + 1), lengths[i], reads);
        }
        {
            rig::LegacyStandIn::DoorInstallation door(**standin);
            if (!door.status()) return fail(door.status().error().text());
            viaDoor = fastestRead(int(i + 1), lengths[i], reads);
        }
        whole = whole && inProcess >= 0 && viaDoor >= 0;
        std::printf("%12lld %12.4f %12.4f %7.2f× %16.4f\n", static_cast<long long>(lengths[i]),
                    inProcess, viaDoor, viaDoor / inProcess, viaDoor * 1e6 / double(lengths[i]));
    }
    if (!whole) return fail(QStringLiteral("a text did not arrive whole"));
    return 0;
}
