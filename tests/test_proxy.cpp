// The proxy the user has set: how it is chosen for an address, and fetches
// through a real forward proxy to a host name that resolves nowhere, by the
// fetch program as the resident program starts it.
#include "feed/curltransfer.h"
#include "feed/fetchprocess.h"
#include "feed/proxyroute.h"
#include "tests/forwardproxy.h"
#include "tests/loopbackserver.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <optional>

using namespace pelkora;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

using Environment = std::map<QString, QString>;

// A host that only the test proxy knows how to reach.
const QString FeedHost = QStringLiteral("feed.pelkora.invalid");
const char *const ProxyVariables[] = { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
    "ALL_PROXY", "no_proxy", "NO_PROXY" };
const std::string NewsXml = "<Values><KonuSayisi>0</KonuSayisi></Values>";

std::optional<FetchOutcome> fetchWith(Transfer &transfer, const QUrl &url)
{
    std::optional<FetchOutcome> result;
    TransferLimits limits;
    limits.total = std::chrono::milliseconds(10000);
    if (!transfer.start(url, limits, [&](FetchOutcome o) { result = std::move(o); }))
        return std::nullopt;
    (void)QTest::qWaitFor([&] { return result.has_value(); }, 20000);
    return result;
}

// Runs gsettings as the fetch program will read it: the settings in a
// private keyfile, so nothing of this machine's own settings is touched.
bool gsettings(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("gsettings"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

class ProxyTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void environmentChoice_data();
    void environmentChoice();
    void loopbackHosts_data();
    void loopbackHosts();
    void fetchesThroughTheUsersProxy_data();
    void fetchesThroughTheUsersProxy();
    void proxyTroubleIsSaidOncePerChange();

private:
    QUrl feedUrl() const { return QUrl(QStringLiteral("http://%1:%2/news").arg(FeedHost).arg(server_.port())); }
    LoopbackServer server_;
    QTemporaryDir home_;
};

void ProxyTest::initTestCase()
{
    server_.routes().Get(
        "/news", [](const httplib::Request &, httplib::Response &res) { res.set_content(NewsXml, "text/xml"); });
    server_.start();
    QVERIFY(home_.isValid());
    cleanup();
}

void ProxyTest::cleanup()
{
    for (const char *name : ProxyVariables)
        qunsetenv(name);
    qunsetenv("DESKTOP_SESSION");
    qunsetenv("GNOME_DESKTOP_SESSION_ID");
    qputenv("XDG_CONFIG_HOME", home_.path().toLocal8Bit());
    qputenv("GSETTINGS_BACKEND", "keyfile");
    QFile::remove(home_.filePath(QStringLiteral("glib-2.0/settings/keyfile")));
}

void ProxyTest::environmentChoice_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<Environment>("environment");
    // The proxy as shown, "direct", or nothing where the environment names none.
    QTest::addColumn<std::optional<QString>>("proxy");
    QTest::addColumn<QString>("source");

    const QString feed = QStringLiteral("http://feed.example/pelkora/haberstatus.xml");
    const QString secure = QStringLiteral("https://feed.example/pelkora/haberstatus.xml");
    const QString p1 = QStringLiteral("http://p1:3128");
    auto e = [](std::initializer_list<std::pair<const QString, QString>> list) { return Environment(list); };
    auto via = [](const char *shown) { return std::optional<QString>(QString::fromLatin1(shown)); };
    const std::optional<QString> unset;

    QTest::newRow("nothing set") << feed << e({}) << unset << QString();
    QTest::newRow("http_proxy, written without a scheme") << feed << e({ { "http_proxy", "p1:3128" } }) << via("http://p1:3128")
                                               << "http_proxy";
    QTest::newRow("https takes https_proxy, not http_proxy")
        << secure << e({ { "http_proxy", p1 }, { "https_proxy", "http://p2:8080/" } }) << via("http://p2:8080")
        << "https_proxy";
    QTest::newRow("http does not take https_proxy") << feed << e({ { "https_proxy", p1 } }) << unset << QString();
    QTest::newRow("no port: curl's default, named") << feed << e({ { "http_proxy", "http://p1" } })
                                                    << via("http://p1:1080") << "http_proxy";
    QTest::newRow("upper case") << secure << e({ { "HTTPS_PROXY", p1 } }) << via("http://p1:3128") << "HTTPS_PROXY";
    QTest::newRow("lower case first") << feed << e({ { "HTTP_PROXY", "http://p2:1" }, { "http_proxy", p1 } })
                                      << via("http://p1:3128") << "http_proxy";
    QTest::newRow("all_proxy when the scheme's is unset")
        << secure << e({ { "all_proxy", "socks5h://p4:1080" } }) << via("socks5h://p4:1080") << "all_proxy";
    QTest::newRow("the desktops' socks") << feed << e({ { "ALL_PROXY", "socks://p4:1080" } })
                                         << via("socks5h://p4:1080") << "ALL_PROXY";
    QTest::newRow("credentials are never shown")
        << feed << e({ { "http_proxy", "http://ofis%5Cali:s%40cret@p1:3128" } }) << via("http://p1:3128")
        << "http_proxy";
    QTest::newRow("not an address: as if unset") << feed << e({ { "http_proxy", "http://" } }) << unset << QString();
    QTest::newRow("no_proxy without a proxy: nothing") << feed << e({ { "no_proxy", "*" } }) << unset << QString();

    // no_proxy's forms; each row would go to p1 otherwise.
    struct Exclusion {
        const char *name;
        const char *url;
        const char *list;
        bool excluded;
    };
    const Exclusion exclusions[] = {
        { "the host itself", "http://feed.example/", "other.org, feed.example", true },
        { "a domain of the host", "http://feed.example/", "example", true },
        { "a domain with a dot", "http://a.feed.example/", ".feed.example", true },
        { "a domain with *.", "http://a.feed.example/", "*.example", true },
        { "a suffix that is not a domain", "http://notexample/", "example", false },
        { "upper case in the list", "http://feed.example/", "FEED.Example", true },
        { "the host at its port", "http://feed.example:8080/", "feed.example:8080", true },
        { "the host at another port", "http://feed.example/", "feed.example:8080", false },
        { "everything", "https://feed.example/", " * ", true },
        { "an address", "http://10.1.2.3/", "10.1.2.3", true },
        { "an IPv4 block", "http://10.1.2.3/", "192.168.0.0/16,10.0.0.0/8", true },
        { "outside the IPv4 block", "http://11.1.2.3/", "10.0.0.0/8", false },
        { "an IPv6 block", "http://[fd12::1]/", "fd00::/8", true },
        { "outside the IPv6 block", "http://[fe80::1]/", "fd00::/8", false },
        { "a block does not match names", "http://feed.example/", "0.0.0.0/0", false },
        { "a block past its size", "http://10.1.2.3/", "10.0.0.0/33", false },
    };
    for (const Exclusion &x : exclusions)
        QTest::addRow("no_proxy: %s", x.name)
            << QString::fromLatin1(x.url) << e({ { "http_proxy", p1 }, { "https_proxy", p1 }, { "no_proxy", x.list } })
            << via(x.excluded ? "direct" : "http://p1:3128")
            << QString::fromLatin1(x.excluded ? "no_proxy" : (QByteArray(x.url).startsWith("https") ? "https_proxy" : "http_proxy"));
    QTest::newRow("NO_PROXY in upper case") << feed << e({ { "http_proxy", p1 }, { "NO_PROXY", "feed.example" } })
                                            << via("direct") << "NO_PROXY";
}

