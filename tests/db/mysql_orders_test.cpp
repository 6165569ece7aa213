#include "db/mysql_orders.h"

#include "core/text.h"
#include "db/mysql_converted.h"

#include "support/tavik_pool.h"

#include <gtest/gtest.h>

#include <functional>

using namespace velmora;
using velmora::testing::errorOf;
using velmora::testing::StatementLog;

namespace {

class MysqlOrdersTest : public velmora::testing::TavikPoolTest {
protected:
    void SetUp() override {
        TavikPoolTest::SetUp();
        if (HasFatalFailure()) return;
        sql(QStringLiteral(
            "INSERT INTO biz_order (id, tenant_id, order_no, order_status) VALUES "
            "(100, 1, 'A001', NULL), (101, 1, 'A002', 'registered'), (200, 2, 'A001', "
            "'shooting');\n"
            "INSERT INTO biz_order_line (id, tenant_id, order_id, sort, order_status) VALUES "
            "(1001, 1, 100, 2, 'done'), (1003, 1, 100, 1, NULL), (1002, 1, 100, 1, 'shooting'), "
            "(2001, 2, 200, 0, 'registered');\n"
            "INSERT INTO biz_order_line_product (id, tenant_id, order_id, order_line_id, "
            "order_line_product_uid, product_name, page_count, remark, sort) VALUES "
            "(5001, 1, 100, 1002, 'u1', '相册', 20, NULL, 1), "
            "(5002, 1, 100, 1002, 'u2', NULL, NULL, '后期加购', 0), "
            "(5003, 1, 100, 1003, 'u3', '摆台', 0, '加急', 0), "
            "(5004, 1, 100, 1003, NULL, NULL, NULL, NULL, 1), "
            "(5005, 1, 101, 9999, 'u5', '框', NULL, NULL, 0), "
            "(6001, 2, 200, 2001, 'x', '别店', 3, NULL, 0);"));
    }
};

using OrderCall = std::function<std::optional<core::Error>(db::Pool&, qint64)>;

TEST_F(MysqlOrdersTest, LookupsByNumberRefuseAMissingTenantBeforeAnyStatement) {
    const std::vector<std::pair<const char*, OrderCall>> calls = {
        {"FindOrderByNo",
         [](db::Pool& p, qint64 t) { return errorOf(db::FindOrderByNo(p, t, "A001")); }},
        {"ListOrderHeads",
         [](db::Pool& p, qint64 t) { return errorOf(db::ListOrderHeads(p, t, {"A001"})); }},
        {"ReadConvertedRows",
         [](db::Pool& p, qint64 t) {
             const db::ConvertedRows rows = db::ReadConvertedRows(p, t, {"A001"});
             EXPECT_FALSE(rows.Appointments);
             return errorOf(rows.Lines);
         }},
        {"ListExistingOrderNos",
         [](db::Pool& p, qint64 t) { return errorOf(db::ListExistingOrderNos(p, t, {"A001"})); }},
    };
    for (const auto& [name, call] : calls) {
        for (qint64 tenant : {qint64{0}, qint64{-1}}) {
            SCOPED_TRACE(std::string(name) + " tenant " + std::to_string(tenant));
            StatementLog log;
            std::optional<core::Error> err = call(*pool, tenant);
            ASSERT_TRUE(err);
            EXPECT_TRUE(core::isError(*err, db::ErrTenantRequired));
            EXPECT_EQ(err->text(), QStringLiteral("查订单必须指定门店（tenant_id），"
                                                  "拒绝在不限定门店的情况下按订单号查"));
            EXPECT_TRUE(log.seen.isEmpty()) << log.seen.join("\n").toStdString();
        }
    }
}

TEST_F(MysqlOrdersTest, FindOrderByNoGivesTheFirstLineBySortThenIdWithinTheTenant) {
    auto own = db::FindOrderByNo(*pool, 1, "A001");
    ASSERT_TRUE(own) << text(own.error());
    EXPECT_EQ(own->OrderID, 100);
    EXPECT_EQ(own->OrderLineID, 1002);  // sort 1 ties with 1003; the lower id wins
    EXPECT_EQ(own->TID, 1);

    auto other = db::FindOrderByNo(*pool, 2, "A001");
    ASSERT_TRUE(other) << text(other.error());
    EXPECT_EQ(other->OrderID, 200);
    EXPECT_EQ(other->OrderLineID, 2001);
    EXPECT_EQ(other->TID, 2);
}

TEST_F(MysqlOrdersTest, FindOrderByNoWithoutOrderOrLinesIsNoRows) {
    const struct {
        qint64 tenant;
        const char* no;
    } cases[] = {{1, "A002"} /* no lines */, {1, "NOPE"}, {2, "A002"} /* another store's */};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.no);
        auto r = db::FindOrderByNo(*pool, c.tenant, c.no);
        ASSERT_FALSE(r);
        EXPECT_TRUE(core::isError(r.error(), db::ErrNoRows)) << text(r.error());
    }
}

