#include "platform/slowoperation.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

SlowOperation::SlowOperation(int afterMs, Events events) : m_afterMs(afterMs), m_events(events)
{
    m_timer.start();
    if (m_afterMs <= 0)
        tick(); // known to be long, and perhaps with no tick until it ends
}

SlowOperation::~SlowOperation()
{
    if (m_shown)
        QGuiApplication::restoreOverrideCursor();
}

void SlowOperation::tick()
{
    const qint64 now = m_timer.elapsed();
    if (!m_shown) {
        if (now < m_afterMs)
            return;
        m_shown = true;
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        // Sent to the window system now, not when the operation is over.
        if (m_events == Events::Answer)
            runEvents();
        else
            QGuiApplication::sync();
        return;
    }
    if (m_events == Events::Answer && now - m_ranEventsAt >= kAnswerEveryMs)
        runEvents();
}

void SlowOperation::runEvents()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    m_ranEventsAt = m_timer.elapsed();
}
