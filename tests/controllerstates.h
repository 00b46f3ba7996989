/*
 * Names the state a rig stands in, drives a rig to a wanted state, and feeds it one event. reach()
 * starts the rig itself, so it needs one that has not been started; apply() then makes a step and
 * observe() reads the result from the timers, the popup and the unread flag. All state lives in
 * the rig.
 */
#pragma once
// The states the controller's tests name and the events that move between
// them, read from and applied to a rig.
#include "tests/fakeshell.h"

#include <QMetaType>

namespace pelkora::test {

enum class State {
    Polling,
    AlertPending,
    PopupShown,
    PopupShownBlinkingStopped,
    BlinkingStoppedWithoutPopup,
    Ended,
    Other
};
enum class Event { AcceptChange, BlinkTick, OpenCommand, PopupClosed, ExitCommand };

inline State observe(const Rig &r)
{
    if (r.shell.windowClosed)
        return State::Ended;
    const int t1 = r.timer1.value, t2 = r.timer2.value;
    const bool popup = r.shell.popupOpen;
    const bool unread = r.controller.OkunduBilgisi == 0;
    if (t1 == 60000 && t2 == 0 && !popup)
        return State::Polling;
    if (t1 == 0 && t2 == 2000 && unread)
        return popup ? State::PopupShown : State::AlertPending;
    if (t1 == 0 && t2 == 0 && unread)
        return popup ? State::PopupShownBlinkingStopped : State::BlinkingStoppedWithoutPopup;
    // A mix that fits no named state ends here, such as 60000 on timer1 with 2000 on timer2.
    return State::Other;
}

// The steps build on each other: PopupShown needs the start, the check and the tick, in that
// order.
inline void reach(Rig &r, State s)
{
    r.startUp();
    if (s == State::Polling)
        return;
    r.check(1);
    if (s == State::AlertPending)
        return;
    r.controller.Timer2_Timer();
    if (s == State::PopupShown)
        return;
    r.controller.Ac_Click();
}

inline void apply(Rig &r, Event e)
{
    switch (e) {
    case Event::AcceptChange:
        // One above the last counter, so the check reports a different value: 4 becomes 5.
        r.check(r.controller.LastChangeStatus + 1);
        break;
    case Event::BlinkTick:
        r.controller.Timer2_Timer();
        break;
    case Event::OpenCommand:
        r.controller.Ac_Click();
        break;
    case Event::PopupClosed:
        r.shell.closePopup();
        break;
    case Event::ExitCommand:
        r.controller.Kapat_Click();
        break;
    }
}

} // namespace pelkora::test

Q_DECLARE_METATYPE(pelkora::test::State)
Q_DECLARE_METATYPE(pelkora::test::Event)
