// The legacy connection lost in the middle of a read, through the production
// client at the stand-in's door, in the one-click sync of a small store. The
// sync fails the part it was reading (its stage, its orders, its check) and
// says so in the stage's line and in the box, writes nothing of it, and the
// next plain sync leaves every table as one uninterrupted sync leaves it.
// Where the store's schema lacks the newer columns, the older forms of the
// reads still serve.
#include "app/oneclick_sync.h"

#include "support/legacy_store.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace velmora {
namespace {

using testing::LegacyStoreTest;
using testing::TavikDb;
using testing::tds::Drop;

// Every stage has work: two products, a scenic spot, a series with a shoot
// round and a product; three staff, sun disabled; two orders with digital
// rows and scenic values of their shootings; a calendar pin; two member cards, VIP-2 without
// a ledger (the carry-over opens its balance).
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
    (1, 3, 'P01', 'P01', '婚纱套系', '', '第一次拍摄', 1, 20, 30),
    (2, 0, 'P01', 'P01', '婚纱套系', 'PR1', '相册', 2, 0, 0);

INSERT INTO tb_ErpDepartment (ID, Dt_Name) VALUES (1, '门市部'), (2, '摄影部');
INSERT INTO tb_ErpRolePermission (Rp_RoleMark, Rp_RoleName) VALUES ('R1', '收银');
INSERT INTO tb_UserRightsTable (Urt_UID, Urt_BelongRoles) VALUES ('E01', 'R1');
INSERT INTO tb_ErpUser (User_Account, User_Name, User_EmployeeID, User_Telephone, User_Status,
    User_IsDisable, User_Department) VALUES
    ('zhao', '赵一', 'E01', '13700000001', '在职', 0, '1'),
    ('qian', '钱二', 'E02', '13700000002', '在职', 0, '2'),
    ('sun', '孙三', 'E03', '13700000003', '在职', 1, '2');

INSERT INTO tb_ErpSystemCategory (Sc_ClassCode, Sc_ClassName) VALUES ('1001', '微信'),
    ('1002', '现金');
INSERT INTO tb_ErpOrder (Ord_Number, Ord_IsReturnOrder, Ord_SeriesPrice, Ord_SeriesName,
    Ord_CreateDateTime, Ord_OrderPersonName) VALUES
    ('A001', 0, 599, '婚纱套系', '2024-01-05 10:00:00', '赵一'),
    ('B002', 0, 3999, '婚纱套系', '2024-01-06 10:00:00', '钱二');
INSERT INTO tb_ErpOrderProductList (ID, OPlist_OrderNumber, OPlist_ViceNumber, OPlist_ProdName,
    OPlist_ProdSoldPrice, OPlist_ProdQuantity, OPlist_PickupStatus, OPlist_PickupTime,
    OPlist_PickupName, OPlist_UniquelyIdentity, OPlist_OriginalP) VALUES
    (1, 'A001', 'A001_1', '相册', 599, 1, 0, NULL, NULL, 'UA1', NULL),
    (2, 'B002', 'B002_1', '相册', 2000, 1, 1, '2024-03-01 15:00:00', 'E01', 'UB1', 30),
    (3, 'B002', 'B002_1', '摆台', 500, 2, 0, NULL, NULL, 'UB2', 12);
INSERT INTO tb_ErpPayment (ID, Pay_OrdNumber, Pay_Category, Pay_AmountOf, Pay_ThePayee,
    Pay_PaymentMethod, Pay_McNumber, Pay_CreateDatetime) VALUES
    (1, 'A001', '全款', 599, 'E01', '1001', NULL, '2024-01-05 10:05:00'),
    (2, 'B002', '预约收款', 1000, 'E02', '1001', NULL, '2024-01-06 10:05:00'),
    (3, 'B002', '全款', 2999, 'E02', '1002', 'VIP-2', '2024-01-10 11:00:00');
INSERT INTO tb_ErpCustomerGroup (GP_OrderNumber, GP_CustomerGroupID) VALUES
    ('A001', 'GA'), ('B002', 'GB');
INSERT INTO tb_ErpCustomerGroupMembers (GM_CustomerGroupID, GM_CustomerID, GM_Master,
    GM_ProtagonistCustomer) VALUES ('GA', 'C1', 1, 1), ('GB', 'C2', 1, 1);
INSERT INTO tb_ErpCustomer (Cus_CustomerNumber, Cus_Name, Cus_Telephone, Cus_Sex) VALUES
    ('C1', '林小满', '13800000001', 1), ('C2', '周大川', '13900000002', 0);
INSERT INTO tb_ErpMemberCard (ID, Mc_CustomerNumber, Mc_Number, Mc_CradNumber, Mc_Status,
    Mc_Money, Mc_CreateDatetime) VALUES
    (1, 'C1', 'M1', 'VIP-1', 1, 900, '2023-01-01 00:00:00'),
    (2, 'C2', 'M2', 'VIP-2', 1, 1000.5, '2023-02-01 00:00:00');
INSERT INTO tb_ErpMemberCardAmountChangeLOG (ID, Mcacl_Number, Mcacl_Type, Mcacl_OriginalAmount,
    Mcacl_ExistingAmount, Mcacl_UseAmount, Mcacl_GiveAmount, Mcacl_PaymentMethod,
    Mcacl_OrderNumber, Mcacl_Remark, Mcacl_CreateName, Mcacl_CreateDatetime) VALUES
    (1, 'M1', '0', 0, 1100, 1000, 100, '1001', NULL, '预充值', 'E01', '2023-01-05 10:00:00'),
    (2, 'M1', '4', 1100, 900, 200, 0, NULL, 'A001', '拍照', 'E01', '2023-02-01 09:00:00');
INSERT INTO tb_ErpOrdersPhotography (Ordpg_Number, Ordpg_ViceNumber, Ordpg_PhotographyTime,
    Ordpg_PhotographyStatus, Ordpg_Photographer, Ordpg_Sights) VALUES
    ('A001', 'A001_1', '2024-01-15 10:00:00', 1, 'E02', '海边'),
    ('B002', 'B002_1', '2024-01-20 10:00:00', 1, 'E01', ' 老街 ');
INSERT INTO tb_ErpOrderDigital (Ordv_Number, Ordv_ViceNumber, Ordv_IntoRegisterQuantity,
    Ordv_IntoRegisterAddPickQuantity, Ordv_IntoBottomQuantity, Ordv_IntoBottomAddPickQuantity,
    Ordv_FilmSelectionStatus, Ordv_FilmSelectionTime, Ordv_FilmSelectionName) VALUES
    ('A001', 'A001_1', 10, 0, 15, 0, 1, '2024-01-18 14:00:00', 'E02'),
    ('B002', 'B002_1', 20, 5, 30, 0, 0, NULL, NULL);
INSERT INTO tb_ThumbtackRecord (ID, ThumbtackMark, DateTimeMark, ThumbtackType, ThumbtackTitle,
    ThumbtackInfo, ShopID, CreateDateTime, CreatePeople, UpdateDateTime, UpdatePeople) VALUES
    (1, 'm', 1709258400000, 0, '提醒', '周末加班', 'S', 1708390800000, 'u', NULL, NULL);
)sql";

