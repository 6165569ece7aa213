// The member stage's and the page-count backfill's legacy reads over every
// server type a store may hold their numbers and date-times in.

#include "erpsync/common/mapping.h"
#include "erpsync/members/memberdata.h"
#include "erpsync/members/memberledger.h"
#include "erpsync/members/prodpage.h"
#include "support/legacy_standin.h"
#include "support/legacy_types.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <tuple>

namespace velmora::erpsync {
namespace {

using testing::retype;

class MemberReads : public testing::LegacyTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(openLegacy()); }

    // The rows of one reader, which must succeed.
    Rows rowsOf(const core::Result<Rows>& read) {
        EXPECT_TRUE(read) << read.error().text().toStdString();
        return read ? *read : Rows{};
    }
};

TEST_F(MemberReads, BalancesLedgerAmountsAndPointsArriveAsTheStoreHoldsThem) {
    const QStringList amounts{"Mcacl_OriginalAmount", "Mcacl_ExistingAmount", "Mcacl_UseAmount",
                              "Mcacl_GiveAmount"};
    const QStringList points{"MPlg_OriginalPoints", "MPlg_ExistingPoints", "MPlg_UsePoints"};
    for (const testing::numberType& t : testing::kNumberTypes) {
        SCOPED_TRACE(t.type);
        const QString type = QLatin1String(t.type);
        ASSERT_TRUE(retype(standin(), "tb_ErpMemberCard", {"Mc_Money"}, type));
        ASSERT_TRUE(retype(standin(), "tb_ErpMemberCardAmountChangeLOG", amounts, type));
        ASSERT_TRUE(retype(standin(), "tb_ErpMemberCardPointsLOG", points, type));
        QString sql = QStringLiteral(
            "DELETE FROM tb_ErpMemberCard; DELETE FROM tb_ErpMemberCardAmountChangeLOG; "
            "DELETE FROM tb_ErpMemberCardPointsLOG;");
        for (size_t i = 0; i < t.values.size(); ++i) {
            sql += QStringLiteral(
                       "INSERT INTO tb_ErpMemberCard (ID, Mc_Number, Mc_CradNumber, Mc_Status, "
                       "Mc_Money) VALUES (%1, 'M%1', 'VIP-%1', 1, '%2');"
                       "INSERT INTO tb_ErpMemberCardAmountChangeLOG (ID, Mcacl_Number, "
                       "Mcacl_OriginalAmount, Mcacl_ExistingAmount, Mcacl_UseAmount, "
                       "Mcacl_GiveAmount) VALUES (%1, 'M%1', '%2', '%2', '%2', '%2');"
                       "INSERT INTO tb_ErpMemberCardPointsLOG (ID, MPlg_Number, "
                       "MPlg_OriginalPoints, MPlg_ExistingPoints, MPlg_UsePoints) VALUES "
                       "(%1, 'M%1', '%2', '%2', '%2');")
                       .arg(i + 1)
                       .arg(QString::fromUtf8(t.values[i].first));
        }
        ASSERT_TRUE(standin().exec(sql));
        const Rows cards = rowsOf(readOldMemberCards(legacy()));
        const Rows ledger = rowsOf(readOldMemberLedger(legacy()));
        const Rows log = rowsOf(readOldPointsLog(legacy()));
        ASSERT_EQ(cards.size(), qsizetype(t.values.size()));
        ASSERT_EQ(ledger.size(), qsizetype(t.values.size()));
        ASSERT_EQ(log.size(), qsizetype(t.values.size()));
        for (size_t i = 0; i < t.values.size(); ++i) {
            SCOPED_TRACE(t.values[i].first);
            const QString want = QString::fromUtf8(t.values[i].second);
            EXPECT_EQ(cards[qsizetype(i)].value(QStringLiteral("Mc_Money")), want);
            for (const QString& c : amounts)
                EXPECT_EQ(ledger[qsizetype(i)].value(c), want) << c.toStdString();
            for (const QString& c : points)
                EXPECT_EQ(log[qsizetype(i)].value(c), want) << c.toStdString();
        }
    }
}

