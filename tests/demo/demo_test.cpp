// The demo as a newcomer tries it: the window on the sample store with the
// program's own engines, logged in with the administrator the demo made,
// then the one-click sync, a photo import and the cleanup, every file of it
// inside the demo folder.
#include "core/fspath.h"
#include "demo/demo_folder.h"
#include "demo/sample_store.h"
#include "photo/cleanup/cleanup.h"
#include "photo/importer/batch.h"
#include "photo/index/photosjson.h"
#include "support/scopedenv.h"
#include "support/tempdir.h"
#include "ui/dialogs.h"
#include "ui/window_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace velmora;
using velmora::testing::Box;
using velmora::testing::settle;
using velmora::testing::waitUntil;

namespace {

namespace fs = std::filesystem;

bool isInside(const fs::path& path, const fs::path& folder) {
    const fs::path rel =
        fs::weakly_canonical(path).lexically_relative(fs::weakly_canonical(folder));
    return !rel.empty() && *rel.begin() != "..";
}

// Files (not folders) anywhere below `folder`.
int filesBelow(const fs::path& folder) {
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder)) n += e.is_regular_file() ? 1 : 0;
    return n;
}

class DemoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The demo confines the whole process; the next test of this
        // executable starts from the environment as it was.
        for (const char* name :
             {"APPDATA", "TEMP", "LOCALAPPDATA", "XDG_DATA_HOME", "VELMORA_KEY_DIR", "TMPDIR"}) {
            const char* value = std::getenv(name);
            restored.push_back(std::make_unique<velmora::testing::ScopedEnv>(
                name, value ? std::optional<std::string>(value) : std::nullopt));
        }
        auto made = demo::SampleStore::create(folder);
        ASSERT_TRUE(made) << made.error().text().toStdString();
        store = std::move(*made);
        win = std::make_unique<ui::ImportWindow>(store->settings(),
                                                 demo::windowEnv(folder, &dialogs));
        win->build();
        win->open();
    }
    void TearDown() override {
        settle(50);
        win.reset();
        store.reset();
        photo::importer::setScanCacheFolderForTesting({});
    }

    // As the newcomer does: the account and the password the demo printed;
    // everything else is filled in. With `shot`, the panel is photographed
    // before the click.
    void logIn(const QString& shot = {}) {
        win->userEdit->setText(demo::SampleStore::adminUser());
        win->passEdit->setText(store->adminPassword());
        if (!shot.isEmpty()) {
            settle(50);
            velmora::testing::saveScreenshot(velmora::testing::screenImage({win->mw}), shot);
        }
        win->loginBtn->click();
        ASSERT_TRUE(win->login.has_value()) << win->loginStatus->text().toStdString();
        ASSERT_TRUE(waitUntil([&] { return win->syncSummaryLabel->text().contains(u'共'); }));
    }

    // The final box of a one-click sync (the start box comes first).
    Box sync() {
        const size_t before = dialogs.boxes.size();
        win->oneClickBtn->click();
        EXPECT_TRUE(waitUntil([&] { return dialogs.boxes.size() == before + 2; }, 120000));
        if (dialogs.boxes.size() < before + 2) return {};
        EXPECT_EQ(dialogs.boxes[before].text.count(QStringLiteral("「演示门店」")), 1);
        return dialogs.boxes.back();
    }

    // Clicks and waits until the action's result has been shown.
    void run(QPushButton* b, const QString& statusPrefix) {
        b->click();
        ASSERT_TRUE(waitUntil(
            [&] { return b->isEnabled() && win->status->text().startsWith(statusPrefix); }, 60000))
            << win->status->text().toStdString();
        settle(30);
    }

    QString scalar(const QString& query) {
        auto pool = store->tavik().open();
        EXPECT_TRUE(pool);
        if (!pool) return {};
        auto row = (*pool)->queryRow(query);
        EXPECT_TRUE(row) << query.toStdString();
        return row ? db::nullTextAt(*row, 0) : QString();
    }

    std::vector<std::unique_ptr<velmora::testing::ScopedEnv>> restored;
    velmora::testing::TempDir dir;
    demo::DemoFolder folder{dir.path() / "demo"};
    velmora::testing::DialogRecorder dialogs;
    std::unique_ptr<demo::SampleStore> store;
    std::unique_ptr<ui::ImportWindow> win;
};

