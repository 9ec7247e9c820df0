#pragma once

#include <QElapsedTimer>

// Shows the wait cursor once an operation has taken longer than `afterMs`,
// until it ends, so that a user sees within a tenth of a second that the
// program is working. The operation calls tick() as it goes: a blocked event
// loop runs no timer that could do it.
class SlowOperation {
public:
    // Soon enough that the cursor is up before the user's tenth of a second,
    // late enough that quick work does not make it flicker.
    static constexpr int kAfterMs = 50;
    enum class Events {
        // The event loop waits until the operation ends.
        Wait,
        // Between ticks the window keeps answering the window manager and
        // painting, user input left queued. Only for work that nothing the
        // loop may run meanwhile can disturb: a text read into a store of its
        // own, not one being written out or changed.
        Answer,
    };

    explicit SlowOperation(int afterMs = kAfterMs, Events events = Events::Wait);
    ~SlowOperation();
    SlowOperation(const SlowOperation &) = delete;
    SlowOperation &operator=(const SlowOperation &) = delete;

    void tick();
    bool showsWaitCursor() const { return m_shown; }

    // How often the loop runs while an Answer operation goes on.
    static constexpr int kAnswerEveryMs = 30;

private:
    void runEvents();

    QElapsedTimer m_timer;
    int m_afterMs;
    Events m_events;
    bool m_shown = false;
    qint64 m_ranEventsAt = 0;
};
