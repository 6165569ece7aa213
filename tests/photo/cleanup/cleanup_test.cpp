#include "photo/cleanup/cleanup.h"
#include "support/files.h"

#ifndef _WIN32
#include "support/standard_user.h"
#endif

#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace velmora::photo::cleanup {
namespace {

namespace fs = std::filesystem;

// Every test works in <tmp>/box; a sentinel beside the box proves that nothing
// outside it is ever touched.
class CleanupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        parent_ = fs::path(tmp_.path().toStdString());
        box_ = parent_ / "box";
        home_ = box_ / "home";
        data_ = box_ / "data";
        index_ = data_ / "photos.json";
        fs::create_directories(home_);
        fs::create_directories(box_ / "exe");
        fs::create_directories(data_);
        write(parent_ / "sentinel.txt", 3);
        write(index_, 100);
    }
    void TearDown() override {
        EXPECT_TRUE(fs::exists(parent_ / "sentinel.txt"));
        EXPECT_TRUE(fs::exists(index_)) << "the index itself is never touched";
    }

    static void write(const fs::path& p, size_t bytes) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
    }

    // Nothing defined, nothing guarded but home and the program's folder, a
    // recycle bin that empties: each test sets what it looks at.
    Places places() const {
        Places p;
        p.guarded = {home_, box_ / "exe"};
        p.emptyRecycleBin = [] { return platform::OsStatus{}; };
        p.clock = core::systemClock();
        return p;
    }

    static const Item& item(const Report& r, const QString& name) {
        for (const Item& it : r.Items) {
            if (it.Name == name) return it;
        }
        ADD_FAILURE() << "no item " << name.toStdString();
        static const Item none;
        return none;
    }

    QTemporaryDir tmp_;
    fs::path parent_, box_, home_, data_, index_;
};

// The operator's own files that a leftover search must not take for the
// server's: every name matches its rule.
void ownFiles(const fs::path& folder) {
    std::ofstream(folder / "notes.update.txt") << "mine";
    std::ofstream(folder / "tax.bak") << "mine";
    fs::create_directories(folder / "Updates" / "2024");
    std::ofstream(folder / "Updates" / "2024" / "report.doc") << "mine";
}

void expectOwnFiles(const fs::path& folder) {
    for (const char* kept : {"notes.update.txt", "tax.bak", "Updates/2024/report.doc"}) {
        EXPECT_TRUE(fs::exists(folder / kept)) << (folder / kept).string();
    }
}

TEST_F(CleanupTest, ItemsInTheirOrderWithTheirNames) {
    const Report r = cleanup::Run(index_, 1, places());
    QStringList names;
    for (const Item& it : r.Items) names << it.Name;
    EXPECT_EQ(names, (QStringList{"photos.json 历史备份", "残留临时文件 photos.json.tmp",
                                  "lumidock 更新残留", "用户临时目录 TEMP",
                                  "用户临时目录 LOCALAPPDATA\\Temp", "回收站",
                                  "系统临时目录 C:\\Windows\\Temp", "Windows Update 下载缓存"}));
}

TEST_F(CleanupTest, OldBackups) {
    struct Case {
        int backups;
        int keep;
        bool skipped;
        QString detail;
        quint64 freed;
    };
    const QString b1 = "photos.json.bak-20250101-080000", b2 = "photos.json.bak-20250102-080000",
                  b3 = "photos.json.bak-20250103-080000";
    const Case cases[] = {
        {3, 1, false, "删除 2 个旧备份（保留最近 1 个）：" + b1 + "、" + b2, 10 + 20},
        {1, 1, true, "备份仅 1 个，无需清理", 0},
        {3, -2, false, "删除 3 个旧备份（保留最近 0 个）：" + b1 + "、" + b2 + "、" + b3, 60},
        {0, 1, true, "无历史备份", 0},
    };
    for (const Case& c : cases) {
        fs::remove_all(data_);
        write(index_, 100);
        // Written newest first: the order comes from the names, not the disk.
        for (int i = c.backups; i >= 1; --i) {
            write(data_ / ("photos.json.bak-2025010" + std::to_string(i) + "-080000"), 10 * i);
        }
        const Item it = cleanup::Run(index_, c.keep, places()).Items[0];
        SCOPED_TRACE(c.detail.toStdString());
        EXPECT_EQ(it.Skipped, c.skipped);
        EXPECT_EQ(it.Detail, c.detail);
        EXPECT_EQ(it.Freed, c.freed);
        EXPECT_EQ(it.Err, "");
        const int kept = c.keep < 0 ? 0 : std::min(c.keep, c.backups);
        EXPECT_EQ(fs::exists(data_ / b3.toStdString()), c.backups == 3 && kept >= 1);
    }
}

