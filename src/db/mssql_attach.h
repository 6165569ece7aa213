#pragma once
// Attaching a legacy data file (".mdf") that is not attached to the server
// yet, on a pool opened on "master".

#include "db/pool.h"

namespace velmora::db {

// The path with every single quote doubled, for use inside '...'.
QString escapeSQLPath(const QString& path);

// True when a database of that name exists already, whatever file it came
// from: nothing is done then. Otherwise attaches the file with the log file
// found beside it (<base>_log.ldf, <base>.ldf, <base>_log.LDF, the first that
// is a file; on Windows, whose file names ignore case, the first already
// finds a <base>_LOG.LDF), and when that is refused with a rebuilt log; false
// once attached. The name and paths are escaped for the statement text: they
// cannot change the statement.
Result<bool> AttachMDF(Pool& master, const QString& mdfPath, const QString& dbName);

}  // namespace velmora::db
