/*
 * Checks how the feed's XML becomes numbers, items and list rows, using byte strings in memory,
 * with no network or event loop. It works at three levels: ReadNumber by itself, ReadNewsDocument
 * for finding items and fields, and NewsFeed for whole fetches. For the last, newsDoc and item
 * build a body, ReadFetched turns it into an outcome, and finishNewsFetch moves that into the
 * feed's table and a RecordingList. An empty reason means success. Here beginNewsFetch comes
 * before each finishNewsFetch, and tests of refusal load a good document first so that there is
 * something to keep.
 */
#include "feed/newsdocument.h"
#include "feed/newsfeed.h"
#include "feed/numberread.h"
#include "feed/readfetched.h"

#include <QTest>

#include <array>
#include <cmath>
#include <limits>

using namespace pelkora;

namespace {

// Keeps the cells the feed writes, with row 0 as the header. The at() calls throw on a row or
// column outside the list, so a stray write fails the test.
struct RecordingList : ListSink {
    std::vector<std::array<QString, 3>> rows;
    int writesToHeader = 0;
    // Setting the count also blanks the rows, so a row that is not written again shows up as empty
    // instead of keeping its old text.
    void setRowCount(int count) override { rows.assign(static_cast<std::size_t>(count), {}); }
    void setCell(int row, int column, const QString &text) override
    {
        // The columns are 0 to 2. A write to column 3 is counted here and then throws below.
        if (row == 0 || column == 3)
            ++writesToHeader;
        rows.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column)) = text;
    }
};

// The count goes in as given, so a test can pass text that is no number or a count that disagrees
// with the items.
QByteArray newsDoc(const QByteArray &count, const QByteArray &items = {})
{
    return "<?xml version=\"1.0\"?><Values><KonuSayisi>" + count + "</KonuSayisi>" + items + "</Values>";
}

QByteArray item(int n, const QByteArray &title, const QByteArray &extra = {})
{
    const QByteArray tag = "KonuSira" + QByteArray::number(n);
    return "<" + tag + "><KonuPath>http://h/" + QByteArray::number(n) + "</KonuPath><KonuBaslik>" + title
        + "</KonuBaslik><KonuBolum>B" + QByteArray::number(n) + "</KonuBolum><KonuTarih>T" + QByteArray::number(n)
        + "</KonuTarih><KonuDetay>D" + QByteArray::number(n) + "</KonuDetay>" + extra + "</" + tag + ">";
}

// A fetched news document, read as the fetch program reads it.
FetchOutcome news(const QByteArray &body)
{
    return ReadFetched({ body, {} }, ReadAs::NewsDocument);
}

} // namespace

class FeedReaderTest : public QObject {
    Q_OBJECT
private slots:
    void readsNumbersLeniently_data();
    void readsNumbersLeniently();
    void readsChangeCounter_data();
    void readsChangeCounter();
    void buildsItemTableAndNewestFirstRows();
    void findsItemsAndFieldsByDocumentOrder_data();
    void findsItemsAndFieldsByDocumentOrder();
    void emptyCountGivesHeaderOnly_data();
    void emptyCountGivesHeaderOnly();
    void refusesBadNewsDocuments_data();
    void refusesBadNewsDocuments();
    void shrinkingDocumentShrinksList();
};