void ProxyTest::environmentChoice()
{
    QFETCH(QString, url);
    QFETCH(Environment, environment);
    QFETCH(std::optional<QString>, proxy);
    QFETCH(QString, source);
    const auto route = ProxyFromEnvironment(QUrl(url), [&](const char *name) {
        const auto it = environment.find(QString::fromLatin1(name));
        return it == environment.end() ? QString() : it->second;
    });
    QCOMPARE(route.has_value(), proxy.has_value());
    if (!route)
        return;
    QCOMPARE(route->shown(), *proxy);
    QCOMPARE(route->source, source);
    QVERIFY(!route->described().contains(QLatin1String("cret")));
}

void ProxyTest::loopbackHosts_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("loopback");
    QTest::newRow("localhost") << "LocalHost" << true;
    QTest::newRow("a name under localhost") << "feed.localhost" << true;
    QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
    QTest::newRow("127.255.0.9") << "127.255.0.9" << true;
    QTest::newRow("::1") << "::1" << true;
    QTest::newRow("IPv4-mapped loopback") << "::ffff:127.0.0.2" << true;
    QTest::newRow("128.0.0.1") << "128.0.0.1" << false;
    QTest::newRow("a name ending in localhost") << "notlocalhost" << false;
    QTest::newRow("localhost as a subdomain") << "localhost.example" << false;
    QTest::newRow("::2") << "::2" << false;
}

