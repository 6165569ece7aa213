// The client's statements against the stand-in's TDS door: what stays bound
// between executions, and what the server sees of it.

#include "odbc/client.h"
#include "odbc/client_cases.h"
#include "support/legacy_standin.h"

#include <gtest/gtest.h>

using namespace velmora;
using velmora::testing::LegacyStandIn;
namespace tds = velmora::testing::tds;
namespace cases = velmora::testing::clientcases;

namespace {

class StatementTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto standin = LegacyStandIn::create(QStringLiteral(
            "CREATE TABLE tb_Keys (ID integer PRIMARY KEY, K nvarchar(20));"
            "INSERT INTO tb_Keys (ID, K) VALUES (1, 'a'), (2, 'abcdefghij'), (3, '');"));
        ASSERT_TRUE(standin) << standin.error().text().toStdString();
        standin_ = *standin;
        auto door = standin_->openDoor();
        ASSERT_TRUE(door) << door.error().text().toStdString();
        door_ = std::move(*door);
        // The stand-in's own login is the one the client cases use.
        auto c = odbc::Connection::open(
            cases::connectionString(u"FreeTDS", u"127.0.0.1",
                                    QString::number(door_->port()).toStdU16String()),
            5);
        ASSERT_TRUE(c) << QString::fromStdU16String(c.error().text).toStdString();
        conn_.emplace(std::move(*c));
    }

    // The IDs a prepared statement finds for one row of parameters.
    std::vector<std::int64_t> ids(odbc::Statement& s, const std::vector<odbc::Param>& params) {
        std::vector<std::int64_t> out;
        auto done = s.execute(params);
        EXPECT_TRUE(done) << QString::fromStdU16String(done.error().text).toStdString();
        if (!done) return out;
        std::vector<odbc::Value> row;
        for (;;) {
            auto more = s.fetch(row);
            EXPECT_TRUE(more);
            if (!more || !*more) break;
            out.push_back(std::get<std::int64_t>(row.at(0)));
        }
        return out;
    }

    std::shared_ptr<LegacyStandIn> standin_;
    std::unique_ptr<tds::Door> door_;
    std::optional<odbc::Connection> conn_;
};

TEST_F(StatementTest, ManyTextKeysBindNoMoreThanTheirValuesNeed) {
    // An IN list of 1,000 keys of ten characters: 20 bytes each, where room
    // for nvarchar(4000) would be 8 MB.
    QString sql = QStringLiteral("SELECT ID FROM tb_Keys WHERE K IN (");
    std::vector<odbc::Param> keys;
    for (int i = 0; i < 1000; ++i) {
        sql += i ? QStringLiteral(", ?") : QStringLiteral("?");
        keys.emplace_back(QStringLiteral("k%1").arg(i, 9, 10, QChar(u'0')).toStdU16String());
    }
    sql += u')';
    keys[500] = std::u16string(u"abcdefghij");
    auto s = conn_->statement();
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->prepare(sql.toStdU16String()));
    EXPECT_EQ(ids(*s, keys), std::vector<std::int64_t>{2});
    EXPECT_EQ(s->boundBytes(), 1000u * 20u);
    // Shorter values go into the same buffers; a longer one grows only its own.
    keys[0] = std::u16string(u"a");
    keys[1] = std::u16string(u"a-longer-key-than-before");
    EXPECT_EQ(ids(*s, keys), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(s->boundBytes(), 999u * 20u + 24u * 2u);
}

TEST_F(StatementTest, AValueLongerThanItsBufferRunsOnTheSamePreparation) {
    auto s = conn_->statement();
    ASSERT_TRUE(s);
    const QString sql = QStringLiteral("SELECT ID FROM tb_Keys WHERE K = ?");
    ASSERT_TRUE(s->prepare(sql.toStdU16String()));
    door_->clearRequests();
    EXPECT_EQ(ids(*s, {std::u16string(u"a")}), std::vector<std::int64_t>{1});
    EXPECT_EQ(ids(*s, {std::u16string(u"abcdefghij")}), std::vector<std::int64_t>{2});
    EXPECT_EQ(ids(*s, {std::u16string()}), std::vector<std::int64_t>{3});
    EXPECT_EQ(ids(*s, {odbc::Null{}}), std::vector<std::int64_t>{});
    EXPECT_EQ(ids(*s, {std::u16string(u"a")}), std::vector<std::int64_t>{1});
    // Beyond nvarchar(4000) the declared type is nvarchar(max), prepared
    // once more; a longer text of it moves its buffer, and a short one
    // takes nvarchar(4000) and a buffer of its size again.
    const std::u16string longKey(5000, u'x');
    EXPECT_EQ(ids(*s, {longKey}), std::vector<std::int64_t>{});
    EXPECT_EQ(s->boundBytes(), 10'000u);
    EXPECT_EQ(ids(*s, {longKey + u"yz"}), std::vector<std::int64_t>{});
    EXPECT_EQ(s->boundBytes(), 10'004u);
    EXPECT_EQ(ids(*s, {std::u16string(u"a")}), std::vector<std::int64_t>{1});
    EXPECT_EQ(s->boundBytes(), 2u);
    // One preparation per declared type, whatever the values' lengths.
    const QString sent = QStringLiteral("SELECT ID FROM tb_Keys WHERE K = @P1");
    const std::vector<tds::Door::Request> want{
        {tds::Door::Call::PrepExec, sent}, {tds::Door::Call::Execute, sent},
        {tds::Door::Call::Execute, sent},  {tds::Door::Call::Execute, sent},
        {tds::Door::Call::Execute, sent},  {tds::Door::Call::PrepExec, sent},
        {tds::Door::Call::Execute, sent},  {tds::Door::Call::PrepExec, sent}};
    EXPECT_EQ(door_->requests(), want);
}

}  // namespace
