#pragma once
// The engine calls of the window, as a table of functions: production fills
// it with the real entry points, tests with stubs that block, fail or count.

#include "core/error.h"
#include "db/admin_auth.h"
#include "db/endpoint.h"
#include "db/mysql_orders.h"  // LineProduct: the items of the window's product choice
#include "erpsync/common/options.h"
#include "erpsync/orders/summary.h"
#include "photo/importer/importer.h"

#include <QString>

#include <functional>

namespace velmora::app {

// The cause of a login that never reached the database (Open failed), so the
// window can tell "unreachable" from "refused".
extern const core::Error ErrTavikUnreachable;

// One of the four fixed login refusals, which the window shows by their own
// text.
bool isAuthError(const core::Error& err);

struct Engines {
    // Opens its own connection to `server`, checks the account and closes the
    // connection on every path.
    std::function<core::Result<db::StoreLogin>(const db::Endpoint& server, const QString& user,
                                               const QString& password)>
        loginStoreAdmin;
    std::function<core::Result<erpsync::OrderSummary>(const erpsync::SyncOptions&)> summarizeOrders;
    // Where "photos.json" is when the settings name none.
    std::function<QString()> defaultPhotosJSONPath;
};

Engines productionEngines();

}  // namespace velmora::app