// Numbers match as the store compares them: case ignored, trailing blanks too.
TEST_F(MysqlOrdersTest, ConvertedOrdersGiveStatusAndLinesInSortOrder) {
    const QStringList asked{"a001", "A002  ", "NOPE"};
    auto heads = db::ListOrderHeads(*pool, 1, asked);
    ASSERT_TRUE(heads) << text(heads.error());
    ASSERT_EQ(heads->size(), 2u);
    EXPECT_EQ((*heads)[0].ID, 100);
    EXPECT_EQ((*heads)[0].OrderNo, QStringLiteral("A001"));
    EXPECT_EQ((*heads)[0].Status, QString());  // NULL
    EXPECT_EQ((*heads)[1].ID, 101);
    EXPECT_EQ((*heads)[1].Status, QStringLiteral("registered"));
    EXPECT_EQ(core::caseBlankKey(asked[0]), core::caseBlankKey((*heads)[0].OrderNo));
    EXPECT_EQ(core::caseBlankKey(asked[1]), core::caseBlankKey((*heads)[1].OrderNo));

    const db::ConvertedRows rows = db::ReadConvertedRows(*pool, 1, asked);
    auto lines = db::rowsOfOrder(rows.Lines, 100);
    ASSERT_TRUE(lines) << text(lines.error());
    ASSERT_EQ(lines->size(), 3u);
    EXPECT_EQ((*lines)[0].ID, 1002);
    EXPECT_EQ((*lines)[0].Sort, 1);
    EXPECT_EQ((*lines)[0].Status, QStringLiteral("shooting"));
    EXPECT_EQ((*lines)[1].ID, 1003);
    EXPECT_EQ((*lines)[1].Status, QString());
    EXPECT_EQ((*lines)[2].ID, 1001);
    EXPECT_EQ((*lines)[2].Sort, 2);
    auto bare = db::rowsOfOrder(rows.Lines, 101);
    ASSERT_TRUE(bare) << text(bare.error());
    EXPECT_TRUE(bare->empty());

    auto missing = db::ListOrderHeads(*pool, 3, {"A001"});
    ASSERT_TRUE(missing) << text(missing.error());
    EXPECT_TRUE(missing->empty());
}

TEST_F(MysqlOrdersTest, ListExistingOrderNosAsksInChunksOf500AndKeepsTheStoredSpelling) {
    sql(QStringLiteral(
        "INSERT INTO biz_order (id, tenant_id, order_no) VALUES "
        "(301, 1, 'N0005'), (302, 1, 'N0700'), (303, 1, 'n1200'), (304, 2, 'N0006');"));
    QStringList numbers;
    for (int i = 0; i <= 1200; ++i) numbers << QStringLiteral("N%1").arg(i, 4, 10, QChar(u'0'));
    ASSERT_EQ(numbers.size(), 1201);

    StatementLog log;
    auto found = db::ListExistingOrderNos(*pool, 1, numbers);
    ASSERT_TRUE(found) << text(found.error());
    EXPECT_EQ(*found, (QSet<QString>{"N0005", "N0700", "n1200"}));
    ASSERT_EQ(log.seen.size(), 3);
    const qsizetype marks[] = {501, 501, 202};  // the tenant, then the chunk's numbers
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(log.seen[i].startsWith("SELECT order_no FROM biz_order WHERE tenant_id = ?"));
        EXPECT_EQ(log.seen[i].count(u'?'), marks[i]);
    }
}