// The number at the start counts and the rest is ignored; text without one gives 0 and no error.
void FeedReaderTest::readsNumbersLeniently_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("expected");
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("plain") << QByteArray("17") << 17.0;
    QTest::newRow("blanks around") << QByteArray("  3  ") << 3.0;
    // Blanks are skipped, not taken as the end, so the digits on both sides join.
    QTest::newRow("blank inside") << QByteArray("1 2") << 12.0;
    QTest::newRow("tab and line feed") << QByteArray("\t3\n") << 3.0;
    // The blank is skipped and the first letter ends the number.
    QTest::newRow("digit then word") << QByteArray("3 adet") << 3.0;
    QTest::newRow("trailing letters") << QByteArray("12abc") << 12.0;
    QTest::newRow("empty") << QByteArray("") << 0.0;
    QTest::newRow("letters only") << QByteArray("abc") << 0.0;
    QTest::newRow("lone sign") << QByteArray("-") << 0.0;
    QTest::newRow("negative") << QByteArray("-3") << -3.0;
    QTest::newRow("plus") << QByteArray("+4") << 4.0;
    QTest::newRow("fraction") << QByteArray("17.5") << 17.5;
    QTest::newRow("leading point") << QByteArray(".5") << 0.5;
    QTest::newRow("trailing point") << QByteArray("5.") << 5.0;
    QTest::newRow("second point stops") << QByteArray("1.2.3") << 1.2;
    QTest::newRow("comma is no decimal point") << QByteArray("1,5") << 1.0;
    QTest::newRow("exponent") << QByteArray("1e3") << 1000.0;
    QTest::newRow("exponent sign upper") << QByteArray("25E-1") << 2.5;
    // An exponent needs digits; without them the number before it stands.
    QTest::newRow("exponent without digits") << QByteArray("2e") << 2.0;
    QTest::newRow("exponent sign only") << QByteArray("2e+x") << 2.0;
    // 1 * 16 + 15 = 31.
    QTest::newRow("hex") << QByteArray("&H1F") << 31.0;
    QTest::newRow("hex lower") << QByteArray("&hff") << 255.0;
    QTest::newRow("octal") << QByteArray("&O17") << 15.0;
    // 8 is no octal digit, so reading stops after the 7.
    QTest::newRow("octal stops at 8") << QByteArray("&O78") << 7.0;
    QTest::newRow("ampersand alone") << QByteArray("&12") << 0.0;
    // Overflow gives infinity here; it is the documents' readers that refuse it as not finite.
    QTest::newRow("overflow") << QByteArray("1e400") << inf;
    QTest::newRow("underflow") << QByteArray("1e-400") << 0.0;
}

void FeedReaderTest::readsNumbersLeniently()
{
    QFETCH(QByteArray, text);
    QFETCH(double, expected);
    // QCOMPARE takes two infinities of the same sign as equal, which the overflow row relies on.
    QCOMPARE(ReadNumber(text.toStdString()), expected);
}

// In the rows that succeed the reason is empty. In the others it is a part of the expected
// message, and the counter is 0.
void FeedReaderTest::readsChangeCounter_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("counter");
    QTest::addColumn<QString>("reason");
    auto doc = [](const QByteArray &v) { return "<Values><DataChangeStatus>" + v + "</DataChangeStatus></Values>"; };
    QTest::newRow("blanks") << doc(" 17 ") << true << qint64(17) << "";
    // A half goes to the even neighbour: 17.5 gives 18, 16.5 gives 16 and -2.5 gives -2. Plain
    // rounding away from zero would give 17 and -3 for the last two.
    QTest::newRow("half up to even") << doc("17.5") << true << qint64(18) << "";
    QTest::newRow("half down to even") << doc("16.5") << true << qint64(16) << "";
    QTest::newRow("negative half") << doc("-2.5") << true << qint64(-2) << "";
    QTest::newRow("negative") << doc("-3") << true << qint64(-3) << "";
    QTest::newRow("letters") << doc("abc") << true << qint64(0) << "";
    QTest::newRow("empty") << doc("") << true << qint64(0) << "";
    QTest::newRow("past 16 bits") << doc("40000") << true << qint64(40000) << "";
    // Doubles just below 2^63 lie 1024 apart, so this is 2^63 - 1024. The next double is 2^63
    // itself, one more than a qint64 can hold, and must be refused before it is converted.
    QTest::newRow("largest double below 2^63")
        << doc("9223372036854774784") << true << qint64(9223372036854774784LL) << "";
    QTest::newRow("2^63 does not fit") << doc("9223372036854775808") << false << qint64(0) << "does not fit";
    QTest::newRow("not finite") << doc("1e400") << false << qint64(0) << "not finite";
    QTest::newRow("wrong root") << QByteArray("<Status><DataChangeStatus>3</DataChangeStatus></Status>") << false
                                << qint64(0) << "root element is not Values";
    QTest::newRow("missing child") << QByteArray("<Values><KonuSayisi>3</KonuSayisi></Values>") << false << qint64(0)
                                   << "no DataChangeStatus";
    // The counter has to be a direct child of the root, unlike the items and their fields, which
    // are found at any depth.
    QTest::newRow("grandchild does not count")
        << QByteArray("<Values><x><DataChangeStatus>3</DataChangeStatus></x></Values>") << false << qint64(0)
        << "no DataChangeStatus";
    QTest::newRow("malformed") << QByteArray("<Values>\n<DataChangeStatus>3</Values>") << false << qint64(0)
                               << "line 2, column";
    QTest::newRow("empty body") << QByteArray() << false << qint64(0) << "no root element";
}

