#include "core/fspath.h"
#include "core/gofmt.h"
#include "db/mysql.h"
#include "db/mysql_photos.h"
#include "photo/importer/importer.h"
#include "photo/importer/round_numbers.h"
#include "photo/index/photosjson.h"
#include "snowflake/snowflake.h"

#include <QHash>
#include <QUuid>

#include <algorithm>
#include <filesystem>
#include <map>
#include <utility>

namespace velmora::photo::importer {

using core::errorf;
using core::gofmt;
using model::OrderPhotoRow;
using model::OrderPhotoSelectionRow;
using model::PhotoMeta;
using model::PhotoTrio;

namespace {

const QString kRaw = QStringLiteral("tavik-photo://raw/");
const QString kPreview = QStringLiteral("tavik-photo://preview/");
const QString kThumb = QStringLiteral("tavik-photo://thumb/");

void setPhotoID(OrderPhotoRow& row, PhotoMeta& meta, const QString& id) {
    row.PhotoID = id;
    row.OriginalPath = kRaw + id;
    row.PreviewPath = kPreview + id;
    row.ThumbPath = kThumb + id;
    meta.PhotoID = id;
}

// The UUID that ends a stored raw address, or empty when the address has
// another form.
QString idOfAddress(const QString& address) {
    if (!address.startsWith(kRaw)) return {};
    const QString id = address.mid(kRaw.size());
    return id.size() == 36 && !QUuid::fromString(id).isNull() ? id : QString();
}

using PhotoKey = std::pair<int, QString>;  // round, file name (the line is the call's)

// The rows and index records of one call, made in step with each other.
class planner {
public:
    planner(const Preview& p, const QString& now) : p_(p), now_(now) {}

    // A new photo of `trio` in `round`; its position in rows().
    qsizetype addPhoto(int round, const PhotoTrio& trio) {
        OrderPhotoRow row;
        row.ID = sf_.Next();
        row.TenantID = p_.TenantID;
        row.OrderID = p_.OrderID;
        row.OrderLineID = p_.LineID;
        row.ShootRound = round;
        row.FileName = trio.FileName;
        row.FileSize = trio.FileSize;
        row.Width = trio.Width;
        row.Height = trio.Height;
        row.MD5 = trio.MD5;
        row.PhotoStatus = QStringLiteral("active");
        row.SortNo = int(photos_.size());
        row.ImportedTime = now_;

        PhotoMeta meta;
        meta.TenantID = QString::number(p_.TenantID);
        meta.OrderID = QString::number(p_.OrderID);
        meta.OrderLineID = QString::number(p_.LineID);
        meta.ShootRound = round;
        meta.FileName = trio.FileName;
        meta.OriginalPath = trio.Original;
        meta.PreviewPath = trio.Preview;
        meta.ThumbPath = trio.Thumb;
        meta.FileSize = trio.FileSize;
        meta.MD5 = trio.MD5;
        meta.UpdatedAt = now_;

        setPhotoID(row, meta, QUuid::createUuid().toString(QUuid::WithoutBraces));
        photos_.push_back(std::move(row));
        metas_.push_back(std::move(meta));
        return qsizetype(photos_.size()) - 1;
    }

    // `byName`: the upper-cased photo name a legacy selection gave, which
    // renumber() may point at another photo of that name; empty for a
    // selection made by round and index.
    void addSelection(const OrderPhotoRow& photo, const QString& uid, const QString& name,
                      const QString& byName = QString()) {
        OrderPhotoSelectionRow s;
        s.ID = sf_.Next();
        s.TenantID = p_.TenantID;
        s.OrderID = p_.OrderID;
        s.OrderLineID = p_.LineID;
        s.ShootRound = photo.ShootRound;
        s.PhotoID = photo.ID;
        s.OrderLineProductUID = uid;
        s.ProductName = name;
        s.UsageType = QStringLiteral("product");
        s.SortNo = int(selections_.size());
        selections_.push_back(std::move(s));
        selectionNames_.push_back(byName);
    }

