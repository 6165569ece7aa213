// The one-click sync end to end: a login through the window, then the real
// stages from the legacy stand-in into MariaDB, twice. The second run must
// find everything done and write nothing at all.
#include "window_fixture.h"

#include "app/engines.h"
#include "support/bcrypt_hash.h"
#include "support/legacy_standin.h"
#include "support/mariadb.h"
#include "support/odbcinst.h"

#include <QDir>
#include <QLineEdit>
#include <QTableView>

#include <map>

using namespace velmora;
using velmora::testing::waitUntil;
using velmora::testing::WindowTest;

namespace {

// A store whose legacy database gives every stage work: two products, a
// scenic spot and a series with a shoot count and a product; two staff with
// a role; two new orders (B002 with two customers, the main one without a
// mobile, and page counts on its products) and a return order; two pins;
// two member cards, one with a ledger and points, one without (so the
// carry-over opens its balance).
const char* const kLegacy = R"sql(
INSERT INTO tb_ErpProduct (ID, Prod_Number, Prod_Name, Prod_Class, Prod_ClassName, Prod_Unit,
    Prod_CostPrice, Prod_SalesPrice, Prod_IsEnabled, Prod_Remark, Prod_CreateDateTime) VALUES
    (1, 'PR1', '相册', 'C1', '册类', '本', 10, 100, 1, '', '2023-01-02 03:04:05'),
    (2, 'PR2', '摆台', 'C2', '摆件', '个', 20, 200, 1, '', '2023-01-03 00:00:00');
INSERT INTO tb_ErpTheScenery (ID, Tsc_Name, Tsc_Type, Tsc_Address, Tsc_CostPrice, Tsc_SalesPrice,
    Tsc_IsDisable, Tsc_Remark, Tsc_CreateDatetime) VALUES
    (1, '海边', '0', '东海岸', 5, 50, '0', '', '2023-02-01 08:00:00');
INSERT INTO tb_ErpPackages (ID, Pak_PackagesID, Pak_Name, Pak_PackagesClassName, Pak_UnitPrice,
    Pak_IsDisable, Pak_Remark, Pak_CreateDatetime) VALUES
    (1, 'P01', '婚纱套系', '婚纱', 3999, 0, '', '2023-03-01 09:30:00');
INSERT INTO tb_ErpPackagesGiftMerchandise (ID, Pgm_GiveType, Pgm_PackagesNumber, Pgm_PackagesCode,
    Pgm_PackagesName, Pgm_ProductNumber, Pgm_ProductName, Pgm_Quantity, Pgm_IntoRegisterQuantity,
    Pgm_IntoBottomQuantity) VALUES
    (1, 3, '', 'P01', '婚纱套系', '', '第一次拍摄', 1, 20, 30),
    (2, 0, '', 'P01', '婚纱套系', 'PR1', '相册', 1, 0, 0);

INSERT INTO tb_ErpDepartment (ID, Dt_Name) VALUES (1, '门市部'), (2, '摄影部');
INSERT INTO tb_ErpRolePermission (Rp_RoleMark, Rp_RoleName) VALUES ('R1', '收银');
INSERT INTO tb_UserRightsTable (Urt_UID, Urt_BelongRoles) VALUES ('E01', 'R1');
INSERT INTO tb_ErpUser (User_Account, User_Name, User_EmployeeID, User_Telephone, User_Status,
    User_IsDisable, User_Department) VALUES
    ('zhao', '赵一', 'E01', '13700000001', '在职', 0, '1'),
    ('qian', '钱二', 'E02', '13700000002', '在职', 0, '2');

INSERT INTO tb_ErpSystemCategory (Sc_ClassCode, Sc_ClassName) VALUES ('1001', '微信'),
    ('1002', '现金');
INSERT INTO tb_ErpOrder (Ord_Number, Ord_IsReturnOrder, Ord_SeriesPrice, Ord_SeriesName,
    Ord_CreateDateTime, Ord_OrderPersonName) VALUES
    ('A001', 0, 599, '婚纱套系', '2024-01-05 10:00:00', '赵一'),
    ('B002', 0, 3999, '婚纱套系', '2024-01-06 10:00:00', '钱二'),
    ('R003', 1, 1999, '婚纱套系', '2024-01-08 10:00:00', NULL),
    ('C004', 0, 1299, '婚纱套系', '2023-12-20 10:00:00', '赵一');
INSERT INTO tb_ErpOrderProductList (ID, OPlist_OrderNumber, OPlist_ViceNumber, OPlist_ProdName,
    OPlist_ProdSoldPrice, OPlist_ProdQuantity, OPlist_PickupStatus, OPlist_PickupTime,
    OPlist_PickupName, OPlist_UniquelyIdentity, OPlist_OriginalP) VALUES
    (1, 'A001', 'A001_1', '相册', 599, 1, 0, NULL, NULL, 'UA1', NULL),
    (2, 'B002', 'B002_1', '相册', 2000, 1, 1, '2024-03-01 15:00:00', 'E01', 'UB1', 30),
    (3, 'B002', 'B002_1', '摆台', 500, 2, 0, NULL, NULL, 'UB2', 12),
    (4, 'R003', 'R003_1', '相册', 1999, 1, 0, NULL, NULL, 'UR1', 10),
    (5, 'C004', 'C004_1', '相册', 1299, 1, 0, NULL, NULL, 'UC1', 24);
INSERT INTO tb_ErpPayment (ID, Pay_OrdNumber, Pay_Category, Pay_AmountOf, Pay_ThePayee,
    Pay_PaymentMethod, Pay_CreateDatetime) VALUES
    (1, 'A001', '全款', 599, 'E01', '1001', '2024-01-05 10:05:00'),
    (2, 'B002', '预约收款', 1000, 'E02', '1001', '2024-01-06 10:05:00'),
    (3, 'B002', '全款', 2999, 'E02', '1002', '2024-01-10 11:00:00'),
    (4, 'R003', '全款', 1999, 'E01', '1002', '2024-01-08 10:05:00'),
    (5, 'C004', '全款', 1299, 'E01', '1002', '2023-12-20 10:05:00');
INSERT INTO tb_ErpCustomerGroup (GP_OrderNumber, GP_CustomerGroupID) VALUES
    ('A001', 'GA'), ('B002', 'GB'), ('R003', 'GR'), ('C004', 'GC');
INSERT INTO tb_ErpCustomerGroupMembers (GM_CustomerGroupID, GM_CustomerID, GM_Master,
    GM_ProtagonistCustomer) VALUES
    ('GA', 'C1', 1, 1), ('GB', 'C2', 0, 1), ('GB', 'C1', 1, 0), ('GR', 'C1', 1, 1),
    ('GC', 'C3', 0, 1), ('GC', 'C1', 1, 0);
INSERT INTO tb_ErpCustomer (Cus_CustomerNumber, Cus_Name, Cus_Telephone, Cus_Sex) VALUES
    ('C1', '林小满', '13800000001', 1), ('C2', '周大川', NULL, 0), ('C3', '吴小雨', '', 1);
INSERT INTO tb_ErpMemberCard (ID, Mc_CustomerNumber, Mc_Number, Mc_CradNumber, Mc_Status,
    Mc_Money, Mc_CreateDatetime) VALUES
    (1, 'C1', 'M1', 'VIP-1', 1, 900, '2023-01-01 00:00:00'),
    (2, 'C2', 'M2', 'VIP-2', 1, 50, '2023-02-01 00:00:00');
INSERT INTO tb_ErpMemberCardPoints (Mcps_Number, Mcps_TotalPoints, Mcps_AvailablePoints) VALUES
    ('M1', 50, 40);
INSERT INTO tb_ErpMemberCardRechargeRecord (Mcrr_Number, Mcrr_RechargeName, Mcrr_CreateDatetime)
    VALUES ('M1', '春季充值', '2023-01-05 10:00:00');
INSERT INTO tb_ErpMemberCardAmountChangeLOG (ID, Mcacl_Number, Mcacl_Type, Mcacl_OriginalAmount,
    Mcacl_ExistingAmount, Mcacl_UseAmount, Mcacl_GiveAmount, Mcacl_PaymentMethod,
    Mcacl_OrderNumber, Mcacl_Remark, Mcacl_CreateName, Mcacl_CreateDatetime) VALUES
    (1, 'M1', '0', 0, 1100, 1000, 100, '1001', NULL, '预充值', 'E01', '2023-01-05 10:00:00'),
    (2, 'M1', '4', 1100, 900, 200, 0, NULL, 'A001', '拍照', 'E01', '2023-02-01 09:00:00');
INSERT INTO tb_ErpMemberCardPointsLOG (ID, MPlg_Number, MPlg_OriginalPoints, MPlg_ExistingPoints,
    MPlg_UsePoints, MPlg_OrderNumber, MPlg_Remark, MPlg_CreateName, MPlg_CreateDatetime) VALUES
    (1, 'M1', 0, 50, 50, 'A001', '送积分', 'E01', '2023-03-01 08:00:00');
INSERT INTO tb_ErpOrdersPhotography (Ordpg_Number, Ordpg_ViceNumber, Ordpg_PhotographyTime,
    Ordpg_PhotographyStatus, Ordpg_Photographer, Ordpg_Sights) VALUES
    ('A001', 'A001_1', '2024-01-15 10:00:00', 1, 'E02', '海边'),
    ('B002', 'B002_1', '2024-01-20 10:00:00', 1, 'E01', NULL),
    ('C004', 'C004_1', '2023-12-25 10:00:00', 1, 'E02', NULL);
INSERT INTO tb_ErpOrderDigital (Ordv_Number, Ordv_ViceNumber, Ordv_IntoRegisterQuantity,
    Ordv_IntoRegisterAddPickQuantity, Ordv_IntoBottomQuantity, Ordv_IntoBottomAddPickQuantity,
    Ordv_FilmSelectionStatus) VALUES
    ('B002', 'B002_1', 20, 5, 30, 0, 0);

INSERT INTO tb_ThumbtackRecord (ID, ThumbtackMark, DateTimeMark, ThumbtackType, ThumbtackTitle,
    ThumbtackInfo, ShopID, CreateDateTime, CreatePeople, UpdateDateTime, UpdatePeople) VALUES
    (1, 'm', 1709258400000, 0, '提醒', '周末加班', 'S', 1708390800000, 'u', NULL, NULL),
    (2, 'm', 1709344800000, 1, '生日', '林小满生日', 'S', 1708390800000, 'u', NULL, NULL);
)sql";

