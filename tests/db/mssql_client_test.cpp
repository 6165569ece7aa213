// The legacy pool's client as a store runs it (our ODBC driver over FreeTDS)
// against the stand-in's TDS door: every value arrives as the server holds it.

#include "core/money.h"
#include "db/mssql.h"
#include "support/legacy_standin.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

using namespace velmora;
using velmora::testing::LegacyStandIn;
using velmora::testing::LegacyTest;
namespace tds = velmora::testing::tds;

namespace {

// One column of each type whose values a client's buffers and conversions
// can lose.
const QString kTables = QStringLiteral(R"(
CREATE TABLE tb_Texts (
    ID integer PRIMARY KEY,
    Big nvarchar(max),
    Short nvarchar(20),
    Narrow varchar(50),
    Wide varchar(max),
    Long ntext
);
CREATE TABLE tb_Numbers (
    ID integer PRIMARY KEY,
    Amount decimal(18,2),
    Cash money,
    AmountText nvarchar(30),
    At datetime
);
CREATE TABLE tb_Keys (ID integer PRIMARY KEY, K nvarchar(20));
CREATE TABLE tb_Blobs (ID integer PRIMARY KEY, B varbinary(max));
)");

QString sqlText(const QString& s) {
    return u'\'' + QString(s).replace(u'\'', QStringLiteral("''")) + u'\'';
}

class LegacyClientTest : public LegacyTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(openLegacy(kTables)); }

    // The value of `column` in a row holding `value`, read back through the pool.
    std::optional<QString> roundTrip(const QString& column, const std::optional<QString>& value) {
        const int id = ++rows_;
        const Status st =
            standin().exec(QStringLiteral("INSERT INTO tb_Texts (ID, %1) VALUES (%2, %3)")
                               .arg(column)
                               .arg(id)
                               .arg(value ? sqlText(*value) : QStringLiteral("NULL")));
        EXPECT_TRUE(st) << st.error().text().toStdString();
        auto row = legacy().queryRow(
            QStringLiteral("SELECT %1 FROM tb_Texts WHERE ID = @p1").arg(column), {id});
        EXPECT_TRUE(row) << row.error().text().toStdString();
        if (!row) return QStringLiteral("<failed>");
        return db::optTextAt(*row, 0);
    }

    using Status = core::Status;
    int rows_ = 0;
};

