// The disk cleanup, "保存配置" and the folder pickers.
#include "window_fixture.h"

#include <QComboBox>
#include <QLineEdit>

#include <atomic>

using namespace velmora;
using velmora::testing::settle;
using velmora::testing::waitUntil;
using velmora::testing::WindowTest;

namespace {

TEST(CleanupReportTest, MarksAndDetailsFollowTheItems) {
    photo::cleanup::Report r;
    r.Total = 3 * 1024 * 1024;
    r.Items = {
        {QStringLiteral("浏览器缓存"),
         QStringLiteral("删除 12 个文件"),
         3 * 1024 * 1024,
         false,
         {}},
        {QStringLiteral("系统临时目录"), QStringLiteral("删除 2 个文件"), 4096, false,
         QStringLiteral("拒绝访问")},
        {QStringLiteral("更新缓存"), QStringLiteral("非 Windows"), 0, true, {}},
        {QStringLiteral("回收站"), QStringLiteral("已清空"), 0, false, {}},
    };
    EXPECT_EQ(ui::cleanupReportText(r),
              QStringLiteral("一键清理完成，共释放约 3.0 MB\n\n"
                             "✔ 浏览器缓存：删除 12 个文件（释放 3.0 MB）\n"
                             "⚠ 系统临时目录：拒绝访问\n"
                             "— 更新缓存：非 Windows\n"
                             "✔ 回收站：已清空\n"
                             "\n仅清理缓存/临时/旧备份，photos.json 与照片文件未动。"));
}

class ServicesTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        env.engines.cleanup = [this](const std::filesystem::path& index, int keep) {
            cleanedIndex = index;
            kept = keep;
            ++cleanups;
            photo::cleanup::Report r;
            r.Items = {{QStringLiteral("旧备份"), QStringLiteral("无"), 0, false, {}}};
            r.Total = 3 * 1024 * 1024;
            return r;
        };
    }
    std::filesystem::path cleanedIndex;
    int kept = -1;
    std::atomic<int> cleanups{0};
};

TEST_F(ServicesTest, TheCleanupUsesTheTrimmedOrDefaultIndexPathAndShowsItsReport) {
    open();
    const std::pair<const char*, const char*> paths[] = {
        {"", "/home/store/.config/Tavik/Lumidock/data/photos.json"},
        {"  /data/photos.json ", "/data/photos.json"},
    };
    int n = 0;
    for (const auto& [typed, used] : paths) {
        win->photosJSONEdit->setText(QString::fromUtf8(typed));
        win->cleanupBtn->click();
        EXPECT_FALSE(win->cleanupBtn->isEnabled());
        EXPECT_EQ(statusText(), QStringLiteral("清理中…（只清缓存/临时/旧备份，不影响照片数据）"));
        ++n;
        ASSERT_TRUE(waitUntil([&] { return int(dialogs.boxes.size()) == n; }));
        EXPECT_EQ(cleanedIndex, std::filesystem::path(used));
        EXPECT_EQ(kept, 1);
        EXPECT_EQ(statusText(), QStringLiteral("一键清理完成，共释放约 3.0 MB"));
    }
    EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("清理完成"));
    EXPECT_EQ(dialogs.boxes[0].icon, ui::Icon::None);
    settle(30);
    EXPECT_TRUE(logBox().contains(dialogs.boxes[0].text));
    EXPECT_TRUE(win->cleanupBtn->isEnabled());
}

TEST_F(ServicesTest, SaveWritesTheFieldsAndKeepsWhatIsNotChosenOrNotANumber) {
    config::Config cfg = config::Default();
    cfg.DefaultProductUID = QStringLiteral("uid-keep");
    cfg.DefaultProductName = QStringLiteral("默认相册");
    cfg.MSSQLPort = 1500;
    open(cfg);
    win->orderNoEdit->setText(QStringLiteral(" ET9 "));
    win->originalRootEdit->setText(QStringLiteral("I:\\原片"));
    win->mssqlHostEdit->setText(QStringLiteral(" 10.0.0.9"));
    win->mssqlPortEdit->setText(QStringLiteral("14x3"));
    win->mssqlPassEdit->setText(QStringLiteral("pw "));
    win->saveBtn->click();
    EXPECT_EQ(statusText(), QStringLiteral("配置已保存到 import-tool.json"));
    auto saved = config::LoadFrom(settingsFile());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->OrderNo, QStringLiteral(" ET9 "));
    EXPECT_EQ(saved->OriginalRoot, QStringLiteral("I:\\原片"));
    EXPECT_EQ(saved->MSSQLHost, QStringLiteral(" 10.0.0.9"));
    EXPECT_EQ(saved->MSSQLPort, 1500);
    EXPECT_EQ(saved->MSSQLPassword, QStringLiteral("pw "));
    EXPECT_EQ(saved->DefaultProductUID, QStringLiteral("uid-keep"));
    EXPECT_EQ(saved->DefaultProductName, QStringLiteral("默认相册"));

    // With a product chosen after a scan, it becomes the default.
    win->products = {{QStringLiteral("uid-a"), QStringLiteral("相册")},
                     {QStringLiteral("uid-b"), QStringLiteral("摆台")}};
    win->productCombo->addItems({QStringLiteral("相册"), QStringLiteral("摆台")});
    win->productCombo->setCurrentIndex(1);
    win->mssqlPortEdit->setText(QStringLiteral("1600"));
    win->saveBtn->click();
    saved = config::LoadFrom(settingsFile());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->DefaultProductUID, QStringLiteral("uid-b"));
    EXPECT_EQ(saved->MSSQLPort, 1600);

    env.saveSettings = [](const config::Config&) -> core::Status {
        return core::fail(QStringLiteral("磁盘已满"));
    };
    win.reset();
    open();
    win->saveBtn->click();
    settle(30);
    EXPECT_TRUE(logBox().contains(QStringLiteral("保存配置失败：磁盘已满")));
}

TEST_F(ServicesTest, ThePickersFillTheirRootOnlyWhenAFolderIsChosen) {
    open();
    win->originalRootEdit->setText(QStringLiteral("I:\\旧"));
    win->pickOriginalBtn->click();  // cancelled
    EXPECT_EQ(win->originalRootEdit->text(), QStringLiteral("I:\\旧"));
    EXPECT_EQ(statusText(), QStringLiteral("请在本门店的管理员账号登录后开始操作"));

    dialogs.answer = QStringLiteral("/mnt/I/选片");
    win->pickSelectedBtn->click();
    EXPECT_EQ(win->selectedRootEdit->text(), QStringLiteral("/mnt/I/选片"));
    ASSERT_EQ(dialogs.pickers.size(), 2u);
    EXPECT_EQ(dialogs.pickers[0].title, QStringLiteral("选择客户原片根目录"));
    EXPECT_EQ(dialogs.pickers[1].title, QStringLiteral("选择客户选片根目录"));
    EXPECT_EQ(dialogs.pickers[1].owner, win->mw);

    dialogs.answer = core::fail(QStringLiteral("对话框打不开"));
    win->pickOriginalBtn->click();
    EXPECT_EQ(statusText(), QStringLiteral("选择目录失败：对话框打不开"));
    EXPECT_EQ(win->originalRootEdit->text(), QStringLiteral("I:\\旧"));

    // A title with a NUL never reaches a dialog.
    auto r = ui::BrowseFolder(win->mw, QStringLiteral("选择") + QChar(0), dialogs);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), QStringLiteral("标题含有 NUL 字符"));
    EXPECT_EQ(dialogs.pickers.size(), 3u);
}

}  // namespace
