#include "erpsync/orders/pickups.h"

#include "erpsync/orders/plan_writer.h"

#include <gtest/gtest.h>

namespace velmora::erpsync {
namespace {

// Argument positions of the pick-up item insert.
enum {
    kID = 0,
    kTenantCol = 1,
    kOrder = 2,
    kLine = 3,
    kProduct = 4,
    kUID = 5,
    kQuantity = 6,
    kRemark = 7,
    kCreateTime = 8,
    kCreateBy = 9,
    kMethod = 10,
    kResult = 11,
    kPickupTime = 12,
    kHandlerID = 13,
    kHandlerName = 14,
    kCourier = 15,
    kTracking = 16,
    kUpdateBy = 17,
};

Row pickRow(const QString& uid, std::initializer_list<std::pair<const char*, const char*>> cols) {
    Row r{{QStringLiteral("OPlist_UniquelyIdentity"), uid}};
    for (const auto& [k, v] : cols) r.insert(QString::fromUtf8(k), QString::fromUtf8(v));
    return r;
}

const QHash<QString, staffRef> kByStaffNo{{QStringLiteral("S01"), {101, QStringLiteral("张三")}}};
const QHash<QString, staffRef> kByRealName{
    {QStringLiteral("张三"), {101, QStringLiteral("张三")}},
    {QStringLiteral("李四"), {0, QStringLiteral("李四")}},  // two store users bear it
};
const QHash<QString, QString> kErpNames{
    {QStringLiteral("E01"), QStringLiteral("张三")},
    {QStringLiteral("E02"), QStringLiteral("李四")},
    {QStringLiteral("E03"), QStringLiteral("孙八")},
    {QStringLiteral("S01"), QStringLiteral("别人")},
};

// The items as their statement binds them.
ArgRows build(const std::map<QString, pickupInfo>& picks, const std::vector<productRef>& refs) {
    snowflake::Snowflake sf;
    ArgRows rows;
    for (const pickupRow& r :
         buildPickupRows(7, 900, refs, picks, kByStaffNo, kByRealName, kErpNames, sf))
        rows.push_back(planArgs(r));
    return rows;
}

ArgRows buildOne(const pickupInfo& info) {
    return build({{info.UID, info}}, {{11, 22, QStringLiteral("import-1"), info.UID}});
}

TEST(PickupAggregate, WhatMakesAnItem) {
    const Rows ops{
        pickRow("T",
                {{"OPlist_PickupTime", " 2023-05-01 10:00:00 "}, {"OPlist_PickupStatus", "0"}}),
        pickRow("N", {{"OPlist_SendNumber", " SF123 "}, {"OPlist_SendStatus", "0"}}),
        pickRow("S", {{"OPlist_SendTime", "2023-05-03 09:00:00"}}),
        pickRow("M", {{"OPlist_SendStatus", "1"}}),
        pickRow("Y", {{"OPlist_PickupStatus", "是"}}),
        pickRow("Z", {{"OPlist_PickupStatus", "0"}, {"OPlist_PickupName", "S01"}}),
        pickRow(" ", {{"OPlist_PickupStatus", "1"}}),
    };
    const auto picks = aggregatePickups(ops);
    QStringList uids;
    for (const auto& [uid, info] : picks) {
        uids << uid;
        EXPECT_TRUE(info.Picked) << uid.toStdString();
        EXPECT_EQ(info.UID, uid);
    }
    EXPECT_EQ(uids, (QStringList{"M", "N", "S", "T", "Y"}));
    EXPECT_FALSE(picks.at(QStringLiteral("T")).Mail);
    EXPECT_EQ(picks.at(QStringLiteral("T")).Time, QStringLiteral("2023-05-01 10:00:00"));
    EXPECT_TRUE(picks.at(QStringLiteral("N")).Mail);
    EXPECT_EQ(picks.at(QStringLiteral("N")).TrackNo, QStringLiteral("SF123"));
    EXPECT_TRUE(picks.at(QStringLiteral("S")).Mail);
    EXPECT_TRUE(picks.at(QStringLiteral("M")).Mail);
    EXPECT_FALSE(picks.at(QStringLiteral("Y")).Mail);
}

TEST(PickupAggregate, RowsOfOneProductMerge) {
    const Rows ops{
        pickRow("P", {{"OPlist_PickupStatus", "1"},
                      {"OPlist_PickupTime", "2023-05-02 10:00:00"},
                      {"OPlist_PickupQuantity", "1"},
                      {"OPlist_PickupName", "  "},
                      {"OPlist_PickupRemark", "先取一本"}}),
        pickRow("P", {{"OPlist_PickupStatus", "1"},
                      {"OPlist_PickupTime", "2023-05-01 09:00:00"},
                      {"OPlist_PickupQuantity", "3"},
                      {"OPlist_PickupName", " E01 "},
                      {"OPlist_PickupRemark", "后取"},
                      {"OPlist_SendVendor", "顺丰"}}),
        // No time: it must not erase the earliest one.
        pickRow("P", {{"OPlist_PickupStatus", "1"}, {"OPlist_PickupQuantity", "2"}}),
        pickRow("P", {{"OPlist_SendStatus", "1"}, {"OPlist_SendName", "S01"}}),
    };
    const auto picks = aggregatePickups(ops);
    ASSERT_EQ(picks.size(), 1u);
    const pickupInfo& p = picks.at(QStringLiteral("P"));
    EXPECT_EQ(p.Time, QStringLiteral("2023-05-01 09:00:00"));
    EXPECT_EQ(p.Quantity, 3);
    EXPECT_EQ(p.StaffNo, QStringLiteral("E01"));
    EXPECT_EQ(p.Remark, QStringLiteral("先取一本"));
    EXPECT_EQ(p.Vendor, QStringLiteral("顺丰"));
    EXPECT_EQ(p.SendName, QStringLiteral("S01"));
    EXPECT_TRUE(p.Mail);  // once set, it stays

    const ArgRows rows = buildOne(p);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][kQuantity].toLongLong(), 3);
    EXPECT_EQ(rows[0][kPickupTime].toString(), QStringLiteral("2023-05-01 09:00:00"));
}