void FeedReaderTest::readsChangeCounter()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(qint64, counter);
    QFETCH(QString, reason);
    NewsFeed feed;
    // Starts as loaded, so that the failing rows can show the flag being cleared and the others
    // that it stays.
    feed.FeedLoaded = -1;
    QString why;
    // A failure returns 0, which is also a valid counter, so the caller has to look at the reason
    // to tell them apart.
    QCOMPARE(feed.finishStatusFetch(ReadFetched({ body, {} }, ReadAs::StatusDocument), &why), counter);
    QCOMPARE(why.isEmpty(), ok);
    // In the rows that succeed the expected text is empty and this holds anyway; the check above
    // covers them.
    QVERIFY2(why.contains(reason), qPrintable(why));
    QCOMPARE(feed.FeedLoaded, qint16(ok ? -1 : 0));
}

void FeedReaderTest::buildsItemTableAndNewestFirstRows()
{
    NewsFeed feed;
    RecordingList list;
    feed.beginNewsFetch();
    // The second title mixes plain text, CDATA and a character reference, which must come out as
    // one string.
    const QString reason = feed.finishNewsFetch(
        news(newsDoc("3", item(1, "Bir") + item(2, "İki <![CDATA[&]]> &#x131;") + item(3, "Üç"))), list);
    QVERIFY2(reason.isEmpty(), qPrintable(reason));
    QCOMPARE(feed.FeedLoaded, qint16(-1));
    QCOMPARE(feed.ItemCount(), 3.0);
    const ItemTable &t = feed.table();
    // Slot 0 is a blank item, so item n sits at index n and the table is one longer than the
    // count.
    QCOMPARE(t.size(), std::size_t(4));
    QCOMPARE(t[0], NewsItem {});
    QCOMPARE(t[2], (NewsItem { "http://h/2", "İki & ı", "B2", "T2", "D2" }));
    QCOMPARE(list.rows.size(), std::size_t(4));
    QCOMPARE(list.writesToHeader, 0);
    // Row r shows item count + 1 - r: with three items, row 1 shows item 3 and row 3 shows item 1.
    // The cells are title, section and date.
    QCOMPARE(list.rows[1], (std::array<QString, 3> { "Üç", "B3", "T3" }));
    QCOMPARE(list.rows[2], (std::array<QString, 3> { "İki & ı", "B2", "T2" }));
    QCOMPARE(list.rows[3], (std::array<QString, 3> { "Bir", "B1", "T1" }));

    // A refused document afterwards changes nothing but the flag.
    feed.beginNewsFetch();
    // This failure comes from the fetch itself, with no document to read, and must leave the same
    // data standing as a refused document does.
    QVERIFY(!feed.finishNewsFetch(FetchOutcome::Failed("HTTP 500"), list).isEmpty());
    QCOMPARE(feed.FeedLoaded, qint16(0));
    QCOMPARE(feed.ItemCount(), 3.0);
    QCOMPARE(feed.table()[3].KonuBaslik, QString("Üç"));
    QCOMPARE(list.rows.size(), std::size_t(4));
}

