#pragma once
// The records the sync entry points exchange with the window. No behaviour.
//
// SyncOptions carries both database passwords and the staff password hash:
// it deliberately has no printable form, so none can end up in a log line by
// accident.

#include "core/logf.h"
#include "db/endpoint.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>

namespace velmora::erpsync {

using Logf = core::Logf;

// Text → count; fmtCountMap sorts the keys itself.
using CountMap = std::map<QString, int>;

struct SyncOptions {
    // Tavik (MySQL).
    QString DBHost;
    int DBPort = 0;
    QString DBUser;
    QString DBPassword;
    QString DBName;

    qint64 TenantID = 0;
    // Empty as the window builds it; the batch sets it on its copy per order.
    QString OrderNo;

    // Legacy (SQL Server).
    QString MSSQLHost;
    int MSSQLPort = 0;
    QString MSSQLUser;
    QString MSSQLPassword;
    QString MSSQLName;

    // The password hash of the accounts the staff migration creates
    // (settings key staffInitialPasswordHash); empty: each gets a hash nobody
    // can log in with.
    QString InitialPasswordHash;

    bool StatusOnly = false;
    // Polled between orders and once inside each new order; may be empty.
    std::function<bool()> ShouldStop;

    db::Endpoint tavikEndpoint() const { return {DBHost, DBPort, DBUser, DBPassword, DBName}; }
    db::Endpoint legacyEndpoint() const {
        return {MSSQLHost, MSSQLPort, MSSQLUser, MSSQLPassword, MSSQLName};
    }
};

// One row of the conversion table.
struct LegacyOrderInfo {
    QString OrderNo;
    QString CreateTime;  // as the legacy reader gives it
    bool IsReturn = false;
    bool Exists = false;  // the store holds an order row with this number
};

// Rows planned per table for one order.
struct PlanCounts {
    int Customer = 0;
    int Line = 0;
    int Product = 0;
    int Plus = 0;
    int Pickup = 0;
    int Selection = 0;
    int Member = 0;
    int Txn = 0;
    int Pd = 0;
    int Schedule = 0;
    int ShootRecord = 0;
    int Appointment = 0;
    int LaterBill = 0;
};

// The outcome of one order inside a batch.
struct SyncResult {
    QString OrderNo;
    qint64 OrderID = 0;
    QString OrderStatus;
    PlanCounts N;
    CountMap UnknownPayMethods;
    CountMap UnknownPayCategories;
    int PhotoDupDropped = 0;
    int PhotoNoVice = 0;
    int AmountParseCount = 0;
    QStringList AmountSamples;  // at most five

    // Filled by the status refresh of a converted order.
    bool StatusOnly = false;
    int StatusFixed = 0;
    int ApptFixed = 0;
    int PickupAdded = 0;
    int MemberCardFixed = 0;
    int ShootAdded = 0;   // shoot records of rounds shot since the import
    int StaffFilled = 0;  // lines, shoot records, appointments and the selector given staff
    bool StatusChanged = false;
};

// The outcome of one order batch.
struct BatchResult {
    int Total = 0;
    int Ok = 0;
    int Skipped = 0;
    int StatusFixed = 0;
    int Failed = 0;
    QStringList FailedList;  // in batch order
    CountMap UnknownPayMethods;
    CountMap UnknownPayCategories;
    int AmountParseCount = 0;
};

}  // namespace velmora::erpsync
