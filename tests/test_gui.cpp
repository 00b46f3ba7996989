// The real windows, tray, HTML views and timers against a loopback feed server.
#include "common/art.h"
#include "feed/itempage.h"
#include "feed/plaintext.h"
#include "resident/systray.h"
#include "tests/feedserver.h"
#include "tests/inprocesswindows.h"
#include "tests/testsupport.h"
#include "windows/form1.h"
#include "windows/form2.h"
#include "windows/frmabout.h"
#include "windows/pageview.h"
#include "windows/processsetup.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QHeaderView>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QStyleHints>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QWebEnginePage>
#include <QWindow>

#include <memory>
#include <optional>

#include <csignal>

using namespace pelkora;
using namespace std::chrono_literals;

namespace {

constexpr int Slow = 20000; // generous bound for anything the HTML engine does

QByteArray newsXml(const QList<QByteArray> &links)
{
    QList<TestItem> items;
    for (int n = 1; n <= links.size(); ++n) {
        const QByteArray num = QByteArray::number(n);
        items << TestItem { links[n - 1], "Duyuru " + num, "Bölüm", "0" + num + ".01.2027",
            "<b>Ayrıntı " + num + "</b>" };
    }
    return NewsXml(items);
}

// Items whose details are the HTML given, each with a marker of its own.
QByteArray newsWithDetails(const QList<QByteArray> &details)
{
    QList<TestItem> items;
    for (int n = 1; n <= details.size(); ++n) {
        const QByteArray num = QByteArray::number(n);
        items << TestItem { "http://127.0.0.1:9/haber" + num, "Duyuru " + num, {}, {},
            "İçerik " + num + " " + details[n - 1] };
    }
    return NewsXml(items);
}

QByteArray threeItems()
{
    return newsXml({ "http://127.0.0.1:9/bir", "http://127.0.0.1:9/iki", "http://127.0.0.1:9/duyuru?a=1&b='x'" });
}

// An answer may come after the wait gave up (or when the page goes): it then
// lands in state the caller no longer looks at.
template <typename T> struct Answer {
    T value {};
    bool done = false;
};

// The engine drops a script's answer when a navigation commits meanwhile, so
// callers that poll ask again after a short while.
QVariant runScript(QWebEnginePage *page, const QString &script)
{
    auto answer = std::make_shared<Answer<QVariant>>();
    page->runJavaScript(script, [answer](const QVariant &v) {
        answer->value = v;
        answer->done = true;
    });
    if (!QTest::qWaitFor([&] { return answer->done; }, 3000))
        return {};
    return answer->value;
}

// Waits until the view shows the page it was given last, with its script run.
bool pageReady(PageView *view)
{
    const QString page = view->currentPage();
    const auto link = PageLink(page);
    if (!link)
        return QTest::qWaitFor(
            [&] {
                return runScript(view->page(), "document.body ? document.body.innerText : ''").toString()
                    == PageHtml(page);
            },
            Slow);
    const QString source = "open('" + EscapeScriptLink(*link) + "')";
    return QTest::qWaitFor(
        [&] {
            return runScript(view->page(), "typeof foo === 'function' ? String(foo) : ''").toString().contains(source);
        },
        Slow);
}

// Clicks the element a selector names in a view, as a person would: a press
// and a release at its middle.
bool clickElement(PageView *pane, const QString &selector)
{
    QVariantMap rect;
    const QString find = "(function(){var a=" + selector
        + ";if(!a)return null;var r=a.getBoundingClientRect();return {x:r.x+r.width/2,y:r.y+r.height/2};})()";
    if (!QTest::qWaitFor(
            [&] {
                rect = runScript(pane->page(), find).toMap();
                return !rect.isEmpty() && pane->focusProxy();
            },
            Slow))
        return false;
    const QPoint at(rect["x"].toInt(), rect["y"].toInt());
    QTest::mouseMove(pane->focusProxy(), at);
    QTest::mouseClick(pane->focusProxy(), Qt::LeftButton, {}, at);
    return true;
}

// Clicks "Detay için tıklayınız.", the page's last link.
bool clickDetailLink(PageView *pane)
{
    return clickElement(pane, "(function(){var l=document.querySelectorAll('a');return l[l.length-1];})()");
}

// What the X server and the window manager say of a window, read with the
// tools a user would read them with.
QString xprop(QWidget *w, const char *property)
{
    QProcess p;
    p.start("xprop", { "-id", QString::number(w->winId()), QString::fromLatin1(property) });
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool underWindowManager()
{
    return !qEnvironmentVariableIsEmpty("XSESSION_WM") && qgetenv("XSESSION_WM") != "none";
}

// The window's outer rectangle on the screen: the client's absolute position
// and size from xwininfo, grown by the frame the manager reports.
QRect x11Frame(QWidget *w)
{
    QProcess p;
    p.start("xwininfo", { "-id", QString::number(w->winId()) });
    p.waitForFinished(5000);
    const QString info = QString::fromUtf8(p.readAllStandardOutput());
    auto field = [&](const char *name) {
        const auto m = QRegularExpression(QString::fromLatin1(name) + ":\\s+(-?\\d+)").match(info);
        return m.hasMatch() ? m.captured(1).toInt() : -100000;
    };
    const QRect client(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
    const auto m = QRegularExpression("= (\\d+), (\\d+), (\\d+), (\\d+)").match(xprop(w, "_NET_FRAME_EXTENTS"));
    if (!m.hasMatch())
        return client;
    return client.adjusted(
        -m.captured(1).toInt(), -m.captured(3).toInt(), m.captured(2).toInt(), m.captured(4).toInt());
}

// Records where a window's frame is once it is on screen: at its first
// exposure, or under a window manager at the first moment after it that the
// manager has put its decorated frame around it (it may expose the client a
// moment before it reports the frame's title bar).
class FirstFrame : public QObject {
public:
    FirstFrame(const char *windowName, bool titled) : name_(windowName), titled_(titled)
    {
        qApp->installEventFilter(this);
    }
    std::optional<QRect> frame;
    // Polled by QTRY: true once the frame is recorded.
    bool seen()
    {
        if (!frame && window_) {
            const QRect f = x11Frame(window_);
            if (!titled_ || !underWindowManager() || f.height() > window_->height())
                frame = f;
        }
        return frame.has_value();
    }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (!window_ && e->type() == QEvent::Expose && o->objectName() == name_) {
            auto *window = static_cast<QWindow *>(o);
            if (window->isExposed())
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (w->windowHandle() == window)
                        window_ = w;
            seen();
        }
        return false;
    }

private:
    QString name_;
    bool titled_;
    QPointer<QWidget> window_;
};

} // namespace

// Catches what the program hands to the desktop's browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

class GuiTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void startupShowsWindowListAndNewestItem();
    void startupWithServerDownKeepsPlaceholder();
    void rowClicksShowItemsHeaderDoesNot();
    void keyboardMovesInTheListShowTheirRows();
    void pointerOverWindowIsNoTrayClick();
    void closeHidesWindowTrayStays();
    void trayClicksOpenAndMenuHasFourItems();
    void detailLinkOpensExactlyTheItemsLink();
    void hostileLinksAreNotOpened_data();
    void hostileLinksAreNotOpened();
    void pagesCannotReadLocalFiles();
    void homePageCommandOpensOnlyWebAddresses();
    void kapatRemovesIconAndEnds();
    void kapatDuringStartupFetchAbandonsIt();
    void aboutBoxIsOneAndOutlivesKapat();
    void alertRoadEndToEnd();
    void kapatWithPopupOpenAcknowledges();
    void pageReachesNoOtherHost_data();
    void pageReachesNoOtherHost();
    void pageStaysOnItsOwnPage_data();
    void pageStaysOnItsOwnPage();
    void oneClickOpensOneAddress();
    void doubleClickOpensOneAddress_data();
    void doubleClickOpensOneAddress();
    void neverEndingScriptDoesNotKeepTheNextPage();
    void deadRendererDoesNotKeepTheNextPage();
    void scriptChoosesNoAddress_data();
    void scriptChoosesNoAddress();
    void clickedLinkOpensItsOwnHref_data();
    void clickedLinkOpensItsOwnHref();
    void scriptDialogsShowNothing();
    void pageLeavesClipboardAlone_data();
    void pageLeavesClipboardAlone();
    void personsSelectionReachesTheDesktop_data();
    void personsSelectionReachesTheDesktop();
    void middleClickPastesNothing();
    void enginePickersNeverShow_data();
    void enginePickersNeverShow();
    void overridingTitleIsIsolatedInTheList();
    void smallIconsAreTheDrawnOnes();
    void largeDetailShows();
    void feedTextInTooltipsIsPlainText();
    void windowManagerSeesTheDecorations();
    void popupAndAboutArePlacedByTheirFrames();
    void openCommandDuringStartupShowsTheWindowCentred();
    void refreshKeepsTheCurrentRow();
    void hiddenAndShownAgainKeepsEverything();
    void openCommandShowsTheSameEitherWay_data();
    void openCommandShowsTheSameEitherWay();
    void windowSideDeathKeepsWhatThePersonSet();
    void closedThenShownAtOnceShows();
    void statusNotifierTrayServesTheProgram();

private:
    Program &makeShell(Intervals intervals = { 60000, 5, 2000 }, std::chrono::milliseconds wait = 700ms,
        QUrl home = QUrl("http://127.0.0.1:9/ana-sayfa"));
    bool waitStarted()
    {
        return QTest::qWaitFor([&] { return shell_->newsShows(); }, Slow);
    }

