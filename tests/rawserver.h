#pragma once
// A loopback TCP server that answers every connection with bytes no HTTP
// library would send: a status line and a header line that never ends.
#include "tests/sockets.h"

#include <atomic>
#include <string>
#include <thread>

class EndlessHeaderServer {
public:
    EndlessHeaderServer()
    {
        testsock::start();
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(listener_, 8);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~EndlessHeaderServer()
    {
        stop_ = true;
        thread_.join();
        testsock::close(listener_);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::atomic<long long> sent { 0 };
    std::atomic<int> connections { 0 };
    std::atomic<int> closed { 0 }; // connections the client ended

private:
    void run()
    {
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nX-Big: ";
        const std::string block(16384, 'a');
        while (!stop_) {
            testsock::PollFd p { listener_, POLLIN, 0 };
            if (testsock::poll(&p, 1, 50) <= 0)
                continue;
            const testsock::Socket c = ::accept(listener_, nullptr, nullptr);
            if (c == testsock::Invalid)
                continue;
            ++connections;
            char request[4096];
            (void)testsock::recv(c, request, sizeof request);
            bool ok = testsock::send(c, head.data(), head.size()) > 0;
            while (ok && !stop_) {
                testsock::PollFd w { c, POLLOUT, 0 };
                if (testsock::poll(&w, 1, 50) <= 0)
                    continue;
                const long n = testsock::send(c, block.data(), block.size());
                ok = n > 0;
                if (ok)
                    sent += n;
            }
            if (!ok)
                ++closed;
            testsock::close(c);
        }
    }
    testsock::Socket listener_ = testsock::Invalid;
    int port_ = 0;
    std::atomic<bool> stop_ { false };
    std::thread thread_;
};

// A host that counts every TCP connection made to it, answered or not, and
// answers each request with a one-byte page: a connection is what a page
// must never make, whether or not its request then arrives.
class ConnectionCounter {
public:
    explicit ConnectionCounter(const char *address)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &addr.sin_addr);
        ::bind(listener_, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(listener_, 64);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&addr), &len);
        base_ = std::string("http://") + address + ":" + std::to_string(ntohs(addr.sin_port));
        thread_ = std::thread([this] { run(); });
    }
    ~ConnectionCounter()
    {
        stop_ = true;
        thread_.join();
        testsock::close(listener_);
    }
    std::string base() const { return base_; }
    std::atomic<int> connections { 0 };

private:
    void run()
    {
        static const std::string answer
            = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1\r\nConnection: close\r\n\r\nx";
        while (!stop_) {
            testsock::PollFd p { listener_, POLLIN, 0 };
            if (testsock::poll(&p, 1, 50) <= 0)
                continue;
            const testsock::Socket c = ::accept(listener_, nullptr, nullptr);
            if (c == testsock::Invalid)
                continue;
            ++connections;
            testsock::PollFd r { c, POLLIN, 0 };
            char request[4096];
            if (testsock::poll(&r, 1, 200) > 0 && testsock::recv(c, request, sizeof request) > 0)
                (void)testsock::send(c, answer.data(), answer.size());
            testsock::close(c);
        }
    }
    testsock::Socket listener_ = testsock::Invalid;
    std::string base_;
    std::atomic<bool> stop_ { false };
    std::thread thread_;
};
