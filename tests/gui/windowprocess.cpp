// The window process dying or racing the resident: what the person set comes back.
#include "tests/gui/guitest.h"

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
    QTRY_VERIFY(s.shell.windowState().paneScroll == QPoint(0, 400));
    QTRY_VERIFY(s.shell.windowState().popupScroll == QPoint(0, 250));
    QTRY_VERIFY(s.shell.windowState().listScrollX == 2);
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
