// The orders stage on a synthetic store: N legacy orders in the SQLite
// stand-in, then in each round, into fresh databases on the local MariaDB test
// server (VELMORA_TEST_DB_*, as the tests read them):
//   1. the import (SyncOrdersBatch);
//   2. the floor: the rows the import wrote, read back and written again with
//      nothing read, matched or planned (one multi-row INSERT per table per
//      order);
//   3. the status-only pass over the same list with nothing changed, as the
//      one-click sync runs it;
//   4. the status-only pass after every tenth order gained a pick-up in the
//      legacy store (undone after the round).
//
//   bench_orders [N [rounds]]  N orders (2000 when absent), rounds (3)
//   bench_orders N staff       the order staff backfill alone, over N orders
//                              the store holds already (no import)
//
// Prints per pass the time, orders per second, statements per order (Tavik
// and legacy apart) and the peak resident memory; per round the ratios
// import / floor, status-only / import and pick-up pass / import, and their
// range over the rounds. Not a test: it fails only when an order was not
// dealt with or the pick-up pass fixed other orders than those that changed.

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
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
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
int fail(const char* step, const core::Error& err) {
    return fail(QString::fromUtf8(step) + QStringLiteral(": ") + err.text());
}

// The kernel's high-water mark of resident memory, pass by pass. Resetting it
// for a pass also lowers what getrusage reports, so the whole process's peak
// is folded together here.
struct peakWatch {
    double process = double(peakKiB()) / 1024;

    // Starts a pass; what was resident when it started.
    double start() {
        process = std::max(process, peakSinceResetMiB());
        if (!resetPeak()) {
            std::fprintf(stderr, "bench_orders: cannot reset the peak (/proc/self/clear_refs)\n");
            std::exit(1);
        }
        return residentMiB();
    }
    // The peak since start().
    double stop() {
        const double peak = peakSinceResetMiB();
        process = std::max(process, peak);
        return peak;
    }
    double whole() { return std::max(process, peakSinceResetMiB()); }
};

struct passFigures {
    erpsync::BatchResult res;
    double seconds = 0;
    qint64 tavikStatements = 0;
    qint64 legacyStatements = 0;
    double before = 0;  // resident at the start, MiB
    double peak = 0;    // high-water mark during the pass, MiB
    std::map<QString, kindFigures> kinds;
    QStringList failures;  // the first few failed-order lines
};

// One batch over `orders`. Statements: every statement any pool sends is
// seen by the observer; the stand-in logs those that reach it, which it is
// told to forget after each order so the log does not weigh on the memory
// figure.
core::Result<passFigures> runPass(const erpsync::SyncOptions& opts, const QStringList& orders,
                                  rig::LegacyStandIn& standin, peakWatch& memory) {
    passFigures f;
    auto clock = std::make_shared<statementClock>();
    standin.clearLog();
    const erpsync::Logf logf = [&f](const QString& line) {
        if (line.contains(QStringLiteral("❌")) && f.failures.size() < 5) f.failures << line;
    };
    f.before = memory.start();
    db::setStatementObserver([clock](const QString& sql) { clock->seen(sql); });
    QElapsedTimer timer;
    timer.start();
    auto res = erpsync::SyncOrdersBatch(opts, orders, logf, [&](int) {
        f.legacyStatements += standin.statements().size();
        standin.clearLog();
    });
    f.seconds = double(timer.nsecsElapsed()) / 1e9;
    db::setStatementObserver({});
    f.peak = memory.stop();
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
    std::printf("  statements per order: Tavik %.2f, legacy %.3f\n", double(f.tavikStatements) / n,
                double(f.legacyStatements) / n);
    const auto kinds = byTime(f.kinds);
    std::printf("  most time per statement kind (per order: count, ms):\n");
    for (size_t k = 0; k < kinds.size() && k < 6; ++k) {
        std::printf("    %-48s %6.3f  %6.3f\n", kinds[k].first.toUtf8().constData(),
                    double(kinds[k].second.count) / n, double(kinds[k].second.nanos) / 1e6 / n);
    }
    for (const QString& line : f.failures) std::printf("  %s\n", line.toUtf8().constData());
    std::printf("  memory: resident %.1f MiB before, peak %.1f MiB during it\n", f.before, f.peak);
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
    peakWatch memory;
    const double before = memory.start();
    QElapsedTimer timer;
    timer.start();
    auto res = erpsync::BackfillOrderStaff(opts, {});
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const double peak = memory.stop();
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
// kept prepared across orders. The rows are read back and written a chunk of
// orders at a time, so the read-back stays small beside the batch it is held
// against. Rows without an order (members) are dealt out over the orders in
// id order; payment details go with their transaction's order.
constexpr int kFloorChunk = 500;

struct floorTable {
    QString name;
    enum { byOrder, byTransaction, spread } by = spread;
    qint64 spreadRows = 0;  // rows without an order, when spread
};

struct floorFigures {
    double seconds = 0;  // the writes alone
    qint64 statements = 0;
    qint64 rows = 0;
    double before = 0;
    double peak = 0;  // the read-back included
};

// The tables holding rows before the import.
core::Result<QSet<QString>> seededTables(rig::TavikDb& db) {
    VTRY_ASSIGN(const db::ResultSet names,
                db.admin().query(QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES "
                                                "WHERE TABLE_SCHEMA = ?"),
                                 {db.name()}));
    QSet<QString> seeded;
    for (const QVariantList& row : names.rows) {
        const QString name = db::nullTextAt(row, 0);
        VTRY_ASSIGN(const db::ResultSet any,
                    db.admin().query(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(name)));
        if (!any.empty()) seeded.insert(name);
    }
    return seeded;
}

