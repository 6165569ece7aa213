// The tests' loopback sockets (support/loopback.h), which the TDS door and
// the silent servers stand on, on Linux and under Wine alike: above all that
// a call waiting in one thread ends when another thread shuts its socket
// down, which Windows' own shutdown() does not do.
#include "support/loopback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace loopback = velmora::testing::loopback;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far above kWakeSlice, far below a hang.
constexpr auto kPromptly = 2s;

// A connected pair: the client's end and the server's.
struct Pair {
    loopback::Listener listener;
    loopback::Socket client;
    loopback::Socket server;
};

std::optional<Pair> connectedPair() {
    auto listener = loopback::Listener::open();
    if (!listener) {
        ADD_FAILURE() << listener.error();
        return std::nullopt;
    }
    auto client = loopback::connectTo(listener->port());
    if (!client) {
        ADD_FAILURE() << client.error();
        return std::nullopt;
    }
    auto server = listener->accept(10s);
    if (!server) {
        ADD_FAILURE() << "nothing to accept";
        return std::nullopt;
    }
    return Pair{std::move(*listener), std::move(*client), std::move(*server)};
}

TEST(LoopbackTest, BytesArriveWholeAndInOrderAndTheEndIsSeen) {
    auto pair = connectedPair();
    ASSERT_TRUE(pair);
    std::string sent(3 << 20, '\0');
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = char(i * 7 + i / 4096);
    std::thread writer([&] {
        EXPECT_TRUE(pair->client.sendAll(sent.data(), sent.size()));
        pair->client.shutdown();
    });
    std::string got(sent.size(), '\0');
    EXPECT_TRUE(pair->server.receiveExact(got.data(), got.size()));
    writer.join();
    EXPECT_TRUE(got == sent);
    char more = 0;
    EXPECT_EQ(pair->server.receive(&more, 1), 0) << "the end of the stream";
    EXPECT_FALSE(pair->server.receiveExact(&more, 1));
}

TEST(LoopbackTest, AReceiveWaitingInAnotherThreadEndsWhenTheSocketIsShutDown) {
    auto pair = connectedPair();
    ASSERT_TRUE(pair);
    std::atomic<bool> back{false};
    std::ptrdiff_t got = -2;
    std::thread reader([&] {
        char c = 0;
        got = pair->server.receive(&c, 1);
        back = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(back) << "nothing was sent";
    const auto start = Clock::now();
    pair->server.shutdown();
    reader.join();
    EXPECT_LT(Clock::now() - start, kPromptly);
    EXPECT_EQ(got, 0);
    EXPECT_TRUE(pair->server.isShutDown());
    // The peer reads the end of the stream.
    char c = 0;
    EXPECT_EQ(pair->client.receive(&c, 1), 0);
}

TEST(LoopbackTest, ASendToAPeerThatDoesNotReadEndsWhenTheSocketIsShutDown) {
    auto pair = connectedPair();
    ASSERT_TRUE(pair);
    // Far more than the two sides' buffers hold.
    const std::string lot(64 << 20, 'x');
    std::atomic<bool> back{false};
    bool sent = true;
    std::thread writer([&] {
        sent = pair->server.sendAll(lot.data(), lot.size());
        back = true;
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(back) << "the peer reads nothing";
    const auto start = Clock::now();
    pair->server.shutdown();
    writer.join();
    EXPECT_LT(Clock::now() - start, kPromptly);
    EXPECT_FALSE(sent);
}

TEST(LoopbackTest, AnAcceptWaitingInAnotherThreadEndsWhenTheListenerStops) {
    auto listener = loopback::Listener::open();
    ASSERT_TRUE(listener) << listener.error();
    std::atomic<bool> back{false};
    std::optional<loopback::Socket> accepted;
    std::thread acceptor([&] {
        accepted = listener->accept();
        back = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(back) << "nobody dialled";
    const auto start = Clock::now();
    listener->stop();
    acceptor.join();
    EXPECT_LT(Clock::now() - start, kPromptly);
    EXPECT_FALSE(accepted);
    EXPECT_TRUE(listener->stopped());
    EXPECT_FALSE(listener->accept(0ms));
}

TEST(LoopbackTest, AListenerTellsADialAndTimesOutWithoutOne) {
    auto listener = loopback::Listener::open(4);
    ASSERT_TRUE(listener) << listener.error();
    ASSERT_GT(listener->port(), 0);
    EXPECT_FALSE(listener->dialled());
    const auto start = Clock::now();
    EXPECT_FALSE(listener->accept(100ms));
    EXPECT_GE(Clock::now() - start, 100ms);

    // The system completes the connection before anyone accepts it.
    auto client = loopback::connectTo(listener->port());
    ASSERT_TRUE(client) << client.error();
    EXPECT_TRUE(listener->dialled(10s));
    auto server = listener->accept(10s);
    ASSERT_TRUE(server);
    EXPECT_EQ(server->localPort(), listener->port());
    EXPECT_FALSE(listener->dialled());
}

TEST(LoopbackTest, AFreePortAndABoundOneRefuseAConnection) {
    const int free = loopback::freePort();
    ASSERT_GT(free, 0);
    EXPECT_FALSE(loopback::connectTo(free));

    auto held = loopback::bound();
    ASSERT_TRUE(held) << held.error();
    const int port = held->localPort();
    ASSERT_GT(port, 0);
    auto refused = loopback::connectTo(port);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().rfind("connect: ", 0), 0u) << refused.error();
}

TEST(LoopbackTest, ASocketMovesWithItsHandleAndClosesOnce) {
    auto pair = connectedPair();
    ASSERT_TRUE(pair);
    loopback::Socket moved = std::move(pair->server);
    EXPECT_FALSE(pair->server.valid());
    EXPECT_TRUE(moved.valid());
    pair->server.shutdown();  // nothing to shut down
    pair->server.close();
    const char c = 'k';
    ASSERT_TRUE(moved.sendAll(&c, 1));
    char got = 0;
    EXPECT_EQ(pair->client.receive(&got, 1), 1);
    EXPECT_EQ(got, 'k');
    moved.close();
    EXPECT_FALSE(moved.valid());
    EXPECT_EQ(pair->client.receive(&got, 1), 0);
}

}  // namespace
