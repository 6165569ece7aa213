// Re-runs after a fault end where one uninterrupted sync ends. A store whose
// staff stage failed on the first sync had its orders and members imported
// without staff; an order that failed in one sync arrived with the next.
// After a re-run the store must hold what a store that never met the fault
// holds, and a further run must write nothing at all.
#include "app/oneclick_sync.h"

#include "support/legacy_store.h"

#include <gtest/gtest.h>

#include <map>

namespace velmora {
namespace {

using testing::LegacyStoreTest;
using testing::TavikDb;

// E100: two lines. Line 1 has rounds E100_1 and E100_3 (suffix 3 has no line),
// both shot, by different staff; round 3 has a planned selection, so it is the
// line's chosen shooting, while the first legacy row naming a known user is
// round 1's. Line 2's round is booked, not shot. The snapshots give a finished
// shoot appointment (round 1), a booked one (round 2), a select appointment
// and the preassigned selector (round 3, 钱二).
const char* const kLegacy = R"sql(
INSERT INTO tb_ErpUser (User_Account, User_Name, User_EmployeeID, User_Status) VALUES
    ('zhao', '赵一', 'E01', '在职'), ('qian', '钱二', 'E02', '在职'), ('sun', '孙三', 'E03', '在职');
INSERT INTO tb_ErpOrder (Ord_Number, Ord_IsReturnOrder, Ord_SeriesPrice, Ord_SeriesName,
    Ord_CreateDateTime) VALUES ('E100', 0, 1999, '写真', '2024-01-05 10:00:00');
INSERT INTO tb_ErpOrderProductList (ID, OPlist_OrderNumber, OPlist_ViceNumber, OPlist_ProdName,
    OPlist_ProdSoldPrice, OPlist_ProdQuantity, OPlist_PickupStatus, OPlist_UniquelyIdentity)
    VALUES (1, 'E100', 'E100_1', '相册', 1500, 1, 0, 'UE1'),
           (2, 'E100', 'E100_2', '摆台', 499, 1, 0, 'UE2');
INSERT INTO tb_ErpOrdersPhotography (ID, Ordpg_Number, Ordpg_ViceNumber, Ordpg_PhotographyTime,
    Ordpg_PhotographyStatus, Ordpg_Photographer, Ordpg_PhotographyAssistant, Ordpg_MakeupArtist,
    Ordpg_MakeupAssistant, Ordpg_ReservationPhotographyName) VALUES
    (1, 'E100', 'E100_1', '2024-01-10 10:00:00', 1, 'E02', NULL, 'E03', NULL, NULL),
    (2, 'E100', 'E100_3', '2024-01-12 10:00:00', 1, 'E01', 'E02', NULL, NULL, NULL),
    (3, 'E100', 'E100_2', NULL, 0, NULL, NULL, 'E03', NULL, 'E01');
INSERT INTO tb_ErpOrderWorkAnPaiRecord (Ordwr_OrdNumber, Ordwr_ViceNumber, Ordwr_ModuleName,
    Ordwr_UpdateAgoTime, Ordwr_UpdateAgoData) VALUES
    ('E100', 'E100_1', '摄控安排拍照客人', '2024-01-08 09:00:00', '拍摄时间：2024-01-10 10:00'),
    ('E100', 'E100_2', '摄控安排拍照客人', '2024-01-08 09:00:00', '拍摄时间：2030-03-01 10:00'),
    ('E100', 'E100_3', '摄控安排选片客人', '2024-01-13 09:00:00',
        '选片时间：2024-01-20 14:00 选片师：钱二');
)sql";

const char* const kRoles = R"sql(
INSERT INTO sys_role (id, role_code, role_name, status) VALUES (1, 'STORE_ADMIN', '店长', 1),
    (2, 'STORE_USER', '店员', 1);
)sql";

