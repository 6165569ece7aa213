// The orders stage on a synthetic store: N legacy orders in the SQLite
// stand-in, imported with SyncOrdersBatch into a fresh database on the local
// MariaDB test server (VELMORA_TEST_DB_*, as the tests read them), then the
// same list once more in status-only mode, as the one-click sync runs it.
//
//   bench_orders [N]         N orders, 2000 when absent
//   bench_orders N staff     the order staff backfill alone, over N orders
//                            the store holds already (no import)
//
// Prints orders per second, statements per order (Tavik and legacy apart) and
// the peak resident memory. Not a test: it asserts nothing beyond the batch
// having dealt with every order.

#include "erpsync/orders/batch.h"
#include "erpsync/orders/staff_backfill.h"
#include "support/legacy_standin.h"
#include "support/mariadb.h"

#include "memory.h"
#include "statement_clock.h"
#include "synthetic_orders.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace velmora;
namespace rig = velmora::testing;
using bench::peakKiB;
using bench::peakSinceResetMiB;
using bench::resetPeak;
using bench::residentMiB;
using namespace velmora::bench;

QString tavikStaff() {
    QString sql;
    for (int s = 0; s < 5; ++s) {
        sql += QStringLiteral(
                   "INSERT INTO sys_user (id, username, real_name, staff_no) VALUES "
                   "(%1, %2, %3, %4);\n")
                   .arg(QString::number(501 + s), q(QStringLiteral("u%1").arg(s)),
                        q(kStaffNames[s]), q(kStaffNos[s]));
        sql += QStringLiteral(
                   "INSERT INTO sys_user_tenant_role (id, tenant_id, user_id, role_id) "
                   "VALUES (%1, 7, %2, 1);\n")
                   .arg(QString::number(1 + s), QString::number(501 + s));
    }
    return sql;
}

// The store's side of the synthetic orders as an import leaves it, for the
// staff backfill alone: the order, its lines (sort 0..) and an active shoot
// record per line, without staff. Orders [first, first + count).
QString tavikOrderLines(int first, int count) {
    QStringList orders, lines, records;
    for (int i = first; i < first + count; ++i) {
        const qint64 order = 100000 + i;
        orders << QStringLiteral("(%1, 7, %2)").arg(order).arg(q(orderNo(i)));
        for (int l = 0; l < 1 + i % 3; ++l) {
            const qint64 line = qint64(order) * 4 + l;
            lines << QStringLiteral("(%1, 7, %2, %3)").arg(line).arg(order).arg(l);
            records << QStringLiteral("(%1, 7, %2, %1, 'active')").arg(line).arg(order);
        }
    }
    return QStringLiteral("INSERT INTO biz_order (id, tenant_id, order_no) VALUES ") +
           orders.join(u',') +
           QStringLiteral(";\nINSERT INTO biz_order_line (id, tenant_id, order_id, sort) VALUES ") +
           lines.join(u',') +
           QStringLiteral(
               ";\nINSERT INTO biz_order_line_shoot_record (id, tenant_id, order_id, "
               "order_line_id, record_status) VALUES ") +
           records.join(u',') + QStringLiteral(";\n");
}

int fail(const QString& what) {
    std::fprintf(stderr, "bench_orders: %s\n", what.toUtf8().constData());
    return 1;
}

struct passFigures {
    erpsync::BatchResult res;
    double seconds = 0;
    qint64 tavikStatements = 0;
    qint64 legacyStatements = 0;
    std::map<QString, kindFigures> kinds;
    QStringList failures;  // the first few failed-order lines
};

// One batch over `orders`. Statements: every statement any pool sends is
// seen by the observer; the stand-in logs those that reach it, which it is
// told to forget after each order so the log does not weigh on the memory
// figure.
core::Result<passFigures> runPass(const erpsync::SyncOptions& opts, const QStringList& orders,
                                  rig::LegacyStandIn& standin) {
    passFigures f;
    auto clock = std::make_shared<statementClock>();
    db::setStatementObserver([clock](const QString& sql) { clock->seen(sql); });
    standin.clearLog();
    const erpsync::Logf logf = [&f](const QString& line) {
        if (line.contains(QStringLiteral("❌")) && f.failures.size() < 5) f.failures << line;
    };
    QElapsedTimer timer;
    timer.start();
    auto res = erpsync::SyncOrdersBatch(opts, orders, logf, [&](int) {
        f.legacyStatements += standin.statements().size();
        standin.clearLog();
    });
    f.seconds = double(timer.nsecsElapsed()) / 1e9;
    db::setStatementObserver({});
    if (!res) return core::fail(res.error());
    f.res = *res;
    f.legacyStatements += standin.statements().size();
    f.tavikStatements = clock->all - f.legacyStatements;
    f.kinds = clock->kinds;
    return f;
}

