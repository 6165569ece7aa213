#pragma once
// Login of the operator with a Tavik account that administers at least one
// store. Accounts are shared by every store, so the account is looked up by
// name alone; the store list is what ties it to tenants.

#include "db/pool.h"

#include <vector>

namespace velmora::db {

struct TenantInfo {
    qint64 ID = 0;  // sys_tenant.id, the tenant id of every later operation
    QString Code;
    QString Name;  // empty when NULL
};

struct StoreLogin {
    qint64 UserID = 0;
    QString Username;                // as passed to the login
    QString RealName;                // empty when NULL
    std::vector<TenantInfo> Stores;  // ascending by id, never empty
};

// Recognised by identity (core::isError), never by text.
extern const Error ErrAuthUserNotFound;
extern const Error ErrAuthWrongPassword;
extern const Error ErrAuthUserDisabled;
extern const Error ErrAuthNotStoreAdmin;

// Checks the password against the account's bcrypt hash ($2a$, $2b$, $2y$)
// before its status, so a disabled account with a wrong password reads as a
// wrong password. The password is only compared: never stored, logged or put
// into an error.
Result<StoreLogin> LoginStoreAdmin(Pool& pool, const QString& username, const QString& password);

}  // namespace velmora::db