// The store's administrator and the roles the staff stage binds.
const char* const kTavik = R"sql(
INSERT INTO sys_tenant (id, tenant_code, tenant_name, status) VALUES (7, 'S7', '七号店', 1);
INSERT INTO sys_role (id, role_code, role_name, status) VALUES (1, 'STORE_ADMIN', '店长', 1),
    (2, 'STORE_USER', '店员', 1), (3, 'ROLE_FINANCE', '财务', 1), (5, 'ROLE_CASHIER', '收银', 1);
INSERT INTO sys_user_tenant_role (id, tenant_id, user_id, role_id) VALUES (1, 7, 1, 1);
INSERT INTO sys_dict_item (id, dict_id, tenant_id, item_label, item_value, sort, status) VALUES
    (9001, 910000000000000001, NULL, '接待', 'RECEPTION', 1, 1);
)sql";

class OneClickDbTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(useTavik(tavik));
        auto standin = velmora::testing::LegacyStandIn::create(QString::fromUtf8(kLegacy));
        ASSERT_TRUE(standin) << standin.error().text().toStdString();
        legacy = *standin;
        installed.emplace(*legacy);
        ASSERT_TRUE(installed->status()) << installed->status().error().text().toStdString();
        auto st = velmora::testing::execScript(tavik->admin(), QString::fromUtf8(kTavik));
        ASSERT_TRUE(st) << st.error().text().toStdString();
        auto admin = tavik->admin().exec(
            QStringLiteral("INSERT INTO sys_user (id, username, password, status, real_name) "
                           "VALUES (1, 'boss', ?, 1, '王店长')"),
            {velmora::testing::bcryptHash("$2b$", QStringLiteral("right-pw"))});
        ASSERT_TRUE(admin) << admin.error().text().toStdString();
    }
    void TearDown() override {
        WindowTest::TearDown();
        installed.reset();
        legacy.reset();
        tavik.reset();
    }

    void logIn() {
        open();
        const auto& s = tavik->server();
        win->connHostEdit->setText(s.host);
        win->connPortEdit->setText(QString::number(s.port));
        win->connDBEdit->setText(tavik->name());
        win->connUserEdit->setText(s.user);
        win->connPassEdit->setText(s.password);
        win->userEdit->setText(QStringLiteral("boss"));
        win->passEdit->setText(QStringLiteral("right-pw"));
        win->loginBtn->click();
        ASSERT_TRUE(win->login.has_value()) << win->loginStatus->text().toStdString();
        win->mssqlHostEdit->setText(QStringLiteral("legacy.test"));
        win->mssqlPortEdit->setText(QStringLiteral("1433"));
        win->mssqlUserEdit->setText(QStringLiteral("sa"));
        win->mssqlPassEdit->setText(QStringLiteral("p@ss:w/rd"));
        win->mssqlDBEdit->setText(QStringLiteral("StoreDb"));
        // The summary the login started lands before the sync begins.
        ASSERT_TRUE(waitUntil([&] { return win->syncSummaryLabel->text().contains(u'共'); }));
    }

    // Clicks the button and waits for the final box; the start box comes
    // first.
    velmora::testing::Box sync() {
        const size_t before = dialogs.boxes.size();
        win->oneClickBtn->click();
        EXPECT_EQ(dialogs.boxes.size(), before + 1);
        if (dialogs.boxes.size() == before + 1) {
            EXPECT_EQ(dialogs.boxes.back().title, QStringLiteral("一键同步"));
            EXPECT_TRUE(dialogs.boxes.back().text.contains(QStringLiteral("「七号店」")));
        }
        EXPECT_TRUE(waitUntil([&] { return dialogs.boxes.size() == before + 2; }, 120000));
        if (dialogs.boxes.size() < before + 2) return {};
        return dialogs.boxes.back();
    }

    // Row count and checksum of every table of the store's database.
    std::map<QString, std::pair<qint64, QString>> snapshot() {
        std::map<QString, std::pair<qint64, QString>> out;
        for (const auto& [table, sum] : velmora::testing::tableChecksums(tavik->admin())) {
            auto n = tavik->admin().query(QStringLiteral("SELECT COUNT(*) FROM `%1`").arg(table));
            EXPECT_TRUE(n) << table.toStdString();
            if (n) out[table] = {n->rows.at(0).at(0).toLongLong(), sum};
        }
        return out;
    }

    QStringList tableRows() {
        QStringList out;
        for (int r = 0; r < win->erpModel->RowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < 4; ++c) cells << win->erpModel->Value(r, c);
            out << cells.join(u'|');
        }
        return out;
    }

    // "order|sort|mobile|card" of every order-customer row.
    QStringList customers() {
        QStringList out;
        auto r = tavik->admin().query(QStringLiteral(
            "SELECT o.order_no, c.sort, IFNULL(c.mobile, 'NULL'), IFNULL(c.member_card_no, 'NULL') "
            "FROM biz_order_customer c JOIN biz_order o ON o.id = c.order_id "
            "ORDER BY o.order_no, c.sort"));
        EXPECT_TRUE(r);
        if (!r) return out;
        for (const QVariantList& row : r->rows) {
            QStringList cells;
            for (int i = 0; i < row.size(); ++i) cells << db::nullTextAt(row, i);
            out << cells.join(u'|');
        }
        return out;
    }

    // The final text of a run over a store that has everything, the card
    // step reporting `cards`.
    static QString rerunText(const char* cards) {
        return QStringLiteral(
                   "✅ 门店：七号店\n\n"
                   "① 基础资料：商品 0、景点 0、套系 0、套系内容 0 个套系、拍摄次数 0 "
                   "个套系（每拍入册/底片 0 行、服装套数 0 行、新建分类 0）\n"
                   "② 员工：老库 2 人（在职 2）：新建 0、复用 2、角色 0、岗位 0\n"
                   "③ 订单：新导入 0 单、已转单补状态 0 单（无变化 3 单）、失败 0 单\n"
                   "④ 订单人员：订单行补 0 条、拍摄记录补 0 条\n"
                   "⑤ 日历图钉：新增 0、跳过 2\n"
                   "⑥ 会员档案与流水：订单客户行卡号：%1、已有但不同 1 行（不覆盖）；会员卡 2 "
                   "张（新建 0、补资料 0）、存款 0、消费 0、提现 0、抹账 0、积分 0\n"
                   "⑦ P数与人员id/完整性：手机号 0 条、人员id 0 条、P数 0 行、完整性扫描 3 "
                   "单无缺失\n\n"
                   "门店订单进度：共 3 单：已完成 1、未完成 2（待拍摄 0、待选片 1、待取件 1）")
            .arg(QString::fromUtf8(cards));
    }

    std::unique_ptr<velmora::testing::TavikDb> tavik;
    std::shared_ptr<velmora::testing::LegacyStandIn> legacy;
    std::optional<velmora::testing::LegacyStandIn::DoorInstallation> installed;
};

