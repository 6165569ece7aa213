// The member step on a synthetic store: N member cards, 10 ledger rows and 4
// points rows per card in the SQLite stand-in, migrated with SyncMemberData
// into a fresh database on the local MariaDB test server (VELMORA_TEST_DB_*),
// then the same step once more over the migrated store.
//
//   bench_members [N]      N cards, 5000 when absent
//
// The floor: the rows the first run wrote, read back and written again into
// a second fresh database as plain multi-row INSERTs of 500 rows in one
// transaction, with nothing read, matched or planned.
//
// Prints rows per second, statements (Tavik and legacy apart) and the peak
// resident memory. Not a test: it checks only that every row was written.

#include "db/multirow.h"
#include "erpsync/members/memberdata.h"
#include "support/legacy_standin.h"
#include "support/legacy_store.h"
#include "support/mariadb.h"

#include "memory.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using namespace velmora;
namespace rig = velmora::testing;
using bench::peakKiB;
using bench::residentMiB;

const char* const kStaffNos[] = {"E01", "E02", "E03", "E04", "E05"};
// Ledger types by row within a card: one deposit, five consumptions, a
// returned payment, a withdrawal, a write-off and a gift.
const char* const kTypes[] = {"0", "4", "4", "4", "4", "4", "3", "1", "6", "7"};

QString q(const QString& text) {
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\'';
}

QString day(int i) {
    return QStringLiteral("2023-%1-%2")
        .arg(1 + i % 12, 2, 10, QChar(u'0'))
        .arg(1 + i % 28, 2, 10, QChar(u'0'));
}

// Cards [first, first + count) with their customer, points balance, ledger,
// points log and a recharge record for each deposit, in one transaction.
QString syntheticCards(int first, int count) {
    QString sql = QStringLiteral("BEGIN;\n");
    for (int i = first; i < first + count; ++i) {
        const QString cust = QStringLiteral("K%1").arg(i);
        const QString no = QStringLiteral("M%1").arg(i);
        sql += QStringLiteral(
                   "INSERT INTO tb_ErpCustomer (Cus_CustomerNumber, Cus_Name, Cus_Telephone, "
                   "Cus_Sex, Cus_Birthday, Cus_Region, Cus_Address, Cus_Remark) VALUES "
                   "(%1, %2, %3, %4, '1990-01-01 00:00:00', '东区', '一路%5号', '老客');\n")
                   .arg(q(cust), q(QStringLiteral("会员%1").arg(i)),
                        q(QStringLiteral("139%1").arg(i, 8, 10, QChar(u'0'))),
                        QString::number(i % 2), QString::number(i));
        sql += QStringLiteral(
                   "INSERT INTO tb_ErpMemberCard (ID, Mc_CustomerNumber, Mc_Number, "
                   "Mc_CradNumber, Mc_Status, Mc_Money, Mc_CreateDatetime) VALUES "
                   "(%1, %2, %3, %4, 1, %5, '2022-01-01 00:00:00');\n")
                   .arg(QString::number(i + 1), q(cust), q(no),
                        q(QStringLiteral("VIP%1").arg(i, 6, 10, QChar(u'0'))),
                        QString::number(100 + i % 900));
        sql += QStringLiteral(
                   "INSERT INTO tb_ErpMemberCardPoints (Mcps_Number, Mcps_TotalPoints, "
                   "Mcps_AvailablePoints) VALUES (%1, %2, %3);\n")
                   .arg(q(no), QString::number(200 + i % 50), QString::number(100 + i % 50));
        for (int k = 0; k < 10; ++k) {
            const int id = i * 10 + k + 1;
            const QString at = day(i + k) + QStringLiteral(" 1%1:00:00").arg(k);
            sql +=
                QStringLiteral(
                    "INSERT INTO tb_ErpMemberCardAmountChangeLOG (ID, Mcacl_Number, "
                    "Mcacl_Type, Mcacl_OriginalAmount, Mcacl_ExistingAmount, "
                    "Mcacl_UseAmount, Mcacl_GiveAmount, Mcacl_PaymentMethod, "
                    "Mcacl_OrderNumber, Mcacl_Remark, Mcacl_CreateName, "
                    "Mcacl_CreateDatetime) VALUES (%1, %2, %3, 1000, 900, %4, 10, '1001', "
                    "%5, '会员消费', %6, %7);\n")
                    .arg(QString::number(id), q(no), q(kTypes[k]), QString::number(50 + k),
                         q(QStringLiteral("ET%1").arg(i % 500)), q(kStaffNos[(i + k) % 5]), q(at));
            if (k == 0) {
                sql += QStringLiteral(
                           "INSERT INTO tb_ErpMemberCardRechargeRecord (Mcrr_Number, "
                           "Mcrr_RechargeName, Mcrr_CreateDatetime) VALUES (%1, '充值活动', "
                           "%2);\n")
                           .arg(q(no), q(at));
            }
        }
        for (int k = 0; k < 4; ++k) {
            sql += QStringLiteral(
                       "INSERT INTO tb_ErpMemberCardPointsLOG (ID, MPlg_Number, "
                       "MPlg_OriginalPoints, MPlg_ExistingPoints, MPlg_UsePoints, "
                       "MPlg_OrderNumber, MPlg_Remark, MPlg_CreateName, MPlg_CreateDatetime) "
                       "VALUES (%1, %2, 100, 110, 10, %3, '消费送积分', %4, %5);\n")
                       .arg(QString::number(i * 4 + k + 1), q(no),
                            q(QStringLiteral("ET%1").arg(i % 500)), q(kStaffNos[k]),
                            q(day(i + k) + QStringLiteral(" 12:00:00")));
        }
    }
    return sql + QStringLiteral("COMMIT;\n");
}

