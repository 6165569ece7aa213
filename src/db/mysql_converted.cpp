#include "db/mysql_converted.h"

#include "db/inlist.h"
#include "db/tenant.h"

namespace velmora::db {

namespace {

// Every kind is joined to the order rows by number, so one IN list of order
// numbers serves them all and ids never go out as texts.
const QString kHeadsSql = QStringLiteral(
    "SELECT id, order_no, COALESCE(order_status,''), preassign_selector_id, "
    "preassign_selector_name FROM biz_order WHERE tenant_id=? AND order_no IN ");
const QString kLinesSql = QStringLiteral(
    "SELECT l.order_id, l.id, l.sort, COALESCE(l.order_status,''), "
    "l.assigned_photographer_id, l.assigned_photographer_name, l.photographer_assistant_id, "
    "l.photographer_assistant_name, l.assigned_makeup_id, l.assigned_makeup_name, "
    "l.makeup_assistant_id, l.makeup_assistant_name FROM biz_order_line l "
    "JOIN biz_order o ON o.id = l.order_id WHERE o.tenant_id=? AND o.order_no IN ");
// Products bought after the order (remark '后期加购') get no pick-up item.
const QString kProductsSql = QStringLiteral(
    "SELECT p.order_id, p.id, p.order_line_id, COALESCE(p.order_line_product_uid,''), "
    "COALESCE(p.product_name,''), p.page_count FROM biz_order_line_product p "
    "JOIN biz_order o ON o.id = p.order_id "
    "WHERE p.tenant_id=? AND o.tenant_id=? AND o.order_no IN ");
const QString kProductsTail = QStringLiteral(
    " AND (p.remark IS NULL OR p.remark<>'后期加购') ORDER BY p.order_id, p.sort, p.id");
const QString kPickupUIDsSql = QStringLiteral(
    "SELECT i.order_id, COALESCE(i.order_line_product_uid,'') FROM biz_order_pickup_item i "
    "JOIN biz_order o ON o.id = i.order_id "
    "WHERE i.tenant_id=? AND o.tenant_id=? AND o.order_no IN ");
const QString kCustomersSql = QStringLiteral(
    "SELECT c.order_id, c.id, COALESCE(c.customer_name,''), COALESCE(c.mobile,''), "
    "COALESCE(c.member_card_no,'') FROM biz_order_customer c "
    "JOIN biz_order o ON o.id = c.order_id "
    "WHERE c.tenant_id=? AND o.tenant_id=? AND o.order_no IN ");
const QString kShootRecordsSql = QStringLiteral(
    "SELECT r.order_id, r.order_line_id, COALESCE(DATE_FORMAT(r.shoot_date, '%Y-%m-%d'), ''), "
    "r.id, COALESCE(r.record_status,'')='active', r.photographer_id, r.photographer_name, "
    "r.photographer_assistant_id, r.photographer_assistant_name, r.makeup_id, r.makeup_name, "
    "r.makeup_assistant_id, r.makeup_assistant_name "
    "FROM biz_order_line_shoot_record r JOIN biz_order o ON o.id = r.order_id "
    "WHERE r.tenant_id=? AND o.tenant_id=? AND o.order_no IN ");
const QString kAppointmentsSql = QStringLiteral(
    "SELECT a.order_id, a.id, COALESCE(a.reservation_type,''), "
    "COALESCE(a.appointment_status,''), COALESCE(a.result_order_status,''), "
    "COALESCE(a.appointment_time_text,''), "
    "COALESCE(DATE_FORMAT(a.appointment_date,'%Y-%m-%d'),''), COALESCE(a.order_line_id,0), "
    "COALESCE(l.order_status,''), COALESCE(o.order_status,''), "
    "COALESCE(a.shoot_progress_status,''), a.staff_id, a.staff_name, a.makeup_staff_id, "
    "a.makeup_staff_name FROM biz_schedule_appointment a JOIN biz_order o ON o.id = a.order_id "
    "LEFT JOIN biz_order_line l ON l.id = a.order_line_id "
    "WHERE a.tenant_id=? AND a.calendar_type='store' AND o.tenant_id=? AND o.order_no IN ");

// The payments without payee id, and the later ones (the bill's creator is
// the first later payee).
const QString kTxnsSql = QStringLiteral(
    "SELECT t.order_id, t.id, COALESCE(t.phase,''), t.staff_id, COALESCE(t.staff_name,'') "
    "FROM biz_order_finance_transaction t JOIN biz_order o ON o.id = t.order_id "
    "WHERE t.tenant_id=? AND o.tenant_id=? AND (t.staff_id IS NULL OR t.phase='later') "
    "AND o.order_no IN ");
const QString kUnhandledPickupsSql = QStringLiteral(
    "SELECT i.order_id, i.id, COALESCE(i.order_line_product_uid,''), i.handler_name "
    "FROM biz_order_pickup_item i JOIN biz_order o ON o.id = i.order_id "
    "WHERE i.tenant_id=? AND o.tenant_id=? AND i.handler_id IS NULL AND o.order_no IN ");
// The import's bill is the one with its fixed content.
const QString kUncreatedBillsSql = QStringLiteral(
    "SELECT b.order_id, b.id FROM biz_order_finance_bill b JOIN biz_order o ON o.id = b.order_id "
    "WHERE b.tenant_id=? AND o.tenant_id=? AND b.create_by IS NULL "
    "AND b.content='老系统后期加购' AND o.order_no IN ");

template <class T>
using rowOf = std::function<Result<T>(const QVariantList& row)>;

// Rows whose first column is the order id, the rest read by `read`.
template <class T>
RowsByOrder<T> readByOrder(Pool& pool, const QString& head, const Params& lead,
                           const QStringList& orderNos, const rowOf<T>& read, const QString& tail) {
    QHash<qint64, std::vector<T>> out;
    VTRY(queryInChunks(
        pool, head, lead, orderNos,
        [&](const QVariantList& row) -> Status {
            VTRY_ASSIGN(const qint64 order, int64At(row, 0));
            VTRY_ASSIGN(T v, read(row));
            out[order].push_back(std::move(v));
            return {};
        },
        tail));
    return out;
}

// A role's id and name from the columns `at` and `at`+1.
Result<StoredStaff> staffAt(const QVariantList& row, int at) {
    StoredStaff s;
    VTRY_ASSIGN(s.ID, optInt64At(row, at));
    s.Name = optTextAt(row, at + 1);
    return s;
}

// Four roles from the column `at` on.
Result<std::array<StoredStaff, 4>> rolesAt(const QVariantList& row, int at) {
    std::array<StoredStaff, 4> roles;
    for (int i = 0; i < 4; ++i) {
        VTRY_ASSIGN(roles[size_t(i)], staffAt(row, at + 2 * i));
    }
    return roles;
}

Result<StoredLine> lineAt(const QVariantList& row) {
    StoredLine l;
    VTRY_ASSIGN(l.ID, int64At(row, 1));
    VTRY_ASSIGN(l.Sort, int64At(row, 2));
    VTRY_ASSIGN(l.Status, textAt(row, 3));
    VTRY_ASSIGN(l.Staff, rolesAt(row, 4));
    return l;
}

Result<StoredCustomer> customerAt(const QVariantList& row) {
    StoredCustomer c;
    VTRY_ASSIGN(c.ID, int64At(row, 1));
    VTRY_ASSIGN(c.Name, textAt(row, 2));
    VTRY_ASSIGN(c.Mobile, textAt(row, 3));
    VTRY_ASSIGN(c.CardNo, textAt(row, 4));
    return c;
}

Result<StoredShootRecord> shootRecordAt(const QVariantList& row) {
    StoredShootRecord r;
    VTRY_ASSIGN(r.LineID, int64At(row, 1));
    r.Date = nullTextAt(row, 2);
    VTRY_ASSIGN(r.ID, int64At(row, 3));
    VTRY_ASSIGN(const qint64 active, int64At(row, 4));
    r.Active = active != 0;
    VTRY_ASSIGN(r.Staff, rolesAt(row, 5));
    return r;
}

Result<StoredAppointment> appointmentAt(const QVariantList& row) {
    StoredAppointment a;
    VTRY_ASSIGN(a.ID, int64At(row, 1));
    VTRY_ASSIGN(a.Type, textAt(row, 2));
    VTRY_ASSIGN(a.Status, textAt(row, 3));
    VTRY_ASSIGN(a.Result, textAt(row, 4));
    VTRY_ASSIGN(a.TimeText, textAt(row, 5));
    VTRY_ASSIGN(a.Date, textAt(row, 6));
    VTRY_ASSIGN(a.LineID, int64At(row, 7));
    VTRY_ASSIGN(a.LineStatus, textAt(row, 8));
    VTRY_ASSIGN(a.OrderStatus, textAt(row, 9));
    VTRY_ASSIGN(a.Progress, textAt(row, 10));
    VTRY_ASSIGN(a.Staff, staffAt(row, 11));
    VTRY_ASSIGN(a.Makeup, staffAt(row, 13));
    return a;
}

Result<StoredTxn> txnAt(const QVariantList& row) {
    StoredTxn t;
    VTRY_ASSIGN(t.ID, int64At(row, 1));
    VTRY_ASSIGN(t.Phase, textAt(row, 2));
    VTRY_ASSIGN(t.StaffID, optInt64At(row, 3));
    VTRY_ASSIGN(t.StaffName, textAt(row, 4));
    return t;
}

Result<StoredPickupItem> unhandledPickupAt(const QVariantList& row) {
    StoredPickupItem i;
    VTRY_ASSIGN(i.ID, int64At(row, 1));
    VTRY_ASSIGN(i.ProductUID, textAt(row, 2));
    i.HandlerName = optTextAt(row, 3);
    return i;
}

}  // namespace

Result<std::vector<OrderHead>> ListOrderHeads(Pool& pool, qint64 tenantID,
                                              const QStringList& orderNos) {
    VTRY(requireTenant(tenantID));
    std::vector<OrderHead> out;
    VTRY(queryInChunks(
        pool, kHeadsSql, {qlonglong{tenantID}}, orderNos,
        [&](const QVariantList& row) -> Status {
            OrderHead h;
            VTRY_ASSIGN(h.ID, int64At(row, 0));
            VTRY_ASSIGN(h.OrderNo, textAt(row, 1));
            VTRY_ASSIGN(h.Status, textAt(row, 2));
            VTRY_ASSIGN(h.Preassign, staffAt(row, 3));
            out.push_back(std::move(h));
            return {};
        },
        QStringLiteral(" ORDER BY id")));
    return out;
}

ConvertedRows ReadConvertedRows(Pool& pool, qint64 tenantID, const QStringList& orderNos) {
    if (auto t = requireTenant(tenantID); !t) {
        const auto refused = core::fail(t.error());
        return {refused, refused, refused, refused, refused, refused, refused, refused, refused};
    }
    const Params one{qlonglong{tenantID}};
    const Params two{qlonglong{tenantID}, qlonglong{tenantID}};
    ConvertedRows r;
    r.Lines = readByOrder<StoredLine>(pool, kLinesSql, one, orderNos, lineAt,
                                      QStringLiteral(" ORDER BY l.order_id, l.sort, l.id"));
    r.PickupProducts = readByOrder<OrderLineProductRow>(
        pool, kProductsSql, two, orderNos,
        [](const QVariantList& row) { return ProductRowAt(row, 1); }, kProductsTail);
    QHash<qint64, QSet<QString>> uids;
    const Status readUIDs =
        queryInChunks(pool, kPickupUIDsSql, two, orderNos, [&](const QVariantList& row) -> Status {
            VTRY_ASSIGN(const qint64 order, int64At(row, 0));
            VTRY_ASSIGN(QString uid, textAt(row, 1));
            if (!uid.isEmpty()) uids[order].insert(uid);
            return {};
        });
    r.PickupUIDs = readUIDs ? Result<QHash<qint64, QSet<QString>>>(std::move(uids))
                            : core::fail(readUIDs.error());
    r.Customers = readByOrder<StoredCustomer>(pool, kCustomersSql, two, orderNos, customerAt,
                                              QStringLiteral(" ORDER BY c.order_id, c.id"));
    r.ShootRecords =
        readByOrder<StoredShootRecord>(pool, kShootRecordsSql, two, orderNos, shootRecordAt,
                                       QStringLiteral(" ORDER BY r.order_id, r.id"));
    r.Appointments =
        readByOrder<StoredAppointment>(pool, kAppointmentsSql, two, orderNos, appointmentAt,
                                       QStringLiteral(" ORDER BY a.order_id, a.id"));
    r.Txns = readByOrder<StoredTxn>(pool, kTxnsSql, two, orderNos, txnAt,
                                    QStringLiteral(" ORDER BY t.order_id, t.id"));
    r.UnhandledPickups =
        readByOrder<StoredPickupItem>(pool, kUnhandledPickupsSql, two, orderNos, unhandledPickupAt,
                                      QStringLiteral(" ORDER BY i.order_id, i.id"));
    r.UncreatedBills = readByOrder<qint64>(
        pool, kUncreatedBillsSql, two, orderNos,
        [](const QVariantList& row) { return int64At(row, 1); },
        QStringLiteral(" ORDER BY b.order_id, b.id"));
    return r;
}

}  // namespace velmora::db
