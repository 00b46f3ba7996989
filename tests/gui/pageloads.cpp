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
}

// Whatever the page tries, only its feed server hears from it: no connection
// has reached the other host by the time a picture the page asked for
// afterwards has come from the feed server.
void GuiTest::pageReachesNoOtherHost()
{
    QFETCH(QByteArray, hostile);
    ConnectionCounter other("127.0.0.2");
    const QByteArray otherBase = QByteArray::fromStdString(other.base());
    const QByteArray feedBase = server_->base().toUtf8();
    for (const char *code : { "301", "302", "303", "307", "308" })
        hostile.replace(QByteArray("HOP") + code,
            feedBase + "/redirect?code=" + code + "&to=" + QUrl::toPercentEncoding(QString::fromLatin1(otherBase)));
    hostile.replace("OTHERWS", QByteArray(otherBase).replace("http:", "ws:")).replace("OTHER", otherBase);
    hostile.replace("FEED", feedBase);
    const QByteArray control = server_->base().toUtf8() + "/control.png";
    // Asked for after the hostile loads, and again a while later.
    hostile += "<script>setTimeout(function(){new Image().src='" + control + "?1'},0);"
               "setTimeout(function(){new Image().src='" + control + "?2'},400)</script>";
    server_->setNews(newsWithDetails({ hostile }));
    Program &s = makeShell();
    QVERIFY(waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(server_->controlRequests.load() >= 2, Slow);
    QVERIFY(pageReady(s.form1()->WebBrowser1));
    QCOMPARE(other.connections.load(), 0);
    QCOMPARE(server_->otherRequests.load(), 0);
}

// A peer connection with STUN and TURN servers of another host, asked to
// gather its candidates: no datagram and no connection reaches that host,
// and the gathering ends (or the page has no peer connections at all).
void GuiTest::pageSendsNothingByWebRtc()
{
    const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    const auto closeUdp = qScopeGuard([udp] { ::close(udp); });
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.2", &addr.sin_addr);
    QCOMPARE(::bind(udp, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(udp, reinterpret_cast<sockaddr *>(&addr), &len);
    const QByteArray udpPort = QByteArray::number(ntohs(addr.sin_port));
    ConnectionCounter tcp("127.0.0.2");
    const QByteArray tcpPort = QByteArray::number(QUrl(QString::fromStdString(tcp.base())).port());
    const QByteArray page = "rtc<script>try{var pc=new RTCPeerConnection({iceServers:[{urls:'stun:127.0.0.2:" + udpPort
        + "'},{urls:['turn:127.0.0.2:" + udpPort + "?transport=udp','turn:127.0.0.2:" + tcpPort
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
