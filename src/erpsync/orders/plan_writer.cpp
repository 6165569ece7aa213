#include "erpsync/orders/plan_writer.h"

#include "core/money.h"
#include "core/text.h"
#include "db/multirow.h"

#include <algorithm>

namespace velmora::erpsync {

namespace {

const db::RowInsert kPickupInsert{
    QStringLiteral(
        "INSERT INTO biz_order_pickup_item (id, tenant_id, order_id, order_line_id, "
        "order_line_product_id, product_row_type, selection_product_id, order_line_product_uid, "
        "pickup_quantity, remark, create_time, create_by, pickup_method, pickup_result, "
        "pickup_time, handler_id, handler_name, next_pickup_date, courier_company, tracking_no, "
        "update_time, update_by) VALUES "),
    QStringLiteral("(?, ?, ?, ?, ?, 'order_product', NULL, ?, ?, ?, COALESCE(?, NOW()), ?, ?, ?, "
                   "?, ?, ?, NULL, ?, ?, NOW(), ?)")};

// The plan's updates of its own order and lines go into their INSERTs. A row
// that no update touches keeps the column's own default, as it did when the
// updates ran after the insert: each such value is set or the default.
QString setOrDefault(const QStringList& columns) {
    QStringList values;
    for (const QString& c : columns) values << QStringLiteral("IF(?, ?, DEFAULT(%1))").arg(c);
    return values.join(QStringLiteral(", "));
}

const QStringList kOrderFolded{
    QStringLiteral("completed_time"), QStringLiteral("preassign_selector_id"),
    QStringLiteral("preassign_selector_name"), QStringLiteral("receptionist_ids")};

const db::RowInsert kOrderInsert{
    QStringLiteral(
        "INSERT INTO biz_order (id, tenant_id, order_status, paid_status, refundable_amount, "
        "order_no, business_type, series_id, series_name, service_type, order_type, list_price, "
        "final_price, order_time, receptionist_name, remark, order_channel, customer_attribute, "
        "child_gender, child_region, child_level, create_time, update_time, ") +
        kOrderFolded.join(QStringLiteral(", ")) + QStringLiteral(") VALUES "),
    QStringLiteral("(?, ?, ?, ?, ?, ?, 'series_business', NULL, ?, 'ET', 'NORMAL', ?, ?, ?, ?, ?, "
                   "?, ?, ?, ?, ?, COALESCE(?, NOW()), NOW(), ") +
        setOrDefault(kOrderFolded) + QStringLiteral(")")};

const db::RowInsert kCustomerInsert{
    QStringLiteral(
        "INSERT INTO biz_order_customer (id, tenant_id, order_id, sort, customer_name, salutation, "
        "gender, birthday, age_segment, mobile, member_card_no, region, address) VALUES "),
    QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")};

// The first line's counts, then what a line's status update sets after the status.
const QStringList kLineFolded{QStringLiteral("album_count"),
                              QStringLiteral("negative_count"),
                              QStringLiteral("status_changed_time"),
                              QStringLiteral("completed_time"),
                              QStringLiteral("assigned_photographer_id"),
                              QStringLiteral("assigned_photographer_name"),
                              QStringLiteral("photographer_assistant_id"),
                              QStringLiteral("photographer_assistant_name"),
                              QStringLiteral("assigned_makeup_id"),
                              QStringLiteral("assigned_makeup_name"),
                              QStringLiteral("makeup_assistant_id"),
                              QStringLiteral("makeup_assistant_name")};

const db::RowInsert kLineInsert{
    QStringLiteral(
        "INSERT INTO biz_order_line (id, tenant_id, order_id, order_status, current_step_code, "
        "shoot_round, shoot_count_name, detail_type, sort, create_time, update_time, ") +
        kLineFolded.join(QStringLiteral(", ")) + QStringLiteral(") VALUES "),
    QStringLiteral("(?, ?, ?, ?, ?, ?, ?, 'product', ?, NOW(), NOW(), ") +
        setOrDefault(kLineFolded) + QStringLiteral(")")};

const db::RowInsert kProductInsert{
    QStringLiteral("INSERT INTO biz_order_line_product (id, tenant_id, order_id, order_line_id, "
                   "order_line_product_uid, product_id, product_name, page_count, quantity, "
                   "sale_price, remark, sort, create_time, update_time) VALUES "),
    QStringLiteral("(?, ?, ?, ?, ?, NULL, ?, ?, ?, ?, ?, ?, NOW(), NOW())")};

const db::RowInsert kPlusInsert{
    QStringLiteral("INSERT INTO biz_order_line_product (id, tenant_id, order_id, order_line_id, "
                   "order_line_product_uid, product_id, product_name, quantity, sale_price, "
                   "remark, sort, create_time, update_time) VALUES "),
    QStringLiteral("(?, ?, ?, ?, ?, NULL, ?, 1, ?, '后期加购', 1, NOW(), NOW())")};

const db::RowInsert kSelectionInsert{
    QStringLiteral(
        "INSERT INTO biz_order_line_selection_product (id, tenant_id, order_id, order_line_id, "
        "shoot_round, selection_product_uid, source_order_line_product_uid, change_type, "
        "product_name, quantity, sale_price, remark, sort, create_time, update_time) VALUES "),
    QStringLiteral("(?, ?, ?, ?, 1, ?, ?, 'add', ?, 1, ?, ?, ?, NOW(), NOW())")};

const db::RowInsert kMemberInsert{
    QStringLiteral("INSERT INTO biz_member (id, tenant_id, card_no, card_type, holder_name, phone, "
                   "customer_id, level, status, gift_balance, available_points, total_points, "
                   "total_consumption_count, total_consumption_amount, principal_balance, "
                   "issue_date, expire_date, create_time, update_time, gender, birthday, region, "
                   "address, remark) VALUES "),
    QStringLiteral("(?, ?, ?, NULL, ?, ?, ?, NULL, 0, 0, 0, 0, 0, 0, ?, ?, NULL, NOW(), NOW(), ?, "
                   "?, ?, ?, ?)")};

const db::RowInsert kTxnInsert{
    QStringLiteral("INSERT INTO biz_order_finance_transaction (id, tenant_id, order_id, "
                   "transaction_type, phase, item_value, item_label, staff_name, staff_id, amount, "
                   "entry_date, remark, create_time, update_time, create_by) VALUES "),
    QStringLiteral(
        "(?, ?, ?, 'receive', ?, ?, ?, ?, ?, ?, ?, ?, COALESCE(?, NOW()), COALESCE(?, NOW()), ?)")};

const db::RowInsert kPdInsert{
    QStringLiteral(
        "INSERT INTO biz_order_finance_payment_detail (id, tenant_id, transaction_id, "
        "method_value, method_label, amount, card_no, create_time, update_time) VALUES "),
    QStringLiteral("(?, ?, ?, ?, ?, ?, ?, COALESCE(?, NOW()), COALESCE(?, NOW()))")};

const db::RowInsert kBillInsert{
    QStringLiteral("INSERT INTO biz_order_finance_bill (id, tenant_id, order_id, order_line_id, "
                   "phase, category, item_value, item_label, content, receivable_amount, remark, "
                   "create_time, update_time, create_by) VALUES "),
    QStringLiteral("(?, ?, ?, ?, 'later', '后期收款', 'selection_amount', '选片消费', "
                   "'老系统后期加购', ?, '老系统后期加购', NOW(), NOW(), ?)")};

const db::RowInsert kScheduleInsert{
    QStringLiteral("INSERT INTO biz_order_schedule (id, tenant_id, order_id, order_line_id, "
                   "service_type, step_code, step_name, step_seq, round_index, round_nature, "
                   "shoot_count_id, shoot_count_name, plan_status, exec_status, finish_time, "
                   "owner_staff_id, owner_staff_name, owner_position_code, participants_snapshot, "
                   "create_time, update_time) VALUES "),
    QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NOW(), NOW())")};

const db::RowInsert kShootRecInsert{
    QStringLiteral("INSERT INTO biz_order_line_shoot_record (id, tenant_id, order_id, "
                   "order_line_id, shoot_round, record_status, shoot_date, shoot_finished, "
                   "photographer_id, photographer_name, photographer_assistant_id, "
                   "photographer_assistant_name, makeup_id, makeup_name, makeup_assistant_id, "
                   "makeup_assistant_name, create_time, update_time) VALUES "),
    QStringLiteral("(?, ?, ?, ?, 1, 'active', ?, 1, ?, ?, ?, ?, ?, ?, ?, ?, NOW(), NOW())")};

const db::RowInsert kApptInsert{
    QStringLiteral(
        "INSERT INTO biz_schedule_appointment (id, tenant_id, calendar_type, reservation_type, "
        "appointment_status, finished_time, result_order_status, shoot_progress_status, "
        "shoot_round, order_id, order_customer_id, order_line_id, customer_name, salutation, "
        "mobile, service_type, staff_id, staff_name, makeup_staff_id, makeup_staff_name, slot_id, "
        "appointment_date, appointment_time_text, create_time, update_time) VALUES "),
    QStringLiteral(
        "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, ?, ?, NOW(), NOW())")};

QVariant textOrNone(const std::optional<QString>& text) {
    return text ? QVariant(*text) : db::Null;
}

// Values of setOrDefault columns: whether each is set, then the value.
void appendSet(ArgRow& row, bool set, const ArgRow& values) {
    for (const QVariant& v : values) row << int(set) << (set ? v : db::Null);
}

// The ids a row of the order starts with: its own, the store's, the order's
// (and its line's).
template <typename Row>
ArgRow orderHead(const Row& r) {
    return {db::idArg(r.id), db::idArg(r.tenantID), db::idArg(r.orderID)};
}
template <typename Row>
ArgRow lineHead(const Row& r) {
    return orderHead(r) << db::idArg(r.lineID);
}

void appendStaff(ArgRow& row, const staffRef& s) {
    row << db::idOrNull(s.id) << nullStr(s.name);
}

// The order row: the plan keeps its header as fields, not as a row.
ArgRow orderRow(const syncPlan& p) {
    const orderUpdateRow* upd = p.OrderUpd ? &*p.OrderUpd : nullptr;
    ArgRow row{
        db::idArg(p.OrderID), db::idArg(p.TenantID), upd ? upd->status : p.OrderStatus,
        p.PaidStatus, core::amountStr(p.RefundableAmount), p.OrderNo, truncate(p.SeriesName, 100),
        core::amountStr(p.ListPrice), core::amountStr(p.FinalPrice), nullStr(p.OrderTime),
        truncate(p.ReceptionistName, 64), truncate(p.Remark, 500),
        nullStr(truncate(p.OrderChannel, 64)), nullStr(p.CustomerAttribute), nullStr(p.ChildGender),
        nullStr(truncate(p.ChildRegion, 64)), nullStr(truncate(p.ChildLevel, 64)),
        // A row always has a creation time: now when the legacy order has none.
        nullStr(p.CreateTime)};
    appendSet(row, upd != nullptr, {upd ? nullStr(upd->completedAt) : db::Null});
    appendSet(row, bool(p.Preassign),
              {p.Preassign ? db::idOrNull(p.Preassign->selectorID) : db::Null,
               p.Preassign ? nullStr(p.Preassign->selectorName) : db::Null});
    appendSet(row, bool(p.RecepUpd), {p.RecepUpd ? QVariant(p.RecepUpd->ids) : db::Null});
    return row;
}

// A line's inserted values, with the status it is to have.
ArgRow lineStart(const lineRow& r, const QString& status) {
    return orderHead(r) << status << QStringLiteral("register") << 1 << r.shootCountName
                        << int(r.sort);
}

// What an update of a line sets after its status.
ArgRow lineSets(const lineUpdateRow& r) {
    ArgRow row{nullStr(r.statusAt), nullStr(r.completedAt)};
    for (const staffRef* s : {&r.photographer, &r.assistant, &r.makeup, &r.makeupAssistant})
        appendStaff(row, *s);
    return row;
}

// The lines as the insert and the updates of before left them: an update
// lands on the line with its id (the last one wins, as it was sent last),
// the counts on the first line.
std::vector<ArgRow> lineRows(const syncPlan& p) {
    QHash<qint64, const lineUpdateRow*> updOf;
    for (const lineUpdateRow& u : p.LineUpd) updOf.insert(u.lineID, &u);
    const ArgRow untouched(lineSets(lineUpdateRow{}).size(), db::Null);
    std::vector<ArgRow> rows;
    rows.reserve(p.Lines.size());
    for (const lineRow& l : p.Lines) {
        const lineUpdateRow* u = updOf.value(l.id);
        const bool first = l.id == p.FirstLineID;
        ArgRow row = lineStart(l, u ? u->status : l.status);
        appendSet(row, first && p.AlbumCount > 0, {p.AlbumCount});
        appendSet(row, first && p.NegativeCount > 0, {p.NegativeCount});
        appendSet(row, u != nullptr, u ? lineSets(*u) : untouched);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Only the server's text travels on: the caller wraps it with its own context.
core::Error serverText(const core::Error& e) {
    return core::Error(e.text());
}

// The rows of one table in as few statements as the multi-row limit allows
// (or one by one); the error of a failing row is the server's text.
core::Status insertEach(db::Tx& tx, const db::RowInsert& insert, qsizetype count,
                        const db::RowParams& rowAt, db::RowsMode mode) {
    return db::insertRows(
        tx, insert, count, rowAt, [](qsizetype, const core::Error& e) { return serverText(e); },
        mode);
}

template <typename Row>
core::Status insertAll(db::Tx& tx, const db::RowInsert& insert, const std::vector<Row>& rows,
                       db::RowsMode mode) {
    return insertEach(
        tx, insert, qsizetype(rows.size()), [&](qsizetype i) { return planArgs(rows[size_t(i)]); },
        mode);
}

// One attempt at the whole order in a transaction of its own.
core::Status writePlan(db::Pool& pool, const syncPlan& p, db::RowsMode mode) {
    VTRY_ASSIGN(db::Tx tx, pool.begin());
    // Leaving early drops tx uncommitted, which rolls the whole order back.
    VTRY(insertEach(
        tx, kOrderInsert, 1, [&](qsizetype) { return orderRow(p); }, mode));
    VTRY(insertAll(tx, kCustomerInsert, p.Customers, mode));
    const std::vector<ArgRow> lines = lineRows(p);
    VTRY(insertEach(
        tx, kLineInsert, qsizetype(lines.size()), [&](qsizetype i) { return lines[size_t(i)]; },
        mode));
    VTRY(insertAll(tx, kProductInsert, p.Products, mode));
    VTRY(insertAll(tx, kPlusInsert, p.PlusRows, mode));
    VTRY(insertAll(tx, kSelectionInsert, p.Selections, mode));
    VTRY(insertAll(tx, kPickupInsert, p.Pickups, mode));
    VTRY(insertAll(tx, kMemberInsert, p.Members, mode));
    VTRY(insertAll(tx, kTxnInsert, p.Txns, mode));
    VTRY(insertAll(tx, kPdInsert, p.Pds, mode));
    if (p.LaterBill) {
        VTRY(insertEach(
            tx, kBillInsert, 1, [&](qsizetype) { return planArgs(*p.LaterBill); }, mode));
    }
    VTRY(insertAll(tx, kScheduleInsert, p.Schedules, mode));
    VTRY(insertAll(tx, kShootRecInsert, p.ShootRec, mode));
    VTRY(insertAll(tx, kApptInsert, p.Appts, mode));
    return tx.commit();
}

}  // namespace

core::Status execPlan(db::Pool& pool, const syncPlan& p) {
    const core::Status first = writePlan(pool, p, db::RowsMode::Unguarded);
    if (first || !core::isError(first.error(), db::ErrRowsStatement)) return first;
    // A statement of several rows failed, and its transaction is rolled back:
    // the order is written again one row per statement, so the error is the
    // failing row's own text.
    return writePlan(pool, p, db::RowsMode::RowByRow);
}

core::Status insertPickups(db::Tx& tx, const std::vector<pickupRow>& rows) {
    return insertAll(tx, kPickupInsert, rows, db::RowsMode::Savepoint);
}

core::Status insertShootRecords(db::Tx& tx, const std::vector<shootRecordRow>& rows) {
    return insertAll(tx, kShootRecInsert, rows, db::RowsMode::Savepoint);
}

ArgRow planArgs(const customerRow& r) {
    return orderHead(r) << r.sort << r.name << nullStr(r.salutation) << nullStr(r.gender)
                        << nullStr(r.birthday) << nullStr(r.ageSegment) << r.mobile
                        << nullStr(r.cardNo) << r.region << r.address;
}

ArgRow planArgs(const lineRow& r) {
    return lineStart(r, r.status);
}

ArgRow planArgs(const productRow& r) {
    return lineHead(r) << r.uid << r.name
                       << (r.pageCount ? QVariant(qlonglong(*r.pageCount)) : db::Null)
                       << qlonglong(r.quantity) << r.salePrice << nullStr(r.remark) << 0;
}

ArgRow planArgs(const plusRow& r) {
    return lineHead(r) << r.uid << r.name << r.amount;
}

ArgRow planArgs(const selectionRow& r) {
    return lineHead(r) << r.uid << r.sourceUID << r.name << r.amount << r.remark << 1;
}

ArgRow planArgs(const pickupRow& r) {
    const QVariant handler = db::intOrNull(r.handlerID);
    return lineHead(r) << db::idArg(r.productID) << r.productUID << qlonglong(r.quantity)
                       << nullStr(r.remark) << nullStr(r.time) << handler << r.method << r.result
                       << nullStr(r.time) << handler << textOrNone(r.handlerName)
                       << nullStr(r.courier) << nullStr(r.trackingNo) << handler;
}

ArgRow planArgs(const memberRow& r) {
    return {db::idArg(r.id),
            db::idArg(r.tenantID),
            r.cardNo,
            r.holderName,
            r.phone,
            db::Null,
            r.principalBalance,
            nullStr(r.issueDate),
            r.gender,
            nullStr(r.birthday),
            r.region,
            r.address,
            r.remark};
}

ArgRow planArgs(const txnRow& r) {
    const QVariant staff = db::intOrNull(r.staffID);
    const QVariant time = nullStr(r.payTime);
    return orderHead(r) << r.phase << r.itemValue << r.itemLabel << r.staffName << staff << r.amount
                        << time << r.remark << time << time << staff;
}

ArgRow planArgs(const paymentDetailRow& r) {
    const QVariant time = nullStr(r.payTime);
    return ArgRow{db::idArg(r.id), db::idArg(r.tenantID), db::idArg(r.txnID)}
           << r.methodValue << r.methodLabel << r.amount << r.cardNo << time << time;
}

ArgRow planArgs(const laterBillRow& r) {
    return lineHead(r) << r.receivable << db::intOrNull(r.creator);
}

ArgRow planArgs(const scheduleRow& r) {
    ArgRow row = lineHead(r) << QStringLiteral("ET") << r.stepCode << r.stepName << r.stepSeq << 1
                             << QStringLiteral("NORMAL") << db::Null << r.shootCountName
                             << QStringLiteral("UNSCHEDULED");
    if (r.byReceptionist) {
        row << QStringLiteral("FINISHED") << nullStr(r.finishTime) << db::intOrNull(r.ownerID)
            << r.ownerName << QStringLiteral("RECEPTION") << r.participants;
    } else {
        row << QStringLiteral("PENDING") << db::Null << db::Null << db::Null << db::Null
            << db::Null;
    }
    return row;
}

ArgRow planArgs(const shootRecordRow& r) {
    ArgRow row = lineHead(r) << r.shootDate;
    for (const staffRef* s : {&r.photographer, &r.assistant, &r.makeup, &r.makeupAssistant})
        appendStaff(row, *s);
    return row;
}

ArgRow planArgs(const lineUpdateRow& r) {
    return ArgRow{r.status} << lineSets(r) << qlonglong(r.lineID);
}

ArgRow planArgs(const preassignRow& r) {
    return {db::idOrNull(r.selectorID), nullStr(r.selectorName), qlonglong(r.orderID)};
}

ArgRow planArgs(const orderUpdateRow& r) {
    return {r.status, nullStr(r.completedAt), qlonglong(r.orderID)};
}

ArgRow planArgs(const appointmentRow& r) {
    return {
        qlonglong(r.id),
        qlonglong(r.tenantID),
        QStringLiteral("store"),
        r.type,
        r.status,
        nullStr(r.finishedTime),
        nullStr(r.result),
        r.progress,
        qlonglong(1),
        qlonglong(r.orderID),
        db::idOrNull(r.customerID),
        qlonglong(r.lineID),
        nullStr(r.customerName),
        nullStr(r.salutation),
        r.mobile,  // '' when empty, as the customer row writes it
        QStringLiteral("ET"),
        db::idOrNull(r.staffID),
        nullStr(r.staffName),
        db::idOrNull(r.makeupID),
        nullStr(r.makeupName),
        r.date,
        textOrNone(r.timeText),
    };
}

ArgRow planArgs(const receptionistRow& r) {
    return {r.ids, db::idArg(r.orderID)};
}

}  // namespace velmora::erpsync
