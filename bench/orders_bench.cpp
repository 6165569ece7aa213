// The orders stage on a synthetic store: N legacy orders in the SQLite
// stand-in, imported with SyncOrdersBatch into a fresh database on the local
// MariaDB test server (VELMORA_TEST_DB_*, as the tests read them), the same
// rows written again as a floor (one multi-row INSERT per table per order),
// then the same list once more in status-only mode, as the one-click sync
// runs it.
//
//   bench_orders [N]         N orders, 2000 when absent
//   bench_orders N staff     the order staff backfill alone, over N orders
//                            the store holds already (no import)
//
// Prints orders per second, statements per order (Tavik and legacy apart),
// the import's ratio to the floor and the peak resident memory. Not a test: it asserts nothing
// beyond the batch having dealt with every order.

#include "erpsync/orders/batch.h"
#include "erpsync/orders/staff_backfill.h"
#include "support/legacy_standin.h"
#include "support/legacy_store.h"
#include "support/mariadb.h"

#include "memory.h"
#include "statement_clock.h"
#include "synthetic_orders.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>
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
    std::printf("  statements per order: Tavik %.1f, legacy %.2f\n", double(f.tavikStatements) / n,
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

// The floor of the import: the very rows it wrote, read back and grouped per
// order, written into a fresh database with nothing read, matched or planned:
// one transaction per order, one multi-row INSERT per table, the statements
// kept prepared across orders. Rows without an order of their own (members,
// appointments) are dealt out over the orders in id order; payment details go
// with their transaction's order.
struct floorTable {
    QString name;
    QStringList columns;
    std::vector<std::vector<QVariantList>> byOrder;  // rows of order k
};

core::Result<std::vector<floorTable>> readWritten(db::Pool& pool, const QString& database,
                                                  const QSet<QString>& before) {
    VTRY_ASSIGN(const db::ResultSet ids,
                pool.query(QStringLiteral("SELECT id FROM biz_order ORDER BY id")));
    std::map<qint64, int> orderOf;
    for (const QVariantList& row : ids.rows) {
        const int k = int(orderOf.size());
        orderOf[db::int64At(row, 0).value()] = k;
    }
    const int orders = int(orderOf.size());
    VTRY_ASSIGN(const db::ResultSet names,
                pool.query(QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE "
                                          "TABLE_SCHEMA = ? ORDER BY TABLE_NAME"),
                           {database}));
    QStringList tableNames;
    for (const QVariantList& n : names.rows) {
        const QString name = db::nullTextAt(n, 0);
        if (before.contains(name)) continue;
        // Transactions before their payment details, which find their order through them.
        if (name == QStringLiteral("biz_order_finance_transaction")) {
            tableNames.prepend(name);
        } else {
            tableNames << name;
        }
    }
    std::map<qint64, int> txnOrder;  // finance transaction → order
    std::vector<floorTable> tables;
    for (const QString& name : tableNames) {
        VTRY_ASSIGN(const db::ResultSet rs,
                    pool.query(QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(name)));
        if (rs.empty()) continue;
        floorTable t{name, rs.columns, std::vector<std::vector<QVariantList>>(orders)};
        const int byId = name == QStringLiteral("biz_order")
                             ? int(rs.columns.indexOf(QStringLiteral("id")))
                             : int(rs.columns.indexOf(QStringLiteral("order_id")));
        const int byTxn = int(rs.columns.indexOf(QStringLiteral("transaction_id")));
        const int idCol = int(rs.columns.indexOf(QStringLiteral("id")));
        int spread = 0;
        for (QVariantList row : rs.rows) {
            int k = -1;
            if (byId >= 0 && !row.at(byId).isNull()) {
                k = orderOf.at(db::int64At(row, byId).value());
            } else if (byTxn >= 0) {
                k = txnOrder.at(db::int64At(row, byTxn).value());
            } else {
                k = spread++ % orders;
            }
            if (name == QStringLiteral("biz_order_finance_transaction"))
                txnOrder[db::int64At(row, idCol).value()] = k;
            for (QVariant& v : row) {
                if (v.isNull()) v = db::Null;  // a NULL text read back must not bind as ''
            }
            t.byOrder[k].push_back(std::move(row));
        }
        tables.push_back(std::move(t));
    }
    return tables;
}

