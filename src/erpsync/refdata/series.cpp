#include "erpsync/refdata/series.h"

#include "core/gofmt.h"
#include "core/jsonescape.h"
#include "core/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace velmora::erpsync {

using core::gofmt;
using core::truncRunes;

namespace {

const QString kArchiveName = QStringLiteral("通用服装");
const QString kArchiveType = QStringLiteral("common");
const QString kArchivePinyin = QStringLiteral("tyfz");
const QString kServiceType = QStringLiteral("product");

constexpr int kShootRounds = 3;
constexpr int kProducts = 0;

// The series an item belongs to, "" when none. Items read by the old
// three-column fallback carry neither package code nor package name, only the
// package number; the number is what the packages' own number matches, so they
// find their series through it and old stores keep their package contents.
QString seriesNameOf(const db::ErpPackageItem& item, const packageIndex& idx) {
    if (item.FromOldSchema) return idx.pkgNameByNum.value(item.PackageNumber);
    if (QString byCode = idx.pkgNameByNum.value(item.PackageCode); !byCode.isEmpty()) {
        return byCode;
    }
    const QString byName = truncRunes(item.PackageName, 100);
    return idx.pkgNameSet.contains(byName) ? byName : QString();
}

shootRound roundOf(const db::ErpPackageItem& item) {
    shootRound r;
    r.Album = std::max(item.IntoRegister, 0);
    // 0 and -1 alike mean every negative goes to the customer.
    r.Negative = item.IntoBottom >= 1 ? item.IntoBottom : -1;
    r.AllSend = item.IntoBottom < 1 ? 1 : 0;
    r.Costumes = item.Quantity;
    return r;
}

db::SeriesLineCostumeRow costumeRow(planRun& run, qint64 seriesID, qint64 lineID,
                                    std::optional<qint64> archive, int quantity) {
    return {run.sf.Next(),       run.tenant,   seriesID, lineID,
            archive.value_or(0), kArchiveName, quantity, 0};
}

}  // namespace

shootCountName normShootCountName(const db::ErpPackageItem& item) {
    static const QString ordinals[] = {
        QStringLiteral("第一次"), QStringLiteral("第二次"), QStringLiteral("第三次"),
        QStringLiteral("第四次"), QStringLiteral("第五次"), QStringLiteral("第六次"),
    };
    const QString name = core::trimSpace(item.ProductName);
    for (int n = 1; n <= 6; ++n) {
        if (name.startsWith(ordinals[n - 1])) return {gofmt("拍摄%d次", n), n};
    }
    if (!name.isEmpty()) return {truncRunes(name, 64), 1};
    // Old stores numbered the shoot products instead of naming them.
    static const QHash<QString, int> byNumber{{"7", 1}, {"8", 2}, {"9", 3}, {"13", 4}};
    if (const int n = byNumber.value(core::trimSpace(item.ProductNumber)); n > 0) {
        return {gofmt("拍摄%d次", n), n};
    }
    return {kFirstShoot, 1};
}

void planSeries(planRun& run, seriesPlanState& st, const std::vector<db::ErpPackage>& packages) {
    for (const db::ErpPackage& pkg : packages) {
        const QString name = truncRunes(pkg.Name, 100);
        if (name.isEmpty()) {
            ++run.res.Series.Empty;
            run.logf(gofmt("  套系 #%s 老库中无名称，跳过（新库套系名必填）", pkg.Number));
            continue;
        }
        if (run.existSeries.contains(name)) {
            ++run.res.Series.Skipped;
            continue;
        }
        const qint64 id = run.sf.Next();
        run.existSeries.insert(name, id);
        st.newSeries.insert(id);
        const QString category = pkg.ClassName.isEmpty() ? kUncategorised : pkg.ClassName;
        db::SeriesRow row;
        row.ID = id;
        row.TenantID = run.tenant;
        row.SeriesName = name;
        row.L1CategoryID = run.seriesCats.get(category);
        row.L1CategoryName = category;
        row.SalePrice = pkg.UnitPrice;
        row.ShelfStatus = pkg.IsDisabled ? 0 : 1;
        row.Sort = static_cast<int>(run.rows.Series.size());
        row.Remark = truncRunes(pkg.Remark, 500);
        row.CreateTime = normDateTime(pkg.CreateTime);
        run.rows.Series.push_back(std::move(row));
        run.logf(gofmt("  套系 %s（老库编号 %s，分类「%s」）", name, pkg.Number, category));
    }
}

