#include "app/worker.h"

#include "core/gofmt.h"

#include <QMetaObject>

#include <exception>
#include <thread>

namespace velmora::app {

void queueToGui(QObject* receiver, std::function<void()> fn) {
    QMetaObject::invokeMethod(receiver, std::move(fn), Qt::QueuedConnection);
}

void startWorker(std::function<void()> body, std::function<void(const core::Error&)> onFault) {
    std::thread([body = std::move(body), onFault = std::move(onFault)] {
        QString fault;
        try {
            body();
            return;
        } catch (const std::exception& e) {
            fault = QString::fromUtf8(e.what());
        } catch (...) {
            fault = QStringLiteral("未知异常");
        }
        onFault(core::Error(core::gofmt("工具遇到未预期的错误：%s", fault)));
    }).detach();
}

}  // namespace velmora::app