    // The photos as numberRounds found them. A legacy selection names a photo
    // by file name alone: where an earlier run stored one of that product and
    // name, it names that photo again; else it takes a photo imported before
    // over a new one, and the one made last (the highest round) among them.
    void renumber(const RoundNumbers& n, const std::vector<db::StoredLineSelection>& earlier) {
        std::map<qint64, size_t> byID;
        std::map<PhotoKey, size_t> byKey;
        for (size_t i = 0; i < photos_.size(); ++i) {
            photos_[i].ShootRound = n.PhotoRounds[i];
            metas_[qsizetype(i)].ShootRound = n.PhotoRounds[i];
            byID[photos_[i].ID] = i;
            byKey.try_emplace({photos_[i].ShootRound, photos_[i].FileName}, i);
        }
        std::map<std::pair<QString, QString>, size_t> chosen;  // product uid, upper name
        for (const db::StoredLineSelection& e : earlier) {
            if (const auto it = byKey.find({e.ShootRound, e.FileName}); it != byKey.end())
                chosen.try_emplace({e.ProductUID, e.FileName.toUpper()}, it->second);
        }
        std::vector<size_t> order(photos_.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            if (n.Recognised[a] != n.Recognised[b]) return !n.Recognised[a];
            return n.Recognised[a] && photos_[a].ShootRound < photos_[b].ShootRound;
        });
        QHash<QString, size_t> byName;
        for (const size_t i : order) byName.insert(photos_[i].FileName.toUpper(), i);
        for (size_t i = 0; i < selections_.size(); ++i) {
            OrderPhotoSelectionRow& s = selections_[i];
            size_t photo = byID.at(s.PhotoID);
            if (!selectionNames_[i].isEmpty()) {
                const auto before = chosen.find({s.OrderLineProductUID, selectionNames_[i]});
                photo = before != chosen.end() ? before->second
                                               : byName.value(selectionNames_[i], photo);
            }
            s.PhotoID = photos_[photo].ID;
            s.ShootRound = photos_[photo].ShootRound;
        }
    }

