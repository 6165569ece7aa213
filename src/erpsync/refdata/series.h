#pragma once
// The series half of the reference-data planning: legacy packages become
// series, their give-type-3 items the series' shoot counts (one service line
// each, with album and negative counts and costume sets), their give-type-0
// items the products on the first line.
//
// Internal to the stage; the steps run in the order declared here, on one
// planRun that the product and scenic steps filled before.

#include "erpsync/refdata/basedata.h"

#include <map>
#include <optional>

namespace velmora::erpsync {

// The state of one planning run, shared by all its steps.
struct planRun {
    const storeState& store;
    snowflake::Snowflake& sf;
    qint64 tenant;
    const Logf& logf;
    db::BaseDataRows& rows;
    BaseDataResult& res;
    categoryAlloc& seriesCats;

    // Product name → id: the store's products and every product planned.
    QHash<QString, qint64> productIDs;
    // Legacy product number → cut product name.
    QHash<QString, QString> productNameByNumber;
    // Series name → id: the store's series and every series planned.
    QHash<QString, qint64> existSeries;
    // Shoot-count name → id: the store's (shared ones included) and those planned.
    QHash<QString, qint64> shootDict;
};

// The content of one shoot, from a give-type-3 item.
struct shootRound {
    std::optional<int> Album;
    std::optional<int> Negative;  // -1: all negatives sent
    int AllSend = 0;
    int Costumes = 0;
};

// The products of one series, from its give-type-0 items.
struct seriesContent {
    QString name;
    std::vector<qint64> order;    // product ids, first seen first
    QHash<qint64, int> quantity;  // summed
};

// What the package items say about one series.
struct seriesItems {
    QStringList shootNames;            // first seen first
    QHash<QString, int> shootOrder;    // name → order number
    QHash<QString, shootRound> first;  // name → its first shoot round
    std::optional<seriesContent> content;
};

struct seriesPlanState {
    std::map<qint64, seriesItems> bySeries;
    QSet<qint64> newSeries;
};

struct packageIndex {
    QHash<QString, QString> pkgNameByNum;      // package number → series name
    QSet<QString> pkgNameSet;                  // series names of the packages
    std::map<qint64, QString> seriesNameByID;  // ascending ids
};

struct shootCountName {
    QString name;
    int order = 1;
};
shootCountName normShootCountName(const db::ErpPackageItem& item);

// The first shoot of every series.
inline const QString kFirstShoot = QStringLiteral("拍摄1次");
// The category of what the legacy store left without one.
inline const QString kUncategorised = QStringLiteral("未分类");

void planSeries(planRun& run, seriesPlanState& st, const std::vector<db::ErpPackage>& packages);
packageIndex buildPackageIndex(const std::vector<db::ErpPackage>& packages,
                               const QHash<QString, qint64>& existSeries);
void planPackageItems(planRun& run, seriesPlanState& st, const packageIndex& idx,
                      const std::vector<db::ErpPackageItem>& items);
// The id of the common costume archive when one is needed (found or
// planned), with the fixes of the store's costume rows that lack it.
std::optional<qint64> planCostumeArchive(planRun& run, const seriesPlanState& st);
void planShootCounts(planRun& run, const seriesPlanState& st, const packageIndex& idx,
                     std::optional<qint64> archive);

// The shoot-count setting as stored: a compact JSON array of the names.
QString shootCountsJSON(const QStringList& names);

}  // namespace velmora::erpsync
