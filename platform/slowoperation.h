#pragma once

#include <QElapsedTimer>

// Shows the wait cursor once an operation has taken longer than `afterMs`,
// as desktop programs do, until it ends. The operation calls tick() as it
// goes: a blocked event loop runs no timer that could do it.
class SlowOperation {
public:
    explicit SlowOperation(int afterMs = 500);
    ~SlowOperation();
    SlowOperation(const SlowOperation &) = delete;
    SlowOperation &operator=(const SlowOperation &) = delete;

    void tick();
    bool showsWaitCursor() const { return m_shown; }

private:
    QElapsedTimer m_timer;
    int m_afterMs;
    bool m_shown = false;
};
