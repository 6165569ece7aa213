#include "photo/importer/batch.h"
#include "support/files.h"

#include "importer_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iterator>

using namespace velmora;
using photo::importer::BatchOrderInfo;
using photo::importer::LoadScanList;
using photo::importer::Options;
using photo::importer::ScanBatchOrders;

namespace fs = std::filesystem;

namespace {

std::string text(const core::Error& e) {
    return e.text().toStdString();
}

QStringList numbersOf(const std::vector<BatchOrderInfo>& rows) {
    QStringList out;
    for (const BatchOrderInfo& r : rows) out << r.OrderNo;
    return out;
}

class PhotoBatchTest : public velmora::testing::ImporterTest {
protected:
    void SetUp() override {
        ImporterTest::SetUp();
        photo::importer::setScanCacheFolderForTesting(cacheDir_.path());
    }
    void TearDown() override {
        photo::importer::setScanCacheFolderForTesting({});
        ImporterTest::TearDown();
    }
    fs::path cacheFile() const { return cacheDir_.path() / "batch_scan_cache.json"; }

    // A stored photo row makes the order one imported before.
    void storedPhoto(qint64 order) {
        sql(QStringLiteral("INSERT INTO biz_order_photo (id, tenant_id, order_id, order_line_id, "
                           "shoot_round, file_name) VALUES (%1, 7, %1, %2, 1, 'IMG_0001.jpg')")
                .arg(order)
                .arg(order * 10));
    }

private:
    velmora::testing::TempDir cacheDir_;
};

TEST_F(PhotoBatchTest, CheckGoesNewestFirstMergesFoldersAndSkipsOrdersTheStoreLacks) {
    storeOrder("ET230529013", 100);
    storeOrder("ET231201001", 200);
    legacySql(R"(
INSERT INTO tb_ErpOrderDigital (ID, Ordv_Number, Ordv_SelectionFilm, Ordv_IntoRegisterQuantity,
    Ordv_IntoBottomQuantity) VALUES (1, 'ET230529013', '十寸相册?u:IMG_0001.jpg?IMG_0003.jpg', 10, 2);
)");
    trio(originals(), "ET231201001", "内景", "0001");
    trio(originals(), "ET230529013", "内景", "0001");
    trio(originals(), "ET230529013", "内景", "0002");
    trio(originals(), "ET230529013-补拍", "外景", "0003");
    trio(originals(), "ET230529013-补拍", "外景", "0004", /*complete=*/false);
    trio(originals(), "ET240101001", "内景", "0001");  // not in the store
    file(originals(), "ET250101001.txt");              // a file, no folder

    auto rows = ScanBatchOrders(originals(), options(), logger());
    ASSERT_TRUE(rows) << text(rows.error());
    EXPECT_TRUE(logged("发现 3 个订单目录（从最新单开始），逐个核对…"));
    EXPECT_TRUE(loggedStarting("  ⚠ ET240101001 生产库核对失败（"));
    ASSERT_EQ(numbersOf(*rows), (QStringList{"ET231201001", "ET230529013"}));
    const BatchOrderInfo& two = (*rows)[1];
    EXPECT_EQ(two.DirName, "ET230529013");
    EXPECT_TRUE(two.FoundInDB);
    EXPECT_EQ(two.OriginalCount, 3);  // both folders, complete trios only
    EXPECT_EQ(two.AlbumCount, 10);
    EXPECT_EQ(two.NegativeCount, 2);
    EXPECT_EQ(two.SelectionCount, 2);
    EXPECT_EQ(two.PhotoCount, 0);
    EXPECT_TRUE(logged("  ET230529013：原片 3 张、入册 10/入底 2、老库已选 2、新库已有照片 0"));

    // The cache: two-blank JSON, the orders by number in byte order.
    const std::string cached = velmora::testing::readFile(cacheFile());
    EXPECT_NE(cached.find("{\n  \"root\": "), std::string::npos) << cached;
    EXPECT_NE(cached.find("\n      \"original_count\": 3,"), std::string::npos) << cached;
    EXPECT_LT(cached.find("\"ET230529013\": {"), cached.find("\"ET231201001\": {"));

    auto listed = LoadScanList(originals());
    ASSERT_TRUE(listed) << text(listed.error());
    EXPECT_EQ(numbersOf(*listed), (QStringList{"ET231201001", "ET230529013"}));
    EXPECT_EQ((*listed)[1].OriginalCount, 3);
    auto other = LoadScanList(selections());
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().text(),
              core::gofmt("扫描缓存属于其它根目录（缓存：%s，当前：%s），请重新扫描",
                          core::pathString(originals()), core::pathString(selections())));
}

