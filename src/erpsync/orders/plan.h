#pragma once
// The plan of one new order: every Tavik row and update of the order as a
// typed record (plan_rows.h), built from the order's legacy rows without
// writing anything, then written by execPlan in one transaction.
//
// Ids of one order come from one generator, drawn in the order the plan is
// built, so they rise in that order.
//
// A legacy time or date that is empty goes into its column as NULL (the rows'
// "NULL when empty" fields; the order row itself is built by execPlan): strict
// mode refuses '' in a DATETIME or DATE column, and the whole order would fail
// on every run.
//
// The store lookups buildPlan needs (staff, the card numbers the store holds,
// a fallback creator for the later bill) are read once per batch into a storeLookups
// (loadStoreLookups) and passed to every buildPlan of the batch. Orders write no staff, and after
// each order that committed the batch adds that order's member cards (noteCommittedMembers), so
// each order sees what a fresh read before it would give, without fetching the store's whole member
// list once per order. Without a storeLookups, buildPlan reads both itself.

#include "core/timetext.h"
#include "db/pool.h"
#include "erpsync/common/legacy_reader.h"
#include "erpsync/common/lookups.h"
#include "erpsync/common/mapping.h"
#include "erpsync/common/options.h"
#include "erpsync/common/statements.h"
#include "erpsync/orders/plan_rows.h"
#include "snowflake/snowflake.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace velmora::erpsync {

struct syncPlan {
    QString OrderNo;
    qint64 OrderID = 0;
    qint64 TenantID = 0;
    qint64 FirstLineID = 0;
    QString OrderStatus;          // "refunded" for a return order, else "registered"
    QString PaidStatus;           // "paid", "partial" or "unpaid"
    qint64 RefundableAmount = 0;  // micro-units
    qint64 FinalPrice = 0;
    qint64 ListPrice = 0;
    QString SeriesName;
    QString Remark;
    QString OrderTime;
    QString CreateTime;
    QString OrderChannel;
    QString CustomerAttribute;
    QString ChildGender;
    QString ChildRegion;
    QString ChildLevel;
    QString ReceptionistName;
    QString ReceptionistIDs;
    qint64 MainCustomerID = 0;
    QString MainCustomerName;
    QString MainCustomerSal;
    QString MainCustomerMobile;

    std::vector<customerRow> Customers;
    std::vector<lineRow> Lines;
    QHash<QString, qint64> LineBySuffix;  // vice-number suffix ("" included) → line id
    std::vector<productRow> Products;
    std::vector<plusRow> PlusRows;
    std::vector<pickupRow> Pickups;
    std::vector<selectionRow> Selections;
    std::vector<memberRow> Members;
    std::vector<txnRow> Txns;
    std::vector<paymentDetailRow> Pds;
    std::optional<laterBillRow> LaterBill;
    std::vector<scheduleRow> Schedules;
    std::vector<shootRecordRow> ShootRec;
    std::vector<lineUpdateRow> LineUpd;
    std::optional<preassignRow> Preassign;
    std::optional<orderUpdateRow> OrderUpd;
    std::vector<appointmentRow> Appts;
    int AlbumCount = 0;
    int NegativeCount = 0;
    std::optional<receptionistRow> RecepUpd;
    CountMap PayMethodUnknown;
    CountMap PayCategoryUnknown;
    int PhotoDupDropped = 0;
    int PhotoNoVice = 0;
    QStringList AmountParseFailed;

    // amountChecked of the text; an unparsable text is noted and counts 0.
    qint64 money(const QString& text);
    void noteBadAmount(const QString& text);
    SyncResult result() const;
};

// The store's accounts as an import names them: its staff, and the later
// bill's fallback creator (anyTenantUser); none when the store has no user or
// the lookup failed, so the bill's creator is NULL.
struct storeStaff {
    staffIndex staff;
    std::optional<qint64> anyUser;
};

// What buildPlan reads of the store, once per batch.
struct storeLookups : storeStaff {
    // Card numbers the store holds, as a member row stores them: trimmed and
    // cut to 32 characters (cardKey).
    QSet<QString> usedCards;
};

// Staff and the fallback creator; the staff's read error as it is, the
// fallback creator never fails.
core::Result<storeStaff> loadStoreStaff(db::Pool& pool, qint64 tenant);
// Staff, cards and the fallback creator, with the errors buildPlan gives
// ("读取员工映射失败: %w", "读取已有会员失败: %w").
core::Result<storeLookups> loadStoreLookups(db::Pool& pool, qint64 tenant);
// After execPlan committed: the plan's member cards are now the store's.
void noteCommittedMembers(storeLookups& lookups, const syncPlan& plan);

// The whole plan of one new order. With `lookups` the store is not read
// again; without, buildPlan reads staff and cards itself. Its appointments
// are judged as of `clock`'s day, as the corrections judge them.
core::Result<syncPlan> buildPlan(db::Pool& pool, qint64 tenant, const QString& orderNo,
                                 const erpOrderData& d, const core::Clock& clock,
                                 const storeLookups* lookups = nullptr);

}  // namespace velmora::erpsync