class StaffRerunTest : public LegacyStoreTest {
protected:
    void SetUp() override {
        LegacyStoreTest::SetUp();
        if (HasFatalFailure()) return;
        legacySql(QString::fromUtf8(kLegacy));
        sql(QString::fromUtf8(kRoles));
        auto other = TavikDb::create();
        ASSERT_TRUE(other) << other.error().text().toStdString();
        subject = std::move(*other);
        ASSERT_TRUE(testing::execScript(subject->admin(), QString::fromUtf8(kRoles)));
    }

    // The whole one-click sync into `db`, as the window runs it.
    app::SyncReport sync(const TavikDb& db) {
        erpsync::SyncOptions o = options();
        const erpsync::SyncOptions into = testing::tavikOptions(db, kTenant);
        o.DBName = into.DBName;
        app::SyncSink none;
        return app::runOneClickSync(
            app::productionEngines(), o, [] { return false; }, [](const QString&) {}, none);
    }

    // The whole sync into `db` while its staff stage fails (the server
    // refuses the accounts): orders and members go in without staff.
    app::SyncReport syncWithoutStaff(TavikDb& db) {
        EXPECT_TRUE(db.admin().exec(
            QStringLiteral("CREATE TRIGGER boom BEFORE INSERT ON sys_user FOR EACH ROW "
                           "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'boom'")));
        const app::SyncReport report = sync(db);
        EXPECT_TRUE(report.staffLine.contains(QStringLiteral("boom")))
            << report.staffLine.toStdString();
        EXPECT_TRUE(db.admin().exec(QStringLiteral("DROP TRIGGER boom")));
        return report;
    }

    // Every staff field of the store's orders, users by their user name:
    // the order's selector, each line's four roles, each shoot record's, each
    // appointment's staff and make-up staff.
    static QStringList staffFields(db::Pool& pool) {
        const QString user = QStringLiteral(
            "COALESCE((SELECT username FROM sys_user u WHERE u.id = %1), 'NULL'), "
            "COALESCE(%2, 'NULL')");
        const auto roles = [&](const QStringList& pairs) {
            QStringList cols;
            for (qsizetype i = 0; i < pairs.size(); i += 2)
                cols << user.arg(pairs[i], pairs[i + 1]);
            return cols.join(QStringLiteral(", "));
        };
        const QString queries[] = {
            QStringLiteral("SELECT o.order_no, ") +
                roles({"o.preassign_selector_id", "o.preassign_selector_name"}) +
                QStringLiteral(" FROM biz_order o ORDER BY o.order_no"),
            QStringLiteral("SELECT o.order_no, l.sort, ") +
                roles({"l.assigned_photographer_id", "l.assigned_photographer_name",
                       "l.photographer_assistant_id", "l.photographer_assistant_name",
                       "l.assigned_makeup_id", "l.assigned_makeup_name", "l.makeup_assistant_id",
                       "l.makeup_assistant_name"}) +
                QStringLiteral(" FROM biz_order_line l JOIN biz_order o ON o.id = l.order_id "
                               "ORDER BY o.order_no, l.sort"),
            QStringLiteral("SELECT o.order_no, l.sort, r.shoot_date, r.record_status, ") +
                roles({"r.photographer_id", "r.photographer_name", "r.photographer_assistant_id",
                       "r.photographer_assistant_name", "r.makeup_id", "r.makeup_name",
                       "r.makeup_assistant_id", "r.makeup_assistant_name"}) +
                QStringLiteral(" FROM biz_order_line_shoot_record r "
                               "JOIN biz_order_line l ON l.id = r.order_line_id "
                               "JOIN biz_order o ON o.id = r.order_id "
                               "ORDER BY o.order_no, l.sort, r.shoot_date"),
            QStringLiteral("SELECT o.order_no, a.reservation_type, l.sort, a.appointment_date, ") +
                roles({"a.staff_id", "a.staff_name", "a.makeup_staff_id", "a.makeup_staff_name"}) +
                QStringLiteral(" FROM biz_schedule_appointment a "
                               "JOIN biz_order_line l ON l.id = a.order_line_id "
                               "JOIN biz_order o ON o.id = a.order_id "
                               "ORDER BY o.order_no, a.reservation_type, l.sort"),
        };
        return texts(pool, QStringList(std::begin(queries), std::end(queries)));
    }