TEST(PickupStaffNames, EmployeeIdsWinOverAccounts) {
    auto user = [](const char* account, const char* name, const char* employee) {
        return Row{{QStringLiteral("User_Account"), QString::fromUtf8(account)},
                   {QStringLiteral("User_Name"), QString::fromUtf8(name)},
                   {QStringLiteral("User_EmployeeID"), QString::fromUtf8(employee)}};
    };
    const auto names = erpStaffNames({
        user("zhang", "张三", "E01"),
        user("E01", "冒名", ""),        // an account never replaces an entry
        user("li", " 李四 ", "zhang"),  // an employee id does
        user("ghost", "  ", "E09"),     // no name: skipped
        user("li", "另一个", " E05 "),
        user("", "后来者", "E05"),
    });
    EXPECT_EQ(names.value(QStringLiteral("E01")), QStringLiteral("张三"));
    EXPECT_EQ(names.value(QStringLiteral("zhang")), QStringLiteral("李四"));
    EXPECT_EQ(names.value(QStringLiteral("li")), QStringLiteral("李四"));
    EXPECT_EQ(names.value(QStringLiteral("E05")), QStringLiteral("后来者"));
    EXPECT_FALSE(names.contains(QStringLiteral("E09")));
    EXPECT_FALSE(names.contains(QStringLiteral("ghost")));
    EXPECT_FALSE(names.contains(QString()));
}

TEST(PickupRows, HandlerResolution) {
    const struct {
        const char* text;
        QVariant id;
        QVariant name;
    } cases[] = {
        {"", db::Null, db::Null},
        {"S01", qlonglong(101), "张三"},  // a store staff number comes first
        {"E01", qlonglong(101), "张三"},  // legacy name borne by one store user
        {"E02", db::Null, "李四"},        // borne by two store users
        {"E03", db::Null, "孙八"},        // borne by none
        {"路人", db::Null, "路人"},       // no staff number anywhere
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        pickupInfo info;
        info.UID = QStringLiteral("P");
        info.Picked = true;
        info.StaffNo = QString::fromUtf8(c.text);
        const ArgRows rows = buildOne(info);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][kHandlerID], c.id);
        EXPECT_EQ(rows[0][kCreateBy], c.id);
        EXPECT_EQ(rows[0][kUpdateBy], c.id);
        EXPECT_EQ(rows[0][kHandlerName], c.name);
    }
}

