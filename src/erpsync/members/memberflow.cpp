#include "erpsync/members/memberflow.h"

#include "core/gofmt.h"
#include "core/money.h"
#include "db/multirow.h"
#include "db/tenant.h"
#include "erpsync/common/connect.h"
#include "erpsync/common/lookups.h"
#include "erpsync/members/memberledger.h"
#include "snowflake/snowflake.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace velmora::erpsync {

using core::amountStr;
using core::errorf;

namespace {

const QString kMultiCardOrdersSql = QStringLiteral(
    "SELECT order_id FROM biz_order_customer WHERE tenant_id=? AND member_card_no IS NOT NULL "
    "AND member_card_no<>'' GROUP BY order_id HAVING COUNT(DISTINCT member_card_no)>1");

const QString kMembersSql = QStringLiteral(
    "SELECT id, IFNULL(card_no,''), CAST(principal_balance AS CHAR), "
    "IFNULL(DATE_FORMAT(issue_date,'%Y-%m-%d'),''), "
    "IFNULL(DATE_FORMAT(create_time,'%Y-%m-%d %H:%i:%s'),'') "
    "FROM biz_member WHERE tenant_id=? ORDER BY id");

const QString kLedgerMembersSql = QStringLiteral(
    "SELECT DISTINCT member_id FROM biz_member_consumption_record "
    "WHERE tenant_id=? AND flow_no LIKE 'HIS-%' "
    "UNION SELECT DISTINCT member_id FROM biz_member_deposit_record "
    "WHERE tenant_id=? AND flow_no LIKE 'HIS-%' "
    "UNION SELECT DISTINCT member_id FROM biz_member_withdraw_record "
    "WHERE tenant_id=? AND flow_no LIKE 'HIS-%' "
    "UNION SELECT DISTINCT member_id FROM biz_member_write_off_record "
    "WHERE tenant_id=? AND flow_no LIKE 'HIS-%'");

// The member is found through the card numbers of the order's customers, case
// and trailing blanks ignored; the payment detail's own card is not compared.
// An order customer's card is compared in the form a member stores it
// (cardKey: cut to 32): the order rows keep up to 64 characters, so a longer
// legacy card would otherwise never meet its member.
const QString kPaymentsSql =
    QStringLiteral(
        "SELECT m.id, p.txn_id, p.order_id, IFNULL(o.order_no,''), IFNULL(p.at,''), "
        "IFNULL(CAST(p.amount AS CHAR),''), IFNULL(p.operator,0) "
        "FROM (SELECT t.id AS txn_id, t.order_id, "
        "DATE_FORMAT(t.entry_date,'%Y-%m-%d %H:%i:%s') AS at, SUM(d.amount) AS amount, "
        "MIN(t.create_by) AS operator "
        "FROM biz_order_finance_transaction t "
        "JOIN biz_order_finance_payment_detail d ON d.transaction_id=t.id "
        "WHERE t.tenant_id=? AND d.method_value='member_card' AND d.card_no IS NOT NULL "
        "AND d.card_no<>'' GROUP BY t.id, t.order_id, t.entry_date) p "
        "JOIN (SELECT DISTINCT order_id, LEFT(TRIM(member_card_no),%1) AS card_no "
        "FROM biz_order_customer "
        "WHERE tenant_id=? AND member_card_no IS NOT NULL AND member_card_no<>'') oc "
        "ON oc.order_id=p.order_id "
        "JOIN biz_member m ON m.tenant_id=? AND m.card_no COLLATE utf8mb4_general_ci = "
        "oc.card_no COLLATE utf8mb4_general_ci "
        "JOIN biz_order o ON o.id=p.order_id "
        "ORDER BY m.id, p.at, p.txn_id")
        .arg(memberCardWidth);

const QString kConsumptionKeysSql = QStringLiteral(
    "SELECT member_id, transaction_id, id, IFNULL(flow_no,''), "
    "IFNULL(CAST(principal_before AS CHAR),''), IFNULL(CAST(principal_after AS CHAR),''), "
    "operator_id IS NULL "
    "FROM biz_member_consumption_record WHERE tenant_id=? AND transaction_id IS NOT NULL");

const QString kDepositFlowsSql = QStringLiteral(
    "SELECT IFNULL(flow_no,''), member_id, id, IFNULL(CAST(amount AS CHAR),''), "
    "IFNULL(CAST(principal_balance_after AS CHAR),'') FROM biz_member_deposit_record "
    "WHERE tenant_id=?");

// The balances of this step's own rows of earlier runs, set again when a
// late payment moved them.
const QString kConsumptionFixSql = QStringLiteral(
    "UPDATE biz_member_consumption_record SET principal_before=?, principal_after=?, "
    "update_time=NOW() WHERE id=? AND tenant_id=?");
const QString kOpeningFixSql = QStringLiteral(
    "UPDATE biz_member_deposit_record SET amount=?, principal_balance_after=?, "
    "update_time=NOW() WHERE id=? AND tenant_id=?");

const db::RowInsert kConsumptionInsert{
    QStringLiteral("INSERT INTO biz_member_consumption_record (id, tenant_id, member_id, "
                   "order_id, flow_no, amount, principal_before, principal_after, operator_id, "
                   "remark, create_time, update_time, create_by, update_by, transaction_id, "
                   "gift_deducted, principal_deducted, business_type, consume_status) VALUES "),
    QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '0.00', ?, 'order_consume', "
                   "0)")};

