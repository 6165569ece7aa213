#include "erpsync/refdata/staff.h"

#include "core/gofmt.h"
#include "core/text.h"
#include "db/bcrypt.h"
#include "erpsync/common/connect.h"
#include "erpsync/common/legacy_reader.h"
#include "erpsync/common/mapping.h"
#include "erpsync/common/statements.h"

#include <deque>
#include <memory>

namespace velmora::erpsync {

using core::errorf;
using core::gofmt;
using core::trimSpace;
using core::truncRunes;

namespace {

constexpr qsizetype kAccountLen = 32;
constexpr qsizetype kNameLen = 32;
constexpr qsizetype kEmployeeIDLen = 32;
constexpr qsizetype kMobileLen = 16;
constexpr qsizetype kCrossStoreShown = 20;

const QString kIndent = QStringLiteral("          ");

// ---- legacy statements ----

const QString kDepartmentsSql = QStringLiteral("SELECT ID, Dt_Name FROM tb_ErpDepartment");
const QString kRoleMarksSql =
    QStringLiteral("SELECT Rp_RoleMark, Rp_RoleName FROM tb_ErpRolePermission");
const QString kRightsSql =
    QStringLiteral("SELECT Urt_UID, Urt_BelongRoles FROM tb_UserRightsTable");
// Newest schema first; older legacy versions lack the later columns.
const QString kUserSqls[] = {
    QStringLiteral("SELECT User_Account, User_Name, User_EmployeeID, User_Telephone, User_Status, "
                   "User_IsDisable, User_Department FROM tb_ErpUser"),
    QStringLiteral(
        "SELECT User_Account, User_Name, User_EmployeeID, User_Status, User_Department FROM "
        "tb_ErpUser"),
    QStringLiteral("SELECT User_Account, User_Name, User_EmployeeID FROM tb_ErpUser"),
};

// ---- Tavik statements ----

const QString kUsersSql =
    QStringLiteral("SELECT id, username, real_name, mobile, staff_no FROM sys_user ORDER BY id");
const QString kTenantRolesSql =
    QStringLiteral("SELECT user_id, role_id FROM sys_user_tenant_role WHERE tenant_id=?");
const QString kAnyTenantSql = QStringLiteral("SELECT DISTINCT user_id FROM sys_user_tenant_role");
const QString kTenantPostsSql = QStringLiteral(
    "SELECT user_id, staff_position_id FROM sys_user_staff_position WHERE tenant_id=?");
const QString kRolesSql = QStringLiteral("SELECT id, role_code FROM sys_role");
const QString kPositionDictSql = QStringLiteral(
    "SELECT id, item_value, COALESCE(tenant_id, 0) FROM sys_dict_item WHERE dict_id=? AND "
    "status=1");

const QString kInsertUserSql = QStringLiteral(
    "INSERT INTO sys_user (id, username, password, real_name, mobile, status, staff_no, "
    "create_time, update_time) VALUES (?, ?, ?, ?, ?, ?, ?, NOW(), NOW())");
const QString kUpdateUserSql = QStringLiteral(
    "UPDATE sys_user SET real_name=COALESCE(?, real_name), mobile=COALESCE(?, mobile), "
    "staff_no=COALESCE(?, staff_no), update_time=NOW() WHERE id=?");
const QString kInsertDictSql = QStringLiteral(
    "INSERT INTO sys_dict_item (id, dict_id, tenant_id, item_label, item_value, sort, status, "
    "create_time, update_time) VALUES (?, ?, ?, ?, ?, 99, 1, NOW(), NOW())");
const QString kInsertRoleSql = QStringLiteral(
    "INSERT INTO sys_user_tenant_role (id, tenant_id, user_id, role_id, create_time, "
    "update_time) VALUES (?, ?, ?, ?, NOW(), NOW())");
const QString kInsertPostSql = QStringLiteral(
    "INSERT INTO sys_user_staff_position (id, tenant_id, user_id, staff_position_id, "
    "create_time, update_time) VALUES (?, ?, ?, ?, NOW(), NOW())");

core::Result<idPairs> readPairs(db::Pool& pool, const QString& sql, const db::Params& params) {
    VTRY_ASSIGN(const db::ResultSet rs, pool.query(sql, params));
    idPairs pairs;
    for (const QVariantList& row : rs.rows) {
        VTRY_ASSIGN(const qint64 a, db::int64At(row, 0));
        VTRY_ASSIGN(const qint64 b, db::int64At(row, 1));
        pairs.insert({a, b});
    }
    return pairs;
}

// Empty and repeated texts dropped, first order kept.
QStringList dedupeStrings(QStringList texts) {
    texts.removeAll(QString());
    texts.removeDuplicates();
    return texts;
}

// How the server's usual collations see a user name when they test its unique
// key: case, accents and width ignored, and trailing blanks (PAD SPACE).
// Erring towards "equal" only costs a suffix; erring the other way breaks the
// key and fails the stage on every run.
QString collationKey(const QString& name) {
    QString key;
    for (const QChar c : name.normalized(QString::NormalizationForm_KD)) {
        if (c.category() != QChar::Mark_NonSpacing) key += c;
    }
    return core::caseBlankKey(key);
}

class staffPlanner {
public:
    staffPlanner(tavikStaff store, qint64 tenantID, snowflake::Snowflake& sf,
                 const passwordHashFn& newPasswordHash)
        : store_(std::move(store)), tenant_(tenantID), sf_(sf), newHash_(newPasswordHash) {
        store_.dict.sf = &sf_;
        for (existingUser& u : store_.users) enter(accounts_.emplace_back(std::move(u)));
        store_.users.clear();
        for (const idPair& p : store_.boundRoles) storeBound_.insert(p.first);
        adminRole_ = store_.roleIDs.value(kRoleStoreAdmin);
        userRole_ = store_.roleIDs.value(kRoleStoreUser);
    }