TEST_F(PhotoBatchTest, AnImportedOrderIsNotScannedAndItsCachedRowIsReused) {
    storeOrder("ET230529013", 100);
    storedPhoto(100);
    trio(originals(), "ET230529013", "内景", "0001");
    const Options o = options(/*withLegacy=*/false);

    auto first = ScanBatchOrders(originals(), o, logger());
    ASSERT_TRUE(first) << text(first.error());
    EXPECT_TRUE(logged("  ET230529013：已导入 1 张（未缓存，跳过核对）"));
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ((*first)[0].OriginalCount, 0);
    EXPECT_EQ((*first)[0].PhotoCount, 1);

    log.clear();
    auto second = ScanBatchOrders(originals(), o, logger());
    ASSERT_TRUE(second) << text(second.error());
    EXPECT_TRUE(
        logged("  ET230529013：原片 0 张、入册 0/入底 0、老库已选 0、新库已有照片 "
               "1（已导入，重跑幂等）（复用缓存）"));
    EXPECT_TRUE(logged("本次核对：1 个已导入订单复用缓存（√），其余全量扫描"));
}

TEST_F(PhotoBatchTest, AStoppedCheckReturnsAndCachesWhatItHandled) {
    storeOrder("ET230529013", 100);
    storeOrder("ET231201001", 200);
    storeOrder("ET231201002", 300);
    for (const char* no : {"ET230529013", "ET231201001", "ET231201002"})
        trio(originals(), no, "内景", "0001");
    Options o = options(/*withLegacy=*/false);
    int polls = 0;
    o.ShouldStop = [&] { return ++polls > 2; };

    auto rows = ScanBatchOrders(originals(), o, logger());
    ASSERT_TRUE(rows) << text(rows.error());
    EXPECT_EQ(numbersOf(*rows), (QStringList{"ET231201002", "ET231201001"}));
    EXPECT_TRUE(logged("已请求停止，扫描中断于 ET230529013（已核对 2/3）"));
    auto listed = LoadScanList(originals());
    ASSERT_TRUE(listed) << text(listed.error());
    EXPECT_EQ(listed->size(), 2u);
}

TEST_F(PhotoBatchTest, LoadScanListSaysWhatIsWrongWithTheCache) {
    const QString root = core::pathString(originals());
    // The root as a JSON string: a Windows path's backslashes are escaped.
    auto cache = [](const QJsonObject& doc) {
        return QJsonDocument(doc).toJson(QJsonDocument::Compact).toStdString();
    };
    struct Case {
        const char* name;
        std::optional<std::string> file;
        QString wantError;  // empty: no rows and no error
    };
    const Case cases[] = {
        {"no cache file", std::nullopt, {}},
        {"corrupt", "{\"root\": ", "扫描缓存文件损坏："},
        {"empty orders", cache({{"root", root}, {"orders", QJsonObject()}}),
         "扫描缓存为空，请重新扫描"},
        {"no orders at all", cache({{"root", root}}), "扫描缓存为空，请重新扫描"},
        {"another root", "{\"root\": \"/elsewhere\", \"orders\": {}}",
         "扫描缓存属于其它根目录（缓存：/elsewhere，当前："},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(cacheFile());
        if (c.file) velmora::testing::writeFile(cacheFile(), *c.file);
        auto got = LoadScanList(originals());
        if (c.wantError.isEmpty()) {
            ASSERT_TRUE(got) << text(got.error());
            EXPECT_TRUE(got->empty());
        } else {
            ASSERT_FALSE(got);
            EXPECT_TRUE(got.error().text().startsWith(c.wantError)) << text(got.error());
        }
    }
}

// Orders of the batch tests: one to import, one with nothing complete, one
// the store lacks.
class PhotoBatchImportTest : public PhotoBatchTest {
protected:
    void SetUp() override {
        PhotoBatchTest::SetUp();
        if (HasFatalFailure()) return;
        storeOrder("ET231201003", 300);
        storeOrder("ET231201002", 200);
        trio(originals(), "ET231201003", "内景", "0001");
        trio(originals(), "ET231201002", "内景", "0001", /*complete=*/false);
        trio(originals(), "ET231201001", "内景", "0001");  // not in the store
    }
    Options batchOptions() {
        Options o = options(/*withLegacy=*/false);
        o.OnProgress = [this](int done, int total, const QString& no) {
            progress << core::gofmt("%d/%d %s", done, total, no);
        };
        return o;
    }
    QStringList progress;
};

