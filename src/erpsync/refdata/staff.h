#pragma once
// The staff stage of the one-click sync: every legacy staff member gets a
// Tavik account, bound to the store's roles and staff positions, all written
// in one transaction. It runs before the orders, which find the store's staff
// among the accounts bound to its roles.
//
// Accounts (sys_user) are shared by every store. One is reused when its user
// name is the legacy account and it belongs to this store or to none yet, or
// when its staff number is the legacy employee id and it belongs to this
// store; otherwise a new account is made, under "<account>_erp" (then _erp2,
// _erp3 …) when the name is taken. The server's unique key compares user
// names as its usual collations do (case, accents, width and trailing blanks
// ignored), so a new name counts as taken by any name equal to it in that
// sense; reuse still wants the exact name. When the name is taken, an account
// of this store (or of none) under one of those suffixes is the one an earlier
// run made, and is reused: otherwise every run would add another.
//
// An account is one person's within a run: one named like a legacy account
// (that the name rule reuses) is held for it from the start, and one matched
// or created for a legacy account is held for it from then on. Another legacy
// account (say one with the same employee id) never takes a held account; it
// gets an account of its own, without that staff number and with the
// conflict line, so that no run writes one person's name over another's.
//
// A created account's password is the configured bcrypt hash; without one,
// every account the run creates gets one hash of one random secret, made once
// per run and never kept, so nobody can log in until a password is set in
// Tavik. (A cost-12 hash per account made the first sync of a store with
// many staff wait seconds for nothing.) The hash never reaches a log line or
// an error. Accounts that exist are never given a password.
//
// A second run finds everything by name, pair and code and writes only what
// the legacy data added or changed since.

#include "db/pool.h"
#include "erpsync/common/options.h"
#include "snowflake/snowflake.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace velmora::erpsync {

// ---- fixed codes ----

inline const QString kRoleStoreAdmin = QStringLiteral("STORE_ADMIN");
inline const QString kRoleStoreUser = QStringLiteral("STORE_USER");
inline const QString kRoleFinance = QStringLiteral("ROLE_FINANCE");
inline const QString kPositionManager = QStringLiteral("DIANZHANG");
inline const QString kFinanceDept = QStringLiteral("财务部");
// The staff-position dictionary of sys_dict_item.
inline constexpr qint64 kStaffPositionDictID = 910000000000000001;
inline constexpr int kMaxConflicts = 50;

// Legacy accounts bound as store administrator with the manager position.
const QSet<QString>& adminAccounts();
// Legacy accounts that get an account and nothing else.
const QSet<QString>& skipRoleAccounts();
// Trimmed legacy department name → position code.
const QHash<QString, QString>& deptPositionMap();
// Legacy role name → role code; an empty code is known but binds nothing.
const QHash<QString, QString>& legacyRoleMap();
// Position code → built-in label.
const QHash<QString, QString>& positionLabels();

// ---- records ----

struct legacyStaff {
    QString Account;     // at most 32
    QString Name;        // at most 32
    QString EmployeeID;  // at most 32
    QString Mobile;      // at most 16
    QString Department;  // the department's name, or the legacy value itself
    QStringList Roles;   // legacy role names, in order, without repeats
    bool Active = true;
};

struct existingUser {
    qint64 id = 0;
    QString username;
    QString realName;  // NULL read as ""
    QString mobile;
    QString staffNo;
};

using idPair = std::pair<qint64, qint64>;  // (user id, role or position id)
using idPairs = std::set<idPair>;

// The staff-position dictionary of the store.
struct positionDict {
    QHash<QString, qint64> global;  // code → item id, items without a store
    QHash<QString, qint64> tenant;  // code → item id, items of this store
    QHash<QString, qint64> next;    // codes planned as new in this run
    QHash<QString, QString> labels = positionLabels();
    snowflake::Snowflake* sf = nullptr;  // the run's generator; set before ensure

    struct item {
        qint64 id = 0;
        bool created = false;
    };
    item ensure(const QString& code);
    // The built-in label, or the code itself.
    QString labelOf(const QString& code) const;
};

// ---- the plan: one record per row of each of the five statements ----

struct newUserRow {
    qint64 ID = 0;
    QString Username;
    QString PasswordHash;
    QString RealName;  // "" written as NULL
    QString Mobile;    // "" written as NULL
    int Status = 1;
    QString StaffNo;  // "" written as NULL
};

// Each value empty when unchanged (written as NULL, keeping the column).
struct userUpdateRow {
    qint64 UserID = 0;
    QString RealName;
    QString Mobile;
    QString StaffNo;
};

struct dictItemRow {
    qint64 ID = 0;
    qint64 TenantID = 0;
    QString Label;
    QString Code;
};

