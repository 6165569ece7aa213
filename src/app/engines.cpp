#include "app/engines.h"

#include "db/mysql.h"
#include "photo/index/photosjson.h"

namespace velmora::app {

const core::Error ErrTavikUnreachable = core::Error::sentinel(QStringLiteral("生产库连接失败"));

bool isAuthError(const core::Error& err) {
    return err.is(db::ErrAuthUserNotFound) || err.is(db::ErrAuthWrongPassword) ||
           err.is(db::ErrAuthUserDisabled) || err.is(db::ErrAuthNotStoreAdmin);
}

namespace {

core::Result<db::StoreLogin> loginAtTavik(const db::Endpoint& s, const QString& user,
                                          const QString& password) {
    auto pool = db::Open(s);
    // The text stays the driver's; the sentinel only marks where it failed.
    if (!pool) return core::fail(core::Error(pool.error().text(), ErrTavikUnreachable));
    return db::LoginStoreAdmin(**pool, user, password);
}

}  // namespace

Engines productionEngines() {
    Engines e;
    e.loginStoreAdmin = loginAtTavik;
    e.summarizeOrders = erpsync::SummarizeOrders;
    e.defaultPhotosJSONPath = photo::photosjson::DefaultPhotosJSONPath;
    return e;
}

}  // namespace velmora::app
