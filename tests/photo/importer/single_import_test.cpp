#include "importer_fixture.h"
#include "platform/diskspace.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>

using namespace velmora;
using photo::importer::Execute;
using photo::importer::Options;
using photo::importer::Preview;
using velmora::testing::ImporterTest;

namespace fs = std::filesystem;

namespace {

std::string text(const core::Error& e) {
    return e.text().toStdString();
}

const QString kLegacyUnconfigured = QStringLiteral("⚠ 未配置老系统 SQL Server 连接：");

TEST_F(ImporterTest, PreviewOfAnOrderTheStoreLacksFailsBeforeAnyScan) {
    trio(originals(), "ET230529013", "内景", "0001");
    auto p = preview(options());
    ASSERT_FALSE(p);
    EXPECT_TRUE(p.error().text().startsWith("未找到订单 ET230529013（请确认订单号）："))
        << text(p.error());
    EXPECT_TRUE(p.error().is(db::ErrNoRows));
    EXPECT_FALSE(loggedStarting("扫描原片根目录"));
}

TEST_F(ImporterTest, PreviewWithoutLegacyScansEveryFolderAndCountsSelectionsFromTheFolder) {
    storeOrder();
    trio(originals(), "ET230529013", "内景", "0001");
    trio(originals(), "ET230529013", "内景", "0002", /*complete=*/false);
    trio(originals(), "ET230529013-补拍", "外景", "0003");
    trio(selections(), "ET230529013", "内景", "0001");  // its original is complete
    trio(selections(), "ET230529013", "内景", "0002");  // its original is not
    trio(selections(), "ET230529013", "内景", "0009");  // it has none

    auto p = preview(options(/*withLegacy=*/false));
    ASSERT_TRUE(p) << text(p.error());
    EXPECT_TRUE(loggedStarting(kLegacyUnconfigured));
    EXPECT_EQ(p->Original.Rounds.size(), 2u);
    EXPECT_EQ(p->PhotosToImport, 2);
    EXPECT_EQ(p->Selections, 3);
    // The incomplete original makes no photo, so its selection becomes one.
    EXPECT_EQ(p->PhotosToImportIfNoMatch, 2);
    EXPECT_EQ(p->ProductUID, "uid-album");
    EXPECT_EQ(p->ProductName, "十寸相册");
    EXPECT_EQ(p->Products.size(), 2u);
    EXPECT_EQ(p->OrderID, kOrder);
    EXPECT_EQ(p->LineID, kLine);
    EXPECT_EQ(p->TenantID, kTenant);
    EXPECT_TRUE(logged("选片归属产品：十寸相册（uid-album）"));
    EXPECT_TRUE(logged("  第1次：照片 2 张（三份齐全 1），不完整 1 条"));
}

TEST_F(ImporterTest, PreviewWithLegacyFiltersRoundsByBatchNameAndReadsSelections) {
    storeOrder(kOrderNo, kOrder, /*withProducts=*/false);
    legacySql(R"(
INSERT INTO tb_ErpOrdersPhotography (ID, Ordpg_Number, Ordpg_ViceNumber, Ordpg_Sights) VALUES
    (1, 'ET230529013', 'ET230529013_1', '内景');
INSERT INTO tb_ErpOrderDigital (ID, Ordv_Number, Ordv_SelectionFilm, Ordv_IntoRegisterQuantity,
    Ordv_IntoRegisterAddPickQuantity, Ordv_IntoBottomQuantity, Ordv_IntoBottomAddPickQuantity)
    VALUES (1, 'ET230529013', '十寸相册?u1:IMG_0001.jpg?img_0003.jpg|摆台?u2:IMG_0001.jpg',
            20, 10, 5, NULL);
)");
    trio(originals(), "ET230529013", "内景", "0001");
    trio(originals(), "ET230529013", "外景", "0003");
    trio(selections(), "ET230529013", "内景", "0001");

    auto p = preview(options());
    ASSERT_TRUE(p) << text(p.error());
    EXPECT_TRUE(logged("已连接老库 legacy.test:1433/StoreDb"));
    EXPECT_TRUE(logged("老库批次（景点/轮次）：内景"));
    EXPECT_TRUE(logged("  老库选片 [十寸相册]：2 张（uid=u1）"));
    EXPECT_TRUE(logged("  老库选片 [摆台]：1 张（uid=u2）"));
    EXPECT_TRUE(logged("老库入册 30 张、入底 5 张（将同步订单行张数）"));
    EXPECT_TRUE(logged("⚠ 订单行 1000 无商品：选片归属按产品段名分组（uid 留空），照片照常导入"));
    ASSERT_EQ(p->Original.Rounds.size(), 1u);  // 外景 is no batch of the order
    EXPECT_EQ(p->PhotosToImport, 1);
    EXPECT_EQ(p->Selections, 3);
    EXPECT_EQ(p->PhotosToImportIfNoMatch, 0);
    EXPECT_EQ(p->SelectionsByProduct.size(), 2u);
    EXPECT_EQ(p->AlbumCount, 30);
    EXPECT_EQ(p->NegativeCount, 5);
    EXPECT_EQ(p->ProductUID, "");
}

TEST_F(ImporterTest, LegacySelectionsNameOriginalsWhateverTheirCaseAndBelongToLineProducts) {
    storeOrder();
    legacySql(R"(
INSERT INTO tb_ErpOrderDigital (ID, Ordv_Number, Ordv_SelectionFilm, Ordv_IntoRegisterQuantity,
    Ordv_IntoBottomQuantity) VALUES
    (1, 'ET230529013', '十寸相册?x:img_0001.JPG?IMG_0002.jpg?IMG_0404.jpg|摆台?y:IMG_0001.jpg|赠品?z:Img_0001.jpg',
     30, 0);
)");
    trio(originals(), "ET230529013", "内景", "0001");
    trio(originals(), "ET230529013", "内景", "0002", /*complete=*/false);
    trio(selections(), "ET230529013", "内景", "0007");  // not used with legacy selections

    model::ImportResult r;
    auto st = import(options(), r);
    ASSERT_TRUE(st) << text(st.error());
    EXPECT_TRUE(logged("⚠ 老库未读到批次名（<nil>），批次按目录名顺序扫描"));
    EXPECT_TRUE(logged("  ⚠ 选片 十寸相册：IMG_0002.jpg 未找到原片文件，跳过"));
    EXPECT_TRUE(logged("  ⚠ 选片 十寸相册：IMG_0404.jpg 未找到原片文件，跳过"));
    EXPECT_TRUE(logged("  选片 [十寸相册] 3 张匹配原片 1 张（归属产品 uid=uid-album）"));
    EXPECT_TRUE(logged("  选片 [赠品] 1 张匹配原片 1 张（按张数产品分组）"));
    EXPECT_TRUE(logged("选片匹配到原片 3 张"));
    EXPECT_TRUE(logged("已同步订单行张数：入册 30、入底 0"));

    EXPECT_EQ(r.PhotosScanned, 1);
    EXPECT_EQ(r.PhotosImported, 1);
    EXPECT_EQ(r.SelectionsImported, 3);
    const std::string photoID = scalar("SELECT id FROM biz_order_photo").toStdString();
    EXPECT_EQ(rows("SELECT photo_id, order_line_product_uid, product_name, usage_type, sort_no, "
                   "shoot_round FROM biz_order_photo_selection ORDER BY sort_no"),
              (Rows{{photoID, "uid-album", "十寸相册", "product", "0", "1"},
                    {photoID, "uid-frame", "摆台", "product", "1", "1"},
                    {photoID, "", "赠品", "product", "2", "1"}}));
    // Album 30, negatives 0: only the album count is set.
    EXPECT_EQ(rows("SELECT album_count, negative_count FROM biz_order_line"),
              (Rows{{"30", "NULL"}}));
    expectAddressesResolve();
}

TEST_F(ImporterTest, FolderSelectionsLinkToCompleteOriginalsOrBecomePhotosOfTheirOwn) {
    storeOrder();
    trio(originals(), "ET230529013", "内景", "0001");
    trio(originals(), "ET230529013", "内景", "0002", /*complete=*/false);
    trio(selections(), "ET230529013", "内景", "0001");
    trio(selections(), "ET230529013", "内景", "0002");
    trio(selections(), "ET230529013", "内景", "0003", /*complete=*/false);

    // The lock is held while the rows are written.
    std::optional<bool> lockedWhileWriting;
    auto logf = [&](const QString& line) {
        log << line;
        if (line.startsWith("数据库已连接")) lockedWhileWriting = fs::exists(lockPath());
    };
    const Options o = options(/*withLegacy=*/false);
    auto p = photo::importer::ScanAndPreview(o, logf);
    ASSERT_TRUE(p) << text(p.error());
    model::ImportResult r;
    const QDateTime at(QDate(2025, 3, 7), QTime(9, 5, 3));
    auto st = Execute(o, *p, logf, r, [&] { return at; });
    ASSERT_TRUE(st) << text(st.error());
    ASSERT_TRUE(lockedWhileWriting.has_value());
    EXPECT_TRUE(*lockedWhileWriting);
    EXPECT_FALSE(fs::exists(lockPath()));

    EXPECT_TRUE(logged("本订单将写入：照片 3 张（原片 1 + 独立选片 2），选片记录 3 条"));
    EXPECT_EQ(r.PhotosScanned, 1);
    EXPECT_EQ(r.PhotosImported, 3);
    EXPECT_EQ(r.SelectionsImported, 3);
    EXPECT_EQ(r.PhotosJSONPath, indexPath());
    EXPECT_EQ(rows("SELECT file_name, sort_no, photo_status, imported_time FROM biz_order_photo "
                   "ORDER BY sort_no"),
              (Rows{{"IMG_0001.jpg", "0", "active", "2025-03-07 09:05:03"},
                    {"IMG_0002.jpg", "1", "active", "2025-03-07 09:05:03"},
                    {"IMG_0003.jpg", "2", "active", "2025-03-07 09:05:03"}}));
    EXPECT_EQ(rows("SELECT p.file_name, s.order_line_product_uid, s.product_name FROM "
                   "biz_order_photo_selection s JOIN biz_order_photo p ON p.id = s.photo_id "
                   "ORDER BY s.sort_no"),
              (Rows{{"IMG_0001.jpg", "uid-album", "十寸相册"},
                    {"IMG_0002.jpg", "uid-album", "十寸相册"},
                    {"IMG_0003.jpg", "uid-album", "十寸相册"}}));

    const QList<model::PhotoMeta> idx = index();
    ASSERT_EQ(idx.size(), 3);
    const QString orig = core::pathString(originals());
    const QString sel = core::pathString(selections());
    EXPECT_TRUE(idx[0].OriginalPath.startsWith(orig));  // linked: the original's files
    EXPECT_TRUE(idx[1].OriginalPath.startsWith(sel));   // independent: the selection's
    EXPECT_TRUE(idx[1].ThumbPath.startsWith(sel));
    EXPECT_TRUE(idx[2].PreviewPath.startsWith(sel));
    EXPECT_EQ(idx[2].ThumbPath, "");  // the incomplete selected trio
    for (const model::PhotoMeta& m : idx) {
        EXPECT_EQ(m.TenantID, "7");
        EXPECT_EQ(m.OrderID, "100");
        EXPECT_EQ(m.OrderLineID, "1000");
        EXPECT_EQ(m.UpdatedAt, "2025-03-07 09:05:03");
        EXPECT_EQ(m.PhotoID.size(), 36);
        EXPECT_EQ(m.PhotoID, m.PhotoID.toLower());
    }
    expectAddressesResolve();
}

TEST_F(ImporterTest, NothingToImportFailsWithoutEverTakingTheLock) {
    storeOrder();
    trio(originals(), "ET230529013", "内景", "0001", /*complete=*/false);
    bool everLocked = false;
    auto logf = [&](const QString& line) {
        log << line;
        everLocked = everLocked || fs::exists(lockPath());
    };
    const Options o = options(/*withLegacy=*/false);
    auto p = photo::importer::ScanAndPreview(o, logf);
    ASSERT_TRUE(p) << text(p.error());
    model::ImportResult r;
    auto st = Execute(o, *p, logf, r);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "未扫描到任何照片，请检查目录与订单号");
    EXPECT_FALSE(everLocked);
    EXPECT_FALSE(fs::exists(indexPath().parent_path()));  // the lock would have made it
    EXPECT_EQ(count("biz_order_photo"), 0);
}

