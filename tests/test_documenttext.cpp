// The bytes of a document before its elements are read: the encodings it
// may declare, and the characters XML allows.
#include "feed/newsdocument.h"

#include <QTest>

using namespace pelkora;

class DocumentTextTest : public QObject {
    Q_OBJECT
private slots:
    void readsDeclaredEncodings_data();
    void readsDeclaredEncodings();
    void readsOnlyXmlCharacters_data();
    void readsOnlyXmlCharacters();
};

void DocumentTextTest::readsDeclaredEncodings_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("title"); // empty: refused
    QTest::addColumn<QString>("reason");
    // The title bytes go in unchanged, so a row is free to use whatever encoding it likes in the
    // body. KonuSayisi is 1 and the one item is KonuSira1, which is why the title is later looked
    // up at index 1.
    auto doc = [](const QByteArray &decl, const QByteArray &title) {
        return decl + "<Values><KonuSayisi>1</KonuSayisi><KonuSira1><KonuBaslik>" + title
            + "</KonuBaslik></KonuSira1></Values>";
    };
    QTest::newRow("utf-8 undeclared") << doc("", "\xc5\x9fi\xc5\x9f") << "şiş"
                                      << "";
    // 0xe7 is ç in Latin-1. The literal is split because a hex escape takes in every hex digit
    // that follows, and the a of "ay" is one.
    QTest::newRow("latin1") << doc("<?xml version='1.0' encoding='ISO-8859-1'?>",
        "\xe7"
        "ay") << "çay"
                            << "";
    // 0xfe is ş in windows-1254 but þ in Latin-1, so a reader that mixed up the two would fail
    // here.
    QTest::newRow("windows-1254") << doc("<?xml version=\"1.0\" encoding=\"windows-1254\"?>", "\xfei\xfe") << "şiş"
                                  << "";
    // Blanks around the equals sign are legal in an XML declaration and must not hide the encoding
    // name.
    QTest::newRow("iso-8859-9") << doc("<?xml version=\"1.0\" encoding = \"ISO-8859-9\"?>", "I\xfd\xf0\xfdk") << "Iığık"
                                << "";
    const QString utf16 = QString::fromUtf8(doc("<?xml version=\"1.0\" encoding=\"UTF-16\"?>",
        "\xc3\xa7"
        "ay"));
    // FF FE is the little-endian byte order mark. The code units are copied as they lie in memory,
    // two bytes each, so mark and text agree on a little-endian host.
    QByteArray wide("\xff\xfe");
    wide += QByteArray(reinterpret_cast<const char *>(utf16.utf16()), utf16.size() * 2);
    QTest::newRow("utf-16 with BOM") << wide << "çay"
                                     << "";
    QTest::newRow("utf-16 declared, 8-bit body") << doc("<?xml version=\"1.0\" encoding=\"UTF-16\"?>", "x") << ""
                                                 << "declared as utf-16";
    QTest::newRow("invalid utf-8") << doc("<?xml version=\"1.0\"?>\n", "\xfei\xfe") << ""
                                   << "not valid UTF-8 at line 2";
    // C0 BC would decode to U+003C, the less-than sign, if a decoder accepted two bytes for a
    // character that fits in one.
    QTest::newRow("overlong utf-8") << doc("", "\xc0\xbc") << ""
                                    << "not valid UTF-8";
    QTest::newRow("unknown encoding") << doc("<?xml version=\"1.0\" encoding=\"x-yok\"?>", "x") << ""
                                      << "unsupported encoding x-yok";
}

void DocumentTextTest::readsOnlyXmlCharacters_data()
{
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QString>("shown"); // empty: refused, with the place
    QTest::newRow("reference to NUL") << QByteArray("once&#0;sonra") << "";
    QTest::newRow("reference to a surrogate") << QByteArray("&#xD800;") << "";
    QTest::newRow("reference past Unicode") << QByteArray("&#x110000;") << "";
    // 65536 behind leading zeros is U+10000, which XML allows. The second reference is the bad
    // one, with a value that does not fit in 32 bits.
    QTest::newRow("reference with many digits") << QByteArray("&#00000000000000000000000065536;x&#99999999999;") << "";
    QTest::newRow("reference to U+FFFF") << QByteArray("&#xFFFF;") << "";
    QTest::newRow("raw U+0001") << QByteArray("a\x01b") << "";
    QTest::newRow("raw ESC") << QByteArray("a\x1b[31m") << "";
    QTest::newRow("raw U+FFFE") << QByteArray("a\xef\xbf\xbe") << "";
    QTest::newRow("raw control in CDATA") << QByteArray("<![CDATA[a\x01]]>") << "";
    // The carriage return is written as a reference because an XML parser turns a raw one into a
    // line feed.
    QTest::newRow("tab, line feed, carriage return") << QByteArray("a\tb&#10;c&#13;d") << "a\tb\nc\rd";
    // The same character twice, as raw UTF-8 and as a reference. Each takes two UTF-16 code units
    // in the QString.
    QTest::newRow("beyond the BMP") << QByteArray("\xf0\x9f\x93\xb0&#x1F4F0;") << "📰📰";
    QTest::newRow("last allowed") << QByteArray("&#xFFFD;&#x10FFFF;") << QString::fromUcs4(U"\uFFFD\U0010FFFF");
    // CDATA holds no references, so these four characters are plain text and not a NUL.
    QTest::newRow("reference text in CDATA") << QByteArray("<![CDATA[&#0;]]>") << "&#0;";
    QTest::newRow("reference text in a comment") << QByteArray("x<!-- &#0; -->y") << "xy";
}

void DocumentTextTest::readsOnlyXmlCharacters()
{
    QFETCH(QByteArray, title);
    QFETCH(QString, shown);
    const QByteArray body = "<Values>\n<KonuSayisi>1</KonuSayisi><KonuSira1>\n <KonuBaslik>" + title
        + "</KonuBaslik></KonuSira1></Values>";
    const NewsReadResult read = ReadNewsDocument(body);
    if (shown.isEmpty()) {
        QVERIFY(!read.document);
        QVERIFY2(read.reason.contains("a character XML does not allow at line 3, column"), qPrintable(read.reason));
    } else {
        QVERIFY2(read.document, qPrintable(read.reason));
        QCOMPARE(read.document->items.at(1).KonuBaslik, shown);
    }
    // The status document is read by the same rules.
    const StatusReadResult status
        = ReadStatusDocument("<Values><DataChangeStatus>5" + title + "</DataChangeStatus></Values>");
    // The leading 5 is enough for a counter whatever text follows it, so a missing counter means
    // that the characters were refused.
    QCOMPARE(status.counter.has_value(), !shown.isEmpty());
}

void DocumentTextTest::readsDeclaredEncodings()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, title);
    QFETCH(QString, reason);
    const NewsReadResult read = ReadNewsDocument(body);
    // An empty title marks a refused body. The reason is then matched by a fragment, so its full
    // wording may change.
    if (title.isEmpty()) {
        QVERIFY(!read.document);
        QVERIFY2(read.reason.contains(reason), qPrintable(read.reason));
    } else {
        QVERIFY2(read.document, qPrintable(read.reason));
        QCOMPARE(read.document->items.at(1).KonuBaslik, title);
    }
}

QTEST_APPLESS_MAIN(DocumentTextTest)
#include "test_documenttext.moc"