TEST(PickupRows, StoreAndMailRows) {
    pickupInfo store;
    store.UID = QStringLiteral("P");
    store.Picked = true;
    store.Time = QStringLiteral("2023-05-01 09:00:00");
    const ArgRows s = buildOne(store);
    ASSERT_EQ(s.size(), 1u);
    ASSERT_EQ(s[0].size(), 18);
    EXPECT_EQ(s[0][kTenantCol].toLongLong(), 7);
    EXPECT_EQ(s[0][kOrder].toLongLong(), 900);
    EXPECT_EQ(s[0][kLine].toLongLong(), 11);
    EXPECT_EQ(s[0][kProduct].toLongLong(), 22);
    EXPECT_EQ(s[0][kUID].toString(), QStringLiteral("import-1"));
    EXPECT_EQ(s[0][kQuantity].toLongLong(), 1);  // quantity 0 is written 1
    EXPECT_EQ(s[0][kMethod].toString(), QStringLiteral("store"));
    EXPECT_EQ(s[0][kResult].toString(), QStringLiteral("picked"));
    EXPECT_EQ(s[0][kCreateTime].toString(), store.Time);
    EXPECT_EQ(s[0][kPickupTime].toString(), store.Time);
    for (int col : {kRemark, kCourier, kTracking, kHandlerID, kHandlerName}) {
        EXPECT_TRUE(s[0][col].isNull()) << col;
    }

    // Tracking number only, sender given: sent by courier, handled by the sender.
    const auto picks = aggregatePickups({pickRow("P", {{"OPlist_PickupStatus", "1"},
                                                       {"OPlist_PickupTime", "2023-05-01 09:00:00"},
                                                       {"OPlist_PickupName", "路人"},
                                                       {"OPlist_PickupQuantity", "0"},
                                                       {"OPlist_SendNumber", "SF1"},
                                                       {"OPlist_SendName", "E01"}})});
    const ArgRows m = buildOne(picks.at(QStringLiteral("P")));
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0][kMethod].toString(), QStringLiteral("mail"));
    EXPECT_EQ(m[0][kResult].toString(), QStringLiteral("express_sent"));
    EXPECT_EQ(m[0][kTracking].toString(), QStringLiteral("SF1"));
    EXPECT_EQ(m[0][kHandlerID].toLongLong(), 101);
    EXPECT_EQ(m[0][kQuantity].toLongLong(), 1);
    EXPECT_EQ(m[0][kPickupTime].toString(), QStringLiteral("2023-05-01 09:00:00"));

    pickupInfo sent = picks.at(QStringLiteral("P"));
    sent.SendTime = QStringLiteral("2023-05-04 08:00:00");
    sent.SendName.clear();
    const ArgRows m2 = buildOne(sent);
    EXPECT_EQ(m2[0][kPickupTime].toString(), sent.SendTime);
    EXPECT_EQ(m2[0][kCreateTime].toString(), sent.SendTime);
    EXPECT_EQ(m2[0][kHandlerName].toString(), QStringLiteral("路人"));
}

TEST(PickupRows, FollowTheProductsThatHaveData) {
    pickupInfo a;
    a.UID = QStringLiteral("A");
    a.Picked = true;
    a.Quantity = 5;
    a.Remark = QStringLiteral("备注");
    pickupInfo notPicked;
    notPicked.UID = QStringLiteral("B");
    const std::map<QString, pickupInfo> picks{{a.UID, a}, {notPicked.UID, notPicked}};
    const std::vector<productRef> refs{
        {1, 10, QStringLiteral("import-10"), QStringLiteral("B")},
        {1, 11, QStringLiteral("import-11"), QStringLiteral("C")},
        {2, 12, QStringLiteral("import-12"), QStringLiteral("A")},
        {2, 13, QStringLiteral("import-13"), QString()},
    };
    const ArgRows rows = build(picks, refs);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][kProduct].toLongLong(), 12);
    EXPECT_EQ(rows[0][kLine].toLongLong(), 2);
    EXPECT_EQ(rows[0][kQuantity].toLongLong(), 5);
    EXPECT_EQ(rows[0][kRemark].toString(), QStringLiteral("备注"));
    EXPECT_TRUE(rows[0][kCreateTime].isNull());  // NULL: the statement writes the current time
    EXPECT_TRUE(rows[0][kPickupTime].isNull());
}

}  // namespace
}  // namespace velmora::erpsync
