#pragma once
// The legacy server's client: a Qt SQL driver of our own over the ODBC API
// (unixODBC here, odbc32 on Windows), used with the FreeTDS ODBC driver.
//
// Qt's own QODBC cannot read what a store holds through FreeTDS: it turns its
// Unicode path off for that driver and reads a text with one
// SQLGetData(SQL_C_CHAR) into a buffer of the column's described size + 1
// bytes (256 for a (max) type). A UTF-8 text 10 or more bytes longer reads as
// NULL (the driver answers SQL_NO_TOTAL), a few bytes longer comes back with
// a character split at the buffer's edge (U+FFFD), and a text parameter goes
// as varchar in the server's code page. This driver instead
//  - reads every text as UTF-16 (SQL_C_WCHAR) in chunks until the driver has
//    given all of it, and decodes nothing itself, so any length and any
//    script arrive as the server holds them; NULL and '' stay apart;
//  - reads decimal and money as their exact digits, integers as qlonglong,
//    date-times with their milliseconds (the server keeps 1/300 s);
//  - binds texts as nvarchar (longer than 4,000 units: nvarchar(max)),
//    integers as bigint;
//  - sends a statement without parameters as a plain batch (SQLExecDirect)
//    and prepares one with parameters once (FreeTDS then runs it through
//    sp_prepexec and sp_execute);
//  - gives the server's error text as it is, without the driver's
//    "[FreeTDS][SQL Server]" marks; an error that means the connection is
//    gone (SQLSTATE class 08) is a ConnectionError, so the pool closes it.
// A transaction takes the connection out of autocommit until it ends.

#include <QSqlDriver>

namespace velmora::db {

// A driver for QSqlDatabase::addDatabase(driver, name), which takes it over.
// Its database name is the ODBC connection string; the login and the
// connection wait at most `timeoutSeconds` each.
QSqlDriver* newOdbcDriver(int timeoutSeconds);

}  // namespace velmora::db