// The tables the import filled (not in `seeded`), transactions before their
// payment details.
core::Result<std::vector<floorTable>> writtenTables(db::Pool& pool, const QString& database,
                                                    const QSet<QString>& seeded) {
    VTRY_ASSIGN(const db::ResultSet cols,
                pool.query(QStringLiteral(
                               "SELECT TABLE_NAME, SUM(COLUMN_NAME='order_id'), "
                               "SUM(COLUMN_NAME='transaction_id') FROM information_schema.COLUMNS "
                               "WHERE TABLE_SCHEMA = ? GROUP BY TABLE_NAME ORDER BY TABLE_NAME"),
                           {database}));
    std::vector<floorTable> tables;
    for (const QVariantList& c : cols.rows) {
        floorTable t{db::nullTextAt(c, 0)};
        if (seeded.contains(t.name)) continue;
        VTRY_ASSIGN(const db::ResultSet any,
                    pool.query(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(t.name)));
        if (any.empty()) continue;
        const bool orderCol = db::int64At(c, 1).value_or(0) > 0;
        const bool txnCol = db::int64At(c, 2).value_or(0) > 0;
        if (t.name == QStringLiteral("biz_order") || orderCol) {
            t.by = floorTable::byOrder;
        } else if (txnCol) {
            t.by = floorTable::byTransaction;
        } else {
            VTRY_ASSIGN(const QVariantList n,
                        pool.queryRow(QStringLiteral("SELECT COUNT(*) FROM %1").arg(t.name)));
            VTRY_ASSIGN(t.spreadRows, db::int64At(n, 0));
        }
        if (t.name == QStringLiteral("biz_order_finance_transaction")) {
            tables.insert(tables.begin(), std::move(t));
        } else {
            tables.push_back(std::move(t));
        }
    }
    return tables;
}

// Orders [first, first + ids.size()) of `total`, `ids` ascending and every
// order between them: each table's rows of these orders, per order.
struct floorChunk {
    QStringList columns;
    std::vector<std::vector<QVariantList>> rows;  // per order of the chunk
};