TEST_F(PhotoBatchImportTest, ExecuteOrdersCountsEachOrderOnceAndReportsProgressBeforeEach) {
    auto r = photo::importer::ExecuteOrders(
        batchOptions(), {"ET231201003", "ET231201002", "ET231201001"}, logger());
    EXPECT_EQ(r.OK, 1);
    EXPECT_EQ(r.Failed, 1);
    EXPECT_EQ(r.FailedList, (QStringList{"ET231201001"}));
    EXPECT_EQ(progress, (QStringList{"0/3 ET231201003", "1/3 ET231201002", "2/3 ET231201001"}));
    EXPECT_TRUE(logged("===== 批量导入 1/3：ET231201003 ====="));
    EXPECT_TRUE(logged("✅ ET231201003 导入完成"));
    EXPECT_TRUE(logged("⏭ ET231201002 目录无完整原片，跳过"));
    EXPECT_TRUE(loggedStarting("❌ ET231201001 扫描失败：未找到订单 ET231201001"));
    EXPECT_TRUE(logged("===== 批量结束：成功 1、失败 1 ====="));
    EXPECT_TRUE(logged("失败订单：ET231201001"));
    EXPECT_EQ(count("biz_order_photo"), 1);
}

TEST_F(PhotoBatchImportTest, ExecuteOrdersStopsBeforeTheNextOrder) {
    Options o = batchOptions();
    int polls = 0;
    o.ShouldStop = [&] { return ++polls > 1; };
    auto r = photo::importer::ExecuteOrders(o, {"ET231201003", "ET231201002"}, logger());
    EXPECT_EQ(r.OK, 1);
    EXPECT_EQ(progress, (QStringList{"0/2 ET231201003"}));
    EXPECT_TRUE(logged("已请求停止，批量导入中断于 ET231201002（已完成 1/2，剩余下次继续）"));
    EXPECT_TRUE(logged("===== 批量结束：成功 1、失败 0 ====="));
}

TEST_F(PhotoBatchImportTest, AutomaticImportSkipsWhatIsMissingOrDoneAndImportsTheRest) {
    storeOrder("ET231201004", 400);
    storedPhoto(400);
    trio(originals(), "ET231201004", "内景", "0001");

    auto r = photo::importer::ScanAndImportOrders(batchOptions(), logger());
    ASSERT_TRUE(r) << text(r.error());
    EXPECT_EQ(r->Imported, 1);
    EXPECT_EQ(r->Skipped, 3);
    EXPECT_EQ(r->Failed, 0);
    EXPECT_EQ(progress, (QStringList{"1/4 ET231201003", "2/4 ET231201002"}));
    EXPECT_TRUE(logged("自动导入：发现 4 个订单目录（从最新单开始），逐个核对并导入…"));
    EXPECT_TRUE(logged("  ET231201004 已有 1 张，已导入跳过（补齐缺失请用批量模式勾选）"));
    EXPECT_TRUE(logged("  ✅ ET231201003 导入完成"));
    EXPECT_TRUE(logged("  ⏭ ET231201002 目录无完整原片，跳过"));
    EXPECT_TRUE(logged("  ⚠ ET231201001 生产库无此订单，跳过"));
    EXPECT_TRUE(logged("===== 自动导入结束：导入成功 1、跳过 3（无原片/无订单）、失败 0 ====="));
    EXPECT_FALSE(fs::exists(cacheFile()));
}

TEST_F(PhotoBatchImportTest, AutomaticImportCountsAStoreThatCannotAnswerAsFailed) {
    sql("RENAME TABLE biz_order TO biz_order_gone");
    auto r = photo::importer::ScanAndImportOrders(batchOptions(), logger());
    ASSERT_TRUE(r) << text(r.error());
    EXPECT_EQ(r->Failed, 3);
    EXPECT_EQ(r->Skipped, 0);
    EXPECT_EQ(r->FailedList, (QStringList{"ET231201003", "ET231201002", "ET231201001"}));
    EXPECT_TRUE(loggedStarting("  ❌ ET231201003 生产库核对失败："));
    EXPECT_FALSE(loggedStarting("  ⚠ ET231201003 生产库无此订单"));
}

