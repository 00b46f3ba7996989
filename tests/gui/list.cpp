// The news window: its list and its pane.
#include "tests/gui/guitest.h"

// Drives the running program against a local news server and checks what its list and page pane
// show at startup, after clicks and keys, after a refresh and after being hidden. A test sets the
// served news first when it needs its own, since makeShell starts the program and waitStarted then
// waits for startup to finish. Rows are counted from 1 with the newest item on top, while items
// are numbered from the oldest, so row r of n rows is item n + 1 - r. Pages arrive later than the
// click or key that asks for them, so they are polled, and a check that nothing changed first
// waits for linkSettled. Widget pointers hold only as long as the window side lives and are
// fetched again after it has ended.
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
    // One pixel of slack, because an odd remainder cannot be split evenly. A height of 271 on a
    // screen 1080 high leaves 809, so the top is 404 or 405 and the centre 539 or 540, against the
    // screen's 539.
    QVERIFY(qAbs(w->frameGeometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(w->frameGeometry().center().y() - screen.center().y()) <= 1);

    QTableWidget *grid = w->findChild<QTableWidget *>("MSFlexGrid1");
    QVERIFY(grid);
    QCOMPARE(grid->columnCount(), 4);
    QCOMPARE(grid->horizontalHeaderItem(0)->text(), QString("Konu Başlık"));
    QCOMPARE(grid->horizontalHeaderItem(1)->text(), QString("  Bölüm"));
    QCOMPARE(grid->horizontalHeaderItem(2)->text(), QString("      Tarih"));
    QCOMPARE(grid->rowCount(), 3);
    // Grid indexes start at 0 and the newest item comes first: index 0 is item 3, index 2 is item
    // 1.
    QCOMPARE(grid->item(0, 0)->text(), IsolatedText("Duyuru 3"));
    QCOMPARE(grid->item(2, 2)->text(), IsolatedText("01.01.2027"));
    QCOMPARE(grid->palette().color(QPalette::Base), QColor(255, 254, 230));

    PageView *pane = w->findChild<PageView *>("WebBrowser1");
    // The number given to ItemPage is the item's, not the row's. The result is dereferenced
    // unchecked, so the item has to be in the table.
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
    // Stopped before the program exists, so its very first fetch fails; waitStarted has to succeed
    // all the same.
    server_->stop();
    Program &s = makeShell();
    QVERIFY(waitStarted());
    QTableWidget *grid = s.form1()->MSFlexGrid1;
    QCOMPARE(grid->rowCount(), 1); // the design's one empty row
    // The cell has no item at all, which is not the same as an item with empty text. Code that
    // reads this grid before the first news has to test for null.
    QVERIFY(!grid->item(0, 0));
    QCOMPARE(s.form1()->WebBrowser1->currentPage(), QString(PlaceholderPage));
    QVERIFY(pageReady(s.form1()->WebBrowser1));
    QTRY_COMPARE_WITH_TIMEOUT(runScript(s.form1()->WebBrowser1->page(), "document.body.innerText").toString(),
        QString("Veriler Bekleniyor..."), Slow);
    // The same interval as after a successful start: a failed fetch does not change it.
    QCOMPARE(s.timer1().interval(), 60000);
    QVERIFY(s.tray()->icon().isVisible());
}

void GuiTest::rowClicksShowItemsHeaderDoesNot()
{
    Program &s = makeShell();
    QVERIFY(waitStarted());
    QTableWidget *grid = s.form1()->MSFlexGrid1;
    const ItemTable &table = s.controller().feed().table();
    // The last of three rows, hence item 1 below.
    clickRow(3);
    QTRY_COMPARE(s.form1()->WebBrowser1->currentPage(), *ItemPage(table, 1, PageVariant::List));
    QHeaderView *header = grid->horizontalHeader();
    // Mouse events of an item view go to its viewport, so the click is sent there, 10 pixels into
    // the first section and at half the header's height.
    QTest::mouseClick(
        header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionPosition(0) + 10, header->height() / 2));
    QVERIFY(linkSettled()); // a wrong page would have arrived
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
    // Waits for the first page, so that the later changes can only come from the keys.
    QTRY_COMPARE(s.form1()->WebBrowser1->currentPage(), *ItemPage(table, 3, PageVariant::List));
    QTableWidget *grid = s.form1()->MSFlexGrid1;
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Down);
    // The current row changes while the key is being delivered and can be compared at once; the
    // page follows later and is polled.
    QCOMPARE(s.form1()->currentRow(), 2);
    QTRY_COMPARE(s.form1()->WebBrowser1->currentPage(), *ItemPage(table, 2, PageVariant::List));
    // End alone stays in its row. With Control it goes to the last row, which is item 1.
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    QTRY_COMPARE(s.form1()->WebBrowser1->currentPage(), *ItemPage(table, 1, PageVariant::List));
    QTest::keyClick(grid, Qt::Key_Up);
    QTRY_COMPARE(s.form1()->WebBrowser1->currentPage(), *ItemPage(table, 2, PageVariant::List));
    QTest::keyClick(grid, Qt::Key_Right); // another column of the same row: the page stays
    QVERIFY(linkSettled());
    QCOMPARE(s.form1()->WebBrowser1->currentPage(), *ItemPage(table, 2, PageVariant::List));
}