// Each way the write can fail: the operator's text, the lock gone, the index
// as the failure leaves it.
TEST_F(ImporterTest, EveryFailurePointReleasesTheLockAndLeavesTheIndexAsItSays) {
    const std::string seeded =
        "[\n  {\n    \"photoId\": \"11111111-2222-4333-8444-555555555555\",\n"
        "    \"orderLineId\": \"9\",\n    \"fileName\": \"old.jpg\"\n  }\n]";
    enum class Index { Untouched, Absent, HoldsNewRecords };
    struct Case {
        const char* name;
        bool seedIndex;
        std::function<void(Options&)> arrange;
        QString wantPrefix;
        Index index;
        bool foreignLock = false;
    };
    const Case cases[] = {
        {"lock held by another import", true,
         [this](Options&) {
             velmora::testing::writeFile(lockPath(), "pid=1 time=2025-03-07 09:00:00");
         },
         "另一个导入进程正在写 photos.json（锁文件 ", Index::Untouched, true},
        {"unparsable index", false,
         [this](Options&) { velmora::testing::writeFile(indexPath(), "[{bad"); },
         "photos.json 预检失败（不写入）：photos.json 解析失败: ", Index::Untouched},
        {"no space for the backup", true,
         [](Options&) {
             platform::setFreeSpaceProbeForTesting(
                 [](const fs::path&) { return platform::OsResult<std::uint64_t>(10); });
         },
         "备份 photos.json 失败: 磁盘剩余空间不足", Index::Untouched},
        {"save fails", false,
         [this](Options&) { fs::create_directories(indexPath().string() + ".tmp/blocker"); },
         "写入 photos.json 失败: ", Index::Absent},
        {"database down", true, [](Options& o) { o.DBPassword = QStringLiteral("wrong"); },
         "数据库连接失败: ", Index::Untouched},
        {"an insert fails", true,
         [this](Options&) { failInsertsInto("biz_order_photo_selection"); },
         "写入数据库失败（photos.json 已写，可重跑续导）: ", Index::HoldsNewRecords},
    };
    storeOrder();
    trio(originals(), "ET230529013", "内景", "0001");
    trio(selections(), "ET230529013", "内景", "0001");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(indexPath().parent_path());
        fs::create_directories(indexPath().parent_path());
        if (c.seedIndex) velmora::testing::writeFile(indexPath(), seeded);
        Options o = options(/*withLegacy=*/false);
        auto p = preview(o);
        ASSERT_TRUE(p) << text(p.error());
        c.arrange(o);
        const std::string before = velmora::testing::readFile(indexPath());
        model::ImportResult r;
        auto st = Execute(o, *p, logger(), r);
        platform::setFreeSpaceProbeForTesting({});
        sql("DROP TRIGGER IF EXISTS boom_biz_order_photo_selection");

        ASSERT_FALSE(st);
        EXPECT_TRUE(st.error().text().startsWith(c.wantPrefix)) << text(st.error());
        EXPECT_EQ(fs::exists(lockPath()), c.foreignLock);
        EXPECT_EQ(count("biz_order_photo") + count("biz_order_photo_selection"), 0);
        switch (c.index) {
            case Index::Untouched:
                EXPECT_EQ(velmora::testing::readFile(indexPath()), before);
                break;
            case Index::Absent:
                EXPECT_FALSE(fs::exists(indexPath()));
                break;
            case Index::HoldsNewRecords:
                EXPECT_EQ(index().size(), 2);
                break;
        }
    }
}

