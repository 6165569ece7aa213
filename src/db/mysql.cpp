#include "db/mysql.h"

#include "core/timetext.h"

namespace velmora::db {

namespace {

class MysqlDriver : public Driver {
public:
    MysqlDriver(QString host, int port, QString user, QString pass, QString dbName)
        : host_(std::move(host)),
          port_(port),
          user_(std::move(user)),
          pass_(std::move(pass)),
          dbName_(std::move(dbName)) {}

    Status connect(const QString& connName) override {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connName);
        if (!db.isValid()) return core::fail(QStringLiteral("缺少 MySQL 驱动（QMYSQL）"));
        db.setHostName(host_);
        db.setPort(port_);
        db.setUserName(user_);
        db.setPassword(pass_);
        db.setDatabaseName(dbName_);
        // The driver itself asks for utf8mb4; without time-outs a silent
        // server would hang the worker for ever.
        db.setConnectOptions(QStringLiteral(
            "MYSQL_OPT_CONNECT_TIMEOUT=5;MYSQL_OPT_READ_TIMEOUT=15;MYSQL_OPT_WRITE_TIMEOUT=15"));
        db.setNumericalPrecisionPolicy(QSql::HighPrecision);
        if (!db.open()) return core::fail(sqlError(db.lastError()));
        return {};
    }

private:
    QString host_;
    int port_;
    QString user_;
    QString pass_;
    QString dbName_;
};

}  // namespace

Result<std::unique_ptr<Pool>> Open(const QString& host, int port, const QString& user,
                                   const QString& pass, const QString& dbName) {
    auto pool =
        std::make_unique<Pool>(std::make_unique<MysqlDriver>(host, port, user, pass, dbName), 5, 2);
    VTRY(pool->ping());
    return pool;
}

}  // namespace velmora::db
