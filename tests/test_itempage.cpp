#include "itempage.h"

#include <QTest>

using namespace pelkora;

class ItemPageTest : public QObject {
    Q_OBJECT
private slots:
    void buildsBothVariantsExactly();
    void escapesLinkInsideScriptString_data();
    void escapesLinkInsideScriptString();
    void emptyDetailAndItemZero();
    void stripsAboutPrefixForTheView();
};

void ItemPageTest::buildsBothVariantsExactly()
{
    const NewsItem item { "http://oda.example/duyuru/3", "Başlık", "Duyuru", "01.02.2027", "<b>Kalın</b> metin" };
    const QString script
        = "<SCRIPT LANGUAGE=JavaScript> function foo() { open('http://oda.example/duyuru/3');} </SCRIPT>";
    const QString listAnchor = " <a style=\"cursor: pointer\"  onclick=foo();><u> <font color=blue> Detay i\u00e7in "
                               "t\u0131klay\u0131n\u0131z.</font></u></a>";
    const QString alertAnchor
        = " <a onclick=foo();><u> <font color=blue> Detay i\u00e7in t\u0131klay\u0131n\u0131z.</font></u></a>";
    QCOMPARE(listAnchor.size(), 103);
    QCOMPARE(alertAnchor.size(), 78);
    QCOMPARE(ItemPage(item, PageVariant::List), "about:<b>Kalın</b> metin" + script + listAnchor);
    QCOMPARE(ItemPage(item, PageVariant::Alert), "about:<b>Kalın</b> metin" + script + alertAnchor);
    // The UTF-8 form is what the checker prints; pin the Turkish letters' bytes too.
    QVERIFY(ItemPage(item, PageVariant::Alert)
                .toUtf8()
                .endsWith("Detay i\xc3\xa7in t\xc4\xb1klay\xc4\xb1n\xc4\xb1z.</font></u></a>"));
}

void ItemPageTest::escapesLinkInsideScriptString_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("written");
    QTest::newRow("apostrophe") << "http://h/a'b"
                                << "http://h/a\\'b";
    QTest::newRow("backslash") << "http://h/a\\b"
                               << "http://h/a\\\\b";
    QTest::newRow("closing script tag") << "http://h/</SCRIPT><b>"
                                        << "http://h/\\x3C/SCRIPT>\\x3Cb>";
    QTest::newRow("escape-looking text") << "\\x3C'"
                                         << "\\\\x3C\\'";
    QTest::newRow("other characters unchanged") << "http://h/?a=1&b=%20#x\"ç"
                                                << "http://h/?a=1&b=%20#x\"ç";
    QTest::newRow("missing link") << "???"
                                  << "???";
}

void ItemPageTest::escapesLinkInsideScriptString()
{
    QFETCH(QString, link);
    QFETCH(QString, written);
    QCOMPARE(EscapeScriptLink(link), written);
    const QString page = ItemPage(NewsItem { link, {}, {}, {}, {} }, PageVariant::List);
    QVERIFY(page.contains("open('" + written + "');} </SCRIPT>"));
    QCOMPARE(page.count("</SCRIPT>", Qt::CaseInsensitive), 1);
    QCOMPARE(PageLink(page), std::optional<QString>(link));
    // A detail that imitates the script does not fool the read-back.
    const QString tricky
        = ItemPage(NewsItem { link, {}, {}, {}, "<SCRIPT LANGUAGE=JavaScript> function foo() { open('x');} </SCRIPT>" },
            PageVariant::Alert);
    QCOMPARE(PageLink(tricky), std::optional<QString>(link));
}

void ItemPageTest::emptyDetailAndItemZero()
{
    const ItemTable table(2);
    const auto page = ItemPage(table, 0, PageVariant::List);
    QVERIFY(page);
    QVERIFY(page->startsWith("about:<SCRIPT LANGUAGE=JavaScript> function foo() { open('');} </SCRIPT> <a "));
    QVERIFY(ItemPage(table, 1, PageVariant::Alert));
    QVERIFY(!ItemPage(table, 2, PageVariant::List));
    QVERIFY(!ItemPage(table, -1, PageVariant::List));
}

void ItemPageTest::stripsAboutPrefixForTheView()
{
    QCOMPARE(PageHtml(PlaceholderPage), QString("Veriler Bekleniyor..."));
    QCOMPARE(PageHtml("about:<p>x</p>"), QString("<p>x</p>"));
}

QTEST_APPLESS_MAIN(ItemPageTest)
#include "test_itempage.moc"
