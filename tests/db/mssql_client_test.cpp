// The legacy pool's client as a store runs it (our ODBC driver over FreeTDS)
// against the stand-in's TDS door: every value arrives as the server holds it.
// The values both builds read are the client cases' (odbc/client_cases.h),
// here through OpenMSSQL and the pool; what only the pool and the door show
// is below them.

#include "core/money.h"
#include "db/mssql.h"
#include "odbc/client_cases.h"
#include "support/legacy_standin.h"
#include "support/loopback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <variant>

using namespace velmora;
using velmora::testing::LegacyStandIn;
using velmora::testing::LegacyTest;
namespace tds = velmora::testing::tds;
namespace cases = velmora::testing::clientcases;

namespace {

QString sqlText(const QString& s) {
    return u'\'' + QString(s).replace(u'\'', QStringLiteral("''")) + u'\'';
}

// A parameter as the pool takes it.
QVariant qtParam(const odbc::Param& p) {
    struct Visit {
        QVariant operator()(odbc::Null) const { return db::Null; }
        QVariant operator()(std::int64_t n) const { return qlonglong(n); }
        QVariant operator()(bool b) const { return b; }
        QVariant operator()(double d) const { return d; }
        QVariant operator()(const std::u16string& s) const { return QString::fromStdU16String(s); }
        QVariant operator()(const odbc::Bytes& b) const {
            return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
        }
    };
    return std::visit(Visit{}, p);
}

// A value as the pool gives it (db/odbc.h); NULL as a null QVariant.
QVariant qtValue(const odbc::Value& v) {
    struct Visit {
        QVariant operator()(odbc::Null) const { return {}; }
        QVariant operator()(std::int64_t n) const { return qlonglong(n); }
        QVariant operator()(double d) const { return d; }
        QVariant operator()(float f) const { return f; }
        QVariant operator()(const odbc::Decimal& d) const {
            return QString::fromStdString(d.digits);
        }
        QVariant operator()(const std::u16string& s) const { return QString::fromStdU16String(s); }
        QVariant operator()(const odbc::Bytes& b) const {
            return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
        }
        QVariant operator()(const odbc::Date& d) const { return QDate(d.year, d.month, d.day); }
        QVariant operator()(const odbc::Time& t) const {
            return QTime(t.hour, t.minute, t.second, int(t.nanoseconds / 1'000'000));
        }
        QVariant operator()(const odbc::Timestamp& ts) const {
            return QDateTime((*this)(ts.date).toDate(), (*this)(ts.time).toTime());
        }
    };
    return std::visit(Visit{}, v);
}

class LegacyClientCasesTest : public LegacyTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(openLegacy(QString::fromStdString(cases::table().fixture)));
    }
};

TEST_F(LegacyClientCasesTest, EveryValueArrivesAsTheServerHoldsIt) {
    for (const cases::Case& c : cases::table().cases) {
        SCOPED_TRACE(c.label);
        db::Params params;
        for (const odbc::Param& p : c.params) params << qtParam(p);
        auto rows = legacy().query(QString::fromStdU16String(c.sql), params);
        if (!rows) {
            ADD_FAILURE() << rows.error().text().toStdString();
            continue;
        }
        EXPECT_EQ(rows->rows.size(), c.want.size());
        for (size_t i = 0; i < std::min(rows->rows.size(), c.want.size()); ++i) {
            const QVariant& got = rows->rows[i].at(0);
            const QVariant want = qtValue(c.want[i]);
            if (want.isNull()) {
                EXPECT_TRUE(got.isNull())
                    << "row " << i << ": " << got.toString().left(40).toStdString();
                continue;
            }
            EXPECT_FALSE(got.isNull()) << "row " << i << " read as NULL";
            EXPECT_EQ(got.typeId(), want.typeId()) << "row " << i;
            EXPECT_TRUE(got == want)
                << "row " << i << ": got " << got.toString().size() << " characters \""
                << got.toString().left(40).toStdString() << "\", want \""
                << want.toString().left(40).toStdString() << "\"";
            if (!std::holds_alternative<odbc::Decimal>(c.want[i])) continue;
            // What an amount becomes: its micro-units, or a failed read
            // where they pass 64 bits, never a wrapped or rounded value.
            ASSERT_EQ(c.micro.size(), c.want.size()) << "the case gives no micro-units";
            const auto micro = db::microAt(rows->rows[i], 0);
            if (c.micro[i]) {
                EXPECT_TRUE(micro) << "row " << i << ": " << micro.error().text().toStdString();
                EXPECT_EQ(micro.value_or(0), *c.micro[i]) << "row " << i;
            } else {
                EXPECT_FALSE(micro) << "row " << i << ": " << *micro;
            }
        }
    }
}

class LegacyClientTest : public LegacyTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(openLegacy(QString::fromUtf8(cases::kSchema)));
    }
};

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

TEST_F(LegacyClientTest, AWrongPasswordIsRefusedWithTheServersText) {
    db::Endpoint wrong = endpoint();
    wrong.password = QStringLiteral("not-it");
    auto pool = db::OpenMSSQL(wrong);
    ASSERT_FALSE(pool);
    EXPECT_EQ(pool.error().text(), QString::fromStdU16String(cases::kLoginFailed));
}

TEST(LegacyClientConnectTest, AServerThatIsNotThereFailsTheOpenWithTheDriversText) {
    // A loopback port nobody listens on: refused at once, no pool.
    const int port = velmora::testing::loopback::freePort();
    ASSERT_GT(port, 0);
    auto pool = db::OpenMSSQL({QStringLiteral("127.0.0.1"), port, LegacyStandIn::kUser,
                               LegacyStandIn::kPassword, QStringLiteral("StoreDb")});
    ASSERT_FALSE(pool);
    // FreeTDS's own text, without its "[FreeTDS][SQL Server]" marks.
    EXPECT_EQ(pool.error().text(), QString::fromStdU16String(cases::kUnreachable));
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

TEST_F(LegacyClientTest, EveryNewConnectionLiftsTheTextSizeInABatch) {
    ASSERT_TRUE(standin().exec(QStringLiteral("INSERT INTO tb_Texts (ID, Long) VALUES (1, %1)")
                                   .arg(sqlText(QStringLiteral("长").repeated(5000)))));
    // Beyond the server's 4 KB of a session that sets none.
    auto row = legacy().queryRow(QStringLiteral("SELECT Long FROM tb_Texts WHERE ID = @p1"), {1});
    ASSERT_TRUE(row) << row.error().text().toStdString();
    EXPECT_EQ(db::nullTextAt(*row, 0).size(), 5000);
}

}  // namespace
