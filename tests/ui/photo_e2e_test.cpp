// A photo import run from the window with the production engines: Tavik on
// MariaDB, photo trees and the index made by code.
#include "window_fixture.h"

#include "app/engines.h"
#include "core/fspath.h"
#include "support/tavik_pool.h"

#include <QComboBox>
#include <QLineEdit>

#include <fstream>

using namespace velmora;
using velmora::testing::settle;
using velmora::testing::waitUntil;

namespace {

class PhotoEndToEndTest : public velmora::testing::WindowTestOn<velmora::testing::TavikPoolTest> {
protected:
    void SetUp() override {
        WindowTestOn::SetUp();
        if (HasFatalFailure()) return;
        const app::Engines real = app::productionEngines();
        env.engines.scanAndPreview = real.scanAndPreview;
        env.engines.execute = real.execute;
        env.engines.scanBatchOrders = real.scanBatchOrders;
        env.engines.loadScanList = real.loadScanList;
        env.engines.executeOrders = real.executeOrders;
        env.engines.loginStoreAdmin = [](const db::Endpoint&, const QString& user,
                                         const QString&) -> core::Result<db::StoreLogin> {
            return db::StoreLogin{
                1, user, QString(), {{7, QStringLiteral("S7"), QStringLiteral("七店")}}};
        };
        photo::importer::setScanCacheFolderForTesting(dir.path());
        for (const auto& [order, no] : {std::pair{100, "ET230529013"}, {200, "ET230529014"}}) {
            sql(QStringLiteral(
                    "INSERT INTO biz_order (id, tenant_id, order_no) VALUES (%1, 7, '%2');\n"
                    "INSERT INTO biz_order_line (id, tenant_id, order_id, sort) VALUES (%3, 7, %1, "
                    "0);\n"
                    "INSERT INTO biz_order_line_product (id, tenant_id, order_id, order_line_id, "
                    "order_line_product_uid, product_name, sort) VALUES "
                    "(%4, 7, %1, %3, 'uid-album-%1', '十寸相册', 1), "
                    "(%5, 7, %1, %3, 'uid-frame-%1', '摆台', 2);")
                    .arg(order)
                    .arg(QLatin1String(no))
                    .arg(order * 10)
                    .arg(order * 10 + 1)
                    .arg(order * 10 + 2));
            for (const char* index : {"0001", "0002"}) {
                trio(originals(), no, index);
                trio(selections(), no, index);
            }
        }
        std::filesystem::create_directories(dir.path() / "server");
    }
    void TearDown() override {
        photo::importer::setScanCacheFolderForTesting({});
        WindowTestOn::TearDown();
    }
    std::filesystem::path originals() const { return dir.path() / u8"原片"; }
    std::filesystem::path selections() const { return dir.path() / u8"选片"; }
    static void file(const std::filesystem::path& p, const std::string& bytes) {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    static void trio(const std::filesystem::path& root, const std::string& order,
                     const std::string& index) {
        const auto round = root / order / u8"内景";
        file(round / ("Original_IMG_" + index + ".jpg"), "original " + index);
        file(round / "Preview" / ("Preview_IMG_" + index + ".jpg"), "p");
        file(round / "Small" / ("Small_IMG_" + index + ".jpg"), "s");
    }
    void logInToTheTestDatabase() {
        const auto& s = tavik().server();
        win->connHostEdit->setText(s.host);
        win->connPortEdit->setText(QString::number(s.port));
        win->connDBEdit->setText(tavik().name());
        win->connUserEdit->setText(s.user);
        win->connPassEdit->setText(s.password);
        win->userEdit->setText(QStringLiteral("admin"));
        win->passEdit->setText(QStringLiteral("pw"));
        win->loginBtn->click();
        ASSERT_TRUE(win->login.has_value());
    }
    // Clicks and waits until the action's result has been shown.
    void run(QPushButton* b, const QString& statusPrefix) {
        b->click();
        ASSERT_TRUE(waitUntil(
            [&] { return b->isEnabled() && statusText().startsWith(statusPrefix); }, 30000))
            << statusText().toStdString();
        settle(30);
    }
};

TEST_F(PhotoEndToEndTest, ScanChooseTheSecondProductImportThenTheBatchActions) {
    config::Config cfg = config::Default();
    cfg.MSSQLHost.clear();  // no legacy store: selections come from the folder
    cfg.OriginalRoot = core::pathString(originals());
    cfg.SelectedRoot = core::pathString(selections());
    cfg.PhotosJSONPath = core::pathString(dir.path() / "server" / "photos.json");
    cfg.OrderNo = QStringLiteral("ET230529013");
    open(cfg);
    win->mssqlHostEdit->clear();
    ASSERT_NO_FATAL_FAILURE(logInToTheTestDatabase());

    run(win->scanBtn, QStringLiteral("扫描完成"));
    EXPECT_EQ(statusText(), QStringLiteral("扫描完成：原片 2 张、独立选片 0 张、选片记录 2 条"));
    ASSERT_EQ(win->productCombo->count(), 2);
    win->productCombo->setCurrentIndex(1);
    std::optional<qint64> rowsAtBox;
    dialogs.onBox = [&](const velmora::testing::Box& b) {
        if (b.title == QStringLiteral("导入提醒")) rowsAtBox = count("biz_order_photo");
    };
    run(win->importBtn, QStringLiteral("导入完成"));
    ASSERT_TRUE(rowsAtBox);
    EXPECT_EQ(*rowsAtBox, 0);
    EXPECT_EQ(statusText(), QStringLiteral("导入完成：照片新增 2/跳过 0，选片新增 2/跳过 0"));
    EXPECT_EQ(rows("SELECT DISTINCT order_line_product_uid, product_name FROM "
                   "biz_order_photo_selection"),
              (Rows{{"uid-frame-100", "摆台"}}));
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[1].title, QStringLiteral("导入完成"));

    run(win->batchScanBtn, QStringLiteral("发现"));
    ASSERT_NE(win->batchModel, nullptr);
    ASSERT_EQ(win->batchModel->RowCount(), 2);
    // Newest order first; both are ticked (the imported one has 2 photos).
    EXPECT_EQ(win->batchModel->Value(0, 0), QStringLiteral("ET230529014"));
    EXPECT_EQ(win->batchModel->Value(0, 4), QStringLiteral("未导入"));
    EXPECT_EQ(win->batchModel->Value(1, 4), QStringLiteral("已导入2张（可补齐）"));
    std::vector<std::vector<QString>> scanned;
    for (int r = 0; r < 2; ++r) {
        scanned.push_back({});
        for (int c = 0; c < 5; ++c) scanned.back().push_back(win->batchModel->Value(r, c));
    }

    run(win->batchImportBtn, QStringLiteral("批量导入完成"));
    EXPECT_EQ(statusText(), QStringLiteral("批量导入完成：成功 2、失败 0"));
    EXPECT_EQ(count("biz_order_photo"), 4);

    run(win->loadScanBtn, QStringLiteral("发现"));
    ASSERT_EQ(win->batchModel->RowCount(), 2);
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(win->batchModel->Value(r, c), scanned[r][c]) << r << c;
    }
    EXPECT_TRUE(logBox().contains(QStringLiteral("—— 已从扫描缓存加载 2 个订单，无需重新扫描 ——")));
}

}  // namespace
