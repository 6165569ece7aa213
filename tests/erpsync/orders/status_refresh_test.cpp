#include "erpsync/orders/status_refresh.h"

#include "erpsync/orders/plan_writer.h"
#include "support/legacy_standin.h"
#include "support/tavik_pool.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmora::erpsync {
namespace {

using testing::LegacyStandIn;
using testing::StatementLog;
using testing::TavikPoolTest;

constexpr qint64 kTenant = 7;

// Order A100 in the legacy store: three shootings, all shot, every product
// picked up (the third without shoot or pick-up time); customers C1 and C2
// share a name, C3's card the store does not hold.
const char* const kLegacy = R"sql(
INSERT INTO tb_ErpUser (User_Account, User_Name, User_EmployeeID) VALUES ('zhao', '赵一', 'E01');
INSERT INTO tb_ErpOrder (Ord_Number, Ord_IsReturnOrder, Ord_CreateDateTime) VALUES
    ('A100', 0, '2024-01-01 10:00:00'), ('B200', 0, '2024-01-02 10:00:00');
INSERT INTO tb_ErpOrderProductList (ID, OPlist_OrderNumber, OPlist_ViceNumber, OPlist_ProdName,
    OPlist_PickupStatus, OPlist_PickupTime, OPlist_PickupName, OPlist_UniquelyIdentity) VALUES
    (1, 'A100', 'A100_1', '相册', 1, '2024-02-01 10:00:00', 'E01', 'U1'),
    (2, 'A100', 'A100_2', '摆台', 1, '2024-02-02 10:00:00', NULL, 'U2'),
    (3, 'A100', 'A100_3', '放大', 1, NULL, NULL, 'U3');
INSERT INTO tb_ErpOrdersPhotography (Ordpg_Number, Ordpg_ViceNumber, Ordpg_PhotographyTime,
    Ordpg_PhotographyStatus) VALUES
    ('A100', 'A100_1', '2024-01-10 10:00:00', 1),
    ('A100', 'A100_2', '2024-01-12 11:00:00', 1),
    ('A100', 'A100_3', NULL, 1);
INSERT INTO tb_ErpCustomerGroup (GP_OrderNumber, GP_CustomerGroupID) VALUES
    ('A100', 'G1'), ('B200', 'G2');
INSERT INTO tb_ErpCustomerGroupMembers (GM_CustomerGroupID, GM_CustomerID, GM_Master,
    GM_ProtagonistCustomer) VALUES
    ('G1', 'C1', 1, 1), ('G1', 'C2', 0, 0), ('G1', 'C3', 0, 0), ('G2', 'C2', 1, 1);
INSERT INTO tb_ErpCustomer (Cus_CustomerNumber, Cus_Name, Cus_Telephone) VALUES
    ('C1', '李娜', '13800000001'), ('C2', ' 李娜 ', '13900000002'), ('C3', '王五', NULL);
INSERT INTO tb_ErpMemberCard (Mc_CustomerNumber, Mc_Number, Mc_CradNumber, Mc_Status) VALUES
    ('C1', 'M1', 'VIP-1', 1), ('C2', 'M2', 'VIP-2', 1), ('C3', 'M3', 'VIP-3', 1);
)sql";

// A100 converted earlier: three lines at pending_select (the third with
// stored times), a product per line plus an add-on bought later; the store's
// cards, and VIP-3 only in another store; the two rounds shot with a time
// have their shoot records.
const char* const kTavik = R"sql(
INSERT INTO sys_user (id, username, real_name, staff_no) VALUES (501, 'zhao', '赵一', 'E01');
INSERT INTO sys_user_tenant_role (id, tenant_id, user_id, role_id) VALUES (1, 7, 501, 1);
INSERT INTO biz_order (id, tenant_id, order_no, order_status) VALUES
    (100, 7, 'A100', 'pending_select');
INSERT INTO biz_order_line (id, tenant_id, order_id, order_status, sort, status_changed_time,
    completed_time) VALUES
    (101, 7, 100, 'pending_select', 0, NULL, NULL),
    (102, 7, 100, 'pending_select', 1, NULL, NULL),
    (103, 7, 100, 'pending_select', 2, '2023-12-01 08:00:00', '2023-12-01 08:00:00');
INSERT INTO biz_order_line_product (id, tenant_id, order_id, order_line_id,
    order_line_product_uid, product_name, remark, sort) VALUES
    (111, 7, 100, 101, 'import-1', '相册', NULL, 0),
    (112, 7, 100, 102, 'import-2', '摆台', NULL, 0),
    (113, 7, 100, 103, 'import-3', '放大', NULL, 0),
    (114, 7, 100, 101, 'import-9', '加洗', '后期加购', 1);
INSERT INTO biz_member (id, tenant_id, card_no) VALUES
    (601, 7, 'VIP-1'), (602, 7, 'VIP-2'), (603, 8, 'VIP-3');
