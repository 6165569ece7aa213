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

const char* const kStaffNos[] = {"E01", "E02", "E03", "E04", "E05"};
const char* const kStaffNames[] = {"赵一", "钱二", "孙三", "李四", "周五"};
const char* const kSeries[] = {"婚纱套系", "儿童套系", "写真套系", "证件照", "全家福"};
const char* const kProducts[] = {"相册", "摆台", "放大", "相框", "光盘", "台历"};
const char* const kCategories[] = {"预约收款", "全款", "预约补款", "后期收款"};
const char* const kMethods[] = {"1001", "1002", "1003"};

QString q(const QString& text) {
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\'';
}
QString q(const char* text) {
    return q(QString::fromUtf8(text));
}

QString orderNo(int i) {
    return QStringLiteral("BM%1").arg(i, 6, 10, QChar(u'0'));
}

// One to three lines (vice numbers _1.._3) of one or two product rows each,
// some picked up; one to three payments; two customers, every fourth order
// with a member card; a shooting per line (all but the last shot); an
// arrangement snapshot; photo selections; every fifth order an add-on. Orders
// [first, first + count), in one transaction.
QString syntheticOrders(int first, int count) {
    QString sql = QStringLiteral("BEGIN;\n");
    for (int i = first; i < first + count; ++i) {
        const QString no = orderNo(i);
        const QString day = QStringLiteral("2023-%1-%2")
                                .arg(1 + i % 12, 2, 10, QChar(u'0'))
                                .arg(1 + i % 28, 2, 10, QChar(u'0'));
        const char* staff = kStaffNos[i % 5];
        sql += QStringLiteral(
                   "INSERT INTO tb_ErpOrder (Ord_Number, Ord_IsReturnOrder, Ord_SeriesPrice, "
                   "Ord_SeriesName, Ord_CreateDateTime, Ord_OrderPersonName) VALUES "
                   "(%1, %2, %3, %4, %5, %6);\n")
                   .arg(q(no), i % 50 == 49 ? QStringLiteral("1") : QStringLiteral("0"),
                        QString::number(1000 + (i % 9) * 100), q(kSeries[i % 5]),
                        q(day + QStringLiteral(" 10:00:00")), q(kStaffNames[i % 5]));
        const int lines = 1 + i % 3;
        for (int l = 1; l <= lines; ++l) {
            const QString vice = no + QStringLiteral("_%1").arg(l);
            for (int p = 0; p < 1 + (i + l) % 2; ++p) {
                const bool picked = (i + l + p) % 3 == 0;
                const int productID = i * 6 + (l - 1) * 2 + p + 1;
                sql +=
                    QStringLiteral(
                        "INSERT INTO tb_ErpOrderProductList (ID, OPlist_OrderNumber, "
                        "OPlist_ViceNumber, OPlist_ProdName, OPlist_ProdSoldPrice, "
                        "OPlist_ProdQuantity, OPlist_PickupStatus, OPlist_PickupTime, "
                        "OPlist_PickupName, OPlist_UniquelyIdentity, OPlist_CreateDatetime) "
                        "VALUES (%1, %2, %3, %4, %5, 1, %6, %7, %8, %9, %10);\n")
                        .arg(QString::number(productID), q(no), q(vice),
                             q(kProducts[(i + l + p) % 6]), QString::number(100 + p * 50),
                             picked ? QStringLiteral("1") : QStringLiteral("0"),
                             picked ? q(day + QStringLiteral(" 18:00:00")) : QStringLiteral("NULL"),
                             picked ? q(staff) : QStringLiteral("NULL"),
                             q(QStringLiteral("U%1").arg(productID)),
                             q(day + QStringLiteral(" 10:05:00")));
            }
            const bool shot = l < lines || lines == 1;
            sql += QStringLiteral(
                       "INSERT INTO tb_ErpOrdersPhotography (Ordpg_Number, Ordpg_ViceNumber, "
                       "Ordpg_PhotographyTime, Ordpg_PhotographyStatus, Ordpg_Photographer, "
                       "Ordpg_MakeupArtist) VALUES (%1, %2, %3, %4, %5, %6);\n")
                       .arg(q(no), q(vice),
                            shot ? q(day + QStringLiteral(" 14:00:00")) : QStringLiteral("NULL"),
                            shot ? QStringLiteral("1") : QStringLiteral("0"), q(staff),
                            q(kStaffNos[(i + 1) % 5]));
        }
        for (int p = 0; p < 1 + i % 3; ++p) {
            sql += QStringLiteral(
                       "INSERT INTO tb_ErpPayment (Pay_OrdNumber, Pay_Category, Pay_AmountOf, "
                       "Pay_ThePayee, Pay_PaymentMethod, Pay_CreateDatetime) VALUES "
                       "(%1, %2, %3, %4, %5, %6);\n")
                       .arg(q(no), q(kCategories[(i + p) % 4]), QString::number(300 + p * 200),
                            q(staff), q(kMethods[(i + p) % 3]),
                            q(day + QStringLiteral(" 1%1:30:00").arg(p)));
        }
        const QString group = QStringLiteral("G%1").arg(i);
        const QString a = no + QStringLiteral("-A"), b = no + QStringLiteral("-B");
        sql += QStringLiteral(
                   "INSERT INTO tb_ErpCustomerGroup (GP_OrderNumber, GP_CustomerGroupID) "
                   "VALUES (%1, %2);\n")
                   .arg(q(no), q(group));
        sql += QStringLiteral(
                   "INSERT INTO tb_ErpCustomerGroupMembers (GM_CustomerGroupID, "
                   "GM_CustomerID, GM_Master, GM_ProtagonistCustomer) VALUES "
                   "(%1, %2, 0, 1), (%1, %3, 1, 0);\n")
                   .arg(q(group), q(a), q(b));
        sql += QStringLiteral(
                   "INSERT INTO tb_ErpCustomer (Cus_CustomerNumber, Cus_Name, "
                   "Cus_Telephone, Cus_Sex, Cus_Birthday) VALUES "
                   "(%1, '宝宝', NULL, 1, '2022-06-01 00:00:00'), "
                   "(%2, '妈妈', %3, 1, '1990-01-01 00:00:00');\n")
                   .arg(q(a), q(b), q(QStringLiteral("139%1").arg(i, 8, 10, QChar(u'0'))));
        if (i % 4 == 0) {
            sql +=
                QStringLiteral(
                    "INSERT INTO tb_ErpMemberCard (Mc_CustomerNumber, Mc_Number, "
                    "Mc_CradNumber, Mc_Status, Mc_Money, Mc_CreateDatetime) VALUES "
                    "(%1, %2, %3, 1, 200, '2022-01-01 00:00:00');\n")
                    .arg(q(b), q(QStringLiteral("M%1").arg(i)), q(QStringLiteral("VIP%1").arg(i)));
        }
        sql += QStringLiteral(
                   "INSERT INTO tb_ErpOrderWorkAnPaiRecord (Ordwr_OrdNumber, "
                   "Ordwr_ViceNumber, Ordwr_ModuleName, Ordwr_UpdateAgoTime, "
                   "Ordwr_UpdateAgoData) VALUES (%1, %2, '摄控安排拍照客人', %3, %4);\n")
                   .arg(q(no), q(no + QStringLiteral("_1")), q(day + QStringLiteral(" 09:00:00")),
                        q(QStringLiteral("拍摄时间：") + day + QStringLiteral(" 14:00")));
        sql += QStringLiteral(
                   "INSERT INTO tb_ErpOrderDigital (Ordv_Number, Ordv_ViceNumber, "
                   "Ordv_IntoRegisterQuantity, Ordv_IntoRegisterAddPickQuantity, "
                   "Ordv_IntoBottomQuantity, Ordv_IntoBottomAddPickQuantity, "
                   "Ordv_FilmSelectionStatus) VALUES (%1, %2, 20, %3, 30, 0, 1);\n")
                   .arg(q(no), q(no + QStringLiteral("_1")), QString::number(i % 7));
        if (i % 5 == 0) {
            sql += QStringLiteral(
                       "INSERT INTO tb_ErpPlusPickItems (Plu_OrdNumber, Plu_Goods, "
                       "Plu_Amount) VALUES (%1, '加洗', 80);\n")
                       .arg(q(no));
        }
    }
    return sql + QStringLiteral("COMMIT;\n");
}

