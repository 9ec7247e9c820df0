#include "platform/placement.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {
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
        if (watched == m_window && event->type() == QEvent::Show && !m_shown) {
            m_shown = true;
            place();
            if (QWindow *handle = m_window->windowHandle())
                handle->installEventFilter(this);
            // Without a window manager no frame ever comes: stop waiting for one.
            QTimer::singleShot(3000, this, [this] { deleteLater(); });
            return false;
        }
        const QRect frame = m_window->frameGeometry();
        const QRect client = m_window->geometry();
        const bool framed = frame.contains(client) && frame.size() != client.size();
        // Placed again whenever the frame's size becomes known or changes (a
        // window manager may add its title bar in steps), never when only the
        // place changes: that is the user moving the window.
        if (m_shown && framed && frame.size() != m_placedFrame
            && (event->type() == QEvent::Expose || event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
            m_placedFrame = frame.size();
            place();
        }
        return false;
    }

private:
    void place()
    {
        // move() places a window's frame, once the frame is known.
        const QSize frame = m_window->frameGeometry().size();
        const QRect area = m_area();
        m_window->move(
            area.topLeft() + QPoint((area.width() - frame.width()) / 2, (area.height() - frame.height()) / 2));
    }

    QWidget *m_window;
    std::function<QRect()> m_area;
    bool m_shown = false;
    QSize m_placedFrame;
};
} // namespace

void centreFrameOnFirstShow(QWidget *window, std::function<QRect()> area)
{
    new FramePlacer(window, std::move(area));
}
