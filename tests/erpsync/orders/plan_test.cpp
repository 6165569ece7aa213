#include "erpsync/orders/plan.h"

#include "erpsync/orders/plan_writer.h"

#include "support/legacy_rows.h"
#include "support/mariadb.h"

#include <gtest/gtest.h>

namespace velmora::erpsync {
namespace {

using testing::memberCard;

constexpr qint64 kTenant = 7;
// The day the plans are made, for the appointments' judgement.
const core::Clock kClock = [] { return QDateTime(QDate(2023, 6, 10), QTime(12, 0)); };

// A store that must not be read: every connection attempt fails and is counted.
class NoStoreDriver : public db::Driver {
public:
    explicit NoStoreDriver(int* connects) : connects_(connects) {}
    core::Status connect(const QString&) override {
        ++*connects_;
        return core::fail(QStringLiteral("这个测试不读门店库"));
    }

private:
    int* connects_;
};

class PlanTest : public ::testing::Test {
protected:
    int connects = 0;
    db::Pool pool{std::make_unique<NoStoreDriver>(&connects), 1, 1};
    storeLookups lookups;

    syncPlan plan(const erpOrderData& d) {
        auto p = buildPlan(pool, kTenant, QStringLiteral("A001"), d, kClock, &lookups);
        EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().text().toStdString());
        EXPECT_EQ(connects, 0) << "buildPlan read the store although it was given the lookups";
        return p ? std::move(*p) : syncPlan{};
    }
};

Row op(const QString& vice, const QString& uid, const QString& name = QStringLiteral("相册")) {
    return {{QStringLiteral("OPlist_OrderNumber"), QStringLiteral("A001")},
            {QStringLiteral("OPlist_ViceNumber"), vice},
            {QStringLiteral("OPlist_UniquelyIdentity"), uid},
            {QStringLiteral("OPlist_ProdName"), name}};
}

template <typename Row>
qint64 idOf(const Row& row) {
    return row.id;
}

qint64 uidNumber(const QVariant& uid, const QString& prefix) {
    const QString s = uid.toString();
    EXPECT_TRUE(s.startsWith(prefix)) << s.toStdString();
    return s.mid(prefix.size()).toLongLong();
}

// ---- customers ----

Row customer(const QString& no, const QString& name, const QString& sex, const QString& phone,
             const QString& birthday = {}) {
    return {{QStringLiteral("Cus_CustomerNumber"), u' ' + no + u' '},
            {QStringLiteral("Cus_Name"), name},
            {QStringLiteral("Cus_Sex"), sex},
            {QStringLiteral("Cus_Telephone"), phone},
            {QStringLiteral("Cus_Birthday"), birthday},
            {QStringLiteral("Cus_Region"), QStringLiteral(" 杭州 ")},
            {QStringLiteral("Cus_Address"), QStringLiteral("西湖路1号")}};
}

Row member(const QString& group, const QString& cust, bool master, bool protagonist) {
    return {{QStringLiteral("GM_CustomerGroupID"), group},
            {QStringLiteral("GM_CustomerID"), cust},
            {QStringLiteral("GM_Master"), master ? QStringLiteral("1") : QStringLiteral("0")},
            {QStringLiteral("GM_ProtagonistCustomer"),
             protagonist ? QStringLiteral("1") : QStringLiteral("0")}};
}

struct wantPerson {
    const char* name;
    QVariant sal;
    const char* mobile;
    QVariant card;
    QVariant gender;
};

TEST_F(PlanTest, CustomersFromGroups) {
    const Row baby = customer("C1", "宝宝", "True", "13800000001", "2023-01-10 00:00:00");
    const Row babyNoPhone = customer("C1", "宝宝", "True", "", "2023-01-10 00:00:00");
    const Row mother = customer("C2", "妈妈", "True", " 13900000002 ", "1990-05-06 00:00:00");
    const Row father = customer("C3", "爸爸", "False", "13700000003");
    const Rows cards{memberCard("C1", "VIP-1"), memberCard("C2", "VIP-2"),
                     memberCard("C3", "VIP-3")};
    const Rows groups{{{QStringLiteral("GP_CustomerGroupID"), QStringLiteral(" G1 ")}}};

    const struct {
        const char* name;
        Rows customers;
        Rows members;
        wantPerson child, parent;
        QVariant age;
        const char* attribute;
    } cases[] = {
        {"protagonist and master",
         {baby, mother, father},
         // C9 is flagged first but has no customer row: it is passed over;
         // C3 comes after the first master.
         {member("G1", "C9", true, true), member("G1", " C1 ", false, true),
          member("G1", "C2", true, false), member("G1", "C3", true, true)},
         {"宝宝", "BABY", "13800000001", "VIP-1", "女"},
         {"妈妈", "MOT", "13900000002", "VIP-2", "女"},
         "hundred_day",
         "member_customer"},
        {"protagonist without a phone takes the master's",
         {babyNoPhone, father},
         {member("G1", "C1", false, true), member("G1", "C3", true, false)},
         {"宝宝", "BABY", "13700000003", "VIP-1", "女"},
         {"爸爸", "DAD", "13700000003", "VIP-3", "男"},
         "hundred_day",
         "member_customer"},
        {"master only: both rows are the master",
         {father},
         {member("G1", "C3", true, false)},
         {"爸爸", "BABY", "13700000003", "VIP-3", "男"},
         {"爸爸", "DAD", "13700000003", "VIP-3", "男"},
         db::Null,
         "member_customer"},
        {"protagonist only: the parent is a copy without a customer number",
         {baby},
         {member("G1", "C1", false, true)},
         {"宝宝", "BABY", "13800000001", "VIP-1", "女"},
         {"宝宝", "MOT", "13800000001", db::Null, "女"},
         "hundred_day",
         "member_customer"},
        {"no groups",
         {mother},
         {},
         {"待补录", "BABY", "", db::Null, db::Null},
         {"待补录", db::Null, "", db::Null, db::Null},
         db::Null,
         "new_customer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        erpOrderData d;
        d.Order = {{QStringLiteral("Ord_CreateDateTime"), QStringLiteral("2023-04-01 10:00:00")}};
        d.Customers = c.customers;
        d.GroupMems = c.members;
        if (!c.members.isEmpty()) d.Groups = groups;
        d.MemberCards = cards;
        const syncPlan p = plan(d);
        ASSERT_EQ(p.Customers.size(), 2u);
        const wantPerson* want[] = {&c.child, &c.parent};
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            const ArgRow r = planArgs(p.Customers[i]);
            ASSERT_EQ(r.size(), 13);
            EXPECT_EQ(r[1].toLongLong(), kTenant);
            EXPECT_EQ(r[2].toLongLong(), p.OrderID);
            EXPECT_EQ(r[3].toInt(), i);
            EXPECT_EQ(r[4].toString(), QString::fromUtf8(want[i]->name));
            EXPECT_EQ(r[5], want[i]->sal);
            EXPECT_EQ(r[6], want[i]->gender);
            EXPECT_EQ(r[9].toString(), QString::fromUtf8(want[i]->mobile));
            EXPECT_FALSE(r[9].isNull());
            EXPECT_EQ(r[10], want[i]->card);
        }
        EXPECT_EQ(planArgs(p.Customers[0])[8], c.age);
        EXPECT_TRUE(planArgs(p.Customers[1])[8].isNull());
        EXPECT_EQ(p.CustomerAttribute, QString::fromUtf8(c.attribute));
        EXPECT_EQ(p.MainCustomerID, idOf(p.Customers[0]));
        EXPECT_EQ(p.MainCustomerName, QString::fromUtf8(c.child.name));
        EXPECT_EQ(p.MainCustomerMobile, QString::fromUtf8(c.child.mobile));
        EXPECT_EQ(p.ChildGender, c.child.gender.toString());
    }
}

TEST_F(PlanTest, CustomerTextsTrimmedAndCut) {
    erpOrderData d;
    d.Groups = {{{QStringLiteral("GP_CustomerGroupID"), QStringLiteral("G1")}}};
    d.GroupMems = {member("G1", "C1", true, true)};
    Row c = customer("C1", QString(70, u'名'), "", QString(40, u'1'), "2020-02-29 00:00:00");
    c[QStringLiteral("Cus_Address")] = QString(300, u'路');
    d.Customers = {c};
    d.MemberCards = {
        memberCard("C1", QStringLiteral("  ") + QString(70, u'K') + QStringLiteral("  "))};
    const syncPlan p = plan(d);
    const ArgRow r = planArgs(p.Customers[0]);
    EXPECT_EQ(r[4].toString(), QString(64, u'名'));
    EXPECT_EQ(r[7].toString(), QStringLiteral("2020-02-29"));
    EXPECT_EQ(r[9].toString(), QString(32, u'1'));
    EXPECT_EQ(r[10].toString(), QString(64, u'K'));
    EXPECT_EQ(r[11].toString(), QStringLiteral("杭州"));
    EXPECT_EQ(r[12].toString(), QString(255, u'路'));
    EXPECT_EQ(p.ChildRegion, QStringLiteral("杭州"));
    EXPECT_TRUE(r[6].isNull());  // unknown gender
    EXPECT_TRUE(planArgs(p.Customers[1])[5].isNull());
}

// ---- lines and products ----

TEST_F(PlanTest, LinesFromViceSuffixesInFirstSeenOrder) {
    erpOrderData d;
    d.Ops = {op("A001_1", "u1"), op("A001_2", "u2"), op(" A001_1 ", "u3"), op("A001", "u4")};
    const syncPlan p = plan(d);
    ASSERT_EQ(p.Lines.size(), 3u);
    const char* names[] = {"拍摄1次", "拍摄2次", "拍摄3次"};
    for (int k = 0; k < 3; ++k) {
        const ArgRow l = planArgs(p.Lines[k]);
        ASSERT_EQ(l.size(), 8);
        EXPECT_EQ(l[2].toLongLong(), p.OrderID);
        EXPECT_EQ(l[3].toString(), QStringLiteral("registered"));
        EXPECT_EQ(l[4].toString(), QStringLiteral("register"));
        EXPECT_EQ(l[5].toInt(), 1);
        EXPECT_EQ(l[6].toString(), QString::fromUtf8(names[k]));
        EXPECT_EQ(l[7].toInt(), k);
    }
    EXPECT_EQ(p.FirstLineID, idOf(p.Lines[0]));
    EXPECT_EQ(p.LineBySuffix.value(QStringLiteral("1")), idOf(p.Lines[0]));
    EXPECT_EQ(p.LineBySuffix.value(QStringLiteral("2")), idOf(p.Lines[1]));
    EXPECT_EQ(p.LineBySuffix.value(QString()), idOf(p.Lines[2]));
    ASSERT_EQ(p.Products.size(), 4u);
    const qint64 lineOf[] = {idOf(p.Lines[0]), idOf(p.Lines[1]), idOf(p.Lines[0]),
                             idOf(p.Lines[2])};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(planArgs(p.Products[i])[3].toLongLong(), lineOf[i]) << i;
}

TEST_F(PlanTest, OrderWithoutProductsGetsOneLine) {
    erpOrderData d;
    d.Order = {{QStringLiteral("Ord_IsReturnOrder"), QStringLiteral(" 1 ")}};
    const syncPlan p = plan(d);
    ASSERT_EQ(p.Lines.size(), 1u);
    EXPECT_EQ(planArgs(p.Lines[0])[6].toString(), QStringLiteral("拍摄1次"));
    EXPECT_EQ(planArgs(p.Lines[0])[3].toString(), QStringLiteral("refunded"));
    EXPECT_EQ(p.FirstLineID, idOf(p.Lines[0]));
    EXPECT_TRUE(p.LineBySuffix.isEmpty());
    EXPECT_TRUE(p.Products.empty());
}

TEST_F(PlanTest, ProductRowValues) {
    erpOrderData d;
    Row a = op("A001_1", " U-1 ", QStringLiteral("  ") + QString(120, u'册'));
    a[QStringLiteral("OPlist_OriginalP")] = QStringLiteral("20.000");
    a[QStringLiteral("OPlist_ProdQuantity")] = QStringLiteral("3");
    a[QStringLiteral("OPlist_ProdSoldPrice")] = QStringLiteral("¥12.50");
    a[QStringLiteral("OPlist_Remark")] = QString(600, u'注');
    Row b = op("A001_1", "U-2", QStringLiteral("摆台"));
    b[QStringLiteral("OPlist_OriginalP")] = QStringLiteral("0");
    b[QStringLiteral("OPlist_ProdSoldPrice")] = QStringLiteral(" 12元 ");
    b[QStringLiteral("OPlist_Remark")] = QStringLiteral("  ");
    d.Ops = {a, b};
    const syncPlan p = plan(d);
    ASSERT_EQ(p.Products.size(), 2u);
    const ArgRow r = planArgs(p.Products[0]);
    ASSERT_EQ(r.size(), 11);
    EXPECT_EQ(r[1].toLongLong(), kTenant);
    EXPECT_EQ(r[2].toLongLong(), p.OrderID);
    EXPECT_EQ(r[5].toString(), QString(100, u'册'));
    EXPECT_EQ(r[6].toLongLong(), 20);
    EXPECT_EQ(r[7].toLongLong(), 3);
    EXPECT_EQ(r[8].toString(), QStringLiteral("12.5"));
    EXPECT_EQ(r[9].toString(), QString(500, u'注'));
    EXPECT_EQ(r[10].toInt(), 0);
    const ArgRow s = planArgs(p.Products[1]);
    EXPECT_TRUE(s[6].isNull());
    EXPECT_EQ(s[7].toLongLong(), 0);
    EXPECT_EQ(s[8].toString(), QStringLiteral("0"));
    EXPECT_TRUE(s[9].isNull());
    EXPECT_EQ(p.AmountParseFailed, QStringList{QStringLiteral("12元")});
    const SyncResult res = p.result();
    EXPECT_EQ(res.AmountParseCount, 1);
    EXPECT_EQ(res.AmountSamples, QStringList{QStringLiteral("12元")});
    EXPECT_EQ(res.N.Product, 2);
    EXPECT_EQ(res.N.Customer, 2);
    EXPECT_EQ(res.N.Line, 1);
}

TEST_F(PlanTest, AddOnRows) {
    erpOrderData d;
    d.Ops = {op("A001_1", "u1"), op("A001_2", "u2")};
    d.Plus = {{{QStringLiteral("Plu_Goods"), u' ' + QString(130, u'洗')},
               {QStringLiteral("Plu_Amount"), QStringLiteral("20.00")}}};
    const syncPlan p = plan(d);
    ASSERT_EQ(p.PlusRows.size(), 1u);
    ASSERT_EQ(p.Selections.size(), 1u);
    const ArgRow plus = planArgs(p.PlusRows[0]);
    ASSERT_EQ(plus.size(), 7);
    EXPECT_EQ(plus[3].toLongLong(), p.FirstLineID);
    EXPECT_EQ(plus[5].toString(), QString(100, u'洗'));
    EXPECT_EQ(plus[6].toString(), QStringLiteral("20"));
    const ArgRow sel = planArgs(p.Selections[0]);
    ASSERT_EQ(sel.size(), 10);
    EXPECT_EQ(sel[3].toLongLong(), p.FirstLineID);
    EXPECT_EQ(sel[5], plus[4]);  // the add-on's product uid
    EXPECT_EQ(sel[6].toString(), QString(128, u'洗'));
    EXPECT_EQ(sel[7].toString(), QStringLiteral("20"));
    EXPECT_EQ(sel[8].toString(), QStringLiteral("后期加购"));
    EXPECT_EQ(sel[9].toInt(), 1);
}

TEST_F(PlanTest, IdsRiseInStepOrder) {
    erpOrderData d;
    Row a = op("A001_1", "u1");
    a[QStringLiteral("OPlist_PickupStatus")] = QStringLiteral("1");
    Row b = op("A001_2", "u2");
    b[QStringLiteral("OPlist_PickupStatus")] = QStringLiteral("1");
    d.Ops = {a, b};
    d.Plus = {{{QStringLiteral("Plu_Goods"), QStringLiteral("加洗")}}};
    const syncPlan p = plan(d);
    ASSERT_EQ(p.Pickups.size(), 2u);
    const QString imp = QStringLiteral("import-");
    const std::vector<qint64> ids{
        p.OrderID,
        idOf(p.Customers[0]),
        idOf(p.Customers[1]),
        idOf(p.Lines[0]),
        idOf(p.Lines[1]),
        idOf(p.Products[0]),
        uidNumber(planArgs(p.Products[0])[4], imp),
        idOf(p.Products[1]),
        uidNumber(planArgs(p.Products[1])[4], imp),
        idOf(p.Pickups[0]),
        idOf(p.Pickups[1]),
        uidNumber(planArgs(p.PlusRows[0])[4], imp),
        idOf(p.PlusRows[0]),
        idOf(p.Selections[0]),
        uidNumber(planArgs(p.Selections[0])[4], QStringLiteral("import-sel-")),
    };
    for (size_t i = 1; i < ids.size(); ++i) EXPECT_LT(ids[i - 1], ids[i]) << "step " << i;
    // The pick-ups belong to the products in product order.
    EXPECT_EQ(planArgs(p.Pickups[0])[4].toLongLong(), idOf(p.Products[0]));
    EXPECT_EQ(planArgs(p.Pickups[1])[4].toLongLong(), idOf(p.Products[1]));
    EXPECT_EQ(planArgs(p.Pickups[1])[5], planArgs(p.Products[1])[4]);
}

TEST_F(PlanTest, RepeatedProductRowsMigrateOnce) {
    erpOrderData d;
    Row a = op("A001_1", "u1");
    a[QStringLiteral("OPlist_PickupStatus")] = QStringLiteral("1");
    a[QStringLiteral("OPlist_PickupQuantity")] = QStringLiteral("1");
    Row a2 = a;
    a2[QStringLiteral("OPlist_PickupQuantity")] = QStringLiteral("4");
    d.Ops = {a, a2, op("A001_1", ""), op("A001_1", " ")};
    const syncPlan p = plan(d);
    EXPECT_EQ(p.Products.size(), 3u);
    // The pick-up still merges both rows of u1.
    ASSERT_EQ(p.Pickups.size(), 1u);
    EXPECT_EQ(planArgs(p.Pickups[0])[6].toLongLong(), 4);
}

// ---- legacy row helpers ----

TEST(PlanHelpers, DedupOps) {
    Row other = op("A001_1", "u1");
    other[QStringLiteral("OPlist_OrderNumber")] = QStringLiteral("B002");
    Row spaced = op("A001_1", " u1 ");
    spaced[QStringLiteral("OPlist_OrderNumber")] = QStringLiteral(" A001 ");
    const Rows in{
        op("A001_1", "u1", "1"), op("A001_1", "", "2"), spaced, op("A001_1", "", "3"), other,
        op("A001_2", "u2", "4")};
    const Rows out = dedupOps(in);
    QStringList names;
    for (const Row& r : out) names << r.value(QStringLiteral("OPlist_ProdName"));
    EXPECT_EQ(names, (QStringList{"1", "2", "3", "相册", "4"}));
    EXPECT_EQ(out[3].value(QStringLiteral("OPlist_OrderNumber")), QStringLiteral("B002"));
}

TEST(PlanHelpers, GroupViceSeqFirstSeen) {
    const viceGroups g = groupViceSeq(
        {op("X_12", ""), op("X", ""), op("X_3 ", ""), op("X_12", ""), op("X_a", ""), op("", "")});
    EXPECT_EQ(g.suffixes, (QStringList{"12", "", "3"}));
    EXPECT_EQ(g.suffixOfRow, (QStringList{"12", "", "3", "12", "", ""}));
}

TEST(PlanHelpers, MemberCardIndex) {
    erpOrderData d;
    d.MemberCards = {
        memberCard(" C1 ", " CARD-A ", "100.50", "2023-03-01 10:00:00", "1"),
        memberCard("C1", "CARD-B", "¥20", "2022-12-31 09:00:00", "1"),
        memberCard("C1", "CARD-C", "1000", "2020-01-01 00:00:00", "0"),  // inactive
        memberCard("C1", "CARD-D", "abc", "2024-01-01 00:00:00", "1"),   // balance unparsable
        memberCard("C1", "", "5000", "2019-01-01 00:00:00", "1"),        // no card number
        memberCard("", "CARD-E", "5", {}, "1"),
        memberCard("C2", "CARD-F", "", "", " 1 "),
    };
    QStringList bad;
    const auto idx = memberCardIndex(d, [&bad](const QString& t) { bad << t; });
    ASSERT_EQ(idx.size(), 2u);
    const memberInfo& c1 = idx.at(QStringLiteral("C1"));
    EXPECT_EQ(c1.balance, 120500000);
    EXPECT_EQ(c1.cardNo, QStringLiteral("CARD-A"));
    EXPECT_EQ(c1.issueDate, QStringLiteral("2022-12-31"));
    EXPECT_EQ(bad, QStringList{QStringLiteral("abc")});
    const memberInfo& c2 = idx.at(QStringLiteral("C2"));
    EXPECT_EQ(c2.balance, 0);
    EXPECT_EQ(c2.cardNo, QStringLiteral("CARD-F"));
    EXPECT_TRUE(c2.issueDate.isEmpty());
}

TEST(PlanHelpers, MoneyNotesEveryBadText) {
    syncPlan p;
    EXPECT_EQ(p.money(QStringLiteral("¥12.50")), 12500000);
    for (const char* t : {" x1 ", "y2", "z3", "w4", "v5", "u6"}) EXPECT_EQ(p.money(t), 0);
    EXPECT_EQ(p.money(QString()), 0);  // empty is 0, not an error
    const SyncResult r = p.result();
    EXPECT_EQ(r.AmountParseCount, 6);
    EXPECT_EQ(r.AmountSamples, (QStringList{"x1", "y2", "z3", "w4", "v5"}));
}

TEST(PlanHelpers, ResultCounts) {
    syncPlan p;
    p.OrderNo = QStringLiteral("A001");
    p.OrderID = 42;
    p.OrderStatus = QStringLiteral("registered");
    p.Members.resize(3);
    p.Appts.resize(2);
    p.LaterBill = laterBillRow{};
    p.PayMethodUnknown[QStringLiteral("云闪付")] = 2;
    p.PhotoNoVice = 4;
    const SyncResult r = p.result();
    EXPECT_EQ(r.OrderID, 42);
    EXPECT_EQ(r.N.Member, 3);
    EXPECT_EQ(r.N.Appointment, 2);
    EXPECT_EQ(r.N.LaterBill, 1);
    EXPECT_EQ(r.N.Txn, 0);
    EXPECT_EQ(r.UnknownPayMethods.at(QStringLiteral("云闪付")), 2);
    EXPECT_TRUE(r.UnknownPayCategories.empty());
    EXPECT_EQ(r.PhotoNoVice, 4);
}

TEST(PlanHelpers, CardKeyAndCommittedMembers) {
    const QString legacy =
        QStringLiteral("  ") + QString(31, u'8') + QStringLiteral(" 123456789  ");
    EXPECT_EQ(cardKey(legacy), QString(31, u'8'));  // cut inside, then trimmed again
    EXPECT_EQ(cardKey(QStringLiteral(" VIP-1 ")), QStringLiteral("VIP-1"));

    storeLookups l;
    syncPlan p;
    memberRow m;
    m.id = 1;
    m.tenantID = kTenant;
    m.cardNo = truncate(legacy.trimmed(), 32);
    p.Members.push_back(m);
    noteCommittedMembers(l, p);
    EXPECT_TRUE(l.usedCards.contains(cardKey(legacy)));
}

// ---- the store ----

class PlanStore : public testing::TavikTest {
protected:
    std::unique_ptr<db::Pool> pool;
    void SetUp() override {
        TavikTest::SetUp();
        if (HasFatalFailure()) return;
        auto p = tavik().open();
        ASSERT_TRUE(p.has_value()) << p.error().text().toStdString();
        pool = std::move(*p);
    }
};

TEST_F(PlanStore, StaffNamesAndNumbers) {
    sql(R"sql(
INSERT INTO sys_user (id, username, real_name, staff_no) VALUES
    (101, 'a', '张三', ' S01 '), (102, 'b', '张三', 'S02'), (103, 'c', '李四', 'S01'),
    (104, 'd', '王五', NULL), (105, 'e', NULL, 'S05'), (106, 'f', '赵六', 'S06');
INSERT INTO sys_user_tenant_role (id, tenant_id, user_id, role_id) VALUES
    (1, 7, 101, 1), (2, 7, 102, 1), (3, 7, 103, 1), (4, 7, 104, 1), (5, 7, 104, 2),
    (6, 7, 105, 1), (7, 8, 106, 1);
)sql");
    auto idx = loadStaff(*pool, kTenant);
    ASSERT_TRUE(idx.has_value()) << idx.error().text().toStdString();
    // Two users with one name: ambiguous.
    EXPECT_EQ(idx->byRealName.value(QStringLiteral("张三")).id, 0);
    EXPECT_FALSE(idx->name2id.contains(QStringLiteral("张三")));
    // One user with two roles: not ambiguous.
    EXPECT_EQ(idx->byRealName.value(QStringLiteral("王五")).id, 104);
    EXPECT_EQ(idx->name2id.value(QStringLiteral("王五")), 104);
    EXPECT_FALSE(idx->byRealName.contains(QString()));
    EXPECT_FALSE(idx->byRealName.contains(QStringLiteral("赵六")));  // another store
    EXPECT_EQ(idx->byStaffNo.value(QStringLiteral("S02")).name, QStringLiteral("张三"));
    EXPECT_EQ(idx->byStaffNo.value(QStringLiteral("S05")).id, 105);
    EXPECT_TRUE(idx->byStaffNo.value(QStringLiteral("S05")).name.isEmpty());
    // S01 is carried by two users: one of them wins, with its own name.
    const staffRef s01 = idx->byStaffNo.value(QStringLiteral("S01"));
    EXPECT_TRUE((s01.id == 101 && s01.name == u"张三") || (s01.id == 103 && s01.name == u"李四"));
    EXPECT_EQ(idx->byStaffNo.size(), 3);
}

TEST_F(PlanStore, LongCardNumberStoredCutIsRecognised) {
    const QString legacy = QStringLiteral("6222") + QString(36, u'0');  // 40 characters
    sql(QStringLiteral("INSERT INTO biz_member (id, tenant_id, card_no) VALUES "
                       "(1, 7, '%1'), (2, 7, NULL), (3, 7, ' VIP-9 '), (4, 8, 'OTHER');")
            .arg(truncate(legacy, 32)));
    auto l = loadStoreLookups(*pool, kTenant);
    ASSERT_TRUE(l.has_value()) << l.error().text().toStdString();
    EXPECT_TRUE(l->usedCards.contains(cardKey(legacy)));
    EXPECT_TRUE(l->usedCards.contains(cardKey(QStringLiteral("VIP-9"))));
    EXPECT_FALSE(l->usedCards.contains(cardKey(QStringLiteral("OTHER"))));
    EXPECT_EQ(l->usedCards.size(), 2);
}

TEST_F(PlanStore, BuildPlanReadsTheStoreWithoutLookups) {
    sql(R"sql(
INSERT INTO sys_user (id, username, real_name, staff_no) VALUES (201, 'a', '钱七', 'E9');
INSERT INTO sys_user_tenant_role (id, tenant_id, user_id, role_id) VALUES (1, 7, 201, 1);
)sql");
    erpOrderData d;
    Row a = op("A001_1", "u1");
    a[QStringLiteral("OPlist_PickupStatus")] = QStringLiteral("1");
    a[QStringLiteral("OPlist_PickupName")] = QStringLiteral("E9");
    d.Ops = {a};
    auto p = buildPlan(*pool, kTenant, QStringLiteral("A001"), d, kClock);
    ASSERT_TRUE(p.has_value()) << p.error().text().toStdString();
    ASSERT_EQ(p->Pickups.size(), 1u);
    EXPECT_EQ(planArgs(p->Pickups[0])[13].toLongLong(), 201);
    EXPECT_EQ(planArgs(p->Pickups[0])[14].toString(), QStringLiteral("钱七"));
    EXPECT_EQ(p->OrderNo, QStringLiteral("A001"));
    EXPECT_EQ(p->TenantID, kTenant);
}

TEST_F(PlanStore, LookupErrorsNameTheLookup) {
    const struct {
        const char* drop;
        const char* prefix;
    } cases[] = {
        {"DROP TABLE biz_member;", "读取已有会员失败: "},
        {"DROP TABLE sys_user_tenant_role;", "读取员工映射失败: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drop);
        sql(QString::fromUtf8(c.drop));
        auto p = buildPlan(*pool, kTenant, QStringLiteral("A001"), erpOrderData{}, kClock);
        ASSERT_FALSE(p.has_value());
        EXPECT_TRUE(p.error().text().startsWith(QString::fromUtf8(c.prefix)))
            << p.error().text().toStdString();
        ASSERT_NE(p.error().cause(), nullptr);
    }
}

}  // namespace
}  // namespace velmora::erpsync
