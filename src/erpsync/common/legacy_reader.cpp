#include "erpsync/common/legacy_reader.h"

#include "core/gofmt.h"
#include "core/text.h"
#include "db/inlist.h"
#include "db/mssql.h"
#include "db/mssql_columns.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace velmora::erpsync {

using core::Result;

namespace {

// The tables whose numbers and date-times the statements below convert.
const QStringList kConvertedTables{QStringLiteral("tb_ErpOrder"),
                                   QStringLiteral("tb_ErpOrderProductList"),
                                   QStringLiteral("tb_ErpPlusPickItems"),
                                   QStringLiteral("tb_ErpPayment"),
                                   QStringLiteral("tb_ErpMemberCard"),
                                   QStringLiteral("tb_ErpCustomer"),
                                   QStringLiteral("tb_ErpOrdersPhotography"),
                                   QStringLiteral("tb_ErpOrderDigital")};

// The statement heads, each number and date-time column in the form its
// server type needs (db/mssql_columns.h).
struct orderStatements {
    explicit orderStatements(const db::ColumnTypes& types) {
        // "a, b, … FROM <table>", numbers through n(), date-times through d().
        QString table;
        const auto n = [&](const char* c) {
            return db::numberText(types, table, QLatin1String(c));
        };
        const auto d = [&](const char* c) {
            return db::dateTimeText(types, table, QLatin1String(c));
        };
        const auto from = [&](const QStringList& columns) {
            return columns.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + table;
        };
        table = QStringLiteral("tb_ErpOrder");
        // After "SELECT Ord_Number, <the return flag>".
        orderTail = QStringLiteral(", ") +
                    from({n("Ord_SeriesPrice"), "Ord_SeriesName", d("Ord_CreateDateTime"),
                          "Ord_OrderPersonName", "Ord_Remark", "Ord_CustomerSource"}) +
                    QStringLiteral(" WHERE Ord_Number IN (");
        table = QStringLiteral("tb_ErpOrderProductList");
        ops = QStringLiteral("SELECT ") +
              from({"OPlist_OrderNumber", "OPlist_ViceNumber", "OPlist_ProdName",
                    n("OPlist_ProdSoldPrice"), n("OPlist_ProdQuantity"), n("OPlist_PickupStatus"),
                    d("OPlist_PickupTime"), "OPlist_PickupName", n("OPlist_PickupQuantity"),
                    "OPlist_PickupRemark", n("OPlist_SendStatus"), d("OPlist_SendTime"),
                    "OPlist_SendName", "OPlist_SendVendor", "OPlist_SendNumber",
                    "OPlist_UniquelyIdentity", "OPlist_Remark", n("OPlist_OriginalP"),
                    d("OPlist_CreateDatetime")}) +
              QStringLiteral(" WHERE OPlist_OrderNumber IN (");
        table = QStringLiteral("tb_ErpPlusPickItems");
        plus = QStringLiteral("SELECT ") + from({"Plu_OrdNumber", "Plu_Goods", n("Plu_Amount")}) +
               QStringLiteral(" WHERE Plu_OrdNumber IN (");
        table = QStringLiteral("tb_ErpPayment");
        pays = QStringLiteral("SELECT ") +
               from({"Pay_OrdNumber", "Pay_Category", n("Pay_AmountOf"), "Pay_ThePayee",
                     "Pay_PaymentMethod", "Pay_McNumber", "Pay_ReceivableProject",
                     d("Pay_CreateDatetime")}) +
               QStringLiteral(" WHERE Pay_OrdNumber IN (");
        table = QStringLiteral("tb_ErpMemberCard");
        // Followed by the condition.
        memberCards = QStringLiteral("SELECT ") +
                      from({"Mc_CustomerNumber", "Mc_Number", "Mc_CradNumber",
                            "CASE WHEN Mc_Status=1 THEN '1' ELSE '0' END AS Mc_Status",
                            n("Mc_Money"), d("Mc_CreateDatetime")}) +
                      QStringLiteral(" WHERE ");
        table = QStringLiteral("tb_ErpCustomer");
        // Only a real 0 reads as 'False' (男): an unknown or NULL sex stays
        // absent rather than turning every such customer male.
        customers = QStringLiteral("SELECT ") +
                    from({"Cus_CustomerNumber", "Cus_Name", "Cus_Telephone",
                          "CASE WHEN Cus_Sex=1 THEN 'True' WHEN Cus_Sex=0 THEN 'False' END AS "
                          "Cus_Sex",
                          d("Cus_Birthday"), "Cus_Region", "Cus_Address", "Cus_Remark"}) +
                    QStringLiteral(" WHERE Cus_CustomerNumber IN (");
        table = QStringLiteral("tb_ErpOrdersPhotography");
        photos = QStringLiteral("SELECT ") +
                 from({"Ordpg_Number", "Ordpg_ViceNumber", "Ordpg_Sights",
                       d("Ordpg_PhotographyTime"), n("Ordpg_PhotographyStatus"),
                       "Ordpg_Photographer", "Ordpg_PhotographyAssistant", "Ordpg_MakeupArtist",
                       "Ordpg_MakeupAssistant", "Ordpg_ReservationPhotographyName"}) +
                 QStringLiteral(" WHERE Ordpg_Number IN (");
        table = QStringLiteral("tb_ErpOrderDigital");
        digital = QStringLiteral("SELECT ") +
                  from({"Ordv_Number", "Ordv_ViceNumber", n("Ordv_FilmSelectionStatus"),
                        d("Ordv_FilmSelectionTime"), "Ordv_FilmSelectionName"}) +
                  QStringLiteral(" WHERE Ordv_Number IN (");
        // Older legacy schemas lack the vice number and the selection time.
        digitalFallback = QStringLiteral("SELECT ") +
                          from({"Ordv_Number", n("Ordv_FilmSelectionStatus")}) +
                          QStringLiteral(" WHERE Ordv_Number IN (");
    }

