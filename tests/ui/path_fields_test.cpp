// Paths pasted from Explorer's 「复制为路径」 come in double quotes, often with a
// blank around them: every path field of the window drops both before the
// path is used, wherever it is used.
#include "window_fixture.h"

#include "core/fspath.h"

#include <QLineEdit>

#include <mutex>

using namespace velmora;
using velmora::testing::waitUntil;
using velmora::testing::WindowTest;

namespace {

namespace fs = std::filesystem;

class PathFieldsTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        env.engines.scanAndPreview =
            [this](photo::importer::Options o,
                   const core::Logf&) -> core::Result<photo::importer::Preview> {
            got({o.OriginalRoot, o.SelectedRoot, o.PhotosJSONPath});
            return core::fail(QStringLiteral("stub"));
        };
        env.engines.scanBatchOrders =
            [this](
                const fs::path& root, photo::importer::Options,
                const core::Logf&) -> core::Result<std::vector<photo::importer::BatchOrderInfo>> {
            got({root});
            return std::vector<photo::importer::BatchOrderInfo>{};
        };
        env.engines.loadScanList = [this](const fs::path& root)
            -> core::Result<std::vector<photo::importer::BatchOrderInfo>> {
            got({root});
            return std::vector<photo::importer::BatchOrderInfo>{};
        };
        env.engines.cleanup = [this](const fs::path& index, int) {
            got({index});
            return photo::cleanup::Report{};
        };
        env.engines.attachMDF = [this](const db::Endpoint&, const QString& mdf, const QString&,
                                       const core::Logf&) -> core::Result<bool> {
            got({core::toPath(mdf)});
            return core::fail(QStringLiteral("stub"));
        };
    }
    void got(std::vector<fs::path> paths) {
        std::lock_guard lock(mu);
        used = std::move(paths);
    }
    std::optional<std::vector<fs::path>> takeUsed() {
        std::lock_guard lock(mu);
        return std::exchange(used, std::nullopt);
    }
    std::mutex mu;
    std::optional<std::vector<fs::path>> used;
};

TEST_F(PathFieldsTest, EveryPathFieldDropsBlanksAndQuotesAroundAPastedPath) {
    const fs::path mdf = dir.path() / u8"老系统 备份" / "Store 1.mdf";
    fs::create_directories(mdf.parent_path());
    velmora::testing::writeFile(mdf, "mdf");
    const fs::path originals = u8"/mnt/I/客户 原片";
    const fs::path selected = u8"/mnt/I/客户 选片";
    const fs::path index = u8"/home/store/照片 服务/photos.json";
    open();
    logIn();
    win->mssqlPassEdit->setText(QStringLiteral("pw"));
    auto pasted = [](const fs::path& p) {
        return QStringLiteral(" \"") + core::pathString(p) + QStringLiteral("\"\t");
    };
    win->originalRootEdit->setText(pasted(originals));
    win->selectedRootEdit->setText(pasted(selected));
    win->photosJSONEdit->setText(pasted(index));
    win->mdfPathEdit->setText(pasted(mdf));

    struct Case {
        const char* name;
        QPushButton* ui::ImportWindow::*button;
        std::vector<fs::path> want;
    };
    const Case cases[] = {
        {"扫描预览: both roots and the index",
         &ui::ImportWindow::scanBtn,
         {originals, selected, index}},
        {"扫描原片目录: the originals root", &ui::ImportWindow::batchScanBtn, {originals}},
        {"加载上次结果: the originals root", &ui::ImportWindow::loadScanBtn, {originals}},
        {"清理: the index", &ui::ImportWindow::cleanupBtn, {index}},
        {"重新附加: the .mdf, found where it is", &ui::ImportWindow::attachMDFBtn, {mdf}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPushButton* button = win.get()->*c.button;
        button->click();
        std::optional<std::vector<fs::path>> seen;
        ASSERT_TRUE(waitUntil([&] {
            if (!seen) seen = takeUsed();
            return seen && button->isEnabled();
        }));
        EXPECT_EQ(*seen, c.want);
    }

    // The picker starts at the .mdf, and the settings keep the paths.
    win->pickMDFBtn->click();
    ASSERT_EQ(dialogs.pickers.size(), 1u);
    EXPECT_EQ(dialogs.pickers[0].initial, core::pathString(mdf));
    win->saveBtn->click();
    EXPECT_EQ(win->cfg.OriginalRoot, core::pathString(originals));
    EXPECT_EQ(win->cfg.SelectedRoot, core::pathString(selected));
    EXPECT_EQ(win->cfg.PhotosJSONPath, core::pathString(index));
    EXPECT_EQ(config::LoadFrom(settingsFile())->PhotosJSONPath, core::pathString(index));
}

}  // namespace
