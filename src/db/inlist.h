#pragma once
// Lookups of many keys at once: the keys go out in IN lists of bounded size,
// every key a placeholder, so no statement outgrows the server's limits.

#include "db/pool.h"

#include <functional>

namespace velmora::db {

inline constexpr qsizetype inListChunk = 500;

// Runs `head` + "(?,?,…)" + `tail` once per chunk of at most inListChunk
// keys, in key order, with `lead` bound before the chunk's keys, and hands
// every row to `onRow`. The first error (of a statement or of `onRow`) ends
// the walk. No keys, no statement.
Status queryInChunks(Pool& pool, const QString& head, const Params& lead, const QStringList& keys,
                     const std::function<Status(const QVariantList& row)>& onRow,
                     const QString& tail = QString());

}  // namespace velmora::db
