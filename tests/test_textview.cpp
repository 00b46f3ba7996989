// The page view of builds without an HTML engine: only a person's click on
// a link sends an address out, and the page loads nothing.
#include "feed/itempage.h"
#include "windows/pageview.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

using namespace pelkora;

class TextViewTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void onlyClickedLinksGoOut_data();
    void onlyClickedLinksGoOut();
    void loadsNothingAndRunsNoScript();
    void anyDetailPaintsAtOnce_data();
    void anyDetailPaintsAtOnce();

private:
    ViewProfile *profile_ = nullptr;
    PageView *view_ = nullptr;
};

namespace {

const QString OwnLink = QStringLiteral("http://oda.example/duyuru/3?a=1&b='x'");
const QString Detail = QStringLiteral("<p>Sınav <a href=\"https://oda.example/ek.pdf\">ek</a> "
                                      "<a href=\"javascript:alert(1)\">betik</a> "
                                      "<a href=\"file:///C:/Windows/win.ini\">dosya</a> düz metin</p>"
                                      "<img src=\"file:///C:/Windows/win.ini\"><img src=\"http://127.0.0.1:9/iz.png\">"
                                      "<script>document.title = 'yazıldı'</script>");

// Where the text that a link (or plain text) shows is, in the viewport.
QPoint pointOf(PageView *view, const QString &text)
{
    QTextDocument *doc = view->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const qsizetype at = f.text().indexOf(text);
            if (at < 0)
                continue;
            QTextCursor c(doc);
            c.setPosition(f.position() + int(at) + 1);
            return view->cursorRect(c).center();
        }
    return { -1, -1 };
}

} // namespace

void TextViewTest::init()
{
    profile_ = CreateViewProfile(nullptr);
    view_ = new PageView(profile_, nullptr);
    view_->resize(500, 300);
    view_->show();
    QVERIFY(QTest::qWaitForWindowExposed(view_));
    const NewsItem item { OwnLink, "Başlık", "Duyuru", "01.01.2027", Detail };
    view_->navigate(ItemPage(item, PageVariant::List));
}

void TextViewTest::cleanup()
{
    delete view_;
    delete profile_;
}

void TextViewTest::onlyClickedLinksGoOut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("opened");
    QTest::newRow("the item's text opens its own link, as written") << "Detay için" << OwnLink;
    QTest::newRow("a link in the detail opens its href") << "ek" << "https://oda.example/ek.pdf";
    QTest::newRow("script address") << "betik" << "";
    QTest::newRow("local file") << "dosya" << "";
    QTest::newRow("plain text") << "düz metin" << "";
}

void TextViewTest::onlyClickedLinksGoOut()
{
    QFETCH(QString, text);
    QFETCH(QString, opened);
    QSignalSpy spy(view_, &PageView::openInBrowser);
    const QPoint at = pointOf(view_, text);
    QVERIFY2(at.x() >= 0, qPrintable(text));
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, at);
    if (opened.isEmpty()) {
        QCOMPARE(spy.count(), 0);
    } else {
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toUrl(), QUrl(opened));
    }
    // A press on one link and the release elsewhere is no click.
    spy.clear();
    QTest::mousePress(view_->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(view_->viewport(), Qt::LeftButton, {}, pointOf(view_, "Sınav"));
    QCOMPARE(spy.count(), 0);
}

void TextViewTest::loadsNothingAndRunsNoScript()
{
    QCOMPARE(view_->currentPage().left(6), QString("about:"));
    QVERIFY(!view_->scriptRuns());
    const QString shown = view_->toPlainText();
    QVERIFY(shown.contains("Detay için tıklayınız."));
    QVERIFY(!shown.contains("function foo"));
    QVERIFY(!shown.contains(OwnLink));
    // The document reads a local file itself unless the view answers for it.
    QTemporaryFile local;
    QVERIFY(local.open() && local.write("gizli") == 5 && local.flush());
    for (const QUrl &image : { QUrl("file:///C:/Windows/win.ini"), QUrl("http://127.0.0.1:9/iz.png"),
             QUrl::fromLocalFile(local.fileName()) })
        QVERIFY2(view_->document()->resource(QTextDocument::ImageResource, image).toByteArray().isEmpty(),
            qPrintable(image.toString()));
}

