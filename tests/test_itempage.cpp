/*
 * Pins the page text that ItemPage builds from a news item, and the functions that later take that
 * text apart. A page is one string: "about:", the item's detail as it came, a script block with
 * the link inside open('...'), and an anchor that differs between the List and Alert variants.
 * PageLink, PageDetail, PlainPage and AddressStandsInPage are given only that string, so what
 * belongs to the detail and what ItemPage added must be told apart by reading it. IsolatedText is
 * checked on bare strings, without a page.
 */
#include "feed/itempage.h"
#include "feed/pagereading.h"
#include "feed/plaintext.h"

#include <QTest>

using namespace pelkora;

// Qt Test runs a slot whose name ends in _data first and then calls the slot of the same name once
// per row. QFETCH finds a column by its name and type, so a column renamed in a table must be
// renamed in the test body too.
class ItemPageTest : public QObject {
    Q_OBJECT
private slots:
    void buildsBothVariantsExactly();
    void escapesLinkInsideScriptString_data();
    void escapesLinkInsideScriptString();
    void emptyDetailAndItemZero();
    void stripsAboutPrefixForTheView();
    void detailAloneForAViewWithoutScript_data();
    void detailAloneForAViewWithoutScript();
    void addressMustStandInThePage_data();
    void addressMustStandInThePage();
    void feedTextIsOneIsolatedRun_data();
    void feedTextIsOneIsolatedRun();
    void plainPageShowsTheTextAlone_data();
    void plainPageShowsTheTextAlone();
    void plainPageIsBoundedWhateverTheDetail_data();
    void plainPageIsBoundedWhateverTheDetail();
};

// An address stands in the page if it is the item's own link or the href of an <a> that an HTML
// parser would see in the detail. The rows with false hold the address somewhere in the text, or
// nearly so, and a plain search for it would accept several of them.
void ItemPageTest::addressMustStandInThePage_data()
{
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("stands");
    const QString own = "http://oda.example/duyuru/3?a=1&b='x'";
    QTest::newRow("the item's own link") << "metin" << own << own << true;
    // The link's apostrophes come back from the engine as %27, so the two spellings must compare
    // as one address. In the page the same link is written a third way, with \' inside the script
    // string.
    QTest::newRow("own link as the engine writes it")
        << "" << own << "http://oda.example/duyuru/3?a=1&b=%27x%27" << true;
    // A host is the same in any case, and an empty path is the same as "/".
    QTest::newRow("host in capitals, trailing slash") << ""
                                                      << "http://Oda.example"
                                                      << "http://oda.example/" << true;
    QTest::newRow("double-quoted href") << "<a href=\"https://b.example/x\">x</a>" << own << "https://b.example/x"
                                        << true;
    // Tag and attribute names count in any case, spaces may stand around '=', and &amp; must be
    // decoded to & before the comparison.
    QTest::newRow("single-quoted href, entities")
        << "<A class=k HREF = 'https://b.example/?p=1&amp;q=2'>x</A>" << own << "https://b.example/?p=1&q=2" << true;
    QTest::newRow("unquoted href") << "<p><a href=https://b.example/u>u</a>" << own << "https://b.example/u" << true;
    QTest::newRow("script's address") << "<script>open('https://evil.example/')</script>" << own
                                      << "https://evil.example/" << false;
    QTest::newRow("address only as text") << "https://evil.example/ yazısı" << own << "https://evil.example/" << false;
    QTest::newRow("src is no link") << "<img src='https://evil.example/'>" << own << "https://evil.example/" << false;
    // Addresses are compared whole: /duyuru/4 differs from the item's own /duyuru/3 only in its
    // last character.
    QTest::newRow("link of another item") << "" << own << "http://oda.example/duyuru/4" << false;
    // Written as markup where no parser sees a link.
    QTest::newRow("in a comment") << "<!-- <a href='https://evil.example/'>x</a> --><a href='https://b.example/'>b</a>"
                                  << own << "https://evil.example/" << false;
    QTest::newRow("in a script's text") << "<script>var s=\"<a href='https://evil.example/'>\"</script>" << own
                                        << "https://evil.example/" << false;
    // The content of a textarea is text to a parser, so the tag inside it makes no element.
    QTest::newRow("in a text area") << "<textarea><a href=https://evil.example/>x</a></textarea>" << own
                                    << "https://evil.example/" << false;
    QTest::newRow("in another attribute") << "<img alt=\"<a href='https://evil.example/'>\" src=x>" << own
                                          << "https://evil.example/" << false;
    // Only the attribute named exactly href counts. The real href here is /ic, which is not the
    // address asked about.
    QTest::newRow("another attribute named like it") << "<a data-href='https://evil.example/' href='/ic'>x</a>"
                                                     << own << "https://evil.example/" << false;
    // The '<' in 1<2 opens no tag, and a reader that took it for one could swallow the link that
    // follows. This row guards against skipping too much, where the rows above guard against
    // skipping too little.
    QTest::newRow("after a comment and a script") << "<!-- x --><script>1<2</script><a href='https://b.example/z'>z</a>"
                                                  << own << "https://b.example/z" << true;
    QTest::newRow("href in the anchor part is not the detail's") << "" << own << "about:blank" << false;
    // Character references as the engine reads them in an attribute.
    QTest::newRow("&sol; in an href") << "<a href='http://b.example/a&sol;b'>x</a>" << own << "http://b.example/a/b"
                                      << true;
    // &nbsp; is U+00A0, whose UTF-8 bytes C2 A0 appear percent-encoded in the address.
    QTest::newRow("&nbsp; in an href") << "<a href='http://b.example/a&nbsp;b'>x</a>" << own
                                       << "http://b.example/a%C2%A0b" << true;
    QTest::newRow("&colon; and &period;") << "<a href='https&colon;//b&period;example/c'>x</a>" << own
                                          << "https://b.example/c" << true;
    // Hexadecimal 64 is 'd' and decimal 101 is 'e', so the path reads /de.
    QTest::newRow("numeric references") << "<a href=\"http://b.example/&#x64;&#101;\">x</a>" << own
                                        << "http://b.example/de" << true;
    // A reference without its semicolon before '=' stays as written in an
    // attribute: "&copy=2" is no copyright sign.
    QTest::newRow("legacy reference before =") << "<a href='http://b.example/?a=1&copy=2'>x</a>" << own
                                               << "http://b.example/?a=1&copy=2" << true;
    // The counterpart of the row above: the same detail must not match an address in which &copy
    // was decoded.
    QTest::newRow("legacy reference before = is not the sign") << "<a href='http://b.example/?a=1&copy=2'>x</a>"
                                                               << own << "http://b.example/?a=1\u00A9=2" << false;
}

