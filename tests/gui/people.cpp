// For every person: the keyboard, the palette, what a screen reader reads.
#include "tests/gui/guitest.h"

#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QtMath>

#include <optional>

void GuiTest::escapeClosesThePopupAndTheAboutBox_data()
{
    QTest::addColumn<QByteArray>("detail");
    QTest::newRow("plain page") << QByteArray("<b>Ayrıntı</b>");
    QTest::newRow("page that keeps every key to itself")
        << QByteArray("<input id=i autofocus><script>for (const t of ['keydown','keyup','keypress'])"
                      "addEventListener(t,function(e){e.preventDefault();e.stopImmediatePropagation()},true);"
                      "document.getElementById('i').focus()</script>");
}

// Escape closes the popup as its close box does (the alert acknowledged,
// the checks go on), whatever its page does with the key; and the about box.
void GuiTest::escapeClosesThePopupAndTheAboutBox()
{
    QFETCH(QByteArray, detail);
    server_->setNews(NewsXml({ TestItem { "http://127.0.0.1:9/1", "Duyuru", "Bölüm", "01.01.2027", detail } }));
    server_->setCounter(1);
    Program &s = makeShell({ 100, 5, 250 });
    QTRY_VERIFY_WITH_TIMEOUT(s.popup() && s.popup()->isVisible(), Slow);
    QVERIFY(pageReady(s.popup()->WebBrowser1));
    s.popup()->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(s.popup()->isActiveWindow(), Slow);
    s.popup()->WebBrowser1->setFocus();
    QTRY_VERIFY(s.popup()->WebBrowser1->focusProxy()->hasFocus());
    QCOMPARE(QProcess::execute("xdotool", { "key", "Escape" }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!s.popup(), Slow);
    QTRY_COMPARE(s.controller().OkunduBilgisi, qint16(1));
    QVERIFY(s.timer1().interval() > 0);

    MenuAction(s.shell, "About")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(s.about() && s.about()->isVisible(), Slow);
    s.about()->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(s.about()->isActiveWindow(), Slow);
    QCOMPARE(QProcess::execute("xdotool", { "key", "Escape" }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!s.about(), Slow);
    QTRY_VERIFY(!s.shell.windowState().aboutShown.value_or(true));
}

namespace {

double Luminance(QRgb c)
{
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double Contrast(QRgb a, QRgb b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of the text in a piece of a screenshot: its commonest
// colour is the background, the pixel farthest from it the text's.
double TextContrast(const QImage &shot, const QRect &area)
{
    QHash<QRgb, int> count;
    const QRect r = area.intersected(shot.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++count[shot.pixel(x, y) | 0xff000000];
    QRgb background = 0;
    int most = -1;
    for (auto it = count.cbegin(); it != count.cend(); ++it)
        if (it.value() > most)
            most = it.value(), background = it.key();
    double best = 1;
    QRgb text = background;
    for (auto it = count.cbegin(); it != count.cend(); ++it)
        if (const double c = Contrast(it.key(), background); c > best)
            best = c, text = it.key();
    qInfo("background %s, text %s", qPrintable(QColor(background).name()), qPrintable(QColor(text).name()));
    return best;
}

QPalette DarkPalette()
{
    // As qt6ct's dark palette sets it.
    QPalette p;
    p.setColor(QPalette::Window, QColor(53, 53, 53));
    p.setColor(QPalette::WindowText, QColor(240, 240, 240));
    p.setColor(QPalette::Base, QColor(42, 42, 42));
    p.setColor(QPalette::AlternateBase, QColor(66, 66, 66));
    p.setColor(QPalette::Text, QColor(240, 240, 240));
    p.setColor(QPalette::Button, QColor(53, 53, 53));
    p.setColor(QPalette::ButtonText, QColor(240, 240, 240));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    p.setColor(QPalette::ToolTipBase, QColor(53, 53, 53));
    p.setColor(QPalette::ToolTipText, QColor(240, 240, 240));
    p.setColor(QPalette::Link, QColor(110, 170, 255));
    return p;
}

// A KDE colour scheme's palette as Qt's KDE desktop theme makes it from the
// scheme in kdeglobals (Qt 6 has no Breeze style here: Fusion draws it).
std::optional<QPalette> SchemePalette(const QString &scheme)
{
    const QString file = QStandardPaths::locate(QStandardPaths::GenericDataLocation, "color-schemes/" + scheme);
    if (file.isEmpty())
        return std::nullopt;
    const QSettings colors(file, QSettings::IniFormat);
    const auto color = [&colors](const char *group, const char *key) {
        const QStringList rgb = colors.value(QStringLiteral("Colors:%1/%2").arg(group, key)).toStringList();
        return rgb.size() == 3 ? QColor(rgb[0].toInt(), rgb[1].toInt(), rgb[2].toInt()) : QColor();
    };
    QPalette p(color("Button", "BackgroundNormal"), color("Window", "BackgroundNormal"));
    p.setColor(QPalette::WindowText, color("Window", "ForegroundNormal"));
    p.setColor(QPalette::Base, color("View", "BackgroundNormal"));
    p.setColor(QPalette::AlternateBase, color("View", "BackgroundAlternate"));
    p.setColor(QPalette::Text, color("View", "ForegroundNormal"));
    p.setColor(QPalette::ButtonText, color("Button", "ForegroundNormal"));
    p.setColor(QPalette::Highlight, color("Selection", "BackgroundNormal"));
    p.setColor(QPalette::HighlightedText, color("Selection", "ForegroundNormal"));
    p.setColor(QPalette::ToolTipBase, color("Tooltip", "BackgroundNormal"));
    p.setColor(QPalette::ToolTipText, color("Tooltip", "ForegroundNormal"));
    p.setColor(QPalette::Link, color("View", "ForegroundLink"));
    p.setColor(QPalette::LinkVisited, color("View", "ForegroundVisited"));
    return p;
}

// Where the page's link to the item is, on the screen.
QRect PageLinkOnScreen(PageView *pane)
{
    const QVariantList r = runScript(pane->page(),
        "(function(){var a=[].find.call(document.querySelectorAll('a,[role=link]'),function(e){"
        "return e.textContent.indexOf('Detay')>=0});if(!a)return [];var r=a.getBoundingClientRect();"
        "return [r.left,r.top,r.width,r.height]})()")
                               .toList();
    if (r.size() != 4)
        return {};
    const qreal zoom = pane->zoomFactor();
    const QRect inPane(qFloor(r[0].toDouble() * zoom), qFloor(r[1].toDouble() * zoom),
        qCeil(r[2].toDouble() * zoom), qCeil(r[3].toDouble() * zoom));
    return QRect(pane->mapToGlobal(inPane.topLeft()), inPane.size());
}

} // namespace

void GuiTest::everyTextIsReadableInEveryPalette_data()
{
    QTest::addColumn<QString>("palette");
    QTest::newRow("default palette") << QString();
    QTest::newRow("Fusion, dark palette") << QStringLiteral("dark");
    QTest::newRow("Fusion, Breeze Dark scheme") << QStringLiteral("BreezeDark.colors");
}

// Each text on its background, measured in a screenshot of the windows:
// at least 4.5:1 (the common rule for text of this size).
void GuiTest::everyTextIsReadableInEveryPalette()
{
    QFETCH(QString, palette);
    const bool dark = !palette.isEmpty();
    const QPalette before = QApplication::palette();
    const QString style = QApplication::style()->name();
    auto restore = qScopeGuard([&] {
        QApplication::setStyle(style);
        QApplication::setPalette(before);
    });
    if (palette == "dark") {
        QApplication::setStyle("Fusion");
        QApplication::setPalette(DarkPalette());
    } else if (dark) {
        const std::optional<QPalette> scheme = SchemePalette(palette);
        if (!scheme)
            QSKIP("the colour scheme is not installed");
        QVERIFY(scheme->color(QPalette::Window).lightnessF() < 0.5);
        QApplication::setStyle("Fusion");
        QApplication::setPalette(*scheme);
    }
    Program &s = makeShell({ 100, 5, 250 });
    QVERIFY(waitStarted());
    // The item page's link, as the screen shows it (the page keeps its own
    // colours in every palette), before the about box covers it.
    PageView *pane = s.form1()->WebBrowser1;
    QVERIFY(pageReady(pane));
    s.form1()->raise();
    QRect link;
    QTRY_VERIFY_WITH_TIMEOUT(!(link = PageLinkOnScreen(pane)).isEmpty(), Slow);
    link.adjust(-2, -2, 2, 2); // some of the page around it
    QImage linkShot;
    // Painted once the engine has drawn the page: the link's own colour there.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            linkShot = s.form1()->screen()->grabWindow(0, link.x(), link.y(), link.width(), link.height()).toImage();
            return TextContrast(linkShot, linkShot.rect()) > 1;
        }(),
        Slow);
    MenuAction(s.shell, "About")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(s.about() && s.about()->isVisible(), Slow);
    QTableWidget *grid = s.form1()->MSFlexGrid1;
    QTRY_VERIFY(grid->rowCount() >= 2 && grid->currentRow() == 0);

    struct Piece {
        const char *what;
        QWidget *widget;
        QRect area;
    };
    const QList<Piece> pieces {
        { "a row of the list", grid->viewport(), grid->visualItemRect(grid->item(1, 0)) },
        { "the chosen row", grid->viewport(), grid->visualItemRect(grid->item(0, 0)) },
        { "the list's header", grid->horizontalHeader(),
            QRect(grid->horizontalHeader()->sectionViewportPosition(0), 0, grid->horizontalHeader()->sectionSize(0),
                grid->horizontalHeader()->height()) },
        { "the about box's title", s.about()->lblTitle, s.about()->lblTitle->rect() },
        { "the about box's notice", s.about()->lblDescription, s.about()->lblDescription->rect() },
        { "the about box's version", s.about()->lblVersion, s.about()->lblVersion->rect() },
    };
    // PELKORA_SHOTS=DIR keeps the windows as measured, to look at.
    if (const QString dir = qEnvironmentVariable("PELKORA_SHOTS"); !dir.isEmpty()) {
        QVERIFY(pageReady(s.form1()->WebBrowser1));
        const QString name = dark ? palette.section(u'.', 0, 0) : QStringLiteral("default");
        s.form1()->grab().save(QStringLiteral("%1/news-%2.png").arg(dir, name));
        s.about()->grab().save(QStringLiteral("%1/about-%2.png").arg(dir, name));
        s.form1()->screen()->grabWindow(0).save(QStringLiteral("%1/screen-%2.png").arg(dir, name));
    }
    {
        const double ratio = TextContrast(linkShot, linkShot.rect());
        qInfo("the page's link: %.2f:1", ratio);
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("the page's link: %1:1").arg(ratio, 0, 'f', 2)));
    }
    for (const Piece &p : pieces) {
        const QImage shot = p.widget->grab().toImage();
        const double ratio = TextContrast(shot, p.area);
        qInfo("%s: %.2f:1", p.what, ratio);
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1: %2:1").arg(p.what).arg(ratio, 0, 'f', 2)));
    }
}

namespace {

QList<QPair<QObject *, QAccessible::Event>> accessibleEvents;
QAccessibleInterface *focusedCell = nullptr; // what the last focus event in a table names
void RecordAccessibleEvent(QAccessibleEvent *event)
{
    if (event->type() == QAccessible::Focus && qobject_cast<QTableWidget *>(event->object()))
        focusedCell = event->accessibleInterface();
    accessibleEvents << qMakePair(event->object(), event->type());
}

QString Name(QObject *object)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(QAccessible::Name) : QStringLiteral("(none)");
}

QAccessible::Role Role(QObject *object)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->role() : QAccessible::NoRole;
}