void TextViewTest::anyDetailPaintsAtOnce_data()
{
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("shows"); // a text the painted page holds
    // A red picture on this machine: named by its path it must not be read
    // (nor would /dev/stdin be, which never ends).
    QTest::newRow("picture named by a local path") << "<img src=\"RED\"> yazı" << "yazı";
    QTest::newRow("picture named by a file address") << "<img src=\"file://RED\"> yazı" << "yazı";
    QTest::newRow("picture named by a device that never ends") << "<img src=\"/dev/stdin\"> yazı" << "yazı";
    QString nested;
    for (int i = 0; i < 20; ++i)
        nested += "<table><tr><td>";
    nested += "iç";
    for (int i = 0; i < 20; ++i)
        nested += "</td></tr></table>";
    QTest::newRow("20 nested tables") << nested << "iç";
    QString big = "<table>";
    for (int r = 0; r < 15000; ++r) {
        big += "<tr>";
        for (int c = 0; c < 10; ++c)
            big += "<td>h</td>";
        big += "</tr>";
    }
    big += "</table>son";
    QTest::newRow("150 000 cells") << big << "son";
    // Every unclosed element makes the reader's work for the next one longer.
    QTest::newRow("65 536 unclosed elements") << QString("<b>x").repeated(65536) + "<script>gizli</script>son"
                                              << "x x son";
    // Shapes whose layout time grows with the square of a line: shown as
    // their text, broken to the pane's width.
    const QString asText = QStringLiteral("sade metin");
    QTest::newRow("one word of 4 MiB") << QString(4 << 20, u'x') << asText;
    QTest::newRow("one word of 250 KiB") << QString(250 * 1024, u'x') << asText;
    QTest::newRow("one <pre> line of 4 MiB") << "<pre>" + QString("satır ").repeated(700000) + "</pre>" << asText;
    QTest::newRow("huge font, spacing and margins")
        << QString("<p style=\"font-size:99999999px;letter-spacing:9999px;margin-left:99999px\">Sınav</p>").repeated(500)
        << asText;
    QTest::newRow("100 000 U+202E") << QString(100000, QChar(0x202E)) + "metin" << asText;
    QTest::newRow("combining marks, 4 MiB") << "a" + QString(4 << 20, QChar(0x0301)) << asText;
}

// Whatever the detail, it shows and paints within a bound a loaded machine
// keeps (a page that never painted kept its popup from closing).
void TextViewTest::anyDetailPaintsAtOnce()
{
    QFETCH(QString, detail);
    QFETCH(QString, shows);
    QTemporaryDir dir;
    const QString red = dir.filePath("kirmizi.png");
    QImage square(40, 40, QImage::Format_RGB32);
    square.fill(Qt::red);
    QVERIFY(square.save(red));
    detail.replace("RED", red);
    const NewsItem item { OwnLink, "Başlık", "Duyuru", "01.01.2027", detail };
    QElapsedTimer clock;
    clock.start();
    view_->navigate(ItemPage(item, PageVariant::List));
    const QImage painted = view_->grab().toImage();
    const qint64 took = clock.elapsed();
    qInfo("shown and painted in %lld ms", static_cast<long long>(took));
    QVERIFY(!painted.isNull());
    QVERIFY2(took < 10000, qPrintable(QString::number(took)));
    bool anyRed = false;
    for (int y = 0; y < painted.height() && !anyRed; ++y)
        for (int x = 0; x < painted.width() && !anyRed; ++x)
            anyRed = painted.pixelColor(x, y) == QColor(Qt::red);
    QVERIFY2(!anyRed, "a picture was read from a local file");
    QVERIFY(view_->toPlainText().contains(shows));
    QVERIFY(!view_->toPlainText().contains("gizli")); // a script's text is no text of the page
    QVERIFY(view_->toPlainText().contains("Detay için tıklayınız."));
    QCOMPARE(view_->horizontalScrollBar()->maximum(), 0); // no line wider than the pane
}

QTEST_MAIN(TextViewTest)
#include "test_textview.moc"
