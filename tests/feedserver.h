#pragma once
// A loopback feed server whose documents the test sets and whose requests it counts.
#include "tests/loopbackserver.h"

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
        // What a page may load from its feed server, counted: a picture.
        server_.routes().Get("/control.png", [this](const httplib::Request &, httplib::Response &res) {
            ++controlRequests;
            res.set_content("", "image/png");
        });
        server_.routes().Post("/post", [this](const httplib::Request &, httplib::Response &res) {
            ++otherRequests;
            res.set_content("posted", "text/plain");
        });
        // A page that asks for every kind of storage the engine has, and a
        // download of each kind; served from the server so it has an origin.
        server_.routes().Get("/storage", [this](const httplib::Request &, httplib::Response &res) {
            ++storageRequests;
            res.set_content(StoragePage, "text/html");
        });
        server_.routes().Get("/storage-tried.png", [this](const httplib::Request &, httplib::Response &res) {
            ++storageTried;
            res.set_content("", "image/png");
        });
        server_.routes().Get("/sw.js", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("self.addEventListener('fetch', function () {});", "text/javascript");
        });
        server_.routes().Get("/attachment", [this](const httplib::Request &, httplib::Response &res) {
            ++storageRequests;
            res.set_header("Content-Disposition", "attachment; filename=\"ek.txt\"");
            res.set_content("ek", "application/octet-stream");
        });
        // A page of the test's own, for a frame from the feed server: /echo?html=HTML.
        server_.routes().Get("/echo", [](const httplib::Request &req, httplib::Response &res) {
            res.set_content(req.get_param_value("html"), "text/html");
        });
        // A load answered with a redirect elsewhere: /redirect?code=302&to=ADDRESS.
        server_.routes().Get("/redirect", [](const httplib::Request &req, httplib::Response &res) {
            res.status = req.has_param("code") ? std::stoi(req.get_param_value("code")) : 302;
            res.set_header("Location", req.get_param_value("to"));
        });
        server_.start();
    }
    // Every store a page can reach, tried at load; for a detail or a frame.
    static constexpr const char *StoragePage
        = "<script>"
          "try{var "
          "r=indexedDB.open('x',1);r.onupgradeneeded=function(e){e.target.result.createObjectStore('s')}}catch(e){}"
          "var tries=[];"
          "try{tries.push(caches.open('c').then(function(c){return c.put('/k',new Response('v'))}))}catch(e){}"
          "try{tries.push(navigator.serviceWorker.register('/sw.js'))}catch(e){}"
          "try{localStorage.setItem('a','b')}catch(e){}"
          "try{sessionStorage.setItem('a','b')}catch(e){}"
          "try{webkitRequestFileSystem(window.PERSISTENT,1024,function(fs){fs.root.getFile('f',{create:true})})}catch("
          "e){}"
          "try{webkitRequestFileSystem(window.TEMPORARY,1024,function(fs){fs.root.getFile('f',{create:true})})}catch(e)"
          "{}"
          "try{tries.push(navigator.storage.getDirectory().then(function(d){return d.getFileHandle('f',{create:true})}))}"
          "catch(e){}"
          "try{var a=document.createElement('a');a.href=URL.createObjectURL(new Blob(['x']));a.download='x.txt';"
          "document.documentElement.appendChild(a);a.click()}catch(e){}"
          "try{var w=new Worker(URL.createObjectURL(new Blob(['indexedDB.open(\"w\",1)'])))}catch(e){}"
          // Said to the server once every try has been answered, yes or no.
          "Promise.allSettled(tries).then(function(){new Image().src='/storage-tried.png'})"
          "</script>depo";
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
    std::atomic<int> storageRequests { 0 };
    std::atomic<int> storageTried { 0 }; // a storage page whose every try has been answered
    std::atomic<int> controlRequests { 0 };

private:
    LoopbackServer server_;
    std::mutex mutex_;
    std::string news_ = "<Values><KonuSayisi>0</KonuSayisi></Values>";
    std::string status_ = "<Values><DataChangeStatus>0</DataChangeStatus></Values>";
};
