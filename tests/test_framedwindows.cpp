// The popup and the about box as Windows frames them (run under Wine): a
// fixed-size frame, with neither a sizing border nor a maximise box; the
// popup in the corner by that frame. And the news list as Windows draws it.
#include "feed/plaintext.h"
#include "windows/form1.h"
#include "windows/form2.h"
#include "windows/frmabout.h"
#include "windows/pageview.h"
#include "windows/processsetup.h"

#include <QHeaderView>
#include <QTableWidget>

#include <QApplication>
#include <QScreen>
#include <QTest>

#include <memory>

#include <windows.h>

using namespace pelkora;

class FramedWindowsTest : public QObject {
    Q_OBJECT
private slots:
    void fixedSizeFrames_data();
    void fixedSizeFrames();
    void popupIsPlacedByItsFrame();
    void listDrawsTextOfEveryScript();
};

void FramedWindowsTest::fixedSizeFrames_data()
{
    QTest::addColumn<bool>("popup");
    QTest::newRow("popup") << true;
    QTest::newRow("about box") << false;
}

void FramedWindowsTest::fixedSizeFrames()
{
    QFETCH(bool, popup);
    ViewProfile *profile = CreateViewProfile(this);
    std::unique_ptr<QWidget> window;
    if (popup)
        window = std::make_unique<Form2>(profile);
    else
        window = std::make_unique<FrmAbout>();
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get(), 20000));
    const LONG_PTR style = GetWindowLongPtrW(reinterpret_cast<HWND>(window->winId()), GWL_STYLE);
    QVERIFY2(style & WS_CAPTION, "no title bar");
    QVERIFY2(style & WS_SYSMENU, "no close button");
    QVERIFY2(!(style & WS_THICKFRAME), "a sizing border");
    QVERIFY2(!(style & WS_MAXIMIZEBOX), "a maximise box");
}

void FramedWindowsTest::popupIsPlacedByItsFrame()
{
    ViewProfile *profile = CreateViewProfile(this);
    Form2 popup(profile);
    popup.place(QGuiApplication::primaryScreen());
    popup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&popup, 20000));
    // The frame one sees: under Wine, which draws no invisible borders, the
    // window's whole rectangle, title and borders included.
    const auto frame = [&popup] {
        RECT r;
        GetWindowRect(reinterpret_cast<HWND>(popup.winId()), &r);
        return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
    };
    const QRect screen = popup.screen()->geometry();
    const QPoint wanted = PopupPosition(screen, frame().size());
    // A frame manager may still move it as it maps it: waited for, not assumed.
    QTRY_COMPARE_WITH_TIMEOUT(frame().topLeft(), wanted, 20000);
    QCOMPARE(frame().right(), screen.right());
    QVERIFY2(frame().height() > popup.height(), "no title bar counted");
}

// Titles in the scripts and symbols a publisher may write, as the resident
// sends them: each one isolated. The emoji and the isolate marks send the
// font engine through its fallbacks, the bitmap-only emoji font among them,
// and characters that no font has through every one of them.
void FramedWindowsTest::listDrawsTextOfEveryScript()
{
    Form1 news(CreateViewProfile(this));
    news.setupList();
    const QStringList titles { QStringLiteral("Yeni duyuru: İŞĞÜÇÖ ışğüçö"), QStringLiteral("Kutlama 🎉😀"),
        QStringLiteral("العربية"), QStringLiteral("עברית"), QStringLiteral("中文字符"), QStringLiteral("日本語"),
        QStringLiteral("한국어"), QStringLiteral("Ελληνικά"), QStringLiteral("∑ √ ∞ ⚠"),
        QStringLiteral("ᏣᎳᎩ ꦗꦮ ߒߞߏ"), QStringLiteral("Özel \uE000\uF8FF") }; // and characters no font has
    QList<QStringList> rows;
    for (const QString &title : titles)
        rows << QStringList { IsolatedText(title), IsolatedText(QStringLiteral("Genel")),
            IsolatedText(QStringLiteral("02.01.2027")), QString() };
    news.setRows(rows);
    news.show();
    QVERIFY(QTest::qWaitForWindowExposed(&news, 20000));
    QTableWidget *list = news.MSFlexGrid1;
    // Every row in view, so that each title is drawn.
    list->resize(list->width(), list->horizontalHeader()->height() + list->rowHeight(0) * (titles.size() + 1));
    const QImage drawn = list->viewport()->grab().toImage();
    // Row 1's cells hold dark text on the list's light background.
    for (int column = 0; column < 3; ++column) {
        const QRect cell = list->visualRect(list->model()->index(0, column)) & drawn.rect();
        int dark = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                dark += qGray(drawn.pixel(x, y)) < 110;
        QVERIFY2(dark >= 15, qPrintable(QStringLiteral("column %1: %2 dark pixels").arg(column + 1).arg(dark)));
    }
}

int main(int argc, char **argv)
{
    PrepareProcess({}); // as the window program starts: its font engine
    QApplication app(argc, argv);
    FramedWindowsTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_framedwindows.moc"
