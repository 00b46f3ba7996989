/*
 * Gives the raw servers one set of names for sockets, so that their code needs no platform
 * branches of its own.
 */
#pragma once
// The few BSD socket calls the raw test servers make, on POSIX and Winsock.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstddef>

namespace testsock {

#ifdef _WIN32
using Socket = SOCKET;
inline constexpr Socket Invalid = INVALID_SOCKET;
using PollFd = WSAPOLLFD;
inline void start()
{
    // A function-local static runs its initialiser once per process, even with several listeners
    // starting at the same time.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}
inline int poll(PollFd *fds, unsigned long n, int ms) { return WSAPoll(fds, n, ms); }
inline void close(Socket s) { ::closesocket(s); }
// Winsock takes an int length, hence the cast; n has to fit in an int.
inline long send(Socket s, const char *data, std::size_t n) { return ::send(s, data, static_cast<int>(n), 0); }
inline long recv(Socket s, char *data, std::size_t n) { return ::recv(s, data, static_cast<int>(n), 0); }
#else
using Socket = int;
inline constexpr Socket Invalid = -1;
using PollFd = pollfd;
inline void start() { }
inline int poll(PollFd *fds, unsigned long n, int ms) { return ::poll(fds, n, ms); }
inline void close(Socket s) { ::close(s); }
// MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE would
// end the test process.
inline long send(Socket s, const char *data, std::size_t n) { return ::send(s, data, n, MSG_NOSIGNAL); }
inline long recv(Socket s, char *data, std::size_t n) { return ::recv(s, data, n, 0); }
#endif

} // namespace testsock