// The store, its administrator and the roles the staff stage binds.
const char* const kTavik = R"sql(
INSERT INTO sys_tenant (id, tenant_code, tenant_name, status) VALUES (7, 'S7', '七号店', 1);
INSERT INTO sys_role (id, role_code, role_name, status) VALUES (1, 'STORE_ADMIN', '店长', 1),
    (2, 'STORE_USER', '店员', 1), (3, 'ROLE_FINANCE', '财务', 1), (5, 'ROLE_CASHIER', '收银', 1);
INSERT INTO sys_user (id, username, password, status, real_name) VALUES
    (1, 'boss', 'x', 1, '王店长');
INSERT INTO sys_user_tenant_role (id, tenant_id, user_id, role_id) VALUES (1, 7, 1, 1);
INSERT INTO sys_dict_item (id, dict_id, tenant_id, item_label, item_value, sort, status) VALUES
    (9001, 910000000000000001, NULL, '接待', 'RECEPTION', 1, 1);
)sql";

// What every table holds, comparable between two databases synced from the
// same store: each table's rows as texts, in order. An id the sync made
// (not one of the fixture's) reads as its table and a digest of its row,
// found again wherever a cell or a text names it, so that a row pointing at
// another parent differs; any other long number the sync generated (in the
// codes it makes) reads "<n>"; a time the sync wrote reads "<now>", a password
// hash "<bcrypt>". When a row was last written is no content: a re-run that
// completes a row (its operators, its order) writes it later than one sync.
using Contents = std::map<QString, QStringList>;

