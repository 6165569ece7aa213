#include "db/admin_auth.h"

#include "core/gofmt.h"
#include "db/bcrypt.h"

namespace velmora::db {

using core::errorf;

const Error ErrAuthUserNotFound = Error::sentinel(QStringLiteral("账号不存在"));
const Error ErrAuthWrongPassword = Error::sentinel(QStringLiteral("密码错误"));
const Error ErrAuthUserDisabled = Error::sentinel(QStringLiteral("账号已禁用"));
const Error ErrAuthNotStoreAdmin =
    Error::sentinel(QStringLiteral("该账号不是门店管理员，无法用于数据导入"));

Result<StoreLogin> LoginStoreAdmin(Pool& pool, const QString& username, const QString& password) {
    auto row = pool.queryRow(
        QStringLiteral("SELECT id, password, status, real_name FROM sys_user WHERE username = ? "
                       "LIMIT 1"),
        {username});
    if (!row) {
        if (core::isError(row.error(), ErrNoRows)) return core::fail(ErrAuthUserNotFound);
        return core::fail(errorf("查询账号失败: %w", row.error()));
    }
    auto id = int64At(*row, 0);
    if (!id) return core::fail(errorf("查询账号失败: %w", id.error()));
    auto hash = textAt(*row, 1);
    if (!hash) return core::fail(errorf("查询账号失败: %w", hash.error()));
    auto status = int64At(*row, 2);
    if (!status) return core::fail(errorf("查询账号失败: %w", status.error()));

    if (!bcryptMatches(password, *hash)) return core::fail(ErrAuthWrongPassword);
    if (*status != 1) return core::fail(ErrAuthUserDisabled);

    auto rs = pool.query(
        QStringLiteral("SELECT t.id, COALESCE(t.tenant_code, ''), COALESCE(t.tenant_name, '') "
                       "FROM sys_user_tenant_role ur "
                       "JOIN sys_role r ON r.id = ur.role_id "
                       "JOIN sys_tenant t ON t.id = ur.tenant_id "
                       "WHERE ur.user_id = ? AND r.role_code = 'STORE_ADMIN' AND r.status = 1 "
                       "AND t.status = 1 AND t.tenant_code <> 'DEFAULT' "
                       "ORDER BY t.id"),
        {qlonglong(*id)});
    if (!rs) return core::fail(errorf("查询账号所属门店失败: %w", rs.error()));

    StoreLogin login{*id, username, nullTextAt(*row, 3), {}};
    for (const QVariantList& r : rs->rows) {
        VTRY_ASSIGN(qint64 tenantID, int64At(r, 0));
        VTRY_ASSIGN(QString code, textAt(r, 1));
        VTRY_ASSIGN(QString name, textAt(r, 2));
        login.Stores.push_back({tenantID, code, name});
    }
    if (login.Stores.empty()) return core::fail(ErrAuthNotStoreAdmin);
    return login;
}

}  // namespace velmora::db