// The points balances as whole numbers, whatever type holds them.
TEST_F(MemberReads, PointsBalancesOfEveryNumberType) {
    const std::tuple<const char*, const char*, qint64> cases[] = {
        {"int", "2147483647", 2147483647},
        {"int", "0", 0},
        {"smallint", "-120", -120},
        {"bigint", "9223372036854775807", std::numeric_limits<qint64>::max()},
        {"bigint", "-1234567890123", -1234567890123},
        {"decimal(18,2)", "-1234567", -1234567},
        {"decimal(18,2)", "1234567", 1234567},
        {"money", "1234567", 1234567},
        {"float", "1234567", 1234567},
        {"float", "123456789", 123456789},
        {"real", "1234567", 1234567},
        {"nvarchar(20)", "1234567", 1234567},
    };
    for (const auto& [type, stored, want] : cases) {
        SCOPED_TRACE(std::string(type) + " " + stored);
        ASSERT_TRUE(retype(standin(), "tb_ErpMemberCardPoints",
                           {"Mcps_TotalPoints", "Mcps_AvailablePoints"}, QLatin1String(type)));
        ASSERT_TRUE(
            standin().exec(QStringLiteral("DELETE FROM tb_ErpMemberCardPoints; INSERT INTO "
                                          "tb_ErpMemberCardPoints (Mcps_Number, Mcps_TotalPoints, "
                                          "Mcps_AvailablePoints) VALUES ('M1', '%1', '%1');")
                               .arg(QLatin1String(stored))));
        auto got = readOldMemberPoints(legacy());
        ASSERT_TRUE(got) << got.error().text().toStdString();
        const oldMemberPoints p = got->value(QStringLiteral("M1"));
        EXPECT_EQ(p.avail, want);
        EXPECT_EQ(p.total, want);
        EXPECT_TRUE(p.unparsed.isEmpty()) << p.unparsed.join(u' ').toStdString();
    }
}

// The page counts as the backfill reads them; an order whose counts are all
// 0 or below is not read at all.
TEST_F(MemberReads, PageCountsOfEveryNumberType) {
    const std::tuple<const char*, const char*, std::optional<qint64>> cases[] = {
        {"decimal(18,2)", "30", 30},
        {"decimal(18,2)", "0", std::nullopt},
        {"numeric(38,10)", "1234567", 1234567},
        {"money", "1234567", 1234567},
        {"smallmoney", "30", 30},
        {"float", "1234567", 1234567},
        {"real", "1234567", 1234567},
        {"tinyint", "255", 255},
        {"smallint", "-1", std::nullopt},
        {"int", "2147483647", 2147483647},
        {"bigint", "9223372036854775807", std::numeric_limits<qint64>::max()},
        {"bit", "1", 1},
        {"nvarchar(30)", "30", 30},
        {"nvarchar(30)", "-3", std::nullopt},
    };
    for (const auto& [type, stored, want] : cases) {
        SCOPED_TRACE(std::string(type) + " " + stored);
        ASSERT_TRUE(
            retype(standin(), "tb_ErpOrderProductList", {"OPlist_OriginalP"}, QLatin1String(type)));
        ASSERT_TRUE(standin().exec(
            QStringLiteral("DELETE FROM tb_ErpOrderProductList; INSERT INTO "
                           "tb_ErpOrderProductList (ID, OPlist_OrderNumber, OPlist_ProdName, "
                           "OPlist_OriginalP) VALUES (1, 'A001', '相册', '%1');")
                .arg(QLatin1String(stored))));
        auto got = readAllErpOpPages(legacy());
        ASSERT_TRUE(got) << got.error().text().toStdString();
        if (!want) {
            EXPECT_EQ(got->count(QStringLiteral("A001")), 0u);
            continue;
        }
        ASSERT_EQ(got->count(QStringLiteral("A001")), 1u);
        const Rows& rows = got->at(QStringLiteral("A001"));
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(intVal(rows[0], QStringLiteral("OPlist_OriginalP")), *want);
    }
}