TEST_F(CleanupTest, AnEmptiedIndexKeepsEveryBackupThatHoldsItsRecords) {
    // The index emptied by a failed write, and newer backups that are copies
    // of the empty file: keeping the newest would delete the only records.
    write(index_, 0);
    std::ofstream(data_ / "photos.json.bak-20250101-080000") << R"([{"photoId":"a"}])";
    write(data_ / "photos.json.bak-20250102-080000", 0);
    write(data_ / "photos.json.bak-20250103-080000", 0);
    const Item it = cleanup::Run(index_, 1, places()).Items[0];
    EXPECT_FALSE(it.Skipped);
    EXPECT_TRUE(it.Err.contains(QStringLiteral("photos.json.bak-20250101-080000")))
        << it.Err.toStdString();
    EXPECT_EQ(it.Freed, 0u);
    for (const char* kept : {"photos.json.bak-20250101-080000", "photos.json.bak-20250102-080000",
                             "photos.json.bak-20250103-080000"}) {
        EXPECT_TRUE(fs::exists(data_ / kept)) << kept;
    }
    // Once the operator restored the index, the old backups go as before.
    // (Not fs::copy_file: mingw's refuses to overwrite, its stat giving every
    // file of a drive the same inode.)
    velmora::testing::writeFile(
        index_, velmora::testing::readFile(data_ / "photos.json.bak-20250101-080000"));
    const Item after = cleanup::Run(index_, 1, places()).Items[0];
    EXPECT_EQ(after.Err, "");
    EXPECT_FALSE(fs::exists(data_ / "photos.json.bak-20250101-080000"));
}

TEST_F(CleanupTest, BackupsOfAnIndexFolderNamedLikeAPattern) {
    const fs::path odd = box_ / "data[1]" / "photos.json";
    write(odd, 10);
    write(box_ / "data[1]" / "photos.json.bak-20250101-080000", 5);
    write(box_ / "data[1]" / "photos.json.bak-20250102-080000", 5);
    write(box_ / "data1" / "photos.json.bak-20250101-080000", 5);
    const Item it = cleanup::Run(odd, 1, places()).Items[0];
    EXPECT_EQ(it.Detail, "删除 1 个旧备份（保留最近 1 个）：photos.json.bak-20250101-080000");
    EXPECT_FALSE(fs::exists(box_ / "data[1]" / "photos.json.bak-20250101-080000"));
    EXPECT_TRUE(fs::exists(box_ / "data[1]" / "photos.json.bak-20250102-080000"));
    EXPECT_TRUE(fs::exists(box_ / "data1" / "photos.json.bak-20250101-080000"));
}

TEST_F(CleanupTest, LeftoverTemporaryIndex) {
    const QString name = "残留临时文件 photos.json.tmp";
    EXPECT_EQ(item(cleanup::Run(index_, 1, places()), name).Detail, "不存在");
    write(data_ / "photos.json.tmp", 42);
    const Item it = item(cleanup::Run(index_, 1, places()), name);
    EXPECT_EQ(it.Detail, "已删除");
    EXPECT_EQ(it.Freed, 42u);
    EXPECT_FALSE(fs::exists(data_ / "photos.json.tmp"));
}

TEST_F(CleanupTest, ServerLeftoversBesideTheIndex) {
    write(data_ / "photos.json.bak-20250101-080000", 1);
    write(data_ / "photos.json.lock", 1);
    write(data_ / "data.json", 1);
    write(data_ / "app.old", 7);
    write(data_ / "cache.BAK", 9);
    write(data_ / "Update_2" / "inner" / "big.bin", 5000);
    const Item it = item(cleanup::Run(index_, 5, places()), "lumidock 更新残留");
    EXPECT_EQ(it.Detail, "删除：Update_2、app.old、cache.BAK");
    EXPECT_EQ(it.Freed, 16u) << "a folder counts as listed, not its contents";
    EXPECT_EQ(it.Err, "");
    for (const char* kept : {"photos.json.bak-20250101-080000", "photos.json.lock", "data.json"}) {
        EXPECT_TRUE(fs::exists(data_ / kept)) << kept;
    }
    for (const char* gone : {"app.old", "cache.BAK", "Update_2"}) {
        EXPECT_FALSE(fs::exists(data_ / gone)) << gone;
    }
    EXPECT_EQ(item(cleanup::Run(index_, 5, places()), "lumidock 更新残留").Detail, "无更新残留");
}