INSERT INTO biz_order_line_shoot_record (id, tenant_id, order_id, order_line_id, shoot_round,
    shoot_date) VALUES (121, 7, 100, 101, 1, '2024-01-10'), (122, 7, 100, 102, 1, '2024-01-12');
)sql";

const char* const kCustomers = R"sql(
INSERT INTO biz_order_customer (id, tenant_id, order_id, sort, customer_name, mobile,
    member_card_no) VALUES
    (201, 7, 100, 0, '李娜', '13900000002', NULL),
    (202, 7, 100, 1, '王五', NULL, ''),
    (203, 7, 100, 2, '李娜', '13900000002', NULL),
    (204, 7, 100, 3, '李娜', '13800000001', 'OLD-1'),
    (205, 7, 100, 4, '李娜', NULL, NULL);
)sql";

const QDateTime kNow(QDate(2024, 3, 15), QTime(10, 0));

class BackfillTest : public TavikPoolTest {
protected:
    void SetUp() override {
        TavikPoolTest::SetUp();
        if (HasFatalFailure()) return;
        auto created = LegacyStandIn::create(QString::fromUtf8(kLegacy));
        ASSERT_TRUE(created) << created.error().text().toStdString();
        standin_ = *created;
        installed_.emplace(*standin_);
        ASSERT_TRUE(installed_->status()) << installed_->status().error().text().toStdString();
        auto opened = db::OpenMSSQL({QStringLiteral("legacy.test"), 1433, LegacyStandIn::kUser,
                                     LegacyStandIn::kPassword, QStringLiteral("StoreDb")});
        ASSERT_TRUE(opened) << opened.error().text().toStdString();
        legacy_ = std::move(*opened);
        auto small = loadSmallTables(*legacy_);
        ASSERT_TRUE(small) << small.error().text().toStdString();
        small_ = *small;
        sql(QString::fromUtf8(kTavik));
    }
    void TearDown() override {
        legacy_.reset();
        installed_.reset();
        standin_.reset();
        TavikPoolTest::TearDown();
    }

    void legacySql(const char* statements) {
        auto s = standin_->exec(QString::fromUtf8(statements));
        ASSERT_TRUE(s) << s.error().text().toStdString();
    }

    core::Result<SyncResult> refresh(const QString& orderNo = QStringLiteral("A100"),
                                     qint64 tenant = kTenant) {
        SyncOptions opts;
        opts.TenantID = tenant;
        opts.OrderNo = orderNo;
        opts.StatusOnly = true;
        log.clear();
        return backfillOrderStatus(
            *pool, *legacy_, small_, opts, [this](const QString& line) { log << line; },
            [] { return kNow; });
    }

    Rows lines() {
        return rows(
            QStringLiteral("SELECT id, order_status, status_changed_time, completed_time "
                           "FROM biz_order_line WHERE order_id=100 ORDER BY id"));
    }
    Rows order() {
        return rows(
            QStringLiteral("SELECT order_status, completed_time FROM biz_order "
                           "WHERE id=100"));
    }

    std::shared_ptr<LegacyStandIn> standin_;
    std::optional<LegacyStandIn::DoorInstallation> installed_;
    std::unique_ptr<db::Pool> legacy_;
    erpSmallTables small_;
    QStringList log;
};

std::string str8(const QString& s) {
    return s.toStdString();
}

TEST_F(BackfillTest, PendingSelectRisesToCompletedWithTheLegacyTimes) {
    auto r = refresh();
    ASSERT_TRUE(r) << str8(r.error().text());
    EXPECT_TRUE(r->StatusOnly);
    EXPECT_TRUE(r->StatusChanged);
    EXPECT_EQ(r->OrderID, 100);
    EXPECT_EQ(r->StatusFixed, 3);
    EXPECT_EQ(r->PickupAdded, 3);
    EXPECT_EQ(r->ApptFixed, 0);
    EXPECT_EQ(r->OrderStatus, QStringLiteral("completed"));
    // Without a legacy shoot time the stored times stay.
    EXPECT_EQ(lines(), (Rows{{"101", "completed", "2024-01-10 10:00:00", "2024-01-10 10:00:00"},
                             {"102", "completed", "2024-01-12 11:00:00", "2024-01-12 11:00:00"},
                             {"103", "completed", "2023-12-01 08:00:00", "2023-12-01 08:00:00"}}));
    EXPECT_EQ(order(), (Rows{{"completed", "2024-01-12 11:00:00"}}));
    EXPECT_EQ(
        log,
        (QStringList{
            QStringLiteral("  取件资料：补 3 件"),
            QStringLiteral("订单 A100：补状态完成，行改 3 条、补拍摄记录 0 条、补人员 0 条、档期 0"
                           "（置完成 0 / "
                           "清结果状态 0 / 清 00:00 时刻 0 / 选片补结果 0 / "
                           "选片退回待办 0 / 未拍摄选片隐藏 0 / 未来档期退回待办 "
                           "0），订单状态 pending_select → completed")}));

    // The pick-ups of the three products, the add-on bought later left out.
    EXPECT_EQ(
        rows(QStringLiteral("SELECT order_line_id, order_line_product_id, "
                            "order_line_product_uid, pickup_method, pickup_result, "
                            "pickup_time, handler_id, handler_name FROM "
                            "biz_order_pickup_item ORDER BY order_line_product_id")),
        (Rows{{"101", "111", "import-1", "store", "picked", "2024-02-01 10:00:00", "501", "赵一"},
              {"102", "112", "import-2", "store", "picked", "2024-02-02 10:00:00", "NULL", "NULL"},
              {"103", "113", "import-3", "store", "picked", "NULL", "NULL", "NULL"}}));
}