// Staff on both sides of the ledger's operators, and 500 orders.
QString tavikStore() {
    QString sql;
    for (int s = 0; s < 5; ++s) {
        sql += QStringLiteral(
                   "INSERT INTO sys_user (id, username, real_name, staff_no) VALUES "
                   "(%1, 'u%2', '员工%2', '%3');\n")
                   .arg(QString::number(501 + s), QString::number(s),
                        QString::fromLatin1(kStaffNos[s]));
        sql += QStringLiteral(
                   "INSERT INTO sys_user_tenant_role (id, tenant_id, user_id, role_id) "
                   "VALUES (%1, 7, %2, 1);\n")
                   .arg(QString::number(1 + s), QString::number(501 + s));
    }
    for (int o = 0; o < 500; ++o) {
        sql += QStringLiteral(
                   "INSERT INTO biz_order (id, tenant_id, order_no) VALUES (%1, 7, "
                   "'ET%2');\n")
                   .arg(QString::number(9000 + o), QString::number(o));
    }
    return sql;
}

int fail(const QString& what) {
    std::fprintf(stderr, "bench_members: %s\n", what.toUtf8().constData());
    return 1;
}

const char* const kTables[] = {"biz_member",
                               "biz_member_deposit_record",
                               "biz_member_consumption_record",
                               "biz_member_withdraw_record",
                               "biz_member_write_off_record",
                               "biz_member_points_record"};

qint64 rowsWritten(db::Pool& pool) {
    qint64 n = 0;
    for (const char* table : kTables) {
        auto row =
            pool.queryRow(QStringLiteral("SELECT COUNT(*) FROM ") + QString::fromLatin1(table));
        if (row) n += row->at(0).toLongLong();
    }
    return n;
}

// Every statement any pool sends, and the time from each to the next one
// charged to the side that sent it: its round trip and the client work after.
struct statementClock {
    qint64 all = 0;
    qint64 legacyNanos = 0;
    qint64 tavikNanos = 0;
    bool lastLegacy = false;
    QElapsedTimer since;

    void seen(const QString& sql) {
        if (all++ > 0) (lastLegacy ? legacyNanos : tavikNanos) += since.nsecsElapsed();
        lastLegacy = sql.contains(QStringLiteral("tb_Erp")) ||
                     sql.contains(QStringLiteral("INFORMATION_SCHEMA"));
        since.start();
    }
};

struct passFigures {
    erpsync::MemberDataResult res;
    double seconds = 0;
    qint64 statements = 0;  // every statement any pool sent
    qint64 legacyStatements = 0;
    double legacySeconds = 0;
    double tavikSeconds = 0;
};

core::Result<passFigures> runPass(const erpsync::SyncOptions& opts, rig::LegacyStandIn& standin) {
    passFigures f;
    auto clock = std::make_shared<statementClock>();
    db::setStatementObserver([clock](const QString& sql) { clock->seen(sql); });
    standin.clearLog();
    QElapsedTimer timer;
    timer.start();
    auto res = erpsync::SyncMemberData(opts, {});
    f.seconds = double(timer.nsecsElapsed()) / 1e9;
    db::setStatementObserver({});
    if (!res) return core::fail(res.error());
    // The last statement (the recount) runs until the step returns.
    (clock->lastLegacy ? clock->legacyNanos : clock->tavikNanos) += clock->since.nsecsElapsed();
    f.res = *res;
    f.statements = clock->all;
    f.legacyStatements = standin.statements().size();
    f.legacySeconds = double(clock->legacyNanos) / 1e9;
    f.tavikSeconds = double(clock->tavikNanos) / 1e9;
    return f;
}

