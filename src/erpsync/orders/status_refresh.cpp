#include "erpsync/orders/status_refresh.h"

#include "core/gofmt.h"
#include "core/text.h"
#include "erpsync/orders/pickups.h"
#include "erpsync/orders/plan_finance.h"
#include "erpsync/orders/plan_shoot.h"
#include "erpsync/orders/plan_writer.h"
#include "erpsync/orders/staff_backfill.h"

namespace velmora::erpsync {

using core::errorf;
using core::gofmt;

namespace {

const QString kCardExistsSql =
    QStringLiteral("SELECT COUNT(1) FROM biz_member WHERE tenant_id=? AND card_no=?");
// The still-empty test stays in the statement: a card number written
// meanwhile by someone else is never overwritten.
const QString kCardUpdateSql = QStringLiteral(
    "UPDATE biz_order_customer SET member_card_no=?, update_time=NOW() "
    "WHERE id=? AND (member_card_no IS NULL OR member_card_no='')");

const QString kLineUpdateSql = QStringLiteral(
    "UPDATE biz_order_line SET order_status=?, "
    "status_changed_time=COALESCE(?, status_changed_time), "
    "completed_time=COALESCE(?, completed_time), update_time=NOW() WHERE id=?");
const QString kOrderUpdateSql = QStringLiteral(
    "UPDATE biz_order SET order_status=?, completed_time=COALESCE(?, completed_time), "
    "update_time=NOW() WHERE id=?");
// The staff an import would have written, into columns still NULL only.
const QString kApptStaffSql = QStringLiteral(
    "UPDATE biz_schedule_appointment SET staff_id=COALESCE(staff_id, ?), "
    "staff_name=COALESCE(staff_name, ?), makeup_staff_id=COALESCE(makeup_staff_id, ?), "
    "makeup_staff_name=COALESCE(makeup_staff_name, ?), update_time=NOW() WHERE id=?");
const QString kSelectorSql = QStringLiteral(
    "UPDATE biz_order SET preassign_selector_id=COALESCE(preassign_selector_id, ?), "
    "preassign_selector_name=COALESCE(preassign_selector_name, ?), update_time=NOW() "
    "WHERE id=?");
// The import writes the payee as the creator too, and the handler as creator
// and last editor; each only where still NULL.
const QString kPayeeSql = QStringLiteral(
    "UPDATE biz_order_finance_transaction SET staff_id=?, create_by=COALESCE(create_by, ?), "
    "update_time=NOW() WHERE id=? AND staff_id IS NULL");
const QString kHandlerSql = QStringLiteral(
    "UPDATE biz_order_pickup_item SET handler_id=?, create_by=COALESCE(create_by, ?), "
    "update_by=COALESCE(update_by, ?), update_time=NOW() WHERE id=? AND handler_id IS NULL");
const QString kBillCreatorSql = QStringLiteral(
    "UPDATE biz_order_finance_bill SET create_by=?, update_time=NOW() "
    "WHERE id=? AND create_by IS NULL");

struct candidate {
    qint64 id = 0;
    QString name;
    QString mobile;
};

// The legacy customer numbers per trimmed name and per trimmed mobile.
struct customerIndex {
    QHash<QString, QStringList> byName;
    QHash<QString, QStringList> byMobile;