    std::vector<OrderPhotoRow>& photos() { return photos_; }
    QList<PhotoMeta>& metas() { return metas_; }
    std::vector<OrderPhotoSelectionRow>& selections() { return selections_; }

private:
    const Preview& p_;
    QString now_;
    snowflake::Snowflake sf_;
    std::vector<OrderPhotoRow> photos_;
    QList<PhotoMeta> metas_;
    std::vector<OrderPhotoSelectionRow> selections_;
    std::vector<QString> selectionNames_;  // beside selections_
};

// Gives every photo of the call the UUID already tied to its key: the one of
// the row InsertRowsTx will skip, else the index record's, else keeps its new
// one. Row and index are never changed here, so where they disagree the
// operator is told and both stay as they are.
void reuseKnownIDs(std::vector<OrderPhotoRow>& rows, QList<PhotoMeta>& metas,
                   const std::vector<db::StoredLinePhoto>& stored,
                   const QList<PhotoMeta>& lineRecords, const Logf& logf) {
    std::map<PhotoKey, QString> inRows;
    std::map<PhotoKey, bool> seenRow;
    for (const db::StoredLinePhoto& s : stored) {
        const PhotoKey key{s.ShootRound, s.FileName};
        if (seenRow[key]) continue;  // InsertRowsTx finds the first
        seenRow[key] = true;
        if (const QString id = idOfAddress(s.OriginalPath); !id.isEmpty()) inRows[key] = id;
    }
    std::map<PhotoKey, QString> inIndex;
    for (const PhotoMeta& m : lineRecords) {
        if (m.PhotoID.isEmpty()) continue;
        inIndex.try_emplace(PhotoKey{m.ShootRound, m.FileName},
                            m.PhotoID);  // merge keeps the first
    }
    std::map<PhotoKey, QString> inCall;
    for (size_t i = 0; i < rows.size(); ++i) {
        OrderPhotoRow& row = rows[i];
        const PhotoKey key{row.ShootRound, row.FileName};
        QString id;
        if (auto c = inCall.find(key); c != inCall.end()) {
            id = c->second;
        } else {
            const auto r = inRows.find(key);
            const auto x = inIndex.find(key);
            if (r != inRows.end()) {
                id = r->second;
                if (x != inIndex.end() && x->second != id) {
                    logf(
                        gofmt("  ⚠ 照片 %s（第%d次）photos.json 与数据库 photoId 不一致（%s / "
                              "%s），需人工核对",
                              row.FileName, row.ShootRound, x->second, id));
                }
            } else if (x != inIndex.end()) {
                id = x->second;
            } else {
                id = row.PhotoID;
            }
            inCall.emplace(key, id);
        }
        setPhotoID(row, metas[qsizetype(i)], id);
    }
}

RoundNumbers numberKnownRounds(const QList<PhotoMeta>& metas,
                               const std::vector<db::StoredLinePhoto>& stored,
                               const QList<PhotoMeta>& lineRecords) {
    auto of = [](const PhotoMeta& m) {
        return RoundPhoto{m.ShootRound, m.FileName, m.MD5, m.OriginalPath};
    };
    std::vector<RoundPhoto> planned, rows, records;
    for (const PhotoMeta& m : metas) planned.push_back(of(m));
    for (const db::StoredLinePhoto& s : stored)
        rows.push_back({s.ShootRound, s.FileName, s.MD5, QString()});
    for (const PhotoMeta& m : lineRecords) records.push_back(of(m));
    return numberRounds(planned, rows, records);
}

// Once per import: the round folders no longer follow the numbers the order
// was imported under.
void warnOfMovedRounds(const QString& orderNo, const Preview& p, const RoundNumbers& n,
                       const Logf& logf) {
    std::map<int, QString> folders;  // position → "order folder/round folder"
    auto label = [](const QString& folder) {
        const std::filesystem::path f = core::toPath(folder);
        return core::pathString(f.parent_path().filename()) + u'/' + core::pathString(f.filename());
    };
    for (const auto& [round, r] : p.Original.Rounds) folders.emplace(round, label(r.Folder));
    const std::map<int, int> selected = selectedRounds(p.Original, p.Selected);
    for (const auto& [round, r] : p.Selected.Rounds)
        folders.emplace(selected.at(round), label(r.Folder));
    QStringList moved;
    for (const auto& [position, number] : n.Rounds) {
        if (position != number)
            moved << gofmt("%s→第%d次", folders.count(position) ? folders.at(position) : QString(),
                           number);
    }
    if (moved.isEmpty()) return;
    logf(
        gofmt("⚠ 订单 %s 的轮次目录与导入时不同（%s）：已导入的照片按文件名与内容认出，"
              "沿用原轮次与记录，不再重复导入；新目录的照片按新轮次导入",
              orderNo, moved.join(QStringLiteral("、"))));
}

}  // namespace

QString Options::photosJSONPath() const {
    return PhotosJSONPath.empty() ? photosjson::DefaultPhotosJSONPath()
                                  : core::pathString(PhotosJSONPath);
}

core::Status Execute(Options opts, Preview p, const Logf& logf, ImportResult& result) {
    return Execute(std::move(opts), std::move(p), logf, result, core::systemClock());
}