    core::Status add(const legacyStaff& s) {
        existingUser* u = match(s);
        if (u != nullptr) {
            ++run_.result.Reused;
            update(*u, s);
        } else {
            VTRY_ASSIGN(u, create(s));
        }
        heldFor_.insert(u, s.Account);
        bind(*u, s);
        return {};
    }

    // Before any row is matched: an account that the name rule reuses for a
    // legacy account is held for it, so that an earlier legacy row cannot
    // take it by employee id and leave its namesake a suffixed account.
    void holdByName(const std::vector<legacyStaff>& staff) {
        for (const legacyStaff& s : staff) {
            existingUser* u = byName_.value(s.Account);
            if (u != nullptr && reusable(*u) && !heldFor_.contains(u)) {
                heldFor_.insert(u, s.Account);
            }
        }
    }

    staffRun take() { return std::move(run_); }

private:
    StaffResult& res() { return run_.result; }

    void enter(existingUser& u) {
        byName_.insert(u.username, &u);
        taken_.insert(collationKey(u.username));
        if (!u.staffNo.isEmpty()) byStaffNo_.insert(u.staffNo, &u);
    }

    // Belongs to this store, or to none yet.
    bool reusable(const existingUser& u) const {
        return storeBound_.contains(u.id) || !store_.boundAnyTenant.contains(u.id);
    }

    // Held for another legacy account: one whose name it bears, or one that
    // took it earlier in this run. Such an account is never taken again: two
    // people (say two legacy accounts that share an employee id) would write
    // their names over each other on every run, and one would have no account.
    bool takenByOther(const existingUser& u, const legacyStaff& s) const {
        const auto it = heldFor_.constFind(&u);
        return it != heldFor_.cend() && *it != s.Account;
    }

    bool nameTaken(const QString& name) const { return taken_.contains(collationKey(name)); }

    // The names a new account of `account` tries after the account itself.
    static QString suffixed(const QString& account, int n) {
        const QString suffix = n == 1 ? QStringLiteral("_erp") : gofmt("_erp%d", n);
        return truncRunes(account, kAccountLen - suffix.size()) + suffix;
    }

    existingUser* match(const legacyStaff& s) {
        if (existingUser* u = byName_.value(s.Account); u != nullptr && !takenByOther(*u, s)) {
            if (reusable(*u)) return u;
            run_.crossStore << gofmt("%s（%s）", s.Account, u->username);
        }
        if (!s.EmployeeID.isEmpty()) {
            existingUser* u = byStaffNo_.value(s.EmployeeID);
            if (u != nullptr && storeBound_.contains(u->id) && !takenByOther(*u, s)) return u;
        }
        // The account an earlier run made under a suffix, because the name
        // was taken then as now: without this every run would add one more.
        if (!nameTaken(s.Account)) return nullptr;
        for (int n = 1;; ++n) {
            const QString name = suffixed(s.Account, n);
            if (!nameTaken(name)) return nullptr;
            existingUser* u = byName_.value(name);
            if (u != nullptr && reusable(*u) && !takenByOther(*u, s)) return u;
        }
    }

