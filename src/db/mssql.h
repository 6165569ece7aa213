#pragma once
// The legacy SQL Server pool and its schema probes.
//
// Statements keep the "@p1", "@p2" placeholders of the legacy dialect; the pool
// maps them to positional "?" in order of occurrence before they are sent.
//
// OpenMSSQL reaches its server through one seam, the LegacyConnector: in
// production our ODBC driver (db/odbc.h) over FreeTDS; the tests install a
// connector there that reaches the SQLite stand-in, through its TDS door or
// in process.

#include "db/endpoint.h"
#include "db/pool.h"

#include <memory>

namespace velmora::db {

class LegacyConnector {
public:
    virtual ~LegacyConnector() = default;
    // Adds and opens one Qt connection named `connName` to `server`.
    virtual Status connect(const QString& connName, const Endpoint& server) = 0;
    // The statement as the server receives it (placeholders already "?");
    // nullopt when the connector answers it itself with no rows.
    virtual Result<std::optional<QString>> rewrite(const QString& sql) {
        return std::optional<QString>(sql);
    }
};

// nullptr restores the FreeTDS connector.
void setLegacyConnector(std::shared_ptr<LegacyConnector> connector);
// The production connector (ODBC with FreeTDS), for a test connector that
// dials a test server with it.
std::shared_ptr<LegacyConnector> freeTdsConnector();

// SQL Server's own port, which the settings hold unless the operator types
// another.
inline constexpr int kDefaultPort = 1433;

// The ODBC connection string for FreeTDS. Every caller value stands raw in
// braces; FreeTDS cannot read a value holding "};", which is refused. Blanks
// around the host go.
//
// A host written "host,port" (as SQL Server's own tools write a port) gives
// the port, whatever the port field holds; a port that is no number from 1 to
// 65535 is refused.
// A host written "host\INSTANCE" names an instance, whose port FreeTDS asks
// the server's browser service for, but only when the string gives none. The
// port field always holds one, 1433 by default: with an instance, 1433 (or no
// port) leaves PORT out; any other port, or one after a comma, was typed for
// that instance and goes to the bare host as PORT, the instance name then
// being of no use.
Result<QString> freetdsConnectionString(const Endpoint& server);

// "@pN" → "?" with the values reordered by occurrence (outside quotes and
// brackets). An "@pN" without a value is an error.
Result<QString> mapAtParams(const QString& sql, Params& params);

// Encryption off, 5 s login and connection time-outs, at most 3 open and 1
// idle connection.
Result<std::unique_ptr<Pool>> OpenMSSQL(const Endpoint& server);

Result<bool> HasColumn(Pool& pool, const QString& table, const QString& column);
Result<bool> HasTable(Pool& pool, const QString& table);

}  // namespace velmora::db
