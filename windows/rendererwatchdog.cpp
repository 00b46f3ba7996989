#include "windows/rendererwatchdog.h"

#include <QPointer>

namespace pelkora {

RendererWatchdog::RendererWatchdog(WatchedPage &page, QObject *parent) : QObject(parent), page_(page)
{
    probeTimer_.setSingleShot(true);
    connect(&probeTimer_, &QTimer::timeout, this, &RendererWatchdog::probe);
}

void RendererWatchdog::pageGiven()
{
    ++serial_;
    load(true);
}

void RendererWatchdog::load(bool script)
{
    scriptRuns_ = script;
    page_.load(serial_, script);
    // A question already out decides at its own time whether the page still answers.
    if (!probing_) {
        if (script)
            probeTimer_.start(firstQuestionMs_);
        else
            probeTimer_.stop();
    }
}

void RendererWatchdog::probe()
{
    if (probing_) {
        // No answer for a whole period: the renderer is stuck in a script.
        // The page it last said it showed is the one stuck when that is the
        // page given last; otherwise the page given last may not have had its
        // chance yet, so it gets one fresh renderer with script before it
        // too comes back without.
        probing_ = false;
        if (loadEvents_ != probeLoadEvents_) {
            // A navigation meanwhile may have swallowed the answer: ask again.
            probe();
            return;
        }
        if (confirmedPage_ == serial_ || retriedPage_ == serial_) {
            hangRecovery_ = Recovery::WithoutScript;
        } else {
            hangRecovery_ = Recovery::WithScript;
            retriedPage_ = serial_;
        }
        if (!page_.endRenderer())
            rendererGone();
        return;
    }
    if (!scriptRuns_)
        return;
    probing_ = true;
    probeLoadEvents_ = loadEvents_;
    QPointer<RendererWatchdog> self(this);
    page_.askShownPage([self, g = generation_](int shown) {
        if (self && g == self->generation_) {
            self->probing_ = false;
            self->confirmedPage_ = shown;
            ++self->answers_;
        }
    });
    probeTimer_.start(hangTimeoutMs_);
}

void RendererWatchdog::rendererGone()
{
    bool script = true;
    if (hangRecovery_ != Recovery::None) {
        script = hangRecovery_ == Recovery::WithScript;
    } else if (crashedPage_ == serial_) {
        script = false; // it crashed its renderer twice: once more without script
    } else {
        crashedPage_ = serial_;
    }
    hangRecovery_ = Recovery::None;
    ++generation_; // answers meant for the dead renderer count no more
    probing_ = false;
    confirmedPage_ = 0;
    load(script); // a fresh renderer takes the page
}

} // namespace pelkora
