#pragma once
#include <QObject>
#include <QTimer>

#include <functional>

namespace pelkora {

// What the watchdog needs of a page: the view's engine page in the program,
// a stand-in in its test.
class WatchedPage {
public:
    virtual ~WatchedPage() = default;
    // Loads the page given last, numbered serial, with its script or without.
    virtual void load(int serial, bool script) = 0;
    // Asks the renderer which page it shows (its serial, 0 for none); the
    // answer comes from the event loop, or never from a renderer stuck in a
    // script.
    virtual void askShownPage(std::function<void(int serial)> answer) = 0;
    // Ends the renderer; false where there is none to end.
    virtual bool endRenderer() = 0;
};

// Keeps a page's renderer answering. While the page's script runs, the
// renderer is asked which page it shows, a second after each load and then
// once per hang timeout; one that has not answered within the hang timeout
// is stuck in a script and is ended, and
// the page is loaded again in a fresh renderer: once more with script when
// the stuck page may not have been the one given last, without script
// otherwise. A renderer that dies by itself gets the page again, without
// script once the same page has crashed it twice.
class RendererWatchdog : public QObject {
public:
    explicit RendererWatchdog(WatchedPage &page, QObject *parent = nullptr);
    void setHangTimeout(int ms) { hangTimeoutMs_ = ms; }
    void setFirstQuestionDelay(int ms) { firstQuestionMs_ = ms; }

    // A new page is given: it loads, with script.
    void pageGiven();
    // The engine started or finished a load (an answer may be lost in one).
    void loadEvent() { ++loadEvents_; }
    // The engine says the renderer ended (crashed, or ended by this watchdog).
    void rendererGone();

    int serial() const { return serial_; }
    bool scriptRuns() const { return scriptRuns_; }
    // How often the renderer has said which page it shows.
    int answers() const { return answers_; }
    // Counts the renderers the page has had: an answer asked of an earlier
    // one counts for nothing.
    int generation() const { return generation_; }

private:
    void load(bool script);
    void probe();

    WatchedPage &page_;
    int hangTimeoutMs_ = 5000;
    int firstQuestionMs_ = 1000; // after a load
    QTimer probeTimer_;
    int serial_ = 0; // of the page given last
    bool scriptRuns_ = true;
    int generation_ = 0; // of the renderer: answers from a dead one are ignored
    bool probing_ = false; // a question is out and not answered yet
    int loadEvents_ = 0; // loads started and finished, to tell a lost answer from none
    int probeLoadEvents_ = 0;
    int answers_ = 0;
    int confirmedPage_ = 0; // the page the renderer said it showed, last time it answered
    int retriedPage_ = 0; // given a fresh renderer with script after a hang once
    enum class Recovery { None, WithScript, WithoutScript };
    Recovery hangRecovery_ = Recovery::None;
    int crashedPage_ = 0;
};

} // namespace pelkora