core::Result<std::vector<floorChunk>> readFloorChunk(db::Pool& pool,
                                                     const std::vector<floorTable>& tables,
                                                     const std::vector<qint64>& ids, qint64 first,
                                                     qint64 total) {
    std::map<qint64, int> orderOf;
    for (size_t k = 0; k < ids.size(); ++k) orderOf[ids[k]] = int(k);
    std::map<qint64, int> txnOrder;  // finance transaction → order of the chunk
    std::vector<floorChunk> out;
    for (const floorTable& t : tables) {
        // One text per table for every chunk: the pool keeps each text
        // prepared, with its result buffers, so a text per chunk would grow
        // with N.
        QString sql;
        db::Params params{qlonglong(ids.front()), qlonglong(ids.back())};
        if (t.by == floorTable::byOrder) {
            sql = QStringLiteral("SELECT * FROM %1 WHERE %2 BETWEEN ? AND ? ORDER BY id")
                      .arg(t.name, t.name == QStringLiteral("biz_order")
                                       ? QStringLiteral("id")
                                       : QStringLiteral("order_id"));
        } else if (t.by == floorTable::byTransaction) {
            sql = QStringLiteral(
                      "SELECT x.* FROM %1 x JOIN biz_order_finance_transaction t ON t.id = "
                      "x.transaction_id WHERE t.order_id BETWEEN ? AND ? ORDER BY x.id")
                      .arg(t.name);
        } else {
            const qint64 from = t.spreadRows * first / total;
            const qint64 to = t.spreadRows * (first + qint64(ids.size())) / total;
            sql = QStringLiteral("SELECT * FROM %1 ORDER BY id LIMIT ? OFFSET ?").arg(t.name);
            params = {qlonglong(to - from), qlonglong(from)};
        }
        VTRY_ASSIGN(db::ResultSet rs, pool.query(sql, params));
        floorChunk c{rs.columns, std::vector<std::vector<QVariantList>>(ids.size())};
        const int orderCol = int(rs.columns.indexOf(t.name == QStringLiteral("biz_order")
                                                        ? QStringLiteral("id")
                                                        : QStringLiteral("order_id")));
        const int txnCol = int(rs.columns.indexOf(QStringLiteral("transaction_id")));
        const int idCol = int(rs.columns.indexOf(QStringLiteral("id")));
        int spread = 0;
        for (QVariantList& row : rs.rows) {
            int k = 0;
            if (t.by == floorTable::byOrder) {
                k = orderOf.at(db::int64At(row, orderCol).value());
            } else if (t.by == floorTable::byTransaction) {
                k = txnOrder.at(db::int64At(row, txnCol).value());
            } else {
                k = spread++ % int(ids.size());
            }
            if (t.name == QStringLiteral("biz_order_finance_transaction"))
                txnOrder[db::int64At(row, idCol).value()] = k;
            for (QVariant& v : row) {
                if (v.isNull()) v = db::Null;  // a NULL text read back must not bind as ''
            }
            c.rows[size_t(k)].push_back(std::move(row));
        }
        out.push_back(std::move(c));
    }
    return out;
}

