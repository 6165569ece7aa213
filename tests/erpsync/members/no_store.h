#pragma once
// The store guard every backfill keeps: its entry point refuses a tenant id of
// 0 or less with the operator's text before it opens anything, and each of its
// functions that take a pool refuses it with db::ErrTenantRequired before any
// statement.

#include "db/tenant.h"
#include "erpsync/common/options.h"
#include "support/tavik_pool.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace velmora::testing {

using StoreErrors = std::vector<std::optional<core::Error>>;

// `entry` runs the entry point on `opts` with the tenant set; `onPool` runs the
// pool functions for a tenant and gives their errors.
inline void expectNoStoreRefused(
    erpsync::SyncOptions opts,
    const std::function<std::optional<core::Error>(const erpsync::SyncOptions&)>& entry,
    const std::function<StoreErrors(qint64)>& onPool) {
    StatementLog sent;
    for (qint64 tenant : {0, -1}) {
        SCOPED_TRACE(tenant);
        opts.TenantID = tenant;
        const std::optional<core::Error> refused = entry(opts);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->text(), QStringLiteral("未确定目标门店（tenant_id=0），拒绝写入"));
        for (const std::optional<core::Error>& err : onPool(tenant)) {
            ASSERT_TRUE(err);
            EXPECT_TRUE(core::isError(*err, db::ErrTenantRequired)) << err->text().toStdString();
        }
    }
    EXPECT_TRUE(sent.seen.isEmpty()) << sent.seen.join(u'\n').toStdString();
}

}  // namespace velmora::testing