    // The one legacy customer a name, or else a mobile, points at; "" when
    // neither decides.
    QString find(const QString& name, const QString& mobile) const {
        const QStringList byN = name.isEmpty() ? QStringList() : byName.value(name);
        if (byN.size() == 1) return byN.first();
        const QStringList byM = mobile.isEmpty() ? QStringList() : byMobile.value(mobile);
        return byM.size() == 1 ? byM.first() : QString();
    }
};

customerIndex indexCustomers(const Rows& customers) {
    struct who {
        QString name;
        QString mobile;
    };
    QHash<QString, who> byNo;
    QStringList order;
    for (const Row& c : customers) {
        const QString no = str(c, QStringLiteral("Cus_CustomerNumber"));
        if (no.isEmpty()) continue;
        if (!byNo.contains(no)) order << no;
        byNo.insert(no,
                    {str(c, QStringLiteral("Cus_Name")), str(c, QStringLiteral("Cus_Telephone"))});
    }
    customerIndex idx;
    for (const QString& no : order) {
        const who& w = byNo[no];
        if (!w.name.isEmpty()) idx.byName[w.name] << no;
        if (!w.mobile.isEmpty()) idx.byMobile[w.mobile] << no;
    }
    return idx;
}

struct orderCustomers {
    std::vector<candidate> cands;  // rows without card number, in the server's order
    QSet<QString> held;            // card numbers the other rows already carry
};

orderCustomers sortCustomers(const std::vector<db::StoredCustomer>& stored) {
    orderCustomers out;
    for (const db::StoredCustomer& s : stored) {
        const QString card = core::trimSpace(s.CardNo);
        if (!card.isEmpty()) {
            out.held.insert(card);
            continue;
        }
        out.cands.push_back({s.ID, core::trimSpace(s.Name), core::trimSpace(s.Mobile)});
    }
    return out;
}

// Those of `wanted` that the store's member table holds, compared in the form
// a member row stores them.
core::Result<QSet<QString>> cardsInStore(db::Pool& conn, qint64 tenant, const QStringList& wanted) {
    QSet<QString> present;
    QSet<QString> checked;
    for (const QString& cardNo : wanted) {
        if (checked.contains(cardNo)) continue;
        checked.insert(cardNo);
        VTRY_ASSIGN(const QVariantList row,
                    conn.queryRow(kCardExistsSql, {qlonglong(tenant), cardKey(cardNo)}));
        VTRY_ASSIGN(const qint64 n, db::int64At(row, 0));
        if (n > 0) present.insert(cardNo);
    }
    return present;
}

// The existing order as a plan that buildShootFill can fill: its lines in the
// shape of a new order's, the legacy vice-number suffixes mapped to them in
// order.
syncPlan refreshPlan(const QString& orderNo, qint64 tenant, const db::ExistingOrder& o,
                     const erpOrderData& d) {
    syncPlan p;
    p.OrderNo = orderNo;
    p.OrderID = o.OrderID;
    p.TenantID = tenant;
    p.FirstLineID = o.Lines.front().ID;
    p.OrderStatus = o.Status;
    for (const db::OrderLineRow& l : o.Lines) {
        p.Lines.push_back(
            lineRow{l.ID, tenant, o.OrderID, l.Status, gofmt("拍摄%d次", l.Sort + 1), l.Sort});
    }
    const QStringList suffixes = groupViceSeq(dedupOps(d.Ops)).suffixes;
    for (qsizetype k = 0; k < suffixes.size() && k < qsizetype(o.Lines.size()); ++k) {
        p.LineBySuffix.insert(suffixes[k], o.Lines[size_t(k)].ID);
    }
    return p;
}

// Whether a role takes what the import gives it: the planned user where the
// stored id is still NULL and the stored name, if any, is that user's; or the
// planned name alone (an ambiguous name has no id) where id and name are both
// NULL. An id and a name side by side always name one user: a stored id never
// gets another user's name beside it, nor a stored name another user's id.
bool fillsRole(const db::StoredStaff& stored, const staffRef& planned) {
    if (stored.ID) return false;
    if (stored.Name && !stored.Name->isEmpty()) {
        return planned.id != 0 && *stored.Name == planned.name;
    }
    return planned.id != 0 || (!stored.Name && !planned.name.isEmpty());
}

// The four roles of a line or shoot record the import would have filled; none
// when the store has them all.
std::optional<staffRow> roleFill(qint64 id, const std::array<db::StoredStaff, 4>& stored,
                                 const std::array<const staffRef*, 4>& planned) {
    staffRow row{id, {}};
    bool any = false;
    for (size_t k = 0; k < 4; ++k) {
        if (!fillsRole(stored[k], *planned[k])) continue;
        row.refs[k] = planned[k];
        any = true;
    }
    return any ? std::optional<staffRow>(row) : std::nullopt;
}

std::array<const staffRef*, 4> rolesOf(const lineUpdateRow& r) {
    return {&r.photographer, &r.assistant, &r.makeup, &r.makeupAssistant};
}
std::array<const staffRef*, 4> rolesOf(const shootRecordRow& r) {
    return {&r.photographer, &r.assistant, &r.makeup, &r.makeupAssistant};
}

// The staff an import of the order with today's accounts writes, for the rows
// the store holds without them: an order imported while the staff stage had
// failed gets them on the next run, exactly as the import would have chosen
// them, before the order staff backfill fills what is still open.
staffFill fillStaff(const syncPlan& withStaff, const std::vector<db::StoredLine>& lines,
                    const std::vector<db::StoredShootRecord>& records,
                    const std::vector<int>& recordOf,
                    const std::vector<db::StoredAppointment>& appts,
                    const db::StoredStaff& selector) {
    staffFill f;
    for (const lineUpdateRow& u : withStaff.LineUpd) {
        for (const db::StoredLine& l : lines) {
            if (l.ID != u.lineID) continue;
            if (auto row = roleFill(l.ID, l.Staff, rolesOf(u))) f.lines.push_back(*row);
        }
    }
    // A record takes the staff of the shooting of its own day only: one that
    // stands for a round whose chosen row changed keeps what it has.
    for (size_t i = 0; i < withStaff.ShootRec.size(); ++i) {
        if (recordOf[i] < 0) continue;
        const db::StoredShootRecord& r = records[size_t(recordOf[i])];
        const shootRecordRow& planned = withStaff.ShootRec[i];
        if (!r.Active || r.Date != planned.shootDate) continue;
        if (auto row = roleFill(r.ID, r.Staff, rolesOf(planned))) f.records.push_back(*row);
    }
    // An appointment is the import's of its kind, line and day, in order.
    std::vector<bool> taken(appts.size(), false);
    for (const appointmentRow& a : withStaff.Appts) {
        for (size_t j = 0; j < appts.size(); ++j) {
            const db::StoredAppointment& s = appts[j];
            if (taken[j] || s.Type != a.type || s.LineID != a.lineID || s.Date != a.date) continue;
            taken[j] = true;
            const staffRef staff{a.staffID, a.staffName}, makeup{a.makeupID, a.makeupName};
            const bool byStaff = fillsRole(s.Staff, staff), byMakeup = fillsRole(s.Makeup, makeup);
            if (byStaff || byMakeup) {
                f.appts.push_back({s.ID, byStaff ? std::optional(staff) : std::nullopt,
                                   byMakeup ? std::optional(makeup) : std::nullopt});
            }
            break;
        }
    }
    if (withStaff.Preassign) {
        const staffRef planned{withStaff.Preassign->selectorID, withStaff.Preassign->selectorName};
        if (fillsRole(selector, planned)) f.selector = planned;
    }
    return f;
}

// The order's products paired with its deduplicated legacy product rows by
// position, as the import made them (equal counts); a product without uid is
// left out: which pick-up item is its own cannot be told.
std::vector<productRef> pairByPosition(const std::vector<db::OrderLineProductRow>& products,
                                       const Rows& ops) {
    std::vector<productRef> refs;
    for (qsizetype i = 0; i < ops.size(); ++i) {
        const db::OrderLineProductRow& t = products[size_t(i)];
        if (t.UID.isEmpty()) continue;
        refs.push_back(
            {t.OrderLineID, t.ID, t.UID, str(ops[i], QStringLiteral("OPlist_UniquelyIdentity"))});
    }
    return refs;
}

// The pick-up handlers an import with the store's accounts writes, for the
// items stored without a handler id whose handler name is that user's.
std::vector<userFill> pickupHandlers(const std::vector<db::StoredPickupItem>& items,
                                     const db::ConvertedRows& rows, qint64 orderID, qint64 tenant,
                                     const erpOrderData& d, const staffIndex& staff) {
    if (items.empty()) return {};
    const Rows ops = dedupOps(d.Ops);
    const auto products = db::rowsOfOrder(rows.PickupProducts, orderID);
    // Without the import's pairing (backfillPickups says so) nothing is told.
    if (!products || products->size() != size_t(ops.size())) return {};
    QHash<QString, const db::StoredPickupItem*> itemOf;
    for (const db::StoredPickupItem& i : items) itemOf.insert(i.ProductUID, &i);
    std::vector<productRef> refs;
    for (const productRef& ref : pairByPosition(*products, ops)) {
        if (itemOf.contains(ref.UID)) refs.push_back(ref);
    }
    snowflake::Snowflake sf;
    std::vector<userFill> out;
    for (const pickupRow& planned :
         buildPickupRows(tenant, orderID, refs, aggregatePickups(d.Ops), staff.byStaffNo,
                         staff.byRealName, erpStaffNames(d.Users), sf)) {
        const db::StoredPickupItem* item = itemOf.value(planned.productUID);
        if (planned.handlerID && item->HandlerName == planned.handlerName) {
            out.push_back({item->ID, *planned.handlerID});
        }
    }
    return out;
}

// The ids of payments, pick-ups and the later bill that an import with the
// store's accounts writes, for the rows stored without them. A payee's id is
// the user of its stored name, as the import gives it; the bill's creator is
// the import's choice over the payments as they are once filled.
core::Status fillAccounts(staffFill& f, const db::ConvertedRows& rows, qint64 orderID,
                          qint64 tenant, const erpOrderData& d, const staffFn& staffOf) {
    auto txns = db::rowsOfOrder(rows.Txns, orderID);
    if (!txns) return core::fail(errorf("读生产库流水失败: %w", txns.error()));
    auto bills = db::rowsOfOrder(rows.UncreatedBills, orderID);
    if (!bills) return core::fail(errorf("读生产库账单失败: %w", bills.error()));
    auto items = db::rowsOfOrder(rows.UnhandledPickups, orderID);
    if (!items) return core::fail(errorf("读已有取件明细失败: %w", items.error()));
    const bool payeeOpen = std::any_of(txns->begin(), txns->end(), [](const db::StoredTxn& t) {
        return !t.StaffID && !t.StaffName.isEmpty();
    });
    // Nothing open: the store's staff is not read.
    if (!payeeOpen && bills->empty() && items->empty()) return {};
    auto staff = staffOf();
    if (!staff) return core::fail(errorf("读取员工映射失败: %w", staff.error()));
    const staffIndex& index = (*staff)->staff;

    std::vector<payStaff> pays;
    for (const db::StoredTxn& t : *txns) {
        std::optional<qint64> id = t.StaffID;
        if (!id && !t.StaffName.isEmpty()) {
            if (const auto it = index.name2id.constFind(t.StaffName); it != index.name2id.cend()) {
                id = *it;
                f.payments.push_back({t.ID, *it});
            }
        }
        pays.push_back({t.Phase, id});
    }
    if (const auto creator = laterBillCreator(pays, (*staff)->anyUser)) {
        for (const qint64 bill : *bills) f.bills.push_back({bill, *creator});
    }
    f.pickups = pickupHandlers(*items, rows, orderID, tenant, d, index);
    return {};
}

void logUnchanged(const Logf& logf, const SyncResult& r) {
    const QString& no = r.OrderNo;
    if (r.PickupAdded > 0 && r.MemberCardFixed > 0) {
        logf(gofmt("订单 %s：状态无变化，已补取件明细 %d 件、补会员卡号 %d 条", no, r.PickupAdded,
                   r.MemberCardFixed));
    } else if (r.PickupAdded > 0) {
        logf(gofmt("订单 %s：状态无变化，已补取件明细 %d 件", no, r.PickupAdded));
    } else if (r.MemberCardFixed > 0) {
        logf(gofmt("订单 %s：状态无变化，已补会员卡号 %d 条", no, r.MemberCardFixed));
    } else {
        logf(gofmt("订单 %s：状态、档期与取件资料均已与老库一致（%s），无需修改", no,
                   r.OrderStatus));
    }
}

}  // namespace

core::Result<SyncResult> backfillOrderStatus(db::Pool& conn, db::Pool& mssql,
                                             const erpSmallTables& small, const SyncOptions& opts,
                                             Logf logf, const core::Clock& clock) {
    auto heads = db::ListOrderHeads(conn, opts.TenantID, {opts.OrderNo});
    if (!heads) return core::fail(errorf("读生产库订单失败: %w", heads.error()));
    if (heads->empty()) {
        return core::fail(errorf("生产库无此订单 %s，请用完整导入", opts.OrderNo));
    }
    const db::ConvertedRows rows = db::ReadConvertedRows(conn, opts.TenantID, {opts.OrderNo});
    std::optional<storeStaff> staff;
    const staffFn staffOf = [&]() -> core::Result<const storeStaff*> {
        if (!staff) {
            VTRY_ASSIGN(staff, loadStoreStaff(conn, opts.TenantID));
        }
        return &*staff;
    };
    return refreshConverted(
        conn, [&] { return readErpOrderData(mssql, opts.OrderNo, small); }, staffOf, opts,
        heads->front(), rows, std::move(logf), clock);
}

core::Result<SyncResult> refreshConverted(db::Pool& conn, const legacyRowsFn& legacyRows,
                                          const staffFn& staffOf, const SyncOptions& opts,
                                          const db::OrderHead& head, const db::ConvertedRows& rows,
                                          Logf logf, const core::Clock& clock) {
    logf = core::orNoop(std::move(logf));
    const qint64 tenant = opts.TenantID;
    auto stored = db::rowsOfOrder(rows.Lines, head.ID);
    if (!stored) return core::fail(errorf("读生产库订单失败: %w", stored.error()));
    const db::ExistingOrder o{head.ID, head.Status,
                              std::vector<db::OrderLineRow>(stored->begin(), stored->end())};

    SyncResult r;
    r.OrderNo = opts.OrderNo;
    r.OrderID = o.OrderID;
    r.OrderStatus = o.Status;
    r.StatusOnly = true;
    if (o.Status == kRefunded) {
        logf(gofmt("⚠️ 订单 %s 已是退货单（refunded），不补状态", opts.OrderNo));
        return r;
    }
    if (o.Lines.empty()) {
        return core::fail(
            errorf("生产库订单 %s 没有任何订单行，无法补状态（请手工检查）", opts.OrderNo));
    }

    VTRY_ASSIGN(const erpOrderData d, legacyRows());
    VTRY_ASSIGN(r.PickupAdded, backfillPickups(conn, o.OrderID, tenant, rows, d, opts, logf));
    VTRY_ASSIGN(r.MemberCardFixed, backfillCustomerCards(conn, o.OrderID, tenant, rows, d));

    // The statuses come from a plan without staff, where a line that would
    // stay registered gets no update; the staff plan follows below.
    syncPlan p = refreshPlan(opts.OrderNo, tenant, o, d);
    snowflake::Snowflake sf;
    buildShootFill(p, tenant, d, {}, {}, sf);
    QHash<qint64, QString> newLine;
    QHash<qint64, const lineUpdateRow*> updOf;
    for (const lineUpdateRow& row : p.LineUpd) {
        newLine.insert(row.lineID, row.status);
        updOf.insert(row.lineID, &row);
    }
    const QString newOrder = deriveOrderStatus(o.Lines, newLine);

    auto appts = db::rowsOfOrder(rows.Appointments, o.OrderID);
    if (!appts) return core::fail(errorf("读档期失败: %w", appts.error()));

    // The import's rows with the store's staff: the same records in the same
    // order as `p` (staff decides none), with who shot them; nothing to fill
    // when no legacy row can name anyone.
    syncPlan withStaff;
    if (!d.Photos.isEmpty() || !d.Snapshots.isEmpty()) {
        auto staff = staffOf();
        if (!staff) return core::fail(errorf("读取员工映射失败: %w", staff.error()));
        const staffIndex& index = (*staff)->staff;
        withStaff = refreshPlan(opts.OrderNo, tenant, o, d);
        buildShootFill(withStaff, tenant, d, index.byStaffNo, index.byRealName, sf);
        buildAppointments(withStaff, tenant, d, index.byStaffNo, index.byRealName, sf);
    }
    std::vector<db::StoredShootRecord> records;
    if (!withStaff.ShootRec.empty()) {
        auto read = db::rowsOfOrder(rows.ShootRecords, o.OrderID);
        if (!read) return core::fail(errorf("读生产库拍摄记录失败: %w", read.error()));
        records = std::move(*read);
    }
    std::vector<storedShoot> held;
    for (const db::StoredShootRecord& rec : records) held.push_back({rec.LineID, rec.Date});
    const std::vector<int> recordOf = matchShootRecords(held, withStaff.ShootRec, d);
    std::vector<shootRecordRow> shootAdd;
    for (size_t i = 0; i < recordOf.size(); ++i) {
        if (recordOf[i] < 0) shootAdd.push_back(withStaff.ShootRec[i]);
    }
    r.ShootAdded = int(shootAdd.size());
    staffFill staff = fillStaff(withStaff, *stored, records, recordOf, *appts, head.Preassign);
    VTRY(fillAccounts(staff, rows, o.OrderID, tenant, d, staffOf));
    r.StaffFilled = staff.total();

    const apptFix appt = judgeApptFix(*appts, newLine, newOrder, clock);
    r.ApptFixed = appt.total();

    ArgRows lineUpd;
    for (const db::OrderLineRow& l : o.Lines) {
        const QString want = newLine.value(l.ID);
        if (want.isEmpty() || want == l.Status || statusRank(want) <= statusRank(l.Status))
            continue;
        const lineUpdateRow& planned = *updOf.value(l.ID);
        lineUpd.push_back(ArgRow{want, nullStr(planned.statusAt),
                                 want == kCompleted ? nullStr(planned.completedAt) : db::Null,
                                 qlonglong(l.ID)});
    }
    r.StatusFixed = int(lineUpd.size());
    const bool orderRises = !newOrder.isEmpty() && statusRank(newOrder) > statusRank(o.Status);
    if (orderRises) r.OrderStatus = newOrder;

    if (lineUpd.empty() && !orderRises && appt.total() == 0 && shootAdd.empty() &&
        staff.total() == 0) {
        logUnchanged(logf, r);
        return r;
    }
    r.StatusChanged = true;

    QVariant completedAt = db::Null;
    if (orderRises && newOrder == kCompleted) {
        QString latest;
        for (const lineUpdateRow& row : p.LineUpd) {
            if (row.status == kCompleted && core::lessByBytes(latest, row.completedAt))
                latest = row.completedAt;
        }
        completedAt = nullStr(latest);
    }
    VTRY(execStatusOnly(conn, lineUpd, shootAdd, staff, orderRises, newOrder, completedAt,
                        o.OrderID, appt));
    logf(gofmt("订单 %s：补状态完成，行改 %d 条、补拍摄记录 %d 条、补人员 %d 条、%s%s",
               opts.OrderNo, r.StatusFixed, r.ShootAdded, r.StaffFilled, appt.summary(),
               orderRises ? gofmt("，订单状态 %s → %s", o.Status, newOrder) : QString()));
    return r;
}

core::Result<int> backfillCustomerCards(db::Pool& conn, qint64 orderID, qint64 tenant,
                                        const db::ConvertedRows& rows, const erpOrderData& d) {
    const std::map<QString, memberInfo> cards = memberCardIndex(d, {});
    if (cards.empty()) return 0;
    const customerIndex customers = indexCustomers(d.Customers);

    auto stored = db::rowsOfOrder(rows.Customers, orderID);
    if (!stored) return core::fail(errorf("读订单客户失败: %w", stored.error()));
    const orderCustomers held = sortCustomers(*stored);

    // The card each candidate row could take; only those are looked up in
    // the store, all of them before the first write.
    std::vector<QString> cardOf;
    QStringList wanted;
    for (const candidate& c : held.cands) {
        const QString custNo = customers.find(c.name, c.mobile);
        const auto it = custNo.isEmpty() ? cards.end() : cards.find(custNo);
        cardOf.push_back(it == cards.end() ? QString() : it->second.cardNo);
        if (!cardOf.back().isEmpty()) wanted << cardOf.back();
    }
    if (wanted.isEmpty()) return 0;

    auto present = cardsInStore(conn, tenant, wanted);
    if (!present) return core::fail(errorf("查会员卡失败: %w", present.error()));

    int filled = 0;
    // A card another row of the order carries counts as given, so a re-run
    // does not hand it to a second row.
    QSet<QString> given = held.held;
    for (size_t k = 0; k < held.cands.size(); ++k) {
        const candidate& c = held.cands[k];
        const QString& cardNo = cardOf[k];
        const QString written = truncate(cardNo, 64);
        if (cardNo.isEmpty() || !present->contains(cardNo) || given.contains(written)) continue;
        given.insert(written);
        auto n = conn.exec(kCardUpdateSql, {written, qlonglong(c.id)});
        if (!n) return core::fail(errorf("补客户会员卡号失败: %w", n.error()));
        if (*n > 0) ++filled;
    }
    return filled;
}

QString deriveOrderStatus(const std::vector<db::OrderLineRow>& lines,
                          const QHash<qint64, QString>& newLine) {
    QStringList statuses;
    for (const db::OrderLineRow& l : lines) {
        const QString derived = newLine.value(l.ID);
        const bool rises = !derived.isEmpty() && statusRank(derived) > statusRank(l.Status);
        statuses << (rises ? derived : l.Status);
    }
    return orderStatusOfLines(statuses);
}

int staffFill::total() const {
    return int(lines.size() + records.size() + appts.size() + payments.size() + pickups.size() +
               bills.size()) +
           (selector ? 1 : 0);
}

core::Status execStatusOnly(db::Pool& conn, const ArgRows& lineUpd,
                            const std::vector<shootRecordRow>& shootAdd, const staffFill& staff,
                            bool orderUpd, const QString& newOrder, const QVariant& completedAt,
                            qint64 orderID, const apptFix& appt) {
    const auto opt = [](const std::optional<staffRef>& s) { return s ? &*s : nullptr; };
    ArgRows apptStaff;
    for (const apptStaffRow& a : staff.appts) {
        apptStaff.push_back(ArgRow{staffID(opt(a.staff)), staffName(opt(a.staff)),
                                   staffID(opt(a.makeup)), staffName(opt(a.makeup)),
                                   qlonglong(a.id)});
    }
    VTRY_ASSIGN(db::Tx tx, conn.begin());
    const auto writes = [&]() -> core::Status {
        VTRY(execRows(tx, kLineUpdateSql, lineUpd));
        VTRY(insertShootRecords(tx, shootAdd));
        VTRY(fillStaffRows(tx, staff.lines, staff.records));
        VTRY(execRows(tx, kApptStaffSql, apptStaff));
        if (staff.selector) {
            VTRY(tx.exec(kSelectorSql, {staffID(opt(staff.selector)),
                                        staffName(opt(staff.selector)), qlonglong(orderID)}));
        }
        const auto unchanged = [](const userFill&, const core::Error& e) { return e; };
        VTRY(db::execEach(
            tx, kPayeeSql, staff.payments,
            [](const userFill& u) {
                return db::Params{db::idArg(u.userID), db::idArg(u.userID), db::idArg(u.rowID)};
            },
            unchanged));
        VTRY(db::execEach(
            tx, kHandlerSql, staff.pickups,
            [](const userFill& u) {
                const QVariant user = db::idArg(u.userID);
                return db::Params{user, user, user, db::idArg(u.rowID)};
            },
            unchanged));
        VTRY(db::execEach(
            tx, kBillCreatorSql, staff.bills,
            [](const userFill& u) {
                return db::Params{db::idArg(u.userID), db::idArg(u.rowID)};
            },
            unchanged));
        if (orderUpd) VTRY(tx.exec(kOrderUpdateSql, {newOrder, completedAt, qlonglong(orderID)}));
        return execApptFix(tx, appt);
    };
    if (auto w = writes(); !w) {
        (void)tx.rollback();
        return core::fail(errorf("补状态写库失败（已回滚）: %w", w.error()));
    }
    if (auto c = tx.commit(); !c) return core::fail(errorf("补状态提交失败: %w", c.error()));
    return {};
}

core::Result<int> backfillPickups(db::Pool& conn, qint64 orderID, qint64 tenant,
                                  const db::ConvertedRows& rows, const erpOrderData& d,
                                  const SyncOptions& opts, const Logf& logf) {
    const Logf log = core::orNoop(logf);
    const std::map<QString, pickupInfo> picks = aggregatePickups(d.Ops);
    if (picks.empty()) return 0;
    const Rows ops = dedupOps(d.Ops);

    auto products = db::rowsOfOrder(rows.PickupProducts, orderID);
    if (!products) return core::fail(errorf("读生产库商品行失败: %w", products.error()));
    if (products->size() != size_t(ops.size())) {
        log(
            gofmt("⚠️ %s 商品行数不一致（新系统 %d / 老库去重后 "
                  "%d），跳过取件资料补录，需人工核对",
                  opts.OrderNo, products->size(), ops.size()));
        return 0;
    }
    if (!rows.PickupUIDs) {
        return core::fail(errorf("读已有取件明细失败: %w", rows.PickupUIDs.error()));
    }
    const QSet<QString> existing = rows.PickupUIDs->value(orderID);

    // A product without uid is left out: whether it already has its item
    // cannot be told, and every run would add another.
    std::vector<productRef> refs;
    for (const productRef& ref : pairByPosition(*products, ops)) {
        if (existing.contains(ref.UID)) continue;
        const auto pick = picks.find(ref.ErpUID);
        if (pick == picks.end() || !pick->second.Picked) continue;
        refs.push_back(ref);
    }
    // No item to add: the store's staff is not read.
    if (refs.empty()) return 0;

    auto staff = loadStaff(conn, tenant);
    if (!staff) return core::fail(errorf("读取员工映射失败: %w", staff.error()));
    snowflake::Snowflake sf;
    const std::vector<pickupRow> items =
        buildPickupRows(tenant, orderID, refs, picks, staff->byStaffNo, staff->byRealName,
                        erpStaffNames(d.Users), sf);
    if (items.empty()) return 0;

    const auto write = [&]() -> core::Status {
        VTRY_ASSIGN(db::Tx tx, conn.begin());
        // A failure rolls back as the tx goes out of scope.
        VTRY(insertPickups(tx, items));
        return tx.commit();
    };
    if (auto s = write(); !s) {
        return core::fail(errorf("补取件明细失败（已回滚）: %w", s.error()));
    }
    log(gofmt("  取件资料：补 %d 件", items.size()));
    return int(items.size());
}

}  // namespace velmora::erpsync
