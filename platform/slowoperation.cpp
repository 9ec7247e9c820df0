#include "platform/slowoperation.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

SlowOperation::SlowOperation(int afterMs) : m_afterMs(afterMs)
{
    m_timer.start();
}

SlowOperation::~SlowOperation()
{
    if (m_shown)
        QGuiApplication::restoreOverrideCursor();
}

void SlowOperation::tick()
{
    if (m_shown || m_timer.elapsed() < m_afterMs)
        return;
    m_shown = true;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Sent to the window system now, not when the operation is over.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
