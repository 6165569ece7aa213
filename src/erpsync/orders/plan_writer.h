#pragma once
// Writing a plan: one order's rows in one transaction. The planned rows become
// argument rows only here, each in the order of its statement's placeholders.
//
// Each table's rows go in one multi-row INSERT, without savepoints: when one of
// them fails, the transaction is rolled back and the order is written again in
// a fresh one, one row per statement, so the error is the failing row's own
// text (a multi-row statement's error counts rows within it) and nothing of
// the order stays. An order is small, so writing it twice on a failure costs
// less than a savepoint before every statement of every order. The plan's
// updates of its own order and lines (statuses, staff, counts, selector,
// receptionist ids) go into those rows' INSERTs as "IF(?, ?, DEFAULT(col))":
// a column no update sets keeps the store's own default, whatever its schema
// says, so the row ends as the INSERT and the UPDATEs left it.

#include "erpsync/orders/plan.h"

namespace velmora::erpsync {

// Writes the whole plan in one transaction; any error rolls everything back.
core::Status execPlan(db::Pool& pool, const syncPlan& plan);

// The pick-up items and the shoot records of converted orders (pick-up and
// status refresh), inside the caller's transaction; a failing row ends it
// with the server's text.
core::Status insertPickups(db::Tx& tx, const std::vector<pickupRow>& rows);
core::Status insertShootRecords(db::Tx& tx, const std::vector<shootRecordRow>& rows);

// The values each planned row binds, in placeholder order. An update row's are
// those of an UPDATE of its own (its SET values, then the id): execPlan puts
// them into the INSERT of the row they address.
ArgRow planArgs(const customerRow& r);
ArgRow planArgs(const lineRow& r);
ArgRow planArgs(const productRow& r);
ArgRow planArgs(const plusRow& r);
ArgRow planArgs(const selectionRow& r);
ArgRow planArgs(const pickupRow& r);
ArgRow planArgs(const memberRow& r);
ArgRow planArgs(const txnRow& r);
ArgRow planArgs(const paymentDetailRow& r);
ArgRow planArgs(const laterBillRow& r);
ArgRow planArgs(const scheduleRow& r);
ArgRow planArgs(const shootRecordRow& r);
ArgRow planArgs(const lineUpdateRow& r);
ArgRow planArgs(const preassignRow& r);
ArgRow planArgs(const orderUpdateRow& r);
ArgRow planArgs(const appointmentRow& r);
ArgRow planArgs(const receptionistRow& r);

}  // namespace velmora::erpsync