const db::RowInsert kOpeningInsert{
    QStringLiteral("INSERT INTO biz_member_deposit_record (id, tenant_id, member_id, flow_no, "
                   "amount, deposit_type_name, gift_amount, gift_points, charge_categories, "
                   "payment_method, payment_method_label, staff_ids, operator_id, remark, "
                   "principal_balance_after, create_time, update_time, create_by, update_by, "
                   "status) VALUES "),
    QStringLiteral("(?, ?, ?, ?, ?, '期初结转', 0, 0, NULL, NULL, '期初结转', NULL, NULL, ?, ?, "
                   "?, ?, NULL, NULL, 'NORMAL')")};

const QString kConsumptionRemark = QStringLiteral("期初结转（老系统无逐笔消费流水）");
const QString kOpeningRemark = QStringLiteral("期初结转：老系统只有当前余额，无逐笔充值记录");

// A row this step wrote in an earlier run: a consumption with its balances
// before and after, or an opening with its amount (`before`) and its balance
// after.
struct earlierRow {
    qint64 id = 0;
    qint64 before = 0;
    qint64 after = 0;
    bool noOperator = false;  // a consumption written while its payment had no creator
};

// What the run reads before its transaction.
struct flowReads {
    QSet<qint64> multiCardOrders;
    std::vector<memberCard> members;  // by ascending id
    QSet<qint64> withLedger;
    std::vector<memberPay> payments;  // by member, then time
    QSet<QString> consumptionKeys;
    // flowKey → the consumption numbered as this step numbers it.
    QHash<QString, earlierRow> ownConsumptions;
    QSet<QString> depositFlows;
    // Member id → its opening ("QC<member>").
    QHash<qint64, earlierRow> ownOpenings;
};

struct consumptionFlow {
    qint64 id = 0;
    memberPay pay;
    qint64 before = 0;
    qint64 after = 0;
    QString time;
};

struct openingFlow {
    qint64 id = 0;
    qint64 memberID = 0;
    qint64 amount = 0;
    QString time;
};

// New balances for a row of an earlier run; an opening has no transaction.
struct balanceFix {
    qint64 rowID = 0;
    qint64 memberID = 0;
    qint64 txnID = 0;
    qint64 before = 0;  // an opening's amount
    qint64 after = 0;
};

// What the walk of one member plans.
struct memberWalk {
    qint64 opening = 0;
    std::vector<consumptionFlow> inserts;
    std::vector<balanceFix> fixes;  // own earlier rows whose balances differ
    // Own earlier rows without operator whose payment names its creator now
    // (the staff stage had failed when they were written).
    std::vector<flowFill> operators;
};

