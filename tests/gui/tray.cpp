// The tray icon, its menu and the commands behind them, the alert and the about box.
#include "tests/gui/guitest.h"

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
    QVERIFY(linkSettled());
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
    // The window process has ended (nothing shows): what the close queued
    // for the resident is all on its own event loop.
    QTRY_COMPARE(s.shell.windows().state(), link::WindowLink::State::Stopped);
    QCoreApplication::processEvents();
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
        // A person's clicks on the list and on the tray are apart: more than a
        // double-click time, so the tray's click starts a series of its own.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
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
    QVERIFY(linkSettled());
    QVERIFY(!s.form1()->isVisible()); // a right click does not show a hidden window
    menu->actions().at(0)->trigger(); // "Aç"
    menu->hide();
    QTRY_VERIFY(s.form1()->isVisible());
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
    QTRY_VERIFY(server_->statusRequests.load() + server_->newsRequests.load() > 0); // the fetch is out
    MenuAction(s.shell, "Kapat")->trigger();
    QTRY_COMPARE(ended.count(), 1);
    QTest::qWait(1300); // past the fetch's wait: the program's own clock is what is tested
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
    QVERIFY(linkSettled()); // a second box would be on its way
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
    QVERIFY(linkSettled());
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
    const int checks = server_->statusRequests.load();
    popup->close();
    QVERIFY(!s.popup());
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

// Every alert shows the one popup window again rather than a new one: the
// engine keeps a little of every view made and dropped, and alerts come all
// day. Closed, it runs nothing of its page; shown again, it is a new showing,
// in the corner however the person had moved it, with the new page.
void GuiTest::everyAlertShowsTheOnePopupAnew()
{
    server_->setCounter(1);
    Program &s = makeShell({ 100, 5, 250 }, 700ms);
    QVERIFY(waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(s.popup() && s.popup()->isVisible(), Slow);
    QPointer<Form2> popup = s.popup();
    QPointer<PageView> view = popup->WebBrowser1;
    QVERIFY(pageReady(view));
    const QPoint corner = popup->pos();
    const QPoint moved = corner - QPoint(150, 120);
    popup->move(moved);
    QTRY_VERIFY(s.shell.windowState().popupPosition == moved);
    const int widgets = QApplication::allWidgets().size();

    popup->close();
    QVERIFY(!s.popup());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(popup && view); // hidden, not deleted
    QVERIFY(!popup->isVisible());
    QTRY_COMPARE(s.controller().OkunduBilgisi, qint16(1));
    // Nothing of the item's page is left behind the hidden window.
    QTRY_COMPARE(runScript(view->page(), "!document.body || document.body.innerHTML === '' ? 'empty' : 'page'").toString(),
        QString("empty"));
    QCOMPARE(view->currentPage(), QString());

    server_->setCounter(2);
    QTRY_VERIFY_WITH_TIMEOUT(s.popup() && s.popup()->isVisible(), Slow);
    QCOMPARE(s.popup(), popup.data());
    QCOMPARE(popup->WebBrowser1, view.data());
    QTRY_COMPARE(QApplication::allWidgets().size(), widgets);
    QCOMPARE(s.controller().LastChangeStatus, qint64(2));
    QCOMPARE(view->currentPage(), s.shell.windowState().popupPage.value_or(QString()));
    QVERIFY(!view->currentPage().isEmpty());
    QVERIFY(pageReady(view));
    QTRY_COMPARE(popup->pos(), corner);
    // Closing this showing acknowledges it too.
    QCOMPARE(s.controller().OkunduBilgisi, qint16(0));
    popup->close();
    QTRY_COMPARE(s.controller().OkunduBilgisi, qint16(1));
    QTRY_VERIFY(s.timer1().interval() > 0);
}

void GuiTest::smallIconsAreTheDrawnOnes()
{
    // What a 22 or 24 pixel tray asks of the icons is the drawing for that
    // size, its frame white, not the 32 picture scaled down.
    for (const char *name : { "ICON1", "ICON2", "app" })
        for (int size : { 16, 22, 24 }) {
            const QImage shown = ArtIcon(QString::fromLatin1(name)).pixmap(size, size).toImage();
            const QImage drawn(QStringLiteral(PELKORA_ART_DIR "/%1-%2.png").arg(QLatin1String(name)).arg(size));
            QVERIFY(!drawn.isNull());
            QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32), drawn.convertToFormat(QImage::Format_ARGB32));
        }
    QCOMPARE(ArtIcon("ICON1").pixmap(22, 22).toImage().pixel(0, 0), qRgb(255, 255, 255));
}

void GuiTest::scaledTraysGetPicturesOfTheirSize_data()
{
    QTest::addColumn<qreal>("ratio");
    for (qreal ratio : { 1.25, 1.5, 2.0 })
        QTest::addRow("device pixel ratio %.2f", ratio) << ratio;
}

// On a scaled screen a tray asks the icon for its slot times the device
// pixel ratio: it gets a picture rendered at that size, not a smaller one
// scaled up (blurred) or a larger one scaled down.
void GuiTest::scaledTraysGetPicturesOfTheirSize()
{
    QFETCH(qreal, ratio);
    for (const char *name : { "ICON1", "ICON2" })
        for (int slot : { 16, 22, 24 }) {
            const int device = qRound(slot * ratio);
            const QPixmap shown = ArtIcon(QString::fromLatin1(name)).pixmap(QSize(slot, slot), ratio);
            const QImage drawn(QStringLiteral(PELKORA_ART_DIR "/%1-%2.png").arg(QLatin1String(name)).arg(device));
            QVERIFY2(!drawn.isNull(), qPrintable(QStringLiteral("no %1 picture of %2 pixels").arg(name).arg(device)));
            QCOMPARE(shown.size(), QSize(device, device));
            QImage got = shown.toImage().convertToFormat(QImage::Format_ARGB32);
            got.setDevicePixelRatio(1);
            QCOMPARE(got, drawn.convertToFormat(QImage::Format_ARGB32));
        }
}

// What a session bus answers, through the tool a user would ask it with.
// The events go on meanwhile: the item asked is this process's own.
static QString dbusSend(const QStringList &args)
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
