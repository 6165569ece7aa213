// The card walk without a database: de-duplication, matching by card number
// and by mobile, completion of matched members and the new members' values.

#include "erpsync/members/memberdata.h"

#include <gtest/gtest.h>

namespace velmora::erpsync {
namespace {

struct cardSpec {
    QString card;
    QString name;
    QString mobile;
    QString memberNo = QStringLiteral("M1");
};

Row card(const cardSpec& s) {
    Row r{{QStringLiteral("Mc_CradNumber"), s.card},
          {QStringLiteral("Mc_Number"), s.memberNo},
          {QStringLiteral("Mc_CustomerNumber"), QStringLiteral(" K9 ")},
          {QStringLiteral("Mc_Money"), QStringLiteral("1280.50")},
          {QStringLiteral("Mc_CreateDatetime"), QStringLiteral("2021-03-04 10:11:12")},
          {QStringLiteral("Cus_Sex"), QStringLiteral("True")},
          {QStringLiteral("Cus_Birthday"), QStringLiteral("2019-05-06 00:00:00")},
          {QStringLiteral("Cus_Region"), QStringLiteral(" 东区 ")},
          {QStringLiteral("Cus_Address"), QStringLiteral("一路1号")},
          {QStringLiteral("Cus_Remark"), QStringLiteral("老客")}};
    if (!s.name.isNull()) r.insert(QStringLiteral("Cus_Name"), s.name);
    if (!s.mobile.isNull()) r.insert(QStringLiteral("Cus_Telephone"), s.mobile);
    return r;
}

existingMember member(qint64 id, const QString& cardNo, const QString& holder,
                      const QString& phone) {
    existingMember m;
    m.id = id;
    m.cardNo = cardNo;
    m.holder = holder;
    m.phone = phone;
    return m;
}

class CardWalk : public ::testing::Test {
protected:
    cardPlan walk(const Rows& cards, std::vector<existingMember> members,
                  const OldPoints& points = {}) {
        index = indexMembers(std::move(members));
        log.clear();
        return walkCards(cards, index, points, ids, [this](const QString& l) { log << l; });
    }