struct roleBindRow {
    qint64 ID = 0;
    qint64 TenantID = 0;
    qint64 UserID = 0;
    qint64 RoleID = 0;
};

struct postBindRow {
    qint64 ID = 0;
    qint64 TenantID = 0;
    qint64 UserID = 0;
    qint64 PositionID = 0;
};

struct staffPlan {
    std::vector<newUserRow> users;
    std::vector<userUpdateRow> userUpds;
    std::vector<roleBindRow> roles;
    std::vector<postBindRow> posts;
    std::vector<dictItemRow> dicts;

    bool empty() const {
        return users.empty() && userUpds.empty() && roles.empty() && posts.empty() && dicts.empty();
    }
};

struct StaffResult {
    int Total = 0;      // legacy staff with an account
    int NoAccount = 0;  // legacy user rows skipped for a blank account
    int Active = 0;     // of Total
    int Created = 0;
    int Reused = 0;
    int Updated = 0;    // reused accounts whose name, mobile or staff number changed
    int RoleBound = 0;  // store-role bindings planned, the finance role aside
    int PosBound = 0;
    int Finance = 0;
    QStringList NewPos;     // labels of the positions created, in that order
    QStringList Conflicts;  // at most kMaxConflicts
    int RoleUsers = 0;      // staff with at least one legacy role
    CountMap RoleApplied;
    CountMap RoleUnmapped;

    // Keeps the first kMaxConflicts messages.
    void conflict(const QString& message);
};

// ---- legacy side ----

struct legacyStaffList {
    std::vector<legacyStaff> staff;
    int noAccount = 0;
};

// True only for the status "在职" on a row not marked disabled ("1" or "true").
bool staffActive(const QString& status, const QString& disabled);
// The role text split at ASCII commas, blanks and repeats dropped, marks
// replaced by their names.
QStringList parseLegacyRoles(const QString& raw, const QHash<QString, QString>& markNames);
// Legacy employee id → role names; nullopt when the store has no rights
// table (the server says it is not there), an error when a read of the
// rights or of the role names did not finish.
core::Result<std::optional<QHash<QString, QStringList>>> loadLegacyUserRoles(db::Pool& legacy);
// The staff in the order the server gives them. The department and role tables
// may be missing, and the user table may lack its later columns: the server
// says so (db::ErrNoSuchColumnOrTable). Any other failure of these reads
// fails the whole read.
core::Result<legacyStaffList> loadLegacyStaff(db::Pool& legacy);

// ---- Tavik side ----

// Every account, by id, so that a run sees equal staff numbers in the same order.
core::Result<std::vector<existingUser>> listExistingUsers(db::Pool& pool);
core::Result<idPairs> listTenantRoleBindings(db::Pool& pool, qint64 tenantID);
core::Result<QSet<qint64>> listUsersBoundAnyTenant(db::Pool& pool);
core::Result<idPairs> listTenantPositions(db::Pool& pool, qint64 tenantID);
// Role code → id, every role.
core::Result<QHash<QString, qint64>> listRoleIDs(db::Pool& pool);
core::Result<positionDict> listPositionDict(db::Pool& pool, qint64 tenantID);

// What the stage reads from Tavik before it plans.
struct tavikStaff {
    std::vector<existingUser> users;
    idPairs boundRoles;  // in this store
    QSet<qint64> boundAnyTenant;
    idPairs boundPosts;  // in this store
    QHash<QString, qint64> roleIDs;
    positionDict dict;
};

// The password hash of the accounts a run creates; asked once, for the first.
using passwordHashFn = std::function<core::Result<QString>()>;

struct staffRun {
    staffPlan plan;
    StaffResult result;
    QStringList crossStore;
};

// Matches, updates, creates and binds every legacy staff member, in order.
// The store's STORE_ADMIN and STORE_USER roles must be in `store.roleIDs`.
// Fails only when a password hash cannot be made.
core::Result<staffRun> planStaff(const std::vector<legacyStaff>& staff, tavikStaff store,
                                 qint64 tenantID, snowflake::Snowflake& sf,
                                 const passwordHashFn& newPasswordHash);

// The summary lines of a planned run, in order.
QStringList staffSummaryLines(const StaffResult& res, const QStringList& crossStore);

// The five statements in one transaction: users, updates, dictionary items,
// role and position bindings.
core::Status execStaffPlan(db::Pool& pool, const staffPlan& plan);

// Uses both connections, the tenant id and the initial password hash of
// `opts`. A tenant id of 0 or less, or a malformed hash, is refused before
// anything is opened. On error no result.
core::Result<StaffResult> SyncStaff(const SyncOptions& opts, Logf logf);

}  // namespace velmora::erpsync