    void staffNoConflict(const legacyStaff& s, const existingUser& holder) {
        res().conflict(gofmt("账号 %s：工号 %s 已被用户 %s 占用，未写入工号", s.Account,
                             s.EmployeeID, holder.username));
    }

    void update(existingUser& u, const legacyStaff& s) {
        userUpdateRow upd{u.id, {}, {}, {}};
        if (!s.Name.isEmpty() && s.Name != u.realName) upd.RealName = s.Name;
        if (!s.Mobile.isEmpty() && s.Mobile != u.mobile) upd.Mobile = s.Mobile;
        if (!s.EmployeeID.isEmpty() && s.EmployeeID != u.staffNo) {
            if (const existingUser* holder = byStaffNo_.value(s.EmployeeID)) {
                staffNoConflict(s, *holder);
            } else {
                upd.StaffNo = s.EmployeeID;
            }
        }
        if (upd.RealName.isEmpty() && upd.Mobile.isEmpty() && upd.StaffNo.isEmpty()) return;
        run_.plan.userUpds.push_back(upd);
        ++res().Updated;
        if (!upd.RealName.isEmpty()) u.realName = upd.RealName;
        if (!upd.Mobile.isEmpty()) u.mobile = upd.Mobile;
        if (!upd.StaffNo.isEmpty()) {
            if (byStaffNo_.value(u.staffNo) == &u) byStaffNo_.remove(u.staffNo);
            u.staffNo = upd.StaffNo;
            byStaffNo_.insert(u.staffNo, &u);
        }
    }

    core::Result<existingUser*> create(const legacyStaff& s) {
        QString name = s.Account;
        for (int n = 1; nameTaken(name); ++n) name = suffixed(s.Account, n);
        QString staffNo = s.EmployeeID;
        if (const existingUser* holder = byStaffNo_.value(staffNo); holder && !staffNo.isEmpty()) {
            staffNoConflict(s, *holder);
            staffNo.clear();
        }
        if (!hash_) {
            auto hash = newHash_();
            if (!hash) return core::fail(errorf("生成新账号初始密码失败: %w", hash.error()));
            hash_ = std::move(*hash);
        }

        newUserRow row{sf_.Next(), name, *hash_, s.Name, s.Mobile, s.Active ? 1 : 0, staffNo};
        run_.plan.users.push_back(row);
        existingUser& u =
            accounts_.emplace_back(existingUser{row.ID, name, s.Name, s.Mobile, staffNo});
        enter(u);
        storeBound_.insert(u.id);
        ++res().Created;
        return &u;
    }

    // True when a row was planned (the pair was not bound yet).
    bool bindRole(qint64 userID, qint64 roleID) {
        if (!store_.boundRoles.insert({userID, roleID}).second) return false;
        run_.plan.roles.push_back({sf_.Next(), tenant_, userID, roleID});
        storeBound_.insert(userID);
        return true;
    }

    void bind(const existingUser& u, const legacyStaff& s) {
        if (skipRoleAccounts().contains(s.Account)) return;
        const bool adminAccount = adminAccounts().contains(s.Account);
        bool legacyAdmin = false;
        for (const QString& role : s.Roles) {
            legacyAdmin = legacyAdmin || legacyRoleMap().value(role) == kRoleStoreAdmin;
        }
        if (adminAccount || legacyAdmin) {
            res().RoleBound += bindRole(u.id, adminRole_) ? 1 : 0;
        } else if (!store_.boundRoles.contains({u.id, adminRole_}) &&
                   !store_.boundRoles.contains({u.id, userRole_})) {
            res().RoleBound += bindRole(u.id, userRole_) ? 1 : 0;
        }

        if (!s.Roles.isEmpty()) ++res().RoleUsers;
        for (const QString& role : s.Roles) {
            const auto code = legacyRoleMap().constFind(role);
            if (code == legacyRoleMap().constEnd()) {
                ++res().RoleUnmapped[role];
            } else if (code->isEmpty()) {
                ++res().RoleApplied[role];
            } else if (const auto id = store_.roleIDs.constFind(*code);
                       id != store_.roleIDs.constEnd()) {
                res().RoleBound += bindRole(u.id, *id) ? 1 : 0;
                ++res().RoleApplied[role];
            } else {
                ++res().RoleUnmapped[role];
            }
        }

        const QString dept = trimSpace(s.Department);
        const QString code = adminAccount ? kPositionManager : deptPositionMap().value(dept);
        if (!code.isEmpty()) {
            const positionDict::item item = store_.dict.ensure(code);
            if (item.created) {
                const QString label = store_.dict.labelOf(code);
                run_.plan.dicts.push_back({item.id, tenant_, label, code});
                res().NewPos << label;
            }
            if (store_.boundPosts.insert({u.id, item.id}).second) {
                run_.plan.posts.push_back({sf_.Next(), tenant_, u.id, item.id});
                ++res().PosBound;
            }
        }

        const auto finance = store_.roleIDs.constFind(kRoleFinance);
        if (dept == kFinanceDept && finance != store_.roleIDs.constEnd()) {
            res().Finance += bindRole(u.id, *finance) ? 1 : 0;
        }
    }