TEST_F(MysqlOrdersTest, ListExistingOrderNosWithoutNumbersSendsNothing) {
    StatementLog log;
    auto found = db::ListExistingOrderNos(*pool, 1, {});
    ASSERT_TRUE(found) << text(found.error());
    EXPECT_TRUE(found->isEmpty());
    EXPECT_TRUE(log.seen.isEmpty());
}

TEST_F(MysqlOrdersTest, CountOrderPhotosCountsTheOrdersRows) {
    sql(
        QStringLiteral("INSERT INTO biz_order_photo (id, tenant_id, order_id, order_line_id, "
                       "shoot_round, file_name) VALUES (1, 1, 100, 1002, 1, 'a.jpg'), "
                       "(2, 1, 100, 1003, 1, 'b.jpg'), (3, 1, 100, 1002, 2, 'a.jpg'), "
                       "(4, 2, 200, 2001, 1, 'a.jpg');"));
    EXPECT_EQ(db::CountOrderPhotos(*pool, 100).value(), 3);
    EXPECT_EQ(db::CountOrderPhotos(*pool, 101).value(), 0);
}

TEST_F(MysqlOrdersTest, ListLineProductsKeepsAddOnsAndFailsOnANullUid) {
    auto line = db::ListLineProducts(*pool, 1002);
    ASSERT_TRUE(line) << text(line.error());
    ASSERT_EQ(line->size(), 2u);
    EXPECT_EQ((*line)[0].UID, QStringLiteral("u2"));  // sort 0 first
    EXPECT_EQ((*line)[0].ProductName, QString());
    EXPECT_EQ((*line)[1].UID, QStringLiteral("u1"));
    EXPECT_EQ((*line)[1].ProductName, QStringLiteral("相册"));

    EXPECT_FALSE(db::ListLineProducts(*pool, 1003));  // row 5004 has no uid
}

TEST_F(MysqlOrdersTest, UpdateLineCountsSetsOnlyTheCountsAbove0) {
    const struct {
        int album, negative;
        const char* sql;  // nullptr: nothing runs
        std::vector<std::string> stored;
    } cases[] = {
        {3,
         5,
         "UPDATE biz_order_line SET album_count = ?, negative_count = ?, update_time = ? WHERE id "
         "= ?",
         {"3", "5"}},
        {0,
         5,
         "UPDATE biz_order_line SET negative_count = ?, update_time = ? WHERE id = ?",
         {"NULL", "5"}},
        {4,
         0,
         "UPDATE biz_order_line SET album_count = ?, update_time = ? WHERE id = ?",
         {"4", "NULL"}},
        {0, 0, nullptr, {"NULL", "NULL"}},
        {-1, -2, nullptr, {"NULL", "NULL"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.album) + "/" + std::to_string(c.negative));
        sql(
            QStringLiteral("UPDATE biz_order_line SET album_count = NULL, negative_count = NULL, "
                           "update_time = NULL WHERE id = 1001;"));
        {
            StatementLog log;
            auto st = db::UpdateLineCounts(*pool, 1001, c.album, c.negative);
            ASSERT_TRUE(st) << text(st.error());
            if (c.sql) {
                EXPECT_EQ(log.seen, QStringList{QString::fromUtf8(c.sql)});
            } else {
                EXPECT_TRUE(log.seen.isEmpty());
            }
        }
        auto got =
            rows(QStringLiteral("SELECT album_count, negative_count, update_time "
                                "FROM biz_order_line WHERE id = 1001"));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0][0], c.stored[0]);
        EXPECT_EQ(got[0][1], c.stored[1]);
        if (c.sql) {
            const QDateTime at = QDateTime::fromString(QString::fromStdString(got[0][2]),
                                                       QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            EXPECT_LE(std::abs(at.secsTo(QDateTime::currentDateTime())), 5) << got[0][2];
        } else {
            EXPECT_EQ(got[0][2], "NULL");
        }
        // The other lines are untouched.
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM biz_order_line WHERE id <> 1001 AND "
                         "(album_count IS NOT NULL OR negative_count IS NOT NULL "
                         "OR update_time IS NOT NULL)"),
                  QStringLiteral("0"));
    }
}

