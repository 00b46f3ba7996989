// pelkora-demo-server: a small feed server on 127.0.0.1 for trying the program.
#include <httplib.h>

#include "buildconfig.h"
#include "feed/documentpaths.h"

#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Serves a changing XML news document and a status document with a counter over HTTP, so a polling
// client has something to notice. What is served is worked out when a request comes: by default
// from the seconds since start divided by the interval, or with a news file from that file's
// content and how often it was seen to change. Argument parsing fills the Feed first, then the
// port is bound, then the base address is set, and only then does listening begin. The request
// handlers share that one Feed and take its mutex before calling it.
struct Announcement {
    std::string title, section, detail;
};

// The first five are there from the start; the rest are published one by one.
const std::vector<Announcement> Announcements = {
    { "Olağan Genel Kurul Toplantısı Hakkında", "Duyuru",
        "<p>Odamızın <b>Olağan Genel Kurul Toplantısı</b> 16 Ocak 2027 Cumartesi günü saat 10:00'da "
        "Oda Konferans Salonu'nda yapılacaktır.</p>" },
    { "2027 Yılı Üyelik Aidatları", "Duyuru",
        "<p>2027 yılı üyelik aidatları Yönetim Kurulu kararıyla belirlenmiştir. Aidatlarınızı "
        "Mart ayı sonuna kadar ödeyebilirsiniz.</p>" },
    { "İş Sağlığı ve Güvenliği Semineri", "Eğitim",
        "<p>İş Sağlığı ve Güvenliği Semineri Şubat ayında başlıyor.</p><table border=1>"
        "<tr><td>Tarih</td><td>12 Şubat 2027</td></tr><tr><td>Yer</td><td>Eğitim Merkezi</td></tr></table>" },
    { "Meslek İçi Eğitim Programı", "Eğitim",
        "<p>Yeni dönem meslek içi eğitim programına <i>çevrim içi</i> başvurular açılmıştır.</p>" },
    { "Mühendislik Haftası Etkinlikleri", "Etkinlik",
        "<p>Mühendislik Haftası kapsamında söyleşi, sergi ve teknik gezi düzenlenecektir.</p>" },
    { "Enerji Verimliliği Paneli", "Etkinlik",
        "<p>Enerji verimliliği uygulamaları üzerine panel düzenlenecektir. Katılım ücretsizdir.</p>" },
    { "Bilirkişilik Temel Eğitimi Başvuruları", "Eğitim",
        "<p>Bilirkişilik temel eğitimi için başvurular <b>31 Ocak</b> tarihine kadar alınacaktır.</p>" },
    { "Asgari Ücret Tarifesi Güncellendi", "Duyuru",
        "<p>Mühendislik hizmetleri asgari ücret tarifesi güncellenmiştir.</p>" },
    { "Oda Kütüphanesi Çalışma Saatleri", "Duyuru",
        "<p>Oda kütüphanesi hafta içi 09:00 - 18:00 saatleri arasında açıktır.</p>" },
    { "Teknik Gezi: Baraj ve HES Ziyareti", "Etkinlik",
        "<p>Üyelerimize yönelik teknik gezi düzenlenecektir. Kontenjan 40 kişidir.</p>" },
};
// Also the offset between a position in the feed and the published count: position 5 is the first
// one that has to wait for an interval to pass.
constexpr std::size_t InitialCount = 5;
constexpr std::size_t MaxServed = 20;

