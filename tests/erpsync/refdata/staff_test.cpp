#include "erpsync/refdata/staff.h"

#include "db/admin_auth.h"
#include "db/bcrypt.h"
#include "support/legacy_standin.h"
#include "support/legacy_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace velmora::erpsync {
namespace {

using testing::LegacyStoreTest;
using testing::LegacyTest;

// ---- the legacy rules ----

TEST(StaffActive, OnlyAStatusOfServiceNotDisabled) {
    struct Case {
        const char* status;
        const char* disabled;
        bool want;
    } cases[] = {
        {"", "", false},      {" 在职 ", "", true},    {"离职", "", false},
        {"在职", "1", false}, {"在职", "TRUE", false}, {"在职", " true ", false},
        {"在职", "0", true},  {"在职", "false", true}, {"在职 ", "2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.status) + "/" + c.disabled);
        EXPECT_EQ(staffActive(QString::fromUtf8(c.status), QString::fromUtf8(c.disabled)), c.want);
    }
}

TEST(ParseLegacyRoles, SplitsAtAsciiCommasAndNamesMarks) {
    const QHash<QString, QString> marks{{QStringLiteral("R1"), QStringLiteral("收银")},
                                        {QStringLiteral("R2"), QString()}};
    struct Case {
        const char* raw;
        QStringList want;
    } cases[] = {
        {"R1,选片", {QStringLiteral("收银"), QStringLiteral("选片")}},
        {"R1，选片", {QStringLiteral("R1，选片")}},  // a full-width comma does not split
        {" , R1 ,, ", {QStringLiteral("收银")}},
        {"选片,R1,收银,选片", {QStringLiteral("选片"), QStringLiteral("收银")}},
        {"R2", {QStringLiteral("R2")}},  // a mark without a name stays as it is
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(parseLegacyRoles(QString::fromUtf8(c.raw), marks), c.want);
    }
}

// ---- planning ----

constexpr qint64 kStore = 7;
constexpr qint64 kOther = 8;
constexpr qint64 kAdminRole = 1;
constexpr qint64 kUserRole = 2;
constexpr qint64 kFinanceRole = 3;
constexpr qint64 kCashierRole = 5;
constexpr qint64 kReceptionItem = 9001;

// Well-formed; planning only copies it.
const QString kPlanHash = QStringLiteral("$2b$12$") + QString(53, u'a');

struct store {
    tavikStaff s;

    store() {
        s.roleIDs = {{kRoleStoreAdmin, kAdminRole},
                     {kRoleStoreUser, kUserRole},
                     {kRoleFinance, kFinanceRole},
                     {QStringLiteral("ROLE_CASHIER"), kCashierRole}};
        s.dict.global.insert(QStringLiteral("RECEPTION"), kReceptionItem);
    }
    // An account bound as store user in each of `tenants`.
    store& user(qint64 id, const QString& name, const QString& staffNo = {},
                std::initializer_list<qint64> tenants = {}) {
        s.users.push_back({id, name, QStringLiteral("旧名"), QString(), staffNo});
        for (qint64 t : tenants) bind(id, t, kUserRole);
        return *this;
    }
    store& bind(qint64 userID, qint64 tenant, qint64 role) {
        s.boundAnyTenant.insert(userID);
        if (tenant == kStore) s.boundRoles.insert({userID, role});
        return *this;
    }
};

legacyStaff staff(const QString& account, const QString& employeeID = {}, const QString& dept = {},
                  const QStringList& roles = {}) {
    legacyStaff s;
    s.Account = account;
    s.Name = QStringLiteral("新名");
    s.EmployeeID = employeeID;
    s.Department = dept;
    s.Roles = roles;
    return s;
}

staffRun planned(const std::vector<legacyStaff>& legacy, const store& st) {
    snowflake::Snowflake sf;
    auto run = planStaff(legacy, st.s, kStore, sf, [] { return core::Result<QString>(kPlanHash); });
    EXPECT_TRUE(run) << run.error().text().toStdString();
    return run ? std::move(*run) : staffRun{};
}

QStringList createdNames(const staffRun& run) {
    QStringList names;
    for (const newUserRow& u : run.plan.users) names << u.Username;
    return names;
}

std::vector<qint64> updatedIDs(const staffRun& run) {
    std::vector<qint64> ids;
    for (const userUpdateRow& u : run.plan.userUpds) ids.push_back(u.UserID);
    return ids;
}

TEST(StaffPlan, MatchingReusesOrCreates) {
    const QString long32 = QStringLiteral("k") + QString(31, u'长');
    struct Case {
        const char* name;
        store st;
        std::vector<legacyStaff> legacy;
        QStringList created;
        std::vector<qint64> reused;  // seen through their update rows
        QStringList cross;
    };
    const std::vector<Case> cases = {
        {"store-bound account reused and updated",
         store().user(101, "li", {}, {kStore}),
         {staff("li")},
         {},
         {101},
         {}},
        {"account without any role reused",
         store().user(102, "wang"),
         {staff("wang")},
         {},
         {102},
         {}},
        {"other stores only: _erp",
         store().user(103, "zhao", {}, {kOther}),
         {staff("zhao")},
         {"zhao_erp"},
         {},
         {"zhao（zhao）"}},
        {"_erp taken as well: _erp2",
         store().user(103, "zhao", {}, {kOther}).user(104, "zhao_erp", {}, {kOther}),
         {staff("zhao")},
         {"zhao_erp2"},
         {},
         {"zhao（zhao）"}},
        {"employee id of a store-bound account",
         store().user(103, "zhao", {}, {kOther}).user(105, "zs", "E9", {kStore}),
         {staff("zhao", "E9")},
         {},
         {105},
         {"zhao（zhao）"}},
        {"employee id of another store's account is not enough",
         store().user(105, "zs", "E9", {kOther}),
         {staff("x", "E9")},
         {"x"},
         {},
         {}},
        {"a taken 32-character account: 28 + _erp",
         store().user(106, long32, {}, {kOther}),
         {staff(long32)},
         {long32.left(28) + "_erp"},
         {},
         {long32 + "（" + long32 + "）"}},
        {"case-only collision: a new name, never the other account",
         store().user(107, "Zhang"),
         {staff("zhang")},
         {"zhang_erp"},
         {},
         {}},
        {"accents, width and trailing blanks collide too",
         store().user(108, "José").user(109, "li ").user(110, "ＭＡ"),
         {staff("jose"), staff("li"), staff("ma")},
         {"jose_erp", "li_erp", "ma_erp"},
         {},
         {}},
        {"the same account twice: created, then reused",
         store(),
         {staff("new1"), staff("new1")},
         {"new1"},
         {},
         {}},
        {"an earlier run's suffixed account of the store is reused",
         store()
             .user(103, "zhao", {}, {kOther})
             .user(104, "zhao_erp", {}, {kOther})
             .user(111, "zhao_erp2", {}, {kStore}),
         {staff("zhao")},
         {},
         {111},
         {"zhao（zhao）"}},
        {"so is the one a case-only collision made",
         store().user(107, "Zhang").user(112, "zhang_erp", {}, {kStore}),
         {staff("zhang")},
         {},
         {112},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const staffRun run = planned(c.legacy, c.st);
        EXPECT_EQ(createdNames(run), c.created);
        EXPECT_EQ(updatedIDs(run), c.reused);
        EXPECT_EQ(run.crossStore, c.cross);
        EXPECT_EQ(run.result.Created, c.created.size());
        EXPECT_EQ(run.result.Created + run.result.Reused, int(c.legacy.size()));
        for (const newUserRow& u : run.plan.users) EXPECT_LE(u.Username.size(), 32);
    }
}

TEST(StaffPlan, CreatedAccountCarriesTheLegacyValues) {
    legacyStaff s = staff("n1", "E5");
    s.Name = QString();
    s.Mobile = QStringLiteral("139");
    s.Active = false;
    const staffRun run = planned({s}, store());
    ASSERT_EQ(run.plan.users.size(), 1u);
    const newUserRow& u = run.plan.users[0];
    EXPECT_EQ(u.Username, "n1");
    EXPECT_EQ(u.PasswordHash, kPlanHash);
    EXPECT_EQ(u.RealName, "");
    EXPECT_EQ(u.Mobile, "139");
    EXPECT_EQ(u.Status, 0);
    EXPECT_EQ(u.StaffNo, "E5");
    EXPECT_EQ(run.result.Active, 0);
}

TEST(StaffPlan, StaffNumberConflicts) {
    // Created with a number another account holds: created without it.
    {
        const staffRun run = planned({staff("x", "E9")}, store().user(105, "zs", "E9", {kOther}));
        ASSERT_EQ(run.plan.users.size(), 1u);
        EXPECT_EQ(run.plan.users[0].StaffNo, "");
        EXPECT_EQ(run.result.Conflicts,
                  QStringList{QStringLiteral("账号 x：工号 E9 已被用户 zs 占用，未写入工号")});
    }
    // Reused: a number held by another stays off; a free one moves the
    // account's old number out of the index, so a later row may take it.
    {
        legacyStaff li = staff("li", "E2");
        li.Name = QStringLiteral("旧名");
        legacyStaff wu = staff("wu", "E3");
        wu.Name = QStringLiteral("旧名");
        legacyStaff y = staff("y", "E1");
        y.Name = QStringLiteral("旧名");
        const staffRun run = planned(
            {li, wu, y}, store().user(101, "li", "E1", {kStore}).user(102, "wu", "E2", {kStore}));
        // "y" with E1: li still holds it, but "li" took li in this run, so y
        // gets an account of its own without the number.
        EXPECT_EQ(run.result.Conflicts,
                  (QStringList{QStringLiteral("账号 li：工号 E2 已被用户 wu 占用，未写入工号"),
                               QStringLiteral("账号 y：工号 E1 已被用户 li 占用，未写入工号")}));
        ASSERT_EQ(run.plan.userUpds.size(), 1u);
        EXPECT_EQ(run.plan.userUpds[0].UserID, 102);
        EXPECT_EQ(run.plan.userUpds[0].StaffNo, "E3");
        EXPECT_EQ(run.plan.userUpds[0].RealName, "");
        EXPECT_EQ(run.result.Reused, 2);
        EXPECT_EQ(createdNames(run), QStringList{"y"});
    }
    {
        // wu gives up E2, which li then takes without a conflict.
        legacyStaff wu = staff("wu", "E3");
        legacyStaff li = staff("li", "E2");
        const staffRun run = planned(
            {wu, li}, store().user(101, "li", "E1", {kStore}).user(102, "wu", "E2", {kStore}));
        EXPECT_TRUE(run.result.Conflicts.isEmpty())
            << run.result.Conflicts.join(u'\n').toStdString();
        ASSERT_EQ(run.plan.userUpds.size(), 2u);
        EXPECT_EQ(run.plan.userUpds[1].UserID, 101);
        EXPECT_EQ(run.plan.userUpds[1].StaffNo, "E2");
    }
}

// An account matched or made for one legacy account, or named like it, is
// that person's: another legacy account never takes it by employee id.
TEST(StaffPlan, AnAccountTakenInTheRunIsNeverTakenByAnotherLegacyAccount) {
    legacyStaff a = staff("a", "E5");
    a.Name = QStringLiteral("甲");
    a.Mobile = QStringLiteral("131");
    legacyStaff b = staff("b", "E5");
    b.Name = QStringLiteral("乙");
    b.Mobile = QStringLiteral("132");
    struct Case {
        const char* name;
        store st;
        std::vector<legacyStaff> legacy;
        QStringList created;
        std::vector<qint64> updated;
        QStringList conflicts;
    };
    const std::vector<Case> cases = {
        {"two new accounts of one employee id",
         store(),
         {a, b},
         {"a", "b"},
         {},
         {"账号 b：工号 E5 已被用户 a 占用，未写入工号"}},
        {"the store's account of that id, reused by name first",
         store().user(101, "a", "E5", {kStore}),
         {a, b},
         {"b"},
         {101},
         {"账号 b：工号 E5 已被用户 a 占用，未写入工号"}},
        {"an earlier row of that id leaves the account to its namesake",
         store().user(101, "a", "E5", {kStore}),
         {b, a},
         {"b"},
         {101},
         {"账号 b：工号 E5 已被用户 a 占用，未写入工号"}},
        {"the same legacy account twice still reuses", store(), {a, a}, {"a"}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const staffRun run = planned(c.legacy, c.st);
        EXPECT_EQ(createdNames(run), c.created);
        EXPECT_EQ(updatedIDs(run), c.updated);
        EXPECT_EQ(run.result.Conflicts, c.conflicts);
        // Every legacy account's values reach exactly one account.
        QHash<QString, int> owners;
        for (const newUserRow& u : run.plan.users) ++owners[u.RealName];
        for (const userUpdateRow& u : run.plan.userUpds) ++owners[u.RealName];
        for (const auto& [who, n] : owners.asKeyValueRange()) EXPECT_EQ(n, 1) << who.toStdString();
    }
    // The later one's account carries no staff number.
    const staffRun run = planned({a, b}, store());
    ASSERT_EQ(run.plan.users.size(), 2u);
    EXPECT_EQ(run.plan.users[0].StaffNo, "E5");
    EXPECT_EQ(run.plan.users[1].StaffNo, "");
    EXPECT_EQ(run.plan.users[1].RealName, "乙");
    EXPECT_EQ(run.plan.users[1].Mobile, "132");
}

// One hash locks every account a run creates: one bcrypt hash of cost 12 per
// account cost a store with many staff seconds of its first sync.
TEST(StaffPlan, OneRunAsksForOnePasswordHash) {
    for (int created : {0, 1, 3}) {
        SCOPED_TRACE(created);
        std::vector<legacyStaff> legacy{staff("li")};  // reused
        for (int i = 0; i < created; ++i) legacy.push_back(staff(QStringLiteral("n%1").arg(i)));
        int asked = 0;
        snowflake::Snowflake sf;
        auto run = planStaff(legacy, store().user(101, "li", {}, {kStore}).s, kStore, sf, [&] {
            ++asked;
            return core::Result<QString>(kPlanHash + QString::number(asked));
        });
        ASSERT_TRUE(run) << run.error().text().toStdString();
        EXPECT_EQ(asked, created > 0 ? 1 : 0);
        ASSERT_EQ(run->plan.users.size(), size_t(created));
        for (const newUserRow& u : run->plan.users) EXPECT_EQ(u.PasswordHash, kPlanHash + "1");
    }
    // A hash that cannot be made fails the plan.
    snowflake::Snowflake sf;
    auto failed = planStaff({staff("n")}, store().s, kStore, sf, [] {
        return core::Result<QString>(core::fail(QStringLiteral("没有熵")));
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), QStringLiteral("生成新账号初始密码失败: 没有熵"));
}

TEST(StaffPlan, AtMostFiftyConflictsAreKeptAndLogged) {
    store st = store().user(105, "zs", "E9", {kOther});
    std::vector<legacyStaff> legacy;
    for (int i = 1; i <= 60; ++i) legacy.push_back(staff(QStringLiteral("u%1").arg(i), "E9"));
    const staffRun run = planned(legacy, st);
    ASSERT_EQ(run.result.Conflicts.size(), 50);
    EXPECT_EQ(run.result.Conflicts.last(),
              QStringLiteral("账号 u50：工号 E9 已被用户 zs 占用，未写入工号"));
    const QStringList lines = staffSummaryLines(run.result, run.crossStore);
    EXPECT_EQ(lines.filter(QStringLiteral("  ⚠️ 账号 ")).size(), 50);
    EXPECT_EQ(
        lines.last(),
        QStringLiteral("  ⚠️ 账号 u50：工号 E9 已被用户 zs 占用，未写入工号"));
}

QString codeOfRole(qint64 id) {
    const store st;
    for (const auto& [code, roleID] : st.s.roleIDs.asKeyValueRange()) {
        if (roleID == id) return code;
    }
    return QString::number(id);
}

TEST(StaffPlan, Binding) {
    struct Case {
        const char* name;
        store st;
        legacyStaff legacy;
        QStringList roles;  // codes, in plan order
        QStringList posts;  // position codes
        QStringList newPos;
        int roleBound;
        int finance;
        int roleUsers;
        CountMap applied;
        CountMap unmapped;
    };
    store noFinance;
    noFinance.s.roleIDs.remove(kRoleFinance);
    const std::vector<Case> cases = {
        {"admin: an account and nothing else",
         store(),
         staff("admin", "", "财务部", {"超级管理员组"}),
         {},
         {},
         {},
         0,
         0,
         0,
         {},
         {}},
        {"0000: store admin and manager, no store user",
         store(),
         staff("0000", "", "摄影部"),
         {"STORE_ADMIN"},
         {"DIANZHANG"},
         {"店长"},
         1,
         0,
         0,
         {},
         {}},
        {"超级管理员组 binds the store admin once",
         store(),
         staff("boss", "", "", {"超级管理员组"}),
         {"STORE_ADMIN"},
         {},
         {},
         1,
         0,
         1,
         {{"超级管理员组", 1}},
         {}},
        {"门市 applied, nothing bound",
         store(),
         staff("mm", "", "", {"门市"}),
         {"STORE_USER"},
         {},
         {},
         1,
         0,
         1,
         {{"门市", 1}},
         {}},
        {"unknown role and a code the store lacks are unmapped",
         store(),
         staff("u", "", "", {"保洁", "收银", "选片"}),
         {"STORE_USER", "ROLE_CASHIER"},
         {},
         {},
         2,
         0,
         1,
         {{"收银", 1}},
         {{"保洁", 1}, {"选片", 1}}},
        {"财务部 with the finance role",
         store(),
         staff("cw", "", " 财务部 "),
         {"STORE_USER", "ROLE_FINANCE"},
         {"FINANCE"},
         {"财务"},
         1,
         1,
         0,
         {},
         {}},
        {"财务部 without it: the position only",
         noFinance,
         staff("cw", "", "财务部"),
         {"STORE_USER"},
         {"FINANCE"},
         {"财务"},
         1,
         0,
         0,
         {},
         {}},
        {"a shared position is used, not made",
         store(),
         staff("jd", "", "门市部"),
         {"STORE_USER"},
         {"RECEPTION"},
         {},
         1,
         0,
         0,
         {},
         {}},
        {"holding the store admin role: no store user",
         store().user(101, "li").bind(101, kStore, kAdminRole),
         staff("li"),
         {},
         {},
         {},
         0,
         0,
         0,
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const staffRun run = planned({c.legacy}, c.st);
        QStringList roles;
        for (const roleBindRow& r : run.plan.roles) {
            EXPECT_EQ(r.TenantID, kStore);
            roles << codeOfRole(r.RoleID);
        }
        EXPECT_EQ(roles, c.roles);
        QHash<qint64, QString> itemCodes{{kReceptionItem, QStringLiteral("RECEPTION")}};
        QStringList labels;
        for (const dictItemRow& d : run.plan.dicts) {
            EXPECT_EQ(d.TenantID, kStore);
            itemCodes.insert(d.ID, d.Code);
            labels << d.Label;
        }
        QStringList posts;
        for (const postBindRow& p : run.plan.posts) posts << itemCodes.value(p.PositionID);
        EXPECT_EQ(posts, c.posts);
        EXPECT_EQ(labels, c.newPos);
        EXPECT_EQ(run.result.NewPos, c.newPos);
        EXPECT_EQ(run.result.RoleBound, c.roleBound);
        EXPECT_EQ(run.result.PosBound, c.posts.size());
        EXPECT_EQ(run.result.Finance, c.finance);
        EXPECT_EQ(run.result.RoleApplied, c.applied);
        EXPECT_EQ(run.result.RoleUnmapped, c.unmapped);
        EXPECT_EQ(run.result.RoleUsers, c.roleUsers);
    }
}

TEST(StaffPlan, SummaryWithoutLegacyRolesAndManyCrossStoreNames) {
    StaffResult res;
    res.Total = 25;
    QStringList cross;
    for (int i = 1; i <= 25; ++i) cross << QStringLiteral("u%1（u%1）").arg(i);
    const QStringList lines = staffSummaryLines(res, cross);
    ASSERT_EQ(lines.size(), 4);
    // clang-format off
    EXPECT_EQ(lines[2], QStringLiteral("  ⚠️ 老库没有读到任何员工角色（tb_UserRightsTable 为空/读不到），本次只能绑基础角色「接待」；请确认老库是否附对"));
    EXPECT_EQ(lines[3], QStringLiteral("  ⚠️ 25 个账号名已被别家门店占用，未复用、另建 _erp 账号：") + cross.first(20).join(u'、'));
    // clang-format on
}

// ---- the legacy read ----

class LegacyStaffRead : public LegacyTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(openLegacy(QStringLiteral(R"sql(
INSERT INTO tb_ErpDepartment (ID, Dt_Name) VALUES (1, ' 摄影部 '), (2, '财务部');
INSERT INTO tb_ErpRolePermission (Rp_RoleMark, Rp_RoleName) VALUES ('R1', '收银'), ('R2', ' 选片 ');
INSERT INTO tb_UserRightsTable (Urt_UID, Urt_BelongRoles) VALUES (' E1 ', 'R1, R2,门市'), ('E2', ' , ');
INSERT INTO tb_ErpUser (User_Account, User_Name, User_EmployeeID, User_Telephone, User_Status,
    User_IsDisable, User_Department) VALUES
    (' a1 ', ' 甲 ', ' E1 ', ' 13800000000123456 ', ' 在职 ', 0, '1'),
    ('   ', '无账号', 'E3', NULL, NULL, NULL, NULL),
    ('a2', NULL, 'E2', NULL, '离职', 0, '市场部'),
    ('a3', '丙', NULL, '139', '', 1, '2');
)sql")));
    }

    legacyStaffList read() {
        auto got = loadLegacyStaff(legacy());
        EXPECT_TRUE(got) << got.error().text().toStdString();
        return got ? *got : legacyStaffList{};
    }
};

TEST_F(LegacyStaffRead, TheUserQueryTheSchemaAllows) {
    struct Case {
        const char* name;
        std::vector<const char*> dropped;
        int query;  // of the three, the one that answered
        QStringList mobiles, departments;
        std::vector<bool> active;
    };
    const std::vector<Case> cases = {
        {"every column",
         {},
         1,
         {"1380000000012345", "", "139"},
         {"摄影部", "市场部", "财务部"},
         {true, false, true}},
        {"no telephone",
         {"User_Telephone"},
         2,
         {"", "", ""},
         {"摄影部", "市场部", "财务部"},
         {true, false, true}},
        // The columns stay dropped for the next case.
        {"no status either", {"User_Status"}, 3, {"", "", ""}, {"", "", ""}, {true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* col : c.dropped) {
            ASSERT_TRUE(standin().dropColumn(QStringLiteral("tb_ErpUser"), QString::fromUtf8(col)));
        }
        standin().clearLog();
        const legacyStaffList got = read();
        EXPECT_EQ(standin().statements().filter(QStringLiteral("FROM tb_ErpUser")).size(), c.query);
        EXPECT_EQ(got.noAccount, 1);
        ASSERT_EQ(got.staff.size(), 3u);
        QStringList mobiles, departments;
        std::vector<bool> active;
        for (const legacyStaff& s : got.staff) {
            mobiles << s.Mobile;
            departments << s.Department;
            active.push_back(s.Active);
        }
        EXPECT_EQ(mobiles, c.mobiles);
        EXPECT_EQ(departments, c.departments);
        EXPECT_EQ(active, c.active);
        const legacyStaff& a1 = got.staff[0];
        EXPECT_EQ(a1.Account, "a1");
        EXPECT_EQ(a1.Name, "甲");
        EXPECT_EQ(a1.EmployeeID, "E1");
        EXPECT_EQ(a1.Roles, (QStringList{"收银", "选片", "门市"}));
        EXPECT_TRUE(got.staff[1].Roles.isEmpty());
        EXPECT_EQ(got.staff[1].Name, "");
    }
}

// A store may lack the lookup tables: the server says they are not there
// (208), and the staff are read without department names or roles.
TEST_F(LegacyStaffRead, LookupTablesTheStoreLacksAreLeftOutTheUserTableIsNot) {
    ASSERT_TRUE(standin().exec(
        QStringLiteral("DROP TABLE tb_ErpDepartment; DROP TABLE tb_ErpRolePermission;")));
    legacyStaffList got = read();
    ASSERT_EQ(got.staff.size(), 3u);
    EXPECT_EQ(got.staff[0].Department, "1");
    EXPECT_EQ(got.staff[0].Roles, (QStringList{"R1", "R2", "门市"}));

    ASSERT_TRUE(standin().exec(QStringLiteral("DROP TABLE tb_UserRightsTable;")));
    auto roles = loadLegacyUserRoles(legacy());
    ASSERT_TRUE(roles) << roles.error().text().toStdString();
    EXPECT_FALSE(roles->has_value());
    got = read();
    ASSERT_EQ(got.staff.size(), 3u);
    EXPECT_TRUE(got.staff[0].Roles.isEmpty());

    ASSERT_TRUE(standin().exec(QStringLiteral("DROP TABLE tb_ErpUser;")));
    standin().clearLog();
    auto failed = loadLegacyStaff(legacy());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(),
              QStringLiteral("读取老库员工表失败: Invalid object name 'tb_ErpUser'."));
    // All three forms were asked: the server said the table is not there.
    EXPECT_EQ(standin().statements().filter(QStringLiteral("FROM tb_ErpUser")).size(), 3);
}

// Any other failure of a read is no answer about the schema: the staff read
// fails with it, and an older form of the user query is never taken (it
// lacks User_IsDisable, and disabled employees would become active accounts
// for good).
TEST_F(LegacyStaffRead, AReadThatDidNotFinishFailsTheReadAndTakesNoOlderForm) {
    using velmora::testing::tds::Drop;
    const QRegularExpression newest(QStringLiteral("User_IsDisable"));
    struct Case {
        const char* name;
        std::function<void()> fault;
        const char* error;
    };
    const Case cases[] = {
        {"the newest user query cut off", [&] { door().dropOn(newest); }, "读取老库员工表失败: "},
        {"the newest user query lost before its answer",
         [&] { door().dropOn(newest, {Drop::kBeforeAnswer}); }, "读取老库员工表失败: "},
        {"the newest user query refused",
         [&] {
             standin().failOn(newest, QStringLiteral("Lock request time out period exceeded."));
         },
         "读取老库员工表失败: Lock request time out period exceeded."},
        {"the departments cut off",
         [&] { door().dropOn(QRegularExpression(QStringLiteral("FROM tb_ErpDepartment"))); },
         "读取老库部门表失败: "},
        {"the role names refused",
         [&] {
             standin().failOn(QRegularExpression(QStringLiteral("FROM tb_ErpRolePermission")),
                              QStringLiteral("gone"));
         },
         "读取老库角色表失败: gone"},
        {"the rights cut off",
         [&] { door().dropOn(QRegularExpression(QStringLiteral("FROM tb_UserRightsTable"))); },
         "读取老库员工权限表失败: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin().clearLog();
        c.fault();
        auto got = loadLegacyStaff(legacy());
        door().clearDrops();
        standin().clearFaults();
        ASSERT_FALSE(got);
        EXPECT_TRUE(got.error().text().startsWith(QString::fromUtf8(c.error)))
            << got.error().text().toStdString();
        EXPECT_TRUE(standin().statements().filter(QStringLiteral("FROM tb_ErpUser")).size() <= 1)
            << standin().statements().join(u'\n').toStdString();
    }
    EXPECT_EQ(read().staff.size(), 3u);
}

// ---- the whole stage, stand-in to MariaDB ----

// Store 7 holds li; zhao belongs to store 8 (and holds E77); Chen to none.
// Shared positions: RECEPTION; PHOTOGRAPHER exists in store 8 only.
const char* const kTavik = R"sql(
INSERT INTO sys_tenant (id, tenant_code, tenant_name, status) VALUES (7, 'S7', '七号店', 1),
    (8, 'S8', '八号店', 1);
INSERT INTO sys_role (id, role_code, role_name, status) VALUES (1, 'STORE_ADMIN', '店长', 1),
    (2, 'STORE_USER', '店员', 1), (3, 'ROLE_FINANCE', '财务', 1), (5, 'ROLE_CASHIER', '收银', 1);
INSERT INTO sys_user (id, username, password, status, real_name, mobile, staff_no) VALUES
    (101, 'li', 'x', 1, '李老', '13800000000', 'E01'),
    (102, 'zhao', 'x', 1, '赵', NULL, 'E77'),
    (103, 'Chen', 'x', 1, NULL, NULL, NULL);
INSERT INTO sys_user_tenant_role (id, tenant_id, user_id, role_id) VALUES (201, 7, 101, 2),
    (202, 8, 102, 2);
INSERT INTO sys_dict_item (id, dict_id, tenant_id, item_label, item_value, sort, status) VALUES
    (9001, 910000000000000001, NULL, '接待', 'RECEPTION', 1, 1),
    (9002, 910000000000000001, 8, '摄影', 'PHOTOGRAPHER', 1, 1);
)sql";

const char* const kLegacy = R"sql(
INSERT INTO tb_ErpDepartment (ID, Dt_Name) VALUES (1, '门市部'), (2, '摄影部'), (3, '财务部');
INSERT INTO tb_ErpRolePermission (Rp_RoleMark, Rp_RoleName) VALUES ('R1', '收银'), ('R9', '超级管理员组');
INSERT INTO tb_UserRightsTable (Urt_UID, Urt_BelongRoles) VALUES ('E00', 'R9'), ('E01', 'R1,门市,保洁');
INSERT INTO tb_ErpUser (User_Account, User_Name, User_EmployeeID, User_Telephone, User_Status,
    User_IsDisable, User_Department) VALUES
    ('0000', '店长王', 'E00', '13900000000', '在职', 0, '1'),
    ('li', '李四', 'E01', '', '在职', 0, '2'),
    ('zhao', '赵六', 'E06', NULL, '离职', 0, '3'),
    ('chen', '陈七', 'E77', NULL, '在职', 1, '1'),
    ('', '无账号', NULL, NULL, NULL, NULL, NULL),
    ('admin', '管理员', NULL, NULL, '在职', 0, '1');
)sql";

// clang-format off
const QStringList kFirstRunLog = {
    QStringLiteral("老库员工 5 人（在职 3）：新建账号 4、复用 1（补全资料 1）、无账号跳过 1"),
    QStringLiteral("          门店角色新绑定 4 条、岗位关联 4 条、财务角色 1 条"),
    QStringLiteral("          老库角色已绑定 2 人：收银×1、超级管理员组×1、门市×1"),
    QStringLiteral("  ⚠️ 下列老库角色在新系统没有对应角色，未绑定（需在「角色权限」里人工指派）：保洁×1"),
    QStringLiteral("          新建岗位：店长、摄影老师、财务"),
    QStringLiteral("  ⚠️ 1 个账号名已被别家门店占用，未复用、另建 _erp 账号：zhao（zhao）"),
    QStringLiteral("  ⚠️ 账号 chen：工号 E77 已被用户 zhao 占用，未写入工号"),
    QStringLiteral("员工同步完成 ✓ 新建 4、补全 1、角色 4、岗位 4"),
};

const QString kUnsetWarning = QStringLiteral("  ⚠️ 新建的 4 个账号没有初始密码（import-tool.json 的 staffInitialPasswordHash 未设置），暂时无法登录，请在 Tavik 里为其设置密码；在 import-tool.json 设置 staffInitialPasswordHash 后，以后新建的账号将使用该密码");
// clang-format on

class StaffSync : public LegacyStoreTest {
protected:
    void SetUp() override {
        LegacyStoreTest::SetUp();
        if (HasFatalFailure()) return;
        sql(QString::fromUtf8(kTavik));
        legacySql(QString::fromUtf8(kLegacy));
    }

    core::Result<StaffResult> run(const QString& hash = kPlanHash) {
        SyncOptions o = options();
        o.InitialPasswordHash = hash;
        return SyncStaff(o, logger());
    }

    // What the store holds of each account: "username|real_name|mobile|
    // status|staff_no", then its roles and positions in store 7.
    std::vector<std::string> accounts() {
        std::vector<std::string> out;
        for (const auto& r : rows(QStringLiteral(
                 "SELECT u.username, u.real_name, u.mobile, u.status, u.staff_no, "
                 "(SELECT GROUP_CONCAT(r.role_code ORDER BY r.role_code) FROM "
                 "sys_user_tenant_role ur JOIN sys_role r ON r.id = ur.role_id "
                 "WHERE ur.user_id = u.id AND ur.tenant_id = 7), "
                 "(SELECT GROUP_CONCAT(d.item_value ORDER BY d.item_value) FROM "
                 "sys_user_staff_position p JOIN sys_dict_item d ON d.id = p.staff_position_id "
                 "WHERE p.user_id = u.id AND p.tenant_id = 7) "
                 "FROM sys_user u ORDER BY CAST(u.username AS BINARY)"))) {
            std::string line;
            for (const std::string& v : r) line += (line.empty() ? "" : "|") + v;
            out.push_back(line);
        }
        return out;
    }
};

TEST_F(StaffSync, FirstRunLogsTheSummaryAndWritesEveryRow) {
    auto got = run();
    ASSERT_TRUE(got) << got.error().text().toStdString();
    EXPECT_EQ(log, kFirstRunLog);
    EXPECT_EQ(got->Total, 5);
    EXPECT_EQ(got->Active, 3);
    EXPECT_EQ(got->Created, 4);
    EXPECT_EQ(got->Reused, 1);
    EXPECT_EQ(got->RoleBound, 4);
    EXPECT_EQ(got->PosBound, 4);

    const std::vector<std::string> want = {
        "0000|店长王|13900000000|1|E00|STORE_ADMIN|DIANZHANG",
        "Chen|NULL|NULL|1|NULL|NULL|NULL",
        "admin|管理员|NULL|1|NULL|NULL|NULL",
        "chen_erp|陈七|NULL|0|NULL|STORE_USER|RECEPTION",
        "li|李四|13800000000|1|E01|ROLE_CASHIER,STORE_USER|PHOTOGRAPHER",
        "zhao|赵|NULL|1|E77|NULL|NULL",
        "zhao_erp|赵六|NULL|0|E06|ROLE_FINANCE,STORE_USER|FINANCE",
    };
    EXPECT_EQ(accounts(), want);
    EXPECT_EQ(rows(QStringLiteral("SELECT item_value, item_label, sort, status FROM sys_dict_item "
                                  "WHERE tenant_id = 7 AND status = 1 ORDER BY item_value")),
              (Rows{{"DIANZHANG", "店长", "99", "1"},
                    {"FINANCE", "财务", "99", "1"},
                    {"PHOTOGRAPHER", "摄影老师", "99", "1"}}));
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT COUNT(*) FROM sys_user WHERE password = ?"), {kPlanHash}),
        "4");
    EXPECT_EQ(scalar(QStringLiteral("SELECT password FROM sys_user WHERE id = 101")), "x")
        << "a reused account keeps its password";
}

TEST_F(StaffSync, SecondRunFindsEverythingAndWritesNothing) {
    ASSERT_TRUE(run());
    const auto before = tableCounts();
    log.clear();
    auto again = run();
    ASSERT_TRUE(again) << again.error().text().toStdString();
    EXPECT_EQ(again->Created, 0);
    EXPECT_EQ(again->Reused, 5);
    EXPECT_EQ(log.last(), QStringLiteral("员工档案已与老库一致，无需写入"));
    EXPECT_EQ(tableCounts(), before);
}

// Two legacy accounts with one employee id: each person gets an account of
// their own, and a second run finds both as they were left.
TEST_F(StaffSync, TwoLegacyAccountsOfOneEmployeeIDKeepTheirOwnAccounts) {
    legacySql(
        "INSERT INTO tb_ErpUser (User_Account, User_Name, User_EmployeeID, User_Telephone, "
        "User_Status, User_IsDisable, User_Department) VALUES "
        "('sun1', '孙一', 'E50', '13500000001', '在职', 0, '1'), "
        "('sun2', '孙二', 'E50', '13500000002', '在职', 0, '2');");
    auto got = run();
    ASSERT_TRUE(got) << got.error().text().toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral(
        "  ⚠️ 账号 sun2：工号 E50 已被用户 sun1 占用，未写入工号")))
        << log.join(u'\n').toStdString();
    EXPECT_EQ(
        rows(QStringLiteral("SELECT username, real_name, mobile, staff_no FROM sys_user "
                            "WHERE username LIKE 'sun%' ORDER BY username")),
        (Rows{{"sun1", "孙一", "13500000001", "E50"}, {"sun2", "孙二", "13500000002", "NULL"}}));

    const auto before = tableCounts();
    const auto times = rows(QStringLiteral("SELECT id, update_time FROM sys_user ORDER BY id"));
    log.clear();
    testing::StatementLog statements;
    auto again = run();
    ASSERT_TRUE(again) << again.error().text().toStdString();
    EXPECT_EQ(again->Created, 0);
    EXPECT_EQ(again->Updated, 0);
    EXPECT_EQ(log.last(), QStringLiteral("员工档案已与老库一致，无需写入"));
    EXPECT_EQ(statements.startingWith("BEGIN"), 0);
    EXPECT_EQ(tableCounts(), before);
    EXPECT_EQ(rows(QStringLiteral("SELECT id, update_time FROM sys_user ORDER BY id")), times);
}

TEST_F(StaffSync, FailureInTheLastStatementRollsEverythingBack) {
    failInsertsInto(QStringLiteral("sys_user_staff_position"));
    const auto before = tableCounts();
    auto got = run();
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().text().startsWith(QStringLiteral("员工写库失败（已回滚）: ")));
    EXPECT_TRUE(got.error().text().contains(QStringLiteral("boom")));
    EXPECT_EQ(tableCounts(), before);
    EXPECT_EQ(scalar(QStringLiteral("SELECT real_name FROM sys_user WHERE id = 101")), "李老");
}

