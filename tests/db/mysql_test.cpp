#include "db/mysql.h"
#include "support/loopback.h"
#include "support/tavik_pool.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace velmora;
using velmora::testing::TavikPoolTest;

namespace {}  // namespace

TEST(MysqlOpenTest, PasswordWithUrlCharactersOpens) {
    auto server = velmora::testing::testServer();
    ASSERT_TRUE(server) << "VELMORA_TEST_DB_* not set: run scripts/test";
    ASSERT_TRUE(server->password.contains(u'@') && server->password.contains(u':') &&
                server->password.contains(u'/') && server->password.contains(u'?') &&
                server->password.contains(u'&'));
    auto pool = db::Open({server->host, server->port, server->user, server->password, {}});
    ASSERT_TRUE(pool) << text(pool.error());
    auto row = (*pool)->queryRow(QStringLiteral("SELECT @@character_set_client, 1"));
    ASSERT_TRUE(row) << text(row.error());
    EXPECT_EQ(db::nullTextAt(*row, 0), QStringLiteral("utf8mb4"));
}

TEST(MysqlOpenTest, WrongPasswordGivesTheServersErrorAndNoPool) {
    auto server = velmora::testing::testServer();
    ASSERT_TRUE(server);
    auto pool = db::Open({server->host, server->port, server->user, server->password + "x", {}});
    ASSERT_FALSE(pool);
    EXPECT_TRUE(pool.error().text().contains(QStringLiteral("Access denied")))
        << text(pool.error());
    EXPECT_FALSE(pool.error().text().contains(server->password));
}

TEST(MysqlOpenTest, SilentServerFailsWithinTheConnectTimeout) {
    // A socket that accepts connections (the kernel completes the handshake)
    // but never says a word.
    auto silent = velmora::testing::loopback::Listener::open(4);
    ASSERT_TRUE(silent) << silent.error();
    const int port = silent->port();

    const auto start = std::chrono::steady_clock::now();
    auto pool =
        db::Open({QStringLiteral("127.0.0.1"), port, QStringLiteral("u"), QStringLiteral("p"), {}});
    const auto secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(pool);
    EXPECT_LT(secs, 20.0);
}

class PoolTest : public TavikPoolTest {
protected:
    void SetUp() override {
        TavikPoolTest::SetUp();
        if (HasFatalFailure()) return;
        sql(
            QStringLiteral("CREATE TABLE t_probe (id BIGINT PRIMARY KEY, name VARCHAR(20) NULL, "
                           "money DECIMAL(12,2) NULL, at DATETIME NULL);"));
    }
};

TEST_F(PoolTest, IdsTextsMoneyAndNullsSurviveTheRoundTrip) {
    const qlonglong a = (qlonglong{1} << 59) + 1, b = (qlonglong{1} << 59) + 2;  // equal as doubles
    const QString name = QStringLiteral("门店😀");
    ASSERT_TRUE(
        pool->exec(QStringLiteral("INSERT INTO t_probe VALUES (?, ?, ?, ?)"),
                   {a, name, QStringLiteral("1234.50"), QStringLiteral("2025-03-07 09:05:03")}));
    ASSERT_TRUE(pool->exec(QStringLiteral("INSERT INTO t_probe VALUES (?, ?, ?, ?)"),
                           {b, db::Null, db::Null, db::Null}));
    auto rs = pool->query(QStringLiteral("SELECT id, name, money, at FROM t_probe ORDER BY id"));
    ASSERT_TRUE(rs) << text(rs.error());
    ASSERT_EQ(rs->size(), 2);
    EXPECT_EQ(db::int64At(rs->rows[0], 0).value(), a);
    EXPECT_EQ(db::int64At(rs->rows[1], 0).value(), b);
    EXPECT_EQ(db::textAt(rs->rows[0], 1).value(), name);
    EXPECT_EQ(db::textAt(rs->rows[0], 2).value(), QStringLiteral("1234.50"));  // exact, not double
    EXPECT_EQ(db::textAt(rs->rows[0], 3).value(), QStringLiteral("2025-03-07 09:05:03"));
    EXPECT_FALSE(db::textAt(rs->rows[1], 1));  // NULL cannot be read as plain text
    EXPECT_EQ(db::nullTextAt(rs->rows[1], 1), QString());
    EXPECT_EQ(db::optInt64At(rs->rows[1], 2).value(), std::nullopt);
}

