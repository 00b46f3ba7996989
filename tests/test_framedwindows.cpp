// The popup and the about box as Windows frames them (run under Wine): a
// fixed-size frame, with neither a sizing border nor a maximise box.
#include "windows/form2.h"
#include "windows/frmabout.h"
#include "windows/pageview.h"

#include <QApplication>
#include <QTest>

#include <memory>

#include <windows.h>

using namespace pelkora;

class FramedWindowsTest : public QObject {
    Q_OBJECT
private slots:
    void fixedSizeFrames_data();
    void fixedSizeFrames();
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

QTEST_MAIN(FramedWindowsTest)
#include "test_framedwindows.moc"
