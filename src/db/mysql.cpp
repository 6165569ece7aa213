#include "db/mysql.h"

#include "core/timetext.h"

#include <QStringList>

namespace velmora::db {

namespace {

class MysqlDriver : public Driver {
public:
    explicit MysqlDriver(Endpoint server) : server_(std::move(server)) {}

    Status connect(const QString& connName) override {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connName);
        if (!db.isValid()) return core::fail(QStringLiteral("缺少 MySQL 驱动（QMYSQL）"));
        db.setHostName(server_.host);
        db.setPort(server_.port);
        db.setUserName(server_.user);
        db.setPassword(server_.password);
        db.setDatabaseName(server_.database);
        // The driver itself asks for utf8mb4; without time-outs a silent
        // server would hang the worker for ever.
        db.setConnectOptions(QStringLiteral(
            "MYSQL_OPT_CONNECT_TIMEOUT=5;MYSQL_OPT_READ_TIMEOUT=15;MYSQL_OPT_WRITE_TIMEOUT=15"));
        db.setNumericalPrecisionPolicy(QSql::HighPrecision);
        if (!db.open()) return core::fail(sqlError(db.lastError()));
        return {};
    }

    // Gone away, lost during a query or at its start, killed, timed out by
    // the server: the session and its prepared statements no longer exist.
    bool connectionLost(const QSqlError& e) const override {
        static const QStringList lost{QStringLiteral("2006"), QStringLiteral("2013"),
                                      QStringLiteral("2055"), QStringLiteral("1927"),
                                      QStringLiteral("4031")};
        return lost.contains(e.nativeErrorCode());
    }

private:
    Endpoint server_;
};

}  // namespace

Result<std::unique_ptr<Pool>> Open(const Endpoint& server) {
    auto pool = std::make_unique<Pool>(std::make_unique<MysqlDriver>(server), 5, 2);
    VTRY(pool->ping());
    return pool;
}

}  // namespace velmora::db