void GuiTest::detailLinkOpensExactlyTheItemsLink()
{
    Program &s = makeShell();
    QVERIFY(waitStarted());
    PageView *pane = s.form1()->WebBrowser1;
    QVERIFY(pageReady(pane));
    QVERIFY(clickDetailLink(pane));
    QTRY_COMPARE_WITH_TIMEOUT(catcher_.urls.size(), 1, Slow);
    // The ampersand and the single quotes have to survive the way from the feed through the page
    // to the opened address; an escaping slip would change or cut the address here.
    QCOMPARE(catcher_.urls.at(0).toString(), QString("http://127.0.0.1:9/duyuru?a=1&b='x'"));
}

void GuiTest::overridingTitleIsIsolatedInTheList()
{
    // U+202E makes the text after it run right to left, so "gpj.exe" would read as "exe.jpg" on
    // screen.
    const QString title = "Fatura \u202Egpj.exe \u00f6dendi";
    server_->setNews("<Values><KonuSayisi>1</KonuSayisi><KonuSira1><KonuBaslik>" + title.toUtf8()
        + "</KonuBaslik></KonuSira1></Values>");
    Program &s = makeShell();
    QVERIFY(waitStarted());
    QTableWidget *grid = s.form1()->MSFlexGrid1;
    // The cell can still be without an item here, so the pointer is tested before its text.
    QTRY_VERIFY_WITH_TIMEOUT(grid->item(0, 0) && grid->item(0, 0)->text().contains("Fatura"), Slow);
    // The override is dropped and the title wrapped in U+2068 and U+2069, which keep its direction
    // from affecting the text around it. The expected text is spelled out instead of built with
    // IsolatedText, so the helper is not compared with itself.
    QCOMPARE(grid->item(0, 0)->text(), QString("\u2068Fatura gpj.exe \u00f6dendi\u2069"));
    QVERIFY(!grid->item(0, 0)->toolTip().contains(QChar(0x202E)));
    QVERIFY(grid->item(0, 0)->toolTip().contains("\u2068Fatura gpj.exe \u00f6dendi\u2069"));
}

void GuiTest::largeDetailShows()
{
    // Over 3 MiB of words: a detail near the fetcher's limit shows whole.
    const QByteArray big = "<p>" + QByteArray("kelime ").repeated((3 << 20) / 7 + 100) + "</p><i>son</i>";
    // The repeated word is 7 bytes long: 3145728 / 7 gives 449389, and 100 more make 449489 words
    // or 3146423 bytes, 695 over 3 MiB. The closing i element serves as an end mark, found only
    // once the parser has got past the words.
    server_->setNews(newsWithDetails({ big }));
    // The fetch wait of a real check: 3 MiB through the fetch program takes
    // longer than the tests' short wait on a machine busy with the suite.
    Program &s = makeShell({ 60000, 5, 2000 }, 4000ms);
    QVERIFY(waitStarted());
    PageView *pane = s.form1()->WebBrowser1;
    // On a machine busy with the whole suite its layout has taken over 20 s.
    QTRY_VERIFY_WITH_TIMEOUT(runScript(pane->page(), "document.querySelector('i') ? 1 : 0").toInt() == 1, 3 * Slow);
    // The end mark alone would not show that the words before it are complete; the length does.
    QVERIFY(runScript(pane->page(), "document.body.innerText.length").toInt() > (3 << 20));
}