// A lock on the index that another import holds, last written `age` ago.
void heldLock(const fs::path& lock, std::chrono::minutes age) {
    fs::create_directories(lock.parent_path());
    velmora::testing::writeFile(lock, "pid=4242 time=2026-01-05 09:00:00\n");
    fs::last_write_time(lock, fs::file_time_type::clock::now() - age);
}

// What keeps every import of a batch from the index: the batches say it once
// and scan nothing.
TEST_F(PhotoBatchImportTest, ALiveLockOrAnEmptiedIndexFailsBothBatchesOnceBeforeAnythingIsScanned) {
    const fs::path backup = indexPath().string() + ".bak-20260104-180000";
    const std::string records = "[\n  {\n    \"photoId\": \"p1\"\n  }\n]";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString cause;
        std::function<void()> leftAsItWas;
    } cases[] = {
        {"a live lock", [this] { heldLock(lockPath(), std::chrono::minutes(5)); },
         core::gofmt("另一个导入进程正在写 photos.json（锁文件 %s，占用者 pid=4242 time=2026-01-05 "
                     "09:00:00）。请等它结束后重试；确认没有进程在跑时，删除该 .lock 文件即可",
                     core::pathString(lockPath())),
         [this] {
             EXPECT_FALSE(fs::exists(indexPath()));
             EXPECT_EQ(velmora::testing::readFile(lockPath()),
                       "pid=4242 time=2026-01-05 09:00:00\n");
         }},
        {"an index emptied beside a backup of records",
         [&] {
             fs::create_directories(indexPath().parent_path());
             velmora::testing::writeFile(indexPath(), "");
             velmora::testing::writeFile(backup, records);
         },
         core::gofmt(
             "photos.json 为空（0 字节），但旁边的备份 %s 还存有记录：多半是照片服务器或磁盘"
             "写入时出了故障。请把该备份复制为 photos.json 恢复后重试；确认不要这些记录时，"
             "把该备份及其他存有记录的 photos.json.bak-* 备份移出该目录即可",
             core::pathString(backup)),
         [&] {
             EXPECT_EQ(fs::file_size(indexPath()), 0u);
             EXPECT_EQ(velmora::testing::readFile(backup), records);
             EXPECT_EQ(std::distance(fs::directory_iterator(indexPath().parent_path()),
                                     fs::directory_iterator()),
                       2);
         }},
    };
    const QStringList orders{"ET231201003", "ET231201002", "ET231201001"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(indexPath().parent_path());
        c.arrange();
        log.clear();
        auto r = photo::importer::ExecuteOrders(batchOptions(), orders, logger());
        EXPECT_EQ(r.OK, 0);
        EXPECT_EQ(r.Failed, 3);
        EXPECT_EQ(r.FailedList, orders);
        // The whole log: no order was looked up, scanned or digested.
        EXPECT_EQ(log, (QStringList{"❌ 批量导入未开始：" + c.cause,
                                    "===== 批量结束：成功 0、失败 3 =====",
                                    "失败订单：ET231201003、ET231201002、ET231201001"}));
        EXPECT_TRUE(progress.isEmpty());

        log.clear();
        auto automatic = photo::importer::ScanAndImportOrders(batchOptions(), logger());
        ASSERT_FALSE(automatic);
        EXPECT_EQ(automatic.error().text(), c.cause);
        EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
        EXPECT_TRUE(progress.isEmpty());

        EXPECT_EQ(count("biz_order_photo"), 0);
        EXPECT_EQ(count("biz_order_photo_selection"), 0);
        c.leftAsItWas();
    }
}

TEST_F(PhotoBatchImportTest, AStaleLockIsTakenOverAndBothBatchesRun) {
    heldLock(lockPath(), std::chrono::minutes(31));
    auto r = photo::importer::ExecuteOrders(batchOptions(), {"ET231201003"}, logger());
    EXPECT_EQ(r.OK, 1);
    EXPECT_EQ(r.Failed, 0);
    EXPECT_EQ(count("biz_order_photo"), 1);
    EXPECT_EQ(index().size(), 1);

    heldLock(lockPath(), std::chrono::minutes(31));
    storeOrder("ET231201004", 400);
    trio(originals(), "ET231201004", "内景", "0001");
    auto automatic = photo::importer::ScanAndImportOrders(batchOptions(), logger());
    ASSERT_TRUE(automatic) << text(automatic.error());
    EXPECT_EQ(automatic->Imported, 1);
    EXPECT_EQ(count("biz_order_photo"), 2);
    EXPECT_FALSE(fs::exists(lockPath())) << "released by the import that took it over";
}

}  // namespace
