#include "db/mssql.h"

#include "core/gofmt.h"
#include "db/odbc.h"

#include <QMutex>

#include <algorithm>
#include <optional>

namespace velmora::db {

using core::errorf;

namespace {

constexpr int kTimeoutSeconds = 5;

// The SQL Server driver this PC has, by the fixed order of odbc/drivers.h.
Result<odbc::ChosenDriver> installedSqlServerDriver() {
    auto installed = odbc::installedDrivers();
    if (!installed) {
        return core::fail(errorf("读取本机 ODBC 驱动列表失败：%s",
                                 QString::fromStdU16String(installed.error().text)));
    }
    auto chosen = odbc::chooseSqlServerDriver(*installed);
    if (!chosen) {
        return core::fail(QStringLiteral(
            "本机没有可用的 SQL Server ODBC 驱动：请安装微软的「ODBC Driver 18 for SQL "
            "Server」或「ODBC Driver 17 for SQL Server」后再连老库"));
    }
    return std::move(*chosen);
}

// SQL Server's numbers for a column and a table (or view) a statement names
// that are not there.
constexpr int kInvalidColumnName = 207;
constexpr int kInvalidObjectName = 208;

// A legacy error as the operator reads it: the server's text without its
// number (the texts have never carried one), and for the server's answer
// that a column or table is not there the cause ErrNoSuchColumnOrTable.
Error legacyError(const QSqlError& e) {
    const QString code = e.nativeErrorCode();
    const Error plain = sqlError(QSqlError(e.driverText(), e.databaseText(), e.type()));
    const int number = code.toInt();
    if (number == kInvalidColumnName || number == kInvalidObjectName)
        return Error(plain.text(), ErrNoSuchColumnOrTable);
    return plain;
}

// The production client: our ODBC driver (db/odbc.h) over the SQL Server
// driver installed. Every connection looks the driver up again: a registry
// or file read, far cheaper than the login, and the list does not change
// under one operation.
class OdbcConnector : public LegacyConnector {
public:
    Result<QString> driverFor(const Endpoint& server) override {
        VTRY_ASSIGN(const Route route, routeTo(server));
        return QString::fromStdU16String(route.driver.name);
    }