// A store PC without any SQL Server ODBC driver (the driver manager lists
// only another): the legacy test, the attach and the one-click sync stop at
// the legacy connection with the one error that names what to install,
// dialling nothing and writing nothing. The driver manager reads its list
// once per process, so the check runs in a process of its own.
TEST_F(OneClickDbTest, WithoutASqlServerDriverEachLegacyStepNamesWhatToInstallAndWritesNothing) {
    const QString noDriver = QStringLiteral(
        "本机没有可用的 SQL Server ODBC 驱动：请安装微软的「ODBC Driver 18 for SQL "
        "Server」或「ODBC Driver 17 for SQL Server」后再连老库");
    const velmora::testing::DriverList drivers("[PostgreSQL Unicode]\nDriver=psqlodbcw.so\n");
    const auto check = [&]() -> std::string {
        const std::string failure = [&]() -> std::string {
            logIn();
            if (HasFailure() || !win->login) return "the login failed";
            const auto untouched = snapshot();
            const int savedAtLogin = saves;
            legacy->clearLog();

            win->testMSSQLBtn->click();
            if (!waitUntil([&] { return dialogs.boxes.size() == 1; }))
                return "the test showed no box";
            const velmora::testing::Box tested = dialogs.boxes.back();
            if (tested.icon != ui::Icon::Error ||
                tested.text != QStringLiteral("连接失败：\n") + noDriver)
                return "the test's box: " + tested.text.toStdString();
            // As the store's administrator sees it.
            velmora::testing::showBox(tested, QStringLiteral("no-driver-test-box"));

            const auto mdf = dir.path() / "Store1.mdf";
            velmora::testing::writeFile(mdf, "mdf");
            win->mdfPathEdit->setText(QString::fromStdString(mdf.string()));
            win->mdfDBEdit->setText(QStringLiteral("Store1"));
            win->attachMDFBtn->click();
            if (!waitUntil([&] { return dialogs.boxes.size() == 2; }))
                return "the attach showed no box";
            const velmora::testing::Box attached = dialogs.boxes.back();
            if (attached.icon != ui::Icon::Error || !attached.text.contains(noDriver))
                return "the attach's box: " + attached.text.toStdString();

            const velmora::testing::Box synced = sync();
            if (synced.icon != ui::Icon::Warning || !synced.text.contains(noDriver))
                return "the sync's box: " + synced.text.toStdString();
            // Every call that reads the legacy store failed with that
            // error; the order staff found no orders to fill.
            const QStringList fails =
                synced.text.section(QStringLiteral("⚠️ 有失败项：\n"), 1)
                    .section(QStringLiteral("\n\n"), 0, 0)
                    .split(u'\n');
            QStringList want;
            for (const char* step : {"基础资料", "员工", "订单核对"})
                want << QString::fromUtf8(step) + QStringLiteral("：连接老库失败: ") + noDriver;
            want << QStringLiteral("订单人员：生产库本门店还没有订单行，请先导入订单");
            for (const char* step :
                 {"日历图钉", "会员卡号回填", "会员档案与流水", "P数补录", "完整性扫描"})
                want << QString::fromUtf8(step) + QStringLiteral("：连接老库失败: ") + noDriver;
            if (fails != want) return "the failures: " + fails.join(u'|').toStdString();

            if (snapshot() != untouched) return "the store's database changed";
            if (!legacy->statements().isEmpty())
                return "the legacy store was read: " +
                       legacy->statements().join(u'|').toStdString();
            if (logBox().contains(QStringLiteral("老库 ODBC 驱动"))) return "a driver was logged";
            if (saves != savedAtLogin) return "the settings were saved";
            return HasFailure() ? "a check of the window failed" : "";
        }();
        // This process ends here: what the fixture made goes first.
        TearDown();
        return failure;
    };
    EXPECT_IN_OWN_PROCESS(check());
}

