#include "support/mariadb.h"

#include "core/gofmt.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>

#include <atomic>

namespace velmora::testing {

namespace {

// The server whose address scripts/testdb exported as <prefix>_HOST and so on.
std::optional<MariaDbServer> exportedServer(const QByteArray& prefix) {
    const auto var = [&](const char* part) { return QByteArray(prefix + part); };
    const QString host = qEnvironmentVariable(var("_HOST").constData());
    if (host.isEmpty()) return std::nullopt;
    return MariaDbServer{host, qEnvironmentVariableIntValue(var("_PORT").constData()),
                         qEnvironmentVariable(var("_USER").constData()),
                         qEnvironmentVariable(var("_PASSWORD").constData())};
}

}  // namespace

std::optional<MariaDbServer> testServer() {
    return exportedServer("VELMORA_TEST_DB");
}

std::optional<MariaDbServer> tlsTestServer() {
    return exportedServer("VELMORA_TEST_TLS_DB");
}

QString readFixture(const QString& relativePath) {
    QFile f(QStringLiteral(VELMORA_FIXTURES_DIR "/") + relativePath);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

QStringList baseTables(db::Pool& pool) {
    auto rows =
        pool.query(QStringLiteral("SELECT table_name FROM information_schema.tables "
                                  "WHERE table_schema = DATABASE() AND table_type = 'BASE TABLE'"));
    EXPECT_TRUE(rows) << rows.error().text().toStdString();
    QStringList tables;
    if (!rows) return tables;
    for (const QVariantList& row : rows->rows) tables << db::nullTextAt(row, 0);
    return tables;
}

std::map<QString, QString> tableChecksums(db::Pool& pool) {
    std::map<QString, QString> out;
    for (const QString& table : baseTables(pool)) {
        auto rs = pool.query(QStringLiteral("CHECKSUM TABLE `%1`").arg(table));
        EXPECT_TRUE(rs) << table.toStdString();
        if (rs) out[table] = db::nullTextAt(rs->rows.at(0), 1);
    }
    return out;
}

core::Status execScript(db::Pool& pool, const QString& script) {
    QString current;
    const QStringList lines = script.split(u'\n');
    for (const QString& line : lines) {
        const QString t = line.trimmed();
        if (t.startsWith(QStringLiteral("--")) || (t.isEmpty() && current.isEmpty())) continue;
        current += line + u'\n';
        if (t.endsWith(u';')) {
            QString stmt = current.trimmed();
            stmt.chop(1);
            current.clear();
            auto r = pool.exec(stmt);
            if (!r) return core::fail(core::errorf("%s\n-- in: %s", r.error(), stmt.left(200)));
        }
    }
    if (!current.trimmed().isEmpty()) {
        auto r = pool.exec(current.trimmed());
        if (!r) return core::fail(r.error());
    }
    return {};
}

core::Result<std::unique_ptr<TavikDb>> TavikDb::create() {
    auto server = testServer();
    if (!server) {
        return core::fail(QStringLiteral(
            "no MariaDB test server: run scripts/test, or scripts/testdb start build and "
            "source build/testdb/env"));
    }
    static std::atomic<int> counter{0};
    std::unique_ptr<TavikDb> t(new TavikDb);
    t->server_ = *server;
    // The process id alone is not unique among the tests that run at once:
    // under Wine each prefix numbers its processes from 32 again, and the
    // screen tests run in a prefix of their own.
    t->name_ = QStringLiteral("vt_%1_%2_%3")
                   .arg(QCoreApplication::applicationPid())
                   .arg(counter++)
                   .arg(QRandomGenerator::system()->generate(), 8, 16, QChar(u'0'));
    VTRY_ASSIGN(t->root_,
                db::Open({server->host, server->port, server->user, server->password, {}}));
    VTRY(t->root_->exec(QStringLiteral("DROP DATABASE IF EXISTS ") + t->name_));
    VTRY(t->root_->exec(QStringLiteral("CREATE DATABASE ") + t->name_ +
                        QStringLiteral(" CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci")));
    VTRY_ASSIGN(t->admin_, t->open());
    const QString schema = readFixture(QStringLiteral("tavik_schema.sql"));
    if (schema.isEmpty()) return core::fail(QStringLiteral("tavik_schema.sql is missing or empty"));
    VTRY(execScript(*t->admin_, schema));
    return t;
}

TavikDb::~TavikDb() {
    admin_.reset();
    if (root_) (void)root_->exec(QStringLiteral("DROP DATABASE IF EXISTS ") + name_);
}

core::Result<std::unique_ptr<db::Pool>> TavikDb::open() const {
    return db::Open({server_.host, server_.port, server_.user, server_.password, name_});
}

void TavikTest::SetUp() {
    auto created = TavikDb::create();
    ASSERT_TRUE(created.has_value()) << created.error().text().toStdString();
    db_ = std::move(*created);
}

void TavikTest::TearDown() {
    db_.reset();
}

void TavikTest::sql(const QString& script) {
    auto st = execScript(admin(), script);
    ASSERT_TRUE(st.has_value()) << st.error().text().toStdString();
}

QString TavikTest::scalar(const QString& query, const db::Params& params) {
    auto row = admin().queryRow(query, params);
    EXPECT_TRUE(row.has_value()) << query.toStdString() << ": "
                                 << (row ? "" : row.error().text().toStdString());
    if (!row) return {};
    return db::nullTextAt(*row, 0);
}

qint64 TavikTest::count(const QString& table) {
    return scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toLongLong();
}

}  // namespace velmora::testing