Contents contentsOf(db::Pool& pool, const QSet<QString>& fixtureIds, const QString& since) {
    struct Table {
        QString name;
        qsizetype idColumn = -1;
        std::vector<QStringList> rows;
    };
    static const QRegularExpression moment(
        QStringLiteral(R"(\A\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d+)?\z)"));
    // A new account's password: salted anew by each sync.
    static const QRegularExpression bcrypt(QStringLiteral(R"(\A\$2[aby]\$\d\d\$)"));
    std::vector<Table> tables;
    QHash<QString, QString> label;  // new id → its name
    for (const QString& name : testing::baseTables(pool)) {
        auto rs = pool.query(QStringLiteral("SELECT * FROM `%1`").arg(name));
        EXPECT_TRUE(rs) << name.toStdString();
        if (!rs) continue;
        Table t{name, rs->columns.indexOf(QStringLiteral("id")), {}};
        const qsizetype updated = rs->columns.indexOf(QStringLiteral("update_time"));
        for (const QVariantList& row : rs->rows) {
            QStringList cells;
            for (int i = 0; i < row.size(); ++i) {
                QString cell = row.at(i).isNull() ? QStringLiteral("NULL") : db::nullTextAt(row, i);
                if (i == updated) cell = QStringLiteral("<updated>");
                if (moment.match(cell).hasMatch() && cell >= since) cell = QStringLiteral("<now>");
                if (bcrypt.match(cell).hasMatch()) cell = QStringLiteral("<bcrypt>");
                cells << cell;
            }
            if (t.idColumn >= 0 && cells[t.idColumn].size() >= 12 &&
                !fixtureIds.contains(cells[t.idColumn])) {
                label.insert(cells[t.idColumn], name);
            }
            t.rows.push_back(std::move(cells));
        }
        tables.push_back(std::move(t));
    }
    static const QRegularExpression digits(QStringLiteral(R"(\d{12,})"));
    const auto named = [&](const QStringList& row, qsizetype own) {
        QStringList out;
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (i == own) {
                out << QStringLiteral("#");
                continue;
            }
            QString cell = row[i];
            for (auto it = digits.globalMatch(row[i]); it.hasNext();) {
                const QString run = it.next().captured();
                if (label.contains(run)) {
                    cell.replace(run, u'<' + label.value(run) + u'>');
                } else if (!fixtureIds.contains(run)) {
                    cell.replace(run, QStringLiteral("<n>"));  // a generated code's number
                }
            }
            out << cell;
        }
        return out.join(u'|');
    };
    // Each round names an id by its row as the last round named the ids the
    // row holds: three rounds reach from a pick-up item to its order.
    for (int round = 0; round < 3; ++round) {
        QHash<QString, QString> next;
        for (const Table& t : tables) {
            if (t.idColumn < 0) continue;
            for (const QStringList& row : t.rows) {
                const QString id = row[t.idColumn];
                if (!label.contains(id)) continue;
                const QByteArray digest = QCryptographicHash::hash(named(row, t.idColumn).toUtf8(),
                                                                   QCryptographicHash::Md5)
                                              .toHex()
                                              .left(8);
                next.insert(id, t.name + u':' + QString::fromLatin1(digest));
            }
        }
        label = std::move(next);
    }
    Contents out;
    for (const Table& t : tables) {
        QStringList rows;
        for (const QStringList& row : t.rows) rows << named(row, t.idColumn);
        rows.sort();
        out[t.name] = rows;
    }
    return out;
}

