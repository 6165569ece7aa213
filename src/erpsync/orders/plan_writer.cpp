#include "erpsync/orders/plan_writer.h"

#include "core/money.h"
#include "core/text.h"

#include <algorithm>

namespace velmora::erpsync {

namespace {

const QString kPickupSql = QStringLiteral(
    "INSERT INTO biz_order_pickup_item (id, tenant_id, order_id, order_line_id, "
    "order_line_product_id, product_row_type, selection_product_id, order_line_product_uid, "
    "pickup_quantity, remark, create_time, create_by, pickup_method, pickup_result, pickup_time, "
    "handler_id, handler_name, next_pickup_date, courier_company, tracking_no, update_time, "
    "update_by) VALUES (?, ?, ?, ?, ?, 'order_product', NULL, ?, ?, ?, COALESCE(?, NOW()), ?, ?, "
    "?, ?, ?, ?, NULL, ?, ?, NOW(), ?)");

const QString kOrderSql = QStringLiteral(
    "INSERT INTO biz_order (id, tenant_id, order_status, paid_status, refundable_amount, order_no, "
    "business_type, series_id, series_name, service_type, order_type, list_price, final_price, "
    "order_time, receptionist_name, remark, order_channel, customer_attribute, child_gender, "
    "child_region, child_level, create_time, update_time) VALUES (?, ?, ?, ?, ?, ?, "
    "'series_business', NULL, ?, 'ET', 'NORMAL', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, COALESCE(?, NOW()), "
    "NOW())");

const QString kCustomerSql = QStringLiteral(
    "INSERT INTO biz_order_customer (id, tenant_id, order_id, sort, customer_name, salutation, "
    "gender, birthday, age_segment, mobile, member_card_no, region, address) VALUES (?, ?, ?, ?, "
    "?, ?, ?, ?, ?, ?, ?, ?, ?)");

const QString kLineSql = QStringLiteral(
    "INSERT INTO biz_order_line (id, tenant_id, order_id, order_status, current_step_code, "
    "shoot_round, shoot_count_name, detail_type, sort, create_time, update_time) VALUES (?, ?, ?, "
    "?, ?, ?, ?, 'product', ?, NOW(), NOW())");

const QString kProductSql = QStringLiteral(
    "INSERT INTO biz_order_line_product (id, tenant_id, order_id, order_line_id, "
    "order_line_product_uid, product_id, product_name, page_count, quantity, sale_price, remark, "
    "sort, create_time, update_time) VALUES (?, ?, ?, ?, ?, NULL, ?, ?, ?, ?, ?, ?, NOW(), NOW())");

const QString kPlusSql = QStringLiteral(
    "INSERT INTO biz_order_line_product (id, tenant_id, order_id, order_line_id, "
    "order_line_product_uid, product_id, product_name, quantity, sale_price, remark, sort, "
    "create_time, update_time) VALUES (?, ?, ?, ?, ?, NULL, ?, 1, ?, '后期加购', 1, NOW(), NOW())");

const QString kSelectionSql = QStringLiteral(
    "INSERT INTO biz_order_line_selection_product (id, tenant_id, order_id, order_line_id, "
    "shoot_round, selection_product_uid, source_order_line_product_uid, change_type, "
    "product_name, quantity, sale_price, remark, sort, create_time, update_time) VALUES (?, ?, ?, "
    "?, 1, ?, ?, 'add', ?, 1, ?, ?, ?, NOW(), NOW())");

const QString kMemberSql = QStringLiteral(
    "INSERT INTO biz_member (id, tenant_id, card_no, card_type, holder_name, phone, customer_id, "
    "level, status, gift_balance, available_points, total_points, total_consumption_count, "
    "total_consumption_amount, principal_balance, issue_date, expire_date, create_time, "
    "update_time, gender, birthday, region, address, remark) VALUES (?, ?, ?, NULL, ?, ?, ?, "
    "NULL, 0, 0, 0, 0, 0, 0, ?, ?, NULL, NOW(), NOW(), ?, ?, ?, ?, ?)");

const QString kTxnSql = QStringLiteral(
    "INSERT INTO biz_order_finance_transaction (id, tenant_id, order_id, transaction_type, phase, "
    "item_value, item_label, staff_name, staff_id, amount, entry_date, remark, create_time, "
    "update_time, create_by) VALUES (?, ?, ?, 'receive', ?, ?, ?, ?, ?, ?, ?, ?, "
    "COALESCE(?, NOW()), COALESCE(?, NOW()), ?)");

const QString kPdSql = QStringLiteral(
    "INSERT INTO biz_order_finance_payment_detail (id, tenant_id, transaction_id, method_value, "
    "method_label, amount, card_no, create_time, update_time) VALUES (?, ?, ?, ?, ?, ?, ?, "
    "COALESCE(?, NOW()), COALESCE(?, NOW()))");

const QString kBillSql = QStringLiteral(
    "INSERT INTO biz_order_finance_bill (id, tenant_id, order_id, order_line_id, phase, category, "
    "item_value, item_label, content, receivable_amount, remark, create_time, update_time, "
    "create_by) VALUES (?, ?, ?, ?, 'later', '后期收款', 'selection_amount', '选片消费', "
    "'老系统后期加购', ?, '老系统后期加购', NOW(), NOW(), ?)");

const QString kScheduleSql = QStringLiteral(
    "INSERT INTO biz_order_schedule (id, tenant_id, order_id, order_line_id, service_type, "
    "step_code, step_name, step_seq, round_index, round_nature, shoot_count_id, shoot_count_name, "
    "plan_status, exec_status, finish_time, owner_staff_id, owner_staff_name, "
    "owner_position_code, participants_snapshot, create_time, update_time) VALUES (?, ?, ?, ?, ?, "
    "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NOW(), NOW())");

const QString kShootRecSql = QStringLiteral(
    "INSERT INTO biz_order_line_shoot_record (id, tenant_id, order_id, order_line_id, "
    "shoot_round, record_status, shoot_date, shoot_finished, photographer_id, photographer_name, "
    "photographer_assistant_id, photographer_assistant_name, makeup_id, makeup_name, "
    "makeup_assistant_id, makeup_assistant_name, create_time, update_time) VALUES (?, ?, ?, ?, 1, "
    "'active', ?, 1, ?, ?, ?, ?, ?, ?, ?, ?, NOW(), NOW())");

const QString kLineUpdSql = QStringLiteral(
    "UPDATE biz_order_line SET order_status=?, status_changed_time=?, completed_time=?, "
    "assigned_photographer_id=?, assigned_photographer_name=?, photographer_assistant_id=?, "
    "photographer_assistant_name=?, assigned_makeup_id=?, assigned_makeup_name=?, "
    "makeup_assistant_id=?, makeup_assistant_name=?, update_time=NOW() WHERE id=?");

const QString kAlbumSql =
    QStringLiteral("UPDATE biz_order_line SET album_count=?, update_time=NOW() WHERE id=?");

const QString kNegativeSql =
    QStringLiteral("UPDATE biz_order_line SET negative_count=?, update_time=NOW() WHERE id=?");

const QString kPreassignSql = QStringLiteral(
    "UPDATE biz_order SET preassign_selector_id=?, preassign_selector_name=?, update_time=NOW() "
    "WHERE id=?");

const QString kOrderUpdSql = QStringLiteral(
    "UPDATE biz_order SET order_status=?, completed_time=?, update_time=NOW() WHERE id=?");

const QString kApptSql = QStringLiteral(
    "INSERT INTO biz_schedule_appointment (id, tenant_id, calendar_type, reservation_type, "
    "appointment_status, finished_time, result_order_status, shoot_progress_status, shoot_round, "
    "order_id, order_customer_id, order_line_id, customer_name, salutation, mobile, "
    "service_type, staff_id, staff_name, makeup_staff_id, makeup_staff_name, slot_id, "
    "appointment_date, appointment_time_text, create_time, update_time) VALUES (?, ?, ?, ?, ?, ?, "
    "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, ?, ?, NOW(), NOW())");

const QString kRecepSql = QStringLiteral("UPDATE biz_order SET receptionist_ids=? WHERE id=?");

// The order row: the plan keeps its header as fields, not as a row.
ArgRow orderRow(const syncPlan& p) {
    return {db::idArg(p.OrderID), db::idArg(p.TenantID), p.OrderStatus, p.PaidStatus,
            core::amountStr(p.RefundableAmount), p.OrderNo, truncate(p.SeriesName, 100),
            core::amountStr(p.ListPrice), core::amountStr(p.FinalPrice), nullStr(p.OrderTime),
            truncate(p.ReceptionistName, 64), truncate(p.Remark, 500),
            nullStr(truncate(p.OrderChannel, 64)), nullStr(p.CustomerAttribute),
            nullStr(p.ChildGender), nullStr(truncate(p.ChildRegion, 64)),
            nullStr(truncate(p.ChildLevel, 64)),
            // A row always has a creation time: now when the legacy order has none.
            nullStr(p.CreateTime)};
}

core::Status execOne(db::Tx& tx, const QString& sql, const ArgRow& row) {
    VTRY(tx.exec(sql, row));
    return {};
}

}  // namespace

core::Status execPlan(db::Pool& pool, const syncPlan& p) {
    VTRY_ASSIGN(db::Tx tx, pool.begin());
    // Leaving early drops tx uncommitted, which rolls the whole order back.
    VTRY(execOne(tx, kOrderSql, orderRow(p)));
    VTRY(execRows(tx, kCustomerSql, p.Customers));
    VTRY(execRows(tx, kLineSql, p.Lines));
    VTRY(execRows(tx, kProductSql, p.Products));
    VTRY(execRows(tx, kPlusSql, p.PlusRows));
    VTRY(execRows(tx, kSelectionSql, p.Selections));
    VTRY(execRows(tx, kPickupSql, p.Pickups));
    VTRY(execRows(tx, kMemberSql, p.Members));
    VTRY(execRows(tx, kTxnSql, p.Txns));
    VTRY(execRows(tx, kPdSql, p.Pds));
    if (p.LaterBill) VTRY(execOne(tx, kBillSql, *p.LaterBill));
    VTRY(execRows(tx, kScheduleSql, p.Schedules));
    VTRY(execRows(tx, kShootRecSql, p.ShootRec));
    // The updates address the lines and the order inserted above.
    VTRY(execRows(tx, kLineUpdSql, p.LineUpd));
    if (p.AlbumCount > 0) VTRY(execOne(tx, kAlbumSql, {p.AlbumCount, db::idArg(p.FirstLineID)}));
    if (p.NegativeCount > 0)
        VTRY(execOne(tx, kNegativeSql, {p.NegativeCount, db::idArg(p.FirstLineID)}));
    if (p.Preassign) VTRY(execOne(tx, kPreassignSql, *p.Preassign));
    if (p.OrderUpd) VTRY(execOne(tx, kOrderUpdSql, *p.OrderUpd));
    VTRY(execRows(tx, kApptSql, p.Appts));
    if (p.RecepUpd) VTRY(execOne(tx, kRecepSql, *p.RecepUpd));
    return tx.commit();
}

const QString& pickupInsertSQL() {
    return kPickupSql;
}

const QString& shootRecordInsertSQL() {
    return kShootRecSql;
}

}  // namespace velmora::erpsync