TEST_F(PoolTest, QueryRowWithoutRowIsNoRowsByIdentity) {
    auto row =
        pool->queryRow(QStringLiteral("SELECT id FROM t_probe WHERE id = ?"), {qlonglong{7}});
    ASSERT_FALSE(row);
    EXPECT_TRUE(core::isError(row.error(), db::ErrNoRows));
}

TEST_F(PoolTest, UncommittedTransactionRollsBackAndPoolReadsDoNotSeeIt) {
    {
        auto tx = pool->begin();
        ASSERT_TRUE(tx) << text(tx.error());
        for (qlonglong i = 1; i <= 3; ++i) {  // one statement text, prepared once
            ASSERT_TRUE(tx->exec(QStringLiteral("INSERT INTO t_probe (id) VALUES (?)"), {i}));
        }
        EXPECT_EQ(
            db::int64At(tx->queryRow(QStringLiteral("SELECT COUNT(*) FROM t_probe")).value(), 0)
                .value(),
            3);
        // Another connection of the pool sees nothing yet.
        EXPECT_EQ(count(QStringLiteral("t_probe")), 0);
        EXPECT_EQ(
            db::int64At(pool->queryRow(QStringLiteral("SELECT COUNT(*) FROM t_probe")).value(), 0)
                .value(),
            0);
    }  // no commit
    EXPECT_EQ(count(QStringLiteral("t_probe")), 0);

    auto tx = pool->begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->exec(QStringLiteral("INSERT INTO t_probe (id) VALUES (?)"), {qlonglong{9}}));
    ASSERT_TRUE(tx->commit());
    EXPECT_EQ(count(QStringLiteral("t_probe")), 1);
}

TEST_F(PoolTest, FailedStatementCarriesTheServerText) {
    ASSERT_TRUE(pool->exec(QStringLiteral("INSERT INTO t_probe (id) VALUES (1)")));
    auto dup = pool->exec(QStringLiteral("INSERT INTO t_probe (id) VALUES (1)"));
    ASSERT_FALSE(dup);
    EXPECT_TRUE(dup.error().text().contains(QStringLiteral("Duplicate entry")))
        << text(dup.error());
    // Strict mode: a too-long text is refused, not cut.
    auto tooLong = pool->exec(QStringLiteral("INSERT INTO t_probe (id, name) VALUES (2, ?)"),
                              {QString(21, u'x')});
    EXPECT_FALSE(tooLong);
}

TEST_F(PoolTest, ServerMessagesKeepTheirChineseText) {
    sql(
        QStringLiteral("CREATE TRIGGER t_probe_boom BEFORE INSERT ON t_probe FOR EACH ROW "
                       "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '排期写入失败';"));
    {  // prepared, inside a transaction: how every writer sends its rows
        auto tx = pool->begin();
        ASSERT_TRUE(tx);
        auto r = tx->exec(QStringLiteral("INSERT INTO t_probe (id, name) VALUES (?, ?)"),
                          {qlonglong{1}, QStringLiteral("张三")});
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().text().contains(QStringLiteral("排期写入失败"))) << text(r.error());
    }
    auto dup = pool->exec(QStringLiteral("SELECT * FROM 不存在的表"));
    ASSERT_FALSE(dup);
    EXPECT_TRUE(dup.error().text().contains(QStringLiteral("不存在的表"))) << text(dup.error());
}

