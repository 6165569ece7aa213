// Winsock before anything that brings <windows.h> (mingw's <pthread.h>, which
// the C++ library's threads include): that would bring the old winsock.h.
#ifdef _WIN32
#include <winsock2.h>

#include <windows.h>
#endif

#include "support/loopback.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include <algorithm>
#include <thread>
#include <utility>

namespace velmora::testing::loopback {

namespace {

using std::chrono::milliseconds;

#ifdef _WIN32

// Started once for the whole process, never cleaned up: a socket may be in
// use until the process ends.
bool winsockStarted() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

int lastError() {
    return WSAGetLastError();
}
bool interrupted(int) {
    return false;
}
bool wouldBlock(int e) {
    return e == WSAEWOULDBLOCK;
}

std::string systemText(int e) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(e), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    if (n > 0) {
        const int bytes =
            WideCharToMultiByte(CP_UTF8, 0, text, int(n), nullptr, 0, nullptr, nullptr);
        out.resize(size_t(bytes));
        WideCharToMultiByte(CP_UTF8, 0, text, int(n), out.data(), bytes, nullptr, nullptr);
    }
    LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) {
        out.pop_back();
    }
    return out.empty() ? "Winsock error " + std::to_string(e) : out;
}

void closeHandle(NativeSocket s) {
    ::closesocket(SOCKET(s));
}

// Non-blocking and not inherited by the programs this one starts.
bool configure(NativeSocket s) {
    u_long nonBlocking = 1;
    if (::ioctlsocket(SOCKET(s), FIONBIO, &nonBlocking) != 0) return false;
    // Where the provider's handle is no kernel handle this fails, and the
    // socket is used all the same.
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return true;
}

// A new or accepted socket configured, or closed with its error kept for
// the caller.
NativeSocket configuredOrClosed(SOCKET s) {
    if (s == INVALID_SOCKET || configure(NativeSocket(s))) return NativeSocket(s);
    const int e = lastError();
    ::closesocket(s);
    WSASetLastError(e);
    return NativeSocket(INVALID_SOCKET);
}

NativeSocket newSocket() {
    if (!winsockStarted()) return NativeSocket(INVALID_SOCKET);
    const SOCKET s =
        SOCKET(configuredOrClosed(::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                               WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT)));
    if (s == INVALID_SOCKET) return NativeSocket(INVALID_SOCKET);
    // As a server binds on Windows: nobody else may bind the port while it
    // is held, whatever options they set.
    const BOOL one = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one),
                 sizeof one);
    return NativeSocket(s);
}

NativeSocket acceptOne(NativeSocket listener) {
    return configuredOrClosed(::accept(SOCKET(listener), nullptr, nullptr));
}

int pollOne(NativeSocket s, short events, int ms) {
    WSAPOLLFD p{SOCKET(s), events, 0};
    const int n = ::WSAPoll(&p, 1, ms);
    return n > 0 ? p.revents : n;
}

std::ptrdiff_t recvSome(NativeSocket s, char* p, std::size_t n) {
    return ::recv(SOCKET(s), p, int(std::min<std::size_t>(n, 1 << 30)), 0);
}

std::ptrdiff_t sendSome(NativeSocket s, const char* p, std::size_t n) {
    return ::send(SOCKET(s), p, int(std::min<std::size_t>(n, 1 << 30)), 0);
}

constexpr int kShutBoth = SD_BOTH;
using AddressLength = int;

#else

int lastError() {
    return errno;
}
bool interrupted(int e) {
    return e == EINTR;
}
bool wouldBlock(int e) {
    return e == EAGAIN || e == EWOULDBLOCK;
}

std::string systemText(int e) {
    return std::strerror(e);
}

void closeHandle(NativeSocket s) {
    ::close(s);
}

NativeSocket newSocket() {
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

NativeSocket acceptOne(NativeSocket listener) {
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
}

int pollOne(NativeSocket s, short events, int ms) {
    pollfd p{s, events, 0};
    const int n = ::poll(&p, 1, ms);
    return n > 0 ? p.revents : n;
}

std::ptrdiff_t recvSome(NativeSocket s, char* p, std::size_t n) {
    return ::recv(s, p, n, 0);
}

std::ptrdiff_t sendSome(NativeSocket s, const char* p, std::size_t n) {
    return ::send(s, p, n, MSG_NOSIGNAL);
}

constexpr int kShutBoth = SHUT_RDWR;
using AddressLength = socklen_t;

#endif

std::string failure(const char* call) {
    return std::string(call) + ": " + systemText(lastError());
}

sockaddr_in loopbackAddress(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(std::uint16_t(port));
    return a;
}

}  // namespace

// ---- Socket ----

Socket::~Socket() {
    close();
}

Socket::Socket(Socket&& other) noexcept
    : handle_(std::exchange(other.handle_, kInvalid)), shut_(other.shut_.exchange(false)) {}

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, kInvalid);
        shut_ = other.shut_.exchange(false);
    }
    return *this;
}

bool Socket::valid() const {
    return handle_ != kInvalid;
}

int Socket::localPort() const {
    if (!valid()) return 0;
    sockaddr_in a{};
    AddressLength length = sizeof a;
    if (::getsockname(handle_, reinterpret_cast<sockaddr*>(&a), &length) != 0) return 0;
    return ntohs(a.sin_port);
}