    // The checksums after every update_time of the database was set back to
    // a moment long past, so that a later statement that writes a row again,
    // even with the values it holds, shows by the time it writes.
    static std::map<QString, QString> agedChecksums(db::Pool& pool) {
        auto tables = pool.query(
            QStringLiteral("SELECT table_name FROM information_schema.columns "
                           "WHERE table_schema = DATABASE() AND column_name = 'update_time'"));
        EXPECT_TRUE(tables);
        if (tables) {
            for (const QVariantList& row : tables->rows) {
                const QString table = db::nullTextAt(row, 0);
                EXPECT_TRUE(pool.exec(QStringLiteral("UPDATE `%1` SET update_time = "
                                                     "'2001-01-01 00:00:00'")
                                          .arg(table)))
                    << table.toStdString();
            }
        }
        return velmora::testing::tableChecksums(pool);
    }

    // Every table holds what it held at `before`.
    static void expectUnchanged(const std::map<QString, QString>& before, db::Pool& pool) {
        const std::map<QString, QString> after = velmora::testing::tableChecksums(pool);
        ASSERT_EQ(after.size(), before.size());
        for (const auto& [table, sum] : before) {
            EXPECT_EQ(after.at(table), sum) << table.toStdString();
        }
    }

    // The rows of each query, the cells joined by "|", NULL as "NULL".
    static QStringList texts(db::Pool& pool, const QStringList& queries) {
        QStringList out;
        for (const QString& q : queries) {
            auto rs = pool.query(q);
            EXPECT_TRUE(rs) << q.toStdString() << ": "
                            << (rs ? "" : rs.error().text().toStdString());
            if (!rs) continue;
            for (const QVariantList& row : rs->rows) {
                QStringList cells;
                for (int i = 0; i < row.size(); ++i) {
                    cells << (row.at(i).isNull() ? QStringLiteral("NULL") : db::nullTextAt(row, i));
                }
                out << cells.join(u'|');
            }
        }
        return out;
    }

    // The user name of the user id in `column`, "NULL" for none.
    static QString user(const char* column) {
        return QStringLiteral("COALESCE((SELECT username FROM sys_user u WHERE u.id = %1), 'NULL')")
            .arg(QLatin1String(column));
    }

    std::unique_ptr<TavikDb> subject;
};

TEST_F(StaffRerunTest, OrdersImportedWithoutStaffGetTheImportsStaffOnTheNextRun) {
    // The store that had its staff from the start.
    const app::SyncReport witness = sync(tavik());
    EXPECT_FALSE(witness.staffLine.startsWith(QStringLiteral("失败")))
        << witness.staffLine.toStdString();
    const QStringList want = staffFields(admin());
    // Every role the legacy rows name is there: the import's choice of rows,
    // then the backfill's for what it left open.
    ASSERT_EQ(want, (QStringList{
                        "E100|qian|钱二",
                        "E100|0|zhao|赵一|qian|钱二|sun|孙三|NULL|NULL",
                        "E100|1|NULL|NULL|NULL|NULL|sun|孙三|NULL|NULL",
                        "E100|0|2024-01-10|active|qian|钱二|NULL|NULL|sun|孙三|NULL|NULL",
                        "E100|0|2024-01-12|active|zhao|赵一|qian|钱二|NULL|NULL|NULL|NULL",
                        "E100|select|0|2024-01-20|qian|钱二|NULL|NULL",
                        "E100|shoot|0|2024-01-10|qian|钱二|sun|孙三",
                        "E100|shoot|1|2030-03-01|zhao|赵一|sun|孙三",
                    }));

    // The staff stage fails: the orders go in without staff, and the order
    // staff stage finds no staff number.
    const app::SyncReport failed = syncWithoutStaff(*subject);
    EXPECT_EQ(failed.imported, 1);

    const app::SyncReport rerun = sync(*subject);
    EXPECT_FALSE(rerun.staffLine.startsWith(QStringLiteral("失败")))
        << rerun.staffLine.toStdString();
    EXPECT_EQ(rerun.fixed, 1);
    EXPECT_EQ(staffFields(subject->admin()), want);

    const std::map<QString, QString> before = agedChecksums(subject->admin());
    const app::SyncReport again = sync(*subject);
    EXPECT_EQ(again.fixed, 0);
    EXPECT_EQ(again.fillLine, QStringLiteral("订单行补 0 条、拍摄记录补 0 条"));
    expectUnchanged(before, subject->admin());
    EXPECT_EQ(staffFields(subject->admin()), want);
}