// The accessibility bus started on the session bus, as a screen reader
// starts it: Qt's bridge then goes active (with
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON, as for a screen reader that says nothing
// of itself). Run with XSESSION_BUS=1.
bool AccessibilityUp()
{
    if (qgetenv("DBUS_SESSION_BUS_ADDRESS").startsWith("disabled")
        || !qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
        return false;
    QProcess::execute("dbus-send",
        { "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress" });
    return QTest::qWaitFor([] { return QAccessible::isActive(); }, Slow);
}

} // namespace

#define REQUIRE_ACCESSIBILITY()                                                                                         \
    do {                                                                                                               \
        if (!AccessibilityUp()) {                                                                                      \
            if (qEnvironmentVariableIsSet("CI"))                                                                       \
                QFAIL("no accessibility bus; CI runs this with XSESSION_BUS=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");    \
            QSKIP("needs an accessibility bus: run-in-x.sh with XSESSION_BUS=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");   \
        }                                                                                                              \
    } while (false)

// What a screen reader finds: each window by what it is, the list by what
// it holds with clean names, the pictures named, and the popup announced
// with its text as it shows.
void GuiTest::screenReaderFindsNamesAndRoles()
{
    REQUIRE_ACCESSIBILITY();
    accessibleEvents.clear();
    QAccessible::installUpdateHandler(RecordAccessibleEvent);
    auto restore = qScopeGuard([] { QAccessible::installUpdateHandler(nullptr); });
    server_->setCounter(1);
    Program &s = makeShell({ 100, 5, 250 });
    QTRY_VERIFY_WITH_TIMEOUT(s.popup() && s.popup()->isVisible(), Slow);
    MenuAction(s.shell, "About")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(s.about() && s.about()->isVisible(), Slow);

    QCOMPARE(Role(s.form1()), QAccessible::Window);
    QCOMPARE(Name(s.form1()), QStringLiteral("PELKORA"));
    QCOMPARE(Role(s.about()), QAccessible::Dialog);
    QCOMPARE(Name(s.about()), QStringLiteral("About Pelkora"));
    QVERIFY(!Name(s.form1()->Image1).isEmpty());
    QVERIFY(!Name(s.about()->picIcon).isEmpty());

    // The popup: a notification, its text the newest item's detail, and an
    // alert raised as it came up.
    QCOMPARE(Role(s.popup()), QAccessible::Notification);
    QCOMPARE(Name(s.popup()), QStringLiteral("Haber Var !"));
    QAccessibleInterface *popup = QAccessible::queryAccessibleInterface(s.popup());
    QCOMPARE(popup->text(QAccessible::Description), QStringLiteral("Ayrıntı 3"));
    QVERIFY(accessibleEvents.contains(qMakePair(static_cast<QObject *>(s.popup()), QAccessible::Alert)));

    // The list: a table named for what it holds, its headers' names without
    // the spaces that place them, its cells' without the isolating marks.
    QTableWidget *grid = s.form1()->MSFlexGrid1;
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(grid);
    QCOMPARE(list->role(), QAccessible::Table);
    QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Duyurular"));
    QAccessibleTableInterface *table = list->tableInterface();
    QVERIFY(table);
    QStringList headers;
    for (int c = 0; c < 3; ++c) {
        QAccessibleInterface *cell = table->cellAt(0, c);
        QVERIFY(cell);
        const QList<QAccessibleInterface *> header = cell->tableCellInterface()->columnHeaderCells();
        QCOMPARE(header.size(), 1);
        headers << header.first()->text(QAccessible::Name);
    }
    QCOMPARE(headers, QStringList({ "Konu Başlık", "Bölüm", "Tarih" }));
    QStringList first;
    for (int c = 0; c < 3; ++c)
        first << table->cellAt(0, c)->text(QAccessible::Name);
    QCOMPARE(first, QStringList({ "Duyuru 3", "Bölüm", "03.01.2027" }));
    // Nothing more is read: not the empty fourth column that gives the list
    // its width, not the row numbers it never shows.
    QCOMPARE(table->columnCount(), 3);
    QCOMPARE(table->rowCount(), grid->rowCount());
    int shown = 0;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface *child = list->child(i);
        QVERIFY(child);
        if (child->state().invisible)
            continue;
        ++shown;
        QVERIFY2(!child->text(QAccessible::Name).isEmpty(), qPrintable(QString::number(i)));
        QVERIFY(child->role() == QAccessible::Cell || child->role() == QAccessible::ColumnHeader);
        QCOMPARE(list->indexOfChild(child), i);
    }
    QCOMPARE(shown, 3 * (grid->rowCount() + 1)); // three items on screen: every cell of theirs and the header
    // The list's own focus event names the cell a reader then reads.
    s.about()->close();
    QTRY_VERIFY_WITH_TIMEOUT(!s.about(), Slow);
    s.form1()->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(s.form1()->isActiveWindow(), Slow);
    grid->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(grid->hasFocus(), Slow);
    focusedCell = nullptr;
    grid->setCurrentCell(1, 0);
    QVERIFY(focusedCell);
    QCOMPARE(focusedCell->text(QAccessible::Name), grid->item(1, 0)->data(Qt::AccessibleTextRole).toString());
}

