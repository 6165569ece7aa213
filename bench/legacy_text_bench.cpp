// Reading one long legacy text through the production client (our ODBC
// driver over FreeTDS) from the stand-in's TDS door, at growing lengths: the
// time per character must stay flat, or the chunked read is not linear.
//
//   bench_legacy_text [R]   R reads of each length, 5 when absent
//
// The floor is the same text read in process from the same stand-in (a
// QSQLITE connection, no protocol and no driver), measured in the same run;
// the figures are the door's time, its ratio to the floor and the time per
// million characters, in milliseconds. Not a test: it checks only that every
// text came whole.

#include "db/pool.h"
#include "odbc/long_texts.h"
#include "support/legacy_standin.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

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
double fastestRead(int id, const QString& want, int reads) {
    auto pool = db::OpenMSSQL(kEndpoint);
    if (!pool) return -1;
    double best = 1e9;
    for (int r = 0; r < reads; ++r) {
        QElapsedTimer t;
        t.start();
        auto row =
            (*pool)->queryRow(QStringLiteral("SELECT Big FROM tb_Long WHERE ID = @p1"), {id});
        const double s = double(t.nsecsElapsed()) / 1e9;
        if (!row || db::nullTextAt(*row, 0) != want) return -1;
        best = std::min(best, s);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int reads = argc > 1 ? std::atoi(argv[1]) : 5;
    if (reads <= 0) return fail(QStringLiteral("usage: bench_legacy_text [R > 0]"));
    namespace texts = velmora::testing::longtexts;
    auto standin = rig::LegacyStandIn::create(QString::fromStdString(texts::fixture()));
    if (!standin) return fail(standin.error().text());
    std::printf("%12s %13s %12s %8s %16s\n", "characters", "in process ms", "door ms", "door/in",
                "door ms per 1e6");
    bool whole = true;
    for (size_t id = 1; id <= texts::kLengths.size(); ++id) {
        const QString want = QString::fromStdU16String(texts::text(id));
        const qsizetype length = want.size();
        double inProcess = 0, viaDoor = 0;
        {
            rig::LegacyStandIn::Installation installed(*standin);
            inProcess = fastestRead(int(id), want, reads);
        }
        {
            rig::LegacyStandIn::DoorInstallation door(**standin);
            if (!door.status()) return fail(door.status().error().text());
            viaDoor = fastestRead(int(id), want, reads);
        }
        whole = whole && inProcess >= 0 && viaDoor >= 0;
        std::printf("%12lld %13.3f %12.3f %7.2f× %16.3f\n", static_cast<long long>(length),
                    inProcess * 1e3, viaDoor * 1e3, viaDoor / inProcess,
                    viaDoor * 1e9 / double(length));
    }
    if (!whole) return fail(QStringLiteral("a text did not arrive whole"));
    return 0;
}