void ProxyTest::loopbackHosts()
{
    QFETCH(QString, host);
    QFETCH(bool, loopback);
    QCOMPARE(IsLoopbackHost(host), loopback);
    // Whatever the environment says, as the program's own demo server and
    // tests rely on.
    qputenv("http_proxy", "http://127.0.0.1:9");
    QUrl url(QStringLiteral("http://x/"));
    url.setHost(host);
    QCOMPARE(ProxyFor(url).direct(), loopback);
}

void ProxyTest::fetchesThroughTheUsersProxy_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("credentialsNeeded");
    QTest::addColumn<QString>("failure"); // a pattern; empty: the document arrives
    QTest::addColumn<bool>("throughTheProxy");

    QTest::newRow("http_proxy") << "environment" << false << "" << true;
    QTest::newRow("all_proxy") << "all_proxy" << false << "" << true;
    QTest::newRow("no_proxy leaves the host out: direct, and the name is unknown")
        << "no_proxy" << false << "resolve" << false;
    QTest::newRow("credentials in the proxy's address") << "credentials" << true << "" << true;
    QTest::newRow("no credentials for a proxy that asks")
        << "environment" << true << "^the proxy http://127\\.0\\.0\\.1:\\d+ \\(from http_proxy\\) asks for a user name and password \\(HTTP 407\\)$"
        << true;
    QTest::newRow("wrong credentials") << "wrong credentials" << true << "refused the user name and password \\(HTTP 407\\)$"
                                       << true;
    QTest::newRow("a proxy that is not there") << "unreachable" << false << "^the proxy http://127\\.0\\.0\\.1:\\d+ \\(from http_proxy\\) cannot be reached: "
                                               << false;
#ifdef Q_OS_WIN
    QTest::newRow("Internet Options") << "internet options" << false << "" << true;
#else
    QTest::newRow("GNOME's settings (gsettings)") << "gnome" << false << "" << true;
    QTest::newRow("GNOME's settings with a PAC file") << "pac" << false << "" << true;
    QTest::newRow("the environment before the desktop") << "environment over gnome" << false << "" << true;
#endif
}

