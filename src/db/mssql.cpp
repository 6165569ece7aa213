#include "db/mssql.h"

#include "core/gofmt.h"
#include "db/odbc.h"

#include <QMutex>

namespace velmora::db {

using core::errorf;

namespace {

// The production client: our ODBC driver (db/odbc.h) with FreeTDS.
class FreeTdsConnector : public LegacyConnector {
public:
    Status connect(const QString& connName, const Endpoint& server) override {
        VTRY_ASSIGN(QString cs, freetdsConnectionString(server));
        QSqlDatabase db = QSqlDatabase::addDatabase(newOdbcDriver(kTimeoutSeconds), connName);
        // User and password travel in the string, each in braces.
        db.setDatabaseName(cs);
        if (!db.open()) return core::fail(sqlError(db.lastError()));
        return {};
    }

private:
    static constexpr int kTimeoutSeconds = 5;
};

QMutex connectorMutex;
std::shared_ptr<LegacyConnector>& connectorSlot() {
    static std::shared_ptr<LegacyConnector> slot;
    return slot;
}

std::shared_ptr<LegacyConnector> currentConnector() {
    QMutexLocker lock(&connectorMutex);
    if (!connectorSlot()) connectorSlot() = freeTdsConnector();
    return connectorSlot();
}

class LegacyDriver : public Driver {
public:
    LegacyDriver(std::shared_ptr<LegacyConnector> connector, Endpoint server)
        : connector_(std::move(connector)), server_(std::move(server)) {}

    Status connect(const QString& connName) override {
        VTRY(connector_->connect(connName, server_));
        return setUpSession(connName);
    }

    Result<std::optional<QString>> translate(const QString& sql, Params& params) override {
        VTRY_ASSIGN(QString mapped, mapAtParams(sql, params));
        return connector_->rewrite(mapped);
    }

    bool connectionLost(const QSqlError& e) const override {
        return e.type() == QSqlError::ConnectionError;
    }

private:
    // FreeTDS, unlike the vendor's drivers, sets no text size at login, and
    // the server then returns at most 4 KB of a varchar(max), nvarchar(max),
    // text or ntext value, cut without a word: a long photo selection would
    // lose its last photos. Every connection lifts the limit before its first
    // statement.
    Status setUpSession(const QString& connName) {
        Params none;
        VTRY_ASSIGN(std::optional<QString> text,
                    translate(QStringLiteral("SET TEXTSIZE 2147483647"), none));
        if (!text) return {};
        QSqlQuery q(QSqlDatabase::database(connName, false));
        if (!q.exec(*text)) return core::fail(sqlError(q.lastError()));
        return {};
    }