// Every file of `folder` with its content.
std::map<std::string, std::string> filesIn(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder))
        files[e.path().filename().string()] = velmora::testing::readFile(e.path());
    return files;
}

core::Clock clockAt(int second) {
    return [second] { return QDateTime(QDate(2026, 1, 5), QTime(9, 0, second)); };
}

// The photo server or the disk failed while writing the index and left 0
// bytes beside the backups that hold its records: imports refuse it before
// they write, so the backups are never rotated out by copies of the empty
// file; without a backup of records it is a first install.
TEST_F(ImporterTest, AnEmptyIndexBesideBackupsOfRecordsIsRefusedAndTheBackupsStay) {
    storeOrder();
    trio(originals(), "ET230529013", "内景", "0001");
    const fs::path server = indexPath().parent_path();
    fs::create_directories(server);
    velmora::testing::writeFile(indexPath(), "");
    auto records = [](const char* id) {
        return std::string("[\n  {\n    \"photoId\": \"") + id +
               "\",\n    \"orderLineId\": \"9\",\n    \"fileName\": \"old.jpg\"\n  }\n]";
    };
    velmora::testing::writeFile(server / "photos.json.bak-20260101-080000",
                                records("11111111-2222-4333-8444-555555555551"));
    velmora::testing::writeFile(server / "photos.json.bak-20260102-080000",
                                records("11111111-2222-4333-8444-555555555552"));
    velmora::testing::writeFile(server / "photos.json.bak-20260103-080000",
                                records("11111111-2222-4333-8444-555555555553"));
    const auto before = filesIn(server);
    const Options o = options(/*withLegacy=*/false);
    auto p = preview(o);
    ASSERT_TRUE(p) << text(p.error());
    const QString want = core::gofmt(
        "photos.json 预检失败（不写入）：photos.json 为空（0 字节），但旁边的备份 %s 还存有记录："
        "多半是照片服务器或磁盘写入时出了故障。请把该备份复制为 photos.json 恢复后重试；确认不要"
        "这些记录时，把该备份及其他存有记录的 photos.json.bak-* 备份移出该目录即可",
        core::pathString(server / "photos.json.bak-20260103-080000"));
    for (int second = 1; second <= 3; ++second) {
        model::ImportResult r;
        auto st = Execute(o, *p, logger(), r, clockAt(second));
        EXPECT_FALSE(st) << "import " << second << " went ahead";
        if (!st) {
            EXPECT_EQ(st.error().text(), want);
        }
        EXPECT_TRUE(r.BackupPath.empty());
    }
    EXPECT_EQ(filesIn(server), before);
    EXPECT_EQ(count("biz_order_photo") + count("biz_order_photo_selection"), 0);

    // The backups moved away: an empty index again, imported as before.
    for (const auto& [name, content] : before)
        if (name != "photos.json") fs::remove(server / name);
    model::ImportResult r;
    auto st = Execute(o, *p, logger(), r, clockAt(4));
    ASSERT_TRUE(st) << text(st.error());
    EXPECT_EQ(r.PhotosImported, 1);
    EXPECT_EQ(index().size(), 1);
    EXPECT_EQ(velmora::testing::readFile(server / "photos.json.bak-20260105-090004"), "");
    expectAddressesResolve();
}

