#include "erpsync/members/cardnofix.h"

#include "core/gofmt.h"
#include "core/text.h"
#include "db/tenant.h"
#include "erpsync/common/connect.h"
#include "erpsync/common/legacy_reader.h"
#include "erpsync/common/lookups.h"
#include "erpsync/members/case_batches.h"
#include "erpsync/members/memberdata.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <map>

namespace velmora::erpsync {

const core::Error ErrNoOrderCustomers =
    core::Error::sentinel(QStringLiteral("生产库本门店没有订单客户行，请先导入订单"));

using core::errorf;

namespace {

// The width of member_card_no, as the order import writes it.
constexpr qsizetype kCardNoWidth = 64;

const QString kSourceOld = QStringLiteral("old");
const QString kSourceProdOnly = QStringLiteral("prod_only");

const QString kProdRowsSql = QStringLiteral(
    "SELECT oc.id, IFNULL(o.order_no,''), IFNULL(oc.sort,0), IFNULL(oc.mobile,''), "
    "IFNULL(oc.member_card_no,'') FROM biz_order_customer oc JOIN biz_order o ON o.id=oc.order_id "
    "WHERE oc.tenant_id=?");

const QString kPayingCardsSql = QStringLiteral(
    "SELECT IFNULL(o.order_no,''), IFNULL(m.card_no,'') FROM biz_member_consumption_record cr "
    "JOIN biz_order o ON o.id=cr.order_id JOIN biz_member m ON m.id=cr.member_id "
    "WHERE cr.tenant_id=? AND cr.flow_no LIKE 'HIS-L%'");

// Each customer's smallest active card comes from one grouped read of the
// cards, joined to the members: a subquery per member would scan the cards
// once per member where the server has no index on the customer number. The
// cards group as the server compares customer numbers, so a member still
// meets at most one smallest card. The rows come by order and customer
// number: no id of the group-member table is in every store's schema.
const QString kGroupCardsSql = QStringLiteral(
    "SELECT o.Ord_Number, CONVERT(nvarchar(30), gm.GM_CustomerID) AS cust, "
    "ISNULL(c.Cus_Telephone,'') AS tel, mc.card "
    "FROM tb_ErpOrder o "
    "JOIN tb_ErpCustomerGroup g ON g.GP_OrderNumber=o.Ord_Number "
    "JOIN tb_ErpCustomerGroupMembers gm ON gm.GM_CustomerGroupID=g.GP_CustomerGroupID "
    "LEFT JOIN tb_ErpCustomer c ON c.Cus_CustomerNumber=gm.GM_CustomerID "
    "LEFT JOIN (SELECT mc2.Mc_CustomerNumber, MIN(mc2.Mc_CradNumber) AS card "
    "FROM tb_ErpMemberCard mc2 WHERE CONVERT(varchar(10),mc2.Mc_Status)='1' "
    "AND LTRIM(RTRIM(mc2.Mc_CradNumber))<>'' GROUP BY mc2.Mc_CustomerNumber) mc "
    "ON mc.Mc_CustomerNumber=gm.GM_CustomerID "
    "ORDER BY o.Ord_Number, gm.GM_CustomerID");

const caseUpdate kCardNoUpdate{
    QStringLiteral("UPDATE biz_order_customer SET member_card_no=CASE id"),
    QStringLiteral(" END"),
    QStringLiteral(" WHERE tenant_id=? AND (member_card_no IS NULL OR member_card_no='') AND "
                   "id IN ("),
    QStringLiteral("回填会员卡号失败（第 %d 行起，可重跑）: %w"),
    QStringLiteral("  已写入 %d/%d 行"),
};

using ProdRows = std::map<QString, std::vector<prodCustRow>>;

core::Result<ProdRows> readProdRows(db::Pool& tavik, qint64 tenantID, int& count) {
    auto rs = tavik.query(kProdRowsSql, {qlonglong(tenantID)});
    if (!rs) return core::fail(errorf("读生产库订单客户行失败: %w", rs.error()));
    ProdRows byOrder;
    for (const QVariantList& row : rs->rows) {
        prodCustRow r;
        VTRY_ASSIGN(r.id, db::int64At(row, 0));
        r.order = db::nullTextAt(row, 1);
        VTRY_ASSIGN(const qint64 sort, db::int64At(row, 2));
        r.sortNo = int(sort);
        r.mobile = db::nullTextAt(row, 3);
        r.card = db::nullTextAt(row, 4);
        byOrder[r.order].push_back(std::move(r));
    }
    // Sorted here, not by the server: each order's rows are all that needs
    // an order, and a sort of the whole store grew faster than the store.
    for (auto& [order, rows] : byOrder) {
        std::sort(rows.begin(), rows.end(), [](const prodCustRow& a, const prodCustRow& b) {
            return a.sortNo != b.sortNo ? a.sortNo < b.sortNo : a.id < b.id;
        });
    }
    count = int(rs->size());
    return byOrder;
}

// Order number → the card numbers of the members that paid for it, as stored.
core::Result<QHash<QString, QSet<QString>>> readPayingCards(db::Pool& tavik, qint64 tenantID) {
    auto rs = tavik.query(kPayingCardsSql, {qlonglong(tenantID)});
    if (!rs) return core::fail(errorf("读生产库消费流水失败: %w", rs.error()));
    QHash<QString, QSet<QString>> paying;
    for (const QVariantList& row : rs->rows) {
        const QString card = db::nullTextAt(row, 1);
        if (!card.isEmpty()) paying[db::nullTextAt(row, 0)].insert(card);
    }
    return paying;
}

// Trimmed order number → its group members with a card, in read order.
core::Result<QHash<QString, std::vector<oldCardRow>>> readGroupCards(db::Pool& legacy) {
    auto rows = queryStringMap(legacy, kGroupCardsSql);
    if (!rows) return core::fail(errorf("读老库订单客户组失败: %w", rows.error()));
    QHash<QString, std::vector<oldCardRow>> byOrder;
    for (const Row& r : *rows) {
        oldCardRow c{str(r, QStringLiteral("cust")), str(r, QStringLiteral("tel")),
                     str(r, QStringLiteral("card"))};
        if (c.card.isEmpty()) continue;
        byOrder[str(r, QStringLiteral("Ord_Number"))].push_back(std::move(c));
    }
    return byOrder;
}

// The card of one order and the telephone that picks its rows. A legacy card
// is compared with the paying members' numbers in the form members store it.
const oldCardRow& chooseOldCard(const std::vector<oldCardRow>& cards, const QSet<QString>& paying) {
    for (const oldCardRow& c : cards) {
        if (paying.contains(cardKey(c.card))) return c;
    }
    const oldCardRow* smallest = &cards.front();
    for (const oldCardRow& c : cards) {
        if (core::lessByBytes(c.card, smallest->card)) smallest = &c;
    }
    return *smallest;
}

std::vector<const prodCustRow*> targetRows(const std::vector<prodCustRow>& rows,
                                           const QString& tel) {
    std::vector<const prodCustRow*> targets;
    if (!tel.isEmpty()) {
        for (const prodCustRow& r : rows) {
            if (!r.mobile.isEmpty() && r.mobile == tel) targets.push_back(&r);
        }
    }
    if (targets.empty()) targets.push_back(&pickMainRow(rows));
    return targets;
}

}  // namespace

const prodCustRow& pickMainRow(const std::vector<prodCustRow>& rows) {
    for (const prodCustRow& r : rows) {
        if (r.sortNo == 0) return r;
    }
    return rows.front();
}

core::Result<CardNoFixResult> CollectCardNoFixes(db::Pool& tavik, db::Pool& legacy, qint64 tenantID,
                                                 Logf logf) {
    logf = core::orNoop(std::move(logf));
    VTRY(db::requireTenant(tenantID));
    int rowCount = 0;
    VTRY_ASSIGN(const ProdRows prod, readProdRows(tavik, tenantID, rowCount));
    if (prod.empty()) return core::fail(ErrNoOrderCustomers);
    VTRY_ASSIGN(const auto paying, readPayingCards(tavik, tenantID));
    VTRY_ASSIGN(const auto groups, readGroupCards(legacy));

    QStringList orderNos = groups.keys();
    for (auto it = paying.begin(); it != paying.end(); ++it) {
        if (!groups.contains(it.key())) orderNos << it.key();
    }
    core::sortByBytes(orderNos);

    CardNoFixResult res;
    const QSet<QString> none;
    for (const QString& orderNo : orderNos) {
        // A blank legacy number must not meet Tavik orders without a number.
        if (orderNo.isEmpty()) continue;
        const auto rows = prod.find(orderNo);
        if (rows == prod.end()) continue;
        const auto pay = paying.find(orderNo);
        const QSet<QString>& paid = pay == paying.end() ? none : *pay;

        QString card, tel;
        const QString* source = nullptr;
        if (const auto g = groups.find(orderNo); g != groups.end()) {
            const oldCardRow& c = chooseOldCard(*g, paid);
            card = clip(c.card, kCardNoWidth);
            tel = c.tel;
            source = &kSourceOld;
            ++res.Matched;
        } else {
            QStringList cards(paid.begin(), paid.end());
            core::sortByBytes(cards);
            card = cards.front();
            source = &kSourceProdOnly;
            ++res.Pending;
        }
        for (const prodCustRow* r : targetRows(rows->second, tel)) {
            res.Fixes.push_back(CardNoFix{r->id, orderNo, r->sortNo, r->card, card, *source});
        }
        ++res.Orders;
    }
    logf(
        core::gofmt("只读对账完成：订单客户行 %d 行；涉及订单 %d 张（老库可对上卡 %d 单，"
                    "仅流水可对上 %d 单）",
                    rowCount, res.Orders, res.Matched, res.Pending));
    return res;
}

core::Status execCardNoCaseUpdates(db::Pool& tavik, qint64 tenantID,
                                   const std::vector<CardNoFix>& fixes, Logf logf) {
    logf = core::orNoop(std::move(logf));
    std::vector<caseRow> rows;
    rows.reserve(fixes.size());
    for (const CardNoFix& f : fixes) rows.push_back(caseRow{f.RowID, f.New});
    return execCaseBatches(tavik, kCardNoUpdate, tenantID, rows, logf);
}

CardNoFixRun BackfillOrderMemberCardNo(const SyncOptions& opts, Logf logf) {
    logf = core::orNoop(std::move(logf));
    if (opts.TenantID <= 0) {
        return {std::nullopt,
                core::Error(QStringLiteral("未确定目标门店（tenant_id=0），拒绝执行"))};
    }
    auto tavik = openTavik(opts.tavikEndpoint());
    if (!tavik) return {std::nullopt, tavik.error()};
    // Declared after the Tavik pool, so it is closed first.
    auto legacy = openLegacy(opts.legacyEndpoint(), logf);
    if (!legacy) return {std::nullopt, legacy.error()};

    auto collected = CollectCardNoFixes(**tavik, **legacy, opts.TenantID, logf);
    if (!collected) return {std::nullopt, collected.error()};
    CardNoFixResult res = std::move(*collected);

    for (const CardNoFix& f : res.Fixes) {
        if (f.Source != kSourceOld) continue;
        if (f.Old.isEmpty()) {
            res.Plan.push_back(f);
        } else if (f.Old == f.New) {
            ++res.Skipped;
        } else {
            ++res.Conflict;
        }
    }
    logf(
        core::gofmt("对账：可回填 %d 行 / %d 单；已有卡号与计划一致 %d 行；已有卡号但不同 %d "
                    "行（不覆盖）；待定（付款人非本单客户）%d 单",
                    res.Plan.size(), res.Matched, res.Skipped, res.Conflict, res.Pending));
    if (!res.Plan.empty()) {
        if (auto st = execCardNoCaseUpdates(**tavik, opts.TenantID, res.Plan, logf); !st) {
            return {std::move(res), st.error()};
        }
        logf(core::gofmt("已写入 %d 行 ✓", res.Plan.size()));
    }
    return {std::move(res), std::nullopt};
}

}  // namespace velmora::erpsync
