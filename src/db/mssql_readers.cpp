#include "db/mssql_readers.h"

#include "core/gofmt.h"
#include "core/text.h"
#include "db/mssql.h"

#include <type_traits>

namespace velmora::db {

namespace {

QString trimmedAt(const QVariantList& row, int col) {
    return core::trimSpace(nullTextAt(row, col));
}

// The flag columns are read as CASE WHEN col = 1 THEN '1' ELSE '0' END.
bool flagAt(const QVariantList& row, int col) {
    return nullTextAt(row, col) == u'1';
}

const QString productClassProbeSql = QStringLiteral(
    "SELECT COUNT(*) FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = 'tb_ErpProduct' AND "
    "COLUMN_NAME IN ('Prod_Class','Prod_ClassName')");

const char* const classProbeFailure =
    "探测列 tb_ErpProduct.Prod_Class/Prod_ClassName 失败（老库连接/权限异常）: %w";

// Prices are cast to decimal(12,2), the type of Tavik's price columns, so
// the server rounds them to the cent (half away from zero) whatever their
// own type: the binary error of a float or a real of 7 significant digits
// (all a real holds) is far below half a cent, so 12345.67 held as either
// reads 12345.67. A price
// Tavik cannot hold fails the read with the server's overflow error: the
// stage then writes nothing, where a cut or zeroed price would be written as
// one the store never set.
const QString productsSql = QStringLiteral(
    "SELECT ID, Prod_Number, Prod_Name, %1, Prod_Unit, "
    "CAST(COALESCE(Prod_CostPrice,0) AS decimal(12,2)), "
    "CAST(COALESCE(Prod_SalesPrice,0) AS decimal(12,2)), "
    "CASE WHEN Prod_IsEnabled = 1 THEN '1' ELSE '0' END, Prod_Remark, "
    "CONVERT(varchar(19), Prod_CreateDateTime, 120) FROM tb_ErpProduct ORDER BY ID");

const QString ordersSql = QStringLiteral(
    "SELECT Ord_Number, CONVERT(varchar(19), Ord_CreateDateTime, 120) AS CreateTime, %1 "
    "FROM tb_ErpOrder WHERE Ord_Number IS NOT NULL AND LTRIM(RTRIM(Ord_Number)) <> '' "
    "ORDER BY Ord_Number");

const QString scenicNamesSql = QStringLiteral(
    "SELECT DISTINCT LTRIM(RTRIM(Ordpg_Sights)) FROM tb_ErpOrdersPhotography "
    "WHERE Ordpg_Sights IS NOT NULL AND LTRIM(RTRIM(Ordpg_Sights)) <> ''");

const QString sceneriesSql = QStringLiteral(
    "SELECT ID, Tsc_Name, Tsc_Type, Tsc_Address, "
    "CAST(COALESCE(Tsc_CostPrice,0) AS decimal(12,2)), "
    "CAST(COALESCE(Tsc_SalesPrice,0) AS decimal(12,2)), Tsc_IsDisable, Tsc_Remark, "
    "CONVERT(varchar(19), Tsc_CreateDatetime, 120) FROM tb_ErpTheScenery ORDER BY ID");

const QString packagesSql = QStringLiteral(
    "SELECT ID, Pak_PackagesID, Pak_Name, Pak_PackagesClassName, "
    "CAST(COALESCE(Pak_UnitPrice,0) AS decimal(12,2)), "
    "CASE WHEN Pak_IsDisable = 1 THEN '1' ELSE '0' END, Pak_Remark, "
    "CONVERT(varchar(19), Pak_CreateDatetime, 120) FROM tb_ErpPackages ORDER BY ID");

const QString packageItemsSql = QStringLiteral(
    "SELECT COALESCE(Pgm_GiveType,-1), Pgm_PackagesNumber, Pgm_PackagesCode, Pgm_PackagesName, "
    "Pgm_ProductNumber, Pgm_ProductName, COALESCE(Pgm_Quantity,0), "
    "COALESCE(Pgm_IntoRegisterQuantity,0), COALESCE(Pgm_IntoBottomQuantity,0) "
    "FROM tb_ErpPackagesGiftMerchandise ORDER BY ID");

const QString packageItemsOldSql = QStringLiteral(
    "SELECT Pgm_PackagesNumber, Pgm_ProductNumber, Pgm_ProductName "
    "FROM tb_ErpPackagesGiftMerchandise ORDER BY ID");

const QString thumbtacksSql = QStringLiteral(
    "SELECT ID, ThumbtackMark, DateTimeMark, ThumbtackType, ThumbtackTitle, ThumbtackInfo, "
    "ShopID, CreateDateTime, CreatePeople, UpdateDateTime, UpdatePeople FROM tb_ThumbtackRecord "
    "ORDER BY DateTimeMark, ID");

Result<int> intAt(const QVariantList& row, int col) {
    VTRY_ASSIGN(qint64 v, int64At(row, col));
    return static_cast<int>(v);
}

// Every row through `scan`; the first row that cannot be read fails the list.
template <typename Scan,
          typename T = typename std::invoke_result_t<Scan, const QVariantList&>::value_type>
Result<std::vector<T>> scanRows(const ResultSet& rs, Scan scan) {
    std::vector<T> list;
    list.reserve(rs.rows.size());
    for (const QVariantList& row : rs.rows) {
        VTRY_ASSIGN(auto item, scan(row));
        list.push_back(std::move(item));
    }
    return list;
}

Result<ErpProduct> scanProduct(const QVariantList& row) {
    ErpProduct p;
    VTRY_ASSIGN(p.ID, int64At(row, 0));
    p.Number = trimmedAt(row, 1);
    p.Name = trimmedAt(row, 2);
    p.Class = trimmedAt(row, 3);
    p.ClassName = trimmedAt(row, 4);
    p.Unit = trimmedAt(row, 5);
    VTRY_ASSIGN(p.CostPrice, microAt(row, 6));
    VTRY_ASSIGN(p.SalesPrice, microAt(row, 7));
    p.IsEnabled = flagAt(row, 8);
    p.Remark = trimmedAt(row, 9);
    p.CreateTime = nullTextAt(row, 10);
    return p;
}

}  // namespace

Result<std::vector<LegacyOrder>> ListAllOrders(Pool& pool) {
    VTRY_ASSIGN(bool hasReturn, HasColumn(pool, QStringLiteral("tb_ErpOrder"),
                                          QStringLiteral("Ord_IsReturnOrder")));
    const QString flag =
        hasReturn
            ? QStringLiteral("CASE WHEN Ord_IsReturnOrder = 1 THEN '1' ELSE '0' END AS IsReturn")
            : QStringLiteral("'0' AS IsReturn");
    VTRY_ASSIGN(ResultSet rs, pool.query(ordersSql.arg(flag)));
    std::vector<LegacyOrder> orders;
    orders.reserve(rs.rows.size());
    for (const QVariantList& row : rs.rows) {
        QString no = trimmedAt(row, 0);
        // The server trims blanks only; full-width ones are left for here.
        if (no.isEmpty()) continue;
        orders.push_back({no, nullTextAt(row, 1), flagAt(row, 2)});
    }
    return orders;
}

Result<ErpProductList> ListErpProducts(Pool& pool) {
    ErpProductList list;
    // A probe that cannot run is an error, never a false answer: the
    // products read without their class would land in 「未分类」.
    auto probe = pool.queryRow(productClassProbeSql);
    Result<qint64> counted = probe ? int64At(*probe, 0) : Result<qint64>(core::fail(probe.error()));
    if (!counted) return core::fail(core::errorf(classProbeFailure, counted.error()));
    const qint64 classColumns = *counted;
    const QString classPair =
        classColumns >= 2 ? QStringLiteral("Prod_Class, Prod_ClassName") : QStringLiteral("'', ''");
    VTRY_ASSIGN(ResultSet rs, pool.query(productsSql.arg(classPair)));
    VTRY_ASSIGN(list.Products, scanRows(rs, scanProduct));
    return list;
}

Result<QStringList> ListErpOrderScenicNames(Pool& pool) {
    VTRY_ASSIGN(ResultSet rs, pool.query(scenicNamesSql));
    QStringList names;
    for (const QVariantList& row : rs.rows) {
        QString name = trimmedAt(row, 0);
        if (!name.isEmpty()) names << name;
    }
    return names;
}

Result<std::vector<ErpScenery>> ListErpSceneries(Pool& pool) {
    VTRY_ASSIGN(ResultSet rs, pool.query(sceneriesSql));
    return scanRows(rs, [](const QVariantList& row) -> Result<ErpScenery> {
        ErpScenery s;
        VTRY_ASSIGN(s.ID, int64At(row, 0));
        s.Name = trimmedAt(row, 1);
        s.Type = trimmedAt(row, 2);
        s.Address = trimmedAt(row, 3);
        VTRY_ASSIGN(s.CostPrice, microAt(row, 4));
        VTRY_ASSIGN(s.SalesPrice, microAt(row, 5));
        s.IsDisabled = trimmedAt(row, 6) == u'1';
        s.Remark = trimmedAt(row, 7);
        s.CreateTime = nullTextAt(row, 8);
        return s;
    });
}

Result<std::vector<ErpPackage>> ListErpPackages(Pool& pool) {
    VTRY_ASSIGN(ResultSet rs, pool.query(packagesSql));
    return scanRows(rs, [](const QVariantList& row) -> Result<ErpPackage> {
        ErpPackage p;
        VTRY_ASSIGN(p.ID, int64At(row, 0));
        p.Number = trimmedAt(row, 1);
        p.Name = trimmedAt(row, 2);
        p.ClassName = trimmedAt(row, 3);
        VTRY_ASSIGN(p.UnitPrice, microAt(row, 4));
        p.IsDisabled = flagAt(row, 5);
        p.Remark = trimmedAt(row, 6);
        p.CreateTime = nullTextAt(row, 7);
        return p;
    });
}

Result<std::vector<ErpPackageItem>> ListErpPackageItems(Pool& pool) {
    auto rs = pool.query(packageItemsSql);
    // Only the server's answer that a column (or the table) is not there
    // tells an older schema; any other failure, a lost connection above all,
    // says nothing about the schema, and the old form would be taken for
    // good.
    if (!rs && !isNoSuchColumnOrTable(rs.error())) return core::fail(rs.error());
    if (rs) {
        return scanRows(*rs, [](const QVariantList& row) -> Result<ErpPackageItem> {
            ErpPackageItem it;
            VTRY_ASSIGN(it.GiveType, intAt(row, 0));
            it.PackageNumber = trimmedAt(row, 1);
            it.PackageCode = trimmedAt(row, 2);
            it.PackageName = trimmedAt(row, 3);
            it.ProductNumber = trimmedAt(row, 4);
            it.ProductName = trimmedAt(row, 5);
            VTRY_ASSIGN(it.Quantity, intAt(row, 6));
            VTRY_ASSIGN(it.IntoRegister, intAt(row, 7));
            VTRY_ASSIGN(it.IntoBottom, intAt(row, 8));
            return it;
        });
    }
    // Old schemas lack the give type, code, name and quantity columns: each
    // item is then one plain product of its package.
    VTRY_ASSIGN(ResultSet old, pool.query(packageItemsOldSql));
    return scanRows(old, [](const QVariantList& row) -> Result<ErpPackageItem> {
        ErpPackageItem it;
        it.GiveType = 0;
        it.PackageNumber = trimmedAt(row, 0);
        it.ProductNumber = trimmedAt(row, 1);
        it.ProductName = trimmedAt(row, 2);
        it.Quantity = 1;
        it.FromOldSchema = true;
        return it;
    });
}

Result<std::vector<Thumbtack>> ListThumbtacks(Pool& pool) {
    VTRY_ASSIGN(ResultSet rs, pool.query(thumbtacksSql));
    return scanRows(rs, [](const QVariantList& row) -> Result<Thumbtack> {
        Thumbtack t;
        VTRY_ASSIGN(t.ID, int64At(row, 0));
        t.Mark = trimmedAt(row, 1);
        VTRY_ASSIGN(t.DateMS, int64At(row, 2));
        // A pin without a type only loses its colour; the migration reads
        // every type but 1 as the ordinary one.
        VTRY_ASSIGN(std::optional<qint64> type, optInt64At(row, 3));
        t.Type = static_cast<int>(type.value_or(0));
        t.KindTitle = trimmedAt(row, 4);
        t.Info = nullTextAt(row, 5);
        t.ShopID = trimmedAt(row, 6);
        VTRY_ASSIGN(t.CreateMS, int64At(row, 7));
        t.CreateUser = trimmedAt(row, 8);
        VTRY_ASSIGN(t.UpdateMS, optInt64At(row, 9));
        t.UpdateUser = optTextAt(row, 10);
        return t;
    });
}

}  // namespace velmora::db