TEST_F(ImporterTest, ReRunsTieRowsAndIndexTogetherAgain) {
    storeOrder();
    trio(originals(), "ET230529013", "内景", "0001");
    trio(originals(), "ET230529013", "内景", "0002");
    const Options o = options(/*withLegacy=*/false);
    model::ImportResult r;

    // (a) The rows fail, the fault is mended, the import runs again.
    failInsertsInto("biz_order_photo");
    ASSERT_FALSE(import(o, r));
    ASSERT_EQ(index().size(), 2);
    sql("DROP TRIGGER boom_biz_order_photo");
    auto st = import(o, r);
    ASSERT_TRUE(st) << text(st.error());
    EXPECT_EQ(r.PhotosImported, 2);
    EXPECT_EQ(index().size(), 2);
    expectAddressesResolve();

    // (b) The photo server writes back an older index without them.
    velmora::testing::writeFile(indexPath(), "[]");
    st = import(o, r);
    ASSERT_TRUE(st) << text(st.error());
    EXPECT_EQ(r.PhotosSkipped, 2);
    EXPECT_EQ(index().size(), 2);
    expectAddressesResolve();

    // (c) Nothing changed: everything skipped, the index byte for byte.
    const std::string before = velmora::testing::readFile(indexPath());
    st = import(o, r);
    ASSERT_TRUE(st) << text(st.error());
    EXPECT_EQ(r.PhotosImported, 0);
    EXPECT_EQ(r.PhotosSkipped, 2);
    EXPECT_TRUE(logged("photos.json 合并完成：新增 0 条、跳过重复 2 条，写回总条数 2"));
    EXPECT_EQ(velmora::testing::readFile(indexPath()), before);
    expectAddressesResolve();
}

