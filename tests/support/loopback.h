#pragma once
// TCP on 127.0.0.1 for the tests, the same on Linux and on Windows: the TDS
// door's server side, and the tests' silent servers, taken ports and
// listeners. Plain C++ (no Qt); on Windows it starts Winsock once, at the
// first call that needs it.
//
// No call here blocks past its time-out or past a shutdown(): every socket is
// non-blocking and a waiting call looks every kWakeSlice whether it was shut
// down. On Windows (and under Wine) shutdown() from another thread wakes
// neither a blocked recv nor accept nor poll; only closing the socket does,
// and a closed handle may already name another socket. Here the thread that
// waits ends its call as at the end of the stream instead, and the owner
// closes the socket once that thread is done.
//
//   auto listener = loopback::Listener::open();    // a free port: listener->port()
//   while (auto socket = listener->accept()) ...   // nullopt once stop() is called
//   socket->sendAll(p, n); socket->receive(p, n); socket->shutdown();

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace velmora::testing::loopback {

#ifdef _WIN32
using NativeSocket = std::uintptr_t;  // SOCKET
#else
using NativeSocket = int;
#endif

// Waiting without end: until the socket is ready or shut down.
inline constexpr std::chrono::milliseconds kForever{-1};
// How long a waiting call sleeps at most before it looks whether its socket
// was shut down by another thread.
inline constexpr std::chrono::milliseconds kWakeSlice{20};

// One socket, closed when it goes. Used by one thread at a time, but for
// shutdown(), which any thread may call while another waits in a call.
class Socket {
public:
    Socket() = default;
    ~Socket();
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool valid() const;
    // The local port it is bound to; 0 when it is not bound.
    int localPort() const;

    // Whether there is something to read (data, the end of the stream or an
    // error) within `timeout` (0: now); false after it, and once shut down.
    bool waitReadable(std::chrono::milliseconds timeout);
    // Reads what has come, up to `n` bytes, waiting until something comes:
    // the bytes read; 0 at the end of the stream and once shut down; -1 on
    // an error.
    std::ptrdiff_t receive(char* p, std::size_t n);
    // Reads exactly `n` bytes; false when the stream ends, fails or is shut
    // down first.
    bool receiveExact(char* p, std::size_t n);
    // Sends all `n` bytes (never a signal on a closed connection); false
    // when the connection fails or is shut down first.
    bool sendAll(const char* p, std::size_t n);
    // Sends small writes at once (TCP_NODELAY).
    void setNoDelay();

    // Ends the connection both ways (the peer reads the end of the stream)
    // and makes every call on the socket, one waiting in another thread
    // included, return as at the end of the stream, within kWakeSlice. The
    // handle stays open until the socket is closed or destroyed.
    void shutdown();
    bool isShutDown() const { return shut_.load(); }
    // Not while another thread uses the socket.
    void close();

private:
    friend class Listener;
    friend std::expected<Socket, std::string> bound();
    friend std::expected<Socket, std::string> connectTo(int, std::chrono::milliseconds);
    explicit Socket(NativeSocket handle) : handle_(handle) {}
    // Waits for `events` (poll's) for at most `timeout`, in slices, unless
    // shut down; whether they came.
    bool wait(short events, std::chrono::milliseconds timeout);

    NativeSocket handle_ = kInvalid;
    std::atomic<bool> shut_{false};

#ifdef _WIN32
    static constexpr NativeSocket kInvalid = ~NativeSocket(0);
#else
    static constexpr NativeSocket kInvalid = -1;
#endif
};

// A listening socket on 127.0.0.1 at a port the system picked.
class Listener {
public:
    // `backlog`: the connections the system completes before they are
    // accepted (a silent server's clients get that far and no further). An
    // error is the failed call and the system's text ("listen: …").
    static std::expected<Listener, std::string> open(int backlog = 64);

    Listener() = default;
    Listener(Listener&&) noexcept = default;
    Listener& operator=(Listener&&) noexcept = default;

    int port() const { return port_; }
    // Whether a connection waits to be accepted within `timeout` (0: now).
    bool dialled(std::chrono::milliseconds timeout = std::chrono::milliseconds(0));
    // The next connection (non-blocking, not inherited by child processes),
    // waiting at most `timeout`; nullopt when none came in time, and once
    // stop() was called. A connection that fails while it is accepted is
    // passed over.
    std::optional<Socket> accept(std::chrono::milliseconds timeout = kForever);
    // Accepts nothing more: an accept() waiting in another thread returns
    // nullopt within kWakeSlice. Connections not accepted yet are refused
    // when the listener is destroyed.
    void stop() { socket_.shutdown(); }
    bool stopped() const { return socket_.isShutDown(); }

private:
    Socket socket_;
    int port_ = 0;
};

// A socket bound to 127.0.0.1 at a free port and never listening: a connect
// to the port is refused, as to a free one, while a bind to it fails (on
// Windows too: it is bound for exclusive use).
std::expected<Socket, std::string> bound();

// A port that nobody holds at this moment, for a server that is not there;
// 0 when the system gives none.
int freePort();

// A connection to 127.0.0.1:`port`, made within `timeout`: a client for the
// tests of a server. An error is the failed call and the system's text
// ("connect: …", refused or timed out).
std::expected<Socket, std::string> connectTo(
    int port, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace velmora::testing::loopback
