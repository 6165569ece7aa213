#pragma once
// A window as the program builds it, with every outside seam replaced: boxes
// recorded, engines stubbed, the log folder a temporary one, a fixed clock
// and a settings file of the test's own.

#include "app/engines.h"
#include "config/config.h"
#include "support/files.h"
#include "support/mariadb.h"
#include "support/tempdir.h"
#include "ui/dialogs.h"
#include "ui/import_window.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace velmora::testing {

struct Box {
    QWidget* owner;
    ui::Icon icon;
    QString title;
    QString text;
};

struct Picker {
    QWidget* owner;
    QString title;
    QString filter;
    QString initial;
};

class DialogRecorder : public ui::DialogService {
public:
    void message(QWidget* owner, ui::Icon icon, const QString& title,
                 const QString& text) override {
        boxes.push_back({owner, icon, title, text});
        if (onBox) onBox(boxes.back());
    }
    core::Result<QString> openFile(QWidget* owner, const QString& title, const QString& filter,
                                   const QString& initial) override {
        pickers.push_back({owner, title, filter, initial});
        return answer;
    }
    core::Result<QString> pickFolder(QWidget* owner, const QString& title) override {
        pickers.push_back({owner, title, QString(), QString()});
        return answer;
    }
    std::vector<Box> boxes;
    // Runs while the box is "open", before the handler goes on.
    std::function<void(const Box&)> onBox;
    std::vector<Picker> pickers;
    // What every picker answers: "" is a cancel.
    core::Result<QString> answer = QString();
};

inline bool waitUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

// Lets queued window updates and worker results land for `ms` before the
// test reads the window.
inline void settle(int ms) {
    waitUntil([] { return false; }, ms);
}

// Saves `image` as <build>/screenshots/<name>.png, for a person to look at.
inline void saveScreenshot(const QImage& image, const QString& name) {
    QDir().mkpath(QStringLiteral(VELMORA_SCREENSHOT_DIR));
    const QString file = QStringLiteral(VELMORA_SCREENSHOT_DIR "/%1.png").arg(name);
    ASSERT_FALSE(image.isNull()) << name.toStdString();
    ASSERT_TRUE(image.save(file)) << file.toStdString();
}

// The screen as a person sees it: the windows drawn where they stand, later
// ones on top, on a picture of the screen's size.
inline QImage screenImage(std::initializer_list<QWidget*> windows) {
    const QRect screen = (*windows.begin())->screen()->geometry();
    QImage image(screen.size(), QImage::Format_RGB32);
    image.fill(QColor(0x3a, 0x6e, 0xa5));
    QPainter painter(&image);
    painter.setPen(QColor(0x20, 0x20, 0x20));
    for (QWidget* w : windows) {
        const QRect at = w->geometry().translated(-screen.topLeft());
        painter.drawPixmap(at.topLeft(), w->grab());
        // The offscreen platform draws no frames; a line tells the windows apart.
        painter.drawRect(at.adjusted(-1, -1, 0, 0));
    }
    return image;
}

inline QPushButton* okButton(QDialog& box) {
    auto* buttons = box.findChild<QDialogButtonBox*>();
    return buttons ? buttons->button(QDialogButtonBox::Ok) : nullptr;
}

inline std::string rectText(const QRect& r) {
    return QStringLiteral("%1,%2 %3×%4")
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .toStdString();
}

// A real box shown as exec would show it, without its loop: the whole frame
// on the screen's free area, and its OK button visible on it.
inline void expectOnScreen(QDialog& box, const std::string& name) {
    box.show();
    QCoreApplication::processEvents();
    const QRect free = box.screen()->availableGeometry();
    EXPECT_TRUE(free.contains(box.frameGeometry()))
        << name << ": frame " << rectText(box.frameGeometry()) << " screen " << rectText(free);
    QPushButton* ok = okButton(box);
    ASSERT_NE(ok, nullptr) << name;
    EXPECT_TRUE(ok->isVisible()) << name;
    const QRect button(ok->mapToGlobal(QPoint(0, 0)), ok->size());
    EXPECT_TRUE(free.contains(button)) << name << ": button " << rectText(button);
    EXPECT_TRUE(box.geometry().contains(button)) << name << ": button " << rectText(button);
}