void GuiTest::feedTextInTooltipsIsPlainText()
{
    // Markup that would load an image or change the font, and an entity that would turn into a
    // bare ampersand if the text were taken as HTML.
    const QString title = "<img src=\"/etc/hostname\"><font size=7>BÜYÜK</font> &amp; <b>x</b>";
    const QString tip = PlainToolTip(title);
    // What a tooltip makes of it: Qt guesses rich text, as QToolTip does.
    QTextDocument shown;
    if (Qt::mightBeRichText(tip))
        shown.setHtml(tip);
    else
        shown.setPlainText(tip);
    // Whichever branch was taken, the reader has to see the title character for character, with
    // its tags and "&amp;" as typed.
    QCOMPARE(shown.toPlainText(), title);
    for (QTextBlock b = shown.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            QVERIFY(!it.fragment().charFormat().isImageFormat());
    // Blank text gives an empty string, which Qt treats as no tooltip.
    QCOMPARE(PlainToolTip("  "), QString());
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
    // Seven rows have to overflow the view; with nothing to scroll, the later comparison of
    // positions would prove nothing.
    QVERIFY(scrolled > 0);
    // An alert rewrites the rows: the current row and the scroll position stay.
    server_->setNews(
        newsXml({ "http://127.0.0.1:9/1", "http://127.0.0.1:9/2", "http://127.0.0.1:9/3", "http://127.0.0.1:9/4",
            "http://127.0.0.1:9/5", "http://127.0.0.1:9/6", "http://127.0.0.1:9/7", "http://127.0.0.1:9/8" }));
    // Raised only after the new news is in place, because the counter sets off the alert, and a
    // fetch before that could still get the seven old items.
    server_->setCounter(1);
    QTRY_VERIFY_WITH_TIMEOUT(s.popup() && s.popup()->isVisible(), Slow);
    QCOMPARE(grid->rowCount(), 8);
    QCOMPARE(grid->item(0, 0)->text(), IsolatedText("Duyuru 8"));
    // The row number is kept, not the item: row 3 was item 5 of seven and is now item 6 of eight.
    QCOMPARE(s.form1()->currentRow(), 3);
    QVERIFY(grid->selectionModel()->isRowSelected(2, {}));
    QCOMPARE(grid->verticalScrollBar()->value(), scrolled);
    // Fewer rows than the current one: it falls back to the last row.
    s.popup()->close();
    server_->setNews(newsXml({ "http://127.0.0.1:9/1", "http://127.0.0.1:9/2" }));
    server_->setCounter(2);
    // The earlier popup was closed first, so a visible one here belongs to the second alert.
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
    // Row 3 of seven is item 7 + 1 - 3 = 5. The page is kept as a string of its own for comparison
    // after the window side has ended and come back.
    const QString page = *ItemPage(s.controller().feed().table(), 5, PageVariant::List);
    clickRow(3);
    QTRY_COMPARE(s.form1()->WebBrowser1->currentPage(), page);
    QTableWidget *grid = s.form1()->MSFlexGrid1;
    grid->scrollToBottom();
    const int scrolled = grid->verticalScrollBar()->value();
    QVERIFY(scrolled > 0);
    // A snapshot of the cell texts, with "-" for a cell that has no item, taken before the grid
    // goes away.
    QStringList cells;
    for (int r = 0; r < grid->rowCount(); ++r)
        for (int c = 0; c < grid->columnCount(); ++c)
            cells << (grid->item(r, c) ? grid->item(r, c)->text() : "-");
    QVERIFY(linkSettled()); // the resident knows where the list stands

    // Hidden: nothing shows, so the window side ends.
    QVERIFY(!s.form1()->close());
    QTRY_VERIFY(!s.host());
    QTRY_COMPARE(s.shell.windows().state(), link::WindowLink::State::Stopped);

    // The showing itself, without the open command's move to the newest row.
    s.shell.showNewsWindow();
    QTRY_VERIFY_WITH_TIMEOUT(s.newsShows(), Slow);
    // The old pointer belonged to the window side that has ended, so the grid has to be looked up
    // again.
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
    // Thirty rows, so that row 1 is out of view once the list is scrolled to its end.
    for (int n = 1; n <= 30; ++n)
        links << "http://127.0.0.1:9/" + QByteArray::number(n);
    server_->setNews(newsXml(links));
    Program &s = makeShell({ 100, 5, 250 });
    QVERIFY(waitStarted());
    QTableWidget *grid = s.form1()->MSFlexGrid1;
    grid->scrollToBottom();
    QVERIFY(grid->verticalScrollBar()->value() > 0);
    // The offset takes the window off the centre of the screen, so a window merely centred again
    // would fail the last position check.
    const QPoint moved = s.form1()->pos() + QPoint(37, 23); // as the user moves it
    s.form1()->move(moved);
    QTRY_COMPARE(s.form1()->pos(), moved);
    // The window tells of the move once the X server has it, which on a busy
    // machine can be after a round trip over the link.
    QTRY_VERIFY(s.shell.windowState().newsPosition == moved);
    QVERIFY(linkSettled()); // the resident knows where the window and the list stand
    if (popupKeepsWindows) {
        // The counter goes up with the news unchanged: the popup appears, and the list still has
        // its 30 rows at the end.
        server_->setCounter(1);
        QTRY_VERIFY_WITH_TIMEOUT(s.popup() && s.popup()->isVisible(), Slow);
    }
    // close() returns false because the window refuses the close and hides instead.
    QVERIFY(!s.form1()->close()); // hidden
    if (popupKeepsWindows) {
        // The popup still needs the window side, so hiding the news window must not end it.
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
    // The list was left at its end, so 0 shows that the open command scrolled it back in both
    // cases.
    QCOMPARE(grid->verticalScrollBar()->value(), 0);
    QCOMPARE(s.form1()->pos(), moved);
    QCOMPARE(grid->rowCount(), 30);
}
