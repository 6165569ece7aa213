/*
 * Inserts many rows of one table inside a transaction, packing up to multiRowLimit value tuples
 * into each INSERT. Depending on RowsMode, a failing packed statement either fails the call or is
 * replaced by one statement per row. statementFor joins the caller's head and tuple texts.
 * insertRows walks the rows in chunks and gathers each chunk's parameters from rowAt, both row by
 * row and concatenated. A failing row is reported through the caller's RowFailure with its index
 * counted from 0 over all rows.
 */
#include "db/multirow.h"

#include <vector>

namespace velmora::db {

const Error ErrRowsStatement =
    Error::sentinel(QStringLiteral("多行插入失败，需逐行重写（multi-row statement failed）"));

namespace {

const QString kSavepoint = QStringLiteral("velmora_rows");

// Example: head "INSERT INTO t (a) VALUES " and tuple "(?)" with 3 rows give "INSERT INTO t (a)
// VALUES (?), (?), (?)". The reserve allows each tuple plus its ", ".
QString statementFor(const RowInsert& insert, qsizetype rows) {
    QString sql = insert.head;
    sql.reserve(insert.head.size() + rows * (insert.tuple.size() + 2));
    for (qsizetype i = 0; i < rows; ++i) {
        if (i > 0) sql += QStringLiteral(", ");
        sql += insert.tuple;
    }
    return sql;
}

}  // namespace

Status insertRows(Tx& tx, const RowInsert& insert, qsizetype count, const RowParams& rowAt,
                  const RowFailure& failed, RowsMode mode) {
    // With RowByRow every chunk has one row, so each takes the single-row branch and no savepoint
    // is ever set.
    const qsizetype limit = mode == RowsMode::RowByRow ? 1 : multiRowLimit;
    const QString full = statementFor(insert, limit);
    const QString single = insert.head + insert.tuple;
    std::vector<Params> chunk;
    for (qsizetype first = 0; first < count; first += limit) {
        const qsizetype n = std::min(limit, count - first);
        chunk.clear();
        Params all;
        for (qsizetype i = 0; i < n; ++i) {
            chunk.push_back(rowAt(first + i));
            all += chunk.back();
        }
        if (n == 1) {
            // A single row's own error already names it: nothing to go back to.
            if (auto r = tx.exec(single, chunk[0]); !r) return core::fail(failed(first, r.error()));
            continue;
        }
        if (mode == RowsMode::Savepoint) VTRY(tx.savepoint(kSavepoint));
        // Only a last, shorter chunk builds its own text. Example: 1203 rows make chunks of 500,
        // 500 and 203.
        const QString sql = n == limit ? full : statementFor(insert, n);
        auto sent = tx.exec(sql, all);
        if (sent) continue;
        if (mode == RowsMode::Unguarded)
            return core::fail(Error(sent.error().text(), ErrRowsStatement));
        // Going back first discards whatever the failed statement did, so no row is written twice
        // when the rows are sent again alone.
        VTRY(tx.rollbackToSavepoint(kSavepoint));
        for (qsizetype i = 0; i < n; ++i) {
            if (auto r = tx.exec(single, chunk[size_t(i)]); !r) {
                return core::fail(failed(first + i, r.error()));
            }
        }
    }
    return {};
}

}  // namespace velmora::db
