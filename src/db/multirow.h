#pragma once
// Many rows of one table inside one transaction, as multi-row INSERTs.
//
// One statement per row costs one round trip per row; tens of thousands of
// ledger rows want a few hundred statements instead. A failed multi-row
// statement would only say that one of its rows is wrong, so its rows are
// then sent alone, and the error names the row that fails. Where they are
// sent again depends on the caller (RowsMode): right away, after going back
// to a savepoint taken before the statement, or in a fresh transaction that
// the caller writes again from its start.

#include "db/pool.h"

#include <functional>

namespace velmora::db {

inline constexpr qsizetype multiRowLimit = 500;

// An INSERT split into its head ("INSERT INTO t (a, b, c) VALUES ") and the
// values of one row ("(?, ?, NOW())"). Both are fixed texts of the caller.
struct RowInsert {
    QString head;
    QString tuple;
};

// The parameters of row i.
using RowParams = std::function<Params(qsizetype i)>;
// The caller's error for row i failing with `err`.
using RowFailure = std::function<Error(qsizetype i, const Error& err)>;

enum class RowsMode {
    // A savepoint before each statement of several rows; a failing one goes
    // back to it and sends its rows again one by one. For a transaction too
    // large to write twice (a whole stage in one).
    Savepoint,
    // No savepoint: a failing statement of several rows fails the call with
    // ErrRowsStatement and nothing else is tried. The caller rolls its
    // transaction back and writes it again with RowByRow (a small one, such as
    // one order's rows), which saves a round trip per statement.
    Unguarded,
    // One row per statement: a failing row's error is its own.
    RowByRow,
};

// A multi-row statement failed under RowsMode::Unguarded; the error's text is
// the server's.
extern const Error ErrRowsStatement;

// Inserts rows 0 … count-1 in order, at most multiRowLimit per statement. No
// rows, no statement; a statement of one row goes without a savepoint, and
// its failure is the row's own in every mode. Under Savepoint a statement that
// fails while each of its rows alone succeeds (one too large for a packet,
// say) leaves those rows written.
Status insertRows(Tx& tx, const RowInsert& insert, qsizetype count, const RowParams& rowAt,
                  const RowFailure& failed, RowsMode mode = RowsMode::Savepoint);

}  // namespace velmora::db
