// The messages between the two programs: what goes in comes out, and what a
// broken or lying peer sends is refused rather than believed.
#include "link/message.h"

#include <QCborValue>
#include <QTest>
#include <QtEndian>

using namespace pelkora::link;

namespace {

// Sends a message through Encode and FrameReader and returns what comes out, or nothing if no
// message or more than one does. Slices of three bytes cut even the four-byte length in two, so
// the reader has to keep partial input between calls.
std::optional<Message> roundTrip(const Message &m)
{
    FrameReader reader;
    const QByteArray frame = Encode(m);
    // However the bytes are cut, the message comes out once.
    for (qsizetype i = 0; i < frame.size(); i += 3)
        reader.feed(frame.mid(i, 3));
    auto out = reader.next();
    if (reader.next())
        return std::nullopt;
    return out;
}

// Puts the four-byte big-endian length before a body, counting the body only: three bytes ff give
// 00 00 00 03 ff ff ff. Tests use it to send bodies that are no proper message.
QByteArray frameOf(const QByteArray &body)
{
    QByteArray frame(4, '\0');
    qToBigEndian(static_cast<quint32>(body.size()), frame.data());
    return frame + body;
}

} // namespace

class LinkTest : public QObject {
    Q_OBJECT
private slots:
    void wholeStateComesOutAsItWent();
    void changeCarriesOnlyItsFields();
    void separatorsNeverSplitACell();
    void brokenFramesAreRefused_data();
    void brokenFramesAreRefused();
    void fieldsOfTheWrongTypeReadAsMissing();
};

namespace {

// A value for each kind of field, so that every field, a new one too, is set.
void sample(std::optional<bool> &v, int n)
{
    // The overload is picked by the field's type, and a reference to an optional allows no
    // conversion, so a field of a new type does not compile until it gets a sample here.
    v = n % 2 == 0;
}
void sample(std::optional<int> &v, int n)
{
    // Always negative and different for each n, so a lost sign or two mixed-up fields show.
    v = -1 - n;
}
void sample(std::optional<QString> &v, int n)
{
    v = QStringLiteral("about:<b>%1</b> ç \u2068x\u2069").arg(n);
}
void sample(std::optional<QPoint> &v, int n)
{
    v = QPoint(-12 - n, 340 + n);
}
void sample(std::optional<QList<int>> &v, int n)
{
    v = QList<int> { 323, 53, n, 0 };
}
void sample(std::optional<QList<QStringList>> &v, int)
{
    // A row has four cells. Empty cells, a wholly empty row, and a tab and a newline inside cells
    // must survive the joining into one string.
    v = QList<QStringList> { { "Genel Kurul", "Duyuru", "16.01.2027", "" }, { "", "", "", "" },
        { "\u2068Fatura\u2069", "a\tb", "x\ny", "ç" } };
}

} // namespace

void LinkTest::wholeStateComesOutAsItWent()
{
    WindowState s;
    int n = 0;
    // n counts the fields as they are filled, which gives the number the message is checked
    // against below. Two fields sharing a name would leave the message with fewer.
    WindowState::forEachField([&](const char *, auto member) { sample(s.*member, n++); });
    const auto m = roundTrip(s.message());
    QVERIFY(m);
    QCOMPARE(m->type, Msg::State);
    QCOMPARE(m->fields.size(), n); // one named field each
    const auto back = WindowState::read(*m);
    QVERIFY(back);
    // Compared one by one before the whole, so that a failure names the field.
    WindowState::forEachField([&](const char *name, auto member) {
        QVERIFY2((*back).*member == s.*member, name);
    });
    QVERIFY(*back == s);
    WindowState merged;
    merged.merge(*back);
    QVERIFY(merged == s);
}

