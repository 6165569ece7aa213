#pragma once
// The carry-over for members without a migrated legacy ledger (no flow number
// beginning with "HIS-"): the member-card payments imported with the orders
// become consumption rows, walked backwards from the member's current
// balance, and what the member must have held before the first of them
// becomes one opening deposit. Tavik only, one transaction, then the recount
// of memberledger.h.
//
// Consumptions are numbered "HIS<transaction>-<member>" and known again by
// (member, transaction); openings are "QC<member>". Neither begins with
// "HIS-", so the migrated ledger and this step never take each other for
// their own. A re-run adds only what is missing, and a payment whose row
// exists still moves the walk's balance.
//
// A payment that arrives a sync late (its order failed in the earlier sync,
// or its card number was still empty) changes the opening and the balances
// of the payments before it. When a member gains a row, this step's own rows
// of earlier runs (its opening and the consumptions it numbered) get the
// walk's figures, so the ledger reads as one uninterrupted run writes it.
// Rows under other numbers (the migrated "HIS-" ledger, Tavik's own) are never
// changed, nothing is deleted, and a member without a new row is left alone.
// An own consumption written while its payment had no creator takes the one
// the payment has now, where its operator is still NULL.
//
// The member of a payment is found by the order customers' card numbers in
// the form members store them (cardKey), since the order rows keep longer
// numbers than a member does.
//
// A payment counts only where its member is certain: an order whose customers
// carry two cards, a card number two members share, and a transaction the
// case-blind join finds for more than one member are all passed over and
// counted in SkippedOrders.

#include "core/timetext.h"
#include "db/pool.h"
#include "erpsync/common/options.h"

#include <QString>

#include <vector>

namespace velmora::erpsync {

struct MemberFlowResult {
    int Members = 0;        // members with at least one payment kept for the walk
    int Consumption = 0;    // consumption rows inserted
    int Deposits = 0;       // opening deposits inserted
    int SkippedOrders = 0;  // payment rows an exclusion passed over
    // Rows of earlier runs whose balances a late payment changed.
    int OpeningsFixed = 0;
    int ConsumptionsFixed = 0;
    // Consumptions of earlier runs given the operator their payment names now.
    int OperatorsFilled = 0;
};

// One member of the store; NULL or unparsable balance is 0, NULL dates "".
struct memberCard {
    qint64 id = 0;
    QString cardNo;
    qint64 balance = 0;  // micro-units
    QString issueDate;   // "yyyy-mm-dd"
    QString createTime;  // "yyyy-mm-dd hh:mm:ss"
};

// One member-card payment of one transaction, for one card-holding member.
struct memberPay {
    qint64 memberID = 0;
    qint64 txnID = 0;
    qint64 orderID = 0;
    QString orderNo;  // read, never written
    QString at;       // "" when the transaction has no entry date
    qint64 amount = 0;
    qint64 operatorID = 0;  // 0 when none
};

// "member:transaction", the key of a consumption row.
QString flowKey(qint64 memberID, qint64 txnID);

// The whole run on the open pool. A tenant id of 0 or less is refused with
// db::ErrTenantRequired before any statement. Rows without any time take the
// time of the run from `clock`.
core::Result<MemberFlowResult> backfillMemberFlowsOn(db::Pool& tavik, qint64 tenantID, Logf logf,
                                                     const core::Clock& clock);

// Opens Tavik and runs the step. A tenant id of 0 or less is refused before
// anything is opened.
core::Result<MemberFlowResult> BackfillMemberFlows(const SyncOptions& opts, Logf logf);

}  // namespace velmora::erpsync