TEST_F(MysqlOrdersTest, PickupProductsLeaveOutLaterPurchasesInSortOrder) {
    const db::ConvertedRows rows = db::ReadConvertedRows(*pool, 1, {"A001", "A002"});
    auto got = db::rowsOfOrder(rows.PickupProducts, 100);
    ASSERT_TRUE(got) << text(got.error());
    ASSERT_EQ(got->size(), 3u);
    const auto& a = (*got)[0];
    EXPECT_EQ(a.ID, 5003);  // sort 0; its remark is not the add-on mark
    EXPECT_EQ(a.OrderLineID, 1003);
    EXPECT_EQ(a.UID, QStringLiteral("u3"));
    EXPECT_EQ(a.Name, QStringLiteral("摆台"));
    EXPECT_EQ(a.PageCount, std::optional<qint64>(0));
    EXPECT_EQ((*got)[1].ID, 5001);  // NULL remark is kept
    EXPECT_EQ((*got)[1].PageCount, std::optional<qint64>(20));
    const auto& c = (*got)[2];
    EXPECT_EQ(c.ID, 5004);
    EXPECT_EQ(c.UID, QString());
    EXPECT_EQ(c.Name, QString());
    EXPECT_EQ(c.PageCount, std::nullopt);
    ASSERT_EQ(rows.PickupProducts->value(101).size(), 1u);
    EXPECT_EQ(rows.PickupProducts->value(101)[0].ID, 5005);

    // The other store's A001 is its own order.
    const db::ConvertedRows other = db::ReadConvertedRows(*pool, 2, {"A001"});
    ASSERT_TRUE(other.PickupProducts) << text(other.PickupProducts.error());
    EXPECT_FALSE(other.PickupProducts->contains(100));
    ASSERT_EQ(other.PickupProducts->value(200).size(), 1u);
    EXPECT_EQ(other.PickupProducts->value(200)[0].ID, 6001);
}

TEST_F(MysqlOrdersTest, ListProductRowsByOrderGroupsTheTenantsRows) {
    auto got = db::ListProductRowsByOrder(*pool, 1);
    ASSERT_TRUE(got) << text(got.error());
    ASSERT_EQ(got->size(), 2);
    std::vector<qint64> ids;
    for (const auto& p : got->value(100)) ids.push_back(p.ID);
    EXPECT_EQ(ids, (std::vector<qint64>{5003, 5001, 5004}));
    ASSERT_EQ(got->value(101).size(), 1u);
    EXPECT_EQ(got->value(101)[0].UID, QStringLiteral("u5"));
    EXPECT_FALSE(got->contains(200));
}

TEST_F(MysqlOrdersTest, ListOrderIDByNoTrimsSkipsEmptyAndKeepsNeighbouringIdsApart) {
    // Two ids of one millisecond that differ only in the sequence bits.
    const qlonglong base = (qlonglong{1} << 59) + (qlonglong{12345} << 22);
    ASSERT_TRUE(
        admin().exec(QStringLiteral("INSERT INTO biz_order (id, tenant_id, order_no) VALUES "
                                    "(102, 1, ' B003 '), (103, 1, ''), (104, 1, NULL), "
                                    "(?, 1, 'L1'), (?, 1, 'L2')"),
                     {base + 1, base + 2}));
    auto got = db::ListOrderIDByNo(*pool, 1);
    ASSERT_TRUE(got) << text(got.error());
    const QHash<QString, qint64> want = {
        {"A001", 100}, {"A002", 101}, {"B003", 102}, {"L1", base + 1}, {"L2", base + 2}};
    EXPECT_EQ(*got, want);

    auto none = db::ListOrderIDByNo(*pool, 0);  // a plain condition here, not a refusal
    ASSERT_TRUE(none) << text(none.error());
    EXPECT_TRUE(none->isEmpty());
}