// A re-shoot folder that sorts before the imported rounds shifts their
// positions: the re-run adds only the new folder's photos, as a round of its
// own, and every selection keeps naming the photo it named.
TEST_F(ImporterTest, ARoundFolderAddedBeforeTheOthersAddsOnlyItsPhotos) {
    // Photo `index` of round folder `round`, its content its own.
    auto photo = [this](const std::string& round, const std::string& index) {
        const std::string base = "ET230529013/" + round + "/";
        file(originals(), base + "Original_IMG_" + index + ".jpg", round + " " + index);
        file(originals(), base + "Preview/Preview_IMG_" + index + ".jpg");
        file(originals(), base + "Small/Small_IMG_" + index + ".jpg");
    };
    // photo id → round, file name, original path: what the index says.
    auto indexed = [this] {
        std::map<QString, std::string> out;
        for (const model::PhotoMeta& m : index())
            out[m.PhotoID] = std::to_string(m.ShootRound) + " " + m.FileName.toStdString() + " " +
                             m.OriginalPath.toStdString();
        return out;
    };
    const char* const photoRows =
        "SELECT id, shoot_round, file_name, md5, original_path FROM biz_order_photo ORDER BY id";
    const char* const selectionRows =
        "SELECT s.id, s.photo_id, s.order_line_product_uid, p.md5 FROM biz_order_photo_selection s "
        "JOIN biz_order_photo p ON p.id = s.photo_id ORDER BY s.id";
    const QString newRound = core::pathString(originals() / "ET230529013" / u8"第1次");
    storeOrder();

    struct Case {
        const char* name;
        bool legacy;  // selections from the legacy store, else from the selections root
    };
    for (const Case& c : {Case{"legacy selections", true}, Case{"folder selections", false}}) {
        SCOPED_TRACE(c.name);
        sql("DELETE FROM biz_order_photo_selection;\nDELETE FROM biz_order_photo;");
        for (const fs::path& dir : {originals(), selections(), indexPath().parent_path()}) {
            fs::remove_all(dir);
            fs::create_directories(dir);
        }
        log.clear();
        if (c.legacy) {
            // IMG_0001 is in both rounds: the later one is taken. IMG_0009
            // comes only with the re-shoot.
            legacySql(
                "DELETE FROM tb_ErpOrderDigital; INSERT INTO tb_ErpOrderDigital (ID, Ordv_Number, "
                "Ordv_SelectionFilm) VALUES (1, 'ET230529013', "
                "'十寸相册?uid-album:IMG_0002.jpg?IMG_0001.jpg?IMG_0009.jpg')");
        } else {
            trio(selections(), "ET230529013", "第2次", "0002");
            trio(selections(), "ET230529013", "第3次", "0001");
        }
        photo("第2次", "0001");
        photo("第2次", "0002");
        photo("第3次", "0001");
        photo("第3次", "0003");
        const Options o = options(c.legacy);
        model::ImportResult r;
        ASSERT_TRUE(import(o, r));
        ASSERT_EQ(r.PhotosImported, 4);
        EXPECT_TRUE(log.filter("轮次目录").isEmpty()) << "nothing has moved yet";
        const Rows photosBefore = rows(photoRows);
        const Rows selectionsBefore = rows(selectionRows);
        ASSERT_EQ(selectionsBefore.size(), 2u);
        const auto indexBefore = indexed();

        photo("第1次", "0001");  // the re-shoot: sorts first
        photo("第1次", "0009");
        log.clear();
        ASSERT_TRUE(import(o, r));
        EXPECT_EQ(r.PhotosImported, 2);
        EXPECT_EQ(r.PhotosSkipped, 4);

        // The rows and records of before, as they were; the new ones a round
        // of their own.
        const Rows photosAfter = rows(photoRows);
        ASSERT_EQ(photosAfter.size(), 6u);
        EXPECT_EQ(Rows(photosAfter.begin(), photosAfter.begin() + 4), photosBefore);
        const auto indexAfter = indexed();
        ASSERT_EQ(indexAfter.size(), 6u);
        int added = 0;
        for (const auto& [id, record] : indexAfter) {
            if (const auto before = indexBefore.find(id); before != indexBefore.end()) {
                EXPECT_EQ(record, before->second);
                continue;
            }
            ++added;
            EXPECT_TRUE(record.starts_with("3 IMG_0001.jpg " + newRound.toStdString()) ||
                        record.starts_with("3 IMG_0009.jpg " + newRound.toStdString()))
                << record;
        }
        EXPECT_EQ(added, 2);
        for (size_t i = 4; i < photosAfter.size(); ++i) EXPECT_EQ(photosAfter[i][1], "3");
        expectAddressesResolve();

        // Every selection names the photo it named; only IMG_0009 is new.
        const Rows selectionsAfter = rows(selectionRows);
        ASSERT_EQ(selectionsAfter.size(), c.legacy ? 3u : 2u);
        EXPECT_EQ(Rows(selectionsAfter.begin(), selectionsAfter.begin() + 2), selectionsBefore);
        if (c.legacy) {
            EXPECT_EQ(selectionsAfter[2][1], photosAfter[5][0]);
        }

        EXPECT_EQ(log.filter("轮次目录").size(), 1);
        EXPECT_TRUE(logged(
            "⚠ 订单 ET230529013 的轮次目录与导入时不同（ET230529013/第1次→第3次、ET230529013/"
            "第2次→第1次、ET230529013/第3次→第2次）：已导入的照片按文件名与内容认出，沿用原轮次与"
            "记录，不再重复导入；新目录的照片按新轮次导入"));

        // Once more: nothing is left to add.
        ASSERT_TRUE(import(o, r));
        EXPECT_EQ(r.PhotosImported, 0);
        EXPECT_EQ(r.SelectionsImported, 0);
        EXPECT_EQ(index().size(), 6);
    }
}

