#pragma once
// Whole-table readers of the legacy database for the migrations. Each returns
// the complete list or an error, never a part of it, and never writes.
//
// Column conventions: texts NULL → "" and trimmed of Unicode white space
// unless noted; dates are "yyyy-MM-dd HH:mm:ss" texts (a date column's day
// alone, "" for NULL, not trimmed); money is rounded to cents by the server,
// NULL → 0, and one beyond Tavik's DECIMAL(12,2) fails the read; flags are
// true for 1.

#include "db/pool.h"

#include <optional>
#include <vector>

namespace velmora::db {

struct LegacyOrder {
    QString OrderNo;  // never empty
    QString CreateTime;
    bool IsReturn = false;  // false where the schema has no return flag
};

struct ErpProduct {
    qint64 ID = 0;
    QString Number;
    QString Name;
    QString Class;      // "" where the schema lacks the class columns
    QString ClassName;  // likewise
    QString Unit;
    qint64 CostPrice = 0;  // micro-units
    qint64 SalesPrice = 0;
    bool IsEnabled = false;
    QString Remark;
    QString CreateTime;
};

struct ErpProductList {
    std::vector<ErpProduct> Products;
};

struct ErpScenery {
    qint64 ID = 0;
    QString Name;
    QString Type;
    QString Address;
    qint64 CostPrice = 0;  // micro-units
    qint64 SalesPrice = 0;
    bool IsDisabled = false;  // the text column holds "1", blanks around it allowed
    QString Remark;
    QString CreateTime;
};

struct ErpPackage {
    qint64 ID = 0;
    QString Number;  // the package number that package items refer to
    QString Name;
    QString ClassName;
    qint64 UnitPrice = 0;  // micro-units
    bool IsDisabled = false;
    QString Remark;
    QString CreateTime;
};

struct ErpPackageItem {
    int GiveType = -1;  // -1 when NULL; 0 on old schemas
    QString PackageNumber;
    QString PackageCode;  // "" on old schemas
    QString PackageName;  // "" on old schemas
    QString ProductNumber;
    QString ProductName;
    int Quantity = 0;      // 0 when NULL; 1 on old schemas
    int IntoRegister = 0;  // photos into the album
    int IntoBottom = 0;    // photos as negatives
    // Read by the fallback for old schemas: only the package number ties the
    // item to its package.
    bool FromOldSchema = false;
};

// A calendar pin. Times are milliseconds since the Unix epoch.
struct Thumbtack {
    qint64 ID = 0;
    QString Mark;
    qint64 DateMS = 0;  // the pinned day
    int Type = 0;       // 0 when NULL
    QString KindTitle;
    QString Info;  // as stored, not trimmed
    QString ShopID;
    qint64 CreateMS = 0;
    QString CreateUser;
    std::optional<qint64> UpdateMS;
    std::optional<QString> UpdateUser;  // as stored
};

// All orders with a non-blank number, by number.
Result<std::vector<LegacyOrder>> ListAllOrders(Pool& pool);
// The class columns are read when the schema has both; a probe for them
// that cannot run fails the read.
Result<ErpProductList> ListErpProducts(Pool& pool);
// The distinct scenic-spot names used in shootings, in the server's order.
Result<QStringList> ListErpOrderScenicNames(Pool& pool);
Result<std::vector<ErpScenery>> ListErpSceneries(Pool& pool);
Result<std::vector<ErpPackage>> ListErpPackages(Pool& pool);
// Falls back to number and product columns alone on schemas that lack the
// give type, code, name or quantity columns: only when the server answers
// that a column or the table is not there (db::ErrNoSuchColumnOrTable); any
// other failure of the first statement is returned.
Result<std::vector<ErpPackageItem>> ListErpPackageItems(Pool& pool);
// All pins of every shop, by day and id.
Result<std::vector<Thumbtack>> ListThumbtacks(Pool& pool);

}  // namespace velmora::db
