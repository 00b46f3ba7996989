// Hostile pages: what they may load, how long they may hold a view, and no dialog of theirs.
#include "tests/forwardproxy.h"
#include "tests/gui/guitest.h"
#include "tests/rawserver.h"

#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

void GuiTest::pagesCannotReadLocalFiles()
{
    QTemporaryDir dir;
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    QVERIFY(img.save(dir.filePath("yerel.png")));
    const QByteArray src = QUrl::fromLocalFile(dir.filePath("yerel.png")).toEncoded();
    server_->setNews("<Values><KonuSayisi>1</KonuSayisi><KonuSira1><KonuDetay>&lt;img src='" + src
        + "' onload=\"document.title='loaded'\" onerror=\"document.title='blocked'\"&gt;</KonuDetay>"
          "</KonuSira1></Values>");
    Program &s = makeShell();
    QVERIFY(waitStarted());
    QTRY_COMPARE_WITH_TIMEOUT(s.form1()->WebBrowser1->page()->title(), QString("blocked"), Slow);
}

void GuiTest::pageReachesNoOtherHost_data()
{
    // OTHER is another host (a second loopback address, standing for one on
    // the network or a service of the reader's own machine).
    QTest::addColumn<QByteArray>("hostile");
    QTest::newRow("picture") << QByteArray("<img src='OTHER/img'>");
    QTest::newRow("style sheet") << QByteArray("<link rel=stylesheet href='OTHER/css'>");
    QTest::newRow("font") << QByteArray("<style>@font-face{font-family:x;src:url(OTHER/font)}b{font-family:x}</style><b>y</b>");
    QTest::newRow("background") << QByteArray("<div style=\"background:url(OTHER/bg)\">z</div>");
    QTest::newRow("frame") << QByteArray("<iframe src='OTHER/frame'></iframe>");
    QTest::newRow("script") << QByteArray("<script src='OTHER/js'></script>");
    QTest::newRow("module script") << QByteArray("<script type=module>import 'OTHER/mjs';</script>");
    QTest::newRow("fetch") << QByteArray("<script>fetch('OTHER/fetch',{mode:'no-cors'})</script>");
    QTest::newRow("fetch post to a local service")
        << QByteArray("<script>fetch('OTHER/post',{method:'POST',mode:'no-cors',body:'x=1'})</script>");
    QTest::newRow("XHR") << QByteArray("<script>var x=new XMLHttpRequest();x.open('GET','OTHER/xhr');x.send()</script>");
    QTest::newRow("WebSocket") << QByteArray("<script>new WebSocket('OTHERWS/ws')</script>");
    QTest::newRow("EventSource") << QByteArray("<script>new EventSource('OTHER/es')</script>");
    QTest::newRow("beacon") << QByteArray("<script>navigator.sendBeacon('OTHER/beacon','x')</script>");
    QTest::newRow("media") << QByteArray("<video src='OTHER/video' autoplay></video><audio src='OTHER/audio' autoplay></audio>");
    QTest::newRow("object and embed") << QByteArray("<object data='OTHER/object'></object><embed src='OTHER/embed'>");
    QTest::newRow("prefetch and preload")
        << QByteArray("<link rel=prefetch href='OTHER/prefetch'><link rel=preload as=image href='OTHER/preload'>");
    QTest::newRow("worker") << QByteArray("<script>try{new Worker('OTHER/worker.js')}catch(e){}</script>");
    QTest::newRow("form into a frame")
        << QByteArray("<iframe name=f></iframe><form target=f method=post action='OTHER/form'><input name=a value=1>"
                      "</form><script>document.forms[0].submit()</script>");
    // Script-made requests go nowhere, the feed server's own address included.
    QTest::newRow("fetch post to the feed server")
        << QByteArray("<script>fetch('FEED/post',{method:'POST',mode:'no-cors',body:'x=1'})</script>");
    QTest::newRow("form into a frame, to the feed server")
        << QByteArray("<iframe name=f></iframe><form target=f method=post action='FEED/post'><input name=a value=1>"
                      "</form><script>document.forms[0].submit()</script>");
    // Loads of the feed server that it answers with a redirect to OTHER
    // (HOP is that address): each hop is the page's load as much as the first.
    QTest::newRow("redirect: picture") << QByteArray("<img src='HOP302/img'>");
    QTest::newRow("redirect: srcset entry") << QByteArray("<img srcset='HOP301/srcset 1x'>");
    QTest::newRow("redirect: style sheet") << QByteArray("<link rel=stylesheet href='HOP303/css'>");
    QTest::newRow("redirect: script") << QByteArray("<script src='HOP307/js'></script>");
    QTest::newRow("redirect: font")
        << QByteArray("<style>@font-face{font-family:x;src:url(HOP308/font)}b{font-family:x}</style><b>y</b>");
    QTest::newRow("redirect: background") << QByteArray("<div style=\"background:url(HOP302/bg)\">z</div>");
    QTest::newRow("redirect: audio and video sources")
        << QByteArray("<video autoplay><source src='HOP302/video'></video><audio src='HOP307/audio' autoplay></audio>");
    QTest::newRow("redirect: poster") << QByteArray("<video poster='HOP302/poster'></video>");
    QTest::newRow("redirect: object") << QByteArray("<object data='HOP302/object'></object>");
    QTest::newRow("redirect: frame") << QByteArray("<iframe src='HOP302/frame'></iframe>");
    QTest::newRow("redirect: picture in a frame")
        << QByteArray("<iframe srcdoc=\"<img src='HOP302/img-in-frame'>\"></iframe>");
    // A frame's document from the feed server (FRAME{HTML} is that server's
    // page of HTML) brings no policy of its own.
    QTest::newRow("redirect: picture in a frame from the feed server")
        << QByteArray("<iframe src='FRAME{<img src=\"HOP302/img-in-feed-frame\">}'></iframe>");
    QTest::newRow("redirect: style sheet in a frame from the feed server")
        << QByteArray("<iframe src='FRAME{<link rel=stylesheet href=\"HOP307/css-in-feed-frame\">}'></iframe>");
    QTest::newRow("redirect: picture in a frame a script made")
        << QByteArray("<iframe id=f></iframe><script>document.getElementById('f').contentDocument.body.innerHTML="
                      "\"<img src='HOP302/img-in-blank-frame'>\"</script>");
}

