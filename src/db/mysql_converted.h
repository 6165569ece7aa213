#pragma once
// The store's side of many converted orders at once, for the status refresh
// over a list of them: each kind of row is one statement per slice of order
// numbers (IN lists, db/inlist.h), grouped per order id here, so an order
// with nothing to write costs no statement of its own. Each kind keeps its
// own outcome: an order meets a failed read at the step that needs those
// rows, with the error its own read would have given.

#include "db/mysql_orders.h"
#include "db/pool.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace velmora::db {

// One staff role's two columns as stored: none where NULL.
struct StoredStaff {
    std::optional<qint64> ID;
    std::optional<QString> Name;
};

struct OrderHead {
    qint64 ID = 0;
    QString OrderNo;        // as stored
    QString Status;         // "" when NULL
    StoredStaff Preassign;  // the preassigned selector
};

// A line with its staff: photographer, photography assistant, makeup artist,
// makeup assistant.
struct StoredLine : OrderLineRow {
    std::array<StoredStaff, 4> Staff;
};

struct StoredCustomer {
    qint64 ID = 0;
    QString Name;  // "" when NULL, the others too
    QString Mobile;
    QString CardNo;
};

struct StoredShootRecord {
    qint64 ID = 0;
    qint64 LineID = 0;
    QString Date;                      // "yyyy-MM-dd", "" without a date
    bool Active = false;               // record_status 'active'
    std::array<StoredStaff, 4> Staff;  // in the roles' order of StoredLine
};

// A store-calendar appointment with its line's and order's stored statuses.
struct StoredAppointment {
    qint64 ID = 0;
    QString Type;
    QString Status;
    QString Result;
    QString TimeText;
    QString Date;  // "yyyy-MM-dd"
    qint64 LineID = 0;
    QString LineStatus;
    QString OrderStatus;
    QString Progress;
    StoredStaff Staff;
    StoredStaff Makeup;
};

// A finance transaction with its staff.
struct StoredTxn {
    qint64 ID = 0;
    QString Phase;  // "" when NULL
    std::optional<qint64> StaffID;
    QString StaffName;  // "" when NULL
};

// A pick-up item whose handler has no id.
struct StoredPickupItem {
    qint64 ID = 0;
    QString ProductUID;  // "" when NULL
    std::optional<QString> HandlerName;
};

template <class T>
using RowsByOrder = Result<QHash<qint64, std::vector<T>>>;

struct ConvertedRows {
    RowsByOrder<StoredLine> Lines;                    // by sort, then id
    RowsByOrder<OrderLineProductRow> PickupProducts;  // as ListPickupProducts, by sort, then id
    Result<QHash<qint64, QSet<QString>>> PickupUIDs;  // non-empty uids of the pick-up items
    RowsByOrder<StoredCustomer> Customers;            // in the server's order
    RowsByOrder<StoredShootRecord> ShootRecords;      // by id
    RowsByOrder<StoredAppointment> Appointments;      // store calendar only
    RowsByOrder<StoredTxn> Txns;                      // without payee id, or later ones; by id
    RowsByOrder<StoredPickupItem> UnhandledPickups;   // handler_id NULL, by id
    // The ids of the bills the import wrote (its later payments and add-ons)
    // that have no creator.
    RowsByOrder<qint64> UncreatedBills;

    // Every kind was read.
    bool complete() const {
        return Lines && PickupProducts && PickupUIDs && Customers && ShootRecords && Appointments &&
               Txns && UnhandledPickups && UncreatedBills;
    }
};

// The order rows of these numbers in the store, by id; a number may match
// more than one row (the store compares them as core::caseBlankKey does).
Result<std::vector<OrderHead>> ListOrderHeads(Pool& pool, qint64 tenantID,
                                              const QStringList& orderNos);
// Every kind of row of the store's orders with these numbers, keyed by order
// id. Never fails as a whole: each kind holds its own error.
ConvertedRows ReadConvertedRows(Pool& pool, qint64 tenantID, const QStringList& orderNos);

// The rows of one order in a kind that was read; none when it has none.
template <class T>
Result<std::vector<T>> rowsOfOrder(const RowsByOrder<T>& kind, qint64 orderID) {
    if (!kind) return fail(kind.error());
    return kind->value(orderID);
}

}  // namespace velmora::db