core::Status writeFloorChunk(db::Pool& pool, const std::vector<floorTable>& tables,
                             const std::vector<floorChunk>& chunk, size_t orders, floorFigures& f) {
    for (size_t k = 0; k < orders; ++k) {
        VTRY_ASSIGN(db::Tx tx, pool.begin());
        for (size_t t = 0; t < tables.size(); ++t) {
            if (chunk[t].rows.empty() || chunk[t].rows[k].empty()) continue;
            const std::vector<QVariantList>& rows = chunk[t].rows[k];
            const QStringList& columns = chunk[t].columns;
            const QString tuple =
                u'(' + QStringList(columns.size(), QStringLiteral("?")).join(u',') + u')';
            QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES ")
                              .arg(tables[t].name, columns.join(QStringLiteral(", ")));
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
    return {};
}

core::Result<floorFigures> floorPass(rig::TavikDb& from, const QSet<QString>& seeded,
                                     peakWatch& memory) {
    VTRY_ASSIGN(auto floorDb, rig::TavikDb::create());
    VTRY_ASSIGN(auto to, floorDb->open());
    floorFigures f;
    f.before = memory.start();
    VTRY_ASSIGN(const std::vector<floorTable> tables,
                writtenTables(from.admin(), from.name(), seeded));
    VTRY_ASSIGN(const db::ResultSet idRows,
                from.admin().query(QStringLiteral("SELECT id FROM biz_order ORDER BY id")));
    std::vector<qint64> all;
    for (const QVariantList& row : idRows.rows) all.push_back(db::int64At(row, 0).value());
    auto clock = std::make_shared<statementClock>();
    for (size_t first = 0; first < all.size(); first += kFloorChunk) {
        const std::vector<qint64> ids(
            all.begin() + qsizetype(first),
            all.begin() + qsizetype(std::min(all.size(), first + kFloorChunk)));
        VTRY_ASSIGN(const std::vector<floorChunk> chunk,
                    readFloorChunk(from.admin(), tables, ids, qint64(first), qint64(all.size())));
        db::setStatementObserver([clock](const QString& sql) { clock->seen(sql); });
        QElapsedTimer timer;
        timer.start();
        const core::Status written = writeFloorChunk(*to, tables, chunk, ids.size(), f);
        f.seconds += double(timer.nsecsElapsed()) / 1e9;
        db::setStatementObserver({});
        VTRY(written);
    }
    f.peak = memory.stop();
    f.statements = clock->all;
    return f;
}

// The product rows that gain a pick-up: the first not yet picked up of every
// tenth order (none of them a return order), as the legacy system records a
// pick-up at the counter. Kept in a table of the stand-in's own so that the
// round can undo it.
core::Status addPickups(rig::LegacyStandIn& standin, const QStringList& orders) {
    QStringList quoted;
    for (const QString& no : orders) quoted << q(no);
    return standin.exec(
        QStringLiteral("CREATE TABLE bench_picked AS SELECT MIN(ID) AS ID FROM "
                       "tb_ErpOrderProductList WHERE OPlist_PickupStatus = 0 AND "
                       "OPlist_OrderNumber IN (%1) GROUP BY OPlist_OrderNumber;\n"
                       "UPDATE tb_ErpOrderProductList SET OPlist_PickupStatus = 1, "
                       "OPlist_PickupTime = '2024-03-01 16:00:00', OPlist_PickupName = %2 "
                       "WHERE ID IN (SELECT ID FROM bench_picked);\n")
            .arg(quoted.join(u','), q(kStaffNos[0])));
}

core::Status undoPickups(rig::LegacyStandIn& standin) {
    return standin.exec(QStringLiteral(
        "UPDATE tb_ErpOrderProductList SET OPlist_PickupStatus = 0, OPlist_PickupTime = NULL, "
        "OPlist_PickupName = NULL WHERE ID IN (SELECT ID FROM bench_picked);\n"
        "DROP TABLE bench_picked;\n"));
}

// Pick-up items per order number in the store.
core::Result<std::map<QString, qint64>> pickupItems(db::Pool& pool) {
    VTRY_ASSIGN(const db::ResultSet rs,
                pool.query(QStringLiteral(
                    // The items' index leads with the tenant: without it the join
                    // scans every item for every order.
                    "SELECT o.order_no, COUNT(i.id) FROM biz_order o "
                    "LEFT JOIN biz_order_pickup_item i ON i.tenant_id = o.tenant_id AND "
                    "i.order_id = o.id GROUP BY o.order_no")));
    std::map<QString, qint64> out;
    for (const QVariantList& row : rs.rows) {
        out[db::nullTextAt(row, 0)] = db::int64At(row, 1).value_or(0);
    }
    return out;
}

struct range {
    double lo = 0, hi = 0;
    bool any = false;
    void add(double v) {
        lo = any ? std::min(lo, v) : v;
        hi = any ? std::max(hi, v) : v;
        any = true;
    }
};

void printRange(const char* what, const range& r, const char* unit, int places) {
    std::printf("  %-40s %.*f – %.*f%s\n", what, places, r.lo, places, r.hi, unit);
}

struct roundRanges {
    range importS, floorS, unchangedS, pickupS;
    range importRate, floorRate, unchangedRate, pickupRate;
    range importFloor, unchangedImport, pickupImport;
    range importTavik, importLegacy, floorTavik, unchangedTavik, unchangedLegacy, pickupTavik,
        pickupLegacy;
    range importPeak, floorPeak, unchangedPeak, pickupPeak;
};

// Whether every order of a pass was dealt with, none failed.
bool allDealt(const char* name, const passFigures& f, int n) {
    const auto& r = f.res;
    if (r.Total == n && r.Ok + r.StatusFixed + r.Skipped == n && r.Failed == 0) return true;
    std::printf("  !! %s: not every order was dealt with\n", name);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 2000;
    const bool staffOnly = argc > 2 && std::strcmp(argv[2], "staff") == 0;
    const int rounds = argc > 2 && !staffOnly ? std::atoi(argv[2]) : 3;
    if (n <= 0 || rounds <= 0 || argc > 3)
        return fail(QStringLiteral("usage: bench_orders [N > 0 [rounds > 0 | staff]]"));

    QElapsedTimer timer;
    timer.start();
    auto standin = syntheticOrderStore(n);
    if (!standin) return fail(standin.error().text());
    rig::LegacyStandIn::Installation installed(*standin);
    std::printf(
        "legacy store of %d orders built in %.2f s; peak memory before the batch %.1f MiB, "
        "resident %.1f MiB\n",
        n, double(timer.elapsed()) / 1000, double(peakKiB()) / 1024, residentMiB());

    const auto optionsOn = [](const rig::TavikDb& db) {
        erpsync::SyncOptions opts = rig::tavikOptions(db, 7);
        opts.MSSQLHost = QStringLiteral("legacy.bench");
        opts.MSSQLPort = 1433;
        opts.MSSQLUser = QStringLiteral("sa");
        opts.MSSQLName = QStringLiteral("StoreDb");
        return opts;
    };

    if (staffOnly) {
        auto tavik = rig::TavikDb::create();
        if (!tavik) return fail(tavik.error().text());
        if (auto st = rig::execScript((*tavik)->admin(), tavikStaff()); !st)
            return fail(st.error().text());
        return benchStaff(optionsOn(**tavik), n, **tavik);
    }

    QStringList orders, picking;
    for (int i = 0; i < n; ++i) {
        orders << orderNo(i);
        if (i % 10 == 0) picking << orderNo(i);
    }
    const QSet<QString> pickingSet(picking.cbegin(), picking.cend());

    peakWatch memory;
    roundRanges all;
    bool sound = true;
    for (int round = 1; round <= rounds; ++round) {
        std::printf("\n=== round %d of %d ===\n", round, rounds);
        auto tavik = rig::TavikDb::create();
        if (!tavik) return fail(tavik.error().text());
        if (auto st = rig::execScript((*tavik)->admin(), tavikStaff()); !st)
            return fail(st.error().text());
        erpsync::SyncOptions opts = optionsOn(**tavik);
        auto seeded = seededTables(**tavik);
        if (!seeded) return fail(seeded.error().text());

        auto import = runPass(opts, orders, **standin, memory);
        if (!import) return fail("import", import.error());
        report("import", *import);
        sound = allDealt("import", *import, n) && import->res.Ok == n && sound;

        auto floor = floorPass(**tavik, *seeded, memory);
        if (!floor) return fail("floor", floor.error());
        std::printf(
            "floor: the same %lld rows, one transaction per order and one multi-row INSERT per "
            "table: %.2f s = %.1f orders/s, %.2f statements per order\n",
            (long long)floor->rows, floor->seconds, n / floor->seconds,
            double(floor->statements) / n);
        std::printf(
            "  memory: resident %.1f MiB before, peak %.1f MiB during it (read-back "
            "included)\n",
            floor->before, floor->peak);

        opts.StatusOnly = true;
        auto unchanged = runPass(opts, orders, **standin, memory);
        if (!unchanged) return fail("status-only", unchanged.error());
        report("status-only, nothing changed", *unchanged);
        sound = allDealt("status-only", *unchanged, n) && unchanged->res.StatusFixed == 0 && sound;

        auto itemsBefore = pickupItems((*tavik)->admin());
        if (!itemsBefore) return fail("pick-up items before", itemsBefore.error());
        if (auto st = addPickups(**standin, picking); !st)
            return fail("adding pick-ups", st.error());
        auto pickup = runPass(opts, orders, **standin, memory);
        if (auto st = undoPickups(**standin); !st) return fail("undoing pick-ups", st.error());
        if (!pickup) return fail("pick-up pass", pickup.error());
        report("status-only, 10 % of the orders picked up since", *pickup);
        auto itemsAfter = pickupItems((*tavik)->admin());
        if (!itemsAfter) return fail("pick-up items after", itemsAfter.error());
        QSet<QString> gained;
        for (const auto& [no, count] : *itemsAfter) {
            if (count > itemsBefore->at(no)) gained.insert(no);
        }
        const bool exact = gained == pickingSet && pickup->res.StatusFixed == int(picking.size()) &&
                           pickup->res.Skipped == n - int(picking.size());
        if (!exact) {
            std::printf("  !! %lld orders gained pick-up items, %d refreshed; expected %lld\n",
                        (long long)gained.size(), pickup->res.StatusFixed,
                        (long long)picking.size());
        }
        sound = allDealt("pick-up pass", *pickup, n) && exact && sound;

        const double importFloor = import->seconds / floor->seconds;
        const double unchangedImport = unchanged->seconds / import->seconds;
        const double pickupImport = pickup->seconds / import->seconds;
        std::printf(
            "round %d: import / floor %.2f, status-only / import %.3f, pick-up pass / import "
            "%.3f\n",
            round, importFloor, unchangedImport, pickupImport);

        all.importS.add(import->seconds);
        all.floorS.add(floor->seconds);
        all.unchangedS.add(unchanged->seconds);
        all.pickupS.add(pickup->seconds);
        all.importRate.add(n / import->seconds);
        all.floorRate.add(n / floor->seconds);
        all.unchangedRate.add(n / unchanged->seconds);
        all.pickupRate.add(n / pickup->seconds);
        all.importFloor.add(importFloor);
        all.unchangedImport.add(unchangedImport);
        all.pickupImport.add(pickupImport);
        all.importTavik.add(double(import->tavikStatements) / n);
        all.importLegacy.add(double(import->legacyStatements) / n);
        all.floorTavik.add(double(floor->statements) / n);
        all.unchangedTavik.add(double(unchanged->tavikStatements) / n);
        all.unchangedLegacy.add(double(unchanged->legacyStatements) / n);
        all.pickupTavik.add(double(pickup->tavikStatements) / n);
        all.pickupLegacy.add(double(pickup->legacyStatements) / n);
        all.importPeak.add(import->peak);
        all.floorPeak.add(floor->peak);
        all.unchangedPeak.add(unchanged->peak);
        all.pickupPeak.add(pickup->peak);
    }

    std::printf("\n=== %d orders, %d round%s: min – max ===\n", n, rounds, rounds > 1 ? "s" : "");
    printRange("import, s", all.importS, "", 2);
    printRange("floor, s", all.floorS, "", 2);
    printRange("status-only, nothing changed, s", all.unchangedS, "", 2);
    printRange("status-only after pick-ups, s", all.pickupS, "", 2);
    printRange("import, orders/s", all.importRate, "", 0);
    printRange("floor, orders/s", all.floorRate, "", 0);
    printRange("status-only, nothing changed, orders/s", all.unchangedRate, "", 0);
    printRange("status-only after pick-ups, orders/s", all.pickupRate, "", 0);
    printRange("import / floor", all.importFloor, "", 2);
    printRange("status-only / import", all.unchangedImport, "", 3);
    printRange("pick-up pass / import", all.pickupImport, "", 3);
    printRange("import: Tavik statements/order", all.importTavik, "", 2);
    printRange("import: legacy statements/order", all.importLegacy, "", 3);
    printRange("floor: statements/order", all.floorTavik, "", 2);
    printRange("status-only: Tavik statements/order", all.unchangedTavik, "", 3);
    printRange("status-only: legacy statements/order", all.unchangedLegacy, "", 3);
    printRange("pick-up pass: Tavik statements/order", all.pickupTavik, "", 3);
    printRange("pick-up pass: legacy statements/order", all.pickupLegacy, "", 3);
    printRange("peak during the import", all.importPeak, " MiB", 1);
    printRange("peak during the floor", all.floorPeak, " MiB", 1);
    printRange("peak during status-only", all.unchangedPeak, " MiB", 1);
    printRange("peak during the pick-up pass", all.pickupPeak, " MiB", 1);
    std::printf("peak memory of the whole process: %.1f MiB\n", memory.whole());
    if (!sound) std::printf("FAILED: see the lines marked !!\n");
    return sound ? 0 : 1;
}