// Table by table, so that a difference names its table.
void expectSameContents(const Contents& got, const Contents& want) {
    ASSERT_EQ(got.size(), want.size());
    for (const auto& [table, rows] : want) {
        EXPECT_EQ(got.at(table), rows) << table.toStdString();
    }
}

// A fault (or a schema, for a control) and what the sync must say of it.
using Fault = std::function<void(testing::LegacyStandIn&, testing::tds::Door&)>;

struct Case {
    const char* name = "";
    // The store's schema, for the clean sync too; the fault of the first
    // sync (none for a control).
    Fault schema = {};
    Fault fault = {};
    // The line it is about, ① to ⑦ as 0 to 6: it begins so and holds `has`.
    int line = 0;
    const char* starts = "";
    const char* has = "";
    const char* failure = "";  // an entry of the box's failure list begins so
    const char* logged = "";   // a log line holds this
    // The rows of the failed unit, which must not be in Tavik.
    const char* unit = nullptr;
};

Fault dropOn(const char* pattern, Drop how = {}) {
    return [=](testing::LegacyStandIn&, testing::tds::Door& door) {
        door.dropOn(QRegularExpression(QString::fromUtf8(pattern)), how);
    };
}

Fault dropColumns(const char* table, std::vector<const char*> columns) {
    return [=](testing::LegacyStandIn& s, testing::tds::Door&) {
        for (const char* c : columns) {
            ASSERT_TRUE(s.dropColumn(QString::fromUtf8(table), QString::fromUtf8(c)));
        }
    };
}

const char* const kStaffRows =
    "SELECT username FROM sys_user WHERE username IN ('zhao', 'qian', 'sun')";
const char* const kOrderRows = "SELECT order_no FROM biz_order";