QString consumptionFlowNo(qint64 txnID, qint64 memberID) {
    return core::gofmt("HIS%d-%d", txnID, memberID);
}

QString openingFlowNo(qint64 memberID) {
    return core::gofmt("QC%d", memberID);
}

core::Result<db::ResultSet> queryOr(db::Pool& tavik, const QString& sql, const db::Params& args,
                                    const char* failure) {
    auto rs = tavik.query(sql, args);
    if (!rs) return core::fail(errorf(failure, rs.error()));
    return rs;
}

core::Result<QSet<qint64>> readIDs(db::Pool& tavik, const QString& sql, const db::Params& args,
                                   const char* failure) {
    VTRY_ASSIGN(const db::ResultSet rs, queryOr(tavik, sql, args, failure));
    QSet<qint64> ids;
    for (const QVariantList& row : rs.rows) {
        VTRY_ASSIGN(const qint64 id, db::int64At(row, 0));
        ids.insert(id);
    }
    return ids;
}

core::Result<std::vector<memberCard>> readMembers(db::Pool& tavik, qint64 tenant) {
    VTRY_ASSIGN(const db::ResultSet rs,
                queryOr(tavik, kMembersSql, {qlonglong(tenant)}, "查会员失败: %w"));
    std::vector<memberCard> members;
    members.reserve(rs.rows.size());
    for (const QVariantList& row : rs.rows) {
        memberCard m;
        VTRY_ASSIGN(m.id, db::int64At(row, 0));
        m.cardNo = db::nullTextAt(row, 1);
        m.balance = core::amount(db::nullTextAt(row, 2));
        m.issueDate = db::nullTextAt(row, 3);
        m.createTime = db::nullTextAt(row, 4);
        members.push_back(std::move(m));
    }
    return members;
}

core::Result<std::vector<memberPay>> readPayments(db::Pool& tavik, qint64 tenant) {
    const qlonglong store = tenant;
    VTRY_ASSIGN(const db::ResultSet rs,
                queryOr(tavik, kPaymentsSql, {store, store, store}, "查会员卡消费失败: %w"));
    std::vector<memberPay> pays;
    pays.reserve(rs.rows.size());
    for (const QVariantList& row : rs.rows) {
        memberPay p;
        VTRY_ASSIGN(p.memberID, db::int64At(row, 0));
        VTRY_ASSIGN(p.txnID, db::int64At(row, 1));
        VTRY_ASSIGN(p.orderID, db::int64At(row, 2));
        p.orderNo = db::nullTextAt(row, 3);
        p.at = db::nullTextAt(row, 4);
        p.amount = core::amount(db::nullTextAt(row, 5));
        VTRY_ASSIGN(p.operatorID, db::int64At(row, 6));
        pays.push_back(std::move(p));
    }
    return pays;
}

// Every (member, transaction) with a consumption row, and of those the rows
// this step numbered.
core::Status readConsumptionKeys(db::Pool& tavik, qint64 tenant, flowReads& r) {
    VTRY_ASSIGN(const db::ResultSet rs,
                queryOr(tavik, kConsumptionKeysSql, {qlonglong(tenant)}, "查已有消费流水失败: %w"));
    for (const QVariantList& row : rs.rows) {
        VTRY_ASSIGN(const qint64 member, db::int64At(row, 0));
        VTRY_ASSIGN(const qint64 txn, db::int64At(row, 1));
        const QString key = flowKey(member, txn);
        r.consumptionKeys.insert(key);
        if (db::nullTextAt(row, 3) != consumptionFlowNo(txn, member)) continue;
        VTRY_ASSIGN(const qint64 id, db::int64At(row, 2));
        VTRY_ASSIGN(const qint64 noOperator, db::int64At(row, 6));
        r.ownConsumptions.insert(key,
                                 earlierRow{id, core::amount(db::nullTextAt(row, 4)),
                                            core::amount(db::nullTextAt(row, 5)), noOperator != 0});
    }
    return {};
}

