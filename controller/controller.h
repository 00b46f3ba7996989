#pragma once
#include "controller/ports.h"
#include "feed/newsfeed.h"

#include <QElapsedTimer>
#include <QString>

namespace pelkora {

struct Intervals {
    int pollMs = 60000;
    int ticksPerCheck = 5;
    int blinkMs = 2000;
    // After the network comes back or the machine wakes: the check comes
    // this long after (addresses and names settle first), at most once per gap.
    int earlyCheckDelayMs = 3000;
    int earlyCheckGapMs = 60000;
};

// Tray message numbers the tray's activations stand for.
inline constexpr int WM_LBUTTONDOWN = 513;
inline constexpr int WM_LBUTTONDBLCLK = 515;
inline constexpr int WM_RBUTTONDOWN = 516;

// The program's state and its cycles: startup and shutdown, the poll cycle
// and the attention cycle. Owns no widget; the owner passes in the shell, the
// two timers and the fetches, and routes their events to the handlers here.
// Its names (OkunduBilgisi, PollTicks, the Form_* handlers, ...) are the old
// program's; docs/glossary.md says what each one is.
class Controller {
public:
    Controller(ShellPort &shell, Timer &timer1, Timer &timer2, FetchPort &fetch, Intervals intervals = {});

    void Form_Load();
    // Returns whether the news window may close; otherwise it was hidden.
    bool Form_Unload();
    void Kapat_Click();
    void Timer1_Timer();
    void Timer2_Timer();
    void AcknowledgeAlert();
    void Ac_Click();
    void MSFlexGrid1_Click(int clickedRow = 0);
    void Form2_Unload();
    void Form_MouseMove(int message);
    // The network came back, or the machine woke up: the status check comes
    // within seconds instead of up to five minutes later, and the five-minute
    // cycle starts again from it. Not while an alert waits for its
    // acknowledgement (no check runs then), nor more than once per gap.
    void ConnectivityReturned();

    bool checking() const { return checking_; }
    const NewsFeed &feed() const { return feed_; }

    // The read flag: 1 no unread alert, 0 an alert raised and not yet acknowledged.
    qint16 OkunduBilgisi = 0;
    // -1 once the exit command runs: the news window may then really close.
    qint16 ExitRequested = 0;
    // -1 tells the row handler to take the list's current row instead of the
    // clicked one (startup and the open command); the handler sets it back to 0.
    qint16 UseCurrentRow = 0;
    // The change counter accepted at the last alert; a larger one is news.
    qint64 LastChangeStatus = 0;
    // The alert page of the newest item, built when the alert was raised.
    QString AlertPage;
    // The blink's phase: empty before the first blink tick, "logo1" or "logo2".
    QString IconPhase;
    // Poll ticks since the last check, 1 to 5: the fifth runs the status check.
    qint16 PollTicks = 0;

private:
    void fetchThen(Document which, std::function<void(const FetchOutcome &)> then);
    void LoadNewsList(std::function<void()> done);
    void ReadChangeStatus(std::function<void(qint64)> done);
    void acceptChange(qint64 counter);
    void endCheck();

    ShellPort &shell_;
    Timer &timer1_;
    Timer &timer2_;
    FetchPort &fetch_;
    Intervals intervals_;
    NewsFeed feed_;
    bool checking_ = false;
    bool earlyCheck_ = false; // Timer1 runs at the early check's delay
    QElapsedTimer sinceEarlyCheck_;
};

} // namespace pelkora
