#pragma once
// Loopback TCP servers that speak no HTTP library's way: one whose header
// line never ends, and one that counts every connection made to it.
#include "tests/sockets.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

// Listens on an address of the loopback network, on a thread of its own,
// and hands each connection to serve(), which closes nothing; the listener
// closes it afterwards. serve() is to return once stopping() is true.
class RawListener {
public:
    using Serve = std::function<void(testsock::Socket)>;
    RawListener(const char *address, Serve serve) : serve_(std::move(serve))
    {
        testsock::start();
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
    ~RawListener()
    {
        stop_ = true;
        thread_.join();
        testsock::close(listener_);
    }
    std::string base() const { return base_; }
    bool stopping() const { return stop_; }
    std::atomic<int> connections { 0 };

private:
    void run()
    {
        while (!stop_) {
            testsock::PollFd p { listener_, POLLIN, 0 };
            if (testsock::poll(&p, 1, 50) <= 0)
                continue;
            const testsock::Socket c = ::accept(listener_, nullptr, nullptr);
            if (c == testsock::Invalid)
                continue;
            ++connections;
            serve_(c);
            testsock::close(c);
        }
    }
    Serve serve_;
    testsock::Socket listener_ = testsock::Invalid;
    std::string base_;
    std::atomic<bool> stop_ { false };
    std::thread thread_;
};

// Answers every connection with a status line and a header line that never ends.
class EndlessHeaderServer {
public:
    std::string base() const { return listener_.base(); }
    std::atomic<long long> sent { 0 };
    std::atomic<int> closed { 0 }; // connections the client ended

private:
    void serve(testsock::Socket c)
    {
        static const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nX-Big: ";
        static const std::string block(16384, 'a');
        char request[4096];
        (void)testsock::recv(c, request, sizeof request);
        bool ok = testsock::send(c, head.data(), head.size()) > 0;
        while (ok && !listener_.stopping()) {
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
    }
    RawListener listener_ { "127.0.0.1", [this](testsock::Socket c) { serve(c); } }; // last: its thread uses the rest

public:
    const std::atomic<int> &connections = listener_.connections;
};

// A host that counts every TCP connection made to it, answered or not, and
// answers each request with a one-byte page: a connection is what a page
// must never make, whether or not its request then arrives.
class ConnectionCounter {
public:
    explicit ConnectionCounter(const char *address)
        : listener_(address, [](testsock::Socket c) {
              static const std::string answer
                  = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1\r\nConnection: close\r\n\r\nx";
              testsock::PollFd r { c, POLLIN, 0 };
              char request[4096];
              if (testsock::poll(&r, 1, 200) > 0 && testsock::recv(c, request, sizeof request) > 0)
                  (void)testsock::send(c, answer.data(), answer.size());
          })
    {
    }
    std::string base() const { return listener_.base(); }

private:
    RawListener listener_;

public:
    const std::atomic<int> &connections = listener_.connections;
};