    Status connect(const QString& connName, const Endpoint& server) override {
        VTRY_ASSIGN(const Route route, routeTo(server));
        QSqlDatabase db = QSqlDatabase::addDatabase(newOdbcDriver(kTimeoutSeconds), connName);
        // User and password travel in the string, each in braces.
        db.setDatabaseName(route.connectionString);
        if (!db.open()) return core::fail(legacyError(db.lastError()));
        return {};
    }

private:
    struct Route {
        odbc::ChosenDriver driver;
        QString connectionString;
    };
    static Result<Route> routeTo(const Endpoint& server) {
        VTRY_ASSIGN(odbc::ChosenDriver driver, installedSqlServerDriver());
        VTRY_ASSIGN(QString cs, connectionString(driver, server));
        return Route{std::move(driver), std::move(cs)};
    }
};

QMutex connectorMutex;
std::shared_ptr<LegacyConnector>& connectorSlot() {
    static std::shared_ptr<LegacyConnector> slot;
    return slot;
}

std::shared_ptr<LegacyConnector> currentConnector() {
    QMutexLocker lock(&connectorMutex);
    if (!connectorSlot()) connectorSlot() = odbcConnector();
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

    Error errorOf(const QSqlError& e) const override { return legacyError(e); }

private:
    // FreeTDS, unlike the vendor's drivers, sets no text size at login, and
    // the server then returns at most 4 KB of a varchar(max), nvarchar(max),
    // text or ntext value, cut without a word: a long photo selection would
    // lose its last photos. Every connection lifts the limit before its first
    // statement, whatever its driver.
    Status setUpSession(const QString& connName) {
        Params none;
        VTRY_ASSIGN(std::optional<QString> text,
                    translate(QStringLiteral("SET TEXTSIZE 2147483647"), none));
        if (!text) return {};
        QSqlQuery q(QSqlDatabase::database(connName, false));
        if (!q.exec(*text)) return core::fail(legacyError(q.lastError()));
        return {};
    }

    std::shared_ptr<LegacyConnector> connector_;
    Endpoint server_;
};

bool isThisPC(const QString& host) {
    return host == u"." || host.compare(u"(local)", Qt::CaseInsensitive) == 0 ||
           host.compare(u"localhost", Qt::CaseInsensitive) == 0;
}

// How each driver reads a braced value, and the settings after the login.
enum class Braces {
    Raw,        // FreeTDS 1.3: up to "};", nothing undone
    Doubled,    // "}" written "}}"
    NoClosing,  // the first "}" ends the value
};
struct DriverForm {
    odbc::SqlServerDriver kind;
    Braces braces;
    const char* settings;
};
constexpr DriverForm kForms[] = {
    {odbc::SqlServerDriver::FreeTDS, Braces::Raw,
     "TDS_Version=7.4;ClientCharset=UTF-8;Encryption=off;"},
    {odbc::SqlServerDriver::OdbcDriver18, Braces::Doubled,
     "Encrypt=no;TrustServerCertificate=yes;"},
    {odbc::SqlServerDriver::OdbcDriver17, Braces::Doubled, "Encrypt=no;"},
    {odbc::SqlServerDriver::OdbcDriver13, Braces::NoClosing, "Encrypt=no;"},
    {odbc::SqlServerDriver::NativeClient11, Braces::NoClosing, "Encrypt=no;"},
    {odbc::SqlServerDriver::SqlServer, Braces::NoClosing, ""},
};

const DriverForm& formOf(odbc::SqlServerDriver kind) {
    return *std::ranges::find(kForms, kind, &DriverForm::kind);
}

// `key={value};`, or the refusal of a value the driver would read otherwise.
Result<QString> keyValue(const char* key, const QString& value, Braces braces,
                         const QString& driverName) {
    auto refused = [&](const char* what) {
        return core::fail(
            errorf("老库连接参数 %s 含有%s，无法传给 ODBC 驱动 %s", key, what, driverName));
    };
    if (value.contains(QChar(u'\0'))) return refused("空字符");
    QString v = value;
    switch (braces) {
        case Braces::Raw:
            if (v.contains(QStringLiteral("};"))) return refused("字符序列 \"};\"");
            break;
        case Braces::NoClosing:
            if (v.contains(u'}')) return refused("字符 \"}\"");
            break;
        case Braces::Doubled:
            v.replace(u'}', QStringLiteral("}}"));
            break;
    }
    return QLatin1String(key) + QStringLiteral("={") + v + QStringLiteral("};");
}

// The SERVER value; FreeTDS takes the port apart, as PORT.
QString serverValue(odbc::SqlServerDriver kind, const LegacyServer& at) {
    if (kind == odbc::SqlServerDriver::FreeTDS) {
        const QString host = at.local ? QStringLiteral("127.0.0.1") : at.host;
        return at.instance.isEmpty() ? host : host + u'\\' + at.instance;
    }
    const QString host = (at.tcp ? QStringLiteral("tcp:") : QString()) + at.host;
    if (!at.instance.isEmpty()) return host + u'\\' + at.instance;
    if (at.local && !at.tcp && !at.portWritten) return host;
    return host + u',' + QString::number(at.port);
}

}  // namespace

void setLegacyConnector(std::shared_ptr<LegacyConnector> connector) {
    QMutexLocker lock(&connectorMutex);
    connectorSlot() = std::move(connector);
}

std::shared_ptr<LegacyConnector> odbcConnector() {
    return std::make_shared<OdbcConnector>();
}

Result<LegacyServer> parseLegacyServer(const QString& hostField, int portField) {
    QString rest = hostField.trimmed();
    if (rest.isEmpty()) {
        return core::fail(
            QStringLiteral("未填写老库地址：请在「老系统 SQL Server 库」填主机名或 IP（本机可填 . "
                           "或 localhost）"));
    }
    LegacyServer at;
    // SQL Server's protocol prefixes: TCP is what the program speaks; the
    // others need a client it does not use.
    static const std::pair<QLatin1String, const char*> prefixes[] = {
        {QLatin1String("tcp:"), nullptr},
        {QLatin1String("np:"), "命名管道（np:）"},
        {QLatin1String("lpc:"), "共享内存（lpc:）"},
        {QLatin1String("admin:"), "专用管理员连接（admin:）"},
        {QLatin1String("via:"), "VIA（via:）"},
    };
    for (const auto& [prefix, means] : prefixes) {
        if (!rest.startsWith(prefix, Qt::CaseInsensitive)) continue;
        if (means) {
            return core::fail(
                errorf("老库地址 %q 用的是%s，本工具不支持这种连接：请改填主机名或 IP（本机"
                       "可填 . 或 localhost），需要时加 \\实例名 或 ,端口",
                       hostField, means));
        }
        at.tcp = true;
        rest = rest.mid(prefix.size()).trimmed();
        break;
    }
    // "host,port" is how SQL Server's own tools write a port; it wins over
    // the port field, as it does there.
    std::optional<int> written;
    if (const qsizetype comma = rest.lastIndexOf(u','); comma >= 0) {
        bool ok = false;
        const int typed = rest.mid(comma + 1).trimmed().toInt(&ok);
        if (!ok || typed < 1 || typed > 65535) {
            return core::fail(errorf("老库地址 %q 中逗号后的端口不是 1-65535 的数字", hostField));
        }
        written = typed;
        rest = rest.left(comma).trimmed();
    }
    QString instance;
    if (const qsizetype slash = rest.indexOf(u'\\'); slash >= 0) {
        instance = rest.mid(slash + 1).trimmed();
        rest = rest.left(slash).trimmed();
        if (instance.isEmpty()) {
            return core::fail(
                errorf("老库地址 %q 的实例名为空：请写成 主机\\实例名，或去掉反斜杠", hostField));
        }
    }
    if (rest.isEmpty()) {
        return core::fail(errorf(
            "老库地址 %q 里没有主机名：请填主机名或 IP（本机可填 . 或 localhost）", hostField));
    }
    if (portField > 65535) return core::fail(errorf("老库端口 %d 不是 1-65535 的数字", portField));
    if (!written && portField > 0 && portField != kDefaultPort) written = portField;
    at.host = rest;
    at.local = isThisPC(rest);
    at.portWritten = written.has_value();
    if (!instance.isEmpty() && !written) {
        at.instance = instance;
    } else {
        at.port = written.value_or(kDefaultPort);
    }
    return at;
}

Result<QString> connectionString(const odbc::ChosenDriver& driver, const Endpoint& s) {
    VTRY_ASSIGN(const LegacyServer at, parseLegacyServer(s.host, s.port));
    const DriverForm& form = formOf(driver.kind);
    const QString name = QString::fromStdU16String(driver.name);
    const QString server = serverValue(driver.kind, at);
    QString out = QStringLiteral("DRIVER={") + name + QStringLiteral("};");
    const std::pair<const char*, const QString*> values[] = {
        {"SERVER", &server}, {"DATABASE", &s.database}, {"UID", &s.user}, {"PWD", &s.password}};
    for (const auto& [key, value] : values) {
        VTRY_ASSIGN(const QString part, keyValue(key, *value, form.braces, name));
        out += part;
        if (value == &server && driver.kind == odbc::SqlServerDriver::FreeTDS && at.port > 0) {
            out += QStringLiteral("PORT=%1;").arg(at.port);
        }
    }
    return out + QLatin1String(form.settings);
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

Result<std::unique_ptr<Pool>> OpenMSSQL(const Endpoint& server, const core::Logf& logf) {
    std::shared_ptr<LegacyConnector> connector = currentConnector();
    VTRY_ASSIGN(const QString driver, connector->driverFor(server));
    // Before the first connection, so a failed one still says what it tried.
    if (logf && !driver.isEmpty()) logf(core::gofmt("老库 ODBC 驱动：%s", driver));
    auto pool =
        std::make_unique<Pool>(std::make_unique<LegacyDriver>(std::move(connector), server), 3, 1);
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
