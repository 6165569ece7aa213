#include "app/sync_engines.h"

#include "erpsync/members/identbackfill.h"
#include "erpsync/members/mobilefix.h"
#include "erpsync/orders/batch.h"

namespace velmora::app {

SyncEngines productionSyncEngines() {
    SyncEngines e;
    e.syncBaseData = erpsync::SyncBaseData;
    e.syncStaff = erpsync::SyncStaff;
    e.scanLegacyOrders = erpsync::ScanLegacyOrders;
    e.syncOrdersBatch = erpsync::SyncOrdersBatch;
    e.backfillOrderStaff = erpsync::BackfillOrderStaff;
    e.syncThumbtacks = erpsync::SyncThumbtacks;
    e.backfillOrderMemberCardNo = erpsync::BackfillOrderMemberCardNo;
    e.syncMemberData = erpsync::SyncMemberData;
    e.backfillMemberFlows = erpsync::BackfillMemberFlows;
    e.backfillMobiles = erpsync::BackfillMobilesFor;
    e.backfillStaffIDs = erpsync::BackfillStaffIDsFor;
    e.backfillPageCounts = erpsync::BackfillAllPageCountsFor;
    e.scanOrderGaps = erpsync::ScanOrderGapsFor;
    return e;
}

}  // namespace velmora::app