// Every staff and operator column besides the shoot staff. E200: two
// payments (the later one from the member card VIP-9 of 林慧, who has no
// legacy ledger, so the carry-over books it), three picked-up products (by
// staff number, by account, by someone who is no user), a shot round with its
// products picked up and a round booked long ago, a selection planned long
// ago. E300: an add-on, so a bill whose creator is the store's first user,
// and the customer of card VIP-8 with its ledger and points log. The legacy
// points of VIP-9 are 0 and 0.
const char* const kOperators = R"sql(
INSERT INTO tb_ErpSystemCategory (Sc_ClassCode, Sc_ClassName) VALUES ('1001', '微信'),
    ('1003', '储值卡扣款');
INSERT INTO tb_ErpOrder (Ord_Number, Ord_IsReturnOrder, Ord_SeriesPrice, Ord_SeriesName,
    Ord_CreateDateTime) VALUES ('E200', 0, 800, '写真', '2024-02-01 09:00:00'),
    ('E300', 0, 300, '写真', '2024-02-02 09:00:00');
INSERT INTO tb_ErpOrderProductList (ID, OPlist_OrderNumber, OPlist_ViceNumber, OPlist_ProdName,
    OPlist_ProdSoldPrice, OPlist_ProdQuantity, OPlist_PickupStatus, OPlist_PickupTime,
    OPlist_PickupName, OPlist_SendStatus, OPlist_SendName, OPlist_SendNumber,
    OPlist_UniquelyIdentity) VALUES
    (11, 'E200', 'E200_1', '相框', 300, 1, 1, '2024-03-01 10:00:00', 'E03', 0, NULL, NULL, 'UF1'),
    (12, 'E200', 'E200_1', '相册', 300, 1, 1, '2024-03-02 10:00:00', 'qian', 0, NULL, NULL, 'UF2'),
    (13, 'E200', 'E200_2', '摆台', 200, 1, 0, NULL, NULL, 1, '林慧', 'SF001', 'UF3'),
    (14, 'E300', 'E300_1', '相册', 300, 1, 0, NULL, NULL, 0, NULL, NULL, 'UG1');
INSERT INTO tb_ErpPlusPickItems (Plu_OrdNumber, Plu_Goods, Plu_Amount) VALUES ('E300', '加洗', 99);
INSERT INTO tb_ErpPayment (ID, Pay_OrdNumber, Pay_Category, Pay_AmountOf, Pay_ThePayee,
    Pay_PaymentMethod, Pay_McNumber, Pay_CreateDatetime) VALUES
    (1, 'E200', '预约收款', 500, 'E01', '1001', NULL, '2024-02-01 09:10:00'),
    (2, 'E200', '后期收款', 300, 'E02', '1003', 'VIP-9', '2024-02-10 10:00:00'),
    (3, 'E300', '全款', 300, 'E09', '1001', NULL, '2024-02-02 09:10:00');