TEST_F(MemberReads, EveryDateTimeTypeReadsAsItsDayAndTime) {
    const std::pair<const char*, const char*> columns[] = {
        {"tb_ErpMemberCard", "Mc_CreateDatetime"},
        {"tb_ErpCustomer", "Cus_Birthday"},
        {"tb_ErpMemberCardRechargeRecord", "Mcrr_CreateDatetime"},
        {"tb_ErpMemberCardAmountChangeLOG", "Mcacl_CreateDatetime"},
        {"tb_ErpMemberCardPointsLOG", "MPlg_CreateDatetime"},
    };
    for (const testing::dateTimeType& t : testing::kDateTimeTypes) {
        SCOPED_TRACE(t.type);
        for (const auto& [table, column] : columns) {
            ASSERT_TRUE(retype(standin(), QLatin1String(table), {QLatin1String(column)},
                               QLatin1String(t.type)));
        }
        ASSERT_TRUE(standin().exec(
            QStringLiteral(
                "DELETE FROM tb_ErpMemberCard; DELETE FROM tb_ErpCustomer;"
                "DELETE FROM tb_ErpMemberCardRechargeRecord;"
                "DELETE FROM tb_ErpMemberCardAmountChangeLOG; DELETE FROM "
                "tb_ErpMemberCardPointsLOG;"
                "INSERT INTO tb_ErpMemberCard (ID, Mc_Number, Mc_CradNumber, Mc_CustomerNumber, "
                "Mc_Status, Mc_CreateDatetime) VALUES (1, 'M1', 'VIP-1', 'C1', 1, '%1');"
                "INSERT INTO tb_ErpCustomer (Cus_CustomerNumber, Cus_Birthday) VALUES ('C1', '%1');"
                "INSERT INTO tb_ErpMemberCardRechargeRecord (Mcrr_Number, Mcrr_CreateDatetime) "
                "VALUES ('M1', '%1');"
                "INSERT INTO tb_ErpMemberCardAmountChangeLOG (ID, Mcacl_Number, "
                "Mcacl_CreateDatetime) VALUES (1, 'M1', '%1');"
                "INSERT INTO tb_ErpMemberCardPointsLOG (ID, MPlg_Number, MPlg_CreateDatetime) "
                "VALUES (1, 'M1', '%1');")
                .arg(QLatin1String(t.stored))));
        const QString want = t.converted ? QLatin1String(t.converted) : QStringLiteral("<absent>");
        const auto at = [](const Rows& rows, const char* column) {
            return rows.size() == 1
                       ? rows[0].value(QLatin1String(column), QStringLiteral("<absent>"))
                       : QStringLiteral("<%1 rows>").arg(rows.size());
        };
        const Rows cards = rowsOf(readOldMemberCards(legacy()));
        EXPECT_EQ(at(cards, "Mc_CreateDatetime"), want);
        EXPECT_EQ(at(cards, "Cus_Birthday"), want);
        EXPECT_EQ(at(rowsOf(readOldRechargeRecords(legacy())), "Mcrr_CreateDatetime"), want);
        EXPECT_EQ(at(rowsOf(readOldMemberLedger(legacy())), "Mcacl_CreateDatetime"), want);
        EXPECT_EQ(at(rowsOf(readOldPointsLog(legacy())), "MPlg_CreateDatetime"), want);
    }
}

TEST_F(MemberReads, AColumnTypeProbeThatCannotRunFailsEachRead) {
    standin().failOn(QRegularExpression(QStringLiteral("DATA_TYPE")),
                     QStringLiteral("permission denied"));
    const auto failed = [](const auto& read, const char* tables) {
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().text(),
                  QStringLiteral("探测老库 %1 的列类型失败（老库连接/权限异常）: permission denied")
                      .arg(QString::fromUtf8(tables)));
    };
    failed(readOldMemberCards(legacy()), "tb_ErpMemberCard、tb_ErpCustomer");
    failed(readOldMemberPoints(legacy()), "tb_ErpMemberCardPoints");
    failed(readOldRechargeRecords(legacy()), "tb_ErpMemberCardRechargeRecord");
    failed(readOldMemberLedger(legacy()), "tb_ErpMemberCardAmountChangeLOG");
    failed(readOldPointsLog(legacy()), "tb_ErpMemberCardPointsLOG");
    failed(readAllErpOpPages(legacy()), "tb_ErpOrderProductList");
    for (const QString& s : standin().statements())
        EXPECT_TRUE(s.contains(QStringLiteral("DATA_TYPE"))) << s.toStdString();
}

}  // namespace
}  // namespace velmora::erpsync
