// The whole one-click sync on a synthetic store: the orders store of
// bench_orders with products, series, scenic spots, staff with departments
// and roles, calendar pins and member ledgers added, in the SQLite stand-in;
// the worker of the window (app::runOneClickSync) runs it into a fresh
// database on the local MariaDB test server (VELMORA_TEST_DB_*), then once
// more over the migrated store, where there is nothing left to do.
//
//   bench_sync [N]      N orders, 1000 when absent
//
// Prints the time of each engine call in both runs and the ratio of the
// re-run to the first run, the floor being the first run of the same store on
// the same machine. Not a test: it checks only that nothing failed.

#include "app/oneclick_sync.h"
#include "db/pool.h"
#include "support/legacy_standin.h"
#include "support/legacy_store.h"
#include "support/mariadb.h"

#include "memory.h"
#include "statement_clock.h"
#include "synthetic_orders.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace velmora;
using namespace velmora::bench;
namespace rig = velmora::testing;

// Products and series under the names the orders use, scenic spots, the
// staff's departments and roles, a pin for every fifth order, and for every
// member card (every fourth order) a deposit, a consumption of its order and
// a points balance.
QString syntheticRest(int n) {
    QString sql = QStringLiteral("BEGIN;\n");
    for (int p = 0; p < 6; ++p) {
        sql += QStringLiteral(
                   "INSERT INTO tb_ErpProduct (ID, Prod_Number, Prod_Name, Prod_Class, "
                   "Prod_ClassName, Prod_Unit, Prod_CostPrice, Prod_SalesPrice, Prod_IsEnabled, "
                   "Prod_Remark, Prod_CreateDateTime) VALUES (%1, 'PR%1', %2, 'C%3', %4, '件', "
                   "10, 100, 1, '', '2022-01-02 03:04:05');\n")
                   .arg(QString::number(p + 1), q(kProducts[p]), QString::number(p % 2),
                        q(p % 2 ? "摆件" : "册类"));
    }
    for (int s = 0; s < 5; ++s) {
        sql += QStringLiteral(
                   "INSERT INTO tb_ErpPackages (ID, Pak_PackagesID, Pak_Name, "
                   "Pak_PackagesClassName, Pak_UnitPrice, Pak_IsDisable, Pak_Remark, "
                   "Pak_CreateDatetime) VALUES (%1, 'P%1', %2, '套系', 1999, 0, '', "
                   "'2022-03-01 09:30:00');\n"
                   "INSERT INTO tb_ErpPackagesGiftMerchandise (Pgm_GiveType, Pgm_PackagesCode, "
                   "Pgm_PackagesName, Pgm_ProductNumber, Pgm_ProductName, Pgm_Quantity, "
                   "Pgm_IntoRegisterQuantity, Pgm_IntoBottomQuantity) VALUES "
                   "(3, 'P%1', %2, '', '第一次拍摄', 1, 20, 30), "
                   "(0, 'P%1', %2, 'PR%3', %4, 1, 0, 0);\n")
                   .arg(QString::number(s + 1), q(kSeries[s]), QString::number(s + 1),
                        q(kProducts[s]));
    }
    sql += QStringLiteral(
        "INSERT INTO tb_ErpTheScenery (ID, Tsc_Name, Tsc_Type, Tsc_Address, Tsc_CostPrice, "
        "Tsc_SalesPrice, Tsc_IsDisable, Tsc_Remark, Tsc_CreateDatetime) VALUES "
        "(1, '海边', '0', '东海岸', 5, 50, '0', '', '2022-02-01 08:00:00'), "
        "(2, '老街', '0', '西城', 5, 50, '0', '', '2022-02-01 08:00:00');\n"
        "INSERT INTO tb_ErpDepartment (ID, Dt_Name) VALUES (1, '门市部'), (2, '摄影部');\n"
        "INSERT INTO tb_ErpRolePermission (Rp_RoleMark, Rp_RoleName) VALUES ('R1', '收银');\n"
        "INSERT INTO tb_UserRightsTable (Urt_UID, Urt_BelongRoles) VALUES ('E01', 'R1');\n"
        "UPDATE tb_ErpUser SET User_Status = '在职', User_IsDisable = 0, "
        "User_Department = CASE WHEN User_EmployeeID IN ('E01', 'E02') THEN '1' ELSE '2' END;\n");
    for (int i = 0; i < n; i += 5) {
        const qint64 day = 1672502400000LL + qint64(i) * 86400000LL;  // 2023-01-01 UTC on
        sql += QStringLiteral(
                   "INSERT INTO tb_ThumbtackRecord (ID, ThumbtackMark, DateTimeMark, "
                   "ThumbtackType, ThumbtackTitle, ThumbtackInfo, ShopID, CreateDateTime, "
                   "CreatePeople) VALUES (%1, 'm', %2, 0, '提醒', %3, 'S', %2, 'u');\n")
                   .arg(QString::number(i + 1), QString::number(day),
                        q(QStringLiteral("第 %1 单回访").arg(i)));
    }
    for (int i = 0; i < n; i += 4) {
        const QString card = QStringLiteral("M%1").arg(i);
        sql += QStringLiteral(
                   "INSERT INTO tb_ErpMemberCardPoints (Mcps_Number, Mcps_TotalPoints, "
                   "Mcps_AvailablePoints) VALUES (%1, 50, 40);\n"
                   "INSERT INTO tb_ErpMemberCardRechargeRecord (Mcrr_Number, Mcrr_RechargeName, "
                   "Mcrr_CreateDatetime) VALUES (%1, '充值', '2022-06-01 10:00:00');\n"
                   "INSERT INTO tb_ErpMemberCardAmountChangeLOG (ID, Mcacl_Number, Mcacl_Type, "
                   "Mcacl_OriginalAmount, Mcacl_ExistingAmount, Mcacl_UseAmount, "
                   "Mcacl_GiveAmount, Mcacl_PaymentMethod, Mcacl_OrderNumber, Mcacl_Remark, "
                   "Mcacl_CreateName, Mcacl_CreateDatetime) VALUES "
                   "(%2, %1, '0', 0, 300, 300, 0, '1001', NULL, '充值', 'E01', "
                   "'2022-06-01 10:00:00'), "
                   "(%3, %1, '4', 300, 200, 100, 0, NULL, %4, '消费', 'E01', "
                   "'2023-06-01 10:00:00');\n")
                   .arg(q(card), QString::number(i * 2 + 1), QString::number(i * 2 + 2),
                        q(orderNo(i)));
    }
    return sql + QStringLiteral("COMMIT;\n");
}