TEST_F(OneClickDbTest, FirstRunMigratesTheStoreAndASecondWritesNothing) {
    ASSERT_NO_FATAL_FAILURE(logIn());
    {
        erpsync::SyncOptions o = win->buildSyncERPOptions();
        auto pre =
            app::productionSyncEngines().syncOrdersBatch(o, {QStringLiteral("C004")}, {}, {});
        ASSERT_TRUE(pre && pre->Ok == 1);
    }
    // An earlier version left C004 without page counts and without the main
    // customer's mobile; since then the album was picked up in the legacy
    // system.
    ASSERT_TRUE(
        tavik->admin().exec(QStringLiteral("UPDATE biz_order_line_product SET page_count = NULL")));
    ASSERT_TRUE(tavik->admin().exec(
        QStringLiteral("UPDATE biz_order_customer SET mobile = NULL WHERE sort = 0")));
    ASSERT_TRUE(legacy->exec(QStringLiteral(
        "UPDATE tb_ErpOrderProductList SET OPlist_PickupStatus = 1, OPlist_PickupTime = "
        "'2024-02-01 10:00:00', OPlist_PickupName = 'E01' WHERE ID = 5")));

    const auto untouched = snapshot();
    const velmora::testing::Box first = sync();
    EXPECT_EQ(first.icon, ui::Icon::Information);
    // ① four new categories: the two product classes, the series class and
    // the scenic spots' own. ② each account is a store user, zhao also a
    // cashier. ③ C004, which the earlier import left without staff, gets
    // them with its refresh, as an import would choose them, so ④ finds
    // nothing left; ⑦ is C004's page counts and main mobile; A001 has no page
    // count.
    EXPECT_EQ(
        first.text,
        QStringLiteral(
            "✅ 门店：七号店\n\n"
            "① 基础资料：商品 2、景点 1、套系 1、套系内容 1 个套系、拍摄次数 1 "
            "个套系（每拍入册/底片 1 行、服装套数 1 行、新建分类 4）\n"
            "② 员工：老库 2 人（在职 2）：新建 2、复用 0、角色 3、岗位 2\n"
            "③ 订单：新导入 2 单、已转单补状态 1 单（无变化 0 单）、失败 0 单\n"
            "④ 订单人员：订单行补 0 条、拍摄记录补 0 条\n"
            "⑤ 日历图钉：新增 2、跳过 0\n"
            "⑥ 会员档案与流水：订单客户行卡号：补写 0 行、已有卡号跳过 4 行、已有但不同 1 "
            "行（不覆盖）；会员卡 2 张（新建 0、补资料 0）、存款 1、消费 1、提现 0、抹账 0、积分 "
            "1；兜底消费 0、期初结转 1（0 位会员无老库台账）\n"
            "⑦ P数与人员id/完整性：手机号 1 条、人员id 2 条、P数 1 行、完整性扫描 3 单无缺失\n\n"
            "门店订单进度：共 3 单：已完成 1、未完成 2（待拍摄 0、待选片 1、待取件 1）"))
        << first.text.toStdString();
    EXPECT_EQ(statusText(), QStringLiteral("一键同步完成：新导入 2、补状态 1；门店未完成 2 单"));
    EXPECT_EQ(
        win->syncSummaryLabel->text(),
        QStringLiteral("门店订单进度（2025-03-07 09:05）：共 3 单：已完成 1、未完成 2（待拍摄 "
                       "0、待选片 1、待取件 1）"));
    EXPECT_EQ(tableRows(),
              (QStringList{
                  "B002|2024-01-06 10:00:00|正常|已转换", "A001|2024-01-05 10:00:00|正常|已转换",
                  "C004|2023-12-20 10:00:00|正常|已转换", "R003|2024-01-08 10:00:00|退货|不导入"}));
    QDir().mkpath(QStringLiteral(VELMORA_SCREENSHOT_DIR));
    EXPECT_TRUE(win->mw->grab().save(QStringLiteral(VELMORA_SCREENSHOT_DIR "/sync-done.png")));

    const auto before = snapshot();
    EXPECT_NE(before, untouched);
    const QStringList customersBefore = customers();

    // Run 2 has one write to make: stage 7 of run 1 gave C004's main row the
    // mobile of C1, the legacy customer whose card the order carries, after
    // stage 6 had looked for rows with that mobile. The card step puts the
    // card there now; nothing else is written.
    const velmora::testing::Box second = sync();
    EXPECT_EQ(second.text, rerunText("补写 1 行、已有卡号跳过 4 行")) << second.text.toStdString();
    const auto after = snapshot();
    ASSERT_GT(before.size(), 30u);
    for (const auto& [table, state] : before) {
        if (table != QLatin1String("biz_order_customer")) {
            EXPECT_EQ(after.at(table), state) << table.toStdString();
        }
    }
    QStringList customersWant = customersBefore;
    ASSERT_EQ(customersWant.count(QStringLiteral("C004|0|13800000001|NULL")), 1);
    customersWant.replace(customersWant.indexOf(QStringLiteral("C004|0|13800000001|NULL")),
                          QStringLiteral("C004|0|13800000001|VIP-1"));
    EXPECT_EQ(customers(), customersWant);

    const velmora::testing::Box third = sync();
    EXPECT_EQ(third.text, rerunText("补写 0 行、已有卡号跳过 5 行")) << third.text.toStdString();
    const auto last = snapshot();
    for (const auto& [table, state] : after) {
        EXPECT_EQ(last.at(table), state) << table.toStdString();
    }
    EXPECT_EQ(statusText(), QStringLiteral("一键同步完成：新导入 0、补状态 0；门店未完成 2 单"));
}

}  // namespace
