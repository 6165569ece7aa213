#include "app/worker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

using namespace velmora;

namespace {

bool waitUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

}  // namespace

TEST(WorkerTest, QueuedFunctionsRunInOrderOnTheReceiversThread) {
    QObject receiver;
    std::vector<int> order;
    std::atomic<bool> onGui{true};
    app::startWorker(
        [&] {
            for (int i = 0; i < 100; ++i) {
                app::queueToGui(&receiver, [&, i] {
                    onGui = onGui && QThread::currentThread() == receiver.thread();
                    order.push_back(i);
                });
            }
        },
        [](const core::Error&) {});
    ASSERT_TRUE(waitUntil([&] { return order.size() == 100; }));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
    EXPECT_TRUE(onGui);
}

TEST(WorkerTest, AnEscapingFaultBecomesTheActionsError) {
    std::atomic<bool> got{false};
    QString text;
    app::startWorker([] { throw std::runtime_error("磁盘坏了"); },
                     [&](const core::Error& err) {
                         text = err.text();
                         got = true;
                     });
    ASSERT_TRUE(waitUntil([&] { return got.load(); }));
    EXPECT_TRUE(text.contains(QStringLiteral("磁盘坏了"))) << text.toStdString();
}
