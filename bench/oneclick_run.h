#pragma once
// The whole one-click sync of the benchmarks: the synthetic store of the
// orders benchmarks with the rest a sync reads (products, series, staff,
// pins, member ledgers), the Tavik store it migrates into, and one run of the
// window's worker (app::runOneClickSync) timed per engine call, with its
// statements by kind from the statement observer.

#include "app/oneclick_sync.h"
#include "db/pool.h"
#include "support/legacy_standin.h"
#include "support/legacy_store.h"
#include "support/mariadb.h"

#include "statement_clock.h"
#include "synthetic_orders.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace velmora::bench {

namespace rig = velmora::testing;

// Products and series under the names the orders use, scenic spots, the
// staff's departments and roles, a pin for every fifth order, and for every
// member card (every fourth order) a deposit, a consumption of its order and
// a points balance.
inline QString syntheticRest(int n) {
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

inline const char* const kTavikStore = R"sql(
INSERT INTO sys_tenant (id, tenant_code, tenant_name, status) VALUES (7, 'S7', '七号店', 1);
INSERT INTO sys_role (id, role_code, role_name, status) VALUES (1, 'STORE_ADMIN', '店长', 1),
    (2, 'STORE_USER', '店员', 1), (3, 'ROLE_FINANCE', '财务', 1), (5, 'ROLE_CASHIER', '收银', 1);
)sql";

// The legacy store of `n` orders and the rest a sync reads.
inline core::Result<std::shared_ptr<rig::LegacyStandIn>> syntheticSyncStore(int n) {
    auto standin = syntheticOrderStore(n);
    if (!standin) return standin;
    VTRY((*standin)->exec(syntheticRest(n)));
    return standin;
}

// A fresh Tavik database holding the store the sync migrates into (tenant 7).
inline core::Result<std::unique_ptr<rig::TavikDb>> syncTavikStore() {
    auto tavik = rig::TavikDb::create();
    if (!tavik) return tavik;
    VTRY(rig::execScript((*tavik)->admin(), QString::fromUtf8(kTavikStore)));
    return tavik;
}

// A sync of tenant 7 into `tavik` from the legacy server at host:port, with
// the stand-in's login.
inline erpsync::SyncOptions syncOptions(const rig::TavikDb& tavik, const QString& host, int port) {
    erpsync::SyncOptions opts = rig::tavikOptions(tavik, 7);
    opts.MSSQLHost = host;
    opts.MSSQLPort = port;
    opts.MSSQLUser = rig::LegacyStandIn::kUser;
    opts.MSSQLPassword = rig::LegacyStandIn::kPassword;
    opts.MSSQLName = QStringLiteral("StoreDb");
    return opts;
}

// One engine call's figures in one run, summed over its calls: its time, its
// statements by kind, and how many of them went to the legacy side (those the
// stand-in logged).
struct StageFigures {
    QString name;
    double seconds = 0;
    qint64 legacy = 0;
    statementClock clock;

    qint64 tavik() const { return clock.all - legacy; }
};

// What the statement observer feeds during a run: the whole run's clock and,
// inside an engine call, that call's.
struct Clocks {
    statementClock whole;
    statementClock* stage = nullptr;

    void seen(const QString& sql) {
        whole.seen(sql);
        if (stage) stage->seen(sql);
    }
};

using Stages = std::vector<StageFigures>;

template <typename R, typename... A>
inline void timed(std::function<R(A...)>& f, const char* name, Stages& stages, Clocks& clocks,
                  rig::LegacyStandIn* standin) {
    f = [inner = f, name, &stages, &clocks, standin](A... args) {
        auto at = std::find_if(stages.begin(), stages.end(),
                               [&](const auto& e) { return e.name == QLatin1String(name); });
        if (at == stages.end()) {
            stages.push_back(StageFigures{QString::fromLatin1(name), 0, 0, {}});
            at = stages.end() - 1;
        }
        StageFigures& fig = *at;
        if (standin) standin->clearLog();
        clocks.stage = &fig.clock;
        QElapsedTimer t;
        t.start();
        R r = inner(std::forward<A>(args)...);
        fig.seconds += double(t.nsecsElapsed()) / 1e9;
        fig.clock.cut();
        clocks.stage = nullptr;
        if (standin) fig.legacy += standin->statements().size();
        return r;
    };
}

