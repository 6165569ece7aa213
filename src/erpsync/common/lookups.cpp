#include "erpsync/common/lookups.h"

#include "core/money.h"
#include "core/text.h"

namespace velmora::erpsync {

using core::trimSpace;

namespace {

const QString kStaffSql = QStringLiteral(
    "SELECT u.id, COALESCE(u.real_name,''), COALESCE(u.staff_no,'') "
    "FROM sys_user u JOIN sys_user_tenant_role r ON r.user_id=u.id WHERE r.tenant_id=?");

const QString kUsedCardsSql = QStringLiteral("SELECT card_no FROM biz_member WHERE tenant_id=?");

const QString kAnyUserSql = QStringLiteral(
    "SELECT u.id FROM sys_user_tenant_role utr "
    "JOIN sys_user u ON u.id=utr.user_id WHERE utr.tenant_id=? ORDER BY u.id LIMIT 1");

}  // namespace

// ---- store lookups ----

QString cardKey(const QString& cardNo) {
    return core::truncRunes(cardNo, memberCardWidth);
}

core::Result<staffIndex> loadStaff(db::Pool& pool, qint64 tenant) {
    VTRY_ASSIGN(const db::ResultSet rs, pool.query(kStaffSql, {qlonglong(tenant)}));
    staffIndex idx;
    for (const QVariantList& row : rs.rows) {
        VTRY_ASSIGN(const qint64 userID, db::int64At(row, 0));
        VTRY_ASSIGN(const QString realName, db::textAt(row, 1));
        VTRY_ASSIGN(const QString staffNo, db::textAt(row, 2));
        const staffRef ref{userID, realName};
        const QString no = trimSpace(staffNo);
        if (!no.isEmpty() && !idx.byStaffNo.contains(no)) idx.byStaffNo.insert(no, ref);
        if (realName.isEmpty()) continue;
        const auto it = idx.byRealName.find(realName);
        if (it == idx.byRealName.end()) {
            idx.byRealName.insert(realName, ref);
            idx.name2id.insert(realName, userID);
        } else if (it->id != userID) {
            it->id = 0;
            idx.name2id.remove(realName);
        }
    }
    return idx;
}

core::Result<QSet<QString>> loadUsedCards(db::Pool& pool, qint64 tenant) {
    VTRY_ASSIGN(const db::ResultSet rs, pool.query(kUsedCardsSql, {qlonglong(tenant)}));
    QSet<QString> cards;
    for (const QVariantList& row : rs.rows) {
        // A member without a card number can never match a legacy card.
        if (const auto no = db::optTextAt(row, 0)) cards.insert(cardKey(*no));
    }
    cards.remove(QString());
    return cards;
}

core::Result<qint64> anyTenantUser(db::Pool& pool, qint64 tenant) {
    VTRY_ASSIGN(const QVariantList row, pool.queryRow(kAnyUserSql, {qlonglong(tenant)}));
    return db::int64At(row, 0);
}

// ---- legacy row helpers ----

std::map<QString, memberInfo> memberCardIndex(
    const erpOrderData& d, const std::function<void(const QString&)>& badAmount) {
    std::map<QString, memberInfo> idx;
    for (const Row& card : d.MemberCards) {
        const QString custNo = str(card, QStringLiteral("Mc_CustomerNumber"));
        const QString cardNo = str(card, QStringLiteral("Mc_CradNumber"));
        if (custNo.isEmpty() || cardNo.isEmpty() ||
            str(card, QStringLiteral("Mc_Status")) != u"1") {
            continue;
        }
        memberInfo& info = idx[custNo];
        const QString money = str(card, QStringLiteral("Mc_Money"));
        if (const auto v = core::amountChecked(money)) {
            info.balance += *v;
        } else if (badAmount) {
            badAmount(money);
        }
        if (info.cardNo.isEmpty()) info.cardNo = cardNo;
        const QString issued = dateOnly(card, QStringLiteral("Mc_CreateDatetime"));
        if (!issued.isEmpty() && (info.issueDate.isEmpty() || issued < info.issueDate)) {
            info.issueDate = issued;
        }
    }
    return idx;
}

QHash<QString, const Row*> customersByNumber(const erpOrderData& d) {
    QHash<QString, const Row*> customers;
    for (const Row& c : d.Customers) {
        const QString no = str(c, QStringLiteral("Cus_CustomerNumber"));
        if (!no.isEmpty()) customers.insert(no, &c);
    }
    return customers;
}

Rows dedupOps(const Rows& ops) {
    Rows out;
    QSet<QString> seen;
    for (const Row& op : ops) {
        const QString uid = str(op, QStringLiteral("OPlist_UniquelyIdentity"));
        if (!uid.isEmpty()) {
            const QString key = str(op, QStringLiteral("OPlist_OrderNumber")) + QChar(0) + uid;
            if (seen.contains(key)) continue;
            seen.insert(key);
        }
        out.append(op);
    }
    return out;
}

viceGroups groupViceSeq(const Rows& ops) {
    viceGroups g;
    for (const Row& op : ops) {
        const QString suffix =
            reViceSuffix().match(str(op, QStringLiteral("OPlist_ViceNumber"))).captured(1);
        if (!g.suffixes.contains(suffix)) g.suffixes.append(suffix);
        g.suffixOfRow.append(suffix);
    }
    return g;
}

}  // namespace velmora::erpsync