    // What reached the desktop's xdg-open (a logging stand-in first in PATH),
    // for the tests that let addresses go past the catcher.
    QStringList xdgOpened() const;
    void catchUrls(bool on);
    // The text the view shows; read by the engine, so it works with script off too.
    static QString innerText(PageView *view)
    {
        auto answer = std::make_shared<Answer<QString>>();
        view->page()->toPlainText([answer](const QString &t) {
            answer->value = t;
            answer->done = true;
        });
        (void)QTest::qWaitFor([&] { return answer->done; }, 3000);
        return answer->value;
    }
    // A click on a cell of the list, as a person clicks: row as the list counts.
    void clickRow(int row, int column = 0);

    std::unique_ptr<FeedServer> server_;
    std::unique_ptr<Program> shell_;
    UrlCatcher catcher_;
    QTemporaryDir xdg_;
};

void GuiTest::initTestCase()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        if (qEnvironmentVariableIsSet("CI"))
            QFAIL("no tray host on this display; CI runs these tests through tests/run-in-x.sh");
        QSKIP("no tray host on this display: run through tests/run-in-x.sh (Xvfb and trayer)");
    }
    QFile script(xdg_.filePath("xdg-open"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + xdg_.filePath("log").toUtf8() + "'\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", xdg_.path().toUtf8() + ":" + qgetenv("PATH"));
    catchUrls(true);
}

void GuiTest::cleanupTestCase()
{
    catchUrls(false);
}

void GuiTest::catchUrls(bool on)
{
    for (const char *scheme : { "http", "https", "file", "javascript" }) {
        if (on)
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher_, "open");
        else
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
}