// A zero date (stored where the server's mode let it in) reaches the pool as
// an invalid date; passed on, it would be written elsewhere as garbage.
TEST_F(PoolTest, AnUnreadableDateFailsTheReadNamingItsColumn) {
    sql(
        QStringLiteral("SET STATEMENT sql_mode = '' FOR INSERT INTO t_probe (id, at) "
                       "VALUES (1, '0000-00-00 00:00:00');"));
    auto rs = pool->query(QStringLiteral("SELECT id, at FROM t_probe"));
    ASSERT_FALSE(rs);
    EXPECT_TRUE(core::isError(rs.error(), db::ErrRowRead)) << text(rs.error());
    EXPECT_EQ(rs.error().text(), QStringLiteral("读取第 2 列（at）失败：驱动返回的日期时间无效"));
}

TEST_F(PoolTest, ObserverSeesEveryStatementSent) {
    QStringList seen;
    db::setStatementObserver([&](const QString& s) { seen << s; });
    (void)pool->query(QStringLiteral("SELECT 1"));
    {
        auto tx = pool->begin();
        ASSERT_TRUE(tx);
        ASSERT_TRUE(tx->commit());
    }
    db::setStatementObserver(nullptr);
    EXPECT_EQ(seen, (QStringList{"SELECT 1", "BEGIN", "COMMIT"}));
}

// The server's own count of what this session did: the pool's connections
// keep their prepared statements, which only the server can show.
class StatementCacheTest : public PoolTest {
protected:
    template <typename Runner>
    qint64 sessionCount(Runner& on, const char* variable) {
        auto row = on.queryRow(QStringLiteral("SELECT VARIABLE_VALUE FROM "
                                              "information_schema.SESSION_STATUS WHERE "
                                              "VARIABLE_NAME = ?"),
                               {QString::fromLatin1(variable)});
        EXPECT_TRUE(row) << text(row.error());
        return row ? db::int64At(*row, 0).value_or(-1) : -1;
    }
    qint64 connectionId() {
        auto row = pool->queryRow(QStringLiteral("SELECT CONNECTION_ID()"));
        EXPECT_TRUE(row) << text(row.error());
        return row ? db::int64At(*row, 0).value_or(-1) : -1;
    }
    const QString insert = QStringLiteral("INSERT INTO t_probe (id) VALUES (?)");
};

TEST_F(StatementCacheTest, StatementsStayPreparedAcrossTransactionsAndCalls) {
    for (qlonglong i = 1; i <= 3; ++i) {  // one transaction per order, as the writers do
        auto tx = pool->begin();
        ASSERT_TRUE(tx);
        ASSERT_TRUE(tx->exec(insert, {i}));
        ASSERT_TRUE(tx->commit());
    }
    auto tx = pool->begin();  // the same connection again: the only idle one
    ASSERT_TRUE(tx);
    const qint64 prepared = sessionCount(*tx, "COM_STMT_PREPARE");
    ASSERT_TRUE(tx->exec(insert, {qlonglong{4}}));
    ASSERT_TRUE(tx->exec(insert, {qlonglong{5}}));
    EXPECT_EQ(sessionCount(*tx, "COM_STMT_PREPARE"), prepared);
    ASSERT_TRUE(tx->commit());
    ASSERT_TRUE(pool->exec(insert, {qlonglong{6}}));  // outside a transaction too
    EXPECT_EQ(sessionCount(*pool, "COM_STMT_PREPARE"), prepared);
    EXPECT_EQ(count(QStringLiteral("t_probe")), 6);
}