struct Run {
    app::SyncReport report;
    Stages stages;
    double seconds = 0;
    QStringList problems;  // failure lines, the first few
    std::map<QString, kindFigures> kinds;
    qint64 statements = 0;
};

// One whole sync as the window runs it. The legacy statements of each engine
// call are counted when `standin` is the store it reads in this process.
inline Run runSync(const erpsync::SyncOptions& opts, rig::LegacyStandIn* standin) {
    Run run;
    // Reserved, so a call's figures stay where the observer points.
    run.stages.reserve(16);
    auto clocks = std::make_shared<Clocks>();
    app::Engines e = app::productionEngines();
    app::SyncEngines& s = e.sync;
    const auto time = [&](auto& f, const char* name) {
        timed(f, name, run.stages, *clocks, standin);
    };
    time(s.syncBaseData, "SyncBaseData");
    time(s.syncStaff, "SyncStaff");
    time(s.scanLegacyOrders, "ScanLegacyOrders (both)");
    time(s.syncOrdersBatch, "SyncOrdersBatch (both)");
    time(s.backfillOrderStaff, "BackfillOrderStaff");
    time(s.syncThumbtacks, "SyncThumbtacks");
    time(s.backfillOrderMemberCardNo, "BackfillOrderMemberCardNo");
    time(s.syncMemberData, "SyncMemberData");
    time(s.backfillMemberFlows, "BackfillMemberFlows");
    time(s.backfillMobiles, "BackfillMobilesFor");
    time(s.backfillStaffIDs, "BackfillStaffIDsFor");
    time(s.backfillPageCounts, "BackfillAllPageCountsFor");
    time(s.scanOrderGaps, "ScanOrderGapsFor");
    time(e.summarizeOrders, "SummarizeOrders");
    // The window's updates go nowhere; only the report counts.
    app::SyncSink sink;
    const erpsync::Logf logf = [&run](const QString& line) {
        if ((line.contains(QStringLiteral("❌")) || line.startsWith(QStringLiteral("⚠️"))) &&
            run.problems.size() < 8) {
            run.problems << line;
        }
    };
    db::setStatementObserver([clocks](const QString& sql) { clocks->seen(sql); });
    QElapsedTimer t;
    t.start();
    run.report = app::runOneClickSync(
        e, opts, [] { return false; }, logf, sink);
    run.seconds = double(t.nsecsElapsed()) / 1e9;
    db::setStatementObserver({});
    clocks->whole.cut();
    run.kinds = clocks->whole.kinds;
    run.statements = clocks->whole.all;
    return run;
}

inline void report(const char* name, const Run& r) {
    std::printf("%s: %.2f s\n", name, r.seconds);
    for (const QString& line :
         {r.report.baseLine, r.report.staffLine, r.report.orderLine, r.report.fillLine,
          r.report.pinLine, r.report.flowLine, r.report.extraLine}) {
        std::printf("  %s\n", line.toUtf8().constData());
    }
    for (const QString& line : r.report.fails) std::printf("  failed: %s\n", qPrintable(line));
    for (const QString& line : r.problems) std::printf("  %s\n", line.toUtf8().constData());
    const auto kinds = byTime(r.kinds);
    std::printf("  %lld statements; most time per statement kind (count, s):\n",
                static_cast<long long>(r.statements));
    for (size_t k = 0; k < kinds.size() && k < 6; ++k) {
        std::printf("    %-48s %7lld  %6.2f\n", kinds[k].first.toUtf8().constData(),
                    static_cast<long long>(kinds[k].second.count),
                    double(kinds[k].second.nanos) / 1e9);
    }
}

}  // namespace velmora::bench