struct floorFigures {
    double seconds = 0;
    qint64 statements = 0;
    qint64 rows = 0;
};

core::Result<floorFigures> writeFloor(db::Pool& pool, const std::vector<floorTable>& tables) {
    floorFigures f;
    const int orders = tables.empty() ? 0 : int(tables.front().byOrder.size());
    auto clock = std::make_shared<statementClock>();
    db::setStatementObserver([clock](const QString& sql) { clock->seen(sql); });
    QElapsedTimer timer;
    timer.start();
    for (int k = 0; k < orders; ++k) {
        VTRY_ASSIGN(db::Tx tx, pool.begin());
        for (const floorTable& t : tables) {
            const std::vector<QVariantList>& rows = t.byOrder[k];
            if (rows.empty()) continue;
            const QString tuple =
                u'(' + QStringList(t.columns.size(), QStringLiteral("?")).join(u',') + u')';
            QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES ")
                              .arg(t.name, t.columns.join(QStringLiteral(", ")));
            db::Params params;
            for (size_t r = 0; r < rows.size(); ++r) {
                if (r > 0) sql += u',';
                sql += tuple;
                params << rows[r];
            }
            VTRY(tx.exec(sql, params));
            f.rows += qint64(rows.size());
        }
        VTRY(tx.commit());
    }
    f.seconds = double(timer.nsecsElapsed()) / 1e9;
    db::setStatementObserver({});
    f.statements = clock->all;
    return f;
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

    erpsync::SyncOptions opts = rig::tavikOptions(**tavik, 7);
    opts.MSSQLHost = QStringLiteral("legacy.bench");
    opts.MSSQLPort = 1433;
    opts.MSSQLUser = QStringLiteral("sa");
    opts.MSSQLName = QStringLiteral("StoreDb");

    if (staffOnly) return benchStaff(opts, n, **tavik);

    QStringList orders;
    for (int i = 0; i < n; ++i) orders << orderNo(i);

    QSet<QString> seeded;  // tables holding rows before the import
    {
        auto rs = (*tavik)->admin().query(
            QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE "
                           "TABLE_SCHEMA = ?"),
            {(*tavik)->name()});
        if (!rs) return fail(rs.error().text());
        for (const QVariantList& row : rs->rows) {
            auto any = (*tavik)->admin().query(
                QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(db::nullTextAt(row, 0)));
            if (any && !any->empty()) seeded.insert(db::nullTextAt(row, 0));
        }
    }
    auto full = runPass(opts, orders, **standin);
    if (!full) return fail(full.error().text());
    report("import", *full);

    auto written = readWritten((*tavik)->admin(), (*tavik)->name(), seeded);
    if (!written) return fail(written.error().text());
    auto floorDb = rig::TavikDb::create();
    if (!floorDb) return fail(floorDb.error().text());
    auto floorPool = (*floorDb)->open();
    if (!floorPool) return fail(floorPool.error().text());
    auto floor = writeFloor(**floorPool, *written);
    if (!floor) return fail(floor.error().text());
    written->clear();
    std::printf(
        "floor: the same %lld rows, one transaction per order and one multi-row INSERT per "
        "table: %.2f s = %.1f orders/s, %.1f statements per order\n",
        (long long)floor->rows, floor->seconds, n / floor->seconds, double(floor->statements) / n);
    std::printf("  import / floor: %.2f\n", full->seconds / floor->seconds);
    opts.StatusOnly = true;
    auto refresh = runPass(opts, orders, **standin);
    if (!refresh) return fail(refresh.error().text());
    report("status-only pass", *refresh);
    std::printf("  status-only / import: %.2f\n", refresh->seconds / full->seconds);
    std::printf("peak memory: %.1f MiB\n", double(peakKiB()) / 1024);
    return full->res.Failed == 0 && refresh->res.Failed == 0 ? 0 : 1;
}