const Case kCases[] = {
    // The older forms of the user query lack User_IsDisable: taken on a lost
    // connection, they made sun an active account for good.
    {.name = "staff: the user query cut off",
     .fault = dropOn("User_IsDisable"),
     .line = 1,
     .starts = "失败：读取老库员工表失败: ",
     .failure = "员工：读取老库员工表失败: ",
     .unit = kStaffRows},
    {.name = "staff: every connection lost at the user query",
     .fault = dropOn("User_IsDisable", {.rowsPart = Drop::kBeforeAnswer, .everyConnection = true}),
     .line = 1,
     .starts = "失败：读取老库员工表失败: ",
     .failure = "员工：读取老库员工表失败: ",
     .unit = kStaffRows},
    // The older form of the items lacks the give type and the quantities.
    {.name = "base data: the package items lost before the answer",
     .fault = dropOn("COALESCE\\(Pgm_GiveType", {.rowsPart = Drop::kBeforeAnswer}),
     .line = 0,
     .starts = "失败：读取老库套系内容失败: ",
     .failure = "基础资料：读取老库套系内容失败: ",
     .unit = "SELECT series_name FROM biz_series"},
    // A later sync would number the order values' spots after the others.
    {.name = "base data: the scenic values of the shootings cut off",
     .fault = dropOn("\\ASELECT DISTINCT LTRIM\\(RTRIM\\(Ordpg_Sights\\)\\)"),
     .line = 0,
     .starts = "失败：读取老库订单景点值失败: ",
     .failure = "基础资料：读取老库订单景点值失败: ",
     .unit = "SELECT scenic_name FROM biz_scenic"},
    // The older form of the digital rows lacks the vice numbers and the
    // selection times.
    {.name = "orders: the digital rows cut off",
     .fault = dropOn("Ordv_FilmSelectionName"),
     .line = 2,
     .starts = "新导入 0 单、",
     .has = "失败 2 单",
     .failure = "新订单失败 2 单：A001、B002",
     .logged = "A001：❌ 同步失败（",
     .unit = kOrderRows},
    // Written without them, the lines would keep their album and negative
    // counts empty for good.
    {.name = "orders: the selection sums cut off",
     .fault = dropOn("\\ASELECT Ordv_Number, COALESCE\\(Ordv_IntoRegisterQuantity"),
     .line = 2,
     .starts = "新导入 0 单、",
     .has = "失败 2 单",
     .failure = "新订单失败 2 单：A001、B002",
     .logged = "B002：❌ 同步失败（读取选片张数失败: ",
     .unit = kOrderRows},
    // A carry-over over card numbers half written books payments no later
    // sync withdraws.
    {.name = "members: the order customers' cards cut off",
     .fault = dropOn("\\ASELECT o\\.Ord_Number, CONVERT\\(nvarchar\\(30\\), gm\\.GM_CustomerID\\)"),
     .line = 5,
     .starts = "订单客户行卡号：失败：",
     .has = "；会员卡号回填失败，本次不做兜底结转",
     .failure = "会员卡号回填：",
     .logged = "⚠️ "
               "会员卡号回填失败，本次不做兜底结转（下次同步补齐卡号后再结转）",
     .unit = "SELECT flow_no FROM biz_member_deposit_record WHERE flow_no LIKE 'QC%' UNION ALL "
             "SELECT flow_no FROM biz_member_consumption_record WHERE flow_no NOT LIKE 'HIS-%'"},
    // A comparison that did not run found nothing missing only in words.
    {.name = "integrity scan: the product rows cut off",
     .fault = dropOn(
         "\\ASELECT OPlist_OrderNumber, OPlist_UniquelyIdentity FROM tb_ErpOrderProductList\\z"),
     .line = 6,
     .has = "、⚠️ 漏单 0、商品行未比对、拍摄记录缺失 0 单",
     .failure = "完整性扫描：读老库商品明细失败: "},
    {.name = "integrity scan: the shoot rows cut off",
     .fault = dropOn("\\ASELECT Ordpg_Number, Ordpg_ViceNumber FROM tb_ErpOrdersPhotography WHERE"),
     .line = 6,
     .has = "、⚠️ 漏单 0、商品行缺失 0 单、拍摄记录未比对",
     .failure = "完整性扫描：读老库拍摄记录失败: "},
    // Controls: a store whose schema lacks the newer columns still takes
    // the older forms.
    {.name = "older schema: no User_IsDisable",
     .schema = dropColumns("tb_ErpUser", {"User_IsDisable"}),
     .line = 1,
     .starts = "老库 3 人（在职 3）：新建 3、"},
    {.name = "older schema: package items without their newer columns",
     .schema = dropColumns("tb_ErpPackagesGiftMerchandise", {"Pgm_GiveType", "Pgm_PackagesCode",
                                                             "Pgm_PackagesName", "Pgm_Quantity"}),
     .line = 0,
     .starts = "商品 2、景点 2、套系 1、套系内容 1 个套系、"},
    {.name = "older schema: digital rows without vice numbers",
     .schema = dropColumns("tb_ErpOrderDigital",
                           {"Ordv_ViceNumber", "Ordv_FilmSelectionTime", "Ordv_FilmSelectionName"}),
     .line = 2,
     .starts = "新导入 2 单、",
     .has = "失败 0 单"},
};