TEST_F(LegacyClientTest, EveryTextArrivesWholeWhateverItsLengthAndScript) {
    const QString han = QStringLiteral("汉");
    const QString emoji = QStringLiteral("😀");
    // The driver's chunk holds 8,191 units: a pair of surrogates just before,
    // across and just after its edge.
    const struct {
        const char* column;
        const char* label;
        QString value;
    } cases[] = {
        {"Big", "empty", QStringLiteral("")},
        {"Big", "255 characters", QStringLiteral("a").repeated(255)},
        {"Big", "256 characters", QStringLiteral("a").repeated(256)},
        {"Big", "265 characters", QStringLiteral("a").repeated(265)},
        {"Big", "300 characters", QStringLiteral("b").repeated(300)},
        {"Big", "19,499 characters", QStringLiteral("IMG_0001.jp?").repeated(1625).left(19499)},
        {"Big", "200 Chinese characters", han.repeated(200)},
        {"Big", "an emoji before the chunk's edge",
         QStringLiteral("a").repeated(8189) + emoji + u'z'},
        {"Big", "an emoji across the chunk's edge",
         QStringLiteral("a").repeated(8190) + emoji + u'z'},
        {"Big", "an emoji after the chunk's edge",
         QStringLiteral("a").repeated(8191) + emoji + u'z'},
        {"Big", "emojis over several chunks", emoji.repeated(20000)},
        {"Short", "5 Chinese characters", han.repeated(5)},
        {"Short", "7 Chinese characters", QStringLiteral("汉字编码测试字")},
        {"Short", "9 Chinese characters", han.repeated(9)},
        {"Short", "10 Chinese characters", han.repeated(10)},
        {"Short", "20 Chinese characters", QStringLiteral("编").repeated(20)},
        {"Narrow", "16 Chinese characters in CP936", han.repeated(16)},
        {"Narrow", "17 Chinese characters in CP936", QStringLiteral("码").repeated(17)},
        {"Narrow", "25 Chinese characters in CP936", han.repeated(25)},
        // In the code page, read by FreeTDS as SQL_NO_TOTAL until the rest
        // fits: Chinese of two bytes at every chunk's edge.
        {"Wide", "10,000 Chinese characters in CP936", QStringLiteral("宽a汉").repeated(3334)},
        {"Long", "28,001 Chinese characters", QStringLiteral("测").repeated(28001)},
        {"Long", "an empty ntext", QStringLiteral("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::optional<QString> got = roundTrip(QString::fromUtf8(c.column), c.value);
        ASSERT_TRUE(got.has_value()) << "read as NULL";
        EXPECT_EQ(got->size(), c.value.size());
        EXPECT_TRUE(*got == c.value) << got->left(40).toStdString();
    }
}

TEST_F(LegacyClientTest, NullAndTheEmptyTextStayApart) {
    for (const char* column : {"Big", "Short", "Narrow", "Wide", "Long"}) {
        SCOPED_TRACE(column);
        EXPECT_EQ(roundTrip(QString::fromUtf8(column), std::nullopt), std::nullopt);
        const std::optional<QString> empty =
            roundTrip(QString::fromUtf8(column), QStringLiteral(""));
        ASSERT_TRUE(empty.has_value());
        EXPECT_TRUE(empty->isEmpty());
    }
}

TEST_F(LegacyClientTest, NumbersAndDateTimesArriveAtTheServersPrecision) {
    ASSERT_TRUE(standin().exec(
        QStringLiteral("INSERT INTO tb_Numbers (ID, Amount, Cash, AmountText, At) VALUES "
                       "(1, -12.5, 1234.5678, '¥1,234.50', '2024-01-05 10:00:00.457'),"
                       "(2, 0, 0.01, '2,933.50', '2024-01-05 10:00:00.003'),"
                       "(3, 99999999.99, 123456789.1234, NULL, '2024-01-05 10:00:00')")));
    const QString sql = QStringLiteral(
        "SELECT Amount, Cash, CONVERT(nvarchar(30), Amount) AS AmountNo, "
        "CONVERT(nvarchar(30), Cash) AS CashNo, CONVERT(nvarchar(30), AmountText) AS AmountText, "
        "At FROM tb_Numbers WHERE ID = @p1");
    const struct {
        int id;
        qint64 amount, cash;  // micro-units
        const char *amountNo, *cashNo, *amountText, *at;
    } cases[] = {
        {1, -12'500'000, 1'234'567'800, "-12.50", "1234.57", "¥1,234.50",
         "2024-01-05 10:00:00.457"},
        {2, 0, 10'000, "0.00", "0.01", "2,933.50", "2024-01-05 10:00:00.003"},
        {3, 99'999'999'990'000, 123'456'789'123'400, "99999999.99", "123456789.12", nullptr,
         "2024-01-05 10:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto row = legacy().queryRow(sql, {c.id});
        ASSERT_TRUE(row) << row.error().text().toStdString();
        EXPECT_EQ(db::microAt(*row, 0), c.amount);
        EXPECT_EQ(db::microAt(*row, 1), c.cash);
        EXPECT_EQ(db::nullTextAt(*row, 2), QString::fromUtf8(c.amountNo));
        EXPECT_EQ(db::nullTextAt(*row, 3), QString::fromUtf8(c.cashNo));
        EXPECT_EQ(db::optTextAt(*row, 4),
                  c.amountText ? std::optional(QString::fromUtf8(c.amountText)) : std::nullopt);
        EXPECT_EQ(db::nullTextAt(*row, 5), QString::fromUtf8(c.at));
    }
    // The yen sign and the commas survive to the amount the payment counts.
    auto text = legacy().queryRow(sql, {1});
    ASSERT_TRUE(text);
    EXPECT_EQ(core::amount(db::nullTextAt(*text, 4)), 1'234'500'000);
}

TEST_F(LegacyClientTest, BinaryValuesArriveWholeOverSeveralPieces) {
    QByteArray big(40000, '\0');
    for (qsizetype i = 0; i < big.size(); ++i) big[i] = char(i * 7 % 251);
    ASSERT_TRUE(standin().exec(QStringLiteral("INSERT INTO tb_Blobs (ID, B) VALUES (1, X''), "
                                              "(2, NULL), (3, X'%1')")
                                   .arg(QString::fromLatin1(big.toHex()))));
    auto rows = legacy().query(QStringLiteral("SELECT B FROM tb_Blobs ORDER BY ID"));
    ASSERT_TRUE(rows) << rows.error().text().toStdString();
    ASSERT_EQ(rows->size(), 3);
    EXPECT_FALSE(rows->rows[0][0].isNull());
    EXPECT_TRUE(rows->rows[0][0].toByteArray().isEmpty());
    EXPECT_TRUE(rows->rows[1][0].isNull());
    EXPECT_EQ(rows->rows[2][0].toByteArray(), big);
}

TEST_F(LegacyClientTest, TextParametersGoAsUnicode) {
    ASSERT_TRUE(standin().exec(QStringLiteral(
        "INSERT INTO tb_Keys (ID, K) VALUES (1, '€uro'), (2, '한글'), (3, '😀'), (4, '?uro')")));
    for (const auto& [key, id] : {std::pair{"€uro", 1}, {"한글", 2}, {"😀", 3}, {"?uro", 4}}) {
        SCOPED_TRACE(key);
        auto rows = legacy().query(QStringLiteral("SELECT ID FROM tb_Keys WHERE K = @p1"),
                                   {QString::fromUtf8(key)});
        ASSERT_TRUE(rows) << rows.error().text().toStdString();
        ASSERT_EQ(rows->size(), 1);
        EXPECT_EQ(db::int64At(rows->rows[0], 0), id);
    }
}

TEST_F(LegacyClientTest, AWrongPasswordIsRefusedWithTheServersText) {
    db::Endpoint wrong = endpoint();
    wrong.password = QStringLiteral("not-it");
    auto pool = db::OpenMSSQL(wrong);
    ASSERT_FALSE(pool);
    EXPECT_EQ(pool.error().text(), QStringLiteral("Login failed for user 'sa'."));
}

TEST(LegacyClientConnectTest, AServerThatIsNotThereFailsTheOpenWithTheDriversText) {
    // A loopback port nobody listens on: refused at once, no pool.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length), 0);
    const int port = ntohs(addr.sin_port);
    ::close(fd);
    auto pool = db::OpenMSSQL({QStringLiteral("127.0.0.1"), port, LegacyStandIn::kUser,
                               LegacyStandIn::kPassword, QStringLiteral("StoreDb")});
    ASSERT_FALSE(pool);
    // FreeTDS's own text, without its "[FreeTDS][SQL Server]" marks.
    EXPECT_EQ(
        pool.error().text(),
        QStringLiteral("Unable to connect: Adaptive Server is unavailable or does not exist"));
    EXPECT_FALSE(pool.error().text().contains(LegacyStandIn::kPassword));
}

TEST_F(LegacyClientTest, AConnectionDroppedMidReadFailsTheReadAndTheNextOneReconnects) {
    ASSERT_TRUE(standin().exec(QStringLiteral("INSERT INTO tb_Texts (ID, Big) VALUES (1, %1)")
                                   .arg(sqlText(QStringLiteral("x").repeated(100000)))));
    door().dropOn(QRegularExpression(QStringLiteral("FROM tb_Texts")));
    auto failed = legacy().query(QStringLiteral("SELECT Big FROM tb_Texts"));
    ASSERT_FALSE(failed);
    EXPECT_FALSE(failed.error().text().isEmpty());
    door().clearDrops();
    auto again = legacy().query(QStringLiteral("SELECT Big FROM tb_Texts"));
    ASSERT_TRUE(again) << again.error().text().toStdString();
    ASSERT_EQ(again->size(), 1);
    EXPECT_EQ(db::nullTextAt(again->rows[0], 0).size(), 100000);
}

TEST_F(LegacyClientTest, StatementsWithoutParametersGoAsBatchesAndOthersPreparedOnce) {
    using tds::Door;
    ASSERT_TRUE(standin().setDatabases({QStringLiteral("master")}));
    const QString attach = QStringLiteral("CREATE DATABASE [Store1] ON (FILENAME=N'%1') FOR ATTACH")
                               .arg(QStringLiteral(VELMORA_FIXTURES_DIR "/legacy_schema.sql"));
    const QString lookup = QStringLiteral("SELECT name FROM sys.databases WHERE name = @P1");
    auto fresh = openPool();
    ASSERT_TRUE(fresh) << fresh.error().text().toStdString();
    door().clearRequests();
    auto done = (*fresh)->exec(attach);
    ASSERT_TRUE(done) << done.error().text().toStdString();
    for (int i = 0; i < 2; ++i) {
        auto listed =
            (*fresh)->queryRow(QStringLiteral("SELECT name FROM sys.databases WHERE name = @p1"),
                               {QStringLiteral("store1")});
        ASSERT_TRUE(listed) << listed.error().text().toStdString();
        EXPECT_EQ(db::nullTextAt(*listed, 0), u"Store1");
    }
    // The attach as it was written, never inside a prepared call; the
    // lookup prepared once and then run by its handle.
    const std::vector<Door::Request> want{
        {Door::Call::Batch, attach}, {Door::Call::PrepExec, lookup}, {Door::Call::Execute, lookup}};
    const std::vector<Door::Request> got = door().requests();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(int(got[i].call), int(want[i].call)) << i;
        EXPECT_EQ(got[i].sql, want[i].sql) << i;
    }
}

TEST_F(LegacyClientTest, OneStatementRunsAgainWithValuesOfEveryLengthAndNull) {
    const QString longKey = QStringLiteral("键").repeated(5000);
    ASSERT_TRUE(standin().exec(QStringLiteral("INSERT INTO tb_Texts (ID, Big) VALUES (1, 'a'), "
                                              "(2, %1), (3, NULL), (4, 'abcdefgh')")
                                   .arg(sqlText(longKey))));
    const QString sql = QStringLiteral("SELECT ID FROM tb_Texts WHERE Big = @p1 OR ID = @p2");
    // Shorter, longer than 4,000 units, NULL and a number beside it: each
    // value lands in the buffers bound before or in new ones, never in a
    // stale rest of an earlier value.
    const struct {
        QVariant key;
        QVariant id;
        QList<qint64> want;
    } cases[] = {
        {QStringLiteral("abcdefgh"), 0, {4}},
        {QStringLiteral("a"), 0, {1}},
        {longKey, 0, {2}},
        {QStringLiteral("abcdefgh"), 3, {3, 4}},
        {db::Null, qlonglong(1) << 40, {}},
        {QStringLiteral("a"), db::Null, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.toString().left(10).toStdString());
        auto rows = legacy().query(sql, {c.key, c.id});
        ASSERT_TRUE(rows) << rows.error().text().toStdString();
        QList<qint64> got;
        for (const QVariantList& row : rows->rows) got << db::int64At(row, 0).value_or(-1);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.want);
    }
}

TEST_F(LegacyClientTest, EveryNewConnectionLiftsTheTextSizeInABatch) {
    ASSERT_TRUE(standin().exec(QStringLiteral("INSERT INTO tb_Texts (ID, Long) VALUES (1, %1)")
                                   .arg(sqlText(QStringLiteral("长").repeated(5000)))));
    // Beyond the server's 4 KB of a session that sets none.
    auto row = legacy().queryRow(QStringLiteral("SELECT Long FROM tb_Texts WHERE ID = @p1"), {1});
    ASSERT_TRUE(row) << row.error().text().toStdString();
    EXPECT_EQ(db::nullTextAt(*row, 0).size(), 5000);
}

}  // namespace