const char* const kTavikStore = R"sql(
INSERT INTO sys_tenant (id, tenant_code, tenant_name, status) VALUES (7, 'S7', '七号店', 1);
INSERT INTO sys_role (id, role_code, role_name, status) VALUES (1, 'STORE_ADMIN', '店长', 1),
    (2, 'STORE_USER', '店员', 1), (3, 'ROLE_FINANCE', '财务', 1), (5, 'ROLE_CASHIER', '收银', 1);
)sql";

int fail(const QString& what) {
    std::fprintf(stderr, "bench_sync: %s\n", what.toUtf8().constData());
    return 1;
}

// Seconds per engine call of one run, in the order the calls ran.
using StageTimes = std::vector<std::pair<QString, double>>;

template <typename R, typename... A>
void timed(std::function<R(A...)>& f, const char* name, StageTimes& times) {
    f = [inner = f, name, &times](A... args) {
        QElapsedTimer t;
        t.start();
        R r = inner(std::forward<A>(args)...);
        const double s = double(t.nsecsElapsed()) / 1e9;
        auto at = std::find_if(times.begin(), times.end(),
                               [&](const auto& e) { return e.first == QLatin1String(name); });
        if (at == times.end()) {
            times.emplace_back(QString::fromLatin1(name), s);
        } else {
            at->second += s;
        }
        return r;
    };
}

struct Run {
    app::SyncReport report;
    StageTimes stages;
    double seconds = 0;
    QStringList problems;  // failure lines, the first few
    std::map<QString, kindFigures> kinds;
    qint64 statements = 0;
};

Run runSync(const erpsync::SyncOptions& opts) {
    Run run;
    app::Engines e = app::productionEngines();
    app::SyncEngines& s = e.sync;
    timed(s.syncBaseData, "SyncBaseData", run.stages);
    timed(s.syncStaff, "SyncStaff", run.stages);
    timed(s.scanLegacyOrders, "ScanLegacyOrders (both)", run.stages);
    timed(s.syncOrdersBatch, "SyncOrdersBatch (both)", run.stages);
    timed(s.backfillOrderStaff, "BackfillOrderStaff", run.stages);
    timed(s.syncThumbtacks, "SyncThumbtacks", run.stages);
    timed(s.backfillOrderMemberCardNo, "BackfillOrderMemberCardNo", run.stages);
    timed(s.syncMemberData, "SyncMemberData", run.stages);
    timed(s.backfillMemberFlows, "BackfillMemberFlows", run.stages);
    timed(s.backfillMobiles, "BackfillMobilesFor", run.stages);
    timed(s.backfillStaffIDs, "BackfillStaffIDsFor", run.stages);
    timed(s.backfillPageCounts, "BackfillAllPageCountsFor", run.stages);
    timed(s.scanOrderGaps, "ScanOrderGapsFor", run.stages);
    timed(e.summarizeOrders, "SummarizeOrders", run.stages);
    // The window's updates go nowhere; only the report counts.
    app::SyncSink sink;
    sink.orders = [](std::vector<app::erpRow>) {};
    sink.range = [](int) {};
    sink.progress = [](int, const QString&) {};
    sink.marquee = [] {};
    sink.summary = [](const erpsync::OrderSummary&) {};
    const erpsync::Logf logf = [&run](const QString& line) {
        if ((line.contains(QStringLiteral("❌")) || line.startsWith(QStringLiteral("⚠️"))) &&
            run.problems.size() < 8) {
            run.problems << line;
        }
    };
    auto clock = std::make_shared<statementClock>();
    db::setStatementObserver([clock](const QString& sql) { clock->seen(sql); });
    QElapsedTimer t;
    t.start();
    run.report = app::runOneClickSync(
        e, opts, [] { return false; }, logf, sink);
    run.seconds = double(t.nsecsElapsed()) / 1e9;
    db::setStatementObserver({});
    run.kinds = clock->kinds;
    run.statements = clock->all;
    return run;
}