void LinkTest::changeCarriesOnlyItsFields()
{
    WindowState whole;
    // Set, but to an empty list, which differs from a field that is not set.
    whole.rows = QList<QStringList> {};
    whole.page = "about:a";
    whole.listScrollY = 40;
    WindowState change;
    change.page = "about:b";
    const auto back = WindowState::read(*roundTrip(change.message()));
    QVERIFY(back && !back->rows && !back->listScrollY && back->page == "about:b");
    // Merging overwrites only what the change has set: the page is replaced, while the scroll
    // position stays 40.
    whole.merge(*back);
    QCOMPARE(whole.page, std::optional<QString>("about:b"));
    QCOMPARE(whole.listScrollY, std::optional<int>(40));
    QVERIFY(whole.rows && whole.rows->isEmpty()); // no rows is not "rows unchanged"
    QVERIFY(WindowState().empty() && !change.empty());
}

void LinkTest::separatorsNeverSplitACell()
{
    const QList<QStringList> rows { { "a\u001Fb", "c\u001Ed", "", "e" } };
    const auto back = SplitRows(JoinRows(rows));
    QVERIFY(back);
    QCOMPARE(*back, (QList<QStringList> { { "ab", "cd", "", "e" } }));
    // An empty string means no rows, not one row with an empty cell.
    QCOMPARE(SplitRows(QString())->size(), 0);
    QVERIFY(!SplitRows("a\u001Fb")); // a row of two cells
}

void LinkTest::brokenFramesAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The length is right but ff cannot begin a CBOR value.
    QTest::newRow("not CBOR") << frameOf("\xff\xff\xff");
    QTest::newRow("an array, not a map") << frameOf(QCborValue(QCborArray { 1, 2 }).toCbor());
    QTest::newRow("no type") << frameOf(QCborValue(QCborMap { { "row", 1 } }).toCbor());
    QTest::newRow("type out of range") << frameOf(QCborValue(QCborMap { { "t", 300 } }).toCbor());
    // Only the length is sent, with no body after it, so the reader must refuse on the length
    // alone instead of waiting for the rest.
    QByteArray huge(4, '\0');
    qToBigEndian(MaxFrameBytes + 1, huge.data());
    QTest::newRow("longer than any frame may be") << huge;
}

void LinkTest::brokenFramesAreRefused()
{
    QFETCH(QByteArray, bytes);
    FrameReader reader;
    reader.feed(bytes);
    QVERIFY(!reader.next());
    // next() returns nothing for an unfinished frame too; broken() tells the two apart.
    QVERIFY(reader.broken());
    QVERIFY(!reader.feed(Encode(Message(Msg::Ping)))); // and stays broken
    QVERIFY(!reader.next());
}

void LinkTest::fieldsOfTheWrongTypeReadAsMissing()
{
    Message m(Msg::RowClicked);
    m.fields.insert(QStringLiteral("row"), QStringLiteral("3"));
    m.fields.insert(QStringLiteral("url"), 5);
    // 2 to the power 40 does not fit in an int, and cut to 32 bits it would read as 0, a
    // believable row number.
    m.fields.insert(QStringLiteral("big"), qint64(1) << 40);
    const auto back = roundTrip(m);
    QVERIFY(back);
    QVERIFY(!back->number("row"));
    QVERIFY(!back->text("url"));
    QVERIFY(!back->number("big"));
    QVERIFY(!back->number("missing"));
    // A state with one field of the wrong type is not applied at all.
    Message state(Msg::State);
    // The page field is well formed, yet the integer 1 in newsShown makes read refuse the whole
    // state.
    state.with("page", "about:x").fields.insert(QStringLiteral("newsShown"), 1);
    QVERIFY(!WindowState::read(*roundTrip(state)));
    state = Message(Msg::State).with("rows", "a\u001Fb\u001Fc"); // three cells
    QVERIFY(!WindowState::read(*roundTrip(state)));
    state = Message(Msg::State);
    // Two elements as a point needs, but the second is text.
    state.fields.insert(QStringLiteral("popupPosition"), QCborArray { 1, "2" });
    QVERIFY(!WindowState::read(*roundTrip(state)));
    state = Message(Msg::State);
    QCborArray many;
    // Each number is a proper int, so it is the count of 65 alone that is refused.
    for (int i = 0; i < 65; ++i)
        many.append(i);
    state.fields.insert(QStringLiteral("columnWidths"), many);
    QVERIFY(!WindowState::read(*roundTrip(state)));
}

QTEST_APPLESS_MAIN(LinkTest)
#include "test_link.moc"