void ProxyTest::fetchesThroughTheUsersProxy()
{
    QFETCH(QString, how);
    QFETCH(bool, credentialsNeeded);
    QFETCH(QString, failure);
    QFETCH(bool, throughTheProxy);

    const std::string secret = "s3cr3t-Pa55";
    ForwardProxy proxy(server_.port(), credentialsNeeded ? std::optional<std::string>("ali:" + secret) : std::nullopt);
    // The wrong proxy, where a row must not take the one it names.
    ForwardProxy decoy(server_.port());
    const QByteArray address = QByteArray::fromStdString(proxy.address());
    const QByteArray withCredentials = QByteArray::fromStdString(
        "http://ali:" + std::string(how == u"wrong credentials" ? "yanlis" : secret) + "@127.0.0.1:"
        + std::to_string(proxy.port()));

    if (how == u"environment" || how == u"environment over gnome")
        qputenv("http_proxy", address);
    else if (how == u"all_proxy")
        qputenv("ALL_PROXY", address);
    else if (how == u"no_proxy") {
        qputenv("http_proxy", address);
        qputenv("no_proxy", "localhost, .pelkora.invalid");
    } else if (how == u"credentials" || how == u"wrong credentials")
        qputenv("http_proxy", withCredentials);
    else if (how == u"unreachable") {
        QTcpServer closed; // a port that was free a moment ago
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        qputenv("http_proxy", "http://127.0.0.1:" + QByteArray::number(port));
    }
#ifdef Q_OS_WIN
    QSettings options(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"),
        QSettings::NativeFormat);
    const auto restoreOptions = qScopeGuard([&] {
        options.setValue(QStringLiteral("ProxyEnable"), 0);
        options.remove(QStringLiteral("ProxyServer"));
    });
    if (how == u"internet options") {
        options.setValue(QStringLiteral("ProxyEnable"), 1);
        options.setValue(QStringLiteral("ProxyServer"), QStringLiteral("127.0.0.1:%1").arg(proxy.port()));
        options.sync();
    }
#endif
    std::optional<QByteArray> restoreAsan;
    const auto asanBack = qScopeGuard([&] {
        if (restoreAsan && restoreAsan->isEmpty())
            qunsetenv("ASAN_OPTIONS");
        else if (restoreAsan)
            qputenv("ASAN_OPTIONS", *restoreAsan);
    });
    if (how == u"gnome" || how == u"pac" || how == u"environment over gnome") {
        qputenv("DESKTOP_SESSION", "gnome");
        const QString port = QString::number(how == u"environment over gnome" ? decoy.port() : proxy.port());
        if (how == u"pac") {
            QFile pac(home_.filePath(QStringLiteral("proxy.pac")));
            QVERIFY(pac.open(QIODevice::WriteOnly));
            pac.write(QStringLiteral("function FindProxyForURL(url, host) {\n"
                                     "  if (dnsDomainIs(host, '.invalid')) return 'PROXY 127.0.0.1:%1; DIRECT';\n"
                                     "  return 'DIRECT';\n}\n")
                          .arg(port)
                          .toUtf8());
            pac.close();
            // LeakSanitizer cannot stop the threads of libproxy's PAC runner
            // (JavaScriptCore) when the sanitized fetch program ends, and
            // fails it: no leak check for this row's fetch program.
            const QByteArray asan = qgetenv("ASAN_OPTIONS");
            qputenv("ASAN_OPTIONS", asan + (asan.isEmpty() ? "" : ":") + "detect_leaks=0");
            restoreAsan = asan;
            QVERIFY(gsettings({ "set", "org.gnome.system.proxy", "mode", "auto" }));
            QVERIFY(gsettings({ "set", "org.gnome.system.proxy", "autoconfig-url",
                QUrl::fromLocalFile(pac.fileName()).toString() }));
        } else {
            QVERIFY(gsettings({ "set", "org.gnome.system.proxy", "mode", "manual" }));
            QVERIFY(gsettings({ "set", "org.gnome.system.proxy.http", "host", "127.0.0.1" }));
            QVERIFY(gsettings({ "set", "org.gnome.system.proxy.http", "port", port }));
        }
    }

    FetchProcess transfer(QString::fromUtf8(PELKORA_FETCH_PROGRAM));
    if (!failure.isEmpty() && how != u"no_proxy")
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^pelkora: no news can be fetched: ")));
    const auto outcome = fetchWith(transfer, feedUrl());
    QVERIFY(outcome);
    if (failure.isEmpty()) {
        QVERIFY2(outcome->ok(), qPrintable(outcome->failure));
        QCOMPARE(outcome->body, QByteArray::fromStdString(NewsXml));
        QVERIFY2(outcome->proxy.startsWith(QString::fromLatin1(address)), qPrintable(outcome->proxy));
    } else {
        QVERIFY(!outcome->ok());
        QVERIFY2(outcome->failure.contains(QRegularExpression(failure)), qPrintable(outcome->failure));
        QCOMPARE(outcome->proxyFailed, how != u"no_proxy");
    }
    const std::string target = "http://" + FeedHost.toStdString() + ":" + std::to_string(server_.port()) + "/news";
    const auto targets = proxy.targets();
    if (throughTheProxy)
        QVERIFY2(!targets.empty() && targets.back() == target, targets.empty() ? "nothing" : targets.back().c_str());
    else
        QVERIFY(targets.empty());
    QVERIFY(decoy.targets().empty());
    QVERIFY(!outcome->failure.contains(QString::fromStdString(secret)) && !outcome->failure.contains(u"yanlis"));
    QVERIFY(!outcome->proxy.contains(QString::fromStdString(secret)) && !outcome->proxy.contains(u"ali"));
    if (how == u"credentials")
        QCOMPARE(proxy.authorizations().back(), "Basic " + QByteArray::fromStdString("ali:" + secret).toBase64().toStdString());
}

// A proxy refusing every five minutes is said once, and its return once.
void ProxyTest::proxyTroubleIsSaidOncePerChange()
{
    ForwardProxy proxy(server_.port(), std::string("ali:dogru"));
    FetchProcess transfer(QString::fromUtf8(PELKORA_FETCH_PROGRAM));
    QTest::failOnWarning(QRegularExpression(QStringLiteral("dogru|yanlis")));

    qputenv("http_proxy", QByteArray::fromStdString(proxy.address()));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("asks for a user name and password")));
    QVERIFY(fetchWith(transfer, feedUrl()));
    QVERIFY(fetchWith(transfer, feedUrl())); // the same again: no second line (ignoreMessage takes one)

    qputenv("http_proxy", "http://ali:yanlis@127.0.0.1:" + QByteArray::number(proxy.port()));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refused the user name and password")));
    QVERIFY(fetchWith(transfer, feedUrl()));

    qputenv("http_proxy", "http://ali:dogru@127.0.0.1:" + QByteArray::number(proxy.port()));
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QStringLiteral("^pelkora: fetching works again through the proxy http://127\\.0\\.0\\.1:\\d+ \\(from http_proxy\\)$")));
    const auto ok = fetchWith(transfer, feedUrl());
    QVERIFY(ok && ok->ok());
    QVERIFY(fetchWith(transfer, feedUrl())); // and no second line for it
}

QTEST_GUILESS_MAIN(ProxyTest)
#include "test_proxy.moc"