INSERT INTO tb_ErpOrdersPhotography (ID, Ordpg_Number, Ordpg_ViceNumber, Ordpg_PhotographyTime,
    Ordpg_PhotographyStatus, Ordpg_Photographer, Ordpg_MakeupArtist,
    Ordpg_ReservationPhotographyName) VALUES
    (11, 'E200', 'E200_1', '2024-02-05 10:00:00', 1, 'E01', 'E03', NULL),
    (12, 'E200', 'E200_2', NULL, 0, NULL, NULL, 'E02');
INSERT INTO tb_ErpOrderWorkAnPaiRecord (Ordwr_OrdNumber, Ordwr_ViceNumber, Ordwr_ModuleName,
    Ordwr_UpdateAgoTime, Ordwr_UpdateAgoData) VALUES
    ('E200', 'E200_1', '摄控安排拍照客人', '2024-02-01 09:00:00', '拍摄时间：2024-02-05 10:00'),
    ('E200', 'E200_2', '摄控安排拍照客人', '2024-02-01 09:00:00', '拍摄时间：2024-02-06 10:00'),
    ('E200', 'E200_1', '摄控安排选片客人', '2024-02-05 12:00:00',
        '选片时间：2024-02-08 14:00 选片师：钱二');
INSERT INTO tb_ErpCustomerGroup (GP_OrderNumber, GP_CustomerGroupID) VALUES ('E200', 'G2'),
    ('E300', 'G3');
INSERT INTO tb_ErpCustomerGroupMembers (GM_CustomerGroupID, GM_CustomerID, GM_Master,
    GM_ProtagonistCustomer) VALUES ('G2', 'C9', 1, 1), ('G3', 'C8', 1, 1);
INSERT INTO tb_ErpCustomer (Cus_CustomerNumber, Cus_Name, Cus_Telephone, Cus_Sex, Cus_Birthday)
    VALUES ('C9', '林慧', '13900000009', 1, NULL),
           ('C8', '周八', '13900000008', 0, '2019-05-01 00:00:00');
INSERT INTO tb_ErpMemberCard (ID, Mc_CustomerNumber, Mc_Number, Mc_CradNumber, Mc_Status,
    Mc_Money, Mc_CreateDatetime) VALUES (1, 'C9', 'M9', 'VIP-9', 1, 200, '2023-06-01 00:00:00'),
    (2, 'C8', 'M8', 'VIP-8', 1, 600, '2023-07-01 00:00:00');
INSERT INTO tb_ErpMemberCardPoints (Mcps_Number, Mcps_TotalPoints, Mcps_AvailablePoints) VALUES
    ('M9', 0, 0), ('M8', 50, 40);
INSERT INTO tb_ErpMemberCardAmountChangeLOG (ID, Mcacl_Number, Mcacl_Type, Mcacl_OriginalAmount,
    Mcacl_ExistingAmount, Mcacl_UseAmount, Mcacl_GiveAmount, Mcacl_PaymentMethod,
    Mcacl_OrderNumber, Mcacl_Remark, Mcacl_CreateName, Mcacl_CreateDatetime) VALUES
    (1, 'M8', '0', 0, 1000, 1000, 0, '1001', NULL, '预充值', 'E01', '2023-07-01 10:00:00'),
    (2, 'M8', '4', 1000, 700, 300, 0, NULL, 'E300', '拍照', 'E02', '2024-02-02 09:10:00'),
    (3, 'M8', '1', 700, 650, 50, 0, NULL, NULL, '退余额', 'E03', '2024-02-03 10:00:00'),
    (4, 'M8', '6', 650, 600, 50, 0, NULL, NULL, '充错', 'E01', '2024-02-04 10:00:00');
INSERT INTO tb_ErpMemberCardPointsLOG (ID, MPlg_Number, MPlg_OriginalPoints, MPlg_ExistingPoints,
    MPlg_UsePoints, MPlg_OrderNumber, MPlg_Remark, MPlg_CreateName, MPlg_CreateDatetime) VALUES
    (1, 'M8', 0, 50, 50, 'E300', '送积分', 'E02', '2024-02-02 09:20:00');
)sql";