void ItemPageTest::addressMustStandInThePage()
{
    QFETCH(QString, detail);
    QFETCH(QString, link);
    QFETCH(QString, address);
    QFETCH(bool, stands);
    const QString page = ItemPage(NewsItem { link, {}, {}, {}, detail }, PageVariant::List);
    QCOMPARE(AddressStandsInPage(page, QUrl(address)), stands);
    // The placeholder holds no link, so it refuses every address of the table, also those the
    // built page accepts.
    QVERIFY(!AddressStandsInPage(QString::fromLatin1(PlaceholderPage), QUrl(address)));
}

// IsolatedText drops the direction controls found in the text and then wraps the rest in U+2068
// and U+2069, so that the text cannot reorder what is shown around it.
void ItemPageTest::feedTextIsOneIsolatedRun_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "Genel Kurul"
                           << "\u2068Genel Kurul\u2069";
    // Empty text stays empty and gets no pair of isolates, so a check for emptiness still works on
    // the result.
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("right-to-left override") << "Fatura \u202Egpj.exe \u00f6dendi"
                                            << "\u2068Fatura gpj.exe \u00f6dendi\u2069";
    QTest::newRow("embeddings and overrides") << "a\u202Ab\u202Bc\u202Cd\u202De"
                                              << "\u2068abcde\u2069";
    // A U+2069 left inside would end the outer isolate early, and an opening one left without its
    // partner would take the closing mark for itself. Both kinds are therefore removed from the
    // text.
    QTest::newRow("a lone pop isolate") << "a\u2069b\u2066c\u2067d\u2068"
                                        << "\u2068abcd\u2069";
    QTest::newRow("invisible characters") << "a\u200Bb\u2060c\uFEFFd\u2063e"
                                          << "\u2068abcde\u2069";
    // These are invisible too but carry meaning: U+200C keeps Persian letters apart, U+200D joins
    // two emoji into one, and U+200F is a mark that opens no run needing a close.
    QTest::newRow("joiners and marks stay") << "\u0645\u200C\u06CC \u200F\U0001F469\u200D\U0001F4BB"
                                            << "\u2068\u0645\u200C\u06CC \u200F\U0001F469\u200D\U0001F4BB\u2069";
}

void ItemPageTest::feedTextIsOneIsolatedRun()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(IsolatedText(text), shown);
}

