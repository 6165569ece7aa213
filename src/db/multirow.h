#pragma once
// Many rows of one table inside one transaction, as multi-row INSERTs.
//
// One statement per row costs one round trip per row; tens of thousands of
// ledger rows want a few hundred statements instead. A failed multi-row
// statement would only say that one of its rows is wrong, so its rows are
// then sent again one by one, after going back to a savepoint taken before
// it, and the error names the row that fails.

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

// Inserts rows 0 … count-1 in order, at most multiRowLimit per statement. No
// rows, no statement; a statement of one row goes without a savepoint. A statement that fails while
// each of its rows alone succeeds (one too large for a packet, say) leaves those rows written.
Status insertRows(Tx& tx, const RowInsert& insert, qsizetype count, const RowParams& rowAt,
                  const RowFailure& failed);

}  // namespace velmora::db
