#pragma once
// The rows of one order's plan, one record per planned table or update. Only
// the plan writer turns them into argument rows (planArgs, plan_writer.h), so
// no other file reads a planned value by its position in a statement.
//
// Ids are the plan's own (never 0 unless stated). A text marked "NULL when
// empty" goes into its column as SQL NULL when it is empty; every other text
// is written as it is, the empty text included.

#include "erpsync/common/lookups.h"

#include <QString>

#include <optional>

namespace velmora::erpsync {

struct customerRow {
    qint64 id = 0, tenantID = 0, orderID = 0;
    int sort = 0;  // 0 the child, 1 the parent
    QString name;
    QString salutation;  // NULL when empty
    QString gender;      // NULL when empty
    QString birthday;    // NULL when empty
    QString ageSegment;  // NULL when empty
    QString mobile;
    QString cardNo;  // NULL when empty
    QString region;
    QString address;
};

struct lineRow {
    qint64 id = 0, tenantID = 0, orderID = 0;
    QString status;
    QString shootCountName;  // "拍摄%d次"
    qint64 sort = 0;
};

struct productRow {
    qint64 id = 0, tenantID = 0, orderID = 0, lineID = 0;
    QString uid;
    QString name;
    std::optional<qint64> pageCount;
    qint64 quantity = 0;
    QString salePrice;  // exact decimal text
    QString remark;     // NULL when empty
};

// An add-on bought later: a product row on the first line …
struct plusRow {
    qint64 id = 0, tenantID = 0, orderID = 0, lineID = 0;
    QString uid;
    QString name;
    QString amount;  // exact decimal text
};

// … and its selection row.
struct selectionRow {
    qint64 id = 0, tenantID = 0, orderID = 0, lineID = 0;
    QString uid;
    QString sourceUID;  // the add-on's product row
    QString name;
    QString amount;  // exact decimal text
    QString remark;
};

struct pickupRow {
    qint64 id = 0, tenantID = 0, orderID = 0, lineID = 0, productID = 0;
    QString productUID;
    qint64 quantity = 0;
    QString remark;  // NULL when empty
    QString time;    // NULL when empty; also the creation time
    QString method;
    QString result;
    std::optional<qint64> handlerID;  // also creator and last editor
    std::optional<QString> handlerName;
    QString courier;     // NULL when empty
    QString trackingNo;  // NULL when empty
};

struct memberRow {
    qint64 id = 0, tenantID = 0;
    QString cardNo;
    QString holderName;
    QString phone;
    QString principalBalance;  // exact decimal text
    QString issueDate;         // NULL when empty
    QString gender;
    // NULL when empty, as the member stage writes it: a member has one form
    // of an unknown birthday, whichever stage made it.
    QString birthday;
    QString region;
    QString address;
    QString remark;
};

struct txnRow {
    qint64 id = 0, tenantID = 0, orderID = 0;
    QString phase;  // "upfront" or "later"
    QString itemValue;
    QString itemLabel;
    QString staffName;
    std::optional<qint64> staffID;  // also the creator
    QString amount;                 // exact decimal text
    QString payTime;                // NULL when empty; the entry, creation and update time
    QString remark;
};

struct paymentDetailRow {
    qint64 id = 0, tenantID = 0, txnID = 0;
    QString methodValue;
    QString methodLabel;
    QString amount;  // exact decimal text
    QString cardNo;
    QString payTime;  // NULL when empty; the creation and update time
};

struct laterBillRow {
    qint64 id = 0, tenantID = 0, orderID = 0, lineID = 0;
    QString receivable;  // exact decimal text
    std::optional<qint64> creator;
};

// One of the six steps of a line; the register step may be finished by the
// receptionist.
struct scheduleRow {
    qint64 id = 0, tenantID = 0, orderID = 0, lineID = 0;
    QString stepCode;
    QString stepName;
    int stepSeq = 0;
    QString shootCountName;
    bool byReceptionist = false;  // the four fields below count only then
    QString finishTime;           // NULL when empty
    std::optional<qint64> ownerID;
    QString ownerName;
    QString participants;
};

struct shootRecordRow {
    qint64 id = 0, tenantID = 0, orderID = 0, lineID = 0;
    QString shootDate;  // yyyy-MM-dd
    staffRef photographer, assistant, makeup, makeupAssistant;
    QString vice;  // the round's vice number, "" for a row without one; not written
};

// The status and staff a line's legacy rows give it.
struct lineUpdateRow {
    QString status;
    QString statusAt;     // NULL when empty
    QString completedAt;  // NULL when empty
    staffRef photographer, assistant, makeup, makeupAssistant;
    qint64 lineID = 0;
};

struct preassignRow {
    qint64 selectorID = 0;  // NULL when 0 (an ambiguous name)
    QString selectorName;   // NULL when empty
    qint64 orderID = 0;
};

struct orderUpdateRow {
    QString status;
    QString completedAt;  // NULL when empty
    qint64 orderID = 0;
};

// An appointment's status and progress texts.
inline const QString kApptBooked = QStringLiteral("booked");
inline const QString kApptFinished = QStringLiteral("finished");
inline const QString kApptCanceled = QStringLiteral("canceled");
inline const QString kApptPending = QStringLiteral("pending");

struct appointmentRow {
    qint64 id = 0, tenantID = 0;
    QString type;          // "shoot" or "select"
    QString status;        // "booked", "finished" or "canceled"
    QString progress;      // "pending" or "finished"
    QString finishedTime;  // NULL when empty
    QString result;        // NULL when empty
    qint64 orderID = 0;
    qint64 customerID = 0;  // NULL when 0
    qint64 lineID = 0;
    QString customerName;  // NULL when empty
    QString salutation;    // NULL when empty
    QString mobile;
    qint64 staffID = 0;   // NULL when 0
    QString staffName;    // NULL when empty
    qint64 makeupID = 0;  // NULL when 0
    QString makeupName;   // NULL when empty
    QString date;         // yyyy-MM-dd
    std::optional<QString> timeText;
};

struct receptionistRow {
    QString ids;  // "[id,id,…]"
    qint64 orderID = 0;
};

}  // namespace velmora::erpsync