void ItemPageTest::plainPageShowsTheTextAlone_data()
{
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("shown"); // between <p> and </p>
    // A block tag becomes a space, so that heading and paragraph do not run together, while the
    // inline <b> leaves none behind. The next row shows why: a space there would split the word.
    QTest::newRow("tags") << "<h1>Başlık</h1><p>Bir <b>kalın</b> söz.</p>" << "Başlık Bir kalın söz.";
    QTest::newRow("word split by inline tags") << "Haf<b>ta</b>sı" << "Haftası";
    // Script, style and comment go together with their content, and what stood on either side is
    // parted by a single space.
    QTest::newRow("script, style and comment") << "a<script>var x='<p>b</p>'</script><style>c{}</style><!-- d -->e"
                                               << "a e";
    QTest::newRow("a quoted '>' in an attribute") << "<img alt='x>y'>metin" << "metin";
    // The references are not left decoded: the result is markup again, so a bare '<' here would
    // bring the script tag to life.
    QTest::newRow("markup written as text stays text")
        << "&lt;script&gt;alert(1)&lt;/script&gt;" << "&lt;script&gt;alert(1)&lt;/script&gt;";
    QTest::newRow("white space and control marks")
        << QString::fromUtf8("a \n\t b\u202Ec") << "a bc";
}

// A page the windows could not show becomes its text: nothing of the
// detail's markup is left to lay out or run, the item's link still opens.
void ItemPageTest::plainPageShowsTheTextAlone()
{
    QFETCH(QString, detail);
    QFETCH(QString, shown);
    const NewsItem item { "http://oda.example/duyuru/3", "Başlık", "Duyuru", "01.02.2027", detail };
    for (const auto variant : { PageVariant::List, PageVariant::Alert }) {
        const QString page = ItemPage(item, variant);
        const QString plain = PlainPage(page);
        // The last "<SCRIPT" starts the block ItemPage wrote, since only the anchor follows it.
        // The tail thus holds the link and the variant's anchor, and PlainPage must keep both
        // unchanged.
        const QString tail = page.mid(page.lastIndexOf(QStringLiteral("<SCRIPT")));
        QCOMPARE(plain, "about:<p>" + shown + "</p>" + tail);
        QCOMPARE(PageLink(plain), PageLink(page));
    }
}

// Each row strains another step: 4194304 characters without a break, 350000 repeats of two tags
// that yield no text, and 300000 pairs of references. In each pair the first decodes to a
// direction control, and the second to an '&' that grows back to five characters when escaped.
void ItemPageTest::plainPageIsBoundedWhateverTheDetail_data()
{
    QTest::addColumn<QString>("detail");
    QTest::newRow("one word of 4 MiB") << QString(4 << 20, u'x');
    QTest::newRow("4 MiB of tags") << QStringLiteral("<div><b x=1>").repeated(350000);
    QTest::newRow("4 MiB of references") << QStringLiteral("&#x202E;&amp;").repeated(300000);
}

void ItemPageTest::plainPageIsBoundedWhateverTheDetail()
{
    QFETCH(QString, detail);
    const QString plain = PlainPage(ItemPage(NewsItem { "http://oda.example/1", {}, {}, {}, detail }, PageVariant::Alert));
    // 9 is the length of "about:<p>", so this is the text between the paragraph's tags.
    const QString text = plain.mid(9, plain.indexOf(QStringLiteral("</p>")) - 9);
    // The limit counts characters before escaping, hence the factor of five. The division by 40
    // leaves room for one break mark after each 40 characters, and one more character is allowed
    // on top.
    QVERIFY(text.size() <= PlainTextLimit * 5 + PlainTextLimit / 40 + 1); // an escaped '&' is five characters
    // No run of more than 40 characters without a place to break the line.
    const QStringList words = QString(text).replace(QChar(0x200B), u' ').split(u' ');
    // The break mark is U+200B, turned into a space above so that split cuts there. Forty
    // characters may be 200 here, if each is an escaped '&'.
    for (const QString &word : words)
        QVERIFY2(word.size() <= 40 * 5, qPrintable(word.left(60)));
    QCOMPARE(PageLink(plain), std::optional<QString>(QStringLiteral("http://oda.example/1")));
}

// The expected strings are written out in full, double spaces included, because the page must
// match to the character. Title, category and date are set in the item but appear nowhere in the
// page.
void ItemPageTest::buildsBothVariantsExactly()
{
    const NewsItem item { "http://oda.example/duyuru/3", "Başlık", "Duyuru", "01.02.2027", "<b>Kalın</b> metin" };
    const QString script
        = "<SCRIPT LANGUAGE=JavaScript> function foo() { open('http://oda.example/duyuru/3');} </SCRIPT>";
    const QString listAnchor = " <a style=\"cursor: pointer\"  onclick=foo();><u> <font color=blue> Detay i\u00e7in "
                               "t\u0131klay\u0131n\u0131z.</font></u></a>";
    const QString alertAnchor
        = " <a onclick=foo();><u> <font color=blue> Detay i\u00e7in t\u0131klay\u0131n\u0131z.</font></u></a>";
    QCOMPARE(ItemPage(item, PageVariant::List), "about:<b>Kalın</b> metin" + script + listAnchor);
    QCOMPARE(ItemPage(item, PageVariant::Alert), "about:<b>Kalın</b> metin" + script + alertAnchor);
    // The anchors as the pages hold them: what follows the script block.
    const qsizetype head = QString("about:<b>Kalın</b> metin" + script).size();
    // Sizes count UTF-16 units, so a Turkish letter is one. The List anchor is 25 longer than the
    // Alert one: the 23 characters of its style attribute and two extra spaces.
    QCOMPARE(ItemPage(item, PageVariant::List).size() - head, 103);
    QCOMPARE(ItemPage(item, PageVariant::Alert).size() - head, 78);
    // The UTF-8 form is what the checker prints; pin the Turkish letters' bytes too.
    QVERIFY(ItemPage(item, PageVariant::Alert)
                .toUtf8()
                .endsWith("Detay i\xc3\xa7in t\xc4\xb1klay\xc4\xb1n\xc4\xb1z.</font></u></a>"));
}

