#pragma once
// What the GUI tests share: the fixture that runs the real windows, tray,
// HTML views and timers against a loopback feed server, and the helpers
// that read what a person would see.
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

#include <xcb/xcb.h>

#include <QAccessible>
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
#include <QSet>
#include <QStyle>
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


inline constexpr int Slow = 20000; // generous bound for anything the HTML engine does

inline QByteArray newsXml(const QList<QByteArray> &links)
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
inline QByteArray newsWithDetails(const QList<QByteArray> &details)
{
    QList<TestItem> items;
    for (int n = 1; n <= details.size(); ++n) {
        const QByteArray num = QByteArray::number(n);
        items << TestItem { "http://127.0.0.1:9/haber" + num, "Duyuru " + num, {}, {},
            "İçerik " + num + " " + details[n - 1] };
    }
    return NewsXml(items);
}

inline QByteArray threeItems()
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
inline QVariant runScript(QWebEnginePage *page, const QString &script)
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
inline bool pageReady(PageView *view)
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

// Counts, in the page's own world, the input its document has been given, so
// a test can wait until the page has had a click or key the X server or the
// test sent. Once per page; a navigation starts a new count.
inline bool countInput(PageView *view)
{
    return runScript(view->page(),
               "if(!window.__input){window.__input={click:0,keydown:0,mousedown:0};"
               "Object.keys(__input).forEach(function(t){addEventListener(t,function(){++__input[t]},true)})}1")
               .toInt()
        == 1;
}

inline bool pageSaw(PageView *view, const char *event, int count)
{
    const QString read = QStringLiteral("window.__input?__input.%1:-1").arg(QLatin1String(event));
    return QTest::qWaitFor([&] { return runScript(view->page(), read).toInt() >= count; }, Slow);
}

// The page's own clock has run on by ms: a timer it sets now has fired, and
// so has every timer it set before for no later, however busy the machine.
inline bool pageClockPassed(PageView *view, int ms)
{
    static int serial = 0;
    const QString flag = QStringLiteral("window.__passed%1").arg(++serial);
    if (runScript(view->page(), QStringLiteral("%1=0;setTimeout(function(){%1=1},%2);1").arg(flag).arg(ms)).toInt() != 1)
        return false;
    return QTest::qWaitFor([&] { return runScript(view->page(), flag).toInt() == 1; }, Slow);
}

// Clicks the element a selector names in a view, as a person would: a press
// and a release at its middle.
inline bool clickElement(PageView *pane, const QString &selector)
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
    if (!countInput(pane))
        return false;
    const QPoint at(rect["x"].toInt(), rect["y"].toInt());
    QTest::mouseMove(pane->focusProxy(), at);
    QTest::mouseClick(pane->focusProxy(), Qt::LeftButton, {}, at);
    return true;
}

// Clicks "Detay için tıklayınız.", the page's last link.
inline bool clickDetailLink(PageView *pane)
{
    return clickElement(pane, "(function(){var l=document.querySelectorAll('a');return l[l.length-1];})()");
}

// What the X server and the window manager say of a window, read with the
// tools a user would read them with.
inline QString xprop(QWidget *w, const char *property)
{
    QProcess p;
    p.start("xprop", { "-id", QString::number(w->winId()), QString::fromLatin1(property) });
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The override-redirect windows on screen: a window manager's switcher
// shows as one (openbox, KWin and xfwm4 all do). Read, not grabbed, so that
// nothing here takes the keyboard from the manager.
inline QSet<quint32> ShownOverrideRedirectWindows()
{
    QSet<quint32> shown;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        if (xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
            const xcb_window_t *children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
                xcb_get_window_attributes_reply_t *a
                    = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
                if (a && a->override_redirect && a->map_state == XCB_MAP_STATE_VIEWABLE)
                    shown.insert(children[i]);
                std::free(a);
            }
            std::free(tree);
        }
    }
    xcb_disconnect(c);
    return shown;
}