    std::shared_ptr<LegacyConnector> connector_;
    Endpoint server_;
};

}  // namespace

void setLegacyConnector(std::shared_ptr<LegacyConnector> connector) {
    QMutexLocker lock(&connectorMutex);
    connectorSlot() = std::move(connector);
}

std::shared_ptr<LegacyConnector> freeTdsConnector() {
    return std::make_shared<FreeTdsConnector>();
}

Result<QString> freetdsConnectionString(const Endpoint& s) {
    const std::pair<const char*, const QString*> values[] = {
        {"SERVER", &s.host}, {"DATABASE", &s.database}, {"UID", &s.user}, {"PWD", &s.password}};
    for (const auto& [key, value] : values) {
        if (value->contains(QStringLiteral("};"))) {
            return core::fail(errorf("老库连接参数 %s 含有字符序列 \"};\"，无法传给 FreeTDS", key));
        }
    }
    // "host,port" is how SQL Server's own tools write a port; it wins over
    // the port field, as it does there.
    QString host = s.host.trimmed();
    int port = s.port;
    bool portInHost = false;
    if (const qsizetype comma = host.lastIndexOf(u','); comma >= 0) {
        bool ok = false;
        const int typed = host.mid(comma + 1).trimmed().toInt(&ok);
        if (!ok || typed < 1 || typed > 65535) {
            return core::fail(errorf("老库地址 %q 中逗号后的端口不是 1-65535 的数字", s.host));
        }
        host = host.left(comma).trimmed();
        port = typed;
        portInHost = true;
    }
    auto braced = [](const QString& v) { return u'{' + v + QStringLiteral("};"); };
    const qsizetype slash = host.indexOf(u'\\');
    const bool instance = slash > 0 && slash < host.size() - 1;
    const bool byBrowser = instance && !portInHost && (port == kDefaultPort || port <= 0);
    if (instance && !byBrowser) host = host.left(slash);
    const QString portPart = byBrowser ? QString() : QStringLiteral("PORT=%1;").arg(port);
    return QStringLiteral("DRIVER={FreeTDS};SERVER=") + braced(host) + portPart +
           QStringLiteral("DATABASE=") + braced(s.database) + QStringLiteral("UID=") +
           braced(s.user) + QStringLiteral("PWD=") + braced(s.password) +
           QStringLiteral("TDS_Version=7.4;ClientCharset=UTF-8;Encryption=off;");
}

Result<QString> mapAtParams(const QString& sql, Params& params) {
    QString out;
    out.reserve(sql.size());
    Params ordered;
    bool mapped = false;
    QChar quote;  // the open quote or bracket's closing character
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql[i];
        if (!quote.isNull()) {
            out += c;
            if (c == quote) {
                // A doubled closing character ('' or ]]) stays inside.
                if (i + 1 < n && sql[i + 1] == quote) {
                    out += sql[++i];
                } else {
                    quote = QChar();
                }
            }
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'[') {
            quote = u']';
        } else if (c == u'@' && i + 2 < n && (sql[i + 1] == u'p' || sql[i + 1] == u'P') &&
                   sql[i + 2].isDigit()) {
            qsizetype j = i + 2;
            int num = 0;
            while (j < n && sql[j].unicode() >= '0' && sql[j].unicode() <= '9') {
                num = num * 10 + (sql[j].unicode() - '0');
                ++j;
            }
            if (num < 1 || num > params.size()) {
                return core::fail(errorf("语句参数 @p%d 没有取值（共 %d 个）", num, params.size()));
            }
            ordered << params[num - 1];
            out += u'?';
            mapped = true;
            i = j - 1;
            continue;
        }
        out += c;
    }
    if (mapped) params = std::move(ordered);
    return out;
}

Result<std::unique_ptr<Pool>> OpenMSSQL(const Endpoint& server) {
    auto pool =
        std::make_unique<Pool>(std::make_unique<LegacyDriver>(currentConnector(), server), 3, 1);
    VTRY(pool->ping());
    return pool;
}

Result<bool> HasColumn(Pool& pool, const QString& table, const QString& column) {
    auto row = pool.queryRow(QStringLiteral("SELECT COUNT(*) FROM INFORMATION_SCHEMA.COLUMNS "
                                            "WHERE TABLE_NAME = @p1 AND COLUMN_NAME = @p2"),
                             {table, column});
    Result<qint64> count = row ? int64At(*row, 0) : Result<qint64>(core::fail(row.error()));
    if (!count) {
        return core::fail(
            errorf("探测列 %s.%s 失败（老库连接/权限异常）: %w", table, column, count.error()));
    }
    return *count > 0;
}

Result<bool> HasTable(Pool& pool, const QString& table) {
    auto row = pool.queryRow(
        QStringLiteral("SELECT COUNT(*) FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME = @p1"),
        {table});
    Result<qint64> count = row ? int64At(*row, 0) : Result<qint64>(core::fail(row.error()));
    if (!count) {
        return core::fail(errorf("探测表 %s 失败（老库连接/权限异常）: %w", table, count.error()));
    }
    return *count > 0;
}

}  // namespace velmora::db