packageIndex buildPackageIndex(const std::vector<db::ErpPackage>& packages,
                               const QHash<QString, qint64>& existSeries) {
    packageIndex idx;
    for (const db::ErpPackage& pkg : packages) {
        const QString name = truncRunes(pkg.Name, 100);
        if (!pkg.Number.isEmpty()) idx.pkgNameByNum.insert(pkg.Number, name);
        if (name.isEmpty()) continue;
        idx.pkgNameSet.insert(name);
        if (auto id = existSeries.constFind(name); id != existSeries.cend()) {
            idx.seriesNameByID[*id] = name;
        }
    }
    return idx;
}

void planPackageItems(planRun& run, seriesPlanState& st, const packageIndex& idx,
                      const std::vector<db::ErpPackageItem>& items) {
    QSet<qint64> contentOverruled;
    for (const db::ErpPackageItem& item : items) {
        if (item.GiveType != kProducts && item.GiveType != kShootRounds) continue;
        const QString seriesName = seriesNameOf(item, idx);
        const auto series =
            seriesName.isEmpty() ? run.existSeries.cend() : run.existSeries.constFind(seriesName);
        if (series == run.existSeries.cend()) {
            if (item.GiveType == kProducts) ++run.res.SeriesItemsMissed;
            continue;
        }
        const qint64 seriesID = *series;

        if (item.GiveType == kShootRounds) {
            const shootCountName sc = normShootCountName(item);
            seriesItems& si = st.bySeries[seriesID];
            if (si.first.contains(sc.name)) continue;
            si.shootNames << sc.name;
            si.shootOrder.insert(sc.name, sc.order);
            si.first.insert(sc.name, roundOf(item));
            continue;
        }

        // The store's own service lines win over the package contents.
        if (run.store.seriesHasContent.contains(seriesID)) {
            if (!contentOverruled.contains(seriesID)) {
                contentOverruled.insert(seriesID);
                ++run.res.SeriesHasContent;
            }
            continue;
        }
        const auto byNumber = run.productNameByNumber.constFind(item.ProductNumber);
        const QString productName = byNumber != run.productNameByNumber.cend()
                                        ? *byNumber
                                        : truncRunes(item.ProductName, 100);
        // A store product without a name is no product a package can mean.
        const auto product =
            productName.isEmpty() ? run.productIDs.cend() : run.productIDs.constFind(productName);
        if (product == run.productIDs.cend()) {
            ++run.res.SeriesItemsMissed;
            continue;
        }
        seriesItems& si = st.bySeries[seriesID];
        if (!si.content) si.content = seriesContent{seriesName, {}, {}};
        if (!si.content->quantity.contains(*product)) si.content->order.push_back(*product);
        si.content->quantity[*product] += item.Quantity < 1 ? 1 : item.Quantity;
    }
}

std::optional<qint64> planCostumeArchive(planRun& run, const seriesPlanState& st) {
    bool needed = !run.store.costumeRowIDs.empty();
    for (const auto& [id, si] : st.bySeries) {
        for (const shootRound& r : si.first) needed = needed || r.Costumes > 0;
    }
    if (!needed) return std::nullopt;

    qint64 archive = run.store.clothingIDs.value(kArchiveName);
    if (!run.store.clothingIDs.contains(kArchiveName)) {
        archive = run.sf.Next();
        run.rows.Clothes.push_back({archive, run.tenant, kArchiveName, kArchiveType,
                                    static_cast<int>(run.store.clothingIDs.size()),
                                    kArchivePinyin});
        run.res.ClothingNew = 1;
        run.logf(gofmt("  服装管理：新建档案「%s」（老库服装套数无处可挂，统一挂到它上面）",
                       kArchiveName));
    }
    std::vector<qint64> rowIDs = run.store.costumeRowIDs;
    std::sort(rowIDs.begin(), rowIDs.end());
    for (qint64 rowID : rowIDs) {
        run.rows.SeriesLineCostumeFixes.push_back({rowID, run.tenant, archive, kArchiveName});
        ++run.res.CostumeFixes;
    }
    return archive;
}

