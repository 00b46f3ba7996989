// The watch over a page's renderer, against a stand-in page whose renderer
// answers, gets stuck or crashes when the test says.
#include "windows/rendererwatchdog.h"

#include <QTest>
#include <QTimer>

#include <functional>
#include <utility>
#include <vector>

using namespace pelkora;

namespace {

using Load = std::pair<int, bool>; // serial, with script

struct StandInPage : WatchedPage {
    bool stuck = false; // its renderer answers nothing
    int shown = 0; // the serial its renderer shows
    std::vector<Load> loads;
    std::vector<std::function<void(int)>> unanswered;
    int questions = 0;
    int ended = 0;
    RendererWatchdog *watchdog = nullptr;

    void load(int serial, bool script) override
    {
        loads.emplace_back(serial, script);
        shown = serial;
    }
    void askShownPage(std::function<void(int)> answer) override
    {
        ++questions;
        if (stuck)
            unanswered.push_back(std::move(answer));
        else
            QTimer::singleShot(0, [answer = std::move(answer), s = shown] { answer(s); });
    }
    bool endRenderer() override
    {
        ++ended;
        stuck = false; // the next renderer is a fresh one
        QTimer::singleShot(0, [this] { watchdog->rendererGone(); }); // as the engine says it
        return true;
    }
};

} // namespace

class RendererWatchdogTest : public QObject {
    Q_OBJECT
    StandInPage *page_ = nullptr;
    RendererWatchdog *watchdog_ = nullptr;

private slots:
    void init()
    {
        page_ = new StandInPage;
        watchdog_ = new RendererWatchdog(*page_);
        page_->watchdog = watchdog_;
        watchdog_->setFirstQuestionDelay(20);
        watchdog_->setHangTimeout(150);
    }
    void cleanup()
    {
        delete watchdog_;
        delete page_;
    }

    void answeringRendererIsKept()
    {
        watchdog_->pageGiven();
        QTRY_VERIFY(watchdog_->answers() >= 3);
        QCOMPARE(page_->ended, 0);
        QCOMPARE(page_->loads, (std::vector<Load> { { 1, true } }));
    }

    // Stuck on the page given last, which it had said it showed: that page
    // comes back without script, and it is watched no more.
    void stuckPageComesBackWithoutScript()
    {
        watchdog_->pageGiven();
        QTRY_VERIFY(watchdog_->answers() >= 1);
        page_->stuck = true;
        QTRY_COMPARE(page_->loads.size(), std::size_t(2));
        QCOMPARE(page_->ended, 1);
        QCOMPARE(page_->loads.back(), Load(1, false));
        QVERIFY(!watchdog_->scriptRuns());
        const int questions = page_->questions;
        // No renderer without script is asked anything (time is the point).
        QTest::qWait(400);
        QCOMPARE(page_->questions, questions);
        // The next page given runs its script again.
        watchdog_->pageGiven();
        QCOMPARE(page_->loads.back(), Load(2, true));
        QTRY_VERIFY(watchdog_->answers() >= 2);
    }

    // Stuck before it ever said it showed the page given last (the page
    // before may be the one stuck): one fresh renderer with script first,
    // then without when that one is stuck too.
    void stuckBeforeItsFirstAnswerGetsOneMoreTry()
    {
        page_->stuck = true;
        watchdog_->pageGiven();
        QTRY_COMPARE(page_->loads.size(), std::size_t(2));
        QCOMPARE(page_->loads.back(), Load(1, true));
        page_->stuck = true;
        QTRY_COMPARE(page_->loads.size(), std::size_t(3));
        QCOMPARE(page_->loads.back(), Load(1, false));
        QCOMPARE(page_->ended, 2);
    }

    void pageThatCrashesTwiceGoesWithoutScript()
    {
        watchdog_->pageGiven();
        watchdog_->rendererGone();
        QCOMPARE(page_->loads.back(), Load(1, true));
        watchdog_->rendererGone();
        QCOMPARE(page_->loads.back(), Load(1, false));
        watchdog_->pageGiven();
        watchdog_->rendererGone();
        QCOMPARE(page_->loads.back(), Load(2, true)); // a new page's first crash
        QCOMPARE(page_->ended, 0);
    }

    // The answer a dead renderer still sends (a question of its time) counts
    // for nothing: the next hang is judged on the new renderer alone.
    void answerOfAnEndedRendererCountsForNothing()
    {
        page_->stuck = true;
        watchdog_->pageGiven();
        QTRY_VERIFY(!page_->unanswered.empty());
        watchdog_->rendererGone(); // it crashed
        const int answers = watchdog_->answers();
        for (auto &answer : page_->unanswered)
            answer(1);
        QCOMPARE(watchdog_->answers(), answers);
    }

    // A load meanwhile may have swallowed the answer: asked again, not ended.
    void loadDuringAQuestionAsksAgain()
    {
        page_->stuck = true;
        watchdog_->pageGiven();
        QTRY_COMPARE(page_->questions, 1);
        watchdog_->loadEvent();
        page_->stuck = false;
        QTRY_COMPARE(page_->questions, 2);
        QTRY_VERIFY(watchdog_->answers() >= 1);
        QCOMPARE(page_->ended, 0);
    }
};

QTEST_GUILESS_MAIN(RendererWatchdogTest)
#include "test_rendererwatchdog.moc"
