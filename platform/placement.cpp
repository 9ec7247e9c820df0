#include "platform/placement.h"

#include <QBasicTimer>
#include <QEvent>
#include <QTimerEvent>
#include <QWidget>
#include <QWindow>

namespace {
// Frame checks while the window manager settles: a window manager tells
// the frame's size without any event that reaches the window (and on a busy
// machine late, sometimes in steps), so it is looked at now and then too.
constexpr int kCheckEvery = 100; // ms
constexpr int kSettledChecks = 5; // in a row, centred with the same frame
constexpr int kGiveUpAfter = 60000; // ms: no window manager frames it

// Centres the frame on first showing, and again whenever the window manager
// changes the frame's size or moves it before it has settled centred. Once
// settled, a change of place alone is the user moving it and is left alone;
// after the first hiding it opens where the user left it.
class FramePlacer : public QObject {
public:
    FramePlacer(QWidget *window, std::function<QRect()> area)
        : QObject(window), m_window(window), m_area(std::move(area))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            if (watched == m_window && !m_shown) {
                m_shown = true;
                place();
                if (QWindow *handle = m_window->windowHandle())
                    handle->installEventFilter(this);
                m_checks.start(kCheckEvery, this);
            }
            break;
        case QEvent::Hide:
            if (watched == m_window && m_shown)
                deleteLater();
            break;
        case QEvent::Expose:
        case QEvent::Move:
        case QEvent::Resize:
            if (m_shown)
                check();
            break;
        default:
            break;
        }
        return false;
    }

    void timerEvent(QTimerEvent *event) override
    {
        if (event->timerId() != m_checks.timerId())
            return;
        m_waited += kCheckEvery;
        check();
        if (m_settledChecks >= kSettledChecks || m_waited >= kGiveUpAfter)
            m_checks.stop();
    }

private:
    void check()
    {
        const QRect frame = m_window->frameGeometry();
        const QRect client = m_window->geometry();
        const bool framed = frame.contains(client) && frame.size() != client.size();
        if (!framed)
            return;
        const bool sameFrame = frame.size() == m_lastFrame;
        m_lastFrame = frame.size();
        if (frame.topLeft() == target(frame.size())) {
            m_settledChecks = sameFrame ? m_settledChecks + 1 : 1;
            return;
        }
        // Off its place: the window manager's doing while it settles, or
        // when it changed the frame; otherwise the user moved it.
        if (m_settledChecks < kSettledChecks || !sameFrame) {
            m_settledChecks = 0;
            place();
        }
    }

    QPoint target(const QSize &frame) const
    {
        const QRect area = m_area();
        return area.topLeft() + QPoint((area.width() - frame.width()) / 2, (area.height() - frame.height()) / 2);
    }

    void place()
    {
        // move() places a window's frame, once the frame is known.
        m_window->move(target(m_window->frameGeometry().size()));
    }

    QWidget *m_window;
    std::function<QRect()> m_area;
    QBasicTimer m_checks;
    bool m_shown = false;
    int m_waited = 0;
    int m_settledChecks = 0;
    QSize m_lastFrame;
};
} // namespace

void centreFrameOnFirstShow(QWidget *window, std::function<QRect()> area)
{
    new FramePlacer(window, std::move(area));
}
