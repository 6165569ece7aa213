#pragma once
// Small legacy stores and store states for the planning tests, which run
// without a database.

#include "erpsync/refdata/basedata.h"

#include <QStringList>

#include <atomic>

namespace velmora::testing {

inline db::ErpProduct product(const QString& number, const QString& name,
                              const QString& className = {}) {
    db::ErpProduct p;
    p.Number = number;
    p.Name = name;
    p.ClassName = className;
    return p;
}

inline db::ErpScenery scenery(qint64 id, const QString& name, const QString& type = {}) {
    db::ErpScenery s;
    s.ID = id;
    s.Name = name;
    s.Type = type;
    return s;
}

inline db::ErpPackage package(const QString& number, const QString& name) {
    db::ErpPackage p;
    p.Number = number;
    p.Name = name;
    return p;
}

// A shoot-round item (give type 3) of the package with code `code`.
inline db::ErpPackageItem shootItem(const QString& code, const QString& productName,
                                    int intoRegister = 0, int intoBottom = 0, int quantity = 0) {
    db::ErpPackageItem it;
    it.GiveType = 3;
    it.PackageCode = code;
    it.ProductName = productName;
    it.IntoRegister = intoRegister;
    it.IntoBottom = intoBottom;
    it.Quantity = quantity;
    return it;
}

// A product item (give type 0) of the package with code `code`.
inline db::ErpPackageItem productItem(const QString& code, const QString& productNumber,
                                      const QString& productName, int quantity = 1) {
    db::ErpPackageItem it;
    it.GiveType = 0;
    it.PackageCode = code;
    it.ProductNumber = productNumber;
    it.ProductName = productName;
    it.Quantity = quantity;
    return it;
}

// Ids strictly increase from call to call and never repeat between tests.
inline std::unique_ptr<snowflake::Snowflake> testIDs() {
    static std::atomic<int64_t> ms{snowflake::epoch + 1000};
    return std::make_unique<snowflake::Snowflake>(
        0, 0, [] { return ms.fetch_add(1); }, snowflake::newSequencer());
}

struct planned {
    erpsync::baseDataPlan plan;
    QStringList log;

    const db::BaseDataRows& rows() const { return plan.rows; }
    const erpsync::BaseDataResult& res() const { return plan.res; }
};

constexpr qint64 kPlanTenant = 7;

inline planned planOf(const erpsync::legacyBaseData& legacy,
                      const erpsync::storeState& store = {}) {
    planned out;
    auto sf = testIDs();
    const erpsync::Logf logf = [&out](const QString& line) { out.log << line; };
    out.plan = erpsync::planBaseData(legacy, store, *sf, kPlanTenant, logf);
    return out;
}

}  // namespace velmora::testing