// Every deposit flow number, and the openings this step wrote.
core::Status readDepositFlows(db::Pool& tavik, qint64 tenant, flowReads& r) {
    VTRY_ASSIGN(const db::ResultSet rs,
                queryOr(tavik, kDepositFlowsSql, {qlonglong(tenant)}, "查已有存款流水失败: %w"));
    for (const QVariantList& row : rs.rows) {
        const QString flow = db::nullTextAt(row, 0);
        r.depositFlows.insert(flow);
        VTRY_ASSIGN(const qint64 member, db::int64At(row, 1));
        if (flow != openingFlowNo(member)) continue;
        VTRY_ASSIGN(const qint64 id, db::int64At(row, 2));
        r.ownOpenings.insert(member, earlierRow{id, core::amount(db::nullTextAt(row, 3)),
                                                core::amount(db::nullTextAt(row, 4))});
    }
    return {};
}

// Keeps the payments whose member is certain, per member in query order, and
// counts the others in SkippedOrders.
QHash<qint64, std::vector<memberPay>> keptPayments(const flowReads& r, MemberFlowResult& res) {
    QHash<QString, int> holders;
    for (const memberCard& m : r.members) ++holders[m.cardNo];
    QSet<qint64> shared;
    for (const memberCard& m : r.members) {
        if (holders.value(m.cardNo) > 1) shared.insert(m.id);
    }
    // The case-blind join can find one transaction for two members ("VIP1"
    // and "vip1"): that card is shared just the same.
    QHash<qint64, QSet<qint64>> membersOfTxn;
    for (const memberPay& p : r.payments) membersOfTxn[p.txnID].insert(p.memberID);

    QHash<qint64, std::vector<memberPay>> kept;
    for (const memberPay& p : r.payments) {
        if (r.multiCardOrders.contains(p.orderID) || shared.contains(p.memberID) ||
            r.withLedger.contains(p.memberID) || membersOfTxn.value(p.txnID).size() > 1) {
            ++res.SkippedOrders;
            continue;
        }
        kept[p.memberID].push_back(p);
    }
    return kept;
}

// The walk of one member: backwards from the balance to the opening, then
// forwards through the payments by time. A payment with its row is not
// written again; where that row is this step's own and holds other balances
// than the walk's, the fix is planned (the caller keeps it only when the
// member gets a new row in this run).
memberWalk walkMember(const memberCard& m, std::vector<memberPay> pays, const flowReads& r,
                      const QString& now, snowflake::Snowflake& ids) {
    std::stable_sort(pays.begin(), pays.end(),
                     [](const memberPay& a, const memberPay& b) { return a.at < b.at; });
    memberWalk w;
    w.opening = m.balance;
    for (const memberPay& p : pays) w.opening += p.amount;
    qint64 running = w.opening;
    for (const memberPay& p : pays) {
        const qint64 after = running - p.amount;
        const QString key = flowKey(m.id, p.txnID);
        if (!r.consumptionKeys.contains(key)) {
            const QString time = !p.at.isEmpty()           ? p.at
                                 : !m.createTime.isEmpty() ? m.createTime
                                                           : now;
            w.inserts.push_back(consumptionFlow{ids.Next(), p, running, after, time});
        } else if (const auto own = r.ownConsumptions.constFind(key);
                   own != r.ownConsumptions.cend()) {
            if (own->before != running || own->after != after) {
                w.fixes.push_back(balanceFix{own->id, m.id, p.txnID, running, after});
            }
            if (own->noOperator && p.operatorID > 0) {
                w.operators.push_back({m.cardNo, consumptionFlowNo(p.txnID, m.id), p.operatorID});
            }
        }
        running = after;
    }
    return w;
}

