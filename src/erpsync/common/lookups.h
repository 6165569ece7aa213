#pragma once
// What more than one stage looks up: the store's staff and card numbers in
// Tavik, and the legacy order rows read as the order plan and the later
// stages need them (member cards merged per customer, repeated product rows
// dropped, vice-number groups).

#include "db/pool.h"
#include "erpsync/common/legacy_reader.h"
#include "erpsync/common/mapping.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>

namespace velmora::erpsync {

// A store user as the lookups find it; id 0 means the name is ambiguous.
struct staffRef {
    qint64 id = 0;
    QString name;
};

struct staffIndex {
    QHash<QString, staffRef> byStaffNo;   // trimmed staff number → first user carrying it
    QHash<QString, staffRef> byRealName;  // real name as stored → user (id 0: ambiguous)
    QHash<QString, qint64> name2id;       // unambiguous real names only
};

// One migrated product row, handed to the pick-up builder.
struct productRef {
    qint64 LineID = 0;
    qint64 ProductID = 0;
    QString UID;     // the new order_line_product_uid
    QString ErpUID;  // trimmed legacy OPlist_UniquelyIdentity
};

// One legacy customer's active member cards merged.
struct memberInfo {
    qint64 balance = 0;  // micro-units
    QString cardNo;
    QString issueDate;  // ten characters or empty
};

// The width of a member's card number (biz_member.card_no).
inline constexpr qsizetype memberCardWidth = 32;

// The form in which a card number is stored and compared: trimmed, cut to
// memberCardWidth characters, trimmed again.
QString cardKey(const QString& cardNo);

// One row per role binding, in the order the database gives them.
core::Result<staffIndex> loadStaff(db::Pool& pool, qint64 tenant);
// The store's card numbers as cardKey; members without a card number are left out.
core::Result<QSet<QString>> loadUsedCards(db::Pool& pool, qint64 tenant);
// The store user with the lowest id, so the choice is the same on every run;
// ErrNoRows when no user is bound to the store.
core::Result<qint64> anyTenantUser(db::Pool& pool, qint64 tenant);

// Legacy customer number → merged active cards; unparsable balances go to
// `badAmount`.
std::map<QString, memberInfo> memberCardIndex(const erpOrderData& d,
                                              const std::function<void(const QString&)>& badAmount);
// The bundle's customers by trimmed customer number (non-empty numbers; a
// later row with the same number replaces an earlier one).
QHash<QString, const Row*> customersByNumber(const erpOrderData& d);
// Product rows in order, a repeat of an earlier row's order number and unique
// identity left out; rows without identity all stay.
Rows dedupOps(const Rows& ops);
// Product rows grouped by the round digits at the end of their vice number.
struct viceGroups {
    QStringList suffixes;     // distinct, first-seen order ("" takes part)
    QStringList suffixOfRow;  // per input row
};
viceGroups groupViceSeq(const Rows& ops);

}  // namespace velmora::erpsync