// The newcomer's first sync: every stage but the backfills has work on the
// sample store, none fails, and it ends in the information box. ① four
// products, three spots, two series with their shoot counts; the six new
// categories are the three product classes, the two series classes and the
// spots' own. ② five staff, the one gone among them: each gets its store
// role, three a role of their legacy one, and each a position. ③ four
// orders, the returned one left out. ④ and ⑦ nothing: new orders come with
// their staff, mobiles and page counts, and the booked shoot is no gap.
// ⑤ three pins. ⑥ the three orders of card holders: the parent's row has
// the card from the import, the child's row (with the parent's mobile) gets
// it now; the ledger of M0001 (a deposit, a consumption, a points entry) and
// the opening balance of M0002, which has none.
TEST_F(DemoTest, OneClickSyncEndsInTheInformationBox) {
    ASSERT_NO_FATAL_FAILURE(logIn(QStringLiteral("demo-login")));
    const Box done = sync();
    EXPECT_EQ(done.icon, ui::Icon::Information);
    EXPECT_EQ(done.title, QStringLiteral("一键同步"));
    EXPECT_EQ(
        done.text,
        QStringLiteral("✅ 门店：演示门店\n\n"
                       "① 基础资料：商品 4、景点 3、套系 2、套系内容 2 个套系、拍摄次数 2 "
                       "个套系（每拍入册/底片 2 行、服装套数 2 行、新建分类 6）\n"
                       "② 员工：老库 5 人（在职 4）：新建 5、复用 0、角色 8、岗位 5\n"
                       "③ 订单：新导入 4 单、已转单补状态 0 单（无变化 0 单）、失败 0 单\n"
                       "④ 订单人员：订单行补 0 条、拍摄记录补 0 条\n"
                       "⑤ 日历图钉：新增 3、跳过 0\n"
                       "⑥ 会员档案与流水：订单客户行卡号：补写 3 行、已有卡号跳过 3 行；会员卡 2 "
                       "张（新建 0、补资料 0）、存款 1、消费 1、提现 0、抹账 0、积分 1；兜底消费 "
                       "0、期初结转 1（0 位会员无老库台账）\n"
                       "⑦ P数与人员id/完整性：手机号 0 条、人员id 0 条、P数 0 行、完整性扫描 4 "
                       "单无缺失\n\n"
                       "门店订单进度：共 4 单：已完成 1、未完成 3（待拍摄 1、待选片 1、待取件 1）"))
        << done.text.toStdString();
    EXPECT_EQ(win->status->text(),
              QStringLiteral("一键同步完成：新导入 4、补状态 0；门店未完成 3 单"));
    // What the newcomer sees: the window, then the box over it.
    settle(100);
    velmora::testing::saveScreenshot(velmora::testing::screenImage({win->mw}),
                                     QStringLiteral("demo-after-sync"));
    velmora::testing::showBox(done, QStringLiteral("demo-sync-box"));
}

