// Runs the window as the program does, logs in through a stub whose order
// summary never returns, then closes the window: the process must end at once.
#include "ui/dialogs.h"
#include "ui/fault.h"
#include "ui/import_window.h"
#include "ui/run.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>

#include <thread>

using namespace velmora;

int main(int argc, char** argv) {
    ui::Application app(argc, argv);
    ui::MessageBoxes boxes;
    ui::WindowEnv env;
    env.dialogs = &boxes;
    env.clock = core::systemClock();
    env.saveSettings = [](const config::Config&) { return core::Status(); };
    env.engines.loginStoreAdmin = [](const db::Endpoint&, const QString& user,
                                     const QString&) -> core::Result<db::StoreLogin> {
        return db::StoreLogin{
            1, user, QString(), {{5, QStringLiteral("S5"), QStringLiteral("五店")}}};
    };
    env.engines.defaultPhotosJSONPath = [] { return QStringLiteral("photos.json"); };
    env.engines.summarizeOrders =
        [](const erpsync::SyncOptions&) -> core::Result<erpsync::OrderSummary> {
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    };
    QTimer::singleShot(0, [] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* mw = qobject_cast<QMainWindow*>(top);
            if (!mw) continue;
            for (const auto& [name, text] : {std::pair{"connHostEdit", "h"},
                                             {"connDBEdit", "d"},
                                             {"connUserEdit", "u"},
                                             {"connPassEdit", "p"},
                                             {"userEdit", "admin"},
                                             {"passEdit", "pw"}}) {
                mw->findChild<QLineEdit*>(QLatin1String(name))->setText(QLatin1String(text));
            }
            mw->findChild<QPushButton*>(QStringLiteral("loginBtn"))->click();
            QTimer::singleShot(200, mw, [mw] { mw->close(); });
        }
    });
    ui::exitNow(ui::Run(config::Default(), env));
}
