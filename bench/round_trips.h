#pragma once
// A bare loop of what a statement costs the MariaDB client on its socket,
// for bench_door's Linux and Windows builds side by side: one send of the
// request, then recv until the whole reply is in, on a blocking socket with
// TCP_NODELAY (as the client sets it), to a server on 127.0.0.1 that answers
// every request of a fixed size with a reply of a fixed size, at once or
// after a fixed time of work. Linux: the
// kernel's sockets; Windows: Winsock (under Wine its ws2_32, which asks the
// wineserver). The tests' support/loopback.h is not used: its sockets are
// non-blocking and wait in poll, which are other calls than the client's.

#include <chrono>
#include <cstddef>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace velmora::bench::roundtrips {

#ifdef _WIN32
using Socket = SOCKET;
inline constexpr Socket kNone = INVALID_SOCKET;
inline constexpr int kSendFlags = 0;
inline void closeSocket(Socket s) {
    closesocket(s);
}
#else
using Socket = int;
inline constexpr Socket kNone = -1;
// A closed peer is an error, not a signal.
inline constexpr int kSendFlags = MSG_NOSIGNAL;
inline void closeSocket(Socket s) {
    ::close(s);
}
#endif

// Once per process before the first socket (Winsock); true elsewhere.
inline bool startSockets() {
#ifdef _WIN32
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
#else
    return true;
#endif
}

inline sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<unsigned short>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

inline bool sendAll(Socket s, const char* p, std::size_t n) {
    while (n > 0) {
        const auto put = ::send(s, p, int(n), kSendFlags);
        if (put <= 0) return false;
        p += put;
        n -= std::size_t(put);
    }
    return true;
}

inline bool receiveAll(Socket s, char* p, std::size_t n) {
    while (n > 0) {
        const auto got = ::recv(s, p, int(n), 0);
        if (got <= 0) return false;
        p += got;
        n -= std::size_t(got);
    }
    return true;
}

// A socket listening on 127.0.0.1 at a port the system picked, its port in
// `port`; kNone when that failed.
inline Socket listenOnLoopback(int& port) {
    const Socket s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s == kNone) return kNone;
    sockaddr_in a = loopback(0);
    socklen_t size = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 4) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        closeSocket(s);
        return kNone;
    }
    port = ntohs(a.sin_port);
    return s;
}

// Serves the connections to `listener` one after the other, each until it
// closes: a reply of `response` bytes to every request of `request` bytes,
// `work` after the request is in (spent on the CPU, as a server working on a
// statement, so that the client waits for its reply; a sleep would add the
// system's wake-up on top). Returns when the listener fails.
inline void serve(Socket listener, std::size_t request, std::size_t response,
                  std::chrono::microseconds work) {
    std::vector<char> in(request), out(response, 'r');
    for (;;) {
        const Socket s = ::accept(listener, nullptr, nullptr);
        if (s == kNone) return;
        const int on = 1;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
        while (receiveAll(s, in.data(), in.size())) {
            const auto until = std::chrono::steady_clock::now() + work;
            while (std::chrono::steady_clock::now() < until) {
            }
            if (!sendAll(s, out.data(), out.size())) break;
        }
        closeSocket(s);
    }
}

// A connection to 127.0.0.1:`port` with TCP_NODELAY; kNone when it failed.
inline Socket connectToLoopback(int port) {
    const Socket s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s == kNone) return kNone;
    const sockaddr_in a = loopback(port);
    const int on = 1;
    if (::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on) !=
            0) {
        closeSocket(s);
        return kNone;
    }
    return s;
}

// `trips` requests of `request` bytes, each followed by its reply of
// `response` bytes; false when the connection failed.
inline bool roundTrips(Socket s, long trips, std::size_t request, std::size_t response) {
    std::vector<char> out(request, 'q'), in(response);
    for (long i = 0; i < trips; ++i) {
        if (!sendAll(s, out.data(), out.size()) || !receiveAll(s, in.data(), in.size())) {
            return false;
        }
    }
    return true;
}

}  // namespace velmora::bench::roundtrips
