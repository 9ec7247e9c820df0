// What a user of the window sees while it works, watched from outside the
// program (a process of its own, so none of this counts in its CPU time):
//
//   bench_window_probe WINDOW_ID
//
// Sends the window _NET_WM_PING every 10 ms, one at a time, as a window
// manager does, and times each answer: Qt answers from its event loop, so
// the longest answer is the longest the loop did not run. Reads the
// pointer's shape (XFixes) as often, to see when a wait cursor shows.
//
// On standard input: "mark NS" starts an operation at NS (CLOCK_MONOTONIC
// nanoseconds); "report NS" ends it and prints one line: the longest wait
// for an answer in ms within the two (a ping still unanswered counts up to
// NS, one sent before the mark from the mark on), the pings sent,
// the ms from the mark to the first busy cursor (-1: none), and the
// pointer shapes seen. Prints "ready" once it watches; ends at end of input.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#ifdef VELNOTE_PROBE_XFIXES
#include <X11/extensions/Xfixes.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <set>
#include <string>
#include <time.h>
#include <unistd.h>

namespace {

std::int64_t now()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The window may go away under us (the program ends first): not our error.
int ignoreErrors(Display *, XErrorEvent *)
{
    return 0;
}

constexpr std::int64_t kPingEvery = 10000000; // ns

struct Watch {
    bool marked = false;
    std::int64_t mark = 0;
    std::int64_t longest = 0; // ns
    int pings = 0;
    std::int64_t busyAt = -1; // ns after the mark
    std::set<std::string> shapes;
};

bool busyShape(const std::string &name)
{
    for (const char *busy : {"watch", "wait", "progress", "clock"}) {
        if (name.find(busy) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_window_probe WINDOW_ID\n");
        return 2;
    }
    const Window target = Window(std::strtoull(argv[1], nullptr, 0));
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "bench_window_probe: no X display\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    const Window root = DefaultRootWindow(display);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    // Qt sends its answer to the root window for whoever selected structure
    // events there (and for the window manager's redirect).
    XSelectInput(display, root, StructureNotifyMask);
    bool cursors = false;
#ifdef VELNOTE_PROBE_XFIXES
    int eventBase = 0;
    int errorBase = 0;
    int major = 2;
    int minor = 0;
    cursors = XFixesQueryExtension(display, &eventBase, &errorBase) && XFixesQueryVersion(display, &major, &minor)
        && major >= 2;
#endif
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);

    Watch watch;
    long sequence = 0;
    long outstanding = 0; // the ping awaiting its answer, 0: none
    std::int64_t sentAt = 0;
    std::int64_t nextPing = now();
    std::int64_t nextLook = now();
    std::string input;
    const int xfd = ConnectionNumber(display);
    for (;;) {
        const std::int64_t t = now();
        if (!outstanding && t >= nextPing) {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = target;
            e.xclient.message_type = protocols;
            e.xclient.format = 32;
            e.xclient.data.l[0] = long(ping);
            e.xclient.data.l[1] = outstanding = ++sequence;
            e.xclient.data.l[2] = long(target);
            XSendEvent(display, target, False, NoEventMask, &e);
            XFlush(display);
            sentAt = t;
            nextPing = t + kPingEvery;
            if (watch.marked)
                ++watch.pings;
        }
#ifdef VELNOTE_PROBE_XFIXES
        if (cursors && t >= nextLook) {
            nextLook = t + kPingEvery;
            if (XFixesCursorImage *image = XFixesGetCursorImage(display)) {
                const std::string name = image->name ? image->name : "";
                XFree(image);
                if (watch.marked) {
                    watch.shapes.insert(name.empty() ? "?" : name);
                    if (watch.busyAt < 0 && busyShape(name))
                        watch.busyAt = now() - watch.mark;
                }
            }
        }
#endif
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == ClientMessage && e.xclient.message_type == protocols && Atom(e.xclient.data.l[0]) == ping
                && Window(e.xclient.data.l[2]) == target && outstanding && e.xclient.data.l[1] == outstanding) {
                const std::int64_t answered = now();
                // Only the part after the mark: before it, another operation ran.
                if (watch.marked && answered > watch.mark)
                    watch.longest = std::max(watch.longest, answered - std::max(sentAt, watch.mark));
                outstanding = 0;
            }
        }

        const std::int64_t wake = std::min(outstanding ? nextLook : std::min(nextPing, nextLook), now() + kPingEvery);
        pollfd fds[2] = {{xfd, POLLIN, 0}, {0, POLLIN, 0}};
        const int waitMs = int(std::max<std::int64_t>(0, (wake - now() + 999999) / 1000000));
        if (::poll(fds, 2, waitMs) < 0 && errno != EINTR)
            return 1;
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buffer[256];
            const ssize_t n = ::read(0, buffer, sizeof buffer);
            if (n <= 0)
                break; // the program is done
            input.append(buffer, std::size_t(n));
            std::size_t end;
            while ((end = input.find('\n')) != std::string::npos) {
                const std::string line = input.substr(0, end);
                input.erase(0, end + 1);
                const std::size_t space = line.find(' ');
                const std::int64_t at
                    = space == std::string::npos ? now() : std::strtoll(line.c_str() + space + 1, nullptr, 10);
                if (line.rfind("mark ", 0) == 0) {
                    watch = Watch();
                    watch.marked = true;
                    watch.mark = at;
                } else if (line.rfind("report ", 0) == 0) {
                    std::int64_t longest = watch.longest;
                    if (outstanding && at > std::max(sentAt, watch.mark))
                        longest = std::max(longest, at - std::max(sentAt, watch.mark));
                    std::string shapes;
                    for (const std::string &s : watch.shapes)
                        shapes += (shapes.empty() ? "" : ",") + s;
                    std::printf("%.1f %d %.1f %s\n", double(longest) / 1e6, watch.pings,
                        watch.busyAt < 0 ? -1.0 : double(watch.busyAt) / 1e6,
                        cursors ? (shapes.empty() ? "-" : shapes.c_str()) : "n/a");
                    std::fflush(stdout);
                    watch.marked = false;
                }
            }
        }
    }
    XCloseDisplay(display);
    return 0;
}