// Enough for text between tags, where quotes need no escaping; it is not meant for attribute
// values. UTF-8 bytes pass through unchanged, as none of the three characters occurs inside a
// multibyte sequence.
std::string xmlEscape(const std::string &s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Local time, as day.month.year. The two platforms' thread-safe calls take their arguments in
// opposite order.
std::string dateOf(std::time_t t)
{
    char buf[32];
    std::tm tm {};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    std::strftime(buf, sizeof buf, "%d.%m.%Y", &tm);
    return buf;
}

// The methods do not lock: the caller holds the mutex, and since std::mutex is not recursive,
// locking again inside them would hang or worse.
struct Feed {
    std::mutex mutex;
    // Elapsed time comes from the steady clock, so setting the system clock never takes back
    // announcements; the wall clock below is only for the dates shown.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::time_t startWall = std::time(nullptr);
    long interval = 600;
    std::string baseUrl;
    std::string newsFile;
    std::string lastFileContent;
    long long fileChanges = 0;

    // Announcements published so far, the demo's counter grows with them.
    long long published()
    {
        const auto secs
            = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
        // Whole intervals only: with 600, 1500 seconds give 2. The test also keeps an interval of
        // 0 from dividing by zero.
        return interval > 0 ? secs / interval : 0;
    }

    long long counter()
    {
        if (!newsFile.empty()) {
            refreshFile();
            return 1 + fileChanges;
        }
        return 1 + published();
    }

    // Compares content, not file times, so saving the same bytes again does not count. Both
    // documents call this, and whichever is asked for first after an edit counts it; the other
    // then finds the content equal. Several edits between two reads count as one.
    void refreshFile()
    {
        std::ifstream in(newsFile, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string content = ss.str();
        // The first read only sets what later reads are compared with, so the counter starts at 1
        // whatever the file holds.
        if (!loaded) {
            loaded = true;
        } else if (content != lastFileContent) {
            ++fileChanges;
        }
        lastFileContent = std::move(content);
    }
    bool loaded = false;

    std::string news()
    {
        if (!newsFile.empty()) {
            refreshFile();
            return lastFileContent;
        }
        const std::size_t total = InitialCount + static_cast<std::size_t>(published());
        // Keeps the newest ones: with 23 in total, first is 3 and positions 3 to 22 are served.
        const std::size_t first = total > MaxServed ? total - MaxServed : 0;
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Values>\n";
        xml += "  <KonuSayisi>" + std::to_string(total - first) + "</KonuSayisi>\n";
        for (std::size_t i = first; i < total; ++i) {
            // Positions past the end of the list start it again: with ten entries, position 10
            // shows entry 0 once more.
            const Announcement &a = Announcements[i % Announcements.size()];
            // Numbered from 1 within this document, so an announcement's number here drops as
            // older ones fall out, while its path below keeps i + 1.
            const std::size_t n = i - first + 1;
            // The initial ones are dated one day apart before the start (position 4 a day earlier,
            // position 0 five days), the later ones at the moment they became due: position 5 at
            // one interval after the start.
            const std::time_t when = i < InitialCount
                ? startWall - static_cast<std::time_t>((InitialCount - i) * 86400)
                : startWall + static_cast<std::time_t>((i - InitialCount + 1) * interval);
            xml += "  <KonuSira" + std::to_string(n) + ">\n";
            xml += "    <KonuPath>" + xmlEscape(baseUrl + "/pelkora/duyuru/" + std::to_string(i + 1)) + "</KonuPath>\n";
            xml += "    <KonuBaslik>" + xmlEscape(a.title) + "</KonuBaslik>\n";
            xml += "    <KonuBolum>" + xmlEscape(a.section) + "</KonuBolum>\n";
            xml += "    <KonuTarih>" + dateOf(when) + "</KonuTarih>\n";
            // The detail is HTML, escaped so that it travels as text and its tags do not become
            // elements of the XML.
            xml += "    <KonuDetay>" + xmlEscape(a.detail) + "</KonuDetay>\n";
            xml += "  </KonuSira" + std::to_string(n) + ">\n";
        }
        xml += "</Values>\n";
        return xml;
    }
};

int usage(std::FILE *out = stderr)
{
    std::fprintf(out,
        "usage: pelkora-demo-server [--port N] [--interval SECONDS] [--news FILE]\n"
        "       pelkora-demo-server --help | --version\n"
        "  Serves %s and %s on 127.0.0.1.\n"
        "  --port N           port to listen on (default %d; 0 picks a free one)\n"
        "  --interval SECONDS publish a new announcement this often (default 600;\n"
        "                     0 publishes none)\n"
        "  --news FILE        serve FILE as the news document; the counter goes up\n"
        "                     whenever the file changes\n"
        "Exit status: 0 stopped, 1 cannot listen or read FILE, 2 bad usage.\n",
        pelkora::NewsDocumentPath, pelkora::StatusDocumentPath, pelkora::build::DemoPort);
    // Help that was asked for is a success; the same text after a mistake goes to stderr and gives
    // 2.
    return out == stdout ? 0 : 2;
}

int bad(const std::string &what)
{
    std::fprintf(stderr, "pelkora-demo-server: %s\n", what.c_str());
    return usage();
}

} // namespace

int main(int argc, char **argv)
{
    Feed feed;
    int port = pelkora::build::DemoPort;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
            return usage(stdout);
        if (arg == "--version") {
            std::printf("pelkora-demo-server %d.%d.%d\n", pelkora::build::VersionMajor, pelkora::build::VersionMinor,
                pelkora::build::VersionRevision);
            return 0;
        }
        if (arg != "--port" && arg != "--interval" && arg != "--news")
            return bad("unknown option " + arg);
        if (i + 1 >= argc)
            return bad(arg + " needs a value");
        const std::string value = argv[++i];
        char *end = nullptr;
        if (arg == "--port") {
            port = static_cast<int>(std::strtol(value.c_str(), &end, 10));
            // An empty value needs its own test: strtol then leaves end at the terminating zero,
            // just as after a good number. For 80x, end stops at the x.
            if (value.empty() || *end || port < 0 || port > 65535)
                return bad("--port takes a number from 0 to 65535, not " + value);
        } else if (arg == "--interval") {
            feed.interval = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end || feed.interval < 0)
                return bad("--interval takes a number of seconds, not " + value);
        } else {
            feed.newsFile = value;
            // Opened just to report an unreadable file before anything listens; the stream is
            // closed again at once.
            if (!std::ifstream(value, std::ios::binary)) {
                std::fprintf(stderr, "pelkora-demo-server: cannot read %s: %s\n", value.c_str(), std::strerror(errno));
                return 1;
            }
        }
    }

    httplib::Server server;
    // The library's default also sets SO_REUSEPORT, which would let a second
    // server share a taken port instead of saying it is taken.
    server.set_socket_options([](socket_t sock) {
        // The cast suits Winsock, which wants a const char pointer here; POSIX takes any object
        // pointer.
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char *>(&yes), sizeof yes);
    });
    const auto xml = [](httplib::Response &res, const std::string &body) {
        // The same address gives different content over time, so no cache may answer a poll with
        // an old copy.
        res.set_header("Cache-Control", "no-store");
        res.set_content(body, "text/xml; charset=utf-8");
    };
    server.Get(pelkora::NewsDocumentPath, [&](const httplib::Request &, httplib::Response &res) {
        // httplib runs handlers on several threads, and even reading the news can change the Feed.
        std::lock_guard lock(feed.mutex);
        xml(res, feed.news());
    });
    server.Get(pelkora::StatusDocumentPath, [&](const httplib::Request &, httplib::Response &res) {
        std::lock_guard lock(feed.mutex);
        xml(res,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Values><DataChangeStatus>" + std::to_string(feed.counter())
                + "</DataChangeStatus></Values>\n");
    });
    server.Get(R"(/pelkora/duyuru/(\d+))", [](const httplib::Request &req, httplib::Response &res) {
        const std::size_t i = std::strtoul(req.matches[1].str().c_str(), nullptr, 10);
        // Paths count from 1; 0 would wrap around in the unsigned subtraction below.
        if (i == 0) {
            res.status = 404;
            return;
        }
        // The same wrap as in the news, so a path leads to the announcement it was listed with: 12
        // gives entry 1. The list is constant, so no lock is needed.
        const Announcement &a = Announcements[(i - 1) % Announcements.size()];
        res.set_content(
            "<!doctype html><meta charset=utf-8><title>" + a.title + "</title><h1>" + a.title + "</h1>" + a.detail,
            "text/html; charset=utf-8");
    });
    server.Get("/", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<!doctype html><meta charset=utf-8><title>Tamrik</title><h1>Tamrik</h1>"
                        "<p>Pelkora tanıtım sunucusu.</p>",
            "text/html; charset=utf-8");
    });

    // port becomes -1 on failure, and the message has to name the one asked for.
    const int wanted = port;
    // Cleared so that an error left by earlier calls is not taken for the reason binding failed;
    // still 0 afterwards means there is no system reason to show.
    errno = 0;