// The photo import and the cleanup of the demo work on its own folders only:
// the index, the photos and every folder the cleanup empties are in it.
TEST_F(DemoTest, PhotoImportAndCleanupStayInTheDemoFolder) {
    ASSERT_NO_FATAL_FAILURE(logIn());
    ASSERT_EQ(sync().icon, ui::Icon::Information);

    EXPECT_EQ(win->photosJSONEdit->text(), core::pathString(folder.photosJSON()));
    run(win->scanBtn, QStringLiteral("扫描完成"));
    // Six originals, one without its small image; four legacy selections.
    EXPECT_EQ(win->status->text(),
              QStringLiteral("扫描完成：原片 5 张、独立选片 0 张、选片记录 4 条"));
    run(win->importBtn, QStringLiteral("导入完成"));
    EXPECT_EQ(win->status->text(),
              QStringLiteral("导入完成：照片新增 5/跳过 0，选片新增 4/跳过 0"));
    auto index = photo::photosjson::LoadPhotos(core::pathString(folder.photosJSON()));
    ASSERT_TRUE(index);
    auto records = index->records();
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 5);
    for (const model::PhotoMeta& m : *records) {
        EXPECT_TRUE(isInside(core::toPath(m.OriginalPath), folder.originals()))
            << m.OriginalPath.toStdString();
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM biz_order_photo")), QStringLiteral("5"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM biz_order_photo_selection")),
              QStringLiteral("4"));

    const int photos = filesBelow(folder.root / "photos");
    const size_t before = dialogs.boxes.size();
    win->cleanupBtn->click();
    ASSERT_TRUE(waitUntil([&] { return dialogs.boxes.size() == before + 1; }, 60000));
    // The import kept its own backup: the two old ones go.
    EXPECT_EQ(dialogs.boxes.back().text,
              QStringLiteral("一键清理完成，共释放约 741380 B\n\n"
                             "✔ photos.json 历史备份：删除 2 个旧备份（保留最近 1 个）："
                             "photos.json.bak-20240301-101500、photos.json.bak-20240302-093000"
                             "（释放 4 B）\n"
                             "— 残留临时文件 photos.json.tmp：不存在\n"
                             "✔ lumidock 更新残留：删除：lumidock-update-2.4.1.zip、server.log.old"
                             "（释放 348160 B）\n"
                             "✔ 用户临时目录 TEMP：已清空（释放 188416 B）\n"
                             "✔ 用户临时目录 LOCALAPPDATA\\Temp：已清空（释放 204800 B）\n"
                             "✔ 回收站：已清空\n"
                             "— 系统临时目录 C:\\Windows\\Temp：目录不存在\n"
                             "— Windows Update 下载缓存：目录不存在\n\n"
                             "仅清理缓存/临时/旧备份，photos.json 与照片文件未动。"))
        << dialogs.boxes.back().text.toStdString();
    velmora::testing::showBox(dialogs.boxes.back(), QStringLiteral("demo-cleanup-box"));
    EXPECT_EQ(filesBelow(folder.userTemp()), 0);
    EXPECT_EQ(filesBelow(folder.localAppData()), 0);
    EXPECT_EQ(filesBelow(folder.trash()), 0);
    EXPECT_TRUE(fs::is_directory(folder.trash() / "files"));
    EXPECT_EQ(filesBelow(folder.root / "photos"), photos);
    auto kept = photo::photosjson::LoadPhotos(core::pathString(folder.photosJSON()));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->size(), 5);
}

// Where the program looks once the demo has confined it: every folder it
// writes or empties, and the legacy stand-in's file, are in the demo folder.
TEST_F(DemoTest, EveryFolderTheProgramWritesOrEmptiesIsInTheDemoFolder) {
    const photo::cleanup::Places places = photo::cleanup::defaultPlaces();
    ASSERT_TRUE(places.userTemp && places.localAppData);
    EXPECT_EQ(*places.userTemp, folder.userTemp());
    EXPECT_EQ(*places.localAppData, folder.localAppData());
    EXPECT_FALSE(places.systemTemp);
    EXPECT_FALSE(places.updateCache);
    EXPECT_EQ(core::toPath(photo::photosjson::DefaultPhotosJSONPath()), folder.photosJSON());
    EXPECT_EQ(photo::importer::scanCachePath(), folder.root / "batch_scan_cache.json");
    EXPECT_TRUE(isInside(core::toPath(QDir::tempPath()), folder.root));
    ASSERT_TRUE(places.emptyRecycleBin());
    EXPECT_EQ(filesBelow(folder.trash()), 0);
    // The settings, their password protected by a key of the demo's own.
    EXPECT_TRUE(fs::exists(folder.settings()));
    EXPECT_TRUE(fs::exists(folder.keys() / "secret.key"));
    auto saved = config::LoadFrom(folder.settings());
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, store->settings());
}

}  // namespace