    QString orderTail, ops, plus, pays, memberCards, customers, photos, digital, digitalFallback;
};

const QString kGroups = QStringLiteral(
    "SELECT GP_OrderNumber, GP_CustomerGroupID FROM tb_ErpCustomerGroup "
    "WHERE GP_OrderNumber IN (");

const QString kGroupMems = QStringLiteral(
    "SELECT GM_CustomerGroupID, GM_CustomerID, "
    "CASE WHEN GM_Master=1 THEN '1' ELSE '0' END AS GM_Master, "
    "CASE WHEN GM_ProtagonistCustomer=1 THEN '1' ELSE '0' END AS GM_ProtagonistCustomer "
    "FROM tb_ErpCustomerGroupMembers WHERE GM_CustomerGroupID IN (");

const QString kSnapshots = QStringLiteral(
    "SELECT Ordwr_OrdNumber, Ordwr_ViceNumber, Ordwr_ModuleName, Ordwr_UpdateAgoTime, "
    "Ordwr_UpdateAgoData FROM tb_ErpOrderWorkAnPaiRecord WHERE Ordwr_OrdNumber IN (");

// "@p<first>,@p<first+1>,…" for `count` parameters.
QString paramList(int first, qsizetype count) {
    QStringList names;
    for (qsizetype i = 0; i < count; ++i) names << QStringLiteral("@p%1").arg(first + i);
    return names.join(u',');
}

// A set in a fixed order, so the statements (and their tests) are stable.
QStringList sorted(const QSet<QString>& set) {
    QStringList list(set.cbegin(), set.cend());
    core::sortByBytes(list);
    return list;
}

db::Params toParams(const QStringList& values) {
    db::Params params;
    for (const QString& v : values) params << v;
    return params;
}

// `head` + "@p1,…)" once per db::inListChunk keys, the rows of every chunk in
// turn: one order may bring more keys than a statement may carry (the server
// takes at most 2,100 parameters). Keys the server finds equal go once, so
// no row comes twice.
Result<Rows> queryStringMapIn(db::Pool& conn, const QString& head, const QStringList& keys) {
    QStringList unique;
    QSet<QString> seen;
    for (const QString& k : keys) {
        const QString key = core::caseBlankKey(k);
        if (!seen.contains(key)) unique << k;
        seen.insert(key);
    }
    Rows rows;
    for (qsizetype start = 0; start < unique.size(); start += db::inListChunk) {
        const QStringList chunk = unique.mid(start, db::inListChunk);
        VTRY_ASSIGN(Rows part, queryStringMap(conn, head + paramList(1, chunk.size()) + u')',
                                              toParams(chunk)));
        rows << part;
    }
    return rows;
}

QSet<QString> keysOf(const QSet<QString>& values) {
    QSet<QString> keys;
    for (const QString& v : values) keys.insert(core::caseBlankKey(v));
    return keys;
}

}  // namespace

