#pragma once
// An HTTP forward proxy on loopback: it takes absolute-form requests
// ("GET http://host:port/path"), as a client configured for a proxy sends
// them, and passes them on to the one server it knows, whatever the host is
// called. So a host name that resolves nowhere is reachable only through it.
// It can ask for Basic credentials, and it records what it was sent.
#include "tests/loopbackserver.h"

#include <httplib.h>

#include <QByteArray>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

class ForwardProxy {
public:
    // Every request goes to 127.0.0.1:upstreamPort; with a credential
    // ("user:password") the others get 407.
    explicit ForwardProxy(int upstreamPort, std::optional<std::string> credential = std::nullopt)
        : upstreamPort_(upstreamPort), credential_(std::move(credential))
    {
        server_.routes().set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
            forward(req, res);
            return httplib::Server::HandlerResponse::Handled;
        });
        server_.start();
    }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }
    int port() const { return server_.port(); }

    std::vector<std::string> targets() const // the request targets, in order
    {
        std::lock_guard lock(mutex_);
        return targets_;
    }
    std::vector<std::string> authorizations() const // the Proxy-Authorization headers sent
    {
        std::lock_guard lock(mutex_);
        return authorizations_;
    }

private:
    void forward(const httplib::Request &req, httplib::Response &res)
    {
        const std::string authorization = req.get_header_value("Proxy-Authorization");
        {
            std::lock_guard lock(mutex_);
            targets_.push_back(req.target);
            if (!authorization.empty())
                authorizations_.push_back(authorization);
        }
        if (credential_ && authorization != "Basic " + QByteArray::fromStdString(*credential_).toBase64().toStdString()) {
            res.status = 407;
            res.set_header("Proxy-Authenticate", "Basic realm=\"office\"");
            return;
        }
        // "http://host:port/path?query": only the path and query go on.
        const std::string &t = req.target;
        const auto scheme = t.find("://");
        const auto path = scheme == std::string::npos ? std::string::npos : t.find('/', scheme + 3);
        if (t.rfind("http://", 0) != 0) {
            res.status = 400;
            return;
        }
        httplib::Client upstream("127.0.0.1", upstreamPort_);
        auto answer = upstream.Get(path == std::string::npos ? "/" : t.substr(path));
        if (!answer) {
            res.status = 502;
            return;
        }
        res.status = answer->status;
        res.body = answer->body;
        if (answer->has_header("Location"))
            res.set_header("Location", answer->get_header_value("Location"));
        res.set_header("Content-Type", answer->get_header_value("Content-Type"));
    }

    int upstreamPort_;
    std::optional<std::string> credential_;
    LoopbackServer server_;
    mutable std::mutex mutex_;
    std::vector<std::string> targets_;
    std::vector<std::string> authorizations_;
};