    snowflake::Snowflake ids;
    memberIndex index;
    QStringList log;
};

TEST_F(CardWalk, RepeatedCardNumbersKeepTheFirstAndCountTheRest) {
    Rows rows{card({QStringLiteral("C1"), QStringLiteral("甲"), {}}),
              card({QStringLiteral(" C1 "), QStringLiteral("乙"), {}}),
              card({QStringLiteral("\u3000"), QStringLiteral("丙"), {}}),
              card({QStringLiteral("C2"), QStringLiteral("丁"), {}})};
    int skipped = 0;
    const Rows kept = dedupCards(rows, skipped);
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[0].value(QStringLiteral("Cus_Name")), QStringLiteral("甲"));
    EXPECT_EQ(kept[1].value(QStringLiteral("Cus_Name")), QStringLiteral("丁"));
    EXPECT_EQ(skipped, 1) << "a blank card number is dropped without a count";
}

TEST_F(CardWalk, HolderWithoutNameIsSkippedWithTheCustomerNumber) {
    const cardPlan plan = walk({card({QStringLiteral("C1"), {}, {}}),
                                card({QStringLiteral("C2"), QStringLiteral("  "), {}})},
                               {});
    EXPECT_EQ(plan.SkippedCards, 2);
    EXPECT_TRUE(plan.inserts.empty());
    EXPECT_TRUE(plan.imported.isEmpty());
    EXPECT_EQ(log, QStringList({QStringLiteral("会员卡 C1 对应客户 K9 没有姓名，跳过"),
                                QStringLiteral("会员卡 C2 对应客户 K9 没有姓名，跳过")}));
}

TEST_F(CardWalk, MobileCheck) {
    const QString mobile = QStringLiteral("13800000000");
    const struct {
        const char* name;
        std::vector<existingMember> members;
        std::optional<qint64> reused;  // none: a new member, unless held back
        bool heldBack;
        QStringList log;
    } cases[] = {
        {"one member of that name, found by mobile although its card has blanks",
         {member(11, QStringLiteral(" C1 "), QStringLiteral(" 王五 "),
                 QStringLiteral(" 13800000000 "))},
         11,
         false,
         {QStringLiteral("  老卡 C1（王五）按手机号对应新库会员卡号  C1 ，复用不新建")}},
        {"two members of that name",
         {member(11, QStringLiteral("X1"), QStringLiteral("王五"), mobile),
          member(12, QStringLiteral("X2"), QStringLiteral("王五"), mobile)},
         std::nullopt,
         true,
         {QStringLiteral("⚠️ 老卡 C1（王五 / "
                         "13800000000）手机号在新库对应多个同名会员，"
                         "未自动合并，也未新建")}},
        {"members of other names only: the first read is named",
         {member(11, QStringLiteral("X1"), QStringLiteral("赵六"), mobile),
          member(12, QStringLiteral("X2"), QStringLiteral("钱七"), mobile)},
         std::nullopt,
         true,
         {QStringLiteral("⚠️ 老卡 C1（王五 / "
                         "13800000000）手机号命中新库会员「赵六」（卡号 "
                         "X1）"
                         "但姓名不同，未自动处理")}},
        {"no member of that mobile",
         {member(11, QStringLiteral("X1"), QStringLiteral("王五"), QStringLiteral("139"))},
         std::nullopt,
         false,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const cardPlan plan =
            walk({card({QStringLiteral("C1"), QStringLiteral("王五"), u' ' + mobile})}, c.members);
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(plan.SkippedCards, c.heldBack ? 1 : 0);
        if (c.reused) {
            EXPECT_TRUE(plan.inserts.empty());
            EXPECT_EQ(plan.imported.value(QStringLiteral("C1")), *c.reused);
        } else if (c.heldBack) {
            EXPECT_TRUE(plan.inserts.empty());
            EXPECT_FALSE(plan.imported.contains(QStringLiteral("C1")));
        } else {
            ASSERT_EQ(plan.inserts.size(), 1u);
            EXPECT_EQ(plan.imported.value(QStringLiteral("C1")), plan.inserts[0].id);
        }
    }
}

TEST_F(CardWalk, HolderIsCutTo50AndTheMobileCheckComparesTheCutName) {
    const QString longName = QString(60, QChar(u'长'));
    const QString cut = QString(50, QChar(u'长'));
    cardPlan plan = walk({card({QStringLiteral("C1"), longName, QStringLiteral("139")})},
                         {member(11, QStringLiteral("X1"), cut, QStringLiteral("139"))});
    EXPECT_EQ(plan.imported.value(QStringLiteral("C1")), 11) << "the cut name matches";

    plan = walk({card({QStringLiteral("C1"), longName, {}})}, {});
    ASSERT_EQ(plan.inserts.size(), 1u);
    EXPECT_EQ(plan.inserts[0].holder, cut);
}

TEST_F(CardWalk, ACardLongerThan32IsFoundInTheFormItIsStored) {
    const QString number = QStringLiteral("A").repeated(40);
    const cardPlan plan = walk({card({u' ' + number, QStringLiteral("王五"), {}})},
                               {member(11, number.left(32), QStringLiteral("王五"), {})});
    EXPECT_TRUE(plan.inserts.empty());
    EXPECT_EQ(plan.imported.value(number), 11);
}

TEST_F(CardWalk, CompletionFillsOnlyEmptyFieldsAndCountsAMemberOnce) {
    existingMember m =
        member(11, QStringLiteral("C1"), QStringLiteral("王五"), QStringLiteral("139"));
    m.remark = QStringLiteral("新库备注");
    m.gender = QStringLiteral("男");
    // A second card of the same member, found by mobile and name, finds nothing left to
    // fill: its other region does not overwrite the one the first card gave.
    Row second = card({QStringLiteral("C2"), QStringLiteral("王五"), QStringLiteral("139")});
    second.insert(QStringLiteral("Cus_Region"), QStringLiteral("西区"));
    const cardPlan plan = walk(
        {card({QStringLiteral("C1"), QStringLiteral("别名"), QStringLiteral(" 138 ")}), second},
        {m});
    EXPECT_EQ(plan.Updated, 1);
    ASSERT_EQ(plan.profiles.size(), 1u);
    const profileFix& f = plan.profiles[0];
    EXPECT_EQ(f.memberID, 11);
    EXPECT_EQ(f.holder, QStringLiteral("王五")) << "a filled value wins";
    EXPECT_EQ(f.phone, QStringLiteral("139"));
    EXPECT_EQ(f.gender, QStringLiteral("男"));
    EXPECT_EQ(f.birthday, QStringLiteral("2019-05-06"));
    EXPECT_EQ(f.region, QStringLiteral("东区"));
    EXPECT_EQ(f.address, QStringLiteral("一路1号"));
    EXPECT_EQ(f.remark, QStringLiteral("新库备注"));
    EXPECT_EQ(plan.imported.value(QStringLiteral("C2")), 11);
    EXPECT_TRUE(plan.inserts.empty());
}

TEST_F(CardWalk, AFilledMemberWithPointsGetsNoStatement) {
    existingMember m =
        member(11, QStringLiteral("C1"), QStringLiteral("王五"), QStringLiteral("139"));
    m.gender = QStringLiteral("女");
    m.birthday = QStringLiteral("2019-05-06");
    m.region = QStringLiteral("东区");
    m.address = QStringLiteral("一路1号");
    m.remark = QStringLiteral("老客");
    m.pointsTotal = 5;
    const cardPlan plan = walk({card({QStringLiteral("C1"), QStringLiteral("王五"), {}})}, {m},
                               {{QStringLiteral("M1"), oldMemberPoints{30, 40, {}}}});
    EXPECT_TRUE(plan.profiles.empty());
    EXPECT_TRUE(plan.points.empty());
    EXPECT_EQ(plan.Updated, 0);
    EXPECT_EQ(plan.imported.value(QStringLiteral("C1")), 11);
}

TEST_F(CardWalk, PointsOnlyWhereBothAreZeroAndTheyChange) {
    const struct {
        qint64 avail, total;
        bool null;  // a points column is NULL (read as 0)
        qint64 legacyAvail, legacyTotal;
        bool fixed;
    } cases[] = {
        {0, 0, false, 30, 40, true},
        {0, 3, false, 30, 40, false},
        {3, 0, false, 30, 40, false},
        // The fix would write 0 and 0 over 0 and 0: nothing to plan.
        {0, 0, false, 0, 0, false},
        // 0 and 0 over NULL is a change.
        {0, 0, true, 0, 0, true},
    };
    for (const auto& c : cases) {
        existingMember m = member(11, QStringLiteral("C1"), QStringLiteral("王五"), {});
        m.pointsAvail = c.avail;
        m.pointsTotal = c.total;
        m.pointsNull = c.null;
        const cardPlan plan =
            walk({card({QStringLiteral("C1"), QStringLiteral("王五"), {}})}, {m},
                 {{QStringLiteral("M1"), oldMemberPoints{c.legacyAvail, c.legacyTotal, {}}}});
        ASSERT_EQ(plan.points.size(), c.fixed ? 1u : 0u)
            << c.avail << "/" << c.total << " null " << c.null << " legacy " << c.legacyAvail << "/"
            << c.legacyTotal;
        if (c.fixed) {
            EXPECT_EQ(plan.points[0].avail, c.legacyAvail);
            EXPECT_EQ(plan.points[0].total, c.legacyTotal);
        }
    }
}

TEST_F(CardWalk, NewMemberValues) {
    Row shortDates =
        card({QStringLiteral(" C1 "), QStringLiteral(" 王五 "), QStringLiteral(" 139 ")});
    shortDates.insert(QStringLiteral("Cus_Birthday"), QStringLiteral("2019-5-6"));
    shortDates.insert(QStringLiteral("Mc_CreateDatetime"), QStringLiteral("2021"));
    shortDates.remove(QStringLiteral("Cus_Sex"));
    shortDates.insert(QStringLiteral("Cus_Region"), QString(130, QChar(u'区')));
    const cardPlan plan = walk(
        {card({QStringLiteral("C0"), QStringLiteral("甲"), {}, QStringLiteral("M0")}), shortDates},
        {}, {{QStringLiteral("M1"), oldMemberPoints{30, 40, {}}}});
    ASSERT_EQ(plan.inserts.size(), 2u);
    const newMember& full = plan.inserts[0];
    EXPECT_EQ(full.balance, 1280500000);
    EXPECT_EQ(full.issueDate, QStringLiteral("2021-03-04"));
    EXPECT_EQ(full.birthday, QStringLiteral("2019-05-06"));
    EXPECT_EQ(full.gender, QStringLiteral("女"));
    EXPECT_EQ(full.availPoints, 0) << "no points row for M0";

    const newMember& n = plan.inserts[1];
    EXPECT_EQ(n.cardNo, QStringLiteral("C1"));
    EXPECT_EQ(n.holder, QStringLiteral("王五"));
    EXPECT_EQ(n.phone, QStringLiteral("139"));
    EXPECT_EQ(n.birthday, QString()) << "shorter than ten: NULL";
    EXPECT_EQ(n.issueDate, QString());
    EXPECT_EQ(n.gender, QString()) << "an unknown sex is no gender";
    EXPECT_EQ(n.region, QString(128, QChar(u'区')));
    EXPECT_EQ(n.availPoints, 30);
    EXPECT_EQ(n.totalPoints, 40);
    EXPECT_GT(n.id, full.id);
    EXPECT_EQ(plan.memberNos.value(QStringLiteral("M1")), QStringLiteral("C1"));
    EXPECT_EQ(plan.Inserted, 2);
}

TEST_F(CardWalk, UnparsableBalanceAndPointsAreNoted) {
    Row bad = card({QStringLiteral("C1"), QStringLiteral("王五"), {}});
    bad.insert(QStringLiteral("Mc_Money"), QStringLiteral("12,3x"));
    const cardPlan plan =
        walk({bad}, {}, {{QStringLiteral("M1"), oldMemberPoints{0, 7, {QStringLiteral("1.5")}}}});
    ASSERT_EQ(plan.inserts.size(), 1u);
    EXPECT_EQ(plan.inserts[0].balance, 0);
    EXPECT_EQ(plan.unparsed.count, 2);
    EXPECT_EQ(plan.unparsed.samples,
              QStringList({QStringLiteral("C1/积分/1.5"), QStringLiteral("C1/余额/12,3x")}));
}

TEST_F(CardWalk, AMemberNumberBelongsToTheLaterImportedCard) {
    const cardPlan plan = walk({card({QStringLiteral("C1"), QStringLiteral("甲"), {}}),
                                card({QStringLiteral("C2"), QStringLiteral("乙"), {}}),
                                card({QStringLiteral("C3"), {}, {}})},
                               {});
    EXPECT_EQ(plan.memberNos.value(QStringLiteral("M1")), QStringLiteral("C2"))
        << "the nameless C3 was not imported";
    EXPECT_EQ(plan.imported.size(), 2);
}

TEST(UnparsedTexts, CountsAllAndKeepsFiveSamples) {
    unparsedTexts u;
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(u.money(QStringLiteral("C1"), QString::number(i), QStringLiteral("x")), 0);
    }
    EXPECT_EQ(u.points(QStringLiteral("C1"), QStringLiteral("p"), QStringLiteral(" -12.000 ")),
              -12);
    EXPECT_EQ(u.count, 7);
    EXPECT_EQ(u.samples.size(), 5);
    EXPECT_EQ(u.samples.last(), QStringLiteral("C1/4/x"));
}

TEST(Clip, TrimsThenCutsByCharacters) {
    EXPECT_EQ(clip(QStringLiteral("  ab cd  "), 4), QStringLiteral("ab c"));
    EXPECT_EQ(clip(QStringLiteral("\u3000😀😀😀"), 2), QStringLiteral("😀😀"));
    EXPECT_EQ(clip(QStringLiteral("  "), 5), QString());
}

}  // namespace
}  // namespace velmora::erpsync
