#include "erpsync/orders/plan.h"

#include "erpsync/orders/plan_writer.h"
#include "support/legacy_rows.h"
#include "support/mariadb.h"
#include "support/plan_args.h"

#include <gtest/gtest.h>

namespace velmora::erpsync {
namespace {

using testing::memberCard;

constexpr qint64 kTenant = 7;
// The day the plans are made, for the appointments' judgement.
const core::Clock kClock = [] { return QDateTime(QDate(2023, 6, 10), QTime(12, 0)); };
const QString kOrderNo = QStringLiteral("A001");

using testing::show;

// The store is never reached: buildPlan is given the lookups.
class Unreachable : public db::Driver {
public:
    core::Status connect(const QString&) override {
        return core::fail(QStringLiteral("不读门店库"));
    }
};

class PlanFinance : public ::testing::Test {
protected:
    db::Pool pool{std::make_unique<Unreachable>(), 1, 1};
    storeLookups lookups;

    void SetUp() override {
        for (const auto& [name, uid] :
             {std::pair{QStringLiteral("张三"), 101}, std::pair{QStringLiteral("李四"), 102}}) {
            lookups.staff.byRealName.insert(name, {uid, name});
            lookups.staff.name2id.insert(name, uid);
        }
    }

    syncPlan plan(const erpOrderData& d) {
        auto p = buildPlan(pool, kTenant, kOrderNo, d, kClock, &lookups);
        EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().text().toStdString());
        return p ? std::move(*p) : syncPlan{};
    }
};

Row pay(const QString& category, const QString& amount, const QString& payee = {},
        const QString& method = QStringLiteral("微信"),
        const QString& time = QStringLiteral("2023-04-01 10:00:00")) {
    return {{QStringLiteral("Pay_OrdNumber"), kOrderNo},
            {QStringLiteral("Pay_Category"), category},
            {QStringLiteral("Pay_AmountOf"), amount},
            {QStringLiteral("Pay_ThePayee"), payee},
            {QStringLiteral("Pay_PaymentMethod_decoded"), method},
            {QStringLiteral("Pay_CreateDatetime"), time}};
}

Row user(const QString& employeeID, const QString& name) {
    return {{QStringLiteral("User_EmployeeID"), employeeID}, {QStringLiteral("User_Name"), name}};
}

Row plus(const QString& goods, const QString& amount) {
    return {{QStringLiteral("Plu_Goods"), goods}, {QStringLiteral("Plu_Amount"), amount}};
}

erpOrderData order(const QString& listPrice, const Rows& pays, bool isReturn = false) {
    erpOrderData d;
    d.Order = {{QStringLiteral("Ord_SeriesPrice"), listPrice},
               {QStringLiteral("Ord_CreateDateTime"), QStringLiteral("2023-04-01 10:00:00")},
               {QStringLiteral("Ord_IsReturnOrder"), isReturn ? QStringLiteral("1") : QString()}};
    d.Pays = pays;
    d.Users = {user("P1", "张三"), user("P2", "李四")};
    return d;
}

constexpr qint64 kYuan = 1000000;

// ---- money ----

TEST_F(PlanFinance, MoneyHeaderFinanceRowsAndBill) {
    const struct {
        const char* name;
        const char* listPrice;
        bool isReturn;
        Rows pays;
        Rows plus;
        std::optional<qint64> anyUser;
        qint64 refundable, final;
        const char* paid;
        QStringList phases;
        QStringList bill;  // receivable, creator; empty: no bill
    } cases[] = {
        {"全款 1000 and 后期收款 500 against 3000",
         "3000",
         false,
         {pay("全款", "1000", "P1"), pay("后期收款", "500", "P2")},
         {},
         900,
         1500,
         3000,
         "partial",
         {"upfront", "later"},
         {"0", "#102"}},
        {"upfront 3200 against 3000",
         "3000.00",
         false,
         {pay("全款", "2000", "P1"), pay("预约收款", "1200"), pay("预约补款", "0")},
         {},
         900,
         3200,
         3200,
         "paid",
         {"upfront", "upfront", "upfront"},
         {}},
        {"list price 0 and nothing paid", "0", false, {}, {}, 900, 0, 0, "paid", {}, {}},
        {"only a later payment, payee unknown: the store's fallback creator",
         "3000",
         false,
         {pay("后期收款", "500", "P9")},
         {},
         900,
         500,
         3000,
         "unpaid",
         {"later"},
         {"0", "#900"}},
        {"add-ons without any creator",
         "100",
         false,
         {pay("全款", "100", "P1")},
         {plus("加洗", "200"), plus("相框", "35.50")},
         std::nullopt,
         100,
         100,
         "paid",
         {"upfront"},
         {"235.5", "NULL"}},
        {"a payment without order number is neither summed nor written",
         "3000",
         false,
         {[] {
             Row r = pay("全款", "1000", "P1");
             r[QStringLiteral("Pay_OrdNumber")] = QStringLiteral("  ");
             return r;
         }()},
         {},
         900,
         0,
         3000,
         "unpaid",
         {},
         {}},
        {"return order: totals, no finance rows, the add-ons' bill",
         "3000",
         true,
         {pay("全款", "1000", "P1"), pay("后期收款", "500", "P2"),
          pay("定金", "100", "P1", "云闪付")},
         {plus("加洗", "200")},
         900,
         1600,
         3000,
         "partial",
         {},
         {"200", "#900"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lookups.anyUser = c.anyUser;
        erpOrderData d = order(QString::fromUtf8(c.listPrice), c.pays, c.isReturn);
        d.Plus = c.plus;
        const syncPlan p = plan(d);
        EXPECT_EQ(p.RefundableAmount, c.refundable * kYuan);
        EXPECT_EQ(p.FinalPrice, c.final * kYuan);
        EXPECT_EQ(p.PaidStatus, QString::fromUtf8(c.paid));
        QStringList phases;
        for (const txnRow& t : p.Txns) phases << t.phase;
        EXPECT_EQ(phases, c.phases);
        ASSERT_EQ(p.Pds.size(), p.Txns.size());
        for (size_t i = 0; i < p.Txns.size(); ++i) EXPECT_EQ(p.Pds[i].txnID, p.Txns[i].id);
        if (c.isReturn) {
            EXPECT_TRUE(p.PayMethodUnknown.empty());
            EXPECT_TRUE(p.PayCategoryUnknown.empty());
        }
        ASSERT_EQ(p.LaterBill.has_value(), !c.bill.isEmpty());
        if (p.LaterBill) {
            const QStringList b = show(*p.LaterBill);
            ASSERT_EQ(b.size(), 6);
            EXPECT_EQ(b.mid(1), (QStringList{u'#' + QString::number(kTenant),
                                             u'#' + QString::number(p.OrderID),
                                             u'#' + QString::number(p.FirstLineID)} +
                                 c.bill));
        }
        EXPECT_EQ(p.result().N.LaterBill, c.bill.isEmpty() ? 0 : 1);
    }
}

TEST_F(PlanFinance, CategoriesAndMethods) {
    const Rows pays{pay("全款", "100", "P1", "微信"),     pay("后期收款", "7", "P1", "支付宝"),
                    pay("预约收款", "100", "P1", "现金"), pay("预约补款", "100", "P1", "刷卡"),
                    pay("定金", "1000", "P1", "云闪付"),  pay(" ", "5", "P1", " 云闪付 ")};
    const syncPlan p = plan(order("0", pays));
    const QStringList want[] = {
        {"upfront", "order_balance", "套系全款", "wechat", "微信"},
        {"later", "selection_amount", "选片消费", "alipay", "支付宝"},
        {"upfront", "series_deposit", "套系定金", "cash", "现金"},
        {"upfront", "order_balance", "订单补款", "bank_card", "刷卡"},
        {"upfront", "order_balance", "收款", "scan_pay", "云闪付"},
        {"upfront", "order_balance", "收款", "scan_pay", "云闪付"},
    };
    ASSERT_EQ(p.Txns.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((QStringList{p.Txns[i].phase, p.Txns[i].itemValue, p.Txns[i].itemLabel,
                               p.Pds[i].methodValue, p.Pds[i].methodLabel}),
                  want[i]);
    }
    EXPECT_EQ(p.PayCategoryUnknown, (CountMap{{QStringLiteral("定金"), 1}, {QString(), 1}}));
    EXPECT_EQ(p.PayMethodUnknown, (CountMap{{QStringLiteral("云闪付"), 2}}));
    // 定金 is not paid up front: it raises neither the final price nor the status.
    EXPECT_EQ(p.FinalPrice, 300 * kYuan);
    EXPECT_EQ(p.RefundableAmount, 1312 * kYuan);
    EXPECT_EQ(p.PaidStatus, QStringLiteral("paid"));
    const SyncResult r = p.result();
    EXPECT_EQ(r.N.Txn, 6);
    EXPECT_EQ(r.N.Pd, 6);
    EXPECT_EQ(r.UnknownPayMethods, p.PayMethodUnknown);
}

TEST_F(PlanFinance, FinanceRowValues) {
    Row known = pay("全款", "1000.50", " P1 ", QString(70, u'卡'));
    known[QStringLiteral("Pay_ReceivableProject")] = QString(600, u'项');
    known[QStringLiteral("Pay_McNumber")] = QStringLiteral(" ") + QString(40, u'9');
    // Empty texts as the legacy server gives them, not absent columns.
    Row bare = pay("全款", "abc", "P9", QStringLiteral(""), QStringLiteral("  "));
    bare[QStringLiteral("Pay_McNumber")] = QStringLiteral("");
    erpOrderData d = order("0", {known, bare});
    // The first row of an employee id wins; a row without id is not indexed.
    d.Users = {user(" P1 ", " 张三 "), user("P1", "李四"), user("", "王五")};
    const syncPlan p = plan(d);
    ASSERT_EQ(p.Txns.size(), 2u);
    const QString t = QStringLiteral("#7"), o = u'#' + QString::number(p.OrderID);
    const QString time = QStringLiteral("2023-04-01 10:00:00");
    EXPECT_EQ(show(p.Txns[0]).mid(1),
              (QStringList{t, o, "upfront", "order_balance", "套系全款", "张三", "#101", "1000.5",
                           time, QString(500, u'项'), time, time, "#101"}));
    EXPECT_EQ(show(p.Txns[1]).mid(1),
              (QStringList{t, o, "upfront", "order_balance", "套系全款", "", "NULL", "0", "NULL",
                           "", "NULL", "NULL", "NULL"}));
    const QString txn0 = u'#' + QString::number(p.Txns[0].id),
                  txn1 = u'#' + QString::number(p.Txns[1].id);
    EXPECT_EQ(show(p.Pds[0]).mid(1), (QStringList{t, txn0, "scan_pay", QString(64, u'卡'), "1000.5",
                                                  QString(32, u'9'), time, time}));
    EXPECT_EQ(show(p.Pds[1]).mid(1),
              (QStringList{t, txn1, "scan_pay", "", "0", "", "NULL", "NULL"}));
    // The bad amount is noted once, by the totals.
    EXPECT_EQ(p.AmountParseFailed, QStringList{QStringLiteral("abc")});
    EXPECT_EQ(p.PayMethodUnknown, (CountMap{{QString(70, u'卡'), 1}}));
}

TEST_F(PlanFinance, LaterBillCreatorIsTheFirstKnownLaterPayee) {
    lookups.anyUser = 900;
    const syncPlan p = plan(order("0", {pay("全款", "5", "P1"), pay("后期收款", "5", "P9"),
                                        pay("后期收款", "5", "P2"), pay("后期收款", "5", "P1")}));
    ASSERT_TRUE(p.LaterBill);
    EXPECT_EQ(p.LaterBill->creator, 102);
}

// ---- members ----

Row customer(const QString& no, const QString& name) {
    return {{QStringLiteral("Cus_CustomerNumber"), no},
            {QStringLiteral("Cus_Name"), name},
            {QStringLiteral("Cus_Sex"), QStringLiteral("True")},
            {QStringLiteral("Cus_Telephone"), QString(40, u'1')},
            {QStringLiteral("Cus_Birthday"), QStringLiteral("2023-01-10 00:00:00")},
            {QStringLiteral("Cus_Region"), QStringLiteral(" 杭州 ")},
            {QStringLiteral("Cus_Address"), QString(200, u'路')},
            {QStringLiteral("Cus_Remark"), QString(600, u'注')}};
}

Row groupMember(const QString& cust) {
    return {{QStringLiteral("GM_CustomerGroupID"), QStringLiteral("G1")},
            {QStringLiteral("GM_CustomerID"), cust}};
}

TEST_F(PlanFinance, MemberRowValues) {
    erpOrderData d;
    Row bare{{QStringLiteral("Cus_CustomerNumber"), QStringLiteral("C2")},
             {QStringLiteral("Cus_Name"), QStringLiteral("李四")},
             {QStringLiteral("Cus_Sex"), QStringLiteral("")},
             {QStringLiteral("Cus_Birthday"), QStringLiteral("")}};
    d.Customers = {customer("C1", QString(70, u'名')), bare};
    d.GroupMems = {groupMember(" C1 ")};
    d.MemberCards = {memberCard("C1", " VIP-1 ", "100.50", "2023-03-01 10:00:00"),
                     memberCard("C1", "VIP-9", "20", "2022-12-31 09:00:00"),
                     memberCard("C2", "VIP-2")};
    const syncPlan p = plan(d);
    ASSERT_EQ(p.Members.size(), 2u);
    EXPECT_EQ(show(p.Members[0]).mid(1),
              (QStringList{"#7", "VIP-1", QString(64, u'名'), QString(32, u'1'), "NULL", "120.5",
                           "2022-12-31", "女", "2023-01-10", "杭州", QString(128, u'路'),
                           QString(500, u'注')}));
    // An unknown gender is the empty text, an unknown birthday NULL (as the
    // member stage writes it).
    EXPECT_EQ(show(p.Members[1]).mid(1), (QStringList{"#7", "VIP-2", "李四", "", "NULL", "0",
                                                      "NULL", "", "NULL", "", "", ""}));
    EXPECT_EQ(p.result().N.Member, 2);
}

TEST_F(PlanFinance, WhoBecomesAMember) {
    const QString longCard = QStringLiteral("6222") + QString(36, u'0');
    const struct {
        const char* name;
        Rows customers;
        Rows members;
        Rows cards;
        QSet<QString> store;
        QStringList want;  // card and holder of each member row
    } cases[] = {
        {"two customers share one card: one member, the first number in byte order",
         {customer("C2", "乙"), customer("C10", "甲")},
         {groupMember("C2"), groupMember("C10")},
         {memberCard("C2", "VIP-1"), memberCard("C10", " VIP-1 ")},
         {},
         {"VIP-1", "甲"}},
        {"the same customers in the other order: the same member",
         {customer("C10", "甲"), customer("C2", "乙")},
         {groupMember("C10"), groupMember("C2")},
         {memberCard("C10", "VIP-1"), memberCard("C2", "VIP-1")},
         {},
         {"VIP-1", "甲"}},
        {"a card the store holds gives none, also when stored cut to 32",
         {customer("C1", "甲"), customer("C2", "乙")},
         {groupMember("C1")},
         {memberCard("C1", "VIP-1"), memberCard("C2", longCard)},
         {cardKey(QStringLiteral("VIP-1")), cardKey(longCard)},
         {}},
        {"a card holder outside the groups is a candidate too",
         {customer("C1", "甲")},
         {},
         {memberCard("C1", "VIP-1")},
         {},
         {"VIP-1", "甲"}},
        {"no customer row, no name, no active card: none",
         {customer("C2", " "), customer("C3", "丙")},
         {groupMember("C1"), groupMember("C2"), groupMember("C3")},
         {memberCard("C1", "VIP-1"), memberCard("C2", "VIP-2"),
          memberCard("C3", "VIP-3", "0", {}, "0")},
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lookups.usedCards = c.store;
        erpOrderData d;
        d.Customers = c.customers;
        d.GroupMems = c.members;
        d.MemberCards = c.cards;
        const syncPlan p = plan(d);
        QStringList got;
        for (const memberRow& m : p.Members) got << m.cardNo << m.holderName;
        EXPECT_EQ(got, c.want);
    }
}

// ---- schedules and receptionist ----

TEST_F(PlanFinance, ReceptionistIdsAndRegisterStep) {
    const struct {
        const char* recep;
        const char* ids;  // "" : no update
        const char* owner;
    } cases[] = {
        {"张三、李四；张三", "[101,102]", "NULL"},
        {"张三", "[101]", "#101"},
        {"王五,张三", "[101]", "NULL"},
        {"王五", "", "NULL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recep);
        erpOrderData d = order("0", {});
        d.Order[QStringLiteral("Ord_OrderPersonName")] = QString::fromUtf8(c.recep);
        const syncPlan p = plan(d);
        const QString ids = QString::fromUtf8(c.ids);
        EXPECT_EQ(p.ReceptionistIDs, ids);
        ASSERT_EQ(p.RecepUpd.has_value(), !ids.isEmpty());
        if (p.RecepUpd) {
            EXPECT_EQ(show(*p.RecepUpd), (QStringList{ids, u'#' + QString::number(p.OrderID)}));
        }
        ASSERT_EQ(p.Schedules.size(), 6u);
        const QString recep = QString::fromUtf8(c.recep);
        EXPECT_EQ(show(p.Schedules[0]).mid(13),
                  (QStringList{"FINISHED", "2023-04-01 10:00:00", QString::fromUtf8(c.owner), recep,
                               "RECEPTION", QStringLiteral("接待人：") + recep}));
    }
}

TEST_F(PlanFinance, SixScheduleStepsPerLine) {
    erpOrderData d = order("0", {});
    d.Ops = {{{QStringLiteral("OPlist_ViceNumber"), QStringLiteral("A001_1")}},
             {{QStringLiteral("OPlist_ViceNumber"), QStringLiteral("A001_2")}}};
    const syncPlan p = plan(d);
    ASSERT_EQ(p.Lines.size(), 2u);
    ASSERT_EQ(p.Schedules.size(), 12u);
    EXPECT_EQ(p.result().N.Schedule, 12);
    const QStringList codes{"register", "dress", "shoot", "select", "digital", "pickup"};
    const QStringList names{"登记", "选衣", "拍照", "选片", "数码处理", "取件"};
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const lineRow& line = p.Lines[i / 6];
        const int k = i % 6;
        const QStringList s = show(p.Schedules[i]);
        ASSERT_EQ(s.size(), 19);
        EXPECT_EQ(s.mid(1, 12), (QStringList{"#7", u'#' + QString::number(p.OrderID),
                                             u'#' + QString::number(line.id), "ET", codes[k],
                                             names[k], QString::number(k + 1), "1", "NORMAL",
                                             "NULL", line.shootCountName, "UNSCHEDULED"}));
        // No receptionist: even the register step waits.
        EXPECT_EQ(s.mid(13), (QStringList{"PENDING", "NULL", "NULL", "NULL", "NULL", "NULL"}));
    }
    EXPECT_EQ(p.Schedules[6].shootCountName, QStringLiteral("拍摄2次"));
    EXPECT_FALSE(p.RecepUpd);
}

TEST_F(PlanFinance, IdsRiseInStepOrder) {
    lookups.anyUser = 900;
    erpOrderData d = order("0", {pay("全款", "5", "P1"), pay("后期收款", "5", "P2")});
    d.Plus = {plus("加洗", "20")};
    d.Customers = {customer("C1", "甲")};
    d.GroupMems = {groupMember("C1")};
    d.MemberCards = {memberCard("C1", "VIP-1")};
    d.Photos = {{{QStringLiteral("Ordpg_ViceNumber"), QStringLiteral("A001_1")},
                 {QStringLiteral("Ordpg_PhotographyStatus"), QStringLiteral("1")},
                 {QStringLiteral("Ordpg_PhotographyTime"), QStringLiteral("2023-05-01 10:00:00")}}};
    d.Ops = {{{QStringLiteral("OPlist_ViceNumber"), QStringLiteral("A001_1")}}};
    const syncPlan p = plan(d);
    ASSERT_EQ(p.Txns.size(), 2u);
    ASSERT_TRUE(p.LaterBill);
    ASSERT_EQ(p.Members.size(), 1u);
    ASSERT_EQ(p.ShootRec.size(), 1u);
    const QString sel = p.Selections.at(0).uid;
    const std::vector<qint64> ids{sel.mid(QStringLiteral("import-sel-").size()).toLongLong(),
                                  p.Txns[0].id,
                                  p.Pds[0].id,
                                  p.Txns[1].id,
                                  p.Pds[1].id,
                                  p.LaterBill->id,
                                  p.Members[0].id,
                                  p.Schedules.front().id,
                                  p.Schedules.back().id,
                                  p.ShootRec[0].id};
    for (size_t i = 1; i < ids.size(); ++i) EXPECT_LT(ids[i - 1], ids[i]) << "step " << i;
}

// ---- the store ----

class PlanFinanceStore : public testing::TavikTest {};

TEST_F(PlanFinanceStore, AnyTenantUserIsTheLowestId) {
    sql(R"sql(
INSERT INTO sys_user (id, username) VALUES (300, 'a'), (301, 'b'), (303, 'c'), (305, 'd');
INSERT INTO sys_user_tenant_role (id, tenant_id, user_id, role_id) VALUES
    (1, 7, 305, 1), (2, 7, 303, 1), (3, 7, 301, 2), (4, 8, 300, 1);
)sql");
    auto pool = tavik().open();
    ASSERT_TRUE(pool.has_value()) << pool.error().text().toStdString();
    auto u = anyTenantUser(**pool, kTenant);
    ASSERT_TRUE(u.has_value()) << u.error().text().toStdString();
    EXPECT_EQ(*u, 301);
    auto none = anyTenantUser(**pool, 9);
    ASSERT_FALSE(none.has_value());
    EXPECT_TRUE(core::isError(none.error(), db::ErrNoRows));

    auto l = loadStoreLookups(**pool, kTenant);
    ASSERT_TRUE(l.has_value()) << l.error().text().toStdString();
    EXPECT_EQ(l->anyUser, std::optional<qint64>(301));
    // A store without users still plans: the bill's creator is then NULL.
    auto empty = loadStoreLookups(**pool, 9);
    ASSERT_TRUE(empty.has_value()) << empty.error().text().toStdString();
    EXPECT_FALSE(empty->anyUser.has_value());
}

}  // namespace
}  // namespace velmora::erpsync