core::Status Execute(Options opts, Preview p, const Logf& logf, ImportResult& result,
                     const core::Clock& clock) {
    logf(gofmt("【导入】Execute 开始：订单 %s，photos.json 路径=%s", opts.OrderNo,
               core::pathString(opts.PhotosJSONPath)));
    result = ImportResult{};
    result.OrderNo = opts.OrderNo;
    const QString now = core::timeText(clock());
    planner plan(p, now);

    // Originals, rounds in ascending number; only complete trios make photos.
    std::map<std::pair<int, QString>, qsizetype> byRoundIndex;
    for (const auto& [round, r] : p.Original.Rounds) {
        for (const PhotoTrio& t : r.Trios) {
            if (t.Complete) byRoundIndex[{round, t.Index}] = plan.addPhoto(round, t);
        }
    }
    result.PhotosScanned = int(plan.photos().size());
    logf(gofmt("【导入】生成原片照片行 %d 张（complete trio 数=%d）", result.PhotosScanned,
               p.Original.Complete));

    if (!p.SelectionsByProduct.empty()) {
        QHash<QString, QString> uidByName;
        for (const db::LineProduct& lp : p.Products) uidByName.insert(lp.ProductName, lp.UID);
        QHash<QString, qsizetype> byName;
        for (size_t i = 0; i < plan.photos().size(); ++i)
            byName.insert(plan.photos()[i].FileName.toUpper(), qsizetype(i));
        for (const db::ProductSelection& s : p.SelectionsByProduct) {
            const QString uid = uidByName.value(s.ProductName);
            int matched = 0;
            for (const QString& name : s.Photos) {
                const auto it = byName.constFind(name.toUpper());
                if (it == byName.constEnd()) {
                    logf(gofmt("  ⚠ 选片 %s：%s 未找到原片文件，跳过", s.ProductName, name));
                    continue;
                }
                plan.addSelection(plan.photos()[size_t(*it)], uid, s.ProductName, name.toUpper());
                ++matched;
            }
            if (!uid.isEmpty()) {
                logf(gofmt("  选片 [%s] %d 张匹配原片 %d 张（归属产品 uid=%s）", s.ProductName,
                           s.Photos.size(), matched, uid));
            } else {
                logf(gofmt("  选片 [%s] %d 张匹配原片 %d 张（按张数产品分组）", s.ProductName,
                           s.Photos.size(), matched));
            }
        }
        logf(gofmt("选片匹配到原片 %d 张", plan.selections().size()));
    } else {
        const std::map<int, int> rounds = selectedRounds(p.Original, p.Selected);
        for (const auto& [selectedRound, r] : p.Selected.Rounds) {
            const int round = rounds.at(selectedRound);
            for (const PhotoTrio& t : r.Trios) {
                const auto it = byRoundIndex.find({round, t.Index});
                const qsizetype at =
                    it != byRoundIndex.end() ? it->second : plan.addPhoto(round, t);
                plan.addSelection(plan.photos()[size_t(at)], p.ProductUID, p.ProductName);
            }
        }
    }
    logf(gofmt("【导入】选片行 %d 条（老库产品段=%d）", plan.selections().size(),
               p.SelectionsByProduct.size()));

    std::vector<OrderPhotoRow>& photos = plan.photos();
    std::vector<OrderPhotoSelectionRow>& selections = plan.selections();
    if (photos.empty()) return core::fail(QStringLiteral("未扫描到任何照片，请检查目录与订单号"));
    logf(gofmt("本订单将写入：照片 %d 张（原片 %d + 独立选片 %d），选片记录 %d 条", photos.size(),
               result.PhotosScanned, qsizetype(photos.size()) - result.PhotosScanned,
               selections.size()));

    const QString path = opts.photosJSONPath();
    result.PhotosJSONPath = core::toPath(path);

    // Declared before the pool, so the pool closes before the unlock.
    VTRY_ASSIGN(photosjson::PhotosLock lock, photosjson::LockPhotos(path, clock));

    logf(gofmt("【导入】读取现有 photos.json：%s", path));
    auto existing = photosjson::LoadPhotos(path);
    if (!existing)
        return core::fail(errorf("photos.json 预检失败（不写入）：%w", existing.error()));
    logf(gofmt("【导入】现有 photos.json 共 %d 条", existing->size()));

    // Before the index is touched: a dead database then leaves it as it was,
    // and the line's stored rows say which UUIDs the photos already have.
    logf(gofmt("写入数据库 ...（%s:%d）", opts.DBHost, opts.DBPort));
    auto pool = db::Open(opts.tavikEndpoint());
    if (!pool) return core::fail(errorf("数据库连接失败: %w", pool.error()));
    auto stored = db::ListLinePhotos(**pool, p.LineID);
    if (!stored) return core::fail(errorf("读取订单行已有照片失败: %w", stored.error()));
    auto lineRecords = existing->recordsOfLine(QString::number(p.LineID));
    if (!lineRecords)
        return core::fail(errorf("photos.json 预检失败（不写入）：%w", lineRecords.error()));
    const RoundNumbers numbers = numberKnownRounds(plan.metas(), *stored, *lineRecords);
    warnOfMovedRounds(opts.OrderNo, p, numbers, logf);
    auto earlier = db::ListLineSelections(**pool, p.LineID);
    if (!earlier) return core::fail(errorf("读取订单行已有选片失败: %w", earlier.error()));
    plan.renumber(numbers, *earlier);
    reuseKnownIDs(photos, plan.metas(), *stored, *lineRecords, logf);

    auto backup = photosjson::BackupPhotos(path, clock);
    if (!backup) return core::fail(errorf("备份 photos.json 失败: %w", backup.error()));
    if (!backup->isEmpty()) {
        result.BackupPath = core::toPath(*backup);
        logf(gofmt("已备份 photos.json → %s", *backup));
    }

    photosjson::MergeResult merged = photosjson::MergePhotos(std::move(*existing), plan.metas());
    if (auto saved = photosjson::SavePhotos(path, merged.Photos); !saved)
        return core::fail(errorf("写入 photos.json 失败: %w", saved.error()));
    logf(gofmt("photos.json 合并完成：新增 %d 条、跳过重复 %d 条，写回总条数 %d", merged.Added,
               merged.Duplicates, merged.Photos.size()));

    logf(gofmt("数据库已连接，开始事务写入 %d 条照片 + %d 条选片…", photos.size(),
               selections.size()));
    db::InsertRowsCounts counts;
    auto inserted = db::InsertRowsTx(**pool, photos, selections, counts);
    logf(gofmt("【导入】InsertRowsTx 返回：照片新增 %d/跳过 %d，选片新增 %d/跳过 %d，err=%v",
               counts.PhotosInserted, counts.PhotosSkipped, counts.SelectionsInserted,
               counts.SelectionsSkipped,
               inserted ? std::optional<core::Error>() : inserted.error()));
    if (!inserted) {
        return core::fail(
            errorf("写入数据库失败（photos.json 已写，可重跑续导）: %w", inserted.error()));
    }
    result.PhotosImported = counts.PhotosInserted;
    result.PhotosSkipped = counts.PhotosSkipped;
    result.SelectionsImported = counts.SelectionsInserted;
    result.SelectionsSkipped = counts.SelectionsSkipped;
    logf(gofmt("数据库写入完成：照片新增 %d、跳过 %d；选片新增 %d、跳过 %d", counts.PhotosInserted,
               counts.PhotosSkipped, counts.SelectionsInserted, counts.SelectionsSkipped));

    if (p.AlbumCount > 0 || p.NegativeCount > 0) {
        if (auto st = db::UpdateLineCounts(**pool, p.LineID, p.AlbumCount, p.NegativeCount); !st) {
            logf(gofmt("⚠ 同步订单行张数失败（%v），请手动设置 album_count/negative_count",
                       st.error()));
        } else {
            logf(gofmt("已同步订单行张数：入册 %d、入底 %d", p.AlbumCount, p.NegativeCount));
        }
    }
    return {};
}

}  // namespace velmora::photo::importer
