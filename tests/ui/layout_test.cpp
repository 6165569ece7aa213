// The window's declaration: every handler's widget by its objectName, with
// the operator's texts and the sizes the layout promises.
#include "window_fixture.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableView>

using namespace velmora;
using velmora::testing::settle;
using velmora::testing::WindowTest;

namespace {

class LayoutTest : public WindowTest {};

TEST_F(LayoutTest, EveryFieldIsFoundByItsNameWithItsText) {
    ui::ImportWindow& w = open();
    const std::pair<const char*, const char*> named[] = {
        {"scanBtn", "扫描预览"},
        {"importBtn", "开始导入"},
        {"cleanupBtn", "一键清理缓存/临时文件/旧备份"},
        {"saveBtn", "保存配置"},
        {"oneClickBtn", "▶ 一键同步全部数据"},
        {"erpStopBtn", "停止"},
        {"testMSSQLBtn", "测试连接"},
        {"reloginBtn", "重新登录…"},
        {"pickMDFBtn", "选择 mdf 并附加…"},
        {"attachMDFBtn", "重新附加（一般不用点）"},
        {"pickOriginalBtn", "选择…"},
        {"pickSelectedBtn", "选择…"},
        {"batchScanBtn", "扫描原片目录"},
        {"loadScanBtn", "加载上次结果"},
        {"batchImportBtn", "批量导入选中"},
        {"autoImportBtn", "自动导入"},
        {"stopBtn", "停止"},
        {"loginBtn", "登 录"},
        {"backBtn", "返 回"},
        {"quitBtn", "退 出"},
        {"storeLabel", "—"},
        {"syncSummaryLabel", "门店订单进度：登录后自动统计，同步完成后刷新。"},
        {"loginStatus", "请输入门店管理员账号和密码。"},
        {"loginStoreLabel", "导入到门店:"},
        {"status", "请在本门店的管理员账号登录后开始操作"},
    };
    for (const auto& [name, text] : named) {
        QWidget* found = w.mw->findChild<QWidget*>(QLatin1String(name));
        ASSERT_NE(found, nullptr) << name;
        const QString shown = qobject_cast<QPushButton*>(found)
                                  ? qobject_cast<QPushButton*>(found)->text()
                                  : qobject_cast<QLabel*>(found)->text();
        EXPECT_EQ(shown, QString::fromUtf8(text)) << name;
    }
    for (const char* name :
         {"orderNoEdit",   "originalRootEdit", "selectedRootEdit", "photosJSONEdit",
          "productCombo",  "logEdit",          "progress",         "erpTable",
          "mssqlHostEdit", "mssqlPortEdit",    "mssqlUserEdit",    "mssqlPassEdit",
          "mssqlDBEdit",   "mdfPathEdit",      "mdfDBEdit",        "orderTable",
          "loginPanel",    "mainPanel",        "userEdit",         "passEdit",
          "connHostEdit",  "connPortEdit",     "connDBEdit",       "connUserEdit",
          "connPassEdit",  "loginStoreCombo"}) {
        EXPECT_NE(w.mw->findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
    }
    EXPECT_TRUE(w.logEdit->isReadOnly());
    EXPECT_EQ(w.logEdit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_FALSE(w.backBtn->isVisible());
    EXPECT_FALSE(w.loginStoreCombo->isVisible());
    EXPECT_FALSE(w.loginStoreLabel->isVisible());
}

TEST_F(LayoutTest, GroupsInOrderWithTheirTitles) {
    ui::ImportWindow& w = open();
    QStringList titles;
    for (QGroupBox* g : w.mw->findChildren<QGroupBox*>()) titles << g->title();
    EXPECT_EQ(
        titles,
        (QStringList{
            QStringLiteral("生产库连接（首次使用需填写一次，之后自动记住）"),
            QStringLiteral("当前门店与老库（门店由登录账号确定，换门店请点「重新登录」）"),
            QStringLiteral("数据同步（一键完成，可反复重跑）"),
            QStringLiteral("老照片根目录（门店 I 盘）"),
            QStringLiteral("批量导入（扫描「客户原片」根目录下所有订单，从最新单开始）"),
            QStringLiteral("lumidock 数据目录 + C 盘空间清理"),
            QStringLiteral("选片归属产品（扫描后填充）"),
            QStringLiteral(
                "老系统 SQL Server 库（选 mdf 后自动填充并附加，一般不用改；密码只需填一次）"),
        }));
}

TEST_F(LayoutTest, TablesHaveTheirColumnsAndWidths) {
    ui::ImportWindow& w = open();
    struct Table {
        QTableView* view;
        int minHeight;
        std::vector<std::pair<const char*, int>> columns;
    };
    const Table tables[] = {
        {w.erpTable, 140, {{"订单号", 110}, {"下单时间", 130}, {"类型", 60}, {"转换结果", 90}}},
        {w.orderTable,
         100,
         {{"订单号", 110}, {"原片", 60}, {"入册/入底", 90}, {"老库已选", 70}, {"状态", 170}}},
    };
    for (const Table& t : tables) {
        const std::string name = t.view->objectName().toStdString();
        EXPECT_EQ(t.view->minimumHeight(), t.minHeight) << name;
        ASSERT_EQ(t.view->model()->columnCount(), static_cast<int>(t.columns.size())) << name;
        for (int c = 0; c < static_cast<int>(t.columns.size()); ++c) {
            EXPECT_EQ(t.view->model()->headerData(c, Qt::Horizontal).toString(),
                      QString::fromUtf8(t.columns[static_cast<size_t>(c)].first))
                << name << c;
            EXPECT_EQ(t.view->columnWidth(c), t.columns[static_cast<size_t>(c)].second)
                << name << c;
        }
    }
}

TEST_F(LayoutTest, MinimumSizes) {
    ui::ImportWindow& w = open();
    EXPECT_EQ(w.mw->minimumSize(), QSize(720, 560));
    EXPECT_EQ(w.mw->size(), QSize(820, 700));
    EXPECT_EQ(w.oneClickBtn->minimumWidth(), 160);
    EXPECT_EQ(w.erpStopBtn->minimumWidth(), 70);
    EXPECT_EQ(w.logEdit->minimumHeight(), 130);
    for (QPushButton* b : {w.loginBtn, w.backBtn, w.quitBtn}) EXPECT_EQ(b->minimumWidth(), 100);
}

// The minimum size is one the window is usable at: the main panel scrolls up
// and down only, and every group is whole across.
TEST_F(LayoutTest, TheMainPanelFitsAcrossAtTheMinimumSize) {
    open();
    logIn();
    win->mw->resize(720, 560);
    settle(50);
    ASSERT_EQ(win->mw->size(), QSize(720, 560));
    auto* scroll = win->mainPanel->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << "sideways scrolling";
    const QList<QGroupBox*> groups = win->mainPanel->findChildren<QGroupBox*>();
    ASSERT_EQ(groups.size(), 7);
    for (QGroupBox* g : groups) {
        const QPoint left = g->mapTo(scroll->viewport(), QPoint(0, 0));
        EXPECT_GE(left.x(), 0) << g->title().toStdString();
        EXPECT_LE(left.x() + g->width(), scroll->viewport()->width()) << g->title().toStdString();
    }
}

TEST_F(LayoutTest, TheProductChoiceSpansItsRowAsTheFieldsDo) {
    open();
    logIn();
    settle(50);
    // The photo index group above is a label and a field too, as wide.
    const auto right = [&](QWidget* w) { return w->mapTo(win->mw, QPoint(w->width(), 0)).x(); };
    EXPECT_EQ(right(win->productCombo), right(win->photosJSONEdit));
    EXPECT_GT(win->productCombo->width(), win->productCombo->parentWidget()->width() * 3 / 4);
}

TEST(ErpTableModelTest, RowsShowTypeAndOutcome) {
    app::erpTableModel m(
        {{QStringLiteral("ET1"), QStringLiteral("2023-05-29 10:00:00"), false, false},
         {QStringLiteral("ET2"), QStringLiteral("2023-05-30"), false, true},
         {QStringLiteral("ET3"), QString(), true, true}});
    const char* want[3][4] = {{"ET1", "2023-05-29 10:00:00", "正常", "未导入"},
                              {"ET2", "2023-05-30", "正常", "已转换"},
                              {"ET3", "", "退货", "不导入"}};
    ASSERT_EQ(m.rowCount(), 3);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(m.data(m.index(r, c), Qt::DisplayRole).toString(),
                      QString::fromUtf8(want[r][c]))
                << r << c;
        }
    }
    EXPECT_FALSE(m.data(m.index(3, 0), Qt::DisplayRole).isValid());
}

}  // namespace