// Tells when a window has lost the keyboard to a grab (a window manager's
// switcher taking it: the X server then sends the window a focus-out of the
// grab mode). Watched from a connection of its own, not grabbed.
class KeyboardGrabWatch {
public:
    explicit KeyboardGrabWatch(WId window) : c_(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(c_))
            return;
        const uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE;
        xcb_change_window_attributes(c_, xcb_window_t(window), XCB_CW_EVENT_MASK, &mask);
        // A round trip: the selection holds before the caller presses a key.
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    ~KeyboardGrabWatch() { xcb_disconnect(c_); }
    KeyboardGrabWatch(const KeyboardGrabWatch &) = delete;
    KeyboardGrabWatch &operator=(const KeyboardGrabWatch &) = delete;
    bool grabbed()
    {
        while (xcb_generic_event_t *e = xcb_poll_for_event(c_)) {
            if ((e->response_type & 0x7f) == XCB_FOCUS_OUT
                && reinterpret_cast<xcb_focus_out_event_t *>(e)->mode == XCB_NOTIFY_MODE_GRAB)
                grabbed_ = true;
            std::free(e);
        }
        return grabbed_;
    }

private:
    xcb_connection_t *c_;
    bool grabbed_ = false;
};

inline bool underWindowManager()
{
    return !qEnvironmentVariableIsEmpty("XSESSION_WM") && qgetenv("XSESSION_WM") != "none";
}

// The window's outer rectangle on the screen: the client's absolute position
// and size from xwininfo, grown by the frame the manager reports.
inline QRect x11Frame(QWidget *w)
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
    void everyAlertShowsTheOnePopupAnew();
    void pageReachesNoOtherHost_data();
    void pageReachesNoOtherHost();
    void pageLooksUpNoName();
    void pageSendsNothingByWebRtc_data();
    void pageSendsNothingByWebRtc();
    void pagesAndFetchesGoThroughTheProxy();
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
    void scriptSelectionAtADragsEndStaysOff();
    void draggedLinkCarriesItsOwnAddress();
    void ctrlCCopiesWhatThePersonSelected();
    void middleClickPastesNothing();
    void enginePickersNeverShow_data();
    void enginePickersNeverShow();
    void overridingTitleIsIsolatedInTheList();
    void smallIconsAreTheDrawnOnes();
    void scaledTraysGetPicturesOfTheirSize_data();
    void scaledTraysGetPicturesOfTheirSize();
    void largeDetailShows();
    void feedTextInTooltipsIsPlainText();
    void windowManagerSeesTheDecorations();
    void popupAndAboutArePlacedByTheirFrames();
    void popupAndAboutEndPlacedByTheirFrames();
    void openCommandDuringStartupShowsTheWindowCentred();
    void refreshKeepsTheCurrentRow();
    void hiddenAndShownAgainKeepsEverything();
    void openCommandShowsTheSameEitherWay_data();
    void openCommandShowsTheSameEitherWay();
    void windowSideDeathKeepsWhatThePersonSet();
    void closedThenShownAtOnceShows();
    void statusNotifierTrayServesTheProgram();
    void escapeClosesThePopupAndTheAboutBox_data();
    void escapeClosesThePopupAndTheAboutBox();
    void everyTextIsReadableInEveryPalette_data();
    void everyTextIsReadableInEveryPalette();
    void screenReaderFindsNamesAndRoles();
    void screenReaderAnnouncesThePopup();
    void keyboardReachesTheItemsLink();
    void popupTakesNoFocus();
    void keyboardReachesThePopup();
    void windowsShowOnTheTraysMonitor_data();
    void windowsShowOnTheTraysMonitor();

private:
    Program &makeShell(Intervals intervals = { 60000, 5, 2000 }, std::chrono::milliseconds wait = 700ms,
        QUrl home = QUrl("http://127.0.0.1:9/ana-sayfa"));
    bool waitStarted()
    {
        return QTest::qWaitFor([&] { return shell_->newsShows(); }, Slow);
    }
    bool popupOverActiveNews(Program &s);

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
    // Everything the resident and the window process had to say to each
    // other before now has been said and acted on: two round trips over the
    // link. What a negative check waits for when the thing it rules out
    // would travel the link.
    bool linkSettled()
    {
        for (int i = 0; i < 2; ++i) {
            auto answered = std::make_shared<bool>(false);
            shell_->shell.describeWindows([answered](const link::WindowsDescription &) { *answered = true; });
            if (!QTest::qWaitFor([&] { return *answered; }, Slow))
                return false;
        }
        return true;
    }
    // A negative's wait: the page's clock has run on by pageMs, whatever it
    // asked of the window program meanwhile has crossed the link, and every
    // address handed to the desktop has reached the logging xdg-open.
    bool settled(PageView *pane, int pageMs = 0);
    // A click on a cell of the list, as a person clicks: row as the list counts.
    void clickRow(int row, int column = 0);

    std::unique_ptr<FeedServer> server_;
    std::unique_ptr<Program> shell_;
    UrlCatcher catcher_;
    QTemporaryDir xdg_;
};
