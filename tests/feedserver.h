#pragma once
// A loopback feed server whose documents the test sets and whose requests it counts.
#include "loopbackserver.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <mutex>

class FeedServer {
public:
    FeedServer()
    {
        server_.routes().Get("/pelkora/haberyeni.xml", [this](const httplib::Request &, httplib::Response &res) {
            ++newsRequests;
            std::lock_guard lock(mutex_);
            res.set_content(news_, "text/xml");
        });
        server_.routes().Get("/pelkora/haberstatus.xml", [this](const httplib::Request &, httplib::Response &res) {
            ++statusRequests;
            std::lock_guard lock(mutex_);
            res.set_content(status_, "text/xml");
        });
        // Addresses a hostile page might send the view to, counted.
        server_.routes().Get("/remote", [this](const httplib::Request &, httplib::Response &res) {
            ++otherRequests;
            res.set_content("<script>open('http://127.0.0.1:9/from-remote')</script>uzak", "text/html");
        });
        server_.routes().Post("/post", [this](const httplib::Request &, httplib::Response &res) {
            ++otherRequests;
            res.set_content("posted", "text/plain");
        });
        server_.start();
    }
    void setNews(const QByteArray &xml)
    {
        std::lock_guard lock(mutex_);
        news_ = xml.toStdString();
    }
    void setCounter(long long counter)
    {
        std::lock_guard lock(mutex_);
        status_ = "<Values><DataChangeStatus>" + std::to_string(counter) + "</DataChangeStatus></Values>";
    }
    QString base() const { return QString::fromStdString(server_.base()); }
    void stop() { server_.stop(); }

    std::atomic<int> newsRequests { 0 };
    std::atomic<int> statusRequests { 0 };
    std::atomic<int> otherRequests { 0 };

private:
    LoopbackServer server_;
    std::mutex mutex_;
    std::string news_ = "<Values><KonuSayisi>0</KonuSayisi></Values>";
    std::string status_ = "<Values><DataChangeStatus>0</DataChangeStatus></Values>";
};