TEST_F(BackfillTest, OrderCompletesOnlyWhenEveryLineDoes) {
    // The third shooting is shot but nothing of it picked up: shot_unselected,
    // below the line's pending_select. The two finished lines still lift the
    // order to just below completed.
    legacySql("UPDATE tb_ErpOrderProductList SET OPlist_PickupStatus=0 WHERE ID=3;");
    auto r = refresh();
    ASSERT_TRUE(r) << str8(r.error().text());
    EXPECT_EQ(r->StatusFixed, 2);
    EXPECT_EQ(r->OrderStatus, QStringLiteral("unfinished_pickup"));
    EXPECT_EQ(lines(),
              (Rows{{"101", "completed", "2024-01-10 10:00:00", "2024-01-10 10:00:00"},
                    {"102", "completed", "2024-01-12 11:00:00", "2024-01-12 11:00:00"},
                    {"103", "pending_select", "2023-12-01 08:00:00", "2023-12-01 08:00:00"}}));
    EXPECT_EQ(order(), (Rows{{"unfinished_pickup", "NULL"}}));
    EXPECT_TRUE(log.last().endsWith(QStringLiteral("订单状态 pending_select → unfinished_pickup")))
        << str8(log.last());
}

TEST_F(BackfillTest, SuffixWithoutLineCountsForTheFirstLine) {
    // Two lines only; the third shooting, the only one of line 1's suffixes
    // completed, lands on the first line.
    sql(
        QStringLiteral("DELETE FROM biz_order_line WHERE id=103;"
                       "\nUPDATE biz_order_line_product SET order_line_id=102 WHERE id=113;"));
    legacySql(
        "UPDATE tb_ErpOrderProductList SET OPlist_PickupStatus=0, OPlist_PickupTime=NULL "
        "WHERE ID=1;"
        "UPDATE tb_ErpOrdersPhotography SET Ordpg_PhotographyTime='2024-01-15 09:00:00' "
        "WHERE Ordpg_ViceNumber='A100_3';");
    auto r = refresh();
    ASSERT_TRUE(r) << str8(r.error().text());
    EXPECT_EQ(lines(), (Rows{{"101", "completed", "2024-01-15 09:00:00", "2024-01-15 09:00:00"},
                             {"102", "completed", "2024-01-12 11:00:00", "2024-01-12 11:00:00"}}));
    EXPECT_EQ(order(), (Rows{{"completed", "2024-01-15 09:00:00"}}));
}

TEST_F(BackfillTest, NothingIsLowered) {
    sql(
        QStringLiteral("UPDATE biz_order_line SET order_status='completed';"
                       "\nUPDATE biz_order SET order_status='completed';"));
    legacySql("UPDATE tb_ErpOrderProductList SET OPlist_PickupStatus=0, OPlist_PickupTime=NULL;");
    const Rows before = lines();
    StatementLog statements;
    auto r = refresh();
    ASSERT_TRUE(r) << str8(r.error().text());
    EXPECT_FALSE(r->StatusChanged);
    EXPECT_EQ(r->StatusFixed, 0);
    EXPECT_EQ(r->OrderStatus, QStringLiteral("completed"));
    EXPECT_EQ(lines(), before);
    EXPECT_EQ(statements.startingWith(QStringLiteral("UPDATE")), 0);
    EXPECT_EQ(log, QStringList{QStringLiteral(
                       "订单 A100：状态、档期与取件资料均已与老库一致（completed），无需修改")});
}

TEST_F(BackfillTest, NullOrderStatusRisesToWhatTheLinesGive) {
    sql(
        QStringLiteral("UPDATE biz_order SET order_status=NULL;"
                       "\nUPDATE biz_order_line SET order_status=NULL WHERE id=103;"));
    legacySql("UPDATE tb_ErpOrderProductList SET OPlist_PickupStatus=0 WHERE ID=3;");
    auto r = refresh();
    ASSERT_TRUE(r) << str8(r.error().text());
    // Two lines completed, the third shot: the order is just below completed.
    EXPECT_EQ(order(), (Rows{{"unfinished_pickup", "NULL"}}));
    EXPECT_TRUE(log.last().endsWith(QStringLiteral("，订单状态  → unfinished_pickup")))
        << str8(log.last());
}

