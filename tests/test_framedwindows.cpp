// The popup and the about box as Windows frames them (run under Wine): a
// fixed-size frame, with neither a sizing border nor a maximise box; the
// popup in the corner by that frame.
#include "windows/form2.h"
#include "windows/frmabout.h"
#include "windows/pageview.h"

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
    popup.place();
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

QTEST_MAIN(FramedWindowsTest)
#include "test_framedwindows.moc"
