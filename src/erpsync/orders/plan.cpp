#include "erpsync/orders/plan.h"

#include "core/gofmt.h"
#include "core/money.h"
#include "core/text.h"
#include "erpsync/orders/appointment_fix.h"
#include "erpsync/orders/pickups.h"
#include "erpsync/orders/plan_finance.h"
#include "erpsync/orders/plan_shoot.h"

namespace velmora::erpsync {

using core::errorf;
using core::trimSpace;

namespace {

const QString kPending = QStringLiteral("待补录");

QString importUID(const QString& prefix, int64_t n) {
    return prefix + QString::number(qlonglong(n));
}

// One order customer as the customer rows need it.
struct personVals {
    QString name = kPending;
    QString gender;
    QString birthday;
    QString mobile;
    QString region;
    QString address;
    QString custNo;
};

personVals personOf(const Row& c, bool withMobile) {
    personVals p;
    p.name = strDef(c, QStringLiteral("Cus_Name"), kPending);
    p.gender = erpSex(str(c, QStringLiteral("Cus_Sex")));
    p.birthday = dateOnly(c, QStringLiteral("Cus_Birthday"));
    if (withMobile) p.mobile = str(c, QStringLiteral("Cus_Telephone"));
    p.region = str(c, QStringLiteral("Cus_Region"));
    p.address = str(c, QStringLiteral("Cus_Address"));
    p.custNo = str(c, QStringLiteral("Cus_CustomerNumber"));
    return p;
}

struct orderPeople {
    const Row* protagonist = nullptr;
    const Row* master = nullptr;
};

// The protagonist and the master, through the order's customer groups.
orderPeople findPeople(const erpOrderData& d, const QHash<QString, const Row*>& customers) {
    QHash<QString, QList<const Row*>> membersOf;
    for (const Row& m : d.GroupMems) {
        membersOf[str(m, QStringLiteral("GM_CustomerGroupID"))].append(&m);
    }
    orderPeople people;
    for (const Row& g : d.Groups) {
        for (const Row* m : membersOf.value(str(g, QStringLiteral("GP_CustomerGroupID")))) {
            const Row* c = customers.value(str(*m, QStringLiteral("GM_CustomerID")));
            if (!c) continue;
            if (!people.protagonist && str(*m, QStringLiteral("GM_ProtagonistCustomer")) == u"1") {
                people.protagonist = c;
            }
            if (!people.master && str(*m, QStringLiteral("GM_Master")) == u"1") people.master = c;
        }
    }
    return people;
}

void buildCustomers(syncPlan& p, const erpOrderData& d, const std::map<QString, memberInfo>& cards,
                    snowflake::Snowflake& sf) {
    const orderPeople people = findPeople(d, customersByNumber(d));

    personVals child;
    if (people.protagonist) {
        child = personOf(*people.protagonist, true);
    } else if (people.master) {
        child = personOf(*people.master, false);
    }
    personVals parent;
    if (people.master) {
        parent = personOf(*people.master, true);
    } else {
        parent = child;
        parent.custNo.clear();
    }
    if (child.mobile.isEmpty()) child.mobile = parent.mobile;
    const QString childAge = ageSegment(child.birthday, p.OrderTime);
    QString parentSal;
    if (parent.gender == u"女") parentSal = QStringLiteral("MOT");
    if (parent.gender == u"男") parentSal = QStringLiteral("DAD");

    const auto cardOf = [&cards](const personVals& v) -> QString {
        if (v.custNo.isEmpty()) return {};
        const auto it = cards.find(v.custNo);
        if (it == cards.end()) return {};
        return truncate(it->second.cardNo, 64);
    };
    const QString childCard = cardOf(child);
    p.CustomerAttribute =
        childCard.isEmpty() ? QStringLiteral("new_customer") : QStringLiteral("member_customer");
    p.ChildGender = child.gender;
    p.ChildRegion = child.region;
    p.ChildLevel.clear();

    const qint64 childID = sf.Next();
    const qint64 parentID = sf.Next();
    const auto row = [&p](qint64 rowID, int sort, const personVals& v, const QString& sal,
                          const QString& age, const QString& card) {
        return customerRow{rowID,
                           p.TenantID,
                           p.OrderID,
                           sort,
                           truncate(v.name, 64),
                           sal,
                           v.gender,
                           v.birthday,
                           age,
                           truncate(v.mobile, 32),
                           card,
                           truncate(v.region, 64),
                           truncate(v.address, 255)};
    };
    p.Customers.push_back(row(childID, 0, child, QStringLiteral("BABY"), childAge, childCard));
    p.Customers.push_back(row(parentID, 1, parent, parentSal, QString(), cardOf(parent)));

    p.MainCustomerID = childID;
    p.MainCustomerName = truncate(child.name, 64);
    p.MainCustomerSal = QStringLiteral("BABY");
    p.MainCustomerMobile = truncate(child.mobile, 32);
}

// Lines from the vice-number groups, then one product row per legacy row.
std::vector<productRef> buildLinesAndProducts(syncPlan& p, const Rows& ops,
                                              snowflake::Snowflake& sf) {
    const viceGroups groups = groupViceSeq(ops);
    p.FirstLineID = sf.Next();
    QList<qint64> lineIDs{p.FirstLineID};
    if (!groups.suffixes.isEmpty()) p.LineBySuffix.insert(groups.suffixes.first(), p.FirstLineID);
    for (qsizetype k = 1; k < groups.suffixes.size(); ++k) {
        lineIDs.append(sf.Next());
        p.LineBySuffix.insert(groups.suffixes[k], lineIDs.last());
    }
    for (qsizetype k = 0; k < lineIDs.size(); ++k) {
        const QString countName = core::gofmt("拍摄%d次", k + 1);
        p.Lines.push_back(lineRow{lineIDs[k], p.TenantID, p.OrderID, p.OrderStatus, countName, k});
    }

    std::vector<productRef> refs;
    for (qsizetype i = 0; i < ops.size(); ++i) {
        const Row& op = ops[i];
        const qint64 lineID = p.LineBySuffix.value(groups.suffixOfRow[i]);
        const qint64 rowID = sf.Next();
        const QString uid = importUID(QStringLiteral("import-"), sf.Next());
        const qint64 pages = intVal(op, QStringLiteral("OPlist_OriginalP"));
        const QString price =
            core::amountStr(p.money(op.value(QStringLiteral("OPlist_ProdSoldPrice"))));
        p.Products.push_back(productRow{rowID, p.TenantID, p.OrderID, lineID, uid,
                                        truncate(str(op, QStringLiteral("OPlist_ProdName")), 100),
                                        pages > 0 ? std::optional<qint64>(pages) : std::nullopt,
                                        intVal(op, QStringLiteral("OPlist_ProdQuantity")), price,
                                        truncate(str(op, QStringLiteral("OPlist_Remark")), 500)});
        refs.push_back({lineID, rowID, uid, str(op, QStringLiteral("OPlist_UniquelyIdentity"))});
    }
    return refs;
}

// Add-ons bought later: a product row on the first line and its selection row.
void buildPlus(syncPlan& p, const erpOrderData& d, snowflake::Snowflake& sf) {
    const QString later = QStringLiteral("后期加购");
    for (const Row& plus : d.Plus) {
        const QString uid = importUID(QStringLiteral("import-"), sf.Next());
        const QString amountText =
            core::amountStr(p.money(plus.value(QStringLiteral("Plu_Amount"))));
        const QString goods = str(plus, QStringLiteral("Plu_Goods"));
        const qint64 rowID = sf.Next();
        p.PlusRows.push_back(plusRow{rowID, p.TenantID, p.OrderID, p.FirstLineID, uid,
                                     truncate(goods, 100), amountText});
        const qint64 selID = sf.Next();
        const QString selUID = importUID(QStringLiteral("import-sel-"), sf.Next());
        p.Selections.push_back(selectionRow{selID, p.TenantID, p.OrderID, p.FirstLineID, selUID,
                                            uid, truncate(goods, 128), amountText, later});
    }
}

}  // namespace

// ---- syncPlan ----

qint64 syncPlan::money(const QString& text) {
    if (const auto v = core::amountChecked(text)) return *v;
    noteBadAmount(text);
    return 0;
}

void syncPlan::noteBadAmount(const QString& text) {
    AmountParseFailed.append(trimSpace(text));
}

SyncResult syncPlan::result() const {
    SyncResult r;
    r.OrderNo = OrderNo;
    r.OrderID = OrderID;
    r.OrderStatus = OrderStatus;
    const auto n = [](const auto& rows) { return int(rows.size()); };
    r.N.Customer = n(Customers);
    r.N.Line = n(Lines);
    r.N.Product = n(Products);
    r.N.Plus = n(PlusRows);
    r.N.Pickup = n(Pickups);
    r.N.Selection = n(Selections);
    r.N.Member = n(Members);
    r.N.Txn = n(Txns);
    r.N.Pd = n(Pds);
    r.N.Schedule = n(Schedules);
    r.N.ShootRecord = n(ShootRec);
    r.N.Appointment = n(Appts);
    r.N.LaterBill = LaterBill ? 1 : 0;
    r.PhotoDupDropped = PhotoDupDropped;
    r.PhotoNoVice = PhotoNoVice;
    r.AmountParseCount = int(AmountParseFailed.size());
    r.AmountSamples = AmountParseFailed.mid(0, 5);
    r.UnknownPayMethods = PayMethodUnknown;
    r.UnknownPayCategories = PayCategoryUnknown;
    return r;
}

// ---- store lookups ----

core::Result<storeStaff> loadStoreStaff(db::Pool& pool, qint64 tenant) {
    storeStaff s;
    VTRY_ASSIGN(s.staff, loadStaff(pool, tenant));
    // A store without users, or a failed lookup, leaves the bill's creator NULL.
    if (auto user = anyTenantUser(pool, tenant)) s.anyUser = *user;
    return s;
}

core::Result<storeLookups> loadStoreLookups(db::Pool& pool, qint64 tenant) {
    storeLookups l;
    auto staff = loadStoreStaff(pool, tenant);
    if (!staff) return core::fail(errorf("读取员工映射失败: %w", staff.error()));
    static_cast<storeStaff&>(l) = std::move(*staff);
    auto cards = loadUsedCards(pool, tenant);
    if (!cards) return core::fail(errorf("读取已有会员失败: %w", cards.error()));
    l.usedCards = std::move(*cards);
    return l;
}

void noteCommittedMembers(storeLookups& lookups, const syncPlan& plan) {
    for (const memberRow& member : plan.Members) lookups.usedCards.insert(cardKey(member.cardNo));
}

// ---- the plan ----

core::Result<syncPlan> buildPlan(db::Pool& pool, qint64 tenant, const QString& orderNo,
                                 const erpOrderData& d, const core::Clock& clock,
                                 const storeLookups* lookups) {
    snowflake::Snowflake sf;
    std::optional<storeLookups> loaded;
    if (!lookups) {
        VTRY_ASSIGN(loaded, loadStoreLookups(pool, tenant));
        lookups = &*loaded;
    }
    const staffIndex& staff = lookups->staff;

    syncPlan p;
    p.OrderNo = orderNo;
    p.TenantID = tenant;
    const Row& o = d.Order;
    p.OrderStatus = str(o, QStringLiteral("Ord_IsReturnOrder")) == u"1"
                        ? QStringLiteral("refunded")
                        : QStringLiteral("registered");
    p.ListPrice = p.money(o.value(QStringLiteral("Ord_SeriesPrice")));
    p.OrderTime = str(o, QStringLiteral("Ord_CreateDateTime"));
    p.CreateTime = p.OrderTime;
    p.OrderChannel = str(o, QStringLiteral("Ord_CustomerSource"));
    p.ReceptionistName = str(o, QStringLiteral("Ord_OrderPersonName"));
    p.SeriesName = str(o, QStringLiteral("Ord_SeriesName"));
    p.Remark = str(o, QStringLiteral("Ord_Remark"));
    p.OrderID = sf.Next();

    applyPayTotals(p, d.Pays);

    const auto cards = memberCardIndex(d, [&p](const QString& t) { p.noteBadAmount(t); });
    buildCustomers(p, d, cards, sf);
    const std::vector<productRef> refs = buildLinesAndProducts(p, dedupOps(d.Ops), sf);
    // Pick-ups merge every legacy product row, repeats included.
    p.Pickups = buildPickupRows(tenant, p.OrderID, refs, aggregatePickups(d.Ops), staff.byStaffNo,
                                staff.byRealName, erpStaffNames(d.Users), sf);
    buildPlus(p, d, sf);

    buildFinance(p, d.Pays, payeeIndex(d.Users), staff.name2id, sf);
    buildLaterBill(p, lookups->anyUser, sf);
    buildMembers(p, d, cards, lookups->usedCards, sf);
    buildSchedules(p, staff.name2id, sf);
    buildShootFill(p, tenant, d, staff.byStaffNo, staff.byRealName, sf);
    buildAppointments(p, tenant, d, staff.byStaffNo, staff.byRealName, sf);
    keepPlannedStatus(p);
    settleAppointments(p, clock);
    buildReceptionistIDs(p, staff.name2id);
    return p;
}

}  // namespace velmora::erpsync
