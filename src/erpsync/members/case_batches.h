#pragma once
// The batched CASE update: one column of many rows, each row to its own value,
// one statement per 500 rows and only where the column is still empty.
//
// It lives in members/ because its callers do: the card-number, staff-id,
// mobile and page-count backfills. No other stage sets one column of many
// existing rows to per-row values.
//
// A statement is built from fixed pieces only; every id and value is a
// placeholder. Ids go in as qlonglong: compared as doubles, two snowflake ids
// that differ only in their sequence bits would be one. The still-empty test
// is part of each statement, so a value that appeared since the rows were
// planned is never overwritten. There is no transaction: a failed batch leaves
// the batches before it written, and a re-run plans only what is still empty.

#include "core/logf.h"
#include "db/pool.h"

#include <QString>
#include <QVariant>

#include <span>
#include <vector>

namespace velmora::erpsync {

inline constexpr qsizetype kCaseBatchRows = 500;

// The fixed pieces and texts of one kind of batched update.
struct caseUpdate {
    QString head;  // "UPDATE <table> SET <column>=CASE id"
    QString tail;  // " END", or " END, update_time=NOW()"
    // Begins with a blank, repeats the column's still-empty test and ends in
    // "id IN (": " WHERE tenant_id=? AND <column> IS NULL AND id IN (".
    QString where;
    // The error of a failed batch: %d is the 1-based position of its first row
    // in the list, %w the cause.
    QString failure;
    // After each batch, when not empty: %d rows sent so far, %d rows in all.
    QString progress;
};

// One row to set. `value` is bound as it is: a QString for a text (MySQL
// converts a decimal id for a numeric column), a qlonglong for a number.
struct caseRow {
    qint64 id = 0;
    QVariant value;
};

struct caseStatement {
    QString sql;
    db::Params args;  // 3n + 1: id and value per row, the tenant, the ids again
};

// The statement of one batch, in the order head, " WHEN ? THEN ?" per row,
// tail, where, one "?" per row joined by ",", ")".
caseStatement buildCaseStatement(const caseUpdate& u, qint64 tenantID,
                                 std::span<const caseRow> rows);

// Sends `rows` in list order, kCaseBatchRows per statement, on the pool. The
// first failing batch ends it with `failure`; an empty list sends nothing. A
// tenant id of 0 or less is db::ErrTenantRequired before any statement.
core::Status execCaseBatches(db::Pool& pool, const caseUpdate& u, qint64 tenantID,
                             const std::vector<caseRow>& rows, const core::Logf& logf = {});

}  // namespace velmora::erpsync