TEST_F(StaffSync, RefusedBeforeAnythingIsOpened) {
    struct Case {
        const char* name;
        qint64 tenant;
        QString hash;
        QString want;  // the whole text, or for a hash its start
    };
    const QString noStore = QStringLiteral("未确定目标门店（tenant_id=0），拒绝写入");
    const QString badHash =
        QStringLiteral("配置项 staffInitialPasswordHash 不是有效的 bcrypt 哈希");
    const QString body = QString(53, u'b');
    const std::vector<Case> cases = {
        {"tenant 0", 0, {}, noStore},
        {"tenant -1", -1, {}, noStore},
        {"a plain password", kStore, QStringLiteral("123456"), badHash},
        {"cost 10", kStore, QStringLiteral("$2b$10$") + body, badHash},
        {"unknown variant", kStore, QStringLiteral("$2x$12$") + body, badHash},
        {"59 characters", kStore, QStringLiteral("$2b$12$") + body.left(52), badHash},
        {"61 characters", kStore, QStringLiteral("$2b$12$") + body + u'b', badHash},
        {"outside the alphabet", kStore, QStringLiteral("$2y$12$") + body.left(52) + u'!', badHash},
        {"trailing newline", kStore, QStringLiteral("$2a$12$") + body.left(52) + u'\n', badHash},
    };
    testing::StatementLog statements;
    const auto before = tableCounts();
    statements.seen.clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncOptions o = options();
        o.TenantID = c.tenant;
        o.InitialPasswordHash = c.hash;
        auto got = SyncStaff(o, logger());
        ASSERT_FALSE(got);
        EXPECT_TRUE(got.error().text().startsWith(c.want)) << got.error().text().toStdString();
        if (!c.hash.isEmpty()) {
            EXPECT_FALSE(got.error().text().contains(c.hash.trimmed()));
        }
    }
    EXPECT_TRUE(statements.seen.isEmpty()) << statements.seen.join(u'\n').toStdString();
    EXPECT_TRUE(standin().statements().isEmpty());
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(tableCounts(), before);
}