class OperatorRerunTest : public StaffRerunTest {
protected:
    void SetUp() override {
        StaffRerunTest::SetUp();
        if (HasFatalFailure()) return;
        legacySql(QString::fromUtf8(kOperators));
    }

    // Every operator column the import and the member stage write, users by
    // their user name. Generated numbers are left out: the carry-over's flow
    // numbers name ids.
    static QStringList operatorFields(db::Pool& pool) {
        const QString flow = QStringLiteral(
            "CASE WHEN r.flow_no LIKE 'HIS-%' THEN r.flow_no WHEN r.flow_no LIKE 'QC%' THEN 'QC' "
            "ELSE 'HIS' END");
        return texts(
            pool,
            {QStringLiteral("SELECT o.order_no, t.phase, t.amount, t.staff_name, %1, %2 "
                            "FROM biz_order_finance_transaction t JOIN biz_order o "
                            "ON o.id = t.order_id ORDER BY o.order_no, t.entry_date")
                 .arg(user("t.staff_id"), user("t.create_by")),
             QStringLiteral("SELECT o.order_no, p.product_name, i.handler_name, %1, %2, %3 "
                            "FROM biz_order_pickup_item i JOIN biz_order o ON o.id = i.order_id "
                            "JOIN biz_order_line_product p ON p.id = i.order_line_product_id "
                            "ORDER BY o.order_no, p.product_name")
                 .arg(user("i.handler_id"), user("i.create_by"), user("i.update_by")),
             QStringLiteral("SELECT o.order_no, b.receivable_amount, %1 FROM "
                            "biz_order_finance_bill b JOIN biz_order o ON o.id = b.order_id "
                            "ORDER BY o.order_no")
                 .arg(user("b.create_by")),
             QStringLiteral("SELECT 'deposit', %1, r.amount, %2 FROM "
                            "biz_member_deposit_record r ORDER BY r.flow_no")
                 .arg(flow, user("r.operator_id")),
             QStringLiteral("SELECT 'consumption', %1, r.amount, %2, %3, %4 FROM "
                            "biz_member_consumption_record r ORDER BY r.flow_no")
                 .arg(flow, user("r.operator_id"), user("r.create_by"), user("r.update_by")),
             QStringLiteral("SELECT 'points', r.flow_no, r.points, %1, %2, %3 FROM "
                            "biz_member_points_record r ORDER BY r.flow_no")
                 .arg(user("r.operator_id"), user("r.create_by"), user("r.update_by")),
             QStringLiteral("SELECT 'withdrawal', r.flow_no, r.amount, %1, %2, %3 FROM "
                            "biz_member_withdraw_record r ORDER BY r.flow_no")
                 .arg(user("r.operator_id"), user("r.create_by"), user("r.update_by")),
             QStringLiteral("SELECT 'write-off', r.flow_no, r.amount, %1 FROM "
                            "biz_member_write_off_record r ORDER BY r.flow_no")
                 .arg(user("r.operator_id"))});
    }
};

TEST_F(OperatorRerunTest, ARerunAfterTheStaffStageFailedWritesTheOperatorsOfAnImportWithStaff) {
    const app::SyncReport witness = sync(tavik());
    EXPECT_EQ(witness.failedOrders, 0);
    const QStringList want = operatorFields(admin());
    // Who took each payment, handed out each product, made each bill and
    // booked each ledger row; 林慧 is no user, E300's payee no legacy user.
    ASSERT_EQ(want, (QStringList{
                        "E200|upfront|500.00|赵一|zhao|zhao",
                        "E200|later|300.00|钱二|qian|qian",
                        "E300|upfront|300.00||NULL|NULL",
                        "E200|摆台|林慧|NULL|NULL|NULL",
                        "E200|相册|钱二|qian|qian|qian",
                        "E200|相框|孙三|sun|sun|sun",
                        "E200|0.00|qian",
                        "E300|99.00|zhao",
                        "deposit|HIS-L1|1000.00|zhao",
                        "deposit|QC|500.00|NULL",
                        "consumption|HIS-L2|300.00|qian|qian|qian",
                        "consumption|HIS|300.00|qian|qian|qian",
                        "points|HIS-P1|50|qian|qian|qian",
                        "withdrawal|HIS-L3|50.00|sun|sun|sun",
                        "write-off|HIS-L4|50.00|zhao",
                    }));

    syncWithoutStaff(*subject);
    EXPECT_NE(operatorFields(subject->admin()), want);

    sync(*subject);
    EXPECT_EQ(operatorFields(subject->admin()), want);

    const std::map<QString, QString> before = agedChecksums(subject->admin());
    sync(*subject);
    expectUnchanged(before, subject->admin());
}

