#include "platform/placement.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace {
// Centres the frame again whenever the window manager changes its size
// (it adds the title bar and borders after the window is mapped, sometimes
// in steps, and on a busy machine late) or moves it before it ever stood
// centred, until the window is first hidden. Once it has stood centred, a
// change of place alone is the user moving it and is left alone.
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
            }
            break;
        case QEvent::Hide:
            if (watched == m_window && m_shown)
                deleteLater(); // afterwards it opens where the user left it
            break;
        case QEvent::Expose:
        case QEvent::Move:
        case QEvent::Resize:
            if (m_shown)
                placeIfFrameChanged();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void placeIfFrameChanged()
    {
        const QRect frame = m_window->frameGeometry();
        const QRect client = m_window->geometry();
        const bool framed = frame.contains(client) && frame.size() != client.size();
        if (!framed)
            return;
        // Until the frame has once stood where it belongs, a move is the
        // window manager's (placing or framing it late), not the user's.
        if (frame.topLeft() == target(frame.size()))
            m_reached = true;
        else if (!m_reached || frame.size() != m_placedFrame)
            place();
        m_placedFrame = frame.size();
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
    bool m_shown = false;
    bool m_reached = false;
    QSize m_placedFrame;
};
} // namespace

void centreFrameOnFirstShow(QWidget *window, std::function<QRect()> area)
{
    new FramePlacer(window, std::move(area));
}