TEST_F(ImporterTest, RowAndIndexThatDisagreeAreBothLeftForTheOperator) {
    storeOrder();
    trio(originals(), "ET230529013", "内景", "0001");
    const Options o = options(/*withLegacy=*/false);
    model::ImportResult r;
    ASSERT_TRUE(import(o, r));
    const QString rowID = scalar("SELECT original_path FROM biz_order_photo")
                              .mid(QStringLiteral("tavik-photo://raw/").size());
    const QString other = QStringLiteral("0a0b0c0d-1111-4222-8333-444455556666");
    QList<model::PhotoMeta> idx = index();
    idx[0].PhotoID = other;
    ASSERT_TRUE(photo::photosjson::SavePhotos(core::pathString(indexPath()), idx));
    const std::string before = velmora::testing::readFile(indexPath());

    ASSERT_TRUE(import(o, r));
    EXPECT_TRUE(logged(core::gofmt(
        "  ⚠ 照片 IMG_0001.jpg（第1次）photos.json 与数据库 photoId 不一致（%s / %s），需人工核对",
        other, rowID)));
    EXPECT_EQ(velmora::testing::readFile(indexPath()), before);
    EXPECT_EQ(scalar("SELECT original_path FROM biz_order_photo"), "tavik-photo://raw/" + rowID);
}