void planShootCounts(planRun& run, const seriesPlanState& st, const packageIndex& idx,
                     std::optional<qint64> archive) {
    static const seriesItems none;
    for (const auto& [seriesID, seriesName] : idx.seriesNameByID) {
        const auto found = st.bySeries.find(seriesID);
        const seriesItems& si = found != st.bySeries.end() ? found->second : none;

        QStringList desired = si.shootNames;
        QHash<QString, int> order = si.shootOrder;
        if (desired.isEmpty()) {
            desired << kFirstShoot;
        } else if (!desired.contains(kFirstShoot)) {
            desired.prepend(kFirstShoot);
            order.insert(kFirstShoot, 0);
        }
        std::stable_sort(desired.begin(), desired.end(), [&](const QString& a, const QString& b) {
            return order.value(a) < order.value(b);
        });

        for (int i = 0; i < desired.size(); ++i) {
            if (run.shootDict.contains(desired[i])) continue;
            const qint64 id = run.sf.Next();
            run.rows.ShootCounts.push_back({id, run.tenant, desired[i], i});
            run.shootDict.insert(desired[i], id);
            ++run.res.ShootCountNew;
        }

        // An enabled, non-empty setting is the store's own choice.
        const auto info = run.store.seriesShoot.constFind(seriesID);
        if (st.newSeries.contains(seriesID) || info == run.store.seriesShoot.cend() ||
            !info->Enabled || info->Counts.isEmpty()) {
            run.rows.SeriesShootUpds.push_back({seriesID, run.tenant, shootCountsJSON(desired)});
            ++run.res.ShootSeries;
            if (desired.size() > 1) ++run.res.ShootMulti;
        }

        const QHash<QString, db::SeriesLineRef> lines = run.store.existingLines.value(seriesID);
        for (int j = 0; j < desired.size(); ++j) {
            const QString& name = desired[j];
            const auto roundIt = si.first.constFind(name);
            const shootRound* round = roundIt != si.first.cend() ? &*roundIt : nullptr;

            if (auto line = lines.constFind(name); line != lines.cend()) {
                if (line->ShootCountID == 0 && run.shootDict.contains(name)) {
                    run.rows.SeriesLineIDFixes.push_back(
                        {line->ID, run.tenant, run.shootDict.value(name)});
                    ++run.res.ShootLineFixes;
                }
                if (!round) continue;
                if (line->NegativeZero) {
                    run.rows.SeriesLineAllSendFixes.push_back({line->ID, run.tenant});
                    ++run.res.ShootAllSendFix;
                }
                if (!line->HasMetrics) {
                    run.rows.SeriesLineMetrics.push_back(
                        {line->ID, run.tenant, round->Album, round->Negative, round->AllSend});
                    ++run.res.ShootMetrics;
                }
                if (round->Costumes > 0 && !run.store.costumeLines.contains(line->ID)) {
                    run.rows.SeriesLineCostumes.push_back(
                        costumeRow(run, seriesID, line->ID, archive, round->Costumes));
                    ++run.res.ShootCostumes;
                }
                continue;
            }

            db::SeriesLineRow row;
            row.ID = run.sf.Next();
            row.TenantID = run.tenant;
            row.SeriesID = seriesID;
            row.ShootCountID = run.shootDict.value(name);
            row.ShootCountName = name;
            row.ServiceType = kServiceType;
            row.Sort = j;
            if (round) {
                row.AlbumCount = round->Album;
                row.NegativeCount = round->Negative;
                row.NegativeAllSend = round->AllSend;
                ++run.res.ShootMetrics;
            }
            run.rows.SeriesLines.push_back(row);
            ++run.res.ShootLinesAdded;
            ++run.res.SeriesLines;
            if (round && round->Costumes > 0) {
                run.rows.SeriesLineCostumes.push_back(
                    costumeRow(run, seriesID, row.ID, archive, round->Costumes));
                ++run.res.ShootCostumes;
            }

            if (j != 0 || run.store.seriesHasContent.contains(seriesID) || !si.content) continue;
            const seriesContent& content = *si.content;
            for (size_t k = 0; k < content.order.size(); ++k) {
                const qint64 productID = content.order[k];
                run.rows.SeriesLineProds.push_back({run.sf.Next(), run.tenant, seriesID, row.ID,
                                                    productID, static_cast<int>(k),
                                                    content.quantity.value(productID), QString()});
            }
            ++run.res.SeriesFilled;
            run.res.SeriesProducts += static_cast<int>(content.order.size());
            run.logf(gofmt("  套系 %s：补 %d 个商品", seriesName, content.order.size()));
        }
        if (desired.size() > 1) {
            run.logf(
                gofmt("  套系 %s：拍摄次数 %s", seriesName, desired.join(QStringLiteral(" / "))));
        }
    }
}

QString shootCountsJSON(const QStringList& names) {
    nlohmann::json array = nlohmann::json::array();
    for (const QString& n : names) array.push_back(n.toStdString());
    const std::string compact =
        array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return QString::fromStdString(core::escapeJSONMarkup(compact));
}

}  // namespace velmora::erpsync
