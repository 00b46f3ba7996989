// Where the windows are placed and how the window manager decorates them.
#include "tests/gui/guitest.h"

namespace {

// Where a window of this outer size stands centred: half the room left on
// each side, rounded down.
int CentredLeft(const QRect &screen, const QRect &frame)
{
    return screen.x() + (screen.width() - frame.width()) / 2;
}
int CentredTop(const QRect &screen, const QRect &frame)
{
    return screen.y() + (screen.height() - frame.height()) / 2;
}

} // namespace

void GuiTest::windowManagerSeesTheDecorations()
{
    if (!underWindowManager())
        QSKIP("needs a window manager (run-in-x.sh SIZE openbox|kwin|xfwm4|gnome)");
    server_->setCounter(1);
    Program &s = makeShell({ 100, 5, 250 }, 700ms);
    QTRY_VERIFY_WITH_TIMEOUT(s.popup() && s.popup()->isVisible(), Slow);
    MenuAction(s.shell, "About")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(s.about() && s.about()->isVisible(), Slow);
    QTRY_VERIFY_WITH_TIMEOUT(xprop(s.about(), "_NET_WM_ALLOWED_ACTIONS").contains("CLOSE"), Slow);

    // The popup and the about box: a title bar with a close box, nothing to
    // minimise, maximise or resize. (KWin lets every window its switcher
    // shows be minimised, the popup with them: reaching it by keyboard
    // comes first.)
    for (QWidget *w : { static_cast<QWidget *>(s.popup()), static_cast<QWidget *>(s.about()) }) {
        const QString actions = xprop(w, "_NET_WM_ALLOWED_ACTIONS");
        QVERIFY2(actions.contains("_NET_WM_ACTION_CLOSE"), qPrintable(actions));
        QStringList never { "MAXIMIZE", "RESIZE" };
        if (!(w == s.popup() && qgetenv("XSESSION_WM") == "kwin"))
            never << "MINIMIZE";
        if (qgetenv("XSESSION_WM") != "xfwm4") // which offers full screen to every window
            never << "FULLSCREEN";
        for (const QString &action : never)
            QVERIFY2(!actions.contains(action), qPrintable(w->objectName() + ": " + actions));
        QVERIFY2(!xprop(w, "_NET_FRAME_EXTENTS").contains("= 0, 0, 0, 0"), qPrintable(w->objectName()));
    }
    // The news window: no frame at all (KWin names none). No taskbar entry
    // for it and the about box; the popup has one, for the window switcher.
    Form1 *news = s.form1();
    const QString newsFrame = xprop(news, "_NET_FRAME_EXTENTS").trimmed();
    QVERIFY2(newsFrame == "_NET_FRAME_EXTENTS(CARDINAL) = 0, 0, 0, 0" || newsFrame == "_NET_FRAME_EXTENTS:  not found.",
        qPrintable(newsFrame));
    for (QWidget *w : { static_cast<QWidget *>(news), static_cast<QWidget *>(s.about()) })
        QTRY_VERIFY_WITH_TIMEOUT(xprop(w, "_NET_WM_STATE").contains("_NET_WM_STATE_SKIP_TASKBAR"), Slow);
    QVERIFY(!xprop(s.popup(), "_NET_WM_STATE").contains("SKIP"));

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

// Where the manager tells the frame only once the window is mapped (KWin,
// on X11 and on Wayland through XWayland), and puts it where it likes
// before, or tells another frame before than it puts (mutter gives a utility
// window a lower title bar than it told): once framed, the popup in its
// corner and the about box centred, frames included, whatever the manager
// did first.
void GuiTest::popupAndAboutEndPlacedByTheirFrames()
{
    server_->setCounter(1);
    Program &s = makeShell({ 100, 5, 250 }, 700ms);
    QTRY_VERIFY_WITH_TIMEOUT(s.popup() && s.popup()->isVisible(), Slow);
    MenuAction(s.shell, "About")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(s.about() && s.about()->isVisible(), Slow);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    auto popupPlaced = [&] {
        const QRect f = x11Frame(s.popup());
        return f.height() > s.popup()->height() && f.right() == screen.right() && f.bottom() == screen.bottom() - 33;
    };
    auto aboutCentred = [&] {
        const QRect f = x11Frame(s.about());
        return f.height() > s.about()->height() && f.x() == CentredLeft(screen, f) && f.y() == CentredTop(screen, f);
    };
    const auto where = [](QWidget *w) {
        const QRect f = x11Frame(w);
        return QStringLiteral("%1: frame %2,%3 %4x%5")
            .arg(w->objectName())
            .arg(f.x())
            .arg(f.y())
            .arg(f.width())
            .arg(f.height());
    };
    QVERIFY2(QTest::qWaitFor(popupPlaced, Slow), qPrintable(where(s.popup())));
    QVERIFY2(QTest::qWaitFor(aboutCentred, Slow), qPrintable(where(s.about())));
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
    // Frames are read in the screen's pixels; on a scaled screen what is
    // placed in Qt's pixels lands on their grid, a device pixel either way,
    // but the right edge is the screen's.
    const QScreen *scr = QGuiApplication::primaryScreen();
    const qreal dpr = scr->devicePixelRatio();
    const QRect screen(scr->geometry().topLeft() * dpr, scr->geometry().size() * dpr);
    const int grid = dpr > 1 ? 1 : 0;
    QCOMPARE(popupFrame.frame->right(), screen.right());
    QVERIFY2(qAbs(popupFrame.frame->bottom() - (screen.bottom() - qRound(33 * dpr))) <= grid,
        qPrintable(QString::number(popupFrame.frame->bottom())));
    QCOMPARE(x11Frame(s.popup()), *popupFrame.frame); // and it stays there
    if (underWindowManager())
        QVERIFY(popupFrame.frame->height() > s.popup()->height()); // the title bar counted
    // The about box centred to the pixel, frame included.
    QVERIFY2(qAbs(aboutFrame.frame->topLeft().x() - CentredLeft(screen, *aboutFrame.frame)) <= grid,
        qPrintable(QString::number(aboutFrame.frame->x())));
    QVERIFY2(qAbs(aboutFrame.frame->topLeft().y() - CentredTop(screen, *aboutFrame.frame)) <= grid,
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
    QCOMPARE(first.frame->x(), CentredLeft(screen, *first.frame));
    QCOMPARE(first.frame->y(), CentredTop(screen, *first.frame));
    QVERIFY(!s.controller().feed().hasTable()); // the startup fetch is still waiting
    // Where it stays when the fetch ends.
    QTRY_VERIFY_WITH_TIMEOUT(s.controller().feed().hasTable(), Slow);
    QVERIFY(linkSettled());
    QCOMPARE(x11Frame(s.form1()), *first.frame);
}

namespace {

// Splits the X screen into two monitors side by side, the left one
// 1280 pixels wide, as xrandr does for two monitors on one output (the
// left one takes the place of the output's own).
bool SplitScreen(bool primaryLeft)
{
    for (const char *name : { "L", "R" })
        QProcess::execute("xrandr", { "--delmonitor", name });
    const QString left = QStringLiteral("%1L").arg(primaryLeft ? "*" : "");
    const QString right = QStringLiteral("%1R").arg(primaryLeft ? "" : "*");
    return QProcess::execute("xrandr", { "--setmonitor", left, "1280/338x1024/270+0+0", "screen" }) == 0
        && QProcess::execute("xrandr", { "--setmonitor", right, "1280/338x1024/270+1280+0", "none" }) == 0;
}

} // namespace

void GuiTest::windowsShowOnTheTraysMonitor_data()
{
    QTest::addColumn<bool>("primaryLeft");
    QTest::newRow("tray on the other monitor than the primary") << true;
    QTest::newRow("tray on the primary monitor") << false;
}

// With two monitors the popup takes the corner of the one that holds the
// tray icon (trayer's panel: the right one), and the news window and the
// about box are centred on it: nothing across the seam.
void GuiTest::windowsShowOnTheTraysMonitor()
{
    QFETCH(bool, primaryLeft);
    if (QGuiApplication::primaryScreen()->virtualGeometry().width() != 2560)
        QSKIP("needs a 2560 pixels wide screen (run-in-x.sh 2560x1024 openbox)");
    auto whole = qScopeGuard([] {
        for (const char *name : { "L", "R" })
            QProcess::execute("xrandr", { "--delmonitor", name });
    });
    QVERIFY(SplitScreen(primaryLeft));
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::screens().size(), 2, Slow);
    QTRY_COMPARE(QGuiApplication::primaryScreen()->geometry().x(), primaryLeft ? 0 : 1280);
    const QRect right(1280, 0, 1280, 1024);
    server_->setCounter(1);
    Program &s = makeShell({ 100, 5, 250 }, 700ms);
    QTRY_VERIFY_WITH_TIMEOUT(right.contains(s.shell.tray()->icon().geometry().center()), Slow);
    QTRY_VERIFY_WITH_TIMEOUT(s.popup() && s.popup()->isVisible() && s.newsShows(), Slow);
    MenuAction(s.shell, "About")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(s.about() && s.about()->isVisible(), Slow);

    // The popup's frame in the right monitor's corner, 500 twips up.
    QTRY_COMPARE_WITH_TIMEOUT(
        s.popup()->frameGeometry().topLeft(), PopupPosition(right, s.popup()->frameGeometry().size()), Slow);
    // (Compared once framed: the frame's size counts.)
    auto centred = [&right](QWidget *w) {
        const QRect frame = w->frameGeometry();
        return QPoint(CentredLeft(right, frame), CentredTop(right, frame));
    };
    for (QWidget *w : { static_cast<QWidget *>(s.form1()), static_cast<QWidget *>(s.about()) })
        QTRY_COMPARE_WITH_TIMEOUT(w->frameGeometry().topLeft(), centred(w), Slow);
}