TEST_F(ImporterTest, ServerMembersSurviveAndAFailingLineCountOnlyLogs) {
    storeOrder();
    legacySql(
        "INSERT INTO tb_ErpOrderDigital (ID, Ordv_Number, Ordv_SelectionFilm, "
        "Ordv_IntoBottomQuantity) VALUES (1, 'ET230529013', '摆台?y:IMG_0001.jpg', 4)");
    trio(originals(), "ET230529013", "内景", "0001");
    fs::create_directories(indexPath().parent_path());
    velmora::testing::writeFile(
        indexPath(),
        "[{\"photoId\":\"11111111-2222-4333-8444-555555555555\",\"orderLineId\":\"9\","
        "\"fileName\":\"old.jpg\",\"serverRating\":5}]");
    sql("CREATE TRIGGER boom_line BEFORE UPDATE ON biz_order_line FOR EACH ROW "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'boom'");
    model::ImportResult r;
    auto st = import(options(), r);
    ASSERT_TRUE(st) << text(st.error());
    EXPECT_TRUE(loggedStarting("⚠ 同步订单行张数失败（"));
    EXPECT_EQ(r.SelectionsImported, 1);
    const QList<model::PhotoMeta> idx = index();
    ASSERT_EQ(idx.size(), 2);
    ASSERT_EQ(idx[0].Extra.size(), 1);
    EXPECT_EQ(idx[0].Extra[0].Key, "serverRating");
    EXPECT_EQ(idx[0].Extra[0].Value, "5");
}

}  // namespace