void report(const char* name, const passFigures& f, qint64 rows) {
    const erpsync::MemberDataResult& r = f.res;
    std::printf(
        "%s: %.2f s, %lld rows written = %.0f rows/s; Tavik statements %lld, legacy %lld\n"
        "  cards %d, inserted %d, updated %d, skipped %d; deposits %d, consumptions %d, "
        "withdrawals %d, write-offs %d, points %d, unknown %d\n"
        "  time after legacy statements %.2f s, after Tavik statements %.2f s\n"
        "  resident after it: %.1f MiB\n",
        name, f.seconds, static_cast<long long>(rows), double(rows) / f.seconds,
        static_cast<long long>(f.statements - f.legacyStatements),
        static_cast<long long>(f.legacyStatements), r.Cards, r.Inserted, r.Updated, r.SkippedCards,
        r.Deposits, r.Consumptions, r.Withdrawals, r.WriteOffs, r.PointsLogs, r.UnknownRows,
        f.legacySeconds, f.tavikSeconds, residentMiB());
}

// The floor: the written rows of every table copied into `into` with plain
// multi-row INSERTs in one transaction. Returns the seconds of the writing.
core::Result<double> floorCopy(db::Pool& from, db::Pool& into, qint64& statements) {
    std::vector<std::pair<db::RowInsert, db::ResultSet>> tables;
    for (const char* t : kTables) {
        const QString table = QString::fromLatin1(t);
        VTRY_ASSIGN(db::ResultSet rs, from.query(QStringLiteral("SELECT * FROM ") + table));
        QStringList marks;
        for (qsizetype i = 0; i < rs.columns.size(); ++i) marks << QStringLiteral("?");
        db::RowInsert insert{QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") +
                                 rs.columns.join(QStringLiteral(", ")) +
                                 QStringLiteral(") VALUES "),
                             u'(' + marks.join(QStringLiteral(", ")) + u')'};
        tables.emplace_back(std::move(insert), std::move(rs));
    }
    auto seen = std::make_shared<qint64>(0);
    db::setStatementObserver([seen](const QString&) { ++*seen; });
    QElapsedTimer timer;
    timer.start();
    VTRY_ASSIGN(db::Tx tx, into.begin());
    for (const auto& [insert, rs] : tables) {
        VTRY(db::insertRows(
            tx, insert, rs.size(), [&rs](qsizetype i) { return rs.rows[size_t(i)]; },
            [](qsizetype, const core::Error& e) { return e; }));
    }
    VTRY(tx.commit());
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    db::setStatementObserver({});
    statements = *seen;
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 5000;
    if (n <= 0) return fail(QStringLiteral("usage: bench_members [N > 0]"));

    auto tavik = rig::TavikDb::create();
    if (!tavik) return fail(tavik.error().text());
    if (auto st = rig::execScript((*tavik)->admin(), tavikStore()); !st)
        return fail(st.error().text());

    QElapsedTimer timer;
    timer.start();
    auto standin = rig::LegacyStandIn::create(QStringLiteral(
        "INSERT INTO tb_ErpSystemCategory (Sc_ClassCode, Sc_ClassName) VALUES ('1001', '微信');"));
    if (!standin) return fail(standin.error().text());
    for (int first = 0; first < n; first += 250) {
        if (auto st = (*standin)->exec(syntheticCards(first, std::min(250, n - first))); !st)
            return fail(st.error().text());
    }
    rig::LegacyStandIn::Installation installed(*standin);
    std::printf(
        "legacy store of %d cards, %d ledger and %d points rows built in %.2f s; peak memory "
        "before the step %.1f MiB, resident %.1f MiB\n",
        n, n * 10, n * 4, double(timer.elapsed()) / 1000, double(peakKiB()) / 1024, residentMiB());

    erpsync::SyncOptions opts = rig::tavikOptions(**tavik, 7);
    opts.MSSQLHost = QStringLiteral("legacy.bench");
    opts.MSSQLPort = 1433;
    opts.MSSQLUser = QStringLiteral("sa");
    opts.MSSQLName = QStringLiteral("StoreDb");

    auto first = runPass(opts, **standin);
    if (!first) return fail(first.error().text());
    const qint64 written = rowsWritten((*tavik)->admin());
    report("first run", *first, written);
    auto again = runPass(opts, **standin);
    if (!again) return fail(again.error().text());
    report("re-run", *again, rowsWritten((*tavik)->admin()) - written);
    const long peakAfterRuns = peakKiB();

    auto copy = rig::TavikDb::create();
    if (!copy) return fail(copy.error().text());
    qint64 floorStatements = 0;
    auto floor = floorCopy((*tavik)->admin(), (*copy)->admin(), floorStatements);
    if (!floor) return fail(floor.error().text());
    std::printf(
        "floor (the same %lld rows as plain multi-row INSERTs): %.2f s = %.0f rows/s, %lld "
        "statements; first run / floor = %.2f\n",
        static_cast<long long>(written), *floor, double(written) / *floor,
        static_cast<long long>(floorStatements), first->seconds / *floor);
    std::printf("peak memory of the two runs: %.1f MiB\n", double(peakAfterRuns) / 1024);
    const bool complete = rowsWritten((*copy)->admin()) == written && first->res.Inserted == n &&
                          again->res.Inserted == 0;
    return complete ? 0 : 1;
}