    tavikStaff store_;
    qint64 tenant_;
    snowflake::Snowflake& sf_;
    const passwordHashFn& newHash_;
    qint64 adminRole_ = 0;
    qint64 userRole_ = 0;

    // Stable addresses: the indexes below point into it.
    std::deque<existingUser> accounts_;
    QHash<QString, existingUser*> byName_;
    QHash<QString, existingUser*> byStaffNo_;  // the account read or made last holds a number
    QSet<QString> taken_;                      // collationKey of every user name
    QSet<qint64> storeBound_;
    // Account → the legacy account it is held for in this run.
    QHash<const existingUser*, QString> heldFor_;
    // The password hash of every account the run creates, made for the first:
    // a cost-12 hash takes a fifth of a second, and one locks them all alike.
    std::optional<QString> hash_;
    staffRun run_;
};

template <typename R, typename F>
ArgRows argRows(const std::vector<R>& rows, F paramsOf) {
    ArgRows out;
    out.reserve(rows.size());
    for (const R& r : rows) out.push_back(paramsOf(r));
    return out;
}

core::Result<QString> checkedPasswordHash(const QString& configured) {
    if (configured.isEmpty() || db::isBcryptHashOfCost(configured, db::kBcryptCost)) {
        return configured;
    }
    // The value itself stays out of the text.
    // clang-format off
    return core::fail(QStringLiteral("配置项 staffInitialPasswordHash 不是有效的 bcrypt 哈希（应为 60 个字符、以 $2a$/$2b$/$2y$ 开头、cost 为 12），请在 import-tool.json 中改正或清空"));
    // clang-format on
}

}  // namespace

// ---- tables ----

const QSet<QString>& adminAccounts() {
    static const QSet<QString> accounts{QStringLiteral("0000")};
    return accounts;
}

const QSet<QString>& skipRoleAccounts() {
    static const QSet<QString> accounts{QStringLiteral("admin")};
    return accounts;
}

const QHash<QString, QString>& deptPositionMap() {
    static const QHash<QString, QString> map{
        {QStringLiteral("门市部"), QStringLiteral("RECEPTION")},
        {QStringLiteral("摄影部"), QStringLiteral("PHOTOGRAPHER")},
        {QStringLiteral("化妆部"), QStringLiteral("MAKEUP_ARTIST")},
        {QStringLiteral("数码部"), QStringLiteral("DIGITAL")},
        {QStringLiteral("引导师"), QStringLiteral("GUIDE")},
        {QStringLiteral("财务部"), QStringLiteral("FINANCE")},
        {QStringLiteral("抖音部"), QStringLiteral("DOUYIN")},
    };
    return map;
}

const QHash<QString, QString>& legacyRoleMap() {
    static const QHash<QString, QString> map{
        {QStringLiteral("超级管理员组"), kRoleStoreAdmin},
        {QStringLiteral("摄影"), QStringLiteral("PHOTOGRAPHY_ADMIN")},
        {QStringLiteral("收银"), QStringLiteral("ROLE_CASHIER")},
        {QStringLiteral("财务"), kRoleFinance},
        {QStringLiteral("选片"), QStringLiteral("PHOTO_SELECTOR")},
        {QStringLiteral("精修设计"), QStringLiteral("photo_digital_design")},
        {QStringLiteral("调色初修"), QStringLiteral("photo_digital_master")},
        {QStringLiteral("门市"), QString()},
    };
    return map;
}

const QHash<QString, QString>& positionLabels() {
    static const QHash<QString, QString> map{
        {QStringLiteral("RECEPTION"), QStringLiteral("接待")},
        {QStringLiteral("PHOTOGRAPHER"), QStringLiteral("摄影老师")},
        {QStringLiteral("MAKEUP_ARTIST"), QStringLiteral("化妆老师")},
        {QStringLiteral("DIGITAL"), QStringLiteral("数码师")},
        {QStringLiteral("GUIDE"), QStringLiteral("引导师")},
        {QStringLiteral("FINANCE"), QStringLiteral("财务")},
        {kPositionManager, QStringLiteral("店长")},
        {QStringLiteral("FIT_MODEL"), QStringLiteral("看样老师")},
        {QStringLiteral("WARDROBE_ASSISTANT"), QStringLiteral("取件老师")},
        {QStringLiteral("COSTUME_DESIGNER"), QStringLiteral("选衣老师")},
        {QStringLiteral("DOUYIN"), QStringLiteral("抖音运营")},
    };
    return map;
}

// ---- records ----

positionDict::item positionDict::ensure(const QString& code) {
    for (const QHash<QString, qint64>* known : {&global, &tenant, &next}) {
        if (const auto it = known->constFind(code); it != known->constEnd()) return {*it, false};
    }
    const qint64 id = sf->Next();
    next.insert(code, id);
    return {id, true};
}

QString positionDict::labelOf(const QString& code) const {
    return labels.value(code, code);
}

void StaffResult::conflict(const QString& message) {
    if (Conflicts.size() < kMaxConflicts) Conflicts << message;
}

// ---- legacy side ----

bool staffActive(const QString& status, const QString& disabled) {
    const QString off = trimSpace(disabled).toLower();
    return trimSpace(status) == QStringLiteral("在职") && off != u"1" && off != u"true";
}

QStringList parseLegacyRoles(const QString& raw, const QHash<QString, QString>& markNames) {
    QStringList names;
    for (const QString& part : raw.split(u',')) {
        QString piece = trimSpace(part);
        if (piece.isEmpty()) continue;
        if (const QString name = markNames.value(piece); !name.isEmpty()) piece = name;
        if (!names.contains(piece)) names << piece;
    }
    return names;
}

namespace {

// A lookup table that a store's schema may lack: its rows, none when the
// server answers that the table (or a column) is not there, the read's
// error behind `context` otherwise: a lookup that did not finish must not
// pass for one the store does not have.
core::Result<std::optional<Rows>> readLookup(db::Pool& legacy, const QString& sql,
                                             const char* context) {
    auto rows = queryStringMap(legacy, sql);
    if (rows) return std::optional<Rows>(std::move(*rows));
    if (db::isNoSuchColumnOrTable(rows.error())) return std::optional<Rows>();
    return core::fail(errorf(context, rows.error()));
}

}  // namespace

core::Result<std::optional<QHash<QString, QStringList>>> loadLegacyUserRoles(db::Pool& legacy) {
    // Without the mark table the rights keep their raw marks.
    QHash<QString, QString> marks;
    VTRY_ASSIGN(const std::optional<Rows> markRows,
                readLookup(legacy, kRoleMarksSql, "读取老库角色表失败: %w"));
    for (const Row& row : markRows.value_or(Rows{})) {
        const QString mark = str(row, QStringLiteral("Rp_RoleMark"));
        if (!mark.isEmpty()) marks.insert(mark, str(row, QStringLiteral("Rp_RoleName")));
    }
    VTRY_ASSIGN(const std::optional<Rows> rights,
                readLookup(legacy, kRightsSql, "读取老库员工权限表失败: %w"));
    if (!rights) return std::optional<QHash<QString, QStringList>>();
    QHash<QString, QStringList> byEmployee;
    for (const Row& row : *rights) {
        const QString uid = str(row, QStringLiteral("Urt_UID"));
        if (uid.isEmpty()) continue;
        const QStringList roles =
            parseLegacyRoles(str(row, QStringLiteral("Urt_BelongRoles")), marks);
        if (!roles.isEmpty()) byEmployee.insert(uid, roles);
    }
    return std::optional(byEmployee);
}

core::Result<legacyStaffList> loadLegacyStaff(db::Pool& legacy) {
    QHash<QString, QString> departments;
    VTRY_ASSIGN(const std::optional<Rows> deptRows,
                readLookup(legacy, kDepartmentsSql, "读取老库部门表失败: %w"));
    for (const Row& row : deptRows.value_or(Rows{})) {
        const QString id = str(row, QStringLiteral("ID"));
        if (!id.isEmpty()) departments.insert(id, str(row, QStringLiteral("Dt_Name")));
    }
    VTRY_ASSIGN(const auto roles, loadLegacyUserRoles(legacy));

    // The next, older form only when the server says a column of this one
    // is not there: the older forms lack User_IsDisable (a disabled employee
    // would become an active account) and the telephone and department.
    core::Result<Rows> users = core::fail(QString());
    for (const QString& sql : kUserSqls) {
        users = queryStringMap(legacy, sql);
        if (users || !db::isNoSuchColumnOrTable(users.error())) break;
    }
    if (!users) return core::fail(errorf("读取老库员工表失败: %w", users.error()));

    const auto deptName = [&](const QString& value) { return departments.value(value, value); };
    legacyStaffList out;
    for (const Row& row : *users) {
        const QString account = str(row, QStringLiteral("User_Account"));
        if (account.isEmpty()) {
            ++out.noAccount;
            continue;
        }
        const QString status = str(row, QStringLiteral("User_Status"));
        const QString employeeID = str(row, QStringLiteral("User_EmployeeID"));
        legacyStaff s;
        s.Account = truncRunes(account, kAccountLen);
        s.Name = truncRunes(row.value(QStringLiteral("User_Name")), kNameLen);
        s.EmployeeID = truncRunes(employeeID, kEmployeeIDLen);
        s.Mobile = truncRunes(row.value(QStringLiteral("User_Telephone")), kMobileLen);
        s.Department = deptName(str(row, QStringLiteral("User_Department")));
        if (roles) s.Roles = roles->value(employeeID);
        s.Active =
            status.isEmpty() || staffActive(status, row.value(QStringLiteral("User_IsDisable")));
        out.staff.push_back(std::move(s));
    }
    return out;
}

// ---- Tavik side ----

core::Result<std::vector<existingUser>> listExistingUsers(db::Pool& pool) {
    VTRY_ASSIGN(const db::ResultSet rs, pool.query(kUsersSql));
    std::vector<existingUser> users;
    users.reserve(rs.rows.size());
    for (const QVariantList& row : rs.rows) {
        existingUser u;
        VTRY_ASSIGN(u.id, db::int64At(row, 0));
        u.username = db::nullTextAt(row, 1);
        u.realName = db::nullTextAt(row, 2);
        u.mobile = db::nullTextAt(row, 3);
        u.staffNo = db::nullTextAt(row, 4);
        users.push_back(std::move(u));
    }
    return users;
}

core::Result<idPairs> listTenantRoleBindings(db::Pool& pool, qint64 tenantID) {
    return readPairs(pool, kTenantRolesSql, {qlonglong(tenantID)});
}

core::Result<QSet<qint64>> listUsersBoundAnyTenant(db::Pool& pool) {
    VTRY_ASSIGN(const db::ResultSet rs, pool.query(kAnyTenantSql));
    QSet<qint64> ids;
    for (const QVariantList& row : rs.rows) {
        VTRY_ASSIGN(const qint64 id, db::int64At(row, 0));
        ids.insert(id);
    }
    return ids;
}

core::Result<idPairs> listTenantPositions(db::Pool& pool, qint64 tenantID) {
    return readPairs(pool, kTenantPostsSql, {qlonglong(tenantID)});
}

core::Result<QHash<QString, qint64>> listRoleIDs(db::Pool& pool) {
    VTRY_ASSIGN(const db::ResultSet rs, pool.query(kRolesSql));
    QHash<QString, qint64> ids;
    for (const QVariantList& row : rs.rows) {
        VTRY_ASSIGN(const qint64 id, db::int64At(row, 0));
        ids.insert(db::nullTextAt(row, 1), id);
    }
    return ids;
}

core::Result<positionDict> listPositionDict(db::Pool& pool, qint64 tenantID) {
    VTRY_ASSIGN(const db::ResultSet rs,
                pool.query(kPositionDictSql, {qlonglong(kStaffPositionDictID)}));
    positionDict dict;
    for (const QVariantList& row : rs.rows) {
        VTRY_ASSIGN(const qint64 id, db::int64At(row, 0));
        const QString code = db::nullTextAt(row, 1);
        VTRY_ASSIGN(const qint64 tenant, db::int64At(row, 2));
        if (tenant == 0 && !dict.global.contains(code)) dict.global.insert(code, id);
        if (tenant == tenantID && !dict.tenant.contains(code)) dict.tenant.insert(code, id);
    }
    return dict;
}

// ---- planning, summary, write ----

core::Result<staffRun> planStaff(const std::vector<legacyStaff>& staff, tavikStaff store,
                                 qint64 tenantID, snowflake::Snowflake& sf,
                                 const passwordHashFn& newPasswordHash) {
    staffPlanner planner(std::move(store), tenantID, sf, newPasswordHash);
    planner.holdByName(staff);
    for (const legacyStaff& s : staff) VTRY(planner.add(s));
    staffRun run = planner.take();
    run.result.Total = static_cast<int>(staff.size());
    for (const legacyStaff& s : staff) run.result.Active += s.Active ? 1 : 0;
    return run;
}

QStringList staffSummaryLines(const StaffResult& res, const QStringList& crossStore) {
    QStringList lines;
    lines << gofmt("老库员工 %d 人（在职 %d）：新建账号 %d、复用 %d（补全资料 %d）、无账号跳过 %d",
                   res.Total, res.Active, res.Created, res.Reused, res.Updated, res.NoAccount);
    lines << kIndent + gofmt("门店角色新绑定 %d 条、岗位关联 %d 条、财务角色 %d 条", res.RoleBound,
                             res.PosBound, res.Finance);
    // clang-format off
    if (res.RoleUsers == 0) {
        lines << QStringLiteral("  ⚠️ 老库没有读到任何员工角色（tb_UserRightsTable 为空/读不到），本次只能绑基础角色「接待」；请确认老库是否附对");
    } else {
        lines << kIndent + gofmt("老库角色已绑定 %d 人：%s", res.RoleUsers, fmtCountMap(res.RoleApplied));
    }
    if (!res.RoleUnmapped.empty()) {
        lines << gofmt("  ⚠️ 下列老库角色在新系统没有对应角色，未绑定（需在「角色权限」里人工指派）：%s", fmtCountMap(res.RoleUnmapped));
    }
    if (!res.NewPos.isEmpty()) {
        lines << kIndent + gofmt("新建岗位：%s", dedupeStrings(res.NewPos).join(u'、'));
    }
    if (!crossStore.isEmpty()) {
        lines << gofmt("  ⚠️ %d 个账号名已被别家门店占用，未复用、另建 _erp 账号：%s", crossStore.size(), crossStore.first(std::min(crossStore.size(), kCrossStoreShown)).join(u'、'));
    }
    // clang-format on
    for (const QString& c : res.Conflicts) lines << QStringLiteral("  ⚠️ ") + c;
    return lines;
}

core::Status execStaffPlan(db::Pool& pool, const staffPlan& plan) {
    VTRY_ASSIGN(db::Tx tx, pool.begin());
    const std::pair<const QString*, ArgRows> steps[] = {
        {&kInsertUserSql,
         argRows(plan.users,
                 [](const newUserRow& r) -> ArgRow {
                     return {qlonglong(r.ID),   r.Username, r.PasswordHash,    nullStr(r.RealName),
                             nullStr(r.Mobile), r.Status,   nullStr(r.StaffNo)};
                 })},
        {&kUpdateUserSql, argRows(plan.userUpds,
                                  [](const userUpdateRow& r) -> ArgRow {
                                      return {nullStr(r.RealName), nullStr(r.Mobile),
                                              nullStr(r.StaffNo), qlonglong(r.UserID)};
                                  })},
        {&kInsertDictSql, argRows(plan.dicts,
                                  [](const dictItemRow& r) -> ArgRow {
                                      return {qlonglong(r.ID), qlonglong(kStaffPositionDictID),
                                              qlonglong(r.TenantID), r.Label, r.Code};
                                  })},
        {&kInsertRoleSql, argRows(plan.roles,
                                  [](const roleBindRow& r) -> ArgRow {
                                      return {qlonglong(r.ID), qlonglong(r.TenantID),
                                              qlonglong(r.UserID), qlonglong(r.RoleID)};
                                  })},
        {&kInsertPostSql, argRows(plan.posts,
                                  [](const postBindRow& r) -> ArgRow {
                                      return {qlonglong(r.ID), qlonglong(r.TenantID),
                                              qlonglong(r.UserID), qlonglong(r.PositionID)};
                                  })},
    };
    for (const auto& [sql, rows] : steps) {
        if (auto st = execRows(tx, *sql, rows); !st) {
            (void)tx.rollback();
            return core::fail(errorf("员工写库失败（已回滚）: %w", st.error()));
        }
    }
    if (auto st = tx.commit(); !st) return core::fail(errorf("员工同步提交失败: %w", st.error()));
    return {};
}

core::Result<StaffResult> SyncStaff(const SyncOptions& opts, Logf logf) {
    logf = core::orNoop(std::move(logf));
    // Below 1 there is no store: every binding would belong to none.
    if (opts.TenantID <= 0)
        return core::fail(QStringLiteral("未确定目标门店（tenant_id=0），拒绝写入"));
    VTRY_ASSIGN(const QString configuredHash, checkedPasswordHash(opts.InitialPasswordHash));

    legacyStaffList legacy;
    {
        VTRY_ASSIGN(const PoolPtr mssql, openLegacy(opts.legacyEndpoint(), logf));
        VTRY_ASSIGN(legacy, loadLegacyStaff(*mssql));
    }
    if (legacy.staff.empty()) {
        return core::fail(
            QStringLiteral("老库没有员工记录（tb_ErpUser 为空），请确认附加的是正确的老库"));
    }

    VTRY_ASSIGN(const PoolPtr opened, openTavik(opts.tavikEndpoint()));
    db::Pool& pool = *opened;

    tavikStaff store;
    const auto read = [](auto result, const char* context, auto& into) -> core::Status {
        if (!result) return core::fail(errorf(context, result.error()));
        into = std::move(*result);
        return {};
    };
    VTRY(read(listExistingUsers(pool), "读取生产库用户失败: %w", store.users));
    VTRY(read(listTenantRoleBindings(pool, opts.TenantID), "读取门店角色绑定失败: %w",
              store.boundRoles));
    VTRY(read(listUsersBoundAnyTenant(pool), "读取全部门店角色绑定失败: %w", store.boundAnyTenant));
    VTRY(read(listTenantPositions(pool, opts.TenantID), "读取门店岗位关联失败: %w",
              store.boundPosts));
    VTRY(read(listRoleIDs(pool), "读取角色表失败: %w", store.roleIDs));
    VTRY(read(listPositionDict(pool, opts.TenantID), "读取岗位字典失败: %w", store.dict));
    for (const QString& code : {kRoleStoreAdmin, kRoleStoreUser}) {
        if (!store.roleIDs.contains(code)) {
            return core::fail(gofmt("生产库缺少角色 %s（sys_role），无法绑定门店权限", code));
        }
    }

    const passwordHashFn newHash = [&configuredHash]() -> core::Result<QString> {
        if (!configuredHash.isEmpty()) return configuredHash;
        return db::lockedPasswordHash(db::kBcryptCost);
    };
    snowflake::Snowflake sf;
    VTRY_ASSIGN(staffRun run,
                planStaff(legacy.staff, std::move(store), opts.TenantID, sf, newHash));
    StaffResult& res = run.result;
    res.NoAccount = legacy.noAccount;

    for (const QString& line : staffSummaryLines(res, run.crossStore)) logf(line);
    if (run.plan.empty()) {
        logf(QStringLiteral("员工档案已与老库一致，无需写入"));
        return res;
    }
    VTRY(execStaffPlan(pool, run.plan));
    logf(gofmt("员工同步完成 ✓ 新建 %d、补全 %d、角色 %d、岗位 %d", res.Created, res.Updated,
               res.RoleBound, res.PosBound));
    if (configuredHash.isEmpty() && res.Created > 0) {
        // clang-format off
        logf(gofmt("  ⚠️ 新建的 %d 个账号没有初始密码（import-tool.json 的 staffInitialPasswordHash 未设置），暂时无法登录，请在 Tavik 里为其设置密码；在 import-tool.json 设置 staffInitialPasswordHash 后，以后新建的账号将使用该密码", res.Created));
        // clang-format on
    }
    return res;
}

}  // namespace velmora::erpsync