TEST_F(BackfillTest, CardNumbers) {
    sql(QString::fromUtf8(kCustomers));
    auto r = refresh();
    ASSERT_TRUE(r) << str8(r.error().text());
    EXPECT_EQ(r->MemberCardFixed, 1);
    // 201: the name is ambiguous, the mobile decides; 202: the store lacks
    // VIP-3; 203: VIP-2 is given already; 204 had a card; 205: no mobile to
    // decide the name.
    EXPECT_EQ(rows(QStringLiteral("SELECT id, member_card_no, update_time IS NOT NULL FROM "
                                  "biz_order_customer ORDER BY id")),
              (Rows{{"201", "VIP-2", "1"},
                    {"202", "", "0"},
                    {"203", "NULL", "0"},
                    {"204", "OLD-1", "0"},
                    {"205", "NULL", "0"}}));

    // Nor does a re-run give VIP-2 to 203: 201 carries it.
    r = refresh();
    ASSERT_TRUE(r) << str8(r.error().text());
    EXPECT_EQ(r->MemberCardFixed, 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM biz_order_customer "
                                    "WHERE member_card_no='VIP-2'")),
              QStringLiteral("1"));
}

TEST_F(BackfillTest, CardNumberWithoutCandidatesOrCardsReadsLittle) {
    // No legacy card: the customers are not even read.
    erpOrderData d;
    StatementLog statements;
    auto n = backfillCustomerCards(*pool, 100, kTenant, db::ConvertedRows{}, d);
    ASSERT_TRUE(n) << str8(n.error().text());
    EXPECT_EQ(*n, 0);
    EXPECT_TRUE(statements.seen.isEmpty()) << str8(statements.seen.join(u'\n'));
}

TEST_F(BackfillTest, OnlyPickupsAndCardsAreReportedAsSuch) {
    sql(
        QStringLiteral("UPDATE biz_order_line SET order_status='completed';"
                       "\nUPDATE biz_order SET order_status='completed';"));
    sql(QString::fromUtf8(kCustomers));
    auto r = refresh();
    ASSERT_TRUE(r) << str8(r.error().text());
    EXPECT_FALSE(r->StatusChanged);
    EXPECT_EQ(log.last(),
              QStringLiteral("订单 A100：状态无变化，已补取件明细 3 件、补会员卡号 1 条"));

    sql(QStringLiteral("UPDATE biz_order_customer SET member_card_no=NULL WHERE id=201;"));
    r = refresh();
    ASSERT_TRUE(r) << str8(r.error().text());
    EXPECT_EQ(log, QStringList{QStringLiteral("订单 A100：状态无变化，已补会员卡号 1 条")});

    sql(QStringLiteral("DELETE FROM biz_order_pickup_item WHERE order_line_product_id=112;"));
    r = refresh();
    ASSERT_TRUE(r) << str8(r.error().text());
    EXPECT_EQ(log.last(), QStringLiteral("订单 A100：状态无变化，已补取件明细 1 件"));

    r = refresh();
    ASSERT_TRUE(r) << str8(r.error().text());
    EXPECT_EQ(log, QStringList{QStringLiteral(
                       "订单 A100：状态、档期与取件资料均已与老库一致（completed），无需修改")});
}

TEST_F(BackfillTest, RefundedOrderIsLeftAlone) {
    sql(QStringLiteral("UPDATE biz_order SET order_status='refunded';"));
    sql(QString::fromUtf8(kCustomers));
    standin_->clearLog();
    auto r = refresh();
    ASSERT_TRUE(r) << str8(r.error().text());
    EXPECT_FALSE(r->StatusChanged);
    EXPECT_EQ(r->OrderStatus, QStringLiteral("refunded"));
    EXPECT_EQ(log, QStringList{QStringLiteral(
                       "⚠️ 订单 A100 已是退货单（refunded），不补状态")});
    EXPECT_TRUE(standin_->statements().isEmpty());
    EXPECT_EQ(count(QStringLiteral("biz_order_pickup_item")), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM biz_order_customer WHERE "
                                    "member_card_no='VIP-2'")),
              QStringLiteral("0"));
    EXPECT_EQ(lines()[0][1], "pending_select");
}

TEST_F(BackfillTest, OrdersThatCannotBeRefreshed) {
    sql(
        QStringLiteral("INSERT INTO biz_order (id, tenant_id, order_no, order_status) VALUES "
                       "(300, 7, 'B200', 'registered');"));
    auto r = refresh(QStringLiteral("B200"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              QStringLiteral("生产库订单 B200 没有任何订单行，无法补状态（请手工检查）"));

    r = refresh(QStringLiteral("Z999"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), QStringLiteral("生产库无此订单 Z999，请用完整导入"));

    r = refresh(QStringLiteral("A100"), 0);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().startsWith(QStringLiteral("读生产库订单失败: ")));
    EXPECT_TRUE(core::isError(r.error(), db::ErrTenantRequired));

    // Present in the store, gone from the legacy one: the reader's error.
    sql(
        QStringLiteral("INSERT INTO biz_order_line (id, tenant_id, order_id, order_status) "
                       "VALUES (301, 7, 300, 'registered');"));
    legacySql("DELETE FROM tb_ErpOrder WHERE Ord_Number='B200';");
    r = refresh(QStringLiteral("B200"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), QStringLiteral("老库无此订单 B200（tb_ErpOrder）"));
}