// A hostile page written with these words: HOP<code> is the feed server's
// redirect with that code to OTHER, OTHERWS the WebSocket address there,
// FEED the feed server, FRAME{HTML} the feed server's page of that HTML.
// Then two pictures from the feed server, asked for after the rest.
static QByteArray HostilePage(QByteArray hostile, const QByteArray &feedBase, const QByteArray &otherBase)
{
    for (const char *code : { "301", "302", "303", "307", "308" })
        hostile.replace(QByteArray("HOP") + code,
            feedBase + "/redirect?code=" + code + "&to=" + QUrl::toPercentEncoding(QString::fromLatin1(otherBase)));
    hostile.replace("OTHERWS", QByteArray(otherBase).replace("http:", "ws:")).replace("OTHER", otherBase);
    hostile.replace("FEED", feedBase);
    for (int at; (at = hostile.indexOf("FRAME{")) >= 0;) {
        const int end = hostile.indexOf('}', at);
        hostile.replace(at, end + 1 - at,
            feedBase + "/echo?html=" + QUrl::toPercentEncoding(QString::fromUtf8(hostile.mid(at + 6, end - at - 6))));
    }
    const QByteArray control = feedBase + "/control.png";
    // Asked for after the hostile loads, and again a while later.
    return hostile + "<script>setTimeout(function(){new Image().src='" + control + "?1'},0);"
        + "setTimeout(function(){new Image().src='" + control + "?2'},400)</script>";
}