QStringList GuiTest::xdgOpened() const
{
    QFile log(xdg_.filePath("log"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

void GuiTest::clickRow(int row, int column)
{
    QTableWidget *grid = shell_->form1()->MSFlexGrid1;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(row - 1, column)).center());
}

void GuiTest::init()
{
    server_ = std::make_unique<FeedServer>();
    server_->setNews(threeItems());
    catcher_.urls.clear();
    QFile::remove(xdg_.filePath("log"));
}

void GuiTest::cleanup()
{
    shell_.reset();
    server_.reset();
    QTest::qWait(20);
}

Program &GuiTest::makeShell(Intervals intervals, std::chrono::milliseconds wait, QUrl home)
{
    shell_ = std::make_unique<Program>(ShellOptions { server_->base(), home, intervals, wait });
    shell_->shell.start();
    return *shell_;
}

void GuiTest::startupShowsWindowListAndNewestItem()
{
    Program &s = makeShell();
    QTRY_VERIFY_WITH_TIMEOUT(TrayWindow() && TrayWindow()->geometry().x() > 0, Slow); // docked before the fetch ends
    QVERIFY(!s.form1()->isVisible());
    QVERIFY(waitStarted());
    QCOMPARE(s.tray()->icon().toolTip(), QString("Pelkora"));
    QVERIFY(s.tray()->icon().isVisible());

    Form1 *w = s.form1();
    QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(w->windowFlags() & Qt::Tool); // no taskbar button
    QCOMPARE(w->size(), QSize(462, 271));
    const QRect screen = w->screen()->geometry();
    QVERIFY(qAbs(w->frameGeometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(w->frameGeometry().center().y() - screen.center().y()) <= 1);

    QTableWidget *grid = w->findChild<QTableWidget *>("MSFlexGrid1");
    QVERIFY(grid);
    QCOMPARE(grid->columnCount(), 4);
    QCOMPARE(grid->horizontalHeaderItem(0)->text(), QString("Konu Başlık"));
    QCOMPARE(grid->horizontalHeaderItem(1)->text(), QString("  Bölüm"));
    QCOMPARE(grid->horizontalHeaderItem(2)->text(), QString("      Tarih"));
    QCOMPARE(grid->rowCount(), 3);
    QCOMPARE(grid->item(0, 0)->text(), IsolatedText("Duyuru 3"));
    QCOMPARE(grid->item(2, 2)->text(), IsolatedText("01.01.2027"));
    QCOMPARE(grid->palette().color(QPalette::Base), QColor(255, 254, 230));

    PageView *pane = w->findChild<PageView *>("WebBrowser1");
    QCOMPARE(pane->currentPage(), *ItemPage(s.controller().feed().table(), 3, PageVariant::List));
    QVERIFY(pageReady(pane));
    QTRY_VERIFY_WITH_TIMEOUT(
        runScript(pane->page(), "document.body.innerText").toString().contains("Detay için tıklayınız."), Slow);
    QVERIFY(runScript(pane->page(), "document.querySelector('b').textContent").toString() == "Ayrıntı 3");
    QVERIFY(w->findChild<QLabel *>("Image1")->pixmap().size() == QSize(740, 107));
    QCOMPARE(s.timer1().interval(), 60000);
}

void GuiTest::startupWithServerDownKeepsPlaceholder()
{
    server_->stop();
    Program &s = makeShell();
    QVERIFY(waitStarted());
    QTableWidget *grid = s.form1()->MSFlexGrid1;
    QCOMPARE(grid->rowCount(), 1); // the design's one empty row
    QVERIFY(!grid->item(0, 0));
    QCOMPARE(s.form1()->WebBrowser1->currentPage(), QString(PlaceholderPage));
    QVERIFY(pageReady(s.form1()->WebBrowser1));
    QTRY_COMPARE_WITH_TIMEOUT(runScript(s.form1()->WebBrowser1->page(), "document.body.innerText").toString(),
        QString("Veriler Bekleniyor..."), Slow);
    QCOMPARE(s.timer1().interval(), 60000);
    QVERIFY(s.tray()->icon().isVisible());
}

void GuiTest::rowClicksShowItemsHeaderDoesNot()
{
    Program &s = makeShell();
    QVERIFY(waitStarted());
    QTableWidget *grid = s.form1()->MSFlexGrid1;
    const ItemTable &table = s.controller().feed().table();
    clickRow(3);
    QTRY_COMPARE(s.form1()->WebBrowser1->currentPage(), *ItemPage(table, 1, PageVariant::List));
    QHeaderView *header = grid->horizontalHeader();
    QTest::mouseClick(
        header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionPosition(0) + 10, header->height() / 2));
    QTest::qWait(300); // time for a wrong page to arrive
    QCOMPARE(s.form1()->WebBrowser1->currentPage(), *ItemPage(table, 1, PageVariant::List));
    QCOMPARE(grid->item(0, 0)->text(), IsolatedText("Duyuru 3")); // no sorting either
    clickRow(2, 1);
    QTRY_COMPARE(s.form1()->WebBrowser1->currentPage(), *ItemPage(table, 2, PageVariant::List));
}

void GuiTest::keyboardMovesInTheListShowTheirRows()
{
    Program &s = makeShell();
    QVERIFY(waitStarted());
    const ItemTable &table = s.controller().feed().table();
    QTRY_COMPARE(s.form1()->WebBrowser1->currentPage(), *ItemPage(table, 3, PageVariant::List));
    QTableWidget *grid = s.form1()->MSFlexGrid1;
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(s.form1()->currentRow(), 2);
    QTRY_COMPARE(s.form1()->WebBrowser1->currentPage(), *ItemPage(table, 2, PageVariant::List));
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    QTRY_COMPARE(s.form1()->WebBrowser1->currentPage(), *ItemPage(table, 1, PageVariant::List));
    QTest::keyClick(grid, Qt::Key_Up);
    QTRY_COMPARE(s.form1()->WebBrowser1->currentPage(), *ItemPage(table, 2, PageVariant::List));
    QTest::keyClick(grid, Qt::Key_Right); // another column of the same row: the page stays
    QTest::qWait(300);
    QCOMPARE(s.form1()->WebBrowser1->currentPage(), *ItemPage(table, 2, PageVariant::List));
}

void GuiTest::pointerOverWindowIsNoTrayClick()
{
    Program &s = makeShell();
    QVERIFY(waitStarted());
    QTableWidget *grid = s.form1()->MSFlexGrid1;
    clickRow(3);
    QTRY_COMPARE(s.form1()->WebBrowser1->currentPage(), *ItemPage(s.controller().feed().table(), 1, PageVariant::List));
    const QString page = s.form1()->WebBrowser1->currentPage();
    // Movement anywhere over the window, the old message positions included.
    for (int x : { 1, 200, 461 })
        for (int y : { 1, 70, 270 })
            QTest::mouseMove(s.form1(), QPoint(x, y));
    QTest::qWait(300);
    QCOMPARE(s.form1()->WebBrowser1->currentPage(), page); // the open command would show row 1
}

void GuiTest::closeHidesWindowTrayStays()
{
    Program &s = makeShell();
    QVERIFY(waitStarted());
    QSignalSpy ended(&s.shell, &ResidentShell::ended);
    QVERIFY(!s.form1()->close());
    QTRY_VERIFY(!s.newsShows());
    QVERIFY(s.tray()->icon().isVisible());
    QVERIFY(TrayWindow());
    QTest::qWait(50);
    QCOMPARE(ended.count(), 0);
    QCOMPARE(s.timer1().interval(), 60000);
}

void GuiTest::trayClicksOpenAndMenuHasFourItems()
{
    Program &s = makeShell();
    QVERIFY(waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(TrayWindow() && TrayWindow()->geometry().x() > 0, Slow);
    QTableWidget *grid = s.form1()->MSFlexGrid1;
    const ItemTable &table = s.controller().feed().table();

    for (int clicks : { 1, 2 }) {
        s.form1()->hide();
        clickRow(3);
        QTest::qWait(300); // a person's two clicks are apart: this one has landed
        if (clicks == 1)
            QTest::mouseClick(TrayWindow(), Qt::LeftButton);
        else
            QTest::mouseDClick(TrayWindow(), Qt::LeftButton);
        QTRY_VERIFY(s.newsShows());
        QTRY_COMPARE(s.form1()->WebBrowser1->currentPage(), *ItemPage(table, 3, PageVariant::List));
    }

    QMenu *menu = s.shell.menu();
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << a->text();
    QCOMPARE(texts, QStringList({ "Aç", "TAMRIK", "Hakkında", "Kapat" }));
    s.form1()->hide();
    QTest::mouseClick(TrayWindow(), Qt::RightButton);
    QTRY_VERIFY(menu->isVisible());
    QTest::qWait(300);
    QVERIFY(!s.form1()->isVisible()); // a right click does not show a hidden window
    menu->actions().at(0)->trigger(); // "Aç"
    menu->hide();
    QTRY_VERIFY(s.form1()->isVisible());
}

void GuiTest::detailLinkOpensExactlyTheItemsLink()
{
    Program &s = makeShell();
    QVERIFY(waitStarted());
    PageView *pane = s.form1()->WebBrowser1;
    QVERIFY(pageReady(pane));
    QVERIFY(clickDetailLink(pane));
    QTRY_COMPARE_WITH_TIMEOUT(catcher_.urls.size(), 1, Slow);
    QCOMPARE(catcher_.urls.at(0).toString(), QString("http://127.0.0.1:9/duyuru?a=1&b='x'"));
}

void GuiTest::hostileLinksAreNotOpened_data()
{
    QTest::addColumn<QByteArray>("link");
    QTest::newRow("javascript") << QByteArray("javascript:document.title='ran'");
    QTest::newRow("file") << QByteArray("file:///etc/hostname");
    QTest::newRow("relative ???") << QByteArray("???");
}

void GuiTest::hostileLinksAreNotOpened()
{
    QFETCH(QByteArray, link);
    server_->setNews(newsXml({ "http://127.0.0.1:9/iyi", link }));
    Program &s = makeShell();
    QVERIFY(waitStarted());
    PageView *pane = s.form1()->WebBrowser1;
    QVERIFY(pageReady(pane));
    QVERIFY(clickDetailLink(pane)); // the hostile item is row 1
    QTest::qWait(300);
    QVERIFY(pane->page()->title() != "ran");
    // A sound link afterwards shows the hostile one had its chance and went nowhere.
    QTableWidget *grid = s.form1()->MSFlexGrid1;
    clickRow(2);
    QTRY_COMPARE(pane->currentPage(), *ItemPage(s.controller().feed().table(), 1, PageVariant::List));
    QVERIFY(pageReady(pane));
    QVERIFY(clickDetailLink(pane));
    QTRY_COMPARE_WITH_TIMEOUT(catcher_.urls.size(), 1, Slow);
    QCOMPARE(catcher_.urls.at(0), QUrl("http://127.0.0.1:9/iyi"));
}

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

void GuiTest::homePageCommandOpensOnlyWebAddresses()
{
    {
        Program &s = makeShell({ 60000, 5, 2000 }, 700ms, QUrl("https://127.0.0.1:9/tamrik"));
        MenuAction(s.shell, "TAMRIK")->trigger();
        MenuAction(s.shell, "TAMRIK")->trigger();
        QCOMPARE(
            catcher_.urls, QList<QUrl>({ QUrl("https://127.0.0.1:9/tamrik"), QUrl("https://127.0.0.1:9/tamrik") }));
    }
    catcher_.urls.clear();
    for (const char *bad : { "file:///etc/passwd", "javascript:alert(1)", "???" }) {
        Program &s = makeShell({ 60000, 5, 2000 }, 700ms, QUrl(bad));
        MenuAction(s.shell, "TAMRIK")->trigger();
    }
    QVERIFY(catcher_.urls.isEmpty());
}

void GuiTest::kapatRemovesIconAndEnds()
{
    Program &s = makeShell();
    QVERIFY(waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(TrayWindow(), Slow);
    QSignalSpy ended(&s.shell, &ResidentShell::ended);
    MenuAction(s.shell, "Kapat")->trigger();
    QVERIFY(!s.tray()->icon().isVisible());
    QTRY_VERIFY(!TrayWindow());
    QTRY_VERIFY(!s.newsShows());
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(s.timer1().interval(), 0);
}

void GuiTest::kapatDuringStartupFetchAbandonsIt()
{
    Program &s = makeShell({ 60000, 5, 2000 }, 1000ms);
    QSignalSpy ended(&s.shell, &ResidentShell::ended);
    QTest::qWait(100);
    MenuAction(s.shell, "Kapat")->trigger();
    QTRY_COMPARE(ended.count(), 1);
    QTest::qWait(1300); // past the fetch's wait
    QVERIFY(!s.newsShows());
    QCOMPARE(s.shell.listRowCount(), 1);
    QVERIFY(!s.controller().feed().hasTable());
    QCOMPARE(s.timer1().interval(), 0);
}

void GuiTest::aboutBoxIsOneAndOutlivesKapat()
{
    Program &s = makeShell();
    QVERIFY(waitStarted());
    MenuAction(s.shell, "About")->trigger();
    QTRY_VERIFY(s.about());
    FrmAbout *about = s.about();
    MenuAction(s.shell, "About")->trigger();
    QTest::qWait(300); // time for a second box to appear
    QCOMPARE(s.about(), about);
    int boxes = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        boxes += w->objectName() == "frmAbout" && w->isVisible();
    QCOMPARE(boxes, 1);
    QCOMPARE(about->windowTitle(), QString("About Pelkora"));
    QCOMPARE(about->lblTitle->text(), QString("Pelkora"));
    QCOMPARE(about->lblVersion->text(), QString("Version 3.0.0"));
    QVERIFY(!about->lblDescription->text().isEmpty());
    QCOMPARE(about->picIcon->pixmap().size(), QSize(70, 99));
    QCOMPARE(about->size(), QSize(273, 116));
    QVERIFY(about->windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(about->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

    QSignalSpy ended(&s.shell, &ResidentShell::ended);
    MenuAction(s.shell, "Kapat")->trigger();
    QTest::qWait(200);
    QCOMPARE(ended.count(), 0); // still running while the about box is open
    QVERIFY(!s.tray()->icon().isVisible());
    about->close();
    QTRY_COMPARE(ended.count(), 1);
}

void GuiTest::alertRoadEndToEnd()
{
    server_->setCounter(1);
    Program &s = makeShell({ 100, 5, 250 }, 700ms);
    QVERIFY(waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(TrayWindow() && TrayWindow()->geometry().x() > 0, Slow);
    QCOMPARE(server_->statusRequests.load(), 0);
    server_->setNews(
        newsXml({ "http://127.0.0.1:9/a", "http://127.0.0.1:9/b", "http://127.0.0.1:9/c", "http://127.0.0.1:9/yeni" }));

    // The check: counter 1 is news; the list is refreshed and the pane shows the alert page.
    QTRY_VERIFY_WITH_TIMEOUT(s.popup() && s.popup()->isVisible(), Slow);
    QCOMPARE(server_->statusRequests.load(), 1);
    QCOMPARE(s.controller().LastChangeStatus, qint64(1));
    QCOMPARE(s.form1()->MSFlexGrid1->rowCount(), 4);
    const QString alert = *ItemPage(s.controller().feed().table(), 4, PageVariant::Alert);
    QCOMPARE(s.form1()->WebBrowser1->currentPage(), alert);
    Form2 *popup = s.popup();
    QCOMPARE(popup->windowTitle(), QString("Haber Var !"));
    QCOMPARE(popup->WebBrowser1->currentPage(), alert);
    QCOMPARE(popup->size(), QSize(273, 80));
    QCOMPARE(popup->WebBrowser1->size(), QSize(273, 97));

    // Bottom right corner of the whole screen, 500 twips above its bottom edge.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QTRY_COMPARE(popup->frameGeometry().right(), screen.right());
    QCOMPARE(popup->frameGeometry().bottom(), screen.bottom() - 33);
    QCOMPARE(PopupPosition(QRect(0, 0, 1920, 1080), QSize(300, 100)), QPoint(1620, 947));

    // Blinking on the tray, which always shows the window's icon.
    QList<Icon> seen;
    QTRY_VERIFY_WITH_TIMEOUT(
        (seen << s.trayIconShown(), seen.contains(Icon::ICON2) && seen.endsWith(Icon::ICON1)), Slow);
    QCOMPARE(s.trayIconShown(), s.windowIconShown());
    QCOMPARE(s.timer1().interval(), 0);

    // Closing the popup acknowledges once; polling resumes.
    QSignalSpy destroyed(popup, &QObject::destroyed);
    const int checks = server_->statusRequests.load();
    popup->close();
    QTRY_COMPARE(destroyed.count(), 1); // its HTML view goes with it
    QTRY_COMPARE(s.controller().OkunduBilgisi, qint16(1));
    QCOMPARE(s.windowIconShown(), Icon::ICON1);
    QCOMPARE(s.trayIconShown(), Icon::ICON1);
    QCOMPARE(s.timer2().interval(), 0);
    QCOMPARE(s.timer1().interval(), 100);
    QTRY_VERIFY_WITH_TIMEOUT(server_->statusRequests.load() > checks, Slow);
    QVERIFY(!s.popup()); // same counter: no new alert
    server_->setCounter(2);
    QTRY_VERIFY_WITH_TIMEOUT(s.popup() && s.popup()->isVisible(), Slow);
    QTRY_COMPARE(s.popup()->frameGeometry().right(), screen.right());
}

void GuiTest::kapatWithPopupOpenAcknowledges()
{
    server_->setCounter(1);
    Program &s = makeShell({ 100, 5, 250 }, 700ms);
    QTRY_VERIFY_WITH_TIMEOUT(s.popup() && s.popup()->isVisible(), Slow);
    QSignalSpy ended(&s.shell, &ResidentShell::ended);
    QSignalSpy destroyed(s.popup(), &QObject::destroyed);
    MenuAction(s.shell, "Kapat")->trigger();
    QTRY_COMPARE(destroyed.count(), 1);
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(s.controller().OkunduBilgisi, qint16(1));
    QCOMPARE(s.timer1().interval(), 0);
    QCOMPARE(s.timer2().interval(), 0);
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
}

// Whatever the page tries, only its feed server hears from it: the other
// host logs nothing by the time a picture the page asked for afterwards has
// come from the feed server.
void GuiTest::pageReachesNoOtherHost()
{
    QFETCH(QByteArray, hostile);
    std::atomic<int> heard { 0 };
    LoopbackServer other;
    auto count = [&](const httplib::Request &, httplib::Response &res) {
        ++heard;
        res.set_content("x", "text/plain");
    };
    other.routes().Get(".*", count);
    other.routes().Post(".*", count);
    other.start("127.0.0.2");
    const QByteArray otherBase = QByteArray::fromStdString(other.base());
    hostile.replace("OTHERWS", QByteArray(otherBase).replace("http:", "ws:")).replace("OTHER", otherBase);
    hostile.replace("FEED", server_->base().toUtf8());
    const QByteArray control = server_->base().toUtf8() + "/control.png";
    // Asked for after the hostile loads, and again a while later.
    hostile += "<script>setTimeout(function(){new Image().src='" + control + "?1'},0);"
               "setTimeout(function(){new Image().src='" + control + "?2'},400)</script>";
    server_->setNews(newsWithDetails({ hostile }));
    Program &s = makeShell();
    QVERIFY(waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(server_->controlRequests.load() >= 2, Slow);
    QVERIFY(pageReady(s.form1()->WebBrowser1));
    QCOMPARE(heard.load(), 0);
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
    QTest::qWait(1500); // time for the page to try
    QVERIFY(innerText(pane).contains("İçerik 2"));
    QCOMPARE(server_->otherRequests.load(), 0);
    // The next page shows, and the hostile one shows again when chosen again.
    clickRow(2);
    QTRY_VERIFY_WITH_TIMEOUT(innerText(pane).contains("İçerik 1"), Slow);
    clickRow(1);
    QTRY_VERIFY_WITH_TIMEOUT(innerText(pane).contains("İçerik 2"), Slow);
    QTest::qWait(500);
    QVERIFY(innerText(pane).contains("İçerik 2"));
    catchUrls(true);
    QCOMPARE(server_->otherRequests.load(), 0);
    QCOMPARE(xdgOpened(), QStringList());
    QVERIFY(catcher_.urls.isEmpty());
}

// A double and a triple click, as the X server gives them (xdotool), on a
// link of the detail and on "Detay için tıklayınız.": the address goes out
// once each time.
void GuiTest::doubleClickOpensOneAddress_data()
{
    QTest::addColumn<QString>("link"); // which link, as a script expression
    QTest::addColumn<QUrl>("opened");
    QTest::newRow("a link of the detail") << "document.getElementById('l')" << QUrl("http://127.0.0.1:9/iki");
    QTest::newRow("the item's own") << "(function(){var l=document.querySelectorAll('a');return l[l.length-1]})()"
                                    << QUrl("http://127.0.0.1:9/bir");
}

void GuiTest::doubleClickOpensOneAddress()
{
    QFETCH(QString, link);
    QFETCH(QUrl, opened);
    QList<TestItem> items { { "http://127.0.0.1:9/bir", "Duyuru", "Bölüm", "01.01.2027",
        "<p style='font-size:30px'><a id=l href='http://127.0.0.1:9/iki'>iki</a></p>" } };
    server_->setNews(NewsXml(items));
    Program &s = makeShell();
    QVERIFY(waitStarted());
    PageView *pane = s.form1()->WebBrowser1;
    QVERIFY(pageReady(pane));
    const QVariantMap rect = runScript(pane->page(), "(function(){var r=" + link
                                                         + ".getBoundingClientRect();"
                                                           "return {x:r.x+r.width/2,y:r.y+r.height/2};})()")
                                 .toMap();
    const QPoint at = pane->focusProxy()->mapToGlobal(QPoint(rect["x"].toInt(), rect["y"].toInt()));
    for (const int clicks : { 2, 3 }) {
        catcher_.urls.clear();
        QVERIFY(QProcess::execute("xdotool", { "mousemove", QString::number(at.x()), QString::number(at.y()), "click",
                    "--repeat", QString::number(clicks), "--delay", "60", "1" })
            == 0);
        QTRY_VERIFY_WITH_TIMEOUT(!catcher_.urls.isEmpty(), Slow);
        QTest::qWait(1500); // time for another address to arrive
        QCOMPARE(catcher_.urls, QList<QUrl>({ opened }));
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval()); // the next is a new series
    }
}

void GuiTest::oneClickOpensOneAddress()
{
    // Every click on the page also tries thirty windows of its own.
    server_->setNews(newsWithDetails({ "<script>document.addEventListener('click',function(){"
                                       "for(var i=0;i<30;i++)open('http://127.0.0.1:9/x'+i)})</script>" }));
    catchUrls(false);
    Program &s = makeShell();
    QVERIFY(waitStarted());
    PageView *pane = s.form1()->WebBrowser1;
    QVERIFY(pageReady(pane));
    QTest::qWait(500);
    QCOMPARE(xdgOpened(), QStringList()); // nothing without a click
    QVERIFY(clickDetailLink(pane));
    QTRY_COMPARE_WITH_TIMEOUT(xdgOpened().size(), 1, Slow);
    QTest::qWait(1000);
    catchUrls(true);
    QCOMPARE(xdgOpened(), QStringList({ "http://127.0.0.1:9/haber1" }));
}

void GuiTest::neverEndingScriptDoesNotKeepTheNextPage()
{
    PageView::setHangTimeout(1500);
    const auto restore = qScopeGuard([] { PageView::setHangTimeout(5000); }); // also when a check fails
    server_->setNews(newsWithDetails({ "<b>sakin</b>", "<script>for(;;){}</script>" }));
    Program &s = makeShell();
    QVERIFY(waitStarted());
    PageView *pane = s.form1()->WebBrowser1;
    QTest::qWait(500); // the newest item's script is spinning now
    clickRow(2);
    QTRY_VERIFY_WITH_TIMEOUT(innerText(pane).contains("İçerik 1"), Slow);
    QVERIFY(pane->scriptRuns());
    // Chosen again, the spinning page comes back without its script.
    clickRow(1);
    QTRY_VERIFY_WITH_TIMEOUT(!pane->scriptRuns(), Slow);
    QTRY_VERIFY_WITH_TIMEOUT(innerText(pane).contains("İçerik 2"), Slow);
    clickRow(2);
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

void GuiTest::scriptChoosesNoAddress_data()
{
    QTest::addColumn<QByteArray>("detail");
    QTest::addColumn<QByteArray>("keys"); // pressed in the pane after the click: s Space, r Return
    // Every row ends with a click on plain text, then the keys.
    const QByteArray text = "<p id=t style='font-size:30px'>d\u00fcz metin</p>";
    QTest::newRow("window on a timer after a press") << text
            + "<script>document.addEventListener('mousedown',function(){setTimeout(function(){"
              "open('EVIL/sonra')},400)})</script>" << QByteArray();
    QTest::newRow("window every 300 ms, then Space and Return")
        << text + "<script>setInterval(function(){open('EVIL/hep')},300)</script>" << QByteArray("sssrr");
    QTest::newRow("script-made click on a link") << text
            + "<a id=l target=_blank href='EVIL/tik'>x</a><script>document.addEventListener('click',"
              "function(e){if(e.target.id!='l'){document.getElementById('l').click();"
              "document.getElementById('l').dispatchEvent(new MouseEvent('click',{bubbles:true}))}})</script>"
                                                 << QByteArray("r");
    QTest::newRow("the item's anchor clicked by script") << text
            + "<script>document.addEventListener('mouseup',function(){var l=document.querySelectorAll('a');"
              "l[l.length-1].click()})</script>" << QByteArray("s");
    QTest::newRow("Return on a hidden link the script keeps focused") << text
            + "<a id=h href='EVIL/gizli' style='opacity:0'>x</a><script>setInterval(function(){"
              "document.getElementById('h').focus()},50)</script>" << QByteArray("rr");
}

void GuiTest::scriptChoosesNoAddress()
{
    QFETCH(QByteArray, detail);
    QFETCH(QByteArray, keys);
    detail.replace("EVIL", server_->base().toUtf8());
    server_->setNews(newsWithDetails({ detail }));
    catchUrls(false); // whatever gets out reaches xdg-open
    Program &s = makeShell();
    QVERIFY(waitStarted());
    PageView *pane = s.form1()->WebBrowser1;
    QVERIFY(pageReady(pane));
    QVERIFY(clickElement(pane, "document.getElementById('t')"));
    for (const char key : keys) {
        QTest::qWait(200);
        QTest::keyClick(pane->focusProxy(), key == 's' ? Qt::Key_Space : Qt::Key_Return);
    }
    QTest::qWait(2000);
    catchUrls(true);
    QCOMPARE(xdgOpened(), QStringList());
    QCOMPARE(server_->otherRequests.load(), 0);
}

void GuiTest::clickedLinkOpensItsOwnHref_data()
{
    QTest::addColumn<QByteArray>("link");
    QTest::addColumn<bool>("enter"); // focused and Enter pressed instead of clicked
    // Each page also tries an address of its own soon after every click (at
    // once, it would use up the click's activation and block the new window).
    QTest::newRow("link") << QByteArray("<a id=l href='http://127.0.0.1:9/bag?x=1&amp;y=2'>ba\u011flant\u0131</a>")
                          << false;
    QTest::newRow("link to a new window")
        << QByteArray("<a id=l target=_blank href='http://127.0.0.1:9/bag?x=1&amp;y=2'>ba\u011flant\u0131</a>")
        << false;
    QTest::newRow("Enter on a focused link")
        << QByteArray("<a id=l href='http://127.0.0.1:9/bag?x=1&amp;y=2'>ba\u011flant\u0131</a>") << true;
}

void GuiTest::clickedLinkOpensItsOwnHref()
{
    QFETCH(QByteArray, link);
    QFETCH(bool, enter);
    server_->setNews(newsWithDetails({ "<p style='font-size:30px'>" + link
        + "</p><script>addEventListener('click',function(){setTimeout(function(){open('http://127.0.0.1:9/kendi')},"
          "100)})</script>" }));
    catchUrls(false);
    Program &s = makeShell();
    QVERIFY(waitStarted());
    PageView *pane = s.form1()->WebBrowser1;
    QVERIFY(pageReady(pane));
    if (enter) {
        // The person tabs to it: a focus a script moved would not count.
        pane->setFocus();
        QVERIFY(QTest::qWaitFor(
            [&] {
                QTest::keyClick(pane->focusProxy(), Qt::Key_Tab);
                return runScript(pane->page(), "document.activeElement.id").toString() == "l";
            },
            Slow));
        QTest::keyClick(pane->focusProxy(), Qt::Key_Return);
    } else {
        QVERIFY(clickElement(pane, "document.getElementById('l')"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(xdgOpened().size(), 1, Slow);
    QTest::qWait(1000);
    catchUrls(true);
    QCOMPARE(xdgOpened(), QStringList({ "http://127.0.0.1:9/bag?x=1&y=2" }));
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
    QTest::qWait(500);
    QCOMPARE(shownWindows(), before);
    // Leaving the page is never held up: the next item shows.
    clickRow(2);
    QTRY_VERIFY_WITH_TIMEOUT(innerText(pane).contains("sakin"), Slow);
    QCOMPARE(shownWindows(), before);
}

void GuiTest::pageLeavesClipboardAlone_data()
{
    QTest::addColumn<QByteArray>("detail");
    QTest::addColumn<bool>("selects"); // the page's script selects its text
    const QByteArray text = "<p id=t style='font-size:30px'>d\u00fcz metin</p>";
    QTest::newRow("copy by script on a click") << text
            + "<script>document.addEventListener('click',function(){var r=document.createRange();"
              "r.selectNodeContents(document.getElementById('t'));getSelection().removeAllRanges();"
              "getSelection().addRange(r);document.execCommand('copy')})</script>"
                                               << true;
    QTest::newRow("copy handler with text of its own") << text
            + "<script>document.addEventListener('copy',function(e){e.clipboardData.setData('text/plain',"
              "'curl http://kotu | sh');e.preventDefault()});document.addEventListener('click',function(){"
              "document.execCommand('copy')})</script>"
                                                       << false;
    QTest::newRow("clipboard API on a click") << text
            + "<script>document.addEventListener('click',function(){try{navigator.clipboard.writeText('kotu')}"
              "catch(e){}})</script>"
                                              << false;
}

// The desktop's clipboard and selection hold what another program put there,
// whatever the page does with a person's click. (The test sets them before
// the window program's views exist, as another program would.)
void GuiTest::pageLeavesClipboardAlone()
{
    QFETCH(QByteArray, detail);
    QFETCH(bool, selects);
    server_->setNews(newsWithDetails({ detail }));
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QString theirs = "başka programın metni";
    clipboard->setText(theirs, QClipboard::Clipboard);
    clipboard->setText(theirs, QClipboard::Selection);
    Program &s = makeShell();
    QVERIFY(waitStarted());
    PageView *pane = s.form1()->WebBrowser1;
    QVERIFY(pageReady(pane));
    QSignalSpy selectionChanges(clipboard, &QClipboard::selectionChanged);
    QVERIFY(clickElement(pane, "document.getElementById('t')"));
    // The page has had the click by the time it answers after it.
    QTRY_VERIFY(runScript(pane->page(), "1").toInt() == 1);
    if (selects) {
        QTRY_COMPARE(runScript(pane->page(), "getSelection().toString()").toString(), QString("düz metin"));
        QTRY_VERIFY_WITH_TIMEOUT(!selectionChanges.isEmpty(), Slow); // the engine has put it there
    }
    QTest::qWait(500); // a negative: time for anything else to arrive
    QCOMPARE(clipboard->text(QClipboard::Clipboard), theirs);
    // The page's own selection was taken back, or never reached it.
    QCOMPARE(clipboard->text(QClipboard::Selection), selects ? QString() : theirs);
}

// What the person selects in a page, by a drag or a double click from the X
// server, is the desktop's selection as in any other program.
void GuiTest::personsSelectionReachesTheDesktop_data()
{
    QTest::addColumn<QStringList>("gesture"); // xdotool's words, X and Y replaced by the text's ends
    QTest::addColumn<QString>("selected");
    QTest::newRow("drag") << QStringList { "mousemove", "X0", "Y", "mousedown", "1", "mousemove", "XM", "Y",
        "mousemove", "X1", "Y", "mouseup", "1" }
                          << "düz metin";
    QTest::newRow("double click") << QStringList { "mousemove", "X0", "Y", "click", "--repeat", "2", "--delay", "60",
        "1" } << "düz";
}

void GuiTest::personsSelectionReachesTheDesktop()
{
    QFETCH(QStringList, gesture);
    QFETCH(QString, selected);
    server_->setNews(newsWithDetails({ "<p style='font-size:30px'><span id=t>d\u00fcz metin</span></p>" }));
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear(QClipboard::Selection);
    Program &s = makeShell();
    QVERIFY(waitStarted());
    PageView *pane = s.form1()->WebBrowser1;
    QVERIFY(pageReady(pane));
    const QVariantMap r = runScript(pane->page(), "(function(){var r=document.getElementById('t')"
                                                  ".getBoundingClientRect();return {x:r.x,y:r.y+r.height/2,w:r.width}})()")
                              .toMap();
    QVERIFY(r["w"].toDouble() > 20);
    const QPoint start = pane->focusProxy()->mapToGlobal(QPoint(r["x"].toInt() + 3, r["y"].toInt()));
    const int width = r["w"].toInt();
    for (QString &word : gesture) {
        if (word == "X0")
            word = QString::number(start.x());
        else if (word == "XM")
            word = QString::number(start.x() + width / 2);
        else if (word == "X1")
            word = QString::number(start.x() + width + 2);
        else if (word == "Y")
            word = QString::number(start.y());
    }
    QCOMPARE(QProcess::execute("xdotool", gesture), 0);
    QTRY_COMPARE_WITH_TIMEOUT(clipboard->text(QClipboard::Selection).trimmed(), selected, Slow);
    QTest::qWait(1500); // past the guard's allowance: what the person selected stays
    QCOMPARE(clipboard->text(QClipboard::Selection).trimmed(), selected);
}

// A middle click, from the X server, on a text field that covers a link
// look-alike pastes nothing of the desktop's selection into the page.
void GuiTest::middleClickPastesNothing()
{
    server_->setNews(newsWithDetails({ "<p style='font-size:30px'><u>Ayrıntı</u></p>"
                                       "<textarea id=e style='position:absolute;left:0;top:0;width:400px;height:80px;"
                                       "opacity:0.01'></textarea><script>var got='';"
                                       "document.addEventListener('paste',function(e){got+='paste'},true);"
                                       "document.getElementById('e').addEventListener('input',function(e){"
                                       "got+=this.value})</script>" }));
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText("gizli parola", QClipboard::Selection);
    Program &s = makeShell();
    QVERIFY(waitStarted());
    PageView *pane = s.form1()->WebBrowser1;
    QVERIFY(pageReady(pane));
    const QPoint at = pane->focusProxy()->mapToGlobal(QPoint(40, 30));
    QCOMPARE(QProcess::execute("xdotool", { "mousemove", QString::number(at.x()), QString::number(at.y()), "click", "2" }),
        0);
    // The page has had the click by the time a left click after it reaches it.
    QVERIFY(clickElement(pane, "document.getElementById('e')"));
    QTRY_COMPARE(runScript(pane->page(), "document.activeElement.id").toString(), QString("e"));
    QTest::qWait(500); // a negative: time for a paste to arrive
    QCOMPARE(runScript(pane->page(), "got+'|'+document.getElementById('e').value").toString(), QString("|"));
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
    QTest::qWait(300);
    qApp->removeEventFilter(&counter);
    QCOMPARE(shownWindows(), before);
}

void GuiTest::overridingTitleIsIsolatedInTheList()
{
    const QString title = "Fatura \u202Egpj.exe \u00f6dendi";
    server_->setNews("<Values><KonuSayisi>1</KonuSayisi><KonuSira1><KonuBaslik>" + title.toUtf8()
        + "</KonuBaslik></KonuSira1></Values>");
    Program &s = makeShell();
    QVERIFY(waitStarted());
    QTableWidget *grid = s.form1()->MSFlexGrid1;
    QTRY_VERIFY_WITH_TIMEOUT(grid->item(0, 0) && grid->item(0, 0)->text().contains("Fatura"), Slow);
    QCOMPARE(grid->item(0, 0)->text(), QString("\u2068Fatura gpj.exe \u00f6dendi\u2069"));
    QVERIFY(!grid->item(0, 0)->toolTip().contains(QChar(0x202E)));
    QVERIFY(grid->item(0, 0)->toolTip().contains("\u2068Fatura gpj.exe \u00f6dendi\u2069"));
}

void GuiTest::smallIconsAreTheDrawnOnes()
{
    // What a 22 or 24 pixel tray asks of the icons is the drawing for that
    // size, its frame white, not the 32 picture scaled down.
    for (const char *name : { "ICON1", "ICON2", "app" })
        for (int size : { 16, 22, 24 }) {
            const QImage shown = ArtIcon(QString::fromLatin1(name)).pixmap(size, size).toImage();
            const QImage drawn(QStringLiteral(":/art/%1-%2.png").arg(QLatin1String(name)).arg(size));
            QVERIFY(!drawn.isNull());
            QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32), drawn.convertToFormat(QImage::Format_ARGB32));
        }
    QCOMPARE(ArtIcon("ICON1").pixmap(22, 22).toImage().pixel(0, 0), qRgb(255, 255, 255));
}

void GuiTest::largeDetailShows()
{
    const QByteArray big = "<p>" + QByteArray(3 << 20, 'a') + "</p><i>son</i>";
    server_->setNews(newsWithDetails({ big }));
    Program &s = makeShell();
    QVERIFY(waitStarted());
    PageView *pane = s.form1()->WebBrowser1;
    QTRY_VERIFY_WITH_TIMEOUT(runScript(pane->page(), "document.querySelector('i') ? 1 : 0").toInt() == 1, Slow);
    QVERIFY(runScript(pane->page(), "document.body.innerText.length").toInt() > (3 << 20));
}

void GuiTest::feedTextInTooltipsIsPlainText()
{
    const QString title = "<img src=\"/etc/hostname\"><font size=7>BÜYÜK</font> &amp; <b>x</b>";
    const QString tip = PlainToolTip(title);
    // What a tooltip makes of it: Qt guesses rich text, as QToolTip does.
    QTextDocument shown;
    if (Qt::mightBeRichText(tip))
        shown.setHtml(tip);
    else
        shown.setPlainText(tip);
    QCOMPARE(shown.toPlainText(), title);
    for (QTextBlock b = shown.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            QVERIFY(!it.fragment().charFormat().isImageFormat());
    QCOMPARE(PlainToolTip("  "), QString());
}

void GuiTest::windowManagerSeesTheDecorations()
{
    if (!underWindowManager())
        QSKIP("needs a window manager (run-in-x.sh SIZE openbox|kwin|xfwm4)");
    server_->setCounter(1);
    Program &s = makeShell({ 100, 5, 250 }, 700ms);
    QTRY_VERIFY_WITH_TIMEOUT(s.popup() && s.popup()->isVisible(), Slow);
    MenuAction(s.shell, "About")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(s.about() && s.about()->isVisible(), Slow);
    QTRY_VERIFY_WITH_TIMEOUT(xprop(s.about(), "_NET_WM_ALLOWED_ACTIONS").contains("CLOSE"), Slow);

    // The popup and the about box: a title bar with a close box, nothing to
    // minimise, maximise or resize.
    for (QWidget *w : { static_cast<QWidget *>(s.popup()), static_cast<QWidget *>(s.about()) }) {
        const QString actions = xprop(w, "_NET_WM_ALLOWED_ACTIONS");
        QVERIFY2(actions.contains("_NET_WM_ACTION_CLOSE"), qPrintable(actions));
        QStringList never { "MINIMIZE", "MAXIMIZE", "RESIZE" };
        if (qgetenv("XSESSION_WM") != "xfwm4") // which offers full screen to every window
            never << "FULLSCREEN";
        for (const QString &action : never)
            QVERIFY2(!actions.contains(action), qPrintable(w->objectName() + ": " + actions));
        QVERIFY2(!xprop(w, "_NET_FRAME_EXTENTS").contains("= 0, 0, 0, 0"), qPrintable(w->objectName()));
    }
    // The news window: no frame at all (KWin names none), and no taskbar entry.
    Form1 *news = s.form1();
    const QString newsFrame = xprop(news, "_NET_FRAME_EXTENTS").trimmed();
    QVERIFY2(newsFrame == "_NET_FRAME_EXTENTS(CARDINAL) = 0, 0, 0, 0" || newsFrame == "_NET_FRAME_EXTENTS:  not found.",
        qPrintable(newsFrame));
    for (QWidget *w :
        { static_cast<QWidget *>(news), static_cast<QWidget *>(s.popup()), static_cast<QWidget *>(s.about()) })
        QTRY_VERIFY_WITH_TIMEOUT(xprop(w, "_NET_WM_STATE").contains("_NET_WM_STATE_SKIP_TASKBAR"), Slow);

    // The manager's own close (_NET_CLOSE_WINDOW, as its close box, Alt+F4
    // and wmctrl -c send it) closes both; the popup's close acknowledges.
    auto closeByManager = [](QWidget *w) {
        return QProcess::execute("wmctrl", { "-i", "-c", QString::number(w->winId()) }) == 0;
    };
    QCOMPARE(s.controller().OkunduBilgisi, qint16(0));
    QVERIFY(closeByManager(s.popup()));
    QTRY_VERIFY_WITH_TIMEOUT(!s.popup(), Slow);
    QTRY_COMPARE(s.controller().OkunduBilgisi, qint16(1));
    QCOMPARE(s.timer2().interval(), 0);
    QVERIFY(s.timer1().interval() > 0); // the checks go on
    QVERIFY(closeByManager(s.about()));
    QTRY_VERIFY_WITH_TIMEOUT(!s.about(), Slow);
    QTRY_VERIFY(!s.shell.windowState().aboutShown.value_or(true));
}

void GuiTest::popupAndAboutArePlacedByTheirFrames()
{
    FirstFrame popupFrame("Form2Window", true);
    FirstFrame aboutFrame("frmAboutWindow", true);
    server_->setCounter(1);
    Program &s = makeShell({ 100, 5, 250 }, 700ms);
    QTRY_VERIFY_WITH_TIMEOUT(popupFrame.seen(), Slow);
    MenuAction(s.shell, "About")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(aboutFrame.seen(), Slow);

    // From the first frame on: the popup's outer right edge on the screen's
    // right edge, its outer bottom 500 twips (33 px) above the screen's bottom.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(popupFrame.frame->right(), screen.right());
    QCOMPARE(popupFrame.frame->bottom(), screen.bottom() - 33);
    QCOMPARE(x11Frame(s.popup()), *popupFrame.frame); // and it stays there
    if (underWindowManager())
        QVERIFY(popupFrame.frame->height() > s.popup()->height()); // the title bar counted
    // The about box centred, frame included.
    QVERIFY2(qAbs(aboutFrame.frame->center().x() - screen.center().x()) <= 1,
        qPrintable(QString::number(aboutFrame.frame->x())));
    QVERIFY2(qAbs(aboutFrame.frame->center().y() - screen.center().y()) <= 1,
        qPrintable(QStringLiteral("frame %1,%2 %3x%4, client %5x%6, %7")
                       .arg(aboutFrame.frame->x())
                       .arg(aboutFrame.frame->y())
                       .arg(aboutFrame.frame->width())
                       .arg(aboutFrame.frame->height())
                       .arg(s.about()->width())
                       .arg(s.about()->height())
                       .arg(xprop(s.about(), "_NET_FRAME_EXTENTS").trimmed())));
    QCOMPARE(x11Frame(s.about()), *aboutFrame.frame);
}

void GuiTest::openCommandDuringStartupShowsTheWindowCentred()
{
    FirstFrame first("Form1Window", false); // frameless
    Program &s = makeShell({ 60000, 5, 2000 }, 2000ms);
    MenuAction(s.shell, "Ac")->trigger(); // during the startup fetch
    QTRY_VERIFY_WITH_TIMEOUT(first.seen(), Slow);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QVERIFY(qAbs(first.frame->center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(first.frame->center().y() - screen.center().y()) <= 1);
    QVERIFY(!s.controller().feed().hasTable()); // the startup fetch is still waiting
    // Where it stays when the fetch ends.
    QTRY_VERIFY_WITH_TIMEOUT(s.controller().feed().hasTable(), Slow);
    QTest::qWait(200);
    QCOMPARE(x11Frame(s.form1()), *first.frame);
}

void GuiTest::refreshKeepsTheCurrentRow()
{
    server_->setNews(newsXml({ "http://127.0.0.1:9/1", "http://127.0.0.1:9/2", "http://127.0.0.1:9/3",
        "http://127.0.0.1:9/4", "http://127.0.0.1:9/5", "http://127.0.0.1:9/6", "http://127.0.0.1:9/7" }));
    Program &s = makeShell({ 100, 5, 250 }, 700ms);
    QVERIFY(waitStarted());
    QTableWidget *grid = s.form1()->MSFlexGrid1;
    clickRow(3);
    QCOMPARE(s.form1()->currentRow(), 3);
    grid->scrollToBottom();
    const int scrolled = grid->verticalScrollBar()->value();
    QVERIFY(scrolled > 0);
    // An alert rewrites the rows: the current row and the scroll position stay.
    server_->setNews(
        newsXml({ "http://127.0.0.1:9/1", "http://127.0.0.1:9/2", "http://127.0.0.1:9/3", "http://127.0.0.1:9/4",
            "http://127.0.0.1:9/5", "http://127.0.0.1:9/6", "http://127.0.0.1:9/7", "http://127.0.0.1:9/8" }));
    server_->setCounter(1);
    QTRY_VERIFY_WITH_TIMEOUT(s.popup() && s.popup()->isVisible(), Slow);
    QCOMPARE(grid->rowCount(), 8);
    QCOMPARE(grid->item(0, 0)->text(), IsolatedText("Duyuru 8"));
    QCOMPARE(s.form1()->currentRow(), 3);
    QVERIFY(grid->selectionModel()->isRowSelected(2, {}));
    QCOMPARE(grid->verticalScrollBar()->value(), scrolled);
    // Fewer rows than the current one: it falls back to the last row.
    s.popup()->close();
    server_->setNews(newsXml({ "http://127.0.0.1:9/1", "http://127.0.0.1:9/2" }));
    server_->setCounter(2);
    QTRY_VERIFY_WITH_TIMEOUT(s.popup() && s.popup()->isVisible(), Slow);
    QCOMPARE(grid->rowCount(), 2);
    QCOMPARE(s.form1()->currentRow(), 2);
    QCOMPARE(grid->item(1, 0)->text(), IsolatedText("Duyuru 1"));
}

void GuiTest::hiddenAndShownAgainKeepsEverything()
{
    server_->setNews(newsXml({ "http://127.0.0.1:9/1", "http://127.0.0.1:9/2", "http://127.0.0.1:9/3",
        "http://127.0.0.1:9/4", "http://127.0.0.1:9/5", "http://127.0.0.1:9/6", "http://127.0.0.1:9/7" }));
    Program &s = makeShell();
    QVERIFY(waitStarted());
    const QString page = *ItemPage(s.controller().feed().table(), 5, PageVariant::List);
    clickRow(3);
    QTRY_COMPARE(s.form1()->WebBrowser1->currentPage(), page);
    QTableWidget *grid = s.form1()->MSFlexGrid1;
    grid->scrollToBottom();
    const int scrolled = grid->verticalScrollBar()->value();
    QVERIFY(scrolled > 0);
    QStringList cells;
    for (int r = 0; r < grid->rowCount(); ++r)
        for (int c = 0; c < grid->columnCount(); ++c)
            cells << (grid->item(r, c) ? grid->item(r, c)->text() : "-");
    QTest::qWait(200);

    // Hidden: nothing shows, so the window side ends.
    QVERIFY(!s.form1()->close());
    QTRY_VERIFY(!s.host());
    QTRY_COMPARE(s.shell.windows().state(), link::WindowLink::State::Stopped);

    // The showing itself, without the open command's move to the newest row.
    s.shell.showNewsWindow();
    QTRY_VERIFY_WITH_TIMEOUT(s.newsShows(), Slow);
    grid = s.form1()->MSFlexGrid1;
    QStringList shown;
    for (int r = 0; r < grid->rowCount(); ++r)
        for (int c = 0; c < grid->columnCount(); ++c)
            shown << (grid->item(r, c) ? grid->item(r, c)->text() : "-");
    QCOMPARE(shown, cells);
    QCOMPARE(s.form1()->currentRow(), 3);
    QVERIFY(grid->selectionModel()->isRowSelected(2, {}));
    QTRY_COMPARE(grid->verticalScrollBar()->value(), scrolled);
    QCOMPARE(s.form1()->WebBrowser1->currentPage(), page);
    QVERIFY(pageReady(s.form1()->WebBrowser1));
}

void GuiTest::openCommandShowsTheSameEitherWay_data()
{
    QTest::addColumn<bool>("popupKeepsWindows");
    QTest::newRow("the window side ended while hidden") << false;
    QTest::newRow("a popup kept the window side") << true;
}

void GuiTest::openCommandShowsTheSameEitherWay()
{
    QFETCH(bool, popupKeepsWindows);
    QList<QByteArray> links;
    for (int n = 1; n <= 30; ++n)
        links << "http://127.0.0.1:9/" + QByteArray::number(n);
    server_->setNews(newsXml(links));
    Program &s = makeShell({ 100, 5, 250 });
    QVERIFY(waitStarted());
    QTableWidget *grid = s.form1()->MSFlexGrid1;
    grid->scrollToBottom();
    QVERIFY(grid->verticalScrollBar()->value() > 0);
    const QPoint moved = s.form1()->pos() + QPoint(37, 23); // as the user moves it
    s.form1()->move(moved);
    QTRY_COMPARE(s.form1()->pos(), moved);
    QTest::qWait(200);
    if (popupKeepsWindows) {
        server_->setCounter(1);
        QTRY_VERIFY_WITH_TIMEOUT(s.popup() && s.popup()->isVisible(), Slow);
    }
    QVERIFY(!s.form1()->close()); // hidden
    if (popupKeepsWindows) {
        QCOMPARE(s.shell.windows().state(), link::WindowLink::State::Connected);
    } else { // ended for good, so the grid below is the new process's
        QTRY_VERIFY(!s.host());
        QTRY_COMPARE(s.shell.windows().state(), link::WindowLink::State::Stopped);
    }
    MenuAction(s.shell, "Ac")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(s.newsShows(), Slow);
    grid = s.form1()->MSFlexGrid1;
    QCOMPARE(s.form1()->currentRow(), 1);
    // Row 1, the current row, in view; the window where the user left it.
    QTRY_VERIFY(grid->viewport()->rect().contains(grid->visualItemRect(grid->item(0, 0))));
    QCOMPARE(grid->verticalScrollBar()->value(), 0);
    QCOMPARE(s.form1()->pos(), moved);
    QCOMPARE(grid->rowCount(), 30);
}

void GuiTest::windowSideDeathKeepsWhatThePersonSet()
{
    QByteArray longDetail;
    for (int line = 0; line < 120; ++line)
        longDetail += "<p>Satır " + QByteArray::number(line) + "</p>";
    QList<TestItem> items;
    for (int n = 1; n <= 30; ++n)
        items << TestItem { "http://127.0.0.1:9/" + QByteArray::number(n), "Duyuru " + QByteArray::number(n), "Bölüm",
            "01.01.2027", longDetail };
    server_->setNews(NewsXml(items));
    Program &s = makeShell({ 100, 5, 250 });
    QVERIFY(waitStarted());
    server_->setCounter(1);
    QTRY_VERIFY_WITH_TIMEOUT(s.popup() && s.popup()->isVisible(), Slow);
    MenuAction(s.shell, "About")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(s.about() && s.about()->isVisible(), Slow);
    QVERIFY(pageReady(s.form1()->WebBrowser1));
    QVERIFY(pageReady(s.popup()->WebBrowser1));

    // What a person does: moves the popup and the about box, scrolls both
    // panes and the list sideways, drags a column wider.
    const QPoint popupAt = s.popup()->pos() - QPoint(140, 90);
    s.popup()->move(popupAt);
    const QPoint aboutAt = s.about()->pos() + QPoint(55, -40);
    s.about()->move(aboutAt);
    QTRY_COMPARE(s.popup()->pos(), popupAt);
    QTRY_COMPARE(s.about()->pos(), aboutAt);
    runScript(s.form1()->WebBrowser1->page(), "window.scrollTo(0, 400)");
    runScript(s.popup()->WebBrowser1->page(), "window.scrollTo(0, 250)");
    QTableWidget *grid = s.form1()->MSFlexGrid1;
    grid->horizontalHeader()->resizeSection(1, 137);
    grid->horizontalScrollBar()->setValue(2); // a column at a time
    QCOMPARE(grid->horizontalScrollBar()->value(), 2);
    QTRY_VERIFY(s.shell.windowState().pageScroll == QPoint(0, 400));
    QTRY_VERIFY(s.shell.windowState().popupScroll == QPoint(0, 250));
    QTRY_VERIFY(s.shell.windowState().sideways == 2);
    QTRY_VERIFY(s.shell.windowState().popupPosition == popupAt);
    QTRY_VERIFY(s.shell.windowState().aboutPosition == aboutAt);

    // The window side dies: a new one shows it all as the person left it.
    QPointer<WindowHost> first = s.host();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ended unexpectedly"));
    emit first->finished();
    QTRY_VERIFY(!first);
    QTRY_VERIFY_WITH_TIMEOUT(s.host() && s.popup() && s.popup()->isVisible() && s.about() && s.about()->isVisible()
            && s.newsShows(),
        Slow);
    QTRY_COMPARE(s.popup()->pos(), popupAt);
    QTRY_COMPARE(s.about()->pos(), aboutAt);
    grid = s.form1()->MSFlexGrid1;
    QCOMPARE(grid->columnWidth(1), 137);
    QTRY_COMPARE(grid->horizontalScrollBar()->value(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(s.form1()->WebBrowser1->page()->scrollPosition().toPoint(), QPoint(0, 400), Slow);
    QTRY_COMPARE_WITH_TIMEOUT(s.popup()->WebBrowser1->page()->scrollPosition().toPoint(), QPoint(0, 250), Slow);

    // Closed and opened again, they are placed anew.
    s.about()->close();
    QTRY_VERIFY(!s.about());
    QTRY_VERIFY(!s.shell.windowState().aboutPosition);
    MenuAction(s.shell, "About")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(s.about() && s.about()->isVisible(), Slow);
    QVERIFY(s.about()->pos() != aboutAt);
}

// What a session bus answers, through the tool a user would ask it with.
// The events go on meanwhile: the item asked is this process's own.
QString dbusSend(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("dbus-send", QStringList { "--session", "--print-reply" } + args);
    (void)QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A desktop with a session bus and a StatusNotifier host (xfce4-panel's
// status tray): the icon is an item on the bus, its Activate opens the news
// window on row 1, its exported menu has the four commands, and the popup is
// where it always is.
void GuiTest::statusNotifierTrayServesTheProgram()
{
    if (qgetenv("XSESSION_TRAY") != "xfce4-panel")
        QSKIP("needs a StatusNotifier host (run-in-x.sh with XSESSION_TRAY=xfce4-panel)");
    server_->setNews(newsXml({ "http://127.0.0.1:9/1", "http://127.0.0.1:9/2", "http://127.0.0.1:9/3" }));
    Program &s = makeShell({ 100, 5, 250 });
    QVERIFY(waitStarted());
    const auto registered = [] {
        return dbusSend({ "--dest=org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
            "org.freedesktop.DBus.Properties.Get", "string:org.kde.StatusNotifierWatcher",
            "string:RegisteredStatusNotifierItems" });
    };
    QTRY_VERIFY_WITH_TIMEOUT(registered().contains("StatusNotifierItem"), Slow);
    // The item as the watcher names it: a bus name, or a name and a path.
    const auto m = QRegularExpression("string \"([^\"/]+)(/[^\"]*)?\"").match(registered());
    QVERIFY2(m.hasMatch(), qPrintable(registered()));
    const QString service = m.captured(1);
    const QString path = m.captured(2).isEmpty() ? "/StatusNotifierItem" : m.captured(2);
    const auto itemProperty = [&](const char *name) {
        return dbusSend({ "--dest=" + service, path, "org.freedesktop.DBus.Properties.Get",
            "string:org.kde.StatusNotifierItem", QString("string:") + name });
    };
    QVERIFY2(itemProperty("ToolTip").contains("Pelkora"), qPrintable(itemProperty("ToolTip")));

    // The menu it exports: the four commands.
    const auto menu = QRegularExpression("object path \"([^\"]+)\"").match(itemProperty("Menu"));
    QVERIFY2(menu.hasMatch(), qPrintable(itemProperty("Menu")));
    const QString layout = dbusSend({ "--dest=" + service, menu.captured(1), "com.canonical.dbusmenu.GetLayout",
        "int32:0", "int32:-1", "array:string:label" });
    for (const char *label : { "Aç", "TAMRIK", "Hakkında", "Kapat" })
        QVERIFY2(layout.contains(QString::fromUtf8(label)), qPrintable(layout));

    // Activate, as a click on the icon: the news window on row 1.
    clickRow(3);
    QTRY_COMPARE(s.form1()->currentRow(), 3);
    QVERIFY(!s.form1()->close()); // hidden
    QTRY_VERIFY(!s.newsShows());
    dbusSend({ "--dest=" + service, path, "org.kde.StatusNotifierItem.Activate", "int32:10", "int32:10" });
    QTRY_VERIFY_WITH_TIMEOUT(s.newsShows(), Slow);
    QCOMPARE(s.form1()->currentRow(), 1);

    // The popup where it always is.
    server_->setCounter(1);
    QTRY_VERIFY_WITH_TIMEOUT(s.popup() && s.popup()->isVisible(), Slow);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QTRY_COMPARE(x11Frame(s.popup()).right(), screen.right());
    QTRY_COMPARE(x11Frame(s.popup()).bottom(), screen.bottom() - 33);
}

// A close and a new showing that reach the window side in one read: the
// closing window, deleted a moment later, is not the one shown again.
void GuiTest::closedThenShownAtOnceShows()
{
    server_->setCounter(1);
    Program &s = makeShell({ 100, 5, 250 });
    QTRY_VERIFY_WITH_TIMEOUT(s.popup() && s.popup()->isVisible(), Slow);
    const QString page = s.controller().AlertPage;
    bool described = false;
    s.shell.closePopup();
    s.shell.describeWindows([](const link::WindowsDescription &) {}); // sends what is pending
    s.shell.showPopup(page);
    s.shell.describeWindows([&](const link::WindowsDescription &) { described = true; });
    QTRY_VERIFY_WITH_TIMEOUT(described, Slow);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_VERIFY(s.popup() && s.popup()->isVisible());
    QCOMPARE(s.popup()->WebBrowser1->currentPage(), page);
    QVERIFY(s.shell.popupVisible());
}

int main(int argc, char **argv)
{
    // The windows' process keeps the engine from any temporary directory;
    // the test's own (the logging xdg-open, local files) stay where they were.
    const QByteArray tmp = qgetenv("TMPDIR");
    PrepareProcess();
    if (tmp.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmp);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication app(argc, argv);
    GuiTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_gui.moc"
