#include "erpsync/orders/plan_finance.h"

#include "core/money.h"
#include "core/text.h"
#include "erpsync/orders/plan_shoot.h"

#include <algorithm>
#include <set>

namespace velmora::erpsync {

using core::trimSpace;

namespace {

const QString kLater = QStringLiteral("later");

std::optional<qint64> userIDOf(const QHash<QString, qint64>& name2id, const QString& name) {
    const auto it = name2id.constFind(name);
    return it == name2id.cend() ? std::nullopt : std::optional<qint64>(*it);
}

struct financeItem {
    QString value;
    QString label;
    bool known = true;
};

financeItem itemOf(const QString& category) {
    static const QHash<QString, financeItem> items{
        {QStringLiteral("全款"), {QStringLiteral("order_balance"), QStringLiteral("套系全款")}},
        {QStringLiteral("后期收款"),
         {QStringLiteral("selection_amount"), QStringLiteral("选片消费")}},
        {QStringLiteral("预约收款"),
         {QStringLiteral("series_deposit"), QStringLiteral("套系定金")}},
        {QStringLiteral("预约补款"), {QStringLiteral("order_balance"), QStringLiteral("订单补款")}},
    };
    return items.value(category, {QStringLiteral("order_balance"), QStringLiteral("收款"), false});
}

// Payments of other orders may sit in the bundle; only numbered ones count.
QString payOrderNo(const Row& pay) {
    return str(pay, QStringLiteral("Pay_OrdNumber"));
}

}  // namespace

void applyPayTotals(syncPlan& p, const Rows& pays) {
    std::map<QString, payAgg> sums;
    for (const Row& pay : pays) {
        const QString no = payOrderNo(pay);
        if (no.isEmpty()) continue;
        const qint64 v = p.money(pay.value(QStringLiteral("Pay_AmountOf")));
        payAgg& agg = sums[no];
        agg.total += v;
        if (upfrontCats().contains(str(pay, QStringLiteral("Pay_Category")))) agg.up += v;
    }
    const auto it = sums.find(trimSpace(p.OrderNo));
    const payAgg own = it == sums.end() ? payAgg{} : it->second;
    p.RefundableAmount = own.total;
    p.FinalPrice = std::max(p.ListPrice, own.up);
    if (own.up >= p.FinalPrice) {
        p.PaidStatus = QStringLiteral("paid");
    } else if (own.up <= 0) {
        p.PaidStatus = QStringLiteral("unpaid");
    } else {
        p.PaidStatus = QStringLiteral("partial");
    }
}

QHash<QString, QString> payeeIndex(const Rows& users) {
    QHash<QString, QString> names;
    for (const Row& u : users) {
        const QString no = str(u, QStringLiteral("User_EmployeeID"));
        if (!no.isEmpty() && !names.contains(no))
            names.insert(no, str(u, QStringLiteral("User_Name")));
    }
    return names;
}

void buildFinance(syncPlan& p, const Rows& pays, const QHash<QString, QString>& payees,
                  const QHash<QString, qint64>& name2id, snowflake::Snowflake& sf) {
    if (p.OrderStatus == u"refunded") return;
    for (const Row& pay : pays) {
        if (payOrderNo(pay).isEmpty()) continue;
        const QString category = str(pay, QStringLiteral("Pay_Category"));
        const financeItem item = itemOf(category);
        if (!item.known) ++p.PayCategoryUnknown[category];
        const QString phase = category == u"后期收款" ? kLater : QStringLiteral("upfront");
        const QString staffName = payees.value(str(pay, QStringLiteral("Pay_ThePayee")));
        const std::optional<qint64> staffID = userIDOf(name2id, staffName);
        const QString time = str(pay, QStringLiteral("Pay_CreateDatetime"));
        // Already noted by the totals when it did not parse.
        const QString amountText =
            core::amountStr(core::amount(pay.value(QStringLiteral("Pay_AmountOf"))));

        const qint64 txnID = sf.Next();
        p.Txns.push_back(txnRow{txnID, p.TenantID, p.OrderID, phase, item.value, item.label,
                                staffName, staffID, amountText, time,
                                truncate(str(pay, QStringLiteral("Pay_ReceivableProject")), 500)});

        const QString label = str(pay, QStringLiteral("Pay_PaymentMethod_decoded"));
        const PayMethod method = mapPayMethod(label);
        if (!method.known) ++p.PayMethodUnknown[label];
        p.Pds.push_back(paymentDetailRow{
            sf.Next(), p.TenantID, txnID, method.code, truncate(label, 64), amountText,
            truncate(str(pay, QStringLiteral("Pay_McNumber")), 32), time});
    }
}

std::optional<qint64> laterBillCreator(const std::vector<payStaff>& pays,
                                       std::optional<qint64> fallbackCreator) {
    for (const payStaff& pay : pays) {
        if (pay.phase == kLater && pay.staffID) return pay.staffID;
    }
    return fallbackCreator;
}

void buildLaterBill(syncPlan& p, std::optional<qint64> fallbackCreator, snowflake::Snowflake& sf) {
    std::vector<payStaff> pays;
    bool later = false;
    for (const txnRow& txn : p.Txns) {
        pays.push_back({txn.phase, txn.staffID});
        later = later || txn.phase == kLater;
    }
    if (!later && p.Selections.empty()) return;
    const std::optional<qint64> creator = laterBillCreator(pays, fallbackCreator);
    qint64 receivable = 0;
    for (const selectionRow& sel : p.Selections) receivable += core::amount(sel.amount);
    p.LaterBill = laterBillRow{
        sf.Next(), p.TenantID, p.OrderID, p.FirstLineID, core::amountStr(receivable), creator};
}

void buildMembers(syncPlan& p, const erpOrderData& d, const std::map<QString, memberInfo>& cards,
                  QSet<QString> used, snowflake::Snowflake& sf) {
    std::set<QString, core::byteOrder> candidates;
    for (const Row& m : d.GroupMems) candidates.insert(str(m, QStringLiteral("GM_CustomerID")));
    for (const Row& c : d.MemberCards)
        candidates.insert(str(c, QStringLiteral("Mc_CustomerNumber")));
    candidates.erase(QString());

    const QHash<QString, const Row*> customers = customersByNumber(d);
    for (const QString& no : candidates) {
        const Row* c = customers.value(no);
        if (!c) continue;
        const QString name = str(*c, QStringLiteral("Cus_Name"));
        const auto card = cards.find(no);
        if (name.isEmpty() || card == cards.end() || card->second.cardNo.isEmpty()) continue;
        const QString key = cardKey(card->second.cardNo);
        if (used.contains(key)) continue;
        used.insert(key);
        const memberInfo& info = card->second;
        p.Members.push_back(memberRow{
            sf.Next(), p.TenantID, truncate(info.cardNo, 32), truncate(name, 64),
            truncate(str(*c, QStringLiteral("Cus_Telephone")), 32), core::amountStr(info.balance),
            info.issueDate, erpSex(str(*c, QStringLiteral("Cus_Sex"))),
            dateOnly(*c, QStringLiteral("Cus_Birthday")),
            truncate(str(*c, QStringLiteral("Cus_Region")), 64),
            truncate(str(*c, QStringLiteral("Cus_Address")), 128),
            truncate(str(*c, QStringLiteral("Cus_Remark")), 500)});
    }
}

void buildSchedules(syncPlan& p, const QHash<QString, qint64>& name2id, snowflake::Snowflake& sf) {
    const QString& recep = p.ReceptionistName;
    // Cut as the order row cuts it: an over-long text would fail the order on every run.
    const QString recepCut = truncate(recep, 64);
    for (const lineRow& line : p.Lines) {
        for (const stepDef& step : scheduleSteps()) {
            const bool byRecep = step.code == u"register" && !recep.isEmpty();
            p.Schedules.push_back(scheduleRow{
                sf.Next(), p.TenantID, p.OrderID, line.id, step.code, step.name, step.seq,
                line.shootCountName, byRecep, byRecep ? p.OrderTime : QString(),
                byRecep ? userIDOf(name2id, recep) : std::nullopt, byRecep ? recepCut : QString(),
                byRecep ? QStringLiteral("接待人：") + recepCut : QString()});
        }
    }
}

void buildReceptionistIDs(syncPlan& p, const QHash<QString, qint64>& name2id) {
    if (p.ReceptionistName.isEmpty()) return;
    QSet<QString> seen;
    QStringList ids;
    for (const QString& part : p.ReceptionistName.split(reCustSplit())) {
        const QString name = trimSpace(part);
        if (name.isEmpty() || seen.contains(name)) continue;
        seen.insert(name);
        if (const auto it = name2id.constFind(name); it != name2id.cend()) {
            ids << QString::number(qlonglong(*it));
        }
    }
    if (ids.isEmpty()) return;
    p.ReceptionistIDs = u'[' + ids.join(u',') + u']';
    p.RecepUpd = receptionistRow{p.ReceptionistIDs, p.OrderID};
}

}  // namespace velmora::erpsync