TEST_F(MysqlOrdersTest, PickupUIDsSkipEmptyUidsAndOtherStores) {
    sql(QStringLiteral(
        "INSERT INTO biz_order_pickup_item (id, tenant_id, order_id, "
        "order_line_product_uid) VALUES (1, 1, 100, 'u1'), (2, 1, 100, ''), "
        "(3, 1, 100, NULL), (4, 1, 100, 'u3'), (5, 2, 100, 'zz'), (6, 1, 101, 'yy');"));
    const db::ConvertedRows rows = db::ReadConvertedRows(*pool, 1, {"A001", "A002"});
    ASSERT_TRUE(rows.PickupUIDs) << text(rows.PickupUIDs.error());
    EXPECT_EQ(rows.PickupUIDs->value(100), (QSet<QString>{"u1", "u3"}));
    EXPECT_EQ(rows.PickupUIDs->value(101), (QSet<QString>{"yy"}));
}

// What the refresh completes of an import made without the store's accounts:
// the payments without payee id and the later ones, the pick-up items
// without a handler id, and the import's bills without creator; of the
// store's own orders only.
TEST_F(MysqlOrdersTest, PaymentsHandlersAndBillsOfTheStoresOrders) {
    sql(QStringLiteral(
        "INSERT INTO biz_order_finance_transaction (id, tenant_id, order_id, phase, staff_name, "
        "staff_id, create_time, update_time) VALUES "
        "(12, 1, 100, 'later', '钱二', NULL, NOW(), NOW()), "
        "(11, 1, 100, 'upfront', NULL, 501, NOW(), NOW()), "
        "(13, 2, 100, 'later', '别店', NULL, NOW(), NOW()), "
        "(14, 1, 101, NULL, '赵一', NULL, NOW(), NOW());\n"
        "INSERT INTO biz_order_pickup_item (id, tenant_id, order_id, order_line_product_uid, "
        "handler_id, handler_name) VALUES (21, 1, 100, 'u1', NULL, '孙三'), "
        "(22, 1, 100, 'u3', 501, '孙三'), (23, 1, 100, NULL, NULL, NULL), "
        "(24, 2, 100, 'zz', NULL, '别店');\n"
        "INSERT INTO biz_order_finance_bill (id, tenant_id, order_id, content, create_by) VALUES "
        "(31, 1, 100, '老系统后期加购', NULL), (32, 1, 100, '门店开单', NULL), "
        "(33, 1, 101, '老系统后期加购', 501), (34, 2, 100, '老系统后期加购', NULL);"));
    const db::ConvertedRows rows = db::ReadConvertedRows(*pool, 1, {"A001", "A002"});
    ASSERT_TRUE(rows.complete());
    QStringList got;
    for (const qint64 order : {100, 101}) {
        for (const db::StoredTxn& t : rows.Txns->value(order)) {
            got << QStringLiteral("txn %1 %2 %3 %4")
                       .arg(t.ID)
                       .arg(t.Phase, t.StaffID ? QString::number(*t.StaffID) : "NULL", t.StaffName);
        }
        for (const db::StoredPickupItem& i : rows.UnhandledPickups->value(order)) {
            got << QStringLiteral("pickup %1 %2 %3")
                       .arg(i.ID)
                       .arg(i.ProductUID, i.HandlerName.value_or("NULL"));
        }
        for (const qint64 bill : rows.UncreatedBills->value(order)) {
            got << QStringLiteral("bill %1").arg(bill);
        }
    }
    EXPECT_EQ(got, (QStringList{"txn 12 later NULL 钱二", "pickup 21 u1 孙三", "pickup 23  NULL",
                                "bill 31", "txn 14  NULL 赵一"}));
}

}  // namespace
