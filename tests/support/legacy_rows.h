#pragma once
// Legacy rows built in memory as the legacy reader gives them (column name →
// text; a NULL column is absent), for tests that plan orders without the
// stand-in.

#include "erpsync/common/mapping.h"

#include <initializer_list>
#include <utility>

namespace velmora::testing {

inline erpsync::Row legacyRow(std::initializer_list<std::pair<const char*, QString>> cols) {
    erpsync::Row r;
    for (const auto& [col, value] : cols) r.insert(QString::fromLatin1(col), value);
    return r;
}

// One member card of a legacy customer; status "1" is an active card.
inline erpsync::Row memberCard(const QString& cust, const QString& cardNo,
                               const QString& money = QStringLiteral("0"),
                               const QString& created = {},
                               const QString& status = QStringLiteral("1")) {
    return legacyRow({{"Mc_CustomerNumber", cust},
                      {"Mc_CradNumber", cardNo},
                      {"Mc_Status", status},
                      {"Mc_Money", money},
                      {"Mc_CreateDatetime", created}});
}

}  // namespace velmora::testing
