#pragma once
// The card numbers of migrated order customers: each order settles one card,
// the active card of one of its legacy customers (preferring a card that paid
// for the order in a migrated consumption), and writes it into the empty
// `member_card_no` of the order's Tavik customer rows with that customer's
// mobile, else of its main row. The carry-over (memberflow.h) finds the
// members of card payments through these numbers, so this runs before the
// member step.
//
// A number already in a row is never overwritten: the same card counts as
// consistent, another as a conflict. Reconciling only reads; the write is
// the batched CASE update, 500 rows per statement and no transaction, so a
// failed batch leaves the earlier ones and a re-run fills what is still empty.
//
// Cards are proposed in the form the order import writes that column
// (trimmed, cut to 64 characters) and compared with what a row holds in that
// form: an uncut longer number would fail its whole batch on every run.
//
// Both reads come in a fixed order (each order's Tavik rows by sort and id;
// legacy rows by order number and customer number), so the first paying card
// of an order and its main row are the same on every run.

#include "db/pool.h"
#include "erpsync/common/options.h"

#include <QString>

#include <optional>
#include <vector>

namespace velmora::erpsync {

// One proposed card number for one biz_order_customer row.
struct CardNoFix {
    qint64 RowID = 0;
    QString OrderNo;
    int Sort = 0;  // 0 is the main customer
    QString Old;   // the row's member_card_no, "" for NULL
    QString New;
    // "old": from the legacy customer groups; "prod_only": known only from a
    // migrated consumption, never written.
    QString Source;
};

struct CardNoFixResult {
    int Orders = 0;                // orders with a card and target rows
    int Matched = 0;               // of those, cards from the legacy customer groups
    int Pending = 0;               // of those, cards known only from consumptions
    int Skipped = 0;               // "old" proposals whose row holds the card already
    int Conflict = 0;              // "old" proposals whose row holds another card
    std::vector<CardNoFix> Fixes;  // by ascending order number, then target row
    std::vector<CardNoFix> Plan;   // "old" proposals of empty rows, in Fixes order
};

// One Tavik order-customer row; NULL texts read as "".
struct prodCustRow {
    qint64 id = 0;
    QString order;
    int sortNo = 0;
    QString mobile;
    QString card;
};

// One member of a legacy customer group with a card; all trimmed.
struct oldCardRow {
    QString cust;
    QString tel;
    QString card;
};

// The first row with sort 0, else the first row. `rows` is not empty.
const prodCustRow& pickMainRow(const std::vector<prodCustRow>& rows);

// Reads the store's order-customer rows, the paying cards of migrated
// consumptions and the legacy group cards, and settles every order: Orders,
// Matched, Pending and Fixes are filled. Writes nothing.
core::Result<CardNoFixResult> CollectCardNoFixes(db::Pool& tavik, db::Pool& legacy, qint64 tenantID,
                                                 Logf logf);

// Writes the proposals' New into their rows, only where member_card_no is
// still empty; "回填会员卡号失败（第 %d 行起，可重跑）: %w" names the first
// proposal of a failed batch.
core::Status execCardNoCaseUpdates(db::Pool& tavik, qint64 tenantID,
                                   const std::vector<CardNoFix>& fixes, Logf logf);

// The store holds no order-customer row, so there is nothing to backfill:
// the backfill fails with it, though nothing is left undone (the carry-over
// then has no payment to walk and opens the balances alone).
extern const core::Error ErrNoOrderCustomers;

// What BackfillOrderMemberCardNo gives back: the result is there on success
// and when the write failed (with `error`), absent on every other error.
struct CardNoFixRun {
    std::optional<CardNoFixResult> result;
    std::optional<core::Error> error;
};

// Opens both databases, reconciles, plans and writes. A tenant id of 0 or
// less is refused before anything is opened.
CardNoFixRun BackfillOrderMemberCardNo(const SyncOptions& opts, Logf logf);

}  // namespace velmora::erpsync