TEST_F(CleanupTest, NoLeftoversAreLookedForBesideAnIndexInAGuardedFolder) {
    // The home, the program's folder and a folder above them; a drive root
    // comes from the path itself. There every removal fails by the fault
    // hook, so a search of the real root could delete nothing even if it ran.
    const fs::path root = fs::temp_directory_path().root_path();
    const fs::path folders[] = {home_, box_ / "exe", box_, root};
    for (const fs::path& folder : folders) {
        SCOPED_TRACE(folder.string());
        Places p = places();
        if (folder == root)
            p.fault = [](const fs::path&) { return true; };
        else
            ownFiles(folder);
        const Item it = item(cleanup::Run(folder / "photos.json", 1, p), "lumidock 更新残留");
        EXPECT_EQ(it.Err.toStdString(),
                  "拒绝清理 " + folder.string() + "：它是磁盘根目录、用户主目录、程序目录或其上级");
        EXPECT_EQ(it.Freed, 0u);
        EXPECT_FALSE(it.Skipped);
        if (folder != root) expectOwnFiles(folder);
    }
    // Below them the search runs as usual.
    write(home_ / "AppData" / "data" / "photos.json", 10);
    write(home_ / "AppData" / "data" / "app.old", 3);
    const Item below = item(cleanup::Run(home_ / "AppData" / "data" / "photos.json", 1, places()),
                            "lumidock 更新残留");
    EXPECT_EQ(below.Detail, "删除：app.old");
    EXPECT_EQ(below.Freed, 3u);
}

TEST_F(CleanupTest, AnyIndexNameAndOrderFoldersAreNeverLeftovers) {
    const fs::path index = data_ / "photos_update.json";
    write(index, 10);
    write(data_ / "photos_update.json.bak-20250101-080000", 1);
    write(data_ / "photos_update.json.lock", 1);
    write(data_ / "ET230529013-update" / "Original_0001.jpg", 300);
    write(data_ / "ET230529013.bak", 1);
    write(data_ / "server.update", 4);
    const Item it = item(cleanup::Run(index, 5, places()), "lumidock 更新残留");
    EXPECT_EQ(it.Detail, "删除：server.update");
    for (const char* kept :
         {"photos_update.json", "photos_update.json.bak-20250101-080000", "photos_update.json.lock",
          "ET230529013-update/Original_0001.jpg", "ET230529013.bak"}) {
        EXPECT_TRUE(fs::exists(data_ / kept)) << kept;
    }
}

TEST_F(CleanupTest, UserTempFolders) {
    Places p = places();
    p.userTemp = box_ / "temp";
    p.localAppData = box_ / "local";
    write(box_ / "temp" / "a.tmp", 100);
    write(box_ / "temp" / "deep" / "b.tmp", 50);
    fs::create_directories(box_ / "local" / "Temp" / "only" / "empty");
    const Report r = cleanup::Run(index_, 1, p);
    const Item& temp = item(r, "用户临时目录 TEMP");
    EXPECT_EQ(temp.Detail, "已清空");
    EXPECT_EQ(temp.Freed, 150u);
    EXPECT_TRUE(fs::is_directory(box_ / "temp"));
    EXPECT_TRUE(fs::is_empty(box_ / "temp"));
    const Item& local = item(r, "用户临时目录 LOCALAPPDATA\\Temp");
    EXPECT_TRUE(local.Skipped);
    EXPECT_EQ(local.Detail, "目录为空");
    EXPECT_TRUE(fs::is_directory(box_ / "local" / "Temp" / "only" / "empty"));

    p.localAppData.reset();
    p.userTemp = box_ / "nowhere";
    const Report r2 = cleanup::Run(index_, 1, p);
    EXPECT_EQ(item(r2, "用户临时目录 LOCALAPPDATA\\Temp").Detail, "目录未定义");
    EXPECT_EQ(item(r2, "用户临时目录 TEMP").Detail, "目录为空");
}