void FeedReaderTest::findsItemsAndFieldsByDocumentOrder_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("n");
    QTest::addColumn<NewsItem>("expected");
    // The first match in document order wins at any depth, so the title inside x is taken before
    // the item's own.
    QTest::newRow("nested field, first of two") << newsDoc("1",
        "<KonuSira1><x><KonuBaslik>Önce</KonuBaslik></x><KonuBaslik>Sonra</KonuBaslik>"
        "<KonuPath>p</KonuPath><KonuBolum>b</KonuBolum><KonuTarih>t</KonuTarih>"
        "<KonuDetay>d</KonuDetay></KonuSira1>") << 1
                                                << NewsItem { "p", "Önce", "b", "t", "d" };
    // A missing field reads as three question marks and does not cause the document to be refused.
    QTest::newRow("missing date") << newsDoc("1",
        "<KonuSira1><KonuPath>p</KonuPath><KonuBaslik>a</KonuBaslik><KonuBolum>b</KonuBolum>"
        "<KonuDetay>d</KonuDetay></KonuSira1>")
                                  << 1 << NewsItem { "p", "a", "b", "???", "d" };
    // Tag names are compared whole, and the order in the document does not matter: a match by
    // prefix would take KonuSira10, which comes first, for item 1.
    QTest::newRow("item 10 is not item 1")
        << newsDoc("10", item(10, "On") + item(1, "Bir")) << 1 << NewsItem { "http://h/1", "Bir", "B1", "T1", "D1" };
    QTest::newRow("item anywhere in the document")
        << QByteArray("<Values><KonuSayisi>1</KonuSayisi><a><b>" + item(1, "Derin") + "</b></a></Values>") << 1
        << NewsItem { "http://h/1", "Derin", "B1", "T1", "D1" };
    QTest::newRow("first of two item elements")
        << newsDoc("1", item(1, "İlk") + item(1, "İkinci")) << 1 << NewsItem { "http://h/1", "İlk", "B1", "T1", "D1" };
    // replace() changes both the start and the end tag, so the XML stays well-formed and only the
    // name is wrong.
    QTest::newRow("leading zero is no item") << newsDoc("1", item(1, "x").replace("KonuSira1", "KonuSira01")) << 1
                                             << NewsItem { "???", "???", "???", "???", "???" };
    QTest::newRow("missing item element")
        << newsDoc("2", item(2, "İki")) << 1 << NewsItem { "???", "???", "???", "???", "???" };
    QTest::newRow("names are case-sensitive") << newsDoc("1", item(1, "x").replace("KonuBaslik", "konubaslik")) << 1
                                              << NewsItem { "http://h/1", "???", "B1", "T1", "D1" };
    // The text of nested elements is joined and their tags are dropped, so the i element leaves
    // just its text. Markup written as entities or CDATA is text already and stays as tags in the
    // result.
    QTest::newRow("whole text content") << newsDoc("1",
        "<KonuSira1><KonuDetay>&lt;b&gt;kalın&lt;/b&gt; <i>iç</i> <![CDATA[<table>]]></KonuDetay>"
        "</KonuSira1>") << 1 << NewsItem { "???", "???", "???", "???", "<b>kalın</b> iç <table>" };
    // The search for item 1's fields goes down into item 2, which lies inside it.
    QTest::newRow("field of a nested item belongs to the outer one too")
        << newsDoc("2", "<KonuSira1><KonuSira2><KonuBaslik>İç</KonuBaslik></KonuSira2></KonuSira1>") << 1
        << NewsItem { "???", "İç", "???", "???", "???" };
    // An unknown entity is kept as written, where a strict XML parser would refuse the document.
    QTest::newRow("undeclared entity left as text")
        << newsDoc("1", "<KonuSira1><KonuBaslik>x&a;y</KonuBaslik></KonuSira1>") << 1
        << NewsItem { "???", "x&a;y", "???", "???", "???" };
}

void FeedReaderTest::findsItemsAndFieldsByDocumentOrder()
{
    QFETCH(QByteArray, body);
    QFETCH(int, n);
    QFETCH(NewsItem, expected);
    const NewsReadResult read = ReadNewsDocument(body);
    // A failed check returns here, before the missing document would be dereferenced.
    QVERIFY2(read.document, qPrintable(read.reason));
    QCOMPARE(read.document->items.at(static_cast<std::size_t>(n)), expected);
}

void FeedReaderTest::emptyCountGivesHeaderOnly_data()
{
    QTest::addColumn<QByteArray>("count");
    QTest::newRow("zero") << QByteArray("0");
    // Text without a number reads as 0, so such a count means an empty list and not a refused
    // document.
    QTest::newRow("no leading number") << QByteArray("yok");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("minus zero") << QByteArray("-0");
}

void FeedReaderTest::emptyCountGivesHeaderOnly()
{
    QFETCH(QByteArray, count);
    NewsFeed feed;
    RecordingList list;
    feed.beginNewsFetch();
    // Two items are loaded first, to show that the empty document removes them.
    QVERIFY(feed.finishNewsFetch(news(newsDoc("2", item(1, "a") + item(2, "b"))), list).isEmpty());
    feed.beginNewsFetch();
    // The body still holds an item; the count alone decides how many are read.
    QVERIFY(feed.finishNewsFetch(news(newsDoc(count, item(1, "a"))), list).isEmpty());
    QCOMPARE(feed.FeedLoaded, qint16(-1));
    QCOMPARE(feed.ItemCount(), 0.0);
    // -0.0 compares equal to 0.0, so the check above would pass for a negative zero and the sign
    // needs its own test.
    QVERIFY(!std::signbit(feed.ItemCount()));
    QCOMPARE(feed.table().size(), std::size_t(1));
    QCOMPARE(list.rows.size(), std::size_t(1));
}

