#include "db/mysql.h"

#include "core/timetext.h"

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