TEST_F(BackfillTest, AppointmentScanFailure) {
    sql(QStringLiteral("DROP TABLE biz_schedule_appointment;"));
    auto r = refresh();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().startsWith(QStringLiteral("读档期失败: ")))
        << str8(r.error().text());
    // The pick-ups were written before the scan and stay.
    EXPECT_EQ(count(QStringLiteral("biz_order_pickup_item")), 3);
    EXPECT_EQ(lines()[0][1], "pending_select");
}

const char* const kAppointments = R"sql(
INSERT INTO biz_schedule_appointment (id, tenant_id, calendar_type, reservation_type,
    appointment_status, result_order_status, shoot_progress_status, order_id, order_line_id,
    appointment_date, appointment_time_text, finished_time) VALUES
    (401, 7, 'store', 'shoot', 'booked', NULL, 'pending', 100, 101, '2024-02-04', '10:30', NULL),
    (402, 7, 'store', 'select', 'booked', NULL, 'pending', 100, 101, '2024-02-04', NULL, NULL),
    (403, 7, 'store', 'select', 'finished', NULL, 'finished', 100, 102, '2024-03-10', '14:00',
        '2024-03-10 14:00:00'),
    (404, 7, 'store', 'shoot', 'booked', NULL, 'pending', 100, 103, '2024-03-20', '06:45', NULL);
)sql";

// A round shot after the import gets its shoot record from the refresh, as a
// new import would write it (line, day, staff), once.
TEST_F(BackfillTest, ARoundShotSinceTheImportGetsItsShootRecordOnce) {
    sql(QStringLiteral(
        "DELETE FROM biz_order_line_shoot_record WHERE id=122;"
        "\nUPDATE biz_order_line SET order_status='completed' WHERE id IN (101, 102);"
        "\nUPDATE biz_order SET order_status='unfinished_pickup' WHERE id=100;"));
    legacySql(
        "UPDATE tb_ErpOrdersPhotography SET Ordpg_Photographer='E01' "
        "WHERE Ordpg_ViceNumber='A100_2';");
    const QString records = QStringLiteral(
        "SELECT order_line_id, shoot_round, record_status, shoot_date, shoot_finished, "
        "photographer_id, photographer_name FROM biz_order_line_shoot_record ORDER BY "
        "order_line_id, id");
    auto r = refresh();
    ASSERT_TRUE(r) << str8(r.error().text());
    EXPECT_EQ(r->ShootAdded, 1);
    EXPECT_TRUE(r->StatusChanged);
    EXPECT_EQ(rows(records), (Rows{{"101", "1", "NULL", "2024-01-10", "NULL", "NULL", "NULL"},
                                   {"102", "1", "active", "2024-01-12", "1", "501", "赵一"}}));
    EXPECT_TRUE(log.last().contains(QStringLiteral("补拍摄记录 1 条"))) << str8(log.last());

    r = refresh();
    ASSERT_TRUE(r) << str8(r.error().text());
    EXPECT_EQ(r->ShootAdded, 0);
    EXPECT_EQ(count("biz_order_line_shoot_record"), 2);
}

// An order imported without staff gets what an import with today's accounts
// writes; a role set since is kept whole, never given another user's name.
TEST_F(BackfillTest, StaffTheImportWouldHaveWrittenFillOnlyEmptyRoles) {
    legacySql(
        "UPDATE tb_ErpOrdersPhotography SET Ordpg_Photographer='E01' "
        "WHERE Ordpg_ViceNumber IN ('A100_1', 'A100_2');"
        "UPDATE tb_ErpOrdersPhotography SET Ordpg_MakeupArtist='E01' "
        "WHERE Ordpg_ViceNumber='A100_2';");
    sql(
        QStringLiteral("UPDATE biz_order_line_shoot_record SET record_status='active';"
                       "\nUPDATE biz_order_line_shoot_record SET makeup_id=777 WHERE id=122;"
                       "\nUPDATE biz_order_line SET assigned_photographer_id=888, "
                       "assigned_photographer_name='别人' WHERE id=101;"));
    const QString lineStaff = QStringLiteral(
        "SELECT id, assigned_photographer_id, assigned_photographer_name, assigned_makeup_id, "
        "assigned_makeup_name FROM biz_order_line ORDER BY id");
    const QString recordStaff = QStringLiteral(
        "SELECT id, photographer_id, photographer_name, makeup_id, makeup_name "
        "FROM biz_order_line_shoot_record ORDER BY id");
    auto r = refresh();
    ASSERT_TRUE(r) << str8(r.error().text());
    EXPECT_EQ(r->StaffFilled, 3);  // line 102, records 121 and 122
    EXPECT_EQ(rows(lineStaff), (Rows{{"101", "888", "别人", "NULL", "NULL"},
                                     {"102", "501", "赵一", "501", "赵一"},
                                     {"103", "NULL", "NULL", "NULL", "NULL"}}));
    EXPECT_EQ(rows(recordStaff), (Rows{{"121", "501", "赵一", "NULL", "NULL"},
                                       {"122", "501", "赵一", "777", "NULL"}}));
    EXPECT_TRUE(log.last().contains(QStringLiteral("补人员 3 条"))) << str8(log.last());

    StatementLog statements;
    r = refresh();
    ASSERT_TRUE(r) << str8(r.error().text());
    EXPECT_EQ(r->StaffFilled, 0);
    EXPECT_FALSE(r->StatusChanged);
    for (const QString& s : statements.seen) {
        EXPECT_TRUE(s.startsWith(QStringLiteral("SELECT"))) << str8(s);
    }
}