// The real box of a recorded one, shown as exec would show it (see
// expectOnScreen) with its text as given, and photographed over its owner.
inline std::unique_ptr<QDialog> showBox(const Box& b, const QString& shot) {
    auto box = ui::messageBox(b.owner, b.icon, b.title, b.text);
    expectOnScreen(*box, shot.toStdString());
    auto* text = box->findChild<QLabel*>(QStringLiteral("messageText"));
    EXPECT_TRUE(text && text->text() == b.text) << shot.toStdString();
    settle(50);
    saveScreenshot(b.owner ? screenImage({b.owner, box.get()}) : screenImage({box.get()}), shot);
    return box;
}

// The window tests' screen is a store PC's smallest (store_screen.json).
inline void expectStoreScreen() {
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1366, 768))
        << "the window tests run on the offscreen platform's store screen";
}

// A row of the batch list: 3 album and 20 negative counts, 7 selections.
inline photo::importer::BatchOrderInfo batchOrder(const char* no, bool found, int originals,
                                                  int photos) {
    photo::importer::BatchOrderInfo i;
    i.OrderNo = QString::fromLatin1(no);
    i.FoundInDB = found;
    i.OriginalCount = originals;
    i.AlbumCount = 3;
    i.NegativeCount = 20;
    i.SelectionCount = 7;
    i.PhotoCount = photos;
    return i;
}

inline QDateTime fixedNow() {
    return QDateTime(QDate(2025, 3, 7), QTime(9, 5, 3));
}

// On `Base`, so a test with databases of its own (a Tavik test database, the
// legacy stand-in) gets the window too.
template <typename Base = ::testing::Test>
class WindowTestOn : public Base {
protected:
    // The engines a test does not set fail loudly if called.
    void SetUp() override {
        Base::SetUp();
        env.dialogs = &dialogs;
        env.logFolder = dir.path();
        env.clock = fixedNow;
        env.saveSettings = [this](const config::Config& c) {
            ++saves;
            return config::SaveTo(c, settingsFile());
        };
        env.engines.defaultPhotosJSONPath = [] {
            return QStringLiteral("/home/store/.config/Tavik/Lumidock/data/photos.json");
        };
        env.engines.loginStoreAdmin = [](const db::Endpoint&, const QString&,
                                         const QString&) -> core::Result<db::StoreLogin> {
            ADD_FAILURE() << "login not expected";
            return core::fail(QStringLiteral("unexpected"));
        };
        env.engines.summarizeOrders =
            [](const erpsync::SyncOptions&) -> core::Result<erpsync::OrderSummary> {
            return erpsync::OrderSummary{};
        };
    }

    // Builds and opens the window on `cfg`, as the program does.
    ui::ImportWindow& open(const config::Config& cfg = config::Default()) {
        win = std::make_unique<ui::ImportWindow>(cfg, env);
        win->build();
        win->open();
        return *win;
    }

    // Logged in to store `id` through a stub login, as enterMain leaves it.
    void logIn(qint64 id = 5, const QString& name = QStringLiteral("五店")) {
        win->enterMain({{id, QStringLiteral("S%1").arg(id), name}, QStringLiteral("admin"), {}});
    }

    void TearDown() override {
        // Let queued log lines and workers of the test land before the
        // window goes.
        settle(50);
        win.reset();
        Base::TearDown();
    }

    // A database of the test's own, which the production engines reach.
    void useTavik(std::unique_ptr<TavikDb>& db) {
        auto created = TavikDb::create();
        ASSERT_TRUE(created) << created.error().text().toStdString();
        db = std::move(*created);
        env.engines = app::productionEngines();
        env.engines.defaultPhotosJSONPath = [] { return QStringLiteral("photos.json"); };
    }

    std::filesystem::path settingsFile() const { return dir.path() / "import-tool.json"; }
    QString logFile() const {
        return QString::fromStdString(readFile(dir.path() / "import-log.txt"));
    }
    QString statusText() const { return win->status->text(); }
    QString logBox() const { return win->logEdit->toPlainText(); }

    TempDir dir;
    DialogRecorder dialogs;
    ui::WindowEnv env;
    int saves = 0;
    std::unique_ptr<ui::ImportWindow> win;
};
using WindowTest = WindowTestOn<>;

}  // namespace velmora::testing