TEST_F(CleanupTest, TheSameTempFolderTwice) {
    Places p = places();
    p.localAppData = box_ / "local";
    p.userTemp = box_ / "local" / "Temp";
    write(box_ / "local" / "Temp" / "x.tmp", 10);
    const Report r = cleanup::Run(index_, 1, p);
    EXPECT_EQ(item(r, "用户临时目录 TEMP").Freed, 10u);
    EXPECT_EQ(item(r, "用户临时目录 LOCALAPPDATA\\Temp").Detail, "目录为空");
    EXPECT_EQ(r.Total, 10u);
}

#ifndef _WIN32
TEST_F(CleanupTest, ALinkInTempGoesItsTargetStays) {
    Places p = places();
    p.userTemp = box_ / "temp";
    write(box_ / "temp" / "own.tmp", 5);
    write(box_ / "outside" / "precious.jpg", 800);
    fs::create_directory_symlink(box_ / "outside", box_ / "temp" / "link");
    const Item it = item(cleanup::Run(index_, 1, p), "用户临时目录 TEMP");
    EXPECT_EQ(it.Detail, "已清空");
    EXPECT_EQ(it.Freed, 5u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(box_ / "temp" / "link")));
    EXPECT_TRUE(fs::exists(box_ / "outside" / "precious.jpg"));
}
#endif

#ifndef _WIN32
// Freed is what the deletes free: links count nothing and their targets stay,
// a file with hard links counts when its last link goes.
TEST_F(CleanupTest, FreedCountsLinksAndHardLinksAsDeletingFreesThem) {
    const fs::path big = box_ / "outside" / "big.bin";
    write(big, 4000);
    write(data_ / "photos.json.bak-20250101-080000", 500);
    fs::create_hard_link(data_ / "photos.json.bak-20250101-080000",
                         data_ / "photos.json.bak-20250102-080000");
    fs::create_symlink(big, data_ / "photos.json.bak-20250103-080000");
    write(data_ / "photos.json.bak-20250104-080000", 10);  // kept
    fs::create_symlink(big, data_ / "photos.json.tmp");
    write(data_ / "data.json", 70);
    fs::create_hard_link(data_ / "data.json", data_ / "server.old");
    fs::create_symlink(big, data_ / "big.old");
    write(data_ / "app.old", 7);

    const Report r = cleanup::Run(index_, 1, places());
    const Item& baks = r.Items[0];
    EXPECT_EQ(baks.Err, "");
    EXPECT_EQ(baks.Freed, 500u) << "two links of one file, and a link to another";
    const Item& tmp = r.Items[1];
    EXPECT_EQ(tmp.Detail, "已删除");
    EXPECT_EQ(tmp.Freed, 0u);
    const Item& leftovers = r.Items[2];
    EXPECT_EQ(leftovers.Detail, "删除：app.old、big.old、server.old");
    EXPECT_EQ(leftovers.Freed, 7u) << "server.old shares data.json's bytes";
    EXPECT_EQ(r.Total, 507u);

    EXPECT_TRUE(fs::exists(big));
    EXPECT_EQ(fs::file_size(big), 4000u);
    EXPECT_TRUE(fs::exists(data_ / "data.json"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(data_ / "photos.json.tmp")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(data_ / "photos.json.bak-20250103-080000")));
    EXPECT_TRUE(fs::exists(data_ / "photos.json.bak-20250104-080000"));
}

TEST_F(CleanupTest, ATemporaryIndexThatIsAHardLinkOfTheIndexFreesNothing) {
    fs::create_hard_link(index_, data_ / "photos.json.tmp");
    const Item it = item(cleanup::Run(index_, 1, places()), "残留临时文件 photos.json.tmp");
    EXPECT_EQ(it.Detail, "已删除");
    EXPECT_EQ(it.Freed, 0u);
    EXPECT_EQ(fs::file_size(index_), 100u);
}
#endif

