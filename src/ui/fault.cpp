#include "ui/fault.h"

#include "core/gofmt.h"
#include "platform/stackdump.h"
#include "ui/dialogs.h"

#include <QLibraryInfo>
#include <QTranslator>

#include <exception>

namespace velmora::ui {

QString faultText(const QString& fault, const QByteArray& stackDump) {
    constexpr qsizetype kMaxDump = 1200;
    QString dump = QString::fromUtf8(stackDump.left(kMaxDump));
    if (stackDump.size() > kMaxDump) dump += QStringLiteral("\n…（栈已截断）");
    return core::gofmt("工具遇到未预期的错误并已停止：\n\n%v\n\n请把这段信息截图发给开发。\n\n%s",
                       fault, dump);
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    auto* qt = new QTranslator(this);
    for (const QString& folder : {applicationDirPath() + QStringLiteral("/translations"),
                                  QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
        // "qt_zh_CN" is the one file windeployqt makes of the modules' files.
        for (const QString& file : {QStringLiteral("qtbase_zh_CN"), QStringLiteral("qt_zh_CN")}) {
            if (qt->load(file, folder)) {
                installTranslator(qt);
                return;
            }
        }
    }
    delete qt;
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        fault(QString::fromUtf8(e.what()));
    } catch (...) {
        fault(QStringLiteral("未知异常"));
    }
    return false;
}

void Application::fault(const QString& what) {
    // One box: events delivered while it is open must not stack more.
    if (faulted_) return;
    faulted_ = true;
    const QByteArray dump = QByteArray::fromStdString(platform::stackDump());
    if (dialogs_) {
        dialogs_->message(nullptr, Icon::Error, QStringLiteral("程序内部错误"),
                          faultText(what, dump));
    }
    exit(0);
}

}  // namespace velmora::ui