core::Status writeFixes(db::Tx& tx, qint64 tenant, const std::vector<balanceFix>& consumptions,
                        const std::vector<balanceFix>& openings) {
    const auto params = [store = qlonglong(tenant)](const balanceFix& f) {
        return db::Params{amountStr(f.before), amountStr(f.after), qlonglong(f.rowID), store};
    };
    VTRY(db::execEach(tx, kConsumptionFixSql, consumptions, params,
                      [](const balanceFix& f, const core::Error& e) {
                          return errorf("改正消费流水余额失败（会员 %d / 流水 %d）: %w", f.memberID,
                                        f.txnID, e);
                      }));
    return db::execEach(tx, kOpeningFixSql, openings, params,
                        [](const balanceFix& f, const core::Error& e) {
                            return errorf("改正期初结转失败（会员 %d）: %w", f.memberID, e);
                        });
}

core::Status writeFlows(db::Tx& tx, qint64 tenant, const std::vector<consumptionFlow>& cons,
                        const std::vector<openingFlow>& openings) {
    const qlonglong store = tenant;
    VTRY(db::insertRows(
        tx, kConsumptionInsert, qsizetype(cons.size()),
        [&](qsizetype i) {
            const consumptionFlow& c = cons[size_t(i)];
            const QVariant op = db::idOrNull(c.pay.operatorID);
            return db::Params{qlonglong(c.id),
                              store,
                              qlonglong(c.pay.memberID),
                              qlonglong(c.pay.orderID),
                              consumptionFlowNo(c.pay.txnID, c.pay.memberID),
                              amountStr(c.pay.amount),
                              amountStr(c.before),
                              amountStr(c.after),
                              op,
                              kConsumptionRemark,
                              c.time,
                              c.time,
                              op,
                              op,
                              qlonglong(c.pay.txnID),
                              amountStr(c.pay.amount)};
        },
        [&](qsizetype i, const core::Error& err) {
            const consumptionFlow& c = cons[size_t(i)];
            return errorf("写消费流水失败（会员 %d / 流水 %d）: %w", c.pay.memberID, c.pay.txnID,
                          err);
        }));
    return db::insertRows(
        tx, kOpeningInsert, qsizetype(openings.size()),
        [&](qsizetype i) {
            const openingFlow& o = openings[size_t(i)];
            const QString amount = amountStr(o.amount);
            return db::Params{qlonglong(o.id),
                              store,
                              qlonglong(o.memberID),
                              openingFlowNo(o.memberID),
                              amount,
                              kOpeningRemark,
                              amount,
                              o.time,
                              o.time};
        },
        [&](qsizetype i, const core::Error& err) {
            return errorf("写期初结转失败（会员 %d）: %w", openings[size_t(i)].memberID, err);
        });
}

}  // namespace

QString flowKey(qint64 memberID, qint64 txnID) {
    return core::gofmt("%d:%d", memberID, txnID);
}