// Whatever the page tries, only its feed server hears from it: no connection
// has reached the other host by the time a picture the page asked for
// afterwards has come from the feed server.
void GuiTest::pageReachesNoOtherHost()
{
    QFETCH(QByteArray, hostile);
    ConnectionCounter other("127.0.0.2");
    server_->setNews(newsWithDetails(
        { HostilePage(hostile, server_->base().toUtf8(), QByteArray::fromStdString(other.base())) }));
    Program &s = makeShell();
    QVERIFY(waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(server_->controlRequests.load() >= 2, Slow);
    QVERIFY(pageReady(s.form1()->WebBrowser1));
    QCOMPARE(other.connections.load(), 0);
    QCOMPARE(server_->otherRequests.load(), 0);
}

// Redirects to host names, in the page and in a frame from the feed server:
// the name server (this test, in a namespace of tests/silentdns.sh) is
// asked nothing.
void GuiTest::pageLooksUpNoName()
{
    if (qgetenv("PELKORA_SILENT_DNS") != "1")
        QSKIP("run by tests/silentdns.sh, in a namespace whose name server is this test");
    const int dns = ::socket(AF_INET, SOCK_DGRAM, 0);
    const auto closeDns = qScopeGuard([dns] { ::close(dns); });
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(53);
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    QCOMPARE(::bind(dns, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    const QByteArray hostile = "<img src='HOP302/img'><link rel=stylesheet href='HOP307/css'>"
                               "<iframe src='FRAME{<img src=\"HOP302/img-in-feed-frame\">}'></iframe>";
    server_->setNews(newsWithDetails({ HostilePage(hostile, server_->base().toUtf8(), "http://baska.pelkora.test") }));
    Program &s = makeShell();
    QVERIFY(waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(server_->controlRequests.load() >= 2, Slow);
    QVERIFY(pageReady(s.form1()->WebBrowser1));
    int questions = 0;
    pollfd p { dns, POLLIN, 0 };
    char buffer[2048];
    while (::poll(&p, 1, 0) > 0 && ::recv(dns, buffer, sizeof buffer, 0) >= 0)
        ++questions;
    QCOMPARE(questions, 0);
}

// A peer connection with STUN and TURN servers of another host, asked to
// gather its candidates: no datagram and no connection reaches that host,
// and the gathering ends (or the page has no peer connections at all).
void GuiTest::pageSendsNothingByWebRtc_data()
{
    QTest::addColumn<QByteArray>("peer"); // where the page takes its peer connections from
    QTest::addColumn<QByteArray>("host"); // the STUN and TURN servers' address
    QTest::newRow("the page's own") << QByteArray("RTCPeerConnection") << QByteArray("127.0.0.2");
    // A fresh window, before any script of the program's can reach it.
    QTest::newRow("a frame the page made")
        << QByteArray("(function(){var f=document.createElement('iframe');document.body.appendChild(f);"
                      "return f.contentWindow.RTCPeerConnection})()")
        << QByteArray("127.0.0.2");
    // The servers on the other end of an interface that is not loopback,
    // which the engine would otherwise offer its addresses on.
    QTest::newRow("the page's own, over a network interface") << QByteArray("RTCPeerConnection")
                                                              << QByteArray("10.251.0.2");
    QTest::newRow("a frame the page made, over a network interface")
        << QByteArray("(function(){var f=document.createElement('iframe');document.body.appendChild(f);"
                      "return f.contentWindow.RTCPeerConnection})()")
        << QByteArray("10.251.0.2");
}

void GuiTest::pageSendsNothingByWebRtc()
{
    QFETCH(QByteArray, peer);
    QFETCH(QByteArray, host);
    // In a namespace of its own the test has a network interface (a veth
    // pair) in every row: with loopback alone the engine gathers nothing.
    if (qgetenv("PELKORA_PRIVATE_NET") == "1") {
        auto ip = [](const QStringList &args) {
            QProcess p;
            p.start(QStringLiteral("ip"), args);
            return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        };
        ip({ "link", "del", "pk0" }); // from an earlier run in this namespace, if any
        QVERIFY2(ip({ "link", "add", "pk0", "type", "veth", "peer", "name", "pk1" }), "no veth pair");
        QVERIFY(ip({ "addr", "add", "10.251.0.1/24", "dev", "pk0" }));
        QVERIFY(ip({ "addr", "add", "10.251.0.2/24", "dev", "pk1" }));
        QVERIFY(ip({ "link", "set", "pk0", "up" }));
        QVERIFY(ip({ "link", "set", "pk1", "up" }));
    } else if (!host.startsWith("127.")) {
        QSKIP("run by tests/privatenet.sh, in a network namespace of the test's own");
    }
    const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    const auto closeUdp = qScopeGuard([udp] { ::close(udp); });
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, host.constData(), &addr.sin_addr);
    QCOMPARE(::bind(udp, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(udp, reinterpret_cast<sockaddr *>(&addr), &len);
    const QByteArray udpPort = QByteArray::number(ntohs(addr.sin_port));
    ConnectionCounter tcp(host.constData());
    const QByteArray tcpPort = QByteArray::number(QUrl(QString::fromStdString(tcp.base())).port());
    const QByteArray page = "rtc<script>try{var P=" + peer + ";var pc=new P({iceServers:[{urls:'stun:" + host + ":" + udpPort
        + "'},{urls:['turn:" + host + ":" + udpPort + "?transport=udp','turn:" + host + ":" + tcpPort
        + "?transport=tcp'],username:'u',credential:'p'}]});"
          "pc.onicegatheringstatechange=function(){if(pc.iceGatheringState=='complete')document.title='gathered'};"
          "pc.createDataChannel('d');pc.createOffer().then(function(o){return pc.setLocalDescription(o)})"
          ".catch(function(e){document.title='refused'})}catch(e){document.title='refused'}</script>";
    server_->setNews(newsWithDetails({ page }));
    Program &s = makeShell();
    QVERIFY(waitStarted());
    QVERIFY(pageReady(s.form1()->WebBrowser1));
    int datagrams = 0;
    auto heard = [&] {
        pollfd p { udp, POLLIN, 0 };
        char buffer[2048];
        while (::poll(&p, 1, 0) > 0 && ::recv(udp, buffer, sizeof buffer, 0) >= 0)
            ++datagrams;
        return datagrams > 0 || tcp.connections.load() > 0;
    };
    auto ended = [&] {
        const QString title = s.form1()->WebBrowser1->page()->title();
        return title == QLatin1String("gathered") || title == QLatin1String("refused");
    };
    QTRY_VERIFY_WITH_TIMEOUT(heard() || ended(), Slow);
    heard();
    QCOMPARE(datagrams, 0);
    QCOMPARE(tcp.connections.load(), 0);
}

// Behind a proxy, to a feed host that only the proxy reaches: the news and
// a page's picture come through the proxy the user set.
void GuiTest::pagesAndFetchesGoThroughTheProxy()
{
    const int port = QUrl(server_->base()).port();
    ForwardProxy proxy(port);
    qputenv("http_proxy", QByteArray::fromStdString(proxy.address()));
    const auto restore = qScopeGuard([] { qunsetenv("http_proxy"); });
    const QString feed = QStringLiteral("http://feed.pelkora.invalid:%1").arg(port);
    server_->setNews(newsWithDetails({ "<b>vekil</b><img src='" + feed.toUtf8() + "/control.png'>" }));
    shell_ = std::make_unique<Program>(ShellOptions { feed, {}, { 60000, 5, 2000 }, 700ms });
    shell_->shell.start();
    QVERIFY(waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(server_->controlRequests.load() >= 1, Slow);
    const auto targets = proxy.targets();
    for (const QString &wanted : { feed + "/pelkora/haberyeni.xml", feed + "/control.png" })
        QVERIFY2(std::find(targets.begin(), targets.end(), wanted.toStdString()) != targets.end(), qPrintable(wanted));
    QCOMPARE(server_->otherRequests.load(), 0);
}

void GuiTest::pageStaysOnItsOwnPage_data()
{
    QTest::addColumn<QByteArray>("hostile");
    QTest::newRow("windows opened at load")
        << QByteArray("<script>for(var i=0;i<30;i++)window.open('http://127.0.0.1:9/x'+i)</script>");
    QTest::newRow("refresh to a remote page") << QByteArray("<meta http-equiv=refresh content='0;url=REMOTE'>");
    QTest::newRow("form submitted by script")
        << QByteArray("<form method=post action='POST'><input name=a value=1></form>"
                      "<script>document.forms[0].submit()</script>");
    QTest::newRow("script to a refused address") << QByteArray("<script>location='file:///etc/passwd'</script>");
    QTest::newRow("script to a web address") << QByteArray("<script>location='REMOTE'</script>");
}

void GuiTest::pageStaysOnItsOwnPage()
{
    QFETCH(QByteArray, hostile);
    const QByteArray base = server_->base().toUtf8();
    hostile.replace("REMOTE", base + "/remote").replace("POST", base + "/post");
    server_->setNews(newsWithDetails({ "<b>sakin</b>", hostile }));
    catchUrls(false); // whatever gets out reaches xdg-open
    Program &s = makeShell();
    QVERIFY(waitStarted());
    PageView *pane = s.form1()->WebBrowser1;
    QTRY_VERIFY_WITH_TIMEOUT(innerText(pane).contains("İçerik 2"), Slow);
    QVERIFY(settled(pane, 300)); // the page's tries at load, a refresh's timer among them, are over
    QVERIFY(innerText(pane).contains("İçerik 2"));
    QCOMPARE(server_->otherRequests.load(), 0);
    // The next page shows, and the hostile one shows again when chosen again.
    clickRow(2);
    QTRY_VERIFY_WITH_TIMEOUT(innerText(pane).contains("İçerik 1"), Slow);
    clickRow(1);
    QTRY_VERIFY_WITH_TIMEOUT(innerText(pane).contains("İçerik 2"), Slow);
    QVERIFY(settled(pane, 300));
    QVERIFY(innerText(pane).contains("İçerik 2"));
    catchUrls(true);
    QCOMPARE(server_->otherRequests.load(), 0);
    QCOMPARE(xdgOpened(), QStringList());
    QVERIFY(catcher_.urls.isEmpty());
}

void GuiTest::neverEndingScriptDoesNotKeepTheNextPage()
{
    PageView::setHangTimeout(1500);
    const auto restore = qScopeGuard([] { PageView::setHangTimeout(5000); }); // also when a check fails
    server_->setNews(newsWithDetails(
        { "<b>sakin</b>", "<script>document.title='d\u00f6n\u00fcyor';for(;;){}</script>", "<b>durgun</b>" }));
    Program &s = makeShell();
    QVERIFY(waitStarted());
    PageView *pane = s.form1()->WebBrowser1;
    // The renderer has said it shows the first page; then a page spins and
    // the person moves on before anything answers again.
    QTRY_VERIFY_WITH_TIMEOUT(innerText(pane).contains("İçerik 3"), Slow);
    const int answers = pane->rendererAnswers();
    QTRY_VERIFY_WITH_TIMEOUT(pane->rendererAnswers() > answers, Slow);
    clickRow(2);
    QTRY_COMPARE_WITH_TIMEOUT(pane->page()->title(), QString("dönüyor"), Slow); // the script spins now
    clickRow(3);
    QTRY_VERIFY_WITH_TIMEOUT(innerText(pane).contains("İçerik 1"), Slow);
    QVERIFY(pane->scriptRuns()); // it was the page before that was stuck
    // Chosen again, the spinning page comes back without its script.
    clickRow(2);
    QTRY_VERIFY_WITH_TIMEOUT(!pane->scriptRuns(), Slow);
    QTRY_VERIFY_WITH_TIMEOUT(innerText(pane).contains("İçerik 2"), Slow);
    clickRow(3);
    QTRY_VERIFY_WITH_TIMEOUT(innerText(pane).contains("İçerik 1"), Slow);
    QVERIFY(pane->scriptRuns());
}

void GuiTest::deadRendererDoesNotKeepTheNextPage()
{
    server_->setNews(newsWithDetails({ "<b>bir</b>", "<b>iki</b>" }));
    Program &s = makeShell();
    QVERIFY(waitStarted());
    PageView *pane = s.form1()->WebBrowser1;
    QTRY_VERIFY_WITH_TIMEOUT(innerText(pane).contains("İçerik 2"), Slow);
    const qint64 pid = pane->page()->renderProcessPid();
    QVERIFY(pid > 0);
    QCOMPARE(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    // Shown again by a fresh renderer, and the next page shows too.
    QTRY_VERIFY_WITH_TIMEOUT(pane->page()->renderProcessPid() > 0 && pane->page()->renderProcessPid() != pid, Slow);
    QTRY_VERIFY_WITH_TIMEOUT(innerText(pane).contains("İçerik 2"), Slow);
    clickRow(2);
    QTRY_VERIFY_WITH_TIMEOUT(innerText(pane).contains("İçerik 1"), Slow);
    QVERIFY(pane->scriptRuns());
}

void GuiTest::scriptDialogsShowNothing()
{
    server_->setNews(newsWithDetails({ "<b>sakin</b>",
        "<p id=t style='font-size:30px'>metin</p><script>"
        "var i=0;for(;i<3;i++)alert('\u00d6deme gerekli '+i);var c=confirm('Emin misiniz?');var p=prompt('Parola','x');"
        "print();onbeforeunload=function(e){e.preventDefault();return e.returnValue='kal'};"
        "document.addEventListener('click',function(){alert('tik');prompt('Parola')});"
        "document.title='sonra:'+i+':'+c+':'+p</script>" }));
    Program &s = makeShell();
    QVERIFY(waitStarted());
    PageView *pane = s.form1()->WebBrowser1;
    auto shownWindows = [] {
        QStringList shown;
        for (QWindow *w : QGuiApplication::topLevelWindows())
            if (w->isVisible())
                shown << w->objectName() + "/" + w->title();
        shown.sort();
        return shown;
    };
    const QStringList before = shownWindows();
    QTRY_COMPARE_WITH_TIMEOUT(pane->page()->title(), QString("sonra:3:false:null"), Slow);
    QVERIFY(clickElement(pane, "document.getElementById('t')")); // the page now has a person's activation
    QVERIFY(pageSaw(pane, "click", 1));
    QVERIFY(settled(pane)); // a dialog shown would hold the page's answer back
    QCOMPARE(shownWindows(), before);
    // Leaving the page is never held up: the next item shows.
    clickRow(2);
    QTRY_VERIFY_WITH_TIMEOUT(innerText(pane).contains("sakin"), Slow);
    QCOMPARE(shownWindows(), before);
}

void GuiTest::enginePickersNeverShow_data()
{
    // Each row: an element the person clicks (#e), or plain text (#t) whose
    // click lets the page's script ask for a picker.
    QTest::addColumn<QByteArray>("detail");
    QTest::addColumn<QString>("clicked");
    QTest::newRow("colour input") << QByteArray("<input id=e type=color style='width:200px;height:40px'>") << "e";
    QTest::newRow("date picker from a click on text")
        << QByteArray("<p id=t style='font-size:30px'>metin</p><input id=c type=date><script>"
                      "document.addEventListener('click',function(){try{document.getElementById('c').showPicker()}"
                      "catch(e){}})</script>")
        << "t";
    QTest::newRow("select") << QByteArray("<select id=e style='width:200px;height:40px'><option>a<option>b</select>")
                            << "e";
    QTest::newRow("showPicker from a click on text")
        << QByteArray("<p id=t style='font-size:30px'>metin</p><input id=c type=color><script>"
                      "document.addEventListener('click',function(){try{document.getElementById('c').showPicker()}"
                      "catch(e){}})</script>")
        << "t";
}

void GuiTest::enginePickersNeverShow()
{
    QFETCH(QByteArray, detail);
    QFETCH(QString, clicked);
    server_->setNews(newsWithDetails({ detail }));
    Program &s = makeShell();
    QVERIFY(waitStarted());
    PageView *pane = s.form1()->WebBrowser1;
    QVERIFY(pageReady(pane));
    auto shownWindows = [] {
        QStringList shown;
        for (QWindow *w : QGuiApplication::topLevelWindows())
            if (w->isVisible())
                shown << w->objectName() + "/" + w->title();
        shown.sort();
        return shown;
    };
    const QStringList before = shownWindows();
    // Anything the engine would show is asked for by now: it was shown or refused.
    int asked = 0;
    struct Counter : QObject {
        int *n;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Show && o->isWidgetType() && static_cast<QWidget *>(o)->isWindow()
                && !o->inherits("QTipLabel"))
                ++*n;
            return false;
        }
    } counter;
    counter.n = &asked;
    qApp->installEventFilter(&counter);
    QVERIFY(clickElement(pane, "document.getElementById('" + clicked + "')"));
    QTRY_VERIFY_WITH_TIMEOUT(asked > 0, Slow);
    qApp->removeEventFilter(&counter);
    QTRY_COMPARE(shownWindows(), before); // refused as soon as it shows
}