// A name stored without an id (typed in the store, or an ambiguous name the
// import kept) gets the planned user's id only when it is that user's name.
TEST_F(BackfillTest, AStoredNameGetsTheIdOfTheUserItNamesOnly) {
    legacySql(
        "UPDATE tb_ErpOrdersPhotography SET Ordpg_Photographer='E01' "
        "WHERE Ordpg_ViceNumber IN ('A100_1', 'A100_2');");
    sql(
        QStringLiteral("UPDATE biz_order_line SET assigned_photographer_name='赵一' WHERE id=101;"
                       "\nUPDATE biz_order_line SET assigned_photographer_name='别人' WHERE "
                       "id=102;"));
    auto r = refresh();
    ASSERT_TRUE(r) << str8(r.error().text());
    EXPECT_EQ(rows(QStringLiteral("SELECT id, assigned_photographer_id, assigned_photographer_name "
                                  "FROM biz_order_line WHERE id IN (101, 102) ORDER BY id")),
              (Rows{{"101", "501", "赵一"}, {"102", "NULL", "别人"}}));
}

// An import without the store's accounts left payees, pick-up handlers and the
// later bill's creator without ids: the refresh gives what an import with them
// gives, where the column is still NULL and the stored name is that user's.
TEST_F(BackfillTest, PayeesHandlersAndTheBillsCreatorTheImportWouldHaveWritten) {
    legacySql("UPDATE tb_ErpOrderProductList SET OPlist_PickupName='E01' WHERE ID=2;");
    sql(QStringLiteral(
        "INSERT INTO biz_order_finance_transaction (id, tenant_id, order_id, phase, staff_name, "
        "staff_id, create_by, create_time, update_time) VALUES "
        "(131, 7, 100, 'upfront', '赵一', 888, NULL, NOW(), NOW()), "
        "(132, 7, 100, 'later', '别人', NULL, NULL, NOW(), NOW()), "
        "(133, 7, 100, 'later', '赵一', NULL, NULL, NOW(), NOW()), "
        "(134, 7, 100, 'upfront', '赵一', NULL, 999, NOW(), NOW());\n"
        "INSERT INTO biz_order_finance_bill (id, tenant_id, order_id, content, create_by) VALUES "
        "(141, 7, 100, '老系统后期加购', NULL), (142, 7, 100, '门店开单', NULL);\n"
        "INSERT INTO biz_order_pickup_item (id, tenant_id, order_id, order_line_product_uid, "
        "handler_id, handler_name, create_by, update_by) VALUES "
        "(151, 7, 100, 'import-1', NULL, '赵一', NULL, NULL), "
        "(152, 7, 100, 'import-2', NULL, '别人', NULL, NULL), "
        "(153, 7, 100, 'import-3', NULL, NULL, NULL, 777);"));
    const QString txns = QStringLiteral(
        "SELECT id, staff_id, create_by FROM biz_order_finance_transaction ORDER BY id");
    const QString bills =
        QStringLiteral("SELECT id, create_by FROM biz_order_finance_bill ORDER BY id");
    const QString items = QStringLiteral(
        "SELECT id, handler_id, create_by, update_by FROM biz_order_pickup_item ORDER BY id");
    auto r = refresh();
    ASSERT_TRUE(r) << str8(r.error().text());
    // 131 keeps its id, 132 names no user, 134 keeps its creator; the bill's
    // creator is the first later payee with an id once filled; 152's name is
    // not its handler's, 153 has no handler.
    EXPECT_EQ(rows(txns), (Rows{{"131", "888", "NULL"},
                                {"132", "NULL", "NULL"},
                                {"133", "501", "501"},
                                {"134", "501", "999"}}));
    EXPECT_EQ(rows(bills), (Rows{{"141", "501"}, {"142", "NULL"}}));
    EXPECT_EQ(rows(items), (Rows{{"151", "501", "501", "501"},
                                 {"152", "NULL", "NULL", "NULL"},
                                 {"153", "NULL", "NULL", "777"}}));
    EXPECT_TRUE(log.last().contains(QStringLiteral("补人员 4 条"))) << str8(log.last());

    StatementLog statements;
    r = refresh();
    ASSERT_TRUE(r) << str8(r.error().text());
    EXPECT_EQ(r->StaffFilled, 0);
    for (const QString& st : statements.seen) {
        EXPECT_TRUE(st.startsWith(QStringLiteral("SELECT"))) << str8(st);
    }
}

