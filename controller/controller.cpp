#include "controller/controller.h"

#include "feed/itempage.h"

#include <cmath>

namespace pelkora {

Controller::Controller(ShellPort &shell, Timer &timer1, Timer &timer2, FetchPort &fetch, Intervals intervals)
    : shell_(shell), timer1_(timer1), timer2_(timer2), fetch_(fetch), intervals_(intervals)
{
}

void Controller::Form_Load()
{
    shell_.trayInstall();
    OkunduBilgisi = 1;
    ExitRequested = 0;
    shell_.setupList();
    UseCurrentRow = -1;
    shell_.navigateDetail(QString::fromLatin1(PlaceholderPage));
    // This runs after a failed fetch as well, so polling starts even when the server could not be
    // reached.
    LoadNewsList([this] {
        shell_.setCurrentRow(1);
        UseCurrentRow = -1;
        MSFlexGrid1_Click();
        PollTicks = 1;
        timer1_.setInterval(intervals_.pollMs);
        timer2_.setInterval(0);
        shell_.startupFinished();
    });
}

bool Controller::Form_Unload()
{
    if (ExitRequested == 0) {
        shell_.hideNewsWindow();
        return false;
    }
    shell_.closePopup();
    // The timers end with the news window, whatever the popup's closing set.
    timer1_.setInterval(0);
    timer2_.setInterval(0);
    return true;
}

void Controller::Kapat_Click()
{
    shell_.trayDelete();
    // Set before closeNewsWindow: its close request comes back to Form_Unload, which only hides
    // the window while this is 0.
    ExitRequested = -1;
    // A fetch still waiting is dropped: none of it runs after the window closed.
    fetch_.abandon();
    checking_ = false;
    shell_.closeNewsWindow();
}

void Controller::fetchThen(Document which, std::function<void(const FetchOutcome &)> then)
{
    // After the exit command nothing of a fetch runs, even if an outcome arrives.
    auto guarded = [this, then](const FetchOutcome &outcome) {
        if (ExitRequested == 0)
            then(outcome);
    };
    // A refused fetch still runs then, with a failure. Otherwise a check would not reach endCheck,
    // checking_ would stay true and Timer1_Timer would drop all later ticks.
    if (!fetch_.fetch(which, guarded))
        then(FetchOutcome::Failed(QStringLiteral("another fetch is waiting")));
}

void Controller::LoadNewsList(std::function<void()> done)
{
    feed_.beginNewsFetch();
    fetchThen(Document::News, [this, done](const FetchOutcome &outcome) {
        feed_.finishNewsFetch(outcome, shell_);
        done();
    });
}

void Controller::ReadChangeStatus(std::function<void(qint64)> done)
{
    fetchThen(Document::Status, [this, done](const FetchOutcome &outcome) { done(feed_.finishStatusFetch(outcome)); });
}

void Controller::ConnectivityReturned()
{
    // Polling runs only while no alert waits; an early check already coming,
    // or one within the gap, is enough.
    if (ExitRequested != 0 || checking_ || earlyCheck_ || timer1_.interval() == 0)
        return;
    if (sinceEarlyCheck_.isValid() && sinceEarlyCheck_.elapsed() < intervals_.earlyCheckGapMs)
        return;
    sinceEarlyCheck_.start();
    earlyCheck_ = true;
    PollTicks = static_cast<qint16>(intervals_.ticksPerCheck);
    timer1_.setInterval(intervals_.earlyCheckDelayMs);
}

void Controller::Timer1_Timer()
{
    if (earlyCheck_) {
        // The early tick is the check; the minute's ticks go on from it.
        earlyCheck_ = false;
        if (ExitRequested == 0 && timer1_.interval() != 0)
            timer1_.setInterval(intervals_.pollMs);
    }
    // A tick while a check still waits is dropped: never two fetches at once.
    if (checking_ || ExitRequested != 0)
        return;
    if (PollTicks != intervals_.ticksPerCheck) {
        ++PollTicks;
        return;
    }
    checking_ = true;
    ReadChangeStatus([this](qint64 counter) {
        if (counter <= LastChangeStatus) {
            endCheck();
            return;
        }
        LoadNewsList([this, counter] {
            if (feed_.FeedLoaded == -1)
                acceptChange(counter);
            endCheck();
        });
    });
}

void Controller::endCheck()
{
    PollTicks = 1;
    checking_ = false;
}

void Controller::acceptChange(qint64 counter)
{
    LastChangeStatus = counter;
    OkunduBilgisi = 0;
    timer2_.setInterval(intervals_.blinkMs);
    timer1_.setInterval(0);
    AlertPage = ItemPage(feed_.table().back(), PageVariant::Alert);
    shell_.navigateDetail(AlertPage);
}

void Controller::Timer2_Timer()
{
    // An empty phase takes the else branch, so the first blink shows ICON1.
    if (IconPhase == QLatin1String("logo1")) {
        shell_.setWindowIcon(Icon::ICON2);
        IconPhase = QStringLiteral("logo2");
    } else {
        shell_.setWindowIcon(Icon::ICON1);
        IconPhase = QStringLiteral("logo1");
    }
    if (!shell_.popupVisible() && OkunduBilgisi == 0) {
        shell_.showPopup(AlertPage);
        IconPhase = QStringLiteral("logo1");
    }
    if (OkunduBilgisi == 1)
        AcknowledgeAlert();
    shell_.trayUpdate();
}

// Can be repeated without harm, as it sets fixed values, but each call begins a new full poll
// interval.
void Controller::AcknowledgeAlert()
{
    OkunduBilgisi = 1;
    shell_.setWindowIcon(Icon::ICON1);
    shell_.trayUpdate();
    timer2_.setInterval(0);
    timer1_.setInterval(intervals_.pollMs);
}

void Controller::Ac_Click()
{
    if (timer2_.interval() != 0 && !shell_.popupVisible()) {
        // An alert whose popup never opened: stopping the blinking alone would
        // leave polling stopped for good, so the open command acknowledges it.
        AcknowledgeAlert();
    } else {
        OkunduBilgisi = 1;
        timer2_.setInterval(0);
        OkunduBilgisi = 0;
    }
    shell_.showNewsWindow();
    shell_.setCurrentRow(1);
    UseCurrentRow = -1;
    MSFlexGrid1_Click();
}

void Controller::MSFlexGrid1_Click(int clickedRow)
{
    const bool fromCurrent = UseCurrentRow != 0;
    const int r = fromCurrent ? shell_.currentRow() : clickedRow;
    // The list shows the newest item first and the table holds it last, so the row is mirrored:
    // with an ItemCount of 10, row 1 gives 10 and row 10 gives 1.
    const double n = std::nearbyint((feed_.ItemCount() + 1) - r);
    // Keeps n within 16 bits; written as a negation, the test also refuses a NaN.
    if (!(n >= -32768 && n <= 32767))
        return;
    if (fromCurrent)
        UseCurrentRow = 0;
    if (!feed_.hasTable())
        return;
    if (const auto page = ItemPage(feed_.table(), static_cast<qint64>(n), PageVariant::List))
        shell_.navigateDetail(*page);
}

void Controller::Form2_Unload()
{
    AcknowledgeAlert();
}

void Controller::Form_MouseMove(int message)
{
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        Ac_Click();
        break;
    case WM_RBUTTONDOWN:
        // The menu itself is shown by the tray at the pointer.
        shell_.bringNewsWindowForward();
        break;
    default:
        break;
    }
}

} // namespace pelkora