// What a screen reader hears, read over AT-SPI by a client of its own: the
// popup announced as it comes up, with its text, the list's first row, and
// the pages' text with "Detay için tıklayınız." as a link.
void GuiTest::screenReaderAnnouncesThePopup()
{
    if (!QFileInfo::exists("/usr/bin/python3")
        || QProcess::execute("/usr/bin/python3", { "-c", "import pyatspi" }) != 0)
        QSKIP("needs python3-pyatspi");
    QProcess reader;
    reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    reader.start("/usr/bin/python3",
        { QFINDTESTDATA("../atspi_read.py"), QString::number(QCoreApplication::applicationPid()), "Duyurular", "120" });
    QVERIFY(reader.waitForStarted());
    auto stop = qScopeGuard([&] {
        reader.kill();
        reader.waitForFinished();
    });
    QTRY_VERIFY_WITH_TIMEOUT(reader.canReadLine(), Slow);
    QCOMPARE(reader.readLine().trimmed(), QByteArray("ready"));
    REQUIRE_ACCESSIBILITY();
    server_->setCounter(1);
    Program &s = makeShell({ 100, 5, 250 });
    QTRY_VERIFY_WITH_TIMEOUT(s.popup() && s.popup()->isVisible(), Slow);
    // Waited for with this loop running: the reader asks this process what it reads.
    QTRY_VERIFY_WITH_TIMEOUT(reader.state() == QProcess::NotRunning, Slow * 3);
    const QStringList heard = QString::fromUtf8(reader.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    qInfo() << heard;
    // Both panes show the newest item: one page, read with its link.
    QCOMPARE(heard,
        QStringList({ "announced: notification | Haber Var ! | Ayrıntı 3", "row: Duyuru 3 | Bölüm | 03.01.2027",
            "page: Ayrıntı 3 Detay için tıklayınız. | links: Detay için tıklayınız." }));
}

namespace {

QString ActiveText(PageView *pane)
{
    return runScript(pane->page(), "document.activeElement ? document.activeElement.textContent.trim() : ''")
        .toString();
}

} // namespace

// Keys alone, as the X server gives them: Tab leaves the list (not for its
// next cell) and lands on "Detay için tıklayınız.", the page's one stop,
// Enter there opens the item's link once, and Shift+Tab goes back.
void GuiTest::keyboardReachesTheItemsLink()
{
    catchUrls(false); // what gets out reaches xdg-open
    Program &s = makeShell();
    QVERIFY(waitStarted());
    Form1 *news = s.form1();
    PageView *pane = news->WebBrowser1;
    QVERIFY(pageReady(pane));
    news->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(news->isActiveWindow(), Slow);
    news->MSFlexGrid1->setFocus();
    QTRY_VERIFY(news->MSFlexGrid1->hasFocus());
    const QString link = QStringLiteral("Detay için tıklayınız.");
    QCOMPARE(QProcess::execute("xdotool", { "key", "Tab" }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(pane->focusProxy()->hasFocus(), Slow);
    QTRY_COMPARE_WITH_TIMEOUT(ActiveText(pane), link, Slow);
    QCOMPARE(runScript(pane->page(), "document.activeElement.getAttribute('role')").toString(), QStringLiteral("link"));
    QCOMPARE(QProcess::execute("xdotool", { "key", "Return" }), 0);
    QTRY_COMPARE_WITH_TIMEOUT(xdgOpened().size(), 1, Slow);
    QVERIFY(settled(pane, 300));
    catchUrls(true);
    const auto itemLink = PageLink(pane->currentPage());
    QVERIFY(itemLink);
    QCOMPARE(xdgOpened(), QStringList({ QUrl(*itemLink).toString(QUrl::FullyEncoded) }));

    QCOMPARE(QProcess::execute("xdotool", { "key", "shift+Tab" }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(news->MSFlexGrid1->hasFocus(), Slow);
}

// The news window active, then an alert's popup on screen with its page.
bool GuiTest::popupOverActiveNews(Program &s)
{
    if (!waitStarted())
        return false;
    s.form1()->activateWindow();
    if (!QTest::qWaitFor([&] { return s.form1()->isActiveWindow(); }, Slow))
        return false;
    server_->setCounter(1);
    return QTest::qWaitFor([&] { return s.popup() && s.popup()->isVisible(); }, Slow)
        && pageReady(s.popup()->WebBrowser1) && QTest::qWaitForWindowExposed(s.popup());
}

// The popup comes up without taking the focus from the window the person
// types in, under every manager (xfwm4 focuses new windows unless told).
void GuiTest::popupTakesNoFocus()
{
    if (!underWindowManager())
        QSKIP("needs a window manager (run-in-x.sh SIZE openbox|kwin|xfwm4|gnome)");
    Program &s = makeShell({ 100, 5, 250 });
    QVERIFY(popupOverActiveNews(s));
    Form1 *news = s.form1();
    QVERIFY(linkSettled());
    QVERIFY(news->isActiveWindow());
    QVERIFY(!s.popup()->isActiveWindow());
}

// A keyboard-only person reaches the popup with the manager's window
// switcher and closes it with Escape: the alert is acknowledged and the
// checks go on.
void GuiTest::keyboardReachesThePopup()
{
    if (!underWindowManager())
        QSKIP("needs a window manager (run-in-x.sh SIZE openbox|kwin|xfwm4|gnome)");
    Program &s = makeShell({ 100, 5, 250 });
    QVERIFY(popupOverActiveNews(s));
    Form1 *news = s.form1();
    QTRY_VERIFY_WITH_TIMEOUT(xprop(s.popup(), "_NET_FRAME_EXTENTS").contains("CARDINAL"), Slow); // managed
    QVERIFY(news->isActiveWindow());
    if (qgetenv("XSESSION_WM") == "kwin") {
        // KWin's switcher opens only while Alt is held, and its Alt+Tab is
        // its shortcut service's, which the session bus starts for it and
        // which takes the key only some time after: the same shortcut is
        // given there, Alt held as for the key, and Alt let go once the
        // switcher shows (as the override-redirect window it shows).
        const auto kglobalaccel = [](const QStringList &call) {
            QProcess p;
            p.start("dbus-send",
                QStringList { "--session", "--print-reply", "--dest=org.kde.kglobalaccel", "/component/kwin" } + call);
            return p.waitForFinished(5000) && p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
        };
        QTRY_VERIFY_WITH_TIMEOUT(
            kglobalaccel({ "org.kde.kglobalaccel.Component.shortcutNames" }).contains("\"Walk Through Windows\""), Slow);
        const QSet<quint32> before = ShownOverrideRedirectWindows();
        QCOMPARE(QProcess::execute("xdotool", { "keydown", "alt" }), 0);
        const bool given = !kglobalaccel({ "org.kde.kglobalaccel.Component.invokeShortcut", "string:Walk Through Windows" })
                                .isNull();
        const bool switcherUp
            = given && QTest::qWaitFor([&] { return !(ShownOverrideRedirectWindows() - before).isEmpty(); }, Slow);
        QCOMPARE(QProcess::execute("xdotool", { "keyup", "alt" }), 0);
        QVERIFY(switcherUp);
    } else if (qgetenv("XSESSION_WM") == "gnome") {
        // GNOME Shell's switcher acts on what it sees once it holds the
        // keyboard: Alt let go before then switched nothing in 3 runs of 9.
        // Alt is held until the shell has the keyboard.
        KeyboardGrabWatch watch(news->winId());
        QCOMPARE(QProcess::execute("xdotool", { "keydown", "alt", "key", "Tab" }), 0);
        const bool switcherUp = QTest::qWaitFor([&] { return watch.grabbed(); }, Slow);
        QCOMPARE(QProcess::execute("xdotool", { "keyup", "alt" }), 0);
        QVERIFY(switcherUp);
    } else {
        QCOMPARE(QProcess::execute("xdotool", { "key", "alt+Tab" }), 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(s.popup()->isActiveWindow(), Slow);
    QCOMPARE(QProcess::execute("xdotool", { "key", "Escape" }), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!s.popup(), Slow);
    QTRY_COMPARE(s.controller().OkunduBilgisi, qint16(1));
    QVERIFY(s.timer1().interval() > 0);
}