// The record is written with the statuses: a failed status write leaves none.
TEST_F(BackfillTest, AShootRecordIsWrittenWithTheStatusesOrNotAtAll) {
    sql(QStringLiteral("DELETE FROM biz_order_line_shoot_record WHERE id=122;"));
    failInsertsInto("biz_order_line_shoot_record");
    auto r = refresh();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().contains(QStringLiteral("boom"))) << str8(r.error().text());
    EXPECT_EQ(count("biz_order_line_shoot_record"), 1);
    EXPECT_EQ(order(), (Rows{{"pending_select", "NULL"}}));
}

TEST_F(BackfillTest, SecondRunWritesNothingNew) {
    sql(QString::fromUtf8(kCustomers));
    sql(QString::fromUtf8(kAppointments));
    auto r = refresh();
    ASSERT_TRUE(r) << str8(r.error().text());
    EXPECT_EQ(r->ApptFixed, 4);
    EXPECT_EQ(r->MemberCardFixed, 1);
    EXPECT_EQ(
        log.last(),
        QStringLiteral("订单 A100：补状态完成，行改 3 条、补拍摄记录 0 条、补人员 0 条、档期 4"
                       "（置完成 1 / "
                       "清结果状态 0 / 清 00:00 时刻 1 / 选片补结果 2 / "
                       "选片退回待办 0 / 未拍摄选片隐藏 0 / 未来档期退回待办 "
                       "0），订单状态 pending_select → completed"));
    const QString apptQuery = QStringLiteral(
        "SELECT id, appointment_status, result_order_status, shoot_progress_status, "
        "finished_time, appointment_time_text FROM biz_schedule_appointment ORDER BY id");
    const Rows appts{
        {"401", "finished", "NULL", "finished", "2024-02-04 10:30:00", "10:30"},
        {"402", "booked", "selected", "finished", "NULL", "NULL"},
        {"403", "finished", "selected", "finished", "2024-03-10 14:00:00", "14:00"},
        {"404", "booked", "NULL", "pending", "NULL", "NULL"},
    };
    EXPECT_EQ(rows(apptQuery), appts);

    StatementLog statements;
    r = refresh();
    ASSERT_TRUE(r) << str8(r.error().text());
    EXPECT_FALSE(r->StatusChanged);
    EXPECT_EQ(r->PickupAdded, 0);
    EXPECT_EQ(r->MemberCardFixed, 0);
    EXPECT_EQ(r->ApptFixed, 0);
    EXPECT_EQ(r->StatusFixed, 0);
    for (const QString& s : statements.seen) {
        EXPECT_TRUE(s.startsWith(QStringLiteral("SELECT"))) << str8(s);
    }
    EXPECT_EQ(log, QStringList{QStringLiteral(
                       "订单 A100：状态、档期与取件资料均已与老库一致（completed），无需修改")});
    EXPECT_EQ(rows(apptQuery), appts);
}

TEST_F(BackfillTest, FailedStatusTransactionKeepsEarlierWritesAndReRunCompletes) {
    sql(QString::fromUtf8(kCustomers));
    sql(QString::fromUtf8(kAppointments));
    sql(
        QStringLiteral("CREATE TRIGGER appt_boom BEFORE UPDATE ON biz_schedule_appointment "
                       "FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'boom';"));
    auto r = refresh();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().startsWith(QStringLiteral("补状态写库失败（已回滚）: ")))
        << str8(r.error().text());
    EXPECT_TRUE(r.error().text().contains(QStringLiteral("boom")));
    // Pick-ups and card numbers stay; the lines and the order were rolled back.
    EXPECT_EQ(count(QStringLiteral("biz_order_pickup_item")), 3);
    EXPECT_EQ(scalar(QStringLiteral("SELECT member_card_no FROM biz_order_customer WHERE id=201")),
              QStringLiteral("VIP-2"));
    EXPECT_EQ(lines()[0][1], "pending_select");
    EXPECT_EQ(order(), (Rows{{"pending_select", "NULL"}}));

    sql(QStringLiteral("DROP TRIGGER appt_boom;"));
    r = refresh();
    ASSERT_TRUE(r) << str8(r.error().text());
    EXPECT_TRUE(r->StatusChanged);
    EXPECT_EQ(r->PickupAdded, 0);
    EXPECT_EQ(r->MemberCardFixed, 0);
    EXPECT_EQ(r->StatusFixed, 3);
    EXPECT_EQ(r->ApptFixed, 4);
    EXPECT_EQ(count(QStringLiteral("biz_order_pickup_item")), 3);
    EXPECT_EQ(order(), (Rows{{"completed", "2024-01-12 11:00:00"}}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT appointment_status FROM biz_schedule_appointment "
                                    "WHERE id=401")),
              QStringLiteral("finished"));
}

