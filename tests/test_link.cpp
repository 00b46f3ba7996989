// The messages between the two programs: what goes in comes out, and what a
// broken or lying peer sends is refused rather than believed.
#include "link/message.h"

#include <QCborValue>
#include <QTest>
#include <QtEndian>

using namespace pelkora::link;

namespace {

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

void LinkTest::wholeStateComesOutAsItWent()
{
    WindowState s;
    s.listSetUp = true;
    s.rows = QList<QStringList> { { "Genel Kurul", "Duyuru", "16.01.2027", "" }, { "", "", "", "" },
        { "\u2068Fatura\u2069", "a\tb", "x\ny", "ç" } };
    s.currentRow = 2;
    s.scroll = -1;
    s.page = "about:<b>x</b>";
    s.icon = 1;
    s.newsPosition = QPoint(-12, 340);
    s.newsShown = false;
    s.popupPage = "about:y";
    s.popupShown = true;
    s.aboutShown = false;
    const auto m = roundTrip(s.message());
    QVERIFY(m);
    QCOMPARE(m->type, Msg::State);
    const auto back = WindowState::read(*m);
    QVERIFY(back);
    QCOMPARE(back->listSetUp, s.listSetUp);
    QCOMPARE(*back->rows, *s.rows);
    QCOMPARE(back->currentRow, s.currentRow);
    QCOMPARE(back->scroll, s.scroll);
    QCOMPARE(back->page, s.page);
    QCOMPARE(back->icon, s.icon);
    QCOMPARE(back->newsPosition, s.newsPosition);
    QCOMPARE(back->newsShown, s.newsShown);
    QCOMPARE(back->popupPage, s.popupPage);
    QCOMPARE(back->popupShown, s.popupShown);
    QCOMPARE(back->aboutShown, s.aboutShown);
}

void LinkTest::changeCarriesOnlyItsFields()
{
    WindowState whole;
    whole.rows = QList<QStringList> {};
    whole.page = "about:a";
    whole.scroll = 40;
    WindowState change;
    change.page = "about:b";
    const auto back = WindowState::read(*roundTrip(change.message()));
    QVERIFY(back && !back->rows && !back->scroll && back->page == "about:b");
    whole.merge(*back);
    QCOMPARE(whole.page, std::optional<QString>("about:b"));
    QCOMPARE(whole.scroll, std::optional<int>(40));
    QVERIFY(whole.rows && whole.rows->isEmpty()); // no rows is not "rows unchanged"
    QVERIFY(WindowState().empty() && !change.empty());
}

void LinkTest::separatorsNeverSplitACell()
{
    const QList<QStringList> rows { { "a\u001Fb", "c\u001Ed", "", "e" } };
    const auto back = SplitRows(JoinRows(rows));
    QVERIFY(back);
    QCOMPARE(*back, (QList<QStringList> { { "ab", "cd", "", "e" } }));
    QCOMPARE(SplitRows(QString())->size(), 0);
    QVERIFY(!SplitRows("a\u001Fb")); // a row of two cells
}

void LinkTest::brokenFramesAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("not CBOR") << frameOf("\xff\xff\xff");
    QTest::newRow("an array, not a map") << frameOf(QCborValue(QCborArray { 1, 2 }).toCbor());
    QTest::newRow("no type") << frameOf(QCborValue(QCborMap { { "row", 1 } }).toCbor());
    QTest::newRow("type out of range") << frameOf(QCborValue(QCborMap { { "t", 300 } }).toCbor());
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
    QVERIFY(reader.broken());
    QVERIFY(!reader.feed(Encode(Message(Msg::Ping)))); // and stays broken
    QVERIFY(!reader.next());
}

void LinkTest::fieldsOfTheWrongTypeReadAsMissing()
{
    Message m(Msg::RowClicked);
    m.fields.insert(QStringLiteral("row"), QStringLiteral("3"));
    m.fields.insert(QStringLiteral("url"), 5);
    m.fields.insert(QStringLiteral("big"), qint64(1) << 40);
    const auto back = roundTrip(m);
    QVERIFY(back);
    QVERIFY(!back->number("row"));
    QVERIFY(!back->text("url"));
    QVERIFY(!back->number("big"));
    QVERIFY(!back->number("missing"));
    // A state with one field of the wrong type is not applied at all.
    Message state(Msg::State);
    state.with("page", "about:x").fields.insert(QStringLiteral("newsShown"), 1);
    QVERIFY(!WindowState::read(*roundTrip(state)));
    state = Message(Msg::State).with("rows", "a\u001Fb\u001Fc"); // three cells
    QVERIFY(!WindowState::read(*roundTrip(state)));
}

QTEST_APPLESS_MAIN(LinkTest)
#include "test_link.moc"
