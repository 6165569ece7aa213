#include "erpsync/common/legacy_reader.h"

#include "core/gofmt.h"
#include "core/text.h"
#include "db/mssql.h"

namespace velmora::erpsync {

using core::Result;

namespace {

const QString kOrderTail = QStringLiteral(
    ", CONVERT(varchar(30), Ord_SeriesPrice) AS Ord_SeriesPrice, Ord_SeriesName, "
    "CONVERT(varchar(19), Ord_CreateDateTime, 120) AS Ord_CreateDateTime, Ord_OrderPersonName, "
    "Ord_Remark, Ord_CustomerSource FROM tb_ErpOrder WHERE Ord_Number = @p1");

const QString kOps = QStringLiteral(
    "SELECT OPlist_OrderNumber, OPlist_ViceNumber, OPlist_ProdName, "
    "CONVERT(varchar(30), OPlist_ProdSoldPrice) AS OPlist_ProdSoldPrice, "
    "CONVERT(varchar(30), OPlist_ProdQuantity) AS OPlist_ProdQuantity, "
    "CONVERT(varchar(30), OPlist_PickupStatus) AS OPlist_PickupStatus, "
    "CONVERT(varchar(19), OPlist_PickupTime, 120) AS OPlist_PickupTime, OPlist_PickupName, "
    "CONVERT(varchar(30), OPlist_PickupQuantity) AS OPlist_PickupQuantity, OPlist_PickupRemark, "
    "CONVERT(varchar(30), OPlist_SendStatus) AS OPlist_SendStatus, "
    "CONVERT(varchar(19), OPlist_SendTime, 120) AS OPlist_SendTime, OPlist_SendName, "
    "OPlist_SendVendor, OPlist_SendNumber, OPlist_UniquelyIdentity, OPlist_Remark, "
    "CONVERT(varchar(30), OPlist_OriginalP) AS OPlist_OriginalP, "
    "CONVERT(varchar(19), OPlist_CreateDatetime, 120) AS OPlist_CreateDatetime "
    "FROM tb_ErpOrderProductList WHERE OPlist_OrderNumber = @p1 ORDER BY ID");

const QString kPlus = QStringLiteral(
    "SELECT Plu_OrdNumber, Plu_Goods, CONVERT(varchar(30), Plu_Amount) AS Plu_Amount "
    "FROM tb_ErpPlusPickItems WHERE Plu_OrdNumber = @p1 ORDER BY ID");

const QString kPays = QStringLiteral(
    "SELECT Pay_OrdNumber, Pay_Category, CONVERT(varchar(30), Pay_AmountOf) AS Pay_AmountOf, "
    "Pay_ThePayee, Pay_PaymentMethod, Pay_McNumber, Pay_ReceivableProject, "
    "CONVERT(varchar(19), Pay_CreateDatetime, 120) AS Pay_CreateDatetime "
    "FROM tb_ErpPayment WHERE Pay_OrdNumber = @p1 ORDER BY ID");

const QString kGroups = QStringLiteral(
    "SELECT GP_OrderNumber, GP_CustomerGroupID FROM tb_ErpCustomerGroup "
    "WHERE GP_OrderNumber = @p1");

const QString kGroupMems = QStringLiteral(
    "SELECT GM_CustomerGroupID, GM_CustomerID, "
    "CASE WHEN GM_Master=1 THEN '1' ELSE '0' END AS GM_Master, "
    "CASE WHEN GM_ProtagonistCustomer=1 THEN '1' ELSE '0' END AS GM_ProtagonistCustomer "
    "FROM tb_ErpCustomerGroupMembers WHERE GM_CustomerGroupID IN (");

const QString kMemberCards = QStringLiteral(
    "SELECT Mc_CustomerNumber, Mc_Number, Mc_CradNumber, "
    "CASE WHEN Mc_Status=1 THEN '1' ELSE '0' END AS Mc_Status, "
    "CONVERT(varchar(30), Mc_Money) AS Mc_Money, "
    "CONVERT(varchar(19), Mc_CreateDatetime, 120) AS Mc_CreateDatetime "
    "FROM tb_ErpMemberCard WHERE ");

// Only a real 0 reads as 'False' (男): an unknown or NULL sex stays absent
// rather than turning every such customer male.
const QString kCustomers = QStringLiteral(
    "SELECT Cus_CustomerNumber, Cus_Name, Cus_Telephone, "
    "CASE WHEN Cus_Sex=1 THEN 'True' WHEN Cus_Sex=0 THEN 'False' END AS Cus_Sex, "
    "CONVERT(varchar(19), Cus_Birthday, 120) AS Cus_Birthday, Cus_Region, Cus_Address, "
    "Cus_Remark FROM tb_ErpCustomer WHERE Cus_CustomerNumber IN (");

const QString kPhotos = QStringLiteral(
    "SELECT Ordpg_Number, Ordpg_ViceNumber, Ordpg_Sights, "
    "CONVERT(varchar(19), Ordpg_PhotographyTime, 120) AS Ordpg_PhotographyTime, "
    "CONVERT(varchar(30), Ordpg_PhotographyStatus) AS Ordpg_PhotographyStatus, "
    "Ordpg_Photographer, Ordpg_PhotographyAssistant, Ordpg_MakeupArtist, "
    "Ordpg_MakeupAssistant, Ordpg_ReservationPhotographyName "
    "FROM tb_ErpOrdersPhotography WHERE Ordpg_Number = @p1 ORDER BY ID");

const QString kSnapshots = QStringLiteral(
    "SELECT Ordwr_OrdNumber, Ordwr_ViceNumber, Ordwr_ModuleName, Ordwr_UpdateAgoTime, "
    "Ordwr_UpdateAgoData FROM tb_ErpOrderWorkAnPaiRecord WHERE Ordwr_OrdNumber = @p1 "
    "ORDER BY ID");

const QString kDigital = QStringLiteral(
    "SELECT Ordv_Number, Ordv_ViceNumber, "
    "CONVERT(varchar(30), Ordv_FilmSelectionStatus) AS Ordv_FilmSelectionStatus, "
    "CONVERT(varchar(19), Ordv_FilmSelectionTime, 120) AS Ordv_FilmSelectionTime, "
    "Ordv_FilmSelectionName FROM tb_ErpOrderDigital WHERE Ordv_Number = @p1 ORDER BY ID");

// Older legacy schemas lack the vice number and the selection time.
const QString kDigitalFallback = QStringLiteral(
    "SELECT Ordv_Number, "
    "CONVERT(varchar(30), Ordv_FilmSelectionStatus) AS Ordv_FilmSelectionStatus "
    "FROM tb_ErpOrderDigital WHERE Ordv_Number = @p1 ORDER BY ID");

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

}  // namespace

Result<Rows> queryStringMap(db::Pool& conn, const QString& query, const db::Params& args) {
    VTRY_ASSIGN(const db::ResultSet rs, conn.query(query, args));
    Rows rows;
    rows.reserve(rs.size());
    for (const QVariantList& values : rs.rows) {
        Row row;
        for (int i = 0; i < rs.columns.size(); ++i) {
            if (auto text = db::optTextAt(values, i)) row.insert(rs.columns[i], *text);
        }
        rows << row;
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
    VTRY_ASSIGN(small.sysCat, loadSysCategory(mssql));
    VTRY_ASSIGN(small.users,
                queryStringMap(
                    mssql, QStringLiteral(
                               "SELECT User_Account, User_Name, User_EmployeeID FROM tb_ErpUser")));
    VTRY_ASSIGN(small.hasReturnCol, db::HasColumn(mssql, QStringLiteral("tb_ErpOrder"),
                                                  QStringLiteral("Ord_IsReturnOrder")));
    return small;
}

Result<Rows> loadCustomers(db::Pool& conn, const QSet<QString>& custNos) {
    QStringList numbers;
    for (const QString& no : sorted(custNos)) {
        if (!no.startsWith(QStringLiteral("mc:"))) numbers << no;
    }
    if (numbers.isEmpty()) return Rows{};
    return queryStringMap(conn, kCustomers + paramList(1, numbers.size()) + u')',
                          toParams(numbers));
}

Result<Rows> loadMemberCards(db::Pool& conn, const QSet<QString>& custNos,
                             const QSet<QString>& mcNos) {
    const QStringList customers = sorted(custNos);
    const QStringList cards = sorted(mcNos);
    QStringList parts;
    if (!customers.isEmpty()) {
        parts << QStringLiteral("Mc_CustomerNumber IN (") + paramList(1, customers.size()) + u')';
    }
    if (!cards.isEmpty()) {
        parts << QStringLiteral("Mc_Number IN (") +
                     paramList(int(customers.size()) + 1, cards.size()) + u')';
    }
    if (parts.isEmpty()) return Rows{};
    return queryStringMap(conn, kMemberCards + parts.join(QStringLiteral(" OR ")),
                          toParams(customers + cards));
}

Result<erpOrderData> readErpOrderData(db::Pool& mssql, const QString& orderNo,
                                      const erpSmallTables& small) {
    erpOrderData data;
    data.SysCat = small.sysCat;
    data.Users = small.users;
    const db::Params byOrder{orderNo};

    const QString returnCol = small.hasReturnCol ? QStringLiteral("Ord_IsReturnOrder")
                                                 : QStringLiteral("0 AS Ord_IsReturnOrder");
    VTRY_ASSIGN(
        const Rows orders,
        queryStringMap(mssql, QStringLiteral("SELECT Ord_Number, ") + returnCol + kOrderTail,
                       byOrder));
    if (orders.isEmpty())
        return core::fail(core::errorf("老库无此订单 %s（tb_ErpOrder）", orderNo));
    data.Order = orders.front();

    VTRY_ASSIGN(data.Ops, queryStringMap(mssql, kOps, byOrder));
    VTRY_ASSIGN(data.Plus, queryStringMap(mssql, kPlus, byOrder));
    VTRY_ASSIGN(data.Pays, queryStringMap(mssql, kPays, byOrder));
    for (Row& pay : data.Pays) {
        const QString code = str(pay, QStringLiteral("Pay_PaymentMethod"));
        if (code.isEmpty()) continue;
        pay.insert(QStringLiteral("Pay_PaymentMethod_decoded"), small.sysCat.value(code, code));
    }

    VTRY_ASSIGN(data.Groups, queryStringMap(mssql, kGroups, byOrder));
    QStringList groupIds;  // repeats kept, as the rows give them
    for (const Row& group : data.Groups) {
        const QString id = str(group, QStringLiteral("GP_CustomerGroupID"));
        if (!id.isEmpty()) groupIds << id;
    }
    if (!groupIds.isEmpty()) {
        VTRY_ASSIGN(data.GroupMems,
                    queryStringMap(mssql, kGroupMems + paramList(1, groupIds.size()) + u')',
                                   toParams(groupIds)));
    }

    QSet<QString> custNos;
    for (const Row& member : data.GroupMems) {
        const QString no = str(member, QStringLiteral("GM_CustomerID"));
        if (!no.isEmpty()) custNos.insert(no);
    }
    QSet<QString> mcNos;
    for (const Row& pay : data.Pays) {
        const QString no = str(pay, QStringLiteral("Pay_McNumber"));
        if (!no.isEmpty()) mcNos.insert(no);
    }
    if (!custNos.isEmpty() || !mcNos.isEmpty()) {
        VTRY_ASSIGN(data.MemberCards, loadMemberCards(mssql, custNos, mcNos));
        // A card named only by a payment brings its owner's customer row too.
        for (const Row& card : data.MemberCards) {
            const QString no = str(card, QStringLiteral("Mc_CustomerNumber"));
            if (!no.isEmpty()) custNos.insert(no);
        }
        VTRY_ASSIGN(data.Customers, loadCustomers(mssql, custNos));
    }

    VTRY_ASSIGN(data.Photos, queryStringMap(mssql, kPhotos, byOrder));
    VTRY_ASSIGN(data.Snapshots, queryStringMap(mssql, kSnapshots, byOrder));

    auto digital = queryStringMap(mssql, kDigital, byOrder);
    if (!digital) digital = queryStringMap(mssql, kDigitalFallback, byOrder);
    if (!digital) return core::fail(digital.error());
    data.Digital = std::move(*digital);
    return data;
}

}  // namespace velmora::erpsync