TEST_F(OperatorRerunTest, ASecondSyncOverUnchangedDataChangesNoRow) {
    sync(tavik());
    // The first sync wrote E200's appointments as its legacy rows leave them:
    // the round booked long ago of a shot order is done, the selection
    // planned long ago of an order past it has its result.
    EXPECT_EQ(texts(admin(), {QStringLiteral("SELECT a.reservation_type, a.appointment_date, "
                                             "a.appointment_status, a.shoot_progress_status, "
                                             "a.result_order_status, a.finished_time "
                                             "FROM biz_schedule_appointment a JOIN biz_order o "
                                             "ON o.id = a.order_id WHERE o.order_no = 'E200' "
                                             "ORDER BY a.reservation_type, a.appointment_date")}),
              (QStringList{
                  "select|2024-02-08|booked|finished|selected|NULL",
                  "shoot|2024-02-05|finished|finished|completed|2024-02-05 10:00:00",
                  "shoot|2024-02-06|finished|finished|NULL|2024-02-06 10:00:00",
              }));
    const std::map<QString, QString> before = agedChecksums(admin());
    const app::SyncReport again = sync(tavik());
    EXPECT_EQ(again.fixed, 0);
    expectUnchanged(before, admin());
}

// E400 fails in one sync (the server stalls on it) while its customer's
// member card VIP-4, with an empty legacy birthday, goes in with the member
// stage: its two consumptions of 1,299.00 name E400.
const char* const kLateOrder = R"sql(
INSERT INTO tb_ErpOrder (Ord_Number, Ord_IsReturnOrder, Ord_SeriesPrice, Ord_SeriesName,
    Ord_CreateDateTime) VALUES ('E400', 0, 1299, '写真', '2024-03-01 10:00:00');
INSERT INTO tb_ErpOrderProductList (ID, OPlist_OrderNumber, OPlist_ViceNumber, OPlist_ProdName,
    OPlist_ProdSoldPrice, OPlist_ProdQuantity, OPlist_PickupStatus, OPlist_UniquelyIdentity)
    VALUES (21, 'E400', 'E400_1', '相册', 1299, 1, 0, 'UH1');
INSERT INTO tb_ErpCustomerGroup (GP_OrderNumber, GP_CustomerGroupID) VALUES ('E400', 'G4');
INSERT INTO tb_ErpCustomerGroupMembers (GM_CustomerGroupID, GM_CustomerID, GM_Master,
    GM_ProtagonistCustomer) VALUES ('G4', 'C4', 1, 1);
INSERT INTO tb_ErpCustomer (Cus_CustomerNumber, Cus_Name, Cus_Telephone, Cus_Sex, Cus_Birthday)
    VALUES ('C4', '吴四', '13900000004', 1, NULL);
INSERT INTO tb_ErpMemberCard (ID, Mc_CustomerNumber, Mc_Number, Mc_CradNumber, Mc_Status,
    Mc_Money, Mc_CreateDatetime) VALUES (3, 'C4', 'M4', 'VIP-4', 1, 2402, '2023-08-01 00:00:00');
