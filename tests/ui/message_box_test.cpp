// The window's boxes as the operator meets them on a store PC's smallest
// screen (1366 × 768, see store_screen.json): Qt's own texts in Chinese, and
// every box whole on the screen with its OK button, however long its text.
#include "window_fixture.h"

#include "ui/fault.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

using namespace velmora;
using velmora::testing::okButton;
using velmora::testing::saveScreenshot;
using velmora::testing::screenImage;
using velmora::testing::settle;
using velmora::testing::showBox;
using velmora::testing::waitUntil;
using velmora::testing::WindowTest;

namespace {

class MessageBoxTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        velmora::testing::expectStoreScreen();
    }
};

TEST_F(MessageBoxTest, TheButtonsAndTheFileDialogSpeakChinese) {
    open();
    win->oneClickBtn->click();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("需要登录"));
    const auto box = showBox(dialogs.boxes[0], QStringLiteral("box-need-login"));
    EXPECT_EQ(okButton(*box)->text(), QStringLiteral("确定"));
    EXPECT_TRUE(okButton(*box)->isDefault());
    EXPECT_EQ(box->windowTitle(), QStringLiteral("需要登录"));

    // The open-file dialog of "选择 mdf 并附加…" is the toolkit's own here.
    QFileDialog picker(win->mw, QStringLiteral("选择老库 SQL Server 数据文件（.mdf）"), QString(),
                       QStringLiteral("SQL Server 数据文件 (*.mdf);;所有文件 (*.*)"));
    picker.setFileMode(QFileDialog::ExistingFile);
    picker.show();
    settle(100);
    auto* buttons = picker.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QStringList texts;
    for (QAbstractButton* b : buttons->buttons()) texts << b->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("取消")))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(picker.labelText(QFileDialog::LookIn), QStringLiteral("查找范围："));
    EXPECT_EQ(picker.labelText(QFileDialog::FileName), QStringLiteral("文件名称(&N)："));
    saveScreenshot(screenImage({win->mw, &picker}), QStringLiteral("file-dialog"));
}

// The tallest and widest boxes the window shows besides the sync's (see
// oneclick_window_test.cpp): many failed orders in one paragraph, a path
// without a break, and the fault box with its whole stack dump.
TEST_F(MessageBoxTest, LongBoxesFitOnTheScreenWithTheirButton) {
    photo::importer::AutoImportResult result;
    for (int i = 0; i < 600; ++i)
        result.FailedList << QStringLiteral("ET2306%1").arg(i, 5, 10, QLatin1Char('0'));
    result.Failed = static_cast<int>(result.FailedList.size());
    result.Imported = 12;
    env.engines.scanAndImportOrders = [result](photo::importer::Options, const core::Logf&) {
        return core::Result<photo::importer::AutoImportResult>(result);
    };
    open();
    logIn();
    win->autoImportBtn->click();
    ASSERT_TRUE(waitUntil([&] { return dialogs.boxes.size() == 1; }));
    EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("自动导入完成"));
    {
        const auto box = showBox(dialogs.boxes[0], QStringLiteral("box-auto-import-600-failed"));
        auto* scroll = box->findChild<QScrollArea*>(QStringLiteral("messageScroll"));
        ASSERT_NE(scroll, nullptr);
        // The rest of the list is a scroll away, not off the screen.
        EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        const QWidget* text = scroll->widget();
        EXPECT_EQ(scroll->viewport()->height() - text->mapTo(scroll->viewport(), QPoint(0, 0)).y(),
                  text->height());
    }

    // Latin folder names have no break inside: the path scrolls sideways.
    const QString deep = QStringLiteral("D:\\") +
                         QStringLiteral("StudioBackup_2019_StoreData_DoNotDelete\\").repeated(8) +
                         QStringLiteral("Store1.mdf");
    win->mdfPathEdit->setText(deep);
    win->mdfDBEdit->setText(QStringLiteral("Store1"));
    win->attachMDFBtn->click();
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[1].text, QStringLiteral("找不到 mdf 文件：\n") + deep);
    {
        const auto box = showBox(dialogs.boxes[1], QStringLiteral("box-missing-mdf-long-path"));
        auto* scroll = box->findChild<QScrollArea*>(QStringLiteral("messageScroll"));
        ASSERT_NE(scroll, nullptr);
        EXPECT_GT(scroll->horizontalScrollBar()->maximum(), 0);
        // The bar takes no line of the text away.
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    }

    QByteArray dump;
    for (int frame = 0; dump.size() < 1300; ++frame) {
        dump += QByteArray("#") + QByteArray::number(frame) +
                " 0x00007f3a5c2e41d0 in velmora::ui::ImportWindow::onOneClickSync() at "
                "src/ui/oneclick_sync.cpp:40\n";
    }
    const velmora::testing::Box fault{nullptr, ui::Icon::Error, QStringLiteral("程序内部错误"),
                                      ui::faultText(QStringLiteral("std::bad_alloc"), dump)};
    showBox(fault, QStringLiteral("box-fault"));
}

// The texts' marks ("✅ 导入成功", "❌ 失败") are drawn as marks, not as empty
// boxes: the done mark comes out green, as the colour emoji font draws it.
TEST(MarksTest, TheDoneMarkIsDrawnInColour) {
    QLabel mark(QStringLiteral("✅"));
    QFont font = mark.font();
    font.setPixelSize(48);
    mark.setFont(font);
    mark.adjustSize();
    const QImage image = mark.grab().toImage();
    int green = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.green() > c.red() + 30 && c.green() > c.blue() + 60) ++green;
        }
    }
    EXPECT_GT(green, 200);
}

}  // namespace