#ifdef _WIN32
    WSASetLastError(0);
#endif
    if (port == 0)
        port = server.bind_to_any_port("127.0.0.1");
    else if (!server.bind_to_port("127.0.0.1", port))
        port = -1;
    if (port < 0) {
#ifdef _WIN32
        const int error = WSAGetLastError(); // Winsock's errors are not in errno
        const std::string reason = error ? std::system_category().message(error) : "the port is not free";
#else
        const int error = errno;
        const std::string reason = error ? std::strerror(error) : "the port is not free";
#endif
        std::fprintf(stderr, "pelkora-demo-server: cannot listen on 127.0.0.1:%d: %s\n", wanted, reason.c_str());
        return 1;
    }
    // Only now is the port known if 0 was asked for, and the news builds its paths from this.
    feed.baseUrl = "http://127.0.0.1:" + std::to_string(port);
    if (!feed.newsFile.empty()) {
        std::lock_guard lock(feed.mutex);
        // Read before listening, so that an edit made before the first request already counts as a
        // change.
        feed.refreshFile();
    }
    std::printf("pelkora-demo-server: serving %s%s\n", feed.baseUrl.c_str(), pelkora::NewsDocumentPath);
    if (feed.newsFile.empty() && feed.interval == 0)
        std::printf("pelkora-demo-server: --interval 0: no new announcements will be published\n");
    // The next call blocks while the server runs; without the flush, a piped stdout could hold
    // these lines back until the end.
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