void FeedReaderTest::refusesBadNewsDocuments_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("reason");
    QTest::newRow("empty body") << QByteArray() << "no root element";
    QTest::newRow("only a declaration") << QByteArray("<?xml version=\"1.0\"?>") << "no root element";
    QTest::newRow("not XML") << QByteArray("<html><body>Hata</html>") << "not well-formed XML";
    QTest::newRow("truncated") << QByteArray("<Values>\n  <KonuSayisi>1</KonuSayisi>\n  <KonuSira1>")
                               << "line 3, column";
    QTest::newRow("two roots") << QByteArray("<Values><KonuSayisi>0</KonuSayisi></Values><Values/>")
                               << "2 root elements";
    QTest::newRow("wrong root") << QByteArray("<Haberler><KonuSayisi>1</KonuSayisi></Haberler>")
                                << "root element is not Values";
    QTest::newRow("no count") << QByteArray("<Values><KonuSira1/></Values>") << "no KonuSayisi";
    QTest::newRow("count not a child") << QByteArray("<Values><a><KonuSayisi>1</KonuSayisi></a></Values>")
                                       << "no KonuSayisi";
    // The entity would expand to a valid count of 1; the document is refused for having a DTD at
    // all.
    QTest::newRow("DTD") << QByteArray(
        "<!DOCTYPE Values [<!ENTITY a \"1\">]><Values><KonuSayisi>&a;</KonuSayisi></Values>")
                         << "document has a DTD";
    QTest::newRow("negative") << newsDoc("-1") << "KonuSayisi is negative";
    QTest::newRow("fraction") << newsDoc("2.5") << "not a whole number";
    QTest::newRow("not finite") << newsDoc("1e999") << "not finite";
    // The first count past the limit; 10000 itself is not above it.
    QTest::newRow("too many") << newsDoc("10001") << "above 10000";
    // Blanks may follow the root element, so this document is well-formed and its size is the one
    // reason to refuse it.
    QTest::newRow("too large") << QByteArray(static_cast<qsizetype>(MaxDocumentBytes) + 1, ' ').prepend(newsDoc("0"))
                               << "larger than";
}

// A good document comes first, then the bad one. The table, the count and the list must still be
// those of the first, with just the flag cleared.
void FeedReaderTest::refusesBadNewsDocuments()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, reason);
    NewsFeed feed;
    RecordingList list;
    feed.beginNewsFetch();
    QVERIFY(feed.finishNewsFetch(news(newsDoc("1", item(1, "Önceki"))), list).isEmpty());
    feed.beginNewsFetch();
    const QString why = feed.finishNewsFetch(news(body), list);
    QVERIFY2(why.contains(reason), qPrintable(why));
    QCOMPARE(feed.FeedLoaded, qint16(0));
    QCOMPARE(feed.ItemCount(), 1.0);
    QCOMPARE(feed.table().at(1).KonuBaslik, QString("Önceki"));
    // The header and the one item of the first document.
    QCOMPARE(list.rows.size(), std::size_t(2));
    QCOMPARE(list.rows[1][0], QString("Önceki"));
}

void FeedReaderTest::shrinkingDocumentShrinksList()
{
    NewsFeed feed;
    RecordingList list;
    feed.beginNewsFetch();
    feed.finishNewsFetch(news(newsDoc("3", item(1, "a") + item(2, "b") + item(3, "c"))), list);
    feed.beginNewsFetch();
    feed.finishNewsFetch(news(newsDoc("1", item(1, "yeni"))), list);
    // The header and one item: the rows for the two items that are gone must not stay behind.
    QCOMPARE(list.rows.size(), std::size_t(2));
    QCOMPARE(list.rows[1][0], QString("yeni"));
    QCOMPARE(feed.table().size(), std::size_t(2));
}

// Nothing here needs an event loop, so no application object is created.
QTEST_APPLESS_MAIN(FeedReaderTest)
#include "test_feedreader.moc"