INSERT INTO tb_ErpMemberCardAmountChangeLOG (ID, Mcacl_Number, Mcacl_Type, Mcacl_OriginalAmount,
    Mcacl_ExistingAmount, Mcacl_UseAmount, Mcacl_GiveAmount, Mcacl_PaymentMethod,
    Mcacl_OrderNumber, Mcacl_Remark, Mcacl_CreateName, Mcacl_CreateDatetime) VALUES
    (11, 'M4', '0', 0, 5000, 5000, 0, '1001', NULL, '预充值', 'E01', '2023-08-01 10:00:00'),
    (12, 'M4', '4', 5000, 3701, 1299, 0, NULL, 'E400', '拍照', 'E01', '2024-03-01 10:05:00'),
    (13, 'M4', '4', 3701, 2402, 1299, 0, NULL, 'E400', '选片', 'E01', '2024-03-05 10:05:00');
)sql";

class LateOrderTest : public StaffRerunTest {
protected:
    void SetUp() override {
        StaffRerunTest::SetUp();
        if (HasFatalFailure()) return;
        legacySql(QString::fromUtf8(kLateOrder));
        witness = sync(tavik());
        ASSERT_EQ(witness.failedOrders, 0);

        ASSERT_TRUE(subject->admin().exec(QStringLiteral(
            "CREATE TRIGGER stall BEFORE INSERT ON biz_order FOR EACH ROW "
            "IF NEW.order_no = 'E400' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'stall'; "
            "END IF")));
        const app::SyncReport failed = sync(*subject);
        EXPECT_EQ(failed.failedOrders, 1);
        ASSERT_TRUE(subject->admin().exec(QStringLiteral("DROP TRIGGER stall")));
        firstCards = cards(subject->admin());
        firstConsumptions = consumptions(subject->admin());
        const app::SyncReport next = sync(*subject);
        EXPECT_EQ(next.imported, 1);
    }

    static QStringList cards(db::Pool& pool) {
        return texts(pool, {QStringLiteral("SELECT card_no, holder_name, principal_balance, "
                                           "gender, birthday FROM biz_member ORDER BY card_no")});
    }
    // The consumptions with the orders they name.
    static QStringList consumptions(db::Pool& pool) {
        return texts(pool, {QStringLiteral("SELECT r.flow_no, r.amount, r.principal_before, "
                                           "r.principal_after, o.order_no FROM "
                                           "biz_member_consumption_record r LEFT JOIN biz_order o "
                                           "ON o.id = r.order_id ORDER BY r.flow_no")});
    }

    app::SyncReport witness;
    // The subject's after the sync in which E400 failed.
    QStringList firstCards, firstConsumptions;
};

TEST_F(LateOrderTest, TheConsumptionsOfAnOrderThatArrivedASyncLateNameIt) {
    const QStringList want = consumptions(admin());
    ASSERT_EQ(want, (QStringList{"HIS-L12|1299.00|5000.00|3701.00|E400",
                                 "HIS-L13|1299.00|3701.00|2402.00|E400"}));
    EXPECT_EQ(firstConsumptions, (QStringList{"HIS-L12|1299.00|5000.00|3701.00|NULL",
                                              "HIS-L13|1299.00|3701.00|2402.00|NULL"}));
    EXPECT_EQ(consumptions(subject->admin()), want);
}

TEST_F(LateOrderTest, AnEmptyBirthdayIsNullWhicheverStageMadeTheMember) {
    // The witness's member came with its order, the subject's with the
    // member stage while its order was failing.
    const QStringList want{"VIP-4|吴四|2402.00|女|NULL"};
    EXPECT_EQ(cards(admin()), want);
    EXPECT_EQ(firstCards, want);
    EXPECT_EQ(cards(subject->admin()), want);
}

TEST_F(LateOrderTest, ASyncAfterTheLateOrderChangesNoRow) {
    const std::map<QString, QString> before = agedChecksums(subject->admin());
    sync(*subject);
    expectUnchanged(before, subject->admin());
}

}  // namespace
}  // namespace velmora
