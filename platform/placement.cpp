#include "platform/placement.h"

#include <QAbstractNativeEventFilter>
#include <QBasicTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QTimerEvent>
#include <QWidget>
#include <QWindow>

#ifdef VELNOTE_X11
#include <xcb/xcb.h>

#include <memory>
#endif

namespace {
// Frame checks while the window manager settles: a window manager tells
// the frame's size without any event that reaches the widget (and on a busy
// machine late, sometimes in steps), so once framed it is looked at now and
// then until it has settled.
constexpr int kCheckEvery = 100; // ms
constexpr int kSettledChecks = 5; // in a row, centred with the same frame
constexpr int kGiveUpAfter = 60000; // ms: no window manager frames it

#ifdef VELNOTE_X11
xcb_connection_t *x11Connection()
{
    auto *x11 = QGuiApplication::platformName() == QLatin1String("xcb")
        ? qApp->nativeInterface<QNativeInterface::QX11Application>()
        : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t frameExtentsAtom(xcb_connection_t *c)
{
    static const xcb_atom_t extents = [c] {
        const char name[] = "_NET_FRAME_EXTENTS";
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> atom(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr), &free);
        return atom ? atom->atom : xcb_atom_t(XCB_NONE);
    }();
    return extents;
}
#endif

// The outer frame as the window manager states it on the window
// (_NET_FRAME_EXTENTS): Qt's own idea of the frame can lag behind it while
// the window manager settles. Qt's where nothing is stated.
QRect stateFrame(QWidget *window)
{
#ifdef VELNOTE_X11
    xcb_connection_t *c = x11Connection();
    if (c && window->windowHandle()) {
        const xcb_atom_t extents = frameExtentsAtom(c);
        std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
            xcb_get_property_reply(c,
                xcb_get_property(c, 0, xcb_window_t(window->windowHandle()->winId()), extents, XCB_ATOM_CARDINAL, 0, 4),
                nullptr),
            &free);
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) == 16) {
            const auto *e = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
            return window->geometry().adjusted(-int(e[0]), -int(e[2]), int(e[1]), int(e[3]));
        }
        return window->geometry(); // not framed yet
    }
#endif
    return window->frameGeometry();
}

#ifdef VELNOTE_X11
using NativeFilter = QAbstractNativeEventFilter;
#else
struct NativeFilter { };
#endif

// Centres the frame on first showing, and again whenever the window manager
// changes the frame's size or moves it before it has settled centred. Once
// settled, a change of place alone is the user moving it and is left alone;
// after the first hiding it opens where the user left it.
class FramePlacer : public QObject, public NativeFilter {
public:
    FramePlacer(QWidget *window, std::function<QRect()> area)
        : QObject(window), m_window(window), m_area(std::move(area))
    {
        window->installEventFilter(this);
#ifdef VELNOTE_X11
        // The window manager states the frame by a property of the window:
        // its change is the event to look again for, rather than asking the
        // server now and then for as long as no frame comes.
        if (xcb_connection_t *c = x11Connection()) {
            m_extents = frameExtentsAtom(c);
            qApp->installNativeEventFilter(this);
        }
#endif
    }

#ifdef VELNOTE_X11
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (change->atom == m_extents && m_window->windowHandle()
            && change->window == xcb_window_t(m_window->windowHandle()->winId()))
            lookAgain();
        return false;
    }
#endif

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
            lookAgain();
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
        const bool framed = check();
        m_settled = m_settledChecks >= kSettledChecks;
        // No frame yet, where the frame's coming is an event: wait for it.
        if (m_settled || m_waited >= kGiveUpAfter || (!framed && m_extents != 0))
            m_checks.stop();
    }

private:
    void lookAgain()
    {
        // Looked at from the event loop, never inside a move of our own.
        if (m_shown && !m_checks.isActive() && !m_settled)
            m_checks.start(kCheckEvery, this);
    }

    // False while the window has no frame.
    bool check()
    {
        const QRect frame = stateFrame(m_window);
        const QRect client = m_window->geometry();
        const bool framed = frame.contains(client) && frame.size() != client.size();
        if (!framed)
            return false;
        const bool sameFrame = frame.size() == m_lastFrame;
        m_lastFrame = frame.size();
        if (frame.topLeft() == target(frame.size())) {
            m_settledChecks = sameFrame ? m_settledChecks + 1 : 1;
            return true;
        }
        // Off its place: the window manager's doing while it settles, or
        // when it changed the frame; otherwise the user moved it.
        if (m_settledChecks < kSettledChecks || !sameFrame) {
            m_settledChecks = 0;
            // Qt moves the frame by its own idea of it: make up for where it
            // put it last time.
            const QPoint wanted = target(frame.size());
            const QPoint ask = m_asked.isNull() ? wanted : m_asked + (wanted - frame.topLeft());
            m_window->move(ask);
            m_asked = ask;
        }
        return true;
    }

    QPoint target(const QSize &frame) const
    {
        const QRect area = m_area();
        return area.topLeft() + QPoint((area.width() - frame.width()) / 2, (area.height() - frame.height()) / 2);
    }

    void place()
    {
        // move() places a window's frame, once the frame is known.
        m_window->move(target(stateFrame(m_window).size()));
    }

    QWidget *m_window;
    std::function<QRect()> m_area;
    QBasicTimer m_checks;
    bool m_shown = false;
    bool m_settled = false;
    int m_waited = 0;
    int m_settledChecks = 0;
    QSize m_lastFrame;
    QPoint m_asked; // what the last correction asked of move()
    unsigned m_extents = 0; // the frame property's atom, where there is one
};
} // namespace

void centreFrameOnFirstShow(QWidget *window, std::function<QRect()> area)
{
    // A Wayland client cannot place its windows at all: the compositor does,
    // and centres dialogs over their parent itself. Nothing to ask, check or
    // put right there.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    new FramePlacer(window, std::move(area));
}