// The link stands in a single-quoted script string within a script element, so it must neither end
// the string nor close the element.
void ItemPageTest::escapesLinkInsideScriptString_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("written");
    QTest::newRow("apostrophe") << "http://h/a'b"
                                << "http://h/a\\'b";
    QTest::newRow("backslash") << "http://h/a\\b"
                               << "http://h/a\\\\b";
    // HTML looks for the closing tag without regard to script quotes, so '<' is written as \x3C,
    // which the script reads back as '<'. A '>' alone does no harm and stays.
    QTest::newRow("closing script tag") << "http://h/</SCRIPT><b>"
                                        << "http://h/\\x3C/SCRIPT>\\x3Cb>";
    // The link's own backslash is doubled, so its literal \x3C reads back as those four characters
    // and not as '<'.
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
    // One closing tag in any case means that the link did not end the block early.
    QCOMPARE(page.count("</SCRIPT>", Qt::CaseInsensitive), 1);
    QCOMPARE(PageLink(page), std::optional<QString>(link));
    // A detail that imitates the script does not fool the read-back.
    const QString tricky
        = ItemPage(NewsItem { link, {}, {}, {}, "<SCRIPT LANGUAGE=JavaScript> function foo() { open('x');} </SCRIPT>" },
            PageVariant::Alert);
    // The detail comes before the real block, so taking the first open('...') would give x.
    // PageLink must go by the last one.
    QCOMPARE(PageLink(tricky), std::optional<QString>(link));
}

// The overload that takes a table and an index returns an optional, empty for an index outside the
// table. Item 0 is a valid item, even when its link and detail are empty.
void ItemPageTest::emptyDetailAndItemZero()
{
    const ItemTable table(2);
    const auto page = ItemPage(table, 0, PageVariant::List);
    QVERIFY(page);
    QVERIFY(page->startsWith("about:<SCRIPT LANGUAGE=JavaScript> function foo() { open('');} </SCRIPT> <a "));
    QVERIFY(ItemPage(table, 1, PageVariant::Alert));
    // With two items the valid indexes are 0 and 1, so 2 is the first one past the end.
    QVERIFY(!ItemPage(table, 2, PageVariant::List));
    QVERIFY(!ItemPage(table, -1, PageVariant::List));
}

void ItemPageTest::stripsAboutPrefixForTheView()
{
    QCOMPARE(PageHtml(PlaceholderPage), QString("Veriler Bekleniyor..."));
    QCOMPARE(PageHtml("about:<p>x</p>"), QString("<p>x</p>"));
}

void ItemPageTest::detailAloneForAViewWithoutScript_data()
{
    QTest::addColumn<QString>("detail");
    QTest::newRow("plain") << "<p>Genel Kurul</p>";
    QTest::newRow("empty") << "";
    // A detail that writes the page's own script piece ends before the real one.
    QTest::newRow("imitates the script piece")
        << "a <SCRIPT LANGUAGE=JavaScript> function foo() { open('http://evil.example/');} </SCRIPT> b";
}

// PageDetail must give back exactly what went into ItemPage. The apostrophes in the link put \'
// into the script block, so the block's start has to be found even when its string holds escaped
// quotes.
void ItemPageTest::detailAloneForAViewWithoutScript()
{
    QFETCH(QString, detail);
    const NewsItem item { "http://oda.example/1?a='b'", "Başlık", "Duyuru", "01.01.2027", detail };
    for (PageVariant variant : { PageVariant::List, PageVariant::Alert })
        QCOMPARE(PageDetail(ItemPage(item, variant)), detail);
    // The placeholder has no script block to cut at, so its whole text is the detail, less the
    // prefix.
    QCOMPARE(PageDetail(PlaceholderPage), QString("Veriler Bekleniyor..."));
}

// No application object is made, so what is tested here must work without an event loop. The moc
// file is included because the class with Q_OBJECT is defined in this source file.
QTEST_APPLESS_MAIN(ItemPageTest)
#include "test_itempage.moc"