TEST_F(StaffSync, MissingStaffOrStoreRolesWriteNothing) {
    const auto before = tableCounts();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString want;
    };
    const std::vector<Case> cases = {
        {"no STORE_ADMIN", [&] { sql("UPDATE sys_role SET role_code = 'X1' WHERE id = 1;"); },
         QStringLiteral("生产库缺少角色 STORE_ADMIN（sys_role），无法绑定门店权限")},
        {"no STORE_USER either, the first one is named",
         [&] { sql("UPDATE sys_role SET role_code = 'X2' WHERE id = 2;"); },
         QStringLiteral("生产库缺少角色 STORE_ADMIN（sys_role），无法绑定门店权限")},
        {"no STORE_USER",
         [&] { sql("UPDATE sys_role SET role_code = 'STORE_ADMIN' WHERE id = 1;"); },
         QStringLiteral("生产库缺少角色 STORE_USER（sys_role），无法绑定门店权限")},
        {"no legacy staff", [&] { legacySql("DELETE FROM tb_ErpUser;"); },
         QStringLiteral("老库没有员工记录（tb_ErpUser 为空），请确认附加的是正确的老库")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        auto got = run();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().text(), c.want);
        EXPECT_EQ(tableCounts(), before);
    }
}

TEST_F(StaffSync, UnsetPasswordLocksEveryCreatedAccountWithOneHash) {
    auto got = run(QString());
    ASSERT_TRUE(got) << got.error().text().toStdString();
    ASSERT_EQ(log.size(), kFirstRunLog.size() + 1);
    EXPECT_EQ(log.first(kFirstRunLog.size()), kFirstRunLog);
    EXPECT_EQ(log.last(), kUnsetWarning);

    // One hash of one secret made for the run, the same on all four.
    const auto created =
        rows(QStringLiteral("SELECT password FROM sys_user WHERE id NOT IN "
                            "(101, 102, 103)"));
    ASSERT_EQ(created.size(), 4u);
    QSet<QString> hashes;
    for (const auto& r : created) {
        const QString hash = QString::fromStdString(r[0]);
        EXPECT_TRUE(db::isBcryptHashOfCost(hash, 12)) << r[0];
        for (const QString& line : log) EXPECT_FALSE(line.contains(hash));
        hashes.insert(hash);
    }
    EXPECT_EQ(hashes.size(), 1);

    // 0000 is a store administrator: were its password guessable, the login
    // would get past the password check.
    for (const char* guess : {"", "0000", "123456", "888888", "admin", "password"}) {
        SCOPED_TRACE(guess);
        auto login = db::LoginStoreAdmin(*pool, QStringLiteral("0000"), QString::fromUtf8(guess));
        ASSERT_FALSE(login);
        EXPECT_TRUE(core::isError(login.error(), db::ErrAuthWrongPassword))
            << login.error().text().toStdString();
    }
}

TEST_F(StaffSync, ConfiguredPasswordIsWhatCreatedAccountsGet) {
    auto hash = db::bcryptHash("Velmora-初始-1", 12);
    ASSERT_TRUE(hash) << hash.error().text().toStdString();
    auto got = run(*hash);
    ASSERT_TRUE(got) << got.error().text().toStdString();
    EXPECT_EQ(log, kFirstRunLog);
    EXPECT_EQ(
        rows(QStringLiteral("SELECT username FROM sys_user WHERE password = ? ORDER BY username"),
             {*hash}),
        (Rows{{"0000"}, {"admin"}, {"chen_erp"}, {"zhao_erp"}}));
    for (const QString& line : log)
        EXPECT_FALSE(line.contains(QStringLiteral("$2"))) << line.toStdString();

    auto login =
        db::LoginStoreAdmin(*pool, QStringLiteral("0000"), QStringLiteral("Velmora-初始-1"));
    ASSERT_TRUE(login) << login.error().text().toStdString();
    ASSERT_EQ(login->Stores.size(), 1u);
    EXPECT_EQ(login->Stores[0].ID, kStore);
}

}  // namespace
}  // namespace velmora::erpsync