// A save in progress in another copy of the tool: its temporary file and the
// backups stay while its lock is live, and go once the lock is stale.
TEST_F(CleanupTest, ALiveIndexLockKeepsTheTemporaryFileAndTheBackups) {
    const fs::path lock = data_ / "photos.json.lock";
    const std::string kept = "导入进行中（锁文件 " + lock.string() + " 未过期），本次不清理";
    struct Case {
        const char* name;
        std::chrono::minutes lockAge;
        bool live;
    };
    const Case cases[] = {
        {"fresh", std::chrono::minutes(0), true},
        {"exactly 30 minutes", std::chrono::minutes(30), true},
        {"stale", std::chrono::minutes(31), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(data_ / "photos.json.tmp", 42);
        write(data_ / "photos.json.bak-20250101-080000", 11);
        write(data_ / "photos.json.bak-20250102-080000", 13);
        std::ofstream(lock) << "pid=4242 time=2025-01-02 08:00:00\n";
        const QDateTime written = QFileInfo(QString::fromStdString(lock.string())).lastModified();
        Places p = places();
        p.clock = [&] { return written.addSecs(c.lockAge.count() * 60); };

        const Report r = cleanup::Run(index_, 1, p);
        const Item& baks = r.Items[0];
        const Item& tmp = r.Items[1];
        if (c.live) {
            for (const Item* it : {&baks, &tmp}) {
                EXPECT_TRUE(it->Skipped) << it->Name.toStdString();
                EXPECT_EQ(it->Detail.toStdString(), kept);
                EXPECT_EQ(it->Freed, 0u);
                EXPECT_EQ(it->Err, "");
            }
            EXPECT_EQ(r.Total, 0u);
            EXPECT_TRUE(fs::exists(data_ / "photos.json.tmp"));
            EXPECT_TRUE(fs::exists(data_ / "photos.json.bak-20250101-080000"));
        } else {
            EXPECT_EQ(tmp.Detail, "已删除");
            EXPECT_EQ(baks.Freed, 11u);
            EXPECT_EQ(r.Total, 11u + 42u);
            EXPECT_FALSE(fs::exists(data_ / "photos.json.tmp"));
            EXPECT_FALSE(fs::exists(data_ / "photos.json.bak-20250101-080000"));
        }
        EXPECT_TRUE(fs::exists(data_ / "photos.json.bak-20250102-080000"));
        EXPECT_TRUE(fs::exists(lock)) << "the lock is only looked at";
    }
    // Without anything to leave alone the items say what they always say.
    fs::remove(data_ / "photos.json.tmp");
    const Report none = cleanup::Run(index_, 5, places());
    EXPECT_EQ(none.Items[0].Detail, "备份仅 1 个，无需清理");
    EXPECT_EQ(none.Items[1].Detail, "不存在");
}

TEST_F(CleanupTest, GuardedFoldersAreRefusedWithNothingDeleted) {
    write(home_ / "notes.txt", 10);
    write(box_ / "exe" / "velmora", 10);
    const fs::path targets[] = {home_, data_, box_, box_ / "exe", home_ / ".." / "home"};
    for (const fs::path& target : targets) {
        Places p = places();
        p.userTemp = target;
        const Item it = item(cleanup::Run(index_, 1, p), "用户临时目录 TEMP");
        SCOPED_TRACE(target.string());
        EXPECT_EQ(it.Err.toStdString(),
                  "拒绝清理 " + target.string() +
                      "：它是磁盘根目录、用户主目录、程序目录、存放 photos.json 的目录或其上级");
        EXPECT_EQ(it.Freed, 0u);
        EXPECT_TRUE(fs::exists(home_ / "notes.txt"));
        EXPECT_TRUE(fs::exists(box_ / "exe" / "velmora"));
    }
}

TEST(CleanupGuard, RootsAndAncestorsAreRefused) {
    const fs::path home = fs::temp_directory_path() / "velmora-guard" / "home";
    EXPECT_TRUE(refusedFolder(fs::temp_directory_path().root_path(), {}));
    EXPECT_TRUE(refusedFolder(home, {home}));
    EXPECT_TRUE(refusedFolder(home.parent_path(), {home}));
    EXPECT_TRUE(refusedFolder(home / "..", {home}));
    EXPECT_FALSE(refusedFolder(home / "Temp", {home}));
    EXPECT_FALSE(refusedFolder(home.parent_path() / "homework", {home}));
}

TEST_F(CleanupTest, AFailedRemovalIsReportedAndAddsNothing) {
    Places p = places();
    p.userTemp = box_ / "temp";
    const fs::path busy = box_ / "temp" / "busy.log";
    write(busy, 30);
    write(box_ / "temp" / "free.log", 70);
    p.fault = [&](const fs::path& path) { return path == busy; };
    const Report r = cleanup::Run(index_, 1, p);
    const Item& it = item(r, "用户临时目录 TEMP");
    EXPECT_TRUE(it.Err.startsWith("部分文件被占用未删除: ")) << it.Err.toStdString();
    EXPECT_TRUE(it.Err.contains("busy.log"));
    EXPECT_TRUE(fs::exists(busy));
    EXPECT_FALSE(fs::exists(box_ / "temp" / "free.log"));
    EXPECT_EQ(r.Total, 0u);
}

TEST_F(CleanupTest, SystemFolders) {
    Places p = places();
    p.systemTemp = box_ / "wintemp";
    p.updateCache = box_ / "download";
    write(box_ / "wintemp" / "setup.log", 2048);
    const fs::path locked = box_ / "download" / "kb.cab";
    write(locked, 3 * 1024 * 1024);
    p.fault = [&](const fs::path& path) { return path == locked; };
    const Report r = cleanup::Run(index_, 1, p);
    const Item& temp = item(r, "系统临时目录 C:\\Windows\\Temp");
    EXPECT_EQ(temp.Detail, "已清空");
    EXPECT_EQ(temp.Freed, 2048u);
    const Item& update = item(r, "Windows Update 下载缓存");
    EXPECT_EQ(update.Err, "无权限，请用系统「磁盘清理」或管理员运行（可释放 3.0 MB）");
    EXPECT_EQ(update.Freed, 0u);
    EXPECT_EQ(r.Total, 2048u);

    p.systemTemp = box_ / "absent";
    p.updateCache.reset();
    const Report r2 = cleanup::Run(index_, 1, p);
    EXPECT_EQ(item(r2, "系统临时目录 C:\\Windows\\Temp").Detail, "目录不存在");
    EXPECT_EQ(item(r2, "Windows Update 下载缓存").Detail, "目录不存在");
}

#ifndef _WIN32
// A standard user may create files in C:\Windows\Temp but not list it: a
// folder that refuses its listing is not reported empty. Made with mode 0300
// on a thread without root's rights (Linux only).
TEST_F(CleanupTest, AFolderThatRefusesItsListingIsNotReportedEmpty) {
    Places p = places();
    p.systemTemp = box_ / "wintemp";
    p.updateCache = box_ / "download";
    p.userTemp = box_ / "temp";
    p.localAppData = box_ / "local";
    write(box_ / "wintemp" / "setup.log", 2048);
    write(box_ / "download" / "kb.cab", 3 * 1024 * 1024);
    write(box_ / "download" / "locked" / "part.cab", 10);
    write(box_ / "temp" / "a.tmp", 100);
    fs::create_directories(box_ / "local" / "Temp");
    for (const char* refusing : {"wintemp", "download/locked", "temp"})
        fs::permissions(box_ / refusing, fs::perms::owner_write | fs::perms::owner_exec);

    Report r;
    velmora::testing::asStandardUser([&] { r = cleanup::Run(index_, 1, p); });
    struct Case {
        const char* name;
        const char* err;  // the whole text, or its beginning when it ends in ": "
        const char* detail;
    };
    const Case cases[] = {
        {"系统临时目录 C:\\Windows\\Temp",
         "无权限，请用系统「磁盘清理」或管理员运行（无法读取该目录，可释放大小未知）", ""},
        // What could be measured, as it could have been freed.
        {"Windows Update 下载缓存", "无权限，请用系统「磁盘清理」或管理员运行（可释放 3.0 MB）",
         ""},
        {"用户临时目录 TEMP", "部分文件被占用未删除: ", ""},
        {"用户临时目录 LOCALAPPDATA\\Temp", "", "目录为空"},
    };
    for (const Case& c : cases) {
        const Item& it = item(r, QString::fromUtf8(c.name));
        const QString err = QString::fromUtf8(c.err);
        if (err.endsWith(QStringLiteral(": ")))
            EXPECT_TRUE(it.Err.startsWith(err)) << c.name << ": " << it.Err.toStdString();
        else
            EXPECT_EQ(it.Err, err) << c.name;
        EXPECT_EQ(it.Detail, QString::fromUtf8(c.detail)) << c.name;
        EXPECT_EQ(it.Freed, 0u) << c.name;
    }
    EXPECT_EQ(r.Total, 0u);
    EXPECT_TRUE(fs::exists(box_ / "wintemp" / "setup.log"));
    EXPECT_TRUE(fs::exists(box_ / "temp" / "a.tmp"));
}
#endif

TEST_F(CleanupTest, RecycleBinFailure) {
    Places p = places();
    p.emptyRecycleBin = [] { return platform::osFail("bin busy"); };
    const Item it = item(cleanup::Run(index_, 1, p), "回收站");
    EXPECT_EQ(it.Err, "清空回收站失败（可能回收站为空）");
    EXPECT_EQ(it.Freed, 0u);
}

TEST_F(CleanupTest, TotalCountsOnlyItemsThatSucceeded) {
    Places p = places();
    write(data_ / "photos.json.bak-20250101-080000", 11);
    write(data_ / "photos.json.bak-20250102-080000", 13);
    write(data_ / "photos.json.tmp", 17);
    p.userTemp = box_ / "temp";
    write(box_ / "temp" / "busy", 19);
    p.fault = [&](const fs::path& path) { return path == box_ / "temp" / "busy"; };
    p.systemTemp = box_ / "wintemp";
    write(box_ / "wintemp" / "x", 23);
    const Report r = cleanup::Run(index_, 1, p);
    EXPECT_EQ(r.Total, 11u + 17u + 23u);
}

#ifndef _WIN32
// The machine's own places, read from the environment at the time of the run.
class CleanupDefaultsTest : public CleanupTest {
protected:
    void SetUp() override {
        CleanupTest::SetUp();
        for (const char* v : {"HOME", "TEMP", "LOCALAPPDATA", "XDG_DATA_HOME"}) {
            const char* old = std::getenv(v);
            saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
        }
        ::setenv("HOME", home_.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (box_ / "xdg").c_str(), 1);
        ::unsetenv("TEMP");
        ::unsetenv("LOCALAPPDATA");
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        CleanupTest::TearDown();
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(CleanupDefaultsTest, EnvironmentDrivesTheTempItemsAndTheTrash) {
    write(box_ / "xdg" / "Trash" / "files" / "old.jpg", 9);
    fs::create_directories(box_ / "xdg" / "Trash" / "info");
    const Report r = cleanup::Run(index_, 1);
    EXPECT_EQ(item(r, "用户临时目录 TEMP").Detail, "目录未定义") << "never a guessed /tmp";
    EXPECT_EQ(item(r, "用户临时目录 LOCALAPPDATA\\Temp").Detail, "目录未定义");
    EXPECT_EQ(item(r, "回收站").Detail, "已清空");
    EXPECT_FALSE(fs::exists(box_ / "xdg" / "Trash" / "files" / "old.jpg"));
    EXPECT_EQ(item(r, "系统临时目录 C:\\Windows\\Temp").Detail, "目录不存在");
    EXPECT_EQ(item(r, "Windows Update 下载缓存").Detail, "目录不存在");
    EXPECT_FALSE(fs::exists("C:\\Windows\\Temp"));

    ::setenv("TEMP", home_.c_str(), 1);
    write(home_ / "notes.txt", 4);
    EXPECT_FALSE(item(cleanup::Run(index_, 1), "用户临时目录 TEMP").Err.isEmpty());
    EXPECT_TRUE(fs::exists(home_ / "notes.txt"));

    fs::remove_all(box_ / "xdg");
    EXPECT_EQ(item(cleanup::Run(index_, 1), "回收站").Err, "清空回收站失败（可能回收站为空）");
}

TEST_F(CleanupDefaultsTest, AnIndexInTheHomeFolderHasNoLeftoversSearched) {
    write(home_ / "photos.json", 10);
    ownFiles(home_);
    const Item it = item(cleanup::Run(home_ / "photos.json", 1), "lumidock 更新残留");
    EXPECT_EQ(it.Err.toStdString(),
              "拒绝清理 " + home_.string() + "：它是磁盘根目录、用户主目录、程序目录或其上级");
    expectOwnFiles(home_);
    EXPECT_TRUE(fs::exists(home_ / "photos.json"));
}
#endif

}  // namespace
}  // namespace velmora::photo::cleanup