void report(const char* name, const Run& r) {
    std::printf("%s: %.2f s\n", name, r.seconds);
    for (const QString& line :
         {r.report.baseLine, r.report.staffLine, r.report.orderLine, r.report.fillLine,
          r.report.pinLine, r.report.flowLine, r.report.extraLine}) {
        std::printf("  %s\n", line.toUtf8().constData());
    }
    for (const QString& line : r.report.fails) std::printf("  failed: %s\n", qPrintable(line));
    for (const QString& line : r.problems) std::printf("  %s\n", line.toUtf8().constData());
    std::vector<std::pair<QString, kindFigures>> kinds(r.kinds.begin(), r.kinds.end());
    std::sort(kinds.begin(), kinds.end(),
              [](const auto& a, const auto& b) { return a.second.nanos > b.second.nanos; });
    std::printf("  %lld statements; most time per statement kind (count, s):\n",
                static_cast<long long>(r.statements));
    for (size_t k = 0; k < kinds.size() && k < 6; ++k) {
        std::printf("    %-48s %7lld  %6.2f\n", kinds[k].first.toUtf8().constData(),
                    static_cast<long long>(kinds[k].second.count),
                    double(kinds[k].second.nanos) / 1e9);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (n <= 0) return fail(QStringLiteral("usage: bench_sync [N > 0]"));

    auto tavik = rig::TavikDb::create();
    if (!tavik) return fail(tavik.error().text());
    if (auto st = rig::execScript((*tavik)->admin(), QString::fromUtf8(kTavikStore)); !st)
        return fail(st.error().text());

    QElapsedTimer timer;
    timer.start();
    auto standin = syntheticOrderStore(n);
    if (!standin) return fail(standin.error().text());
    if (auto st = (*standin)->exec(syntheticRest(n)); !st) return fail(st.error().text());
    rig::LegacyStandIn::Installation installed(*standin);
    std::printf("legacy store of %d orders built in %.2f s\n", n, double(timer.elapsed()) / 1000);

    erpsync::SyncOptions opts = rig::tavikOptions(**tavik, 7);
    opts.MSSQLHost = QStringLiteral("legacy.bench");
    opts.MSSQLPort = 1433;
    opts.MSSQLUser = QStringLiteral("sa");
    opts.MSSQLName = QStringLiteral("StoreDb");

    const Run first = runSync(opts);
    report("first run", first);
    const Run again = runSync(opts);
    report("re-run", again);

    std::printf("\n%-28s %10s %10s\n", "engine call", "first s", "re-run s");
    for (const auto& [name, seconds] : first.stages) {
        double re = 0;
        for (const auto& [n2, s2] : again.stages) re += n2 == name ? s2 : 0;
        std::printf("%-28s %10.3f %10.3f\n", name.toUtf8().constData(), seconds, re);
    }
    std::printf("%-28s %10.3f %10.3f\n", "whole sync", first.seconds, again.seconds);
    std::printf("re-run / first run: %.1f %% (goal at most 10 %%)\n",
                100.0 * again.seconds / first.seconds);
    StageTimes top = again.stages;
    std::sort(top.begin(), top.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });
    std::printf("largest costs of the re-run:");
    for (size_t i = 0; i < top.size() && i < 3; ++i) {
        std::printf(" %s %.2f s (%.0f %%)%s", top[i].first.toUtf8().constData(), top[i].second,
                    100.0 * top[i].second / again.seconds, i < 2 ? "," : "\n");
    }
    std::printf("peak memory: %.1f MiB\n", double(bench::peakKiB()) / 1024);
    const bool clean = first.report.fails.isEmpty() && again.report.fails.isEmpty();
    return clean ? 0 : 1;
}