Result<Rows> queryStringMap(db::Pool& conn, const QString& query, const db::Params& args) {
    VTRY_ASSIGN(const db::ResultSet rs, conn.query(query, args));
    Rows rows;
    rows.reserve(rs.size());
    for (const QVariantList& values : rs.rows) {
        Row row;
        row.reserve(rs.columns.size());
        for (int i = 0; i < rs.columns.size(); ++i) {
            if (auto text = db::optTextAt(values, i)) row.insert(rs.columns[i], *text);
        }
        rows << std::move(row);
    }
    return rows;
}

Result<SysCategory> loadSysCategory(db::Pool& conn) {
    VTRY_ASSIGN(
        const Rows rows,
        queryStringMap(
            conn, QStringLiteral("SELECT Sc_ClassCode, Sc_ClassName FROM tb_ErpSystemCategory")));
    SysCategory cat;
    for (const Row& row : rows) {
        const QString code = str(row, QStringLiteral("Sc_ClassCode"));
        if (!code.isEmpty()) cat.insert(code, str(row, QStringLiteral("Sc_ClassName")));
    }
    return cat;
}

Result<erpSmallTables> loadSmallTables(db::Pool& mssql) {
    erpSmallTables small;
    VTRY_ASSIGN(small.columns, db::ReadColumnTypes(mssql, kConvertedTables));
    VTRY_ASSIGN(small.sysCat, loadSysCategory(mssql));
    VTRY_ASSIGN(small.users,
                queryStringMap(
                    mssql, QStringLiteral(
                               "SELECT User_Account, User_Name, User_EmployeeID FROM tb_ErpUser")));
    VTRY_ASSIGN(small.hasReturnCol, db::HasColumn(mssql, QStringLiteral("tb_ErpOrder"),
                                                  QStringLiteral("Ord_IsReturnOrder")));
    return small;
}

Result<Rows> loadCustomers(db::Pool& conn, const db::ColumnTypes& columns,
                           const QSet<QString>& custNos) {
    QStringList numbers;
    for (const QString& no : sorted(custNos)) {
        if (!no.startsWith(QStringLiteral("mc:"))) numbers << no;
    }
    return queryStringMapIn(conn, orderStatements(columns).customers, numbers);
}

Result<Rows> loadMemberCards(db::Pool& conn, const db::ColumnTypes& columns,
                             const QSet<QString>& custNos, const QSet<QString>& mcNos) {
    const QString head = orderStatements(columns).memberCards;
    const QStringList customers = sorted(custNos);
    const QStringList cards = sorted(mcNos);
    if (customers.size() + cards.size() > db::inListChunk) {
        // Too many for one statement: the customers' cards, then those named
        // by number that no customer of the list owns (the others came already).
        VTRY_ASSIGN(
            Rows cardRows,
            queryStringMapIn(conn, head + QStringLiteral("Mc_CustomerNumber IN ("), customers));
        VTRY_ASSIGN(const Rows named,
                    queryStringMapIn(conn, head + QStringLiteral("Mc_Number IN ("), cards));
        const QSet<QString> owners = keysOf(custNos);
        for (const Row& card : named) {
            const QString owner = card.value(QStringLiteral("Mc_CustomerNumber"));
            if (!owners.contains(core::caseBlankKey(owner))) cardRows << card;
        }
        return cardRows;
    }
    QStringList parts;
    if (!customers.isEmpty()) {
        parts << QStringLiteral("Mc_CustomerNumber IN (") + paramList(1, customers.size()) + u')';
    }
    if (!cards.isEmpty()) {
        parts << QStringLiteral("Mc_Number IN (") +
                     paramList(int(customers.size()) + 1, cards.size()) + u')';
    }
    if (parts.isEmpty()) return Rows{};
    return queryStringMap(conn, head + parts.join(QStringLiteral(" OR ")),
                          toParams(customers + cards));
}