core::Result<MemberFlowResult> backfillMemberFlowsOn(db::Pool& tavik, qint64 tenantID, Logf logf,
                                                     const core::Clock& clock) {
    logf = core::orNoop(std::move(logf));
    VTRY(db::requireTenant(tenantID));
    const qlonglong store = tenantID;
    flowReads r;
    VTRY_ASSIGN(r.multiCardOrders,
                readIDs(tavik, kMultiCardOrdersSql, {store}, "查多卡订单失败: %w"));
    VTRY_ASSIGN(r.members, readMembers(tavik, tenantID));
    VTRY_ASSIGN(r.withLedger, readIDs(tavik, kLedgerMembersSql, {store, store, store, store},
                                      "查老库台账会员失败: %w"));
    VTRY_ASSIGN(r.payments, readPayments(tavik, tenantID));

    MemberFlowResult res;
    QHash<qint64, std::vector<memberPay>> kept = keptPayments(r, res);
    res.Members = int(kept.size());
    if (res.Members == 0) {
        logf(
            QStringLiteral("会员流水：没有可补的会员卡消费（订单客户行的会员卡号还没补？"
                           "先跑一键同步第 6 段前置的卡号回填），继续补期初结转"));
    }
    VTRY(readConsumptionKeys(tavik, tenantID, r));
    VTRY(readDepositFlows(tavik, tenantID, r));

    snowflake::Snowflake ids;
    auto tx = tavik.begin();
    if (!tx) return core::fail(errorf("开启事务失败: %w", tx.error()));

    // Members by ascending id, so a re-run over the same data draws its ids in
    // the same order and a failure names the same member.
    const QString now = core::timeText(clock());
    std::vector<consumptionFlow> consumptions;
    std::vector<balanceFix> consumptionFixes;
    std::vector<flowFill> operators;
    QHash<qint64, qint64> openings;
    // Members whose ledger gains a payment in this run: a payment that came a
    // sync late (its order failed, or its card number was still empty) moves
    // the opening and the balances of the rows before it, and those rows of
    // earlier runs are set to what one uninterrupted run writes. Without a new
    // payment nothing of an earlier run is touched.
    QSet<qint64> grown;
    for (const memberCard& m : r.members) {
        const auto pays = kept.find(m.id);
        if (pays == kept.end()) continue;
        memberWalk w = walkMember(m, *pays, r, now, ids);
        openings[m.id] = w.opening;
        operators.insert(operators.end(), w.operators.begin(), w.operators.end());
        if (w.inserts.empty()) continue;
        grown.insert(m.id);
        consumptions.insert(consumptions.end(), w.inserts.begin(), w.inserts.end());
        consumptionFixes.insert(consumptionFixes.end(), w.fixes.begin(), w.fixes.end());
    }
    std::vector<openingFlow> deposits;
    std::vector<balanceFix> openingFixes;
    for (const memberCard& m : r.members) {
        if (r.withLedger.contains(m.id)) continue;
        const qint64 walked = openings.value(m.id);
        const qint64 opening = walked != 0 ? walked : m.balance;
        if (r.depositFlows.contains(openingFlowNo(m.id))) {
            // An opening is never removed: one that a late payment would
            // take to 0 or below keeps its amount.
            const auto own = r.ownOpenings.constFind(m.id);
            if (opening > 0 && grown.contains(m.id) && own != r.ownOpenings.cend() &&
                (own->before != opening || own->after != opening)) {
                openingFixes.push_back(balanceFix{own->id, m.id, 0, opening, opening});
            }
            continue;
        }
        if (opening <= 0) continue;
        const QString time = !m.issueDate.isEmpty()    ? m.issueDate + QStringLiteral(" 00:00:00")
                             : !m.createTime.isEmpty() ? m.createTime
                                                       : now;
        deposits.push_back(openingFlow{ids.Next(), m.id, opening, time});
    }

    VTRY(writeFlows(*tx, tenantID, consumptions, deposits));
    VTRY(writeFixes(*tx, tenantID, consumptionFixes, openingFixes));
    VTRY(writeOperatorFills(*tx, tenantID, kConsumptionTable, operators));
    if (auto st = tx->commit(); !st) return core::fail(errorf("提交会员流水失败: %w", st.error()));
    res.Consumption = int(consumptions.size());
    res.Deposits = int(deposits.size());
    res.OpeningsFixed = int(openingFixes.size());
    res.ConsumptionsFixed = int(consumptionFixes.size());
    res.OperatorsFilled = int(operators.size());
    if (res.OpeningsFixed + res.ConsumptionsFixed > 0) {
        logf(
            core::gofmt("会员流水：补入迟到的会员卡消费，按完整结转改正早先写入的期初结转 %d "
                        "行、消费余额 %d 行",
                        res.OpeningsFixed, res.ConsumptionsFixed));
    }
    if (res.OperatorsFilled > 0) {
        logf(core::gofmt("会员流水：早先写入的消费流水补操作人 %d 行", res.OperatorsFilled));
    }
    VTRY(recountConsumption(tavik, tenantID));
    return res;
}

core::Result<MemberFlowResult> BackfillMemberFlows(const SyncOptions& opts, Logf logf) {
    if (opts.TenantID <= 0)
        return core::fail(QStringLiteral("未确定目标门店（tenant_id=0），拒绝写入"));
    VTRY_ASSIGN(const PoolPtr tavik, openTavik(opts.tavikEndpoint()));
    return backfillMemberFlowsOn(*tavik, opts.TenantID, std::move(logf), core::systemClock());
}

}  // namespace velmora::erpsync