TEST_F(BackfillTest, PickupProductCountMismatchSkipsOnlyThePickups) {
    sql(QStringLiteral("DELETE FROM biz_order_line_product WHERE id=113;"));
    auto r = refresh();
    ASSERT_TRUE(r) << str8(r.error().text());
    EXPECT_EQ(r->PickupAdded, 0);
    EXPECT_EQ(count(QStringLiteral("biz_order_pickup_item")), 0);
    EXPECT_EQ(
        log.first(),
        QStringLiteral("⚠️ A100 商品行数不一致（新系统 2 / 老库去重后 3），"
                       "跳过取件资料补录，需人工核对"));
    EXPECT_EQ(r->StatusFixed, 3);
}

TEST_F(BackfillTest, PickupsOnlyForProductsWithoutItem) {
    // 112 has no uid (its item could not be recognised on a re-run), 113 has
    // its item already.
    sql(QStringLiteral(
        "UPDATE biz_order_line_product SET order_line_product_uid=NULL WHERE id=112;"
        "\nINSERT INTO biz_order_pickup_item (id, tenant_id, order_id, order_line_product_uid) "
        "VALUES (900, 7, 100, 'import-3');"));
    auto r = refresh();
    ASSERT_TRUE(r) << str8(r.error().text());
    EXPECT_EQ(r->PickupAdded, 1);
    r = refresh();
    ASSERT_TRUE(r) << str8(r.error().text());
    EXPECT_EQ(r->PickupAdded, 0);
    EXPECT_EQ(rows(QStringLiteral("SELECT order_line_product_uid FROM biz_order_pickup_item "
                                  "ORDER BY id")),
              (Rows{{"import-3"}, {"import-1"}}));
}

TEST_F(BackfillTest, PickupInsertFailureRollsBackEveryItem) {
    failInsertsInto(QStringLiteral("biz_order_pickup_item"),
                    QStringLiteral("NEW.order_line_product_uid = 'import-3'"));
    auto r = refresh();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().startsWith(QStringLiteral("补取件明细失败（已回滚）: ")))
        << str8(r.error().text());
    EXPECT_EQ(count(QStringLiteral("biz_order_pickup_item")), 0);
    EXPECT_EQ(lines()[0][1], "pending_select");
}

TEST_F(BackfillTest, ExecRowsStopsAtTheFailingRowAndItsTransactionKeepsNone) {
    const QString insert =
        QStringLiteral("INSERT INTO biz_member (id, tenant_id, card_no) VALUES (?, 7, ?)");
    {
        auto tx = pool->begin();
        ASSERT_TRUE(tx) << str8(tx.error().text());
        StatementLog statements;
        ASSERT_TRUE(execRows(*tx, insert, {}));
        EXPECT_TRUE(statements.seen.isEmpty());
        // 601 is taken: the second row fails, and the first goes with the rollback.
        EXPECT_FALSE(execRows(*tx, insert,
                              {ArgRow{qlonglong(700), QStringLiteral("N-1")},
                               ArgRow{qlonglong(601), QStringLiteral("N-2")}}));
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM biz_member WHERE id=700")),
              QStringLiteral("0"));
    auto tx = pool->begin();
    ASSERT_TRUE(tx) << str8(tx.error().text());
    ASSERT_TRUE(execRows(*tx, insert, {ArgRow{qlonglong(700), QStringLiteral("N-1")}}));
    ASSERT_TRUE(tx->commit());
    EXPECT_EQ(scalar(QStringLiteral("SELECT card_no FROM biz_member WHERE id=700")),
              QStringLiteral("N-1"));
}

TEST(BackfillDerive, OrderStatusFromTheRaisedLines) {
    using L = db::OrderLineRow;
    const auto lines = [](std::initializer_list<const char*> statuses) {
        std::vector<L> out;
        qint64 id = 1;
        for (const char* s : statuses) out.push_back(L{id++, 0, QString::fromUtf8(s)});
        return out;
    };
    const struct {
        std::vector<L> lines;
        QHash<qint64, QString> newLine;
        const char* want;
    } cases[] = {
        {lines({"selected", "selected"}), {{1, "completed"}, {2, "completed"}}, "completed"},
        {lines({"completed", "completed"}), {}, "completed"},
        // A completed line alone does not complete the order, nor lets it fall
        // below the rank just under completed.
        {lines({"completed", "pending_select"}), {}, "unfinished_pickup"},
        {lines({"pending_select", "pending_select"}), {{1, "completed"}}, "unfinished_pickup"},
        // Derived statuses only raise.
        {lines({"selected", "registered"}), {{1, "shooting"}, {2, "shooting"}}, "selected"},
        // Unknown statuses count for nothing; of equal rank the first stays.
        {lines({"archived", ""}), {{2, "shot_unselected"}}, "shot_unselected"},
        {lines({"archived", ""}), {}, ""},
        {lines({}), {}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(deriveOrderStatus(c.lines, c.newLine), QString::fromUtf8(c.want)) << c.want;
    }
}

}  // namespace
}  // namespace velmora::erpsync