// The batch's legacy lookups: pay-method codes and users.
QString legacyLookups() {
    QString sql = QStringLiteral(
        "INSERT INTO tb_ErpSystemCategory (Sc_ClassCode, Sc_ClassName) VALUES "
        "('1001', '微信'), ('1002', '现金'), ('1003', '支付宝');\n");
    for (int s = 0; s < 5; ++s) {
        sql += QStringLiteral(
                   "INSERT INTO tb_ErpUser (User_Account, User_Name, User_EmployeeID) "
                   "VALUES (%1, %2, %3);\n")
                   .arg(q(QStringLiteral("u%1").arg(s)), q(kStaffNames[s]), q(kStaffNos[s]));
    }
    return sql;
}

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

// A statement's kind: its verb and first table ("INSERT biz_order_line",
// "SELECT tb_ErpPayment"), or the verb alone (BEGIN, COMMIT).
QString kindOf(const QString& sql) {
    static const QRegularExpression table(
        QStringLiteral(R"(\b(?:FROM|INTO|UPDATE)\s+([A-Za-z_][A-Za-z0-9_.]*))"));
    const QString verb = sql.section(u' ', 0, 0).toUpper();
    const QRegularExpressionMatch m = table.match(sql);
    return m.hasMatch() ? verb + u' ' + m.captured(1) : verb;
}

struct kindFigures {
    qint64 count = 0;
    qint64 nanos = 0;  // from this statement's start to the next one's
};

// What the statement observer sees of one pass. The time from one statement
// to the next goes to the first: its round trip and the client work after it.
struct statementClock {
    qint64 all = 0;
    std::map<QString, kindFigures> kinds;
    QElapsedTimer since;
    QString last;

    void seen(const QString& sql) {
        ++all;
        if (!last.isEmpty()) kinds[last].nanos += since.nsecsElapsed();
        last = kindOf(sql);
        ++kinds[last].count;
        since.start();
    }
};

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
    // In chunks, so that the script never weighs on the memory figures.
    auto standin = rig::LegacyStandIn::create(legacyLookups());
    if (!standin) return fail(standin.error().text());
    for (int first = 0; first < n; first += 250) {
        if (auto st = (*standin)->exec(syntheticOrders(first, std::min(250, n - first))); !st)
            return fail(st.error().text());
    }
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
