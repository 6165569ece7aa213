#pragma once
// The engine calls of the one-click sync, one entry per call in the order the
// stages run them. Production fills them with the real entry points; the
// worker tests give stubs, so every branch of the worker runs without a
// database.

#include "core/error.h"
#include "erpsync/common/options.h"
#include "erpsync/members/cardnofix.h"
#include "erpsync/members/memberdata.h"
#include "erpsync/members/memberflow.h"
#include "erpsync/members/prodpage.h"
#include "erpsync/orders/integrity_scan.h"
#include "erpsync/orders/staff_backfill.h"
#include "erpsync/refdata/basedata.h"
#include "erpsync/refdata/staff.h"
#include "erpsync/refdata/thumbtack.h"

#include <QStringList>

#include <functional>
#include <vector>

namespace velmora::app {

struct SyncEngines {
    template <typename T>
    using Stage = std::function<core::Result<T>(const erpsync::SyncOptions&, erpsync::Logf)>;

    Stage<erpsync::BaseDataResult> syncBaseData;
    Stage<erpsync::StaffResult> syncStaff;
    Stage<std::vector<erpsync::LegacyOrderInfo>> scanLegacyOrders;
    std::function<core::Result<erpsync::BatchResult>(const erpsync::SyncOptions&,
                                                     const QStringList& orderNos, erpsync::Logf,
                                                     std::function<void(int)> progress)>
        syncOrdersBatch;
    Stage<erpsync::StaffBackfillResult> backfillOrderStaff;
    Stage<erpsync::ThumbtackResult> syncThumbtacks;
    std::function<erpsync::CardNoFixRun(const erpsync::SyncOptions&, erpsync::Logf)>
        backfillOrderMemberCardNo;
    Stage<erpsync::MemberDataResult> syncMemberData;
    Stage<erpsync::MemberFlowResult> backfillMemberFlows;
    Stage<int> backfillMobiles;
    Stage<int> backfillStaffIDs;
    Stage<erpsync::PageCountResult> backfillPageCounts;
    Stage<erpsync::OrderScanResult> scanOrderGaps;
};

SyncEngines productionSyncEngines();

}  // namespace velmora::app