bool Socket::wait(short events, milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (shut_ || !valid()) return false;
        milliseconds slice = kWakeSlice;
        if (timeout >= milliseconds(0)) {
            const auto left =
                std::chrono::ceil<milliseconds>(until - std::chrono::steady_clock::now());
            slice = std::clamp(left, milliseconds(0), kWakeSlice);
        }
        const int revents = pollOne(handle_, events, int(slice.count()));
        if (revents < 0 && !interrupted(lastError())) return false;
        if (shut_) return false;
        if (revents > 0) return true;
        if (timeout >= milliseconds(0) && std::chrono::steady_clock::now() >= until) return false;
    }
}

bool Socket::waitReadable(milliseconds timeout) {
    return wait(POLLIN, timeout);
}

std::ptrdiff_t Socket::receive(char* p, std::size_t n) {
    for (;;) {
        if (shut_) return 0;
        const std::ptrdiff_t got = recvSome(handle_, p, n);
        if (got >= 0) return got;
        const int e = lastError();
        if (interrupted(e)) continue;
        if (!wouldBlock(e)) return -1;
        wait(POLLIN, kForever);
    }
}

bool Socket::receiveExact(char* p, std::size_t n) {
    while (n > 0) {
        const std::ptrdiff_t got = receive(p, n);
        if (got <= 0) return false;
        p += got;
        n -= std::size_t(got);
    }
    return true;
}

bool Socket::sendAll(const char* p, std::size_t n) {
    while (n > 0) {
        if (shut_) return false;
        const std::ptrdiff_t put = sendSome(handle_, p, n);
        if (put < 0) {
            const int e = lastError();
            if (interrupted(e)) continue;
            if (!wouldBlock(e)) return false;
            wait(POLLOUT, kForever);
            continue;
        }
        if (put == 0) return false;
        p += put;
        n -= std::size_t(put);
    }
    return true;
}

void Socket::setNoDelay() {
    const int one = 1;
    ::setsockopt(handle_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
                 sizeof one);
}

void Socket::shutdown() {
    if (shut_.exchange(true) || !valid()) return;
    ::shutdown(handle_, kShutBoth);
}

void Socket::close() {
    if (!valid()) return;
    closeHandle(std::exchange(handle_, kInvalid));
}

// ---- Listener ----

std::expected<Listener, std::string> Listener::open(int backlog) {
    Listener l;
    l.socket_ = Socket(newSocket());
    if (!l.socket_.valid()) return std::unexpected(failure("socket"));
    const sockaddr_in a = loopbackAddress(0);
    if (::bind(l.socket_.handle_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(l.socket_.handle_, backlog) != 0) {
        return std::unexpected(failure("listen"));
    }
    l.port_ = l.socket_.localPort();
    if (l.port_ == 0) return std::unexpected(failure("listen"));
    return l;
}

bool Listener::dialled(milliseconds timeout) {
    return socket_.waitReadable(timeout);
}

std::optional<Socket> Listener::accept(milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    // What is left of the time-out; kForever without one.
    const auto left = [&] {
        if (timeout < milliseconds(0)) return kForever;
        return std::max(milliseconds(0),
                        std::chrono::ceil<milliseconds>(until - std::chrono::steady_clock::now()));
    };
    for (;;) {
        if (stopped() || !socket_.valid()) return std::nullopt;
        const NativeSocket s = acceptOne(socket_.handle_);
        if (s != Socket::kInvalid) return Socket(s);
        const int e = lastError();
        if (interrupted(e)) continue;
        const milliseconds wait = left();
        if (wait == milliseconds(0)) return std::nullopt;
        if (wouldBlock(e)) {
            socket_.waitReadable(wait);
        } else {
            // A connection that failed on its way in (reset, or no handle
            // left for it): a little later, the next.
            std::this_thread::sleep_for(wait == kForever ? kWakeSlice : std::min(wait, kWakeSlice));
        }
    }
}

// ---- Ports ----

std::expected<Socket, std::string> bound() {
    Socket s(newSocket());
    if (!s.valid()) return std::unexpected(failure("socket"));
    const sockaddr_in a = loopbackAddress(0);
    if (::bind(s.handle_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        return std::unexpected(failure("bind"));
    }
    return s;
}

int freePort() {
    auto s = bound();
    return s ? s->localPort() : 0;
}

std::expected<Socket, std::string> connectTo(int port, milliseconds timeout) {
    Socket s(newSocket());
    if (!s.valid()) return std::unexpected(failure("socket"));
    const sockaddr_in a = loopbackAddress(port);
    if (::connect(s.handle_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return s;
    const int e = lastError();
#ifdef _WIN32
    const bool underway = e == WSAEWOULDBLOCK;
#else
    const bool underway = e == EINPROGRESS || e == EINTR;
#endif
    if (!underway) return std::unexpected(failure("connect"));
        // Connected, or refused: SO_ERROR tells which.
#ifdef _WIN32
    // select, not WSAPoll: WSAPoll of older Windows never reports a refused
    // connect.
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(SOCKET(s.handle_), &writable);
    FD_SET(SOCKET(s.handle_), &failed);
    timeval limit{long(timeout.count() / 1000), long(timeout.count() % 1000 * 1000)};
    const bool done =
        ::select(0, nullptr, &writable, &failed, timeout < milliseconds(0) ? nullptr : &limit) > 0;
#else
    const bool done = s.wait(POLLOUT, timeout);
#endif
    if (!done) {
        return std::unexpected("connect: no connection within " + std::to_string(timeout.count()) +
                               " ms");
    }
    int error = 0;
    AddressLength length = sizeof error;
    if (::getsockopt(s.handle_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) !=
        0) {
        return std::unexpected(failure("connect"));
    }
    if (error != 0) return std::unexpected("connect: " + systemText(error));
    return s;
}

}  // namespace velmora::testing::loopback