class LostConnectionTest : public LegacyStoreTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        LegacyStoreTest::SetUp();
        if (HasFatalFailure()) return;
        legacySql(QString::fromUtf8(kLegacy));
        sql(QString::fromUtf8(kTavik));
        auto since = admin().queryRow(
            QStringLiteral("SELECT DATE_FORMAT(NOW() - INTERVAL 5 SECOND, '%Y-%m-%d %H:%i:%s')"));
        ASSERT_TRUE(since) << since.error().text().toStdString();
        since_ = db::nullTextAt(*since, 0);
        auto ids = admin().query(QStringLiteral(
            "SELECT id FROM sys_tenant UNION SELECT id FROM sys_role UNION SELECT id FROM "
            "sys_user UNION SELECT id FROM sys_user_tenant_role UNION SELECT id FROM "
            "sys_dict_item"));
        ASSERT_TRUE(ids) << ids.error().text().toStdString();
        for (const QVariantList& row : ids->rows) fixtureIds_.insert(db::nullTextAt(row, 0));
    }

    // The whole one-click sync into `db`, as the window runs it; its log
    // lines into `log`.
    app::SyncReport sync(const TavikDb& db, QStringList* log = nullptr) {
        erpsync::SyncOptions o = options();
        o.DBName = db.name();
        app::SyncSink none;
        return app::runOneClickSync(
            app::productionEngines(), o, [] { return false; },
            [log](const QString& line) {
                if (log) *log << line;
            },
            none);
    }

    Contents contents(db::Pool& pool) { return contentsOf(pool, fixtureIds_, since_); }

    QString since_;
    QSet<QString> fixtureIds_;
};

QString lineOf(const app::SyncReport& r, int line) {
    const QString lines[] = {r.baseLine, r.staffLine, r.orderLine, r.fillLine,
                             r.pinLine,  r.flowLine,  r.extraLine};
    return lines[line];
}

TEST_P(LostConnectionTest, TheStageSaysSoWritesNothingOfItAndAReRunIsOneCleanSync) {
    const Case& c = GetParam();
    if (c.schema) {
        ASSERT_NO_FATAL_FAILURE(c.schema(standin(), door()));
    }

    // One uninterrupted sync of the same store, into a database of its own.
    auto clean = TavikDb::create();
    ASSERT_TRUE(clean) << clean.error().text().toStdString();
    ASSERT_TRUE(testing::execScript((*clean)->admin(), QString::fromUtf8(kTavik)));
    const app::SyncReport witness = sync(**clean);
    ASSERT_TRUE(witness.fails.isEmpty()) << witness.fails.join(u'\n').toStdString();
    const Contents want = contents((*clean)->admin());

    if (c.fault) c.fault(standin(), door());
    QStringList log;
    const app::SyncReport first = sync(tavik(), &log);
    door().clearDrops();
    const app::SyncOutcome shown = app::syncOutcome(QStringLiteral("七号店"), first);
    const QString line = lineOf(first, c.line);
    EXPECT_TRUE(line.startsWith(QString::fromUtf8(c.starts))) << line.toStdString();
    EXPECT_TRUE(line.contains(QString::fromUtf8(c.has))) << line.toStdString();
    // The box shows the line and lists the failure; a fault is never ✅.
    EXPECT_TRUE(shown.text.contains(line)) << shown.text.toStdString();
    EXPECT_EQ(shown.warning, bool(c.fault)) << shown.text.toStdString();
    if (c.fault) {
        EXPECT_TRUE(shown.text.contains(QStringLiteral("\n⚠️ 有失败项：\n")))
            << shown.text.toStdString();
        EXPECT_TRUE(shown.text.contains(u'\n' + QString::fromUtf8(c.failure)))
            << shown.text.toStdString();
    } else {
        EXPECT_TRUE(first.fails.isEmpty()) << first.fails.join(u'\n').toStdString();
    }
    if (*c.logged) {
        EXPECT_FALSE(log.filter(QString::fromUtf8(c.logged)).isEmpty())
            << log.join(u'\n').toStdString();
    }
    if (c.unit) {
        EXPECT_EQ(rows(QString::fromUtf8(c.unit)), Rows{});
    }

    // A plain sync after the fault: every table as one clean sync leaves it.
    const app::SyncReport again = sync(tavik());
    EXPECT_TRUE(again.fails.isEmpty()) << again.fails.join(u'\n').toStdString();
    expectSameContents(contents(admin()), want);
}

INSTANTIATE_TEST_SUITE_P(, LostConnectionTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             std::string n;
                             for (const char* p = i.param.name; *p; ++p) {
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return n;
                         });

}  // namespace
}  // namespace velmora