namespace {

// One order of a chunk while its rows are read. `err` is the first failure of
// a statement the order needed; later statements leave it out.
struct pendingOrder {
    QString no;
    QString key;  // as the server compares order numbers
    std::optional<core::Error> err;
    erpOrderData data;
    QStringList groupIds;  // repeats kept, as the rows give them
    QSet<QString> custNos;
    QSet<QString> mcNos;
};

using Pending = std::vector<pendingOrder*>;

void failAll(const Pending& orders, const core::Error& err) {
    for (pendingOrder* o : orders) o->err = err;
}

// The orders still being read, each order number once.
Pending alive(std::vector<pendingOrder>& chunk, QStringList* numbers = nullptr) {
    Pending out;
    QSet<QString> seen;
    for (pendingOrder& o : chunk) {
        if (o.err) continue;
        out.push_back(&o);
        if (numbers && !seen.contains(o.key)) {
            seen.insert(o.key);
            *numbers << o.no;
        }
    }
    return out;
}

// Rows grouped by `column` as the server compares it.
QHash<QString, Rows> byKey(const Rows& rows, const QString& column) {
    QHash<QString, Rows> out;
    for (const Row& r : rows) out[core::caseBlankKey(r.value(column))] << r;
    return out;
}

// `head` + "@p1,…)" + `tail` over the order numbers of the chunk, each order
// given its rows; a failed statement fails every order that was read with it.
Result<Pending> readByOrder(db::Pool& mssql, std::vector<pendingOrder>& chunk, const QString& head,
                            const QString& tail, const QString& column, Rows erpOrderData::*into) {
    QStringList numbers;
    const Pending orders = alive(chunk, &numbers);
    if (orders.empty()) return orders;
    auto rows =
        queryStringMap(mssql, head + paramList(1, numbers.size()) + u')' + tail, toParams(numbers));
    if (!rows) return core::fail(rows.error());
    const QHash<QString, Rows> grouped = byKey(*rows, column);
    for (pendingOrder* o : orders) o->data.*into = grouped.value(o->key);
    return orders;
}

const QString kByID = QStringLiteral(" ORDER BY ID");
// A chunk's order numbers go in one IN list: its rows then come in ID order.
static_assert(legacyOrderChunk <= db::inListChunk);

// readByOrder, whose failure fails the orders still being read.
void readEach(db::Pool& mssql, std::vector<pendingOrder>& chunk, const QString& head,
              const QString& column, Rows erpOrderData::*into, const QString& tail = kByID) {
    if (auto orders = readByOrder(mssql, chunk, head, tail, column, into); !orders)
        failAll(alive(chunk), orders.error());
}

// Splits `orders` into runs whose values together stay within one IN list
// (an order with more goes alone, as it would on its own).
std::vector<Pending> withinInLists(const Pending& orders,
                                   const std::function<qsizetype(const pendingOrder&)>& size) {
    std::vector<Pending> runs;
    qsizetype used = 0;
    for (pendingOrder* o : orders) {
        const qsizetype n = size(*o);
        if (runs.empty() || used + n > db::inListChunk) {
            runs.emplace_back();
            used = 0;
        }
        runs.back().push_back(o);
        used += n;
    }
    return runs;
}

// Rows found by the key (core::caseBlankKey) of their value in some columns,
// each key computed once: matching every order of a chunk against every row
// would cost orders × rows keys.
class rowsByKeys {
public:
    rowsByKeys(const Rows& rows, const QStringList& columns) : rows_(rows) {
        index_.resize(size_t(columns.size()));
        for (qsizetype i = 0; i < rows.size(); ++i) {
            for (qsizetype c = 0; c < columns.size(); ++c)
                index_[size_t(c)][core::caseBlankKey(rows[i].value(columns[c]))] << i;
        }
    }
    // The rows whose value in some column has one of that column's `keys`, in
    // the rows' order, each once.
    Rows matching(std::initializer_list<QSet<QString>> keys) const {
        std::vector<qsizetype> hits;
        size_t c = 0;
        for (const QSet<QString>& column : keys) {
            for (const QString& k : column) {
                const auto it = index_[c].constFind(k);
                if (it != index_[c].cend()) hits.insert(hits.end(), it->cbegin(), it->cend());
            }
            ++c;
        }
        std::sort(hits.begin(), hits.end());
        hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
        Rows out;
        out.reserve(qsizetype(hits.size()));
        for (qsizetype i : hits) out << rows_[i];
        return out;
    }

private:
    const Rows& rows_;
    std::vector<QHash<QString, QList<qsizetype>>> index_;
};

void readGroupMembers(db::Pool& mssql, const Pending& orders) {
    Pending grouped;
    for (pendingOrder* o : orders) {
        if (!o->groupIds.isEmpty()) grouped.push_back(o);
    }
    for (const Pending& run :
         withinInLists(grouped, [](const pendingOrder& o) { return o.groupIds.size(); })) {
        QStringList ids;
        for (pendingOrder* o : run) ids << o->groupIds;
        auto rows = queryStringMapIn(mssql, kGroupMems, ids);
        if (!rows) {
            failAll(run, rows.error());
            continue;
        }
        const rowsByKeys members(*rows, {QStringLiteral("GM_CustomerGroupID")});
        for (pendingOrder* o : run) {
            QSet<QString> mine;
            for (const QString& id : o->groupIds) mine.insert(core::caseBlankKey(id));
            o->data.GroupMems << members.matching({mine});
        }
    }
}

// The cards owned by the orders' customers or named by their payments, then
// the customers of both.
void readCardsAndCustomers(db::Pool& mssql, const db::ColumnTypes& columns, const Pending& orders) {
    Pending carded;
    for (pendingOrder* o : orders) {
        for (const Row& member : o->data.GroupMems) {
            const QString no = str(member, QStringLiteral("GM_CustomerID"));
            if (!no.isEmpty()) o->custNos.insert(no);
        }
        for (const Row& pay : o->data.Pays) {
            const QString no = str(pay, QStringLiteral("Pay_McNumber"));
            if (!no.isEmpty()) o->mcNos.insert(no);
        }
        if (!o->custNos.isEmpty() || !o->mcNos.isEmpty()) carded.push_back(o);
    }
    const auto cardValues = [](const pendingOrder& o) { return o.custNos.size() + o.mcNos.size(); };
    for (const Pending& run : withinInLists(carded, cardValues)) {
        QSet<QString> custNos, mcNos;
        for (pendingOrder* o : run) {
            custNos.unite(o->custNos);
            mcNos.unite(o->mcNos);
        }
        auto cards = loadMemberCards(mssql, columns, custNos, mcNos);
        if (!cards) {
            failAll(run, cards.error());
            continue;
        }
        const rowsByKeys byOwnerOrNumber(
            *cards, {QStringLiteral("Mc_CustomerNumber"), QStringLiteral("Mc_Number")});
        for (pendingOrder* o : run) {
            o->data.MemberCards << byOwnerOrNumber.matching({keysOf(o->custNos), keysOf(o->mcNos)});
            // A card named only by a payment brings its owner's customer row too.
            for (const Row& card : o->data.MemberCards) {
                const QString no = str(card, QStringLiteral("Mc_CustomerNumber"));
                if (!no.isEmpty()) o->custNos.insert(no);
            }
        }
    }
    Pending buying;
    for (pendingOrder* o : carded) {
        if (!o->err) buying.push_back(o);
    }
    for (const Pending& run :
         withinInLists(buying, [](const pendingOrder& o) { return o.custNos.size(); })) {
        QSet<QString> custNos;
        for (pendingOrder* o : run) custNos.unite(o->custNos);
        auto customers = loadCustomers(mssql, columns, custNos);
        if (!customers) {
            failAll(run, customers.error());
            continue;
        }
        const rowsByKeys byNumber(*customers, {QStringLiteral("Cus_CustomerNumber")});
        for (pendingOrder* o : run) o->data.Customers << byNumber.matching({keysOf(o->custNos)});
    }
}

// The statements of one chunk, in the order a single order reads them.
void readChunk(db::Pool& mssql, std::vector<pendingOrder>& chunk, const erpSmallTables& small) {
    const orderStatements sql(small.columns);
    const QString returnCol = small.hasReturnCol ? QStringLiteral("Ord_IsReturnOrder")
                                                 : QStringLiteral("0 AS Ord_IsReturnOrder");
    {
        QStringList numbers;
        const Pending orders = alive(chunk, &numbers);
        auto rows = queryStringMap(mssql,
                                   QStringLiteral("SELECT Ord_Number, ") + returnCol +
                                       sql.orderTail + paramList(1, numbers.size()) + u')',
                                   toParams(numbers));
        if (!rows) return failAll(orders, rows.error());
        const QHash<QString, Rows> grouped = byKey(*rows, QStringLiteral("Ord_Number"));
        for (pendingOrder* o : orders) {
            const auto it = grouped.constFind(o->key);
            if (it == grouped.cend()) {
                o->err = core::errorf("老库无此订单 %s（tb_ErpOrder）", o->no);
            } else {
                o->data.Order = it->front();
            }
        }
    }
    readEach(mssql, chunk, sql.ops, QStringLiteral("OPlist_OrderNumber"), &erpOrderData::Ops);
    readEach(mssql, chunk, sql.plus, QStringLiteral("Plu_OrdNumber"), &erpOrderData::Plus);
    readEach(mssql, chunk, sql.pays, QStringLiteral("Pay_OrdNumber"), &erpOrderData::Pays);
    for (pendingOrder* o : alive(chunk)) {
        for (Row& pay : o->data.Pays) {
            const QString code = str(pay, QStringLiteral("Pay_PaymentMethod"));
            if (code.isEmpty()) continue;
            pay.insert(QStringLiteral("Pay_PaymentMethod_decoded"), small.sysCat.value(code, code));
        }
    }
    readEach(mssql, chunk, kGroups, QStringLiteral("GP_OrderNumber"), &erpOrderData::Groups,
             QString());
    for (pendingOrder* o : alive(chunk)) {
        for (const Row& group : o->data.Groups) {
            const QString id = str(group, QStringLiteral("GP_CustomerGroupID"));
            if (!id.isEmpty()) o->groupIds << id;
        }
    }
    readGroupMembers(mssql, alive(chunk));
    readCardsAndCustomers(mssql, small.columns, alive(chunk));
    readEach(mssql, chunk, sql.photos, QStringLiteral("Ordpg_Number"), &erpOrderData::Photos);
    readEach(mssql, chunk, kSnapshots, QStringLiteral("Ordwr_OrdNumber"), &erpOrderData::Snapshots);

    // The older form only when the server says a column of the newer one is
    // not there: taken on a lost connection, the orders would be written for
    // good without their vice numbers and selection times.
    const QString digitalBy = QStringLiteral("Ordv_Number");
    auto digital = readByOrder(mssql, chunk, sql.digital, kByID, digitalBy, &erpOrderData::Digital);
    if (digital) return;
    if (!db::isNoSuchColumnOrTable(digital.error())) return failAll(alive(chunk), digital.error());
    readEach(mssql, chunk, sql.digitalFallback, digitalBy, &erpOrderData::Digital);
}

}  // namespace

std::vector<Result<erpOrderData>> readErpOrdersData(db::Pool& mssql, const QStringList& orderNos,
                                                    const erpSmallTables& small) {
    std::vector<Result<erpOrderData>> out;
    out.reserve(orderNos.size());
    for (qsizetype first = 0; first < orderNos.size(); first += legacyOrderChunk) {
        std::vector<pendingOrder> chunk;
        for (const QString& no : orderNos.mid(first, legacyOrderChunk)) {
            pendingOrder& o = chunk.emplace_back();
            o.no = no;
            o.key = core::caseBlankKey(no);
        }
        readChunk(mssql, chunk, small);
        for (pendingOrder& o : chunk) {
            if (o.err) {
                out.push_back(core::fail(*o.err));
                continue;
            }
            o.data.SysCat = small.sysCat;
            o.data.Users = small.users;
            out.push_back(std::move(o.data));
        }
    }
    return out;
}

Result<erpOrderData> readErpOrderData(db::Pool& mssql, const QString& orderNo,
                                      const erpSmallTables& small) {
    return std::move(readErpOrdersData(mssql, {orderNo}, small).front());
}

}  // namespace velmora::erpsync
