/*
 * Handlers are registered through routes(), then start() binds the port and base() gives the URL
 * for clients; before start() the port is 0.
 */
#pragma once
#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

// An HTTP server on 127.0.0.1 with a free port, running on its own thread for
// the lifetime of the object.
class LoopbackServer {
public:
    LoopbackServer() = default;
    ~LoopbackServer() { stop(); }
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    httplib::Server &routes() { return server_; }

    void start(const std::string &host = "127.0.0.1")
    {
        host_ = host;
        port_ = server_.bind_to_any_port(host);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Returns only once the listener runs, so a stop() straight after start() reaches a
        // running server and its join can finish.
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void stop()
    {
        // Not joinable before start() or after an earlier stop(), so the destructor can repeat the
        // call.
        if (thread_.joinable()) {
            server_.stop();
            thread_.join();
        }
    }
    int port() const { return port_; }
    std::string base() const { return "http://" + host_ + ":" + std::to_string(port_); }

private:
    httplib::Server server_;
    std::thread thread_;
    std::string host_;
    int port_ = 0;
};