TEST_F(StatementCacheTest, TheLeastRecentlyUsedStatementIsClosedAtTheBound) {
    auto select = [&](int i) {
        auto rs = pool->query(QStringLiteral("SELECT %1").arg(i));
        EXPECT_TRUE(rs) << text(rs.error());
    };
    (void)sessionCount(*pool, "COM_STMT_PREPARE");  // its own statement takes a place
    for (int i = 1; i < db::statementsPerConnection; ++i) select(i);
    select(1);  // used again: now the statement of 2 is the oldest
    const qint64 prepared = sessionCount(*pool, "COM_STMT_PREPARE");
    const qint64 closed = sessionCount(*pool, "COM_STMT_CLOSE");
    select(db::statementsPerConnection);  // closes the statement of 2
    EXPECT_EQ(sessionCount(*pool, "COM_STMT_PREPARE"), prepared + 1) << "the count's own is kept";
    select(1);
    EXPECT_EQ(sessionCount(*pool, "COM_STMT_PREPARE"), prepared + 1) << "1 was used lately";
    select(2);  // prepared again, closes that of 3
    EXPECT_EQ(sessionCount(*pool, "COM_STMT_PREPARE"), prepared + 2);
    EXPECT_EQ(sessionCount(*pool, "COM_STMT_CLOSE"), closed + 2);
}

TEST_F(StatementCacheTest, AFailedStatementIsNotKept) {
    const QString later = QStringLiteral("SELECT id FROM t_later WHERE id = ?");
    ASSERT_FALSE(pool->query(later, {qlonglong{1}}));  // refused at prepare: no such table
    sql(
        QStringLiteral("CREATE TABLE t_later (id BIGINT PRIMARY KEY);\n"
                       "INSERT INTO t_later VALUES (1);"));
    auto rs = pool->query(later, {qlonglong{1}});
    ASSERT_TRUE(rs) << text(rs.error());
    EXPECT_EQ(rs->size(), 1);

    {  // failed at execution, inside a transaction that goes on
        auto tx = pool->begin();
        ASSERT_TRUE(tx);
        ASSERT_TRUE(tx->exec(insert, {qlonglong{1}}));
        auto dup = tx->exec(insert, {qlonglong{1}});
        ASSERT_FALSE(dup);
        EXPECT_TRUE(dup.error().text().contains(QStringLiteral("Duplicate entry")));
        ASSERT_TRUE(tx->exec(insert, {qlonglong{2}})) << "the same text runs again";
        ASSERT_TRUE(tx->commit());
    }
    failInsertsInto(QStringLiteral("t_probe"), QStringLiteral("NEW.id = 3"));
    {
        auto tx = pool->begin();
        ASSERT_TRUE(tx);
        ASSERT_FALSE(tx->exec(insert, {qlonglong{3}}));
    }  // rolled back
    ASSERT_TRUE(pool->exec(insert, {qlonglong{4}}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM t_probe")),
              QStringLiteral("1,2,4"));
}

TEST_F(StatementCacheTest, AConnectionTheServerDroppedIsReplacedWithItsStatements) {
    ASSERT_TRUE(pool->exec(insert, {qlonglong{1}}));
    const qint64 first = connectionId();
    sql(QStringLiteral("KILL %1;").arg(first));
    auto lost = pool->exec(insert, {qlonglong{2}});
    ASSERT_FALSE(lost) << "a statement kept for a killed session cannot run";
    ASSERT_TRUE(pool->exec(insert, {qlonglong{2}})) << "a fresh connection prepares it again";
    EXPECT_NE(connectionId(), first);

    {  // dropped in the middle of a transaction: that transaction is lost, not the pool
        auto tx = pool->begin();
        ASSERT_TRUE(tx);
        ASSERT_TRUE(tx->exec(insert, {qlonglong{3}}));
        auto id = tx->queryRow(QStringLiteral("SELECT CONNECTION_ID()"));
        ASSERT_TRUE(id);
        sql(QStringLiteral("KILL %1;").arg(db::int64At(*id, 0).value()));
        EXPECT_FALSE(tx->exec(insert, {qlonglong{4}}));
        EXPECT_FALSE(tx->commit());
    }
    auto tx = pool->begin();
    ASSERT_TRUE(tx) << text(tx.error());
    ASSERT_TRUE(tx->exec(insert, {qlonglong{5}}));
    ASSERT_TRUE(tx->commit());
    EXPECT_EQ(scalar(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM t_probe")),
              QStringLiteral("1,2,5"));
}