void report(const char* name, const passFigures& f) {
    const double n = f.res.Total;
    std::printf(
        "%s: %d orders in %.2f s = %.1f orders/s (ok %d, refreshed %d, unchanged or "
        "skipped %d, failed %d)\n",
        name, f.res.Total, f.seconds, n / f.seconds, f.res.Ok, f.res.StatusFixed, f.res.Skipped,
        f.res.Failed);
    std::printf("  statements per order: Tavik %.1f, legacy %.1f\n", double(f.tavikStatements) / n,
                double(f.legacyStatements) / n);
    std::vector<std::pair<QString, kindFigures>> kinds(f.kinds.begin(), f.kinds.end());
    std::sort(kinds.begin(), kinds.end(),
              [](const auto& a, const auto& b) { return a.second.nanos > b.second.nanos; });
    std::printf("  most time per statement kind (per order: count, ms):\n");
    for (size_t k = 0; k < kinds.size() && k < 10; ++k) {
        std::printf("    %-48s %5.2f  %6.3f\n", kinds[k].first.toUtf8().constData(),
                    double(kinds[k].second.count) / n, double(kinds[k].second.nanos) / 1e6 / n);
    }
    for (const QString& line : f.failures) std::printf("  %s\n", line.toUtf8().constData());
    std::printf("  resident after it: %.1f MiB\n", residentMiB());
}

// The staff backfill over `n` orders the store holds: its time and the peak
// it adds to what was resident before it.
int benchStaff(const erpsync::SyncOptions& opts, int n, rig::TavikDb& tavik) {
    for (int first = 0; first < n; first += 1000) {
        if (auto st =
                rig::execScript(tavik.admin(), tavikOrderLines(first, std::min(1000, n - first)));
            !st)
            return fail(st.error().text());
    }
    const double before = residentMiB();
    if (!resetPeak()) return fail(QStringLiteral("cannot reset the peak (/proc/self/clear_refs)"));
    QElapsedTimer timer;
    timer.start();
    auto res = erpsync::BackfillOrderStaff(opts, {});
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const double peak = peakSinceResetMiB();
    if (!res) return fail(res.error().text());
    std::printf(
        "staff backfill: %d orders (%d with legacy rows, %d rounds) in %.2f s; line rows %d, "
        "record rows %d\n",
        res->Orders, res->Legacy, res->Rounds, seconds, res->LineUpd, res->RecUpd);
    std::printf("  resident before it %.1f MiB, peak during it %.1f MiB (+%.1f MiB)\n", before,
                peak, peak - before);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 2000;
    const bool staffOnly = argc > 2 && std::strcmp(argv[2], "staff") == 0;
    if (n <= 0 || (argc > 2 && !staffOnly))
        return fail(QStringLiteral("usage: bench_orders [N > 0 [staff]]"));

    auto tavik = rig::TavikDb::create();
    if (!tavik) return fail(tavik.error().text());
    if (auto st = rig::execScript((*tavik)->admin(), tavikStaff()); !st)
        return fail(st.error().text());

    QElapsedTimer timer;
    timer.start();
    auto standin = syntheticOrderStore(n);
    if (!standin) return fail(standin.error().text());
    rig::LegacyStandIn::Installation installed(*standin);
    std::printf(
        "legacy store of %d orders built in %.2f s; peak memory before the batch %.1f MiB, "
        "resident %.1f MiB\n",
        n, double(timer.elapsed()) / 1000, double(peakKiB()) / 1024, residentMiB());

    erpsync::SyncOptions opts;
    const rig::MariaDbServer& server = (*tavik)->server();
    opts.DBHost = server.host;
    opts.DBPort = server.port;
    opts.DBUser = server.user;
    opts.DBPassword = server.password;
    opts.DBName = (*tavik)->name();
    opts.TenantID = 7;
    opts.MSSQLHost = QStringLiteral("legacy.bench");
    opts.MSSQLPort = 1433;
    opts.MSSQLUser = QStringLiteral("sa");
    opts.MSSQLName = QStringLiteral("StoreDb");

    if (staffOnly) return benchStaff(opts, n, **tavik);

    QStringList orders;
    for (int i = 0; i < n; ++i) orders << orderNo(i);

    auto full = runPass(opts, orders, **standin);
    if (!full) return fail(full.error().text());
    report("import", *full);
    opts.StatusOnly = true;
    auto refresh = runPass(opts, orders, **standin);
    if (!refresh) return fail(refresh.error().text());
    report("status-only pass", *refresh);
    std::printf("peak memory: %.1f MiB\n", double(peakKiB()) / 1024);
    return full->res.Failed == 0 && refresh->res.Failed == 0 ? 0 : 1;
}
