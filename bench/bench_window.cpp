// What the user waits for, in the real main window: the program started as
// it starts for users (its windows, its font, its 700-pixel window), on X11
// under Xvfb and openbox (or Wayland under a headless sway, or offscreen),
// files opened through File > Open, keys and menu commands sent through the
// program's own event loop, and each operation counted done once the window
// is idle again: the text as the operation leaves it, every row laid out by
// the pane's own timer, the result painted.
//
// For each operation it prints the program's CPU time, the wall time, the
// longest the event loop left the window manager's ping unanswered (pings
// every 10 ms from bench_window_probe, a process of its own), peak and
// settled memory above the empty program, and when the wait cursor showed;
// beside the floors of the same run (a read() of the file into fresh
// memory, a memchr line count, a memcpy of the text) and the bounds the
// program is held to. Run with --help for the options.
//
// Each group of operations runs in a program of its own, opened afresh, so
// that its memory is its own and an operation that never ends (killed after
// --timeout seconds) costs only its group.

#include "app/program.h"
#include "app/shared.h"
#include "bench/textgen.h"
#include "mainwindow/velnote.h"
#include "pane/richedit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFontInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

// Sizes are kept as 64-bit byte counts, so a product such as 3 * kGiB (3221225472) never passes
// through int arithmetic and overflows.
constexpr qint64 kMiB = qint64(1) << 20;
constexpr qint64 kGiB = qint64(1) << 30;

// --- clocks and memory -------------------------------------------------------

qint64 monotonicNs()
{
    // CLOCK_MONOTONIC does not jump when the wall clock is set, so every start time, deadline and
    // gap in the driver and the watchers is compared on it; tv_sec is widened before the multiply
    // by 1e9.
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The clock id picks what is counted: CLOCK_PROCESS_CPUTIME_ID gives all threads of the process,
// CLOCK_THREAD_CPUTIME_ID only the calling thread; the result is seconds as a double.
double cpuSeconds(clockid_t clock)
{
    timespec t{};
    ::clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Resident memory now and at its peak, MiB, from /proc/self/status.
double statusMiB(const char *field)
{
    // Reads the whole status file and takes the first number after the field name; the kernel
    // gives kB, so "VmRSS:   204800 kB" becomes 200.0 MiB. Gives -1 when the file cannot be opened
    // or no line starts with the field.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}
// Current resident size; the driver takes it at the start of a phase and again once the step has
// settled.
double rssMiB()
{
    return statusMiB("VmRSS:");
}
// High-water mark of the resident size since the last resetPeak, which is how a phase's peak is
// kept apart from earlier ones.
double peakMiB()
{
    return statusMiB("VmHWM:");
}
// The peak starts again from what is resident now.
void resetPeak()
{
    // Writing "5" to clear_refs sets the kernel's VmHWM back to the current VmRSS. A failed open
    // or write is ignored, and the next peak then also covers everything before.
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(fd, "5", 1);
        ::close(fd);
    }
}

// --- how long the window went unanswered --------------------------------------

struct Unanswered {
    // A negative gap is printed as "-" by the report, not as a number.
    double longestMs = -1; // -1: not measured
    int pings = 0;
    double busyCursorMs = -1; // from the start to the first busy pointer; -1: none
    QString shapes = QStringLiteral("n/a"); // pointer shapes seen
};

// Interface for measuring how long the event loop left a probe unanswered; the driver calls mark()
// as a phase begins and report() as it ends, always in that order, both with monotonicNs() times.
class Watcher {
public:
    virtual ~Watcher() = default;
    virtual void mark(qint64 ns) = 0;
    virtual Unanswered report(qint64 ns) = 0;
    // CPU time the watcher itself spends inside the program's process.
    virtual double ownCpu() const { return 0; }
    virtual QString name() const = 0;
};

// _NET_WM_PING from bench_window_probe, a process of its own.
class PingWatcher : public Watcher {
public:
    // Two pipes: the probe reads commands from `in` on its stdin and answers on `out` through its
    // stdout. In the child, PR_SET_PDEATHSIG kills the probe if this process dies, and a failed
    // exec exits 127, which leaves the pipe at EOF, so the "ready" check below fails and the
    // caller falls back to the loop watcher.
    static std::unique_ptr<PingWatcher> start(const QString &probe, WId window)
    {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return nullptr;
        const QByteArray path = QFile::encodeName(probe);
        const QByteArray id = QByteArray::number(quint64(window));
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::execl(path.constData(), path.constData(), id.constData(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        // The object owns the pipe ends from here on, so each nullptr return below destroys it and
        // its destructor closes them.
        auto w = std::unique_ptr<PingWatcher>(new PingWatcher(pid, in[1], out[0]));
        if (pid < 0 || w->readLine() != "ready")
            return nullptr;
        return w;
    }
    // Both pipe ends are closed before waitpid, so the probe sees EOF on its input instead of
    // waiting for another command while we wait for it to exit.
    ~PingWatcher() override
    {
        ::close(m_to);
        ::close(m_from);
        ::waitpid(m_pid, nullptr, 0);
    }
    // One text line per command: "mark NS" starts the probe's window at the given monotonic time.
    void mark(qint64 ns) override { send("mark " + QByteArray::number(ns) + "\n"); }
    // "report NS" gets one reply line of space-separated fields: longest gap in ms, pings sent, ms
    // to the first busy pointer and the pointer shapes seen. A missing third or fourth field
    // becomes -1 or "?".
    Unanswered report(qint64 ns) override
    {
        send("report " + QByteArray::number(ns) + "\n");
        const QList<QByteArray> parts = readLine().split(' ');
        Unanswered u;
        u.longestMs = parts.value(0).toDouble();
        u.pings = parts.value(1).toInt();
        u.busyCursorMs = parts.value(2, "-1").toDouble();
        u.shapes = QString::fromLatin1(parts.value(3, "?"));
        return u;
    }
    QString name() const override { return QStringLiteral("_NET_WM_PING"); }

private:
    PingWatcher(pid_t pid, int to, int from) : m_pid(pid), m_to(to), m_from(from) { }
    void send(const QByteArray &line)
    {
        [[maybe_unused]] const ssize_t n = ::write(m_to, line.constData(), size_t(line.size()));
    }
    // Reads a byte at a time so nothing after the newline is taken from the pipe; at EOF it
    // returns what it has, possibly empty, which the start check treats as a failure.
    QByteArray readLine()
    {
        QByteArray line;
        char c;
        while (::read(m_from, &c, 1) == 1 && c != '\n')
            line.append(c);
        return line;
    }
    pid_t m_pid;
    int m_to;
    int m_from;
};

// Where no window manager pings (Wayland, offscreen): a thread of ours posts
// an event to the loop every 10 ms, one at a time, and times its handling.
// Its own CPU time is taken off the program's.
class LoopWatcher : public Watcher {
public:
    // The thread starts in the initializer list; m_thread is the last member declared, so the
    // mutex, condition variable and counters are all built before run() touches them.
    LoopWatcher() : m_thread([this] { run(); }) { }
    // m_stop is set under the lock and then both of run()'s waits are woken; the join must end
    // before the members the thread uses are destroyed.
    ~LoopWatcher() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    // Opens a window at ns: the longest gap and the ping count start again from zero, and only
    // posts handled while marked add to them.
    void mark(qint64 ns) override
    {
        std::lock_guard lock(m_mutex);
        m_marked = true;
        m_mark = ns;
        m_longest = 0;
        m_pings = 0;
    }
    // A post still unhandled at ns counts as well, aged from the later of its send time and the
    // mark. Example: sent at 5 ms, marked at 8 ms, reported at 58 ms still pending gives 50 ms.
    // Clearing m_marked stops further counting.
    Unanswered report(qint64 ns) override
    {
        std::lock_guard lock(m_mutex);
        Unanswered u;
        qint64 longest = m_longest;
        if (m_outstanding && ns > std::max(m_sentAt, m_mark))
            longest = std::max(longest, ns - std::max(m_sentAt, m_mark));
        u.longestMs = double(longest) / 1e6;
        u.pings = m_pings;
        m_marked = false;
        return u;
    }
    double ownCpu() const override { return m_cpu.load(); }
    QString name() const override { return QStringLiteral("posted event"); }

private:
    // One post at a time: note the send time, post a lambda to the main thread, wait until it
    // runs, record the gap, then sleep out the rest of 10 ms from the send. Sent at 0 and handled
    // at 3 ms, it waits 7 ms; handled at 25 ms, it sends again at once.
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            const qint64 sent = monotonicNs();
            m_sentAt = sent;
            m_outstanding = true;
            // Only the answer carrying the newest id sets m_answered, so the wait below ends for
            // this post and not for any other.
            const quint64 id = ++m_sequence;
            if (m_marked)
                ++m_pings;
            // The lock is released before posting, because the main thread's lambda takes the same
            // mutex to record its answer.
            lock.unlock();
            QMetaObject::invokeMethod(
                qApp,
                [this, id] {
                    {
                        std::lock_guard inner(m_mutex);
                        if (id == m_sequence)
                            m_answered = id;
                    }
                    m_wake.notify_all();
                },
                Qt::QueuedConnection);
            lock.lock();
            // Woken either by the lambda's notify after it stored this id, or by the destructor's
            // stop.
            m_wake.wait(lock, [&] { return m_stop || m_answered == id; });
            const qint64 answered = monotonicNs();
            m_outstanding = false;
            // Time before the mark is not counted: the gap runs from the later of the send and the
            // mark to the answer.
            if (m_marked && answered > m_mark)
                m_longest = std::max(m_longest, answered - std::max(sent, m_mark));
            // This thread's CPU time so far; the driver subtracts it from the process's CPU time
            // through ownCpu(). It is atomic because the main thread reads it without the lock.
            m_cpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            m_wake.wait_until(lock,
                std::chrono::steady_clock::now()
                    + std::chrono::nanoseconds(std::max<qint64>(0, sent + 10000000 - answered)),
                [&] { return m_stop; });
        }
    }

    // Guards every field below except m_cpu, shared between the posting thread, the posted lambda
    // and the driver's mark/report calls.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_marked = false;
    qint64 m_mark = 0;
    qint64 m_longest = 0;
    int m_pings = 0;
    // m_sequence counts posts; m_answered holds the id of the last post handled.
    quint64 m_sequence = 0;
    quint64 m_answered = 0;
    // Read by report() to age a post that has not been handled yet.
    bool m_outstanding = false;
    qint64 m_sentAt = 0;
    std::atomic<double> m_cpu{0};
    std::thread m_thread;
};

// --- one operation ---------------------------------------------------------

struct Step {
    QString name;
    bool shown = true; // printed (asked for); the others prepare the ones asked for
    // Presses the keys or triggers the command. Timing starts just before,
    // unless `answer` starts it.
    std::function<void()> trigger;
    // A modal window the step opens (a file or font dialog): answers it as a
    // user would, calling begin() just before confirming. Returns false when
    // the window is not the one expected.
    std::function<bool(QWidget *)> answer;
    // The state the operation leaves, once reached.
    std::function<bool()> done;
    // With this set, done also needs a paint of the pane's viewport that finished after begin();
    // copy and the clipboard steps turn it off because they need not repaint.
    bool paints = true; // done only once the pane has painted after the start
    // The step ends when a message box appears after timing began, with the box's text as the
    // note; its done() is then never consulted.
    bool endsAtBox = false; // done once a message box shows (the refusal)
    std::function<QString()> note;
};

// One printed row: seconds of program CPU and wall time, the watcher's figures and memory in MiB,
// with a status of ok, error or timeout.
struct Figures {
    QString name;
    double cpu = 0;
    double wall = 0;
    Unanswered unanswered;
    double peak = 0; // MiB above the empty program
    double grew = 0; // MiB above what the program held when the operation began
    double held = 0; // MiB above the empty program, once settled
    QString status = QStringLiteral("ok");
    QString note;
};

// Runs the steps one after another in the program's own event loop.
class Driver : public QObject {
public:
    // The filter on the whole application sees every event before it is delivered, which is how
    // paints of the viewport and title changes are counted. The 1 ms precise timer drives the
    // state machine in tick().
    Driver(RichEdit &pane, Watcher &watcher, double emptyMiB, int timeoutSeconds)
        : m_pane(pane), m_watcher(watcher), m_emptyMiB(emptyMiB), m_timeoutNs(qint64(timeoutSeconds) * 1000000000)
    {
        qApp->installEventFilter(this);
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(1);
        connect(&m_tick, &QTimer::timeout, this, &Driver::tick);
    }
    // Steps run in the order added; all must be added before run(), which indexes them by
    // m_current.
    void add(Step step) { m_steps.append(std::move(step)); }
    // Runs every step; the exit code: 0 when all ended, 3 after a timeout or an error.
    int run()
    {
        // exec() enters one loop level above the current one; idle() and settling compare against
        // this, so a modal dialog's nested loop counts as busy.
        m_baseLevel = QThread::currentThread()->loopLevel() + 1;
        m_tick.start();
        return QApplication::exec();
    }

    // Timing starts now (a step's `answer` calls it as it confirms).
    void begin()
    {
        // Snapshots the paint count so done needs a paint that finished after this point, and
        // resets the title and screen flags used by the open step's split.
        m_started = true;
        m_paintsAtStart = m_paints;
        m_titleSeen = false;
        m_screenDone = false;
        beginPhase();
    }
    bool titleSeen() const { return m_titleSeen; }
    qsizetype paintsSinceTitle() const { return m_paints - m_paintsAtTitle; }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        // The filter sees an event only before it is handled, so a viewport paint is counted as
        // finished when the next event of any kind arrives. If the load split has happened, the
        // first such paint becomes the "screen" phase, charged with that paint's thread CPU only.
        if (m_inPaint) { // the next event after a paint of the pane: the paint is over
            m_inPaint = false;
            ++m_paints;
            if (m_started && m_titleSeen && !m_screenDone && m_splitScreen) {
                m_screenDone = true;
                m_screenCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - m_paintCpu;
                split(QStringLiteral("screen"), m_screenCpu);
            }
        }
        // Thread CPU at the start of the viewport's paint; the difference at the next event is the
        // screen phase's CPU.
        if (watched == m_pane.viewport() && e->type() == QEvent::Paint) {
            m_inPaint = true;
            m_paintCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        } else if (e->type() == QEvent::WindowTitleChange && watched == velnote && m_started && !m_titleSeen) {
            m_titleSeen = true;
            m_paintsAtTitle = m_paints;
            if (m_splitScreen)
                split(QStringLiteral("load"));
        }
        // Never consumes an event; the program sees everything as without the filter.
        return false;
    }

public:
    // The open step reports its load and its first screen apart from the pass.
    void splitOpen(bool on) { m_splitScreen = on; }

private:
    enum class State { Waiting, Running, Settling, Finished };

    // Idle: no trigger still running, no nested event loop, every row of the pane laid out and no
    // modal window open.
    bool idle() const
    {
        return !m_inTrigger && QThread::currentThread()->loopLevel() == m_baseLevel && m_pane.laidOut()
            && !QApplication::activeModalWidget();
    }

    void beginPhase()
    {
        // The peak reset and the /proc reads come before the CPU snapshot, so their own cost is
        // not billed to the phase.
        resetPeak();
        m_startRss = rssMiB();
        m_watcher.mark(monotonicNs());
        m_startWall = monotonicNs();
        m_startCpu = programCpu();
    }

    // Process CPU of all threads minus the loop watcher's thread; the ping watcher costs nothing
    // here, since its probe is another process.
    double programCpu() const { return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - m_watcher.ownCpu(); }

    // The peak is VmHWM since the last resetPeak. Example: empty program 80 MiB, 280 MiB resident
    // at begin, peak 300 MiB gives peak 220 and grew 20.
    Figures measure(const QString &name)
    {
        const qint64 wall = monotonicNs();
        Figures f;
        f.name = name;
        f.cpu = programCpu() - m_startCpu;
        f.wall = double(wall - m_startWall) / 1e9;
        f.unanswered = m_watcher.report(wall);
        const double peak = peakMiB();
        f.peak = peak - m_emptyMiB;
        f.grew = peak - m_startRss;
        return f;
    }

    // Ends one phase of the step (reported now, without settling) and starts the next.
    void split(const QString &name, double cpu = -1)
    {
        // A phase split off mid-step: a given CPU figure (the screen paint's) replaces the
        // measured one, and held is taken now instead of after settling. It prints only if the
        // current step is shown, then starts the next phase.
        Figures f = measure(name);
        if (cpu >= 0)
            f.cpu = cpu;
        f.held = rssMiB() - m_emptyMiB;
        if (m_steps.value(m_current).shown)
            print(f);
        beginPhase();
    }

    void tick()
    {
        // Waiting needs the window idle for 150 ms without a break before the next step starts;
        // Running polls the step; Settling waits 300 ms after the end before taking held memory
        // and moving on.
        switch (m_state) {
        case State::Waiting:
            // m_waitingSince is reset only when a step starts, so the timeout below counts from
            // when waiting for this step began, across quiet periods that were cut short.
            if (m_waitingSince < 0)
                m_waitingSince = monotonicNs();
            if (!idle()) {
                m_quietSince = -1;
                // While a trigger is still running (a dialog's loop), the step before still owns
                // the time, so no timeout is raised here.
                if (!m_inTrigger && monotonicNs() - m_waitingSince > m_timeoutNs) {
                    // The window never came to rest after the step before: this one cannot start.
                    Figures f;
                    f.name = m_steps[m_current].name;
                    f.status = QStringLiteral("timeout");
                    f.note = QStringLiteral("the window not idle %1 s after the step before")
                                 .arg(m_timeoutNs / 1000000000);
                    print(f);
                    m_state = State::Finished;
                    QApplication::exit(3);
                }
                return;
            }
            if (m_quietSince < 0)
                m_quietSince = monotonicNs();
            // 150 ms of continuous idleness; any busy tick above sets m_quietSince back to -1 and
            // the count starts again.
            if (monotonicNs() - m_quietSince < 150000000)
                return;
            m_waitingSince = -1;
            startStep();
            return;
        case State::Running:
            running();
            return;
        case State::Settling:
            // Held memory is read only when no trigger or nested loop is running and at least 300
            // ms have passed since the step finished.
            if (m_inTrigger || QThread::currentThread()->loopLevel() != m_baseLevel
                || monotonicNs() - m_doneAt < 300000000)
                return;
            m_figures.held = rssMiB() - m_emptyMiB;
            if (m_steps[m_current].shown)
                print(m_figures);
            // An error or timeout ends the whole program with exit code 3; the runner reports the
            // group's remaining operations as not run.
            if (m_figures.status != QLatin1String("ok")) {
                m_state = State::Finished;
                QApplication::exit(3);
                return;
            }
            ++m_current;
            m_state = State::Waiting;
            m_quietSince = -1;
            // After the last step the loop exits with 0, which run() returns.
            if (m_current >= m_steps.size()) {
                m_state = State::Finished;
                QApplication::exit(0);
            }
            return;
        case State::Finished:
            return;
        }
    }

    void startStep()
    {
        // VELNOTE_BENCH_DEBUG only adds progress lines on stderr; stdout carries the lines the
        // runner parses.
        const Step &step = m_steps[m_current];
        if (qEnvironmentVariableIsSet("VELNOTE_BENCH_DEBUG"))
            std::fprintf(stderr, "step %s\n", qPrintable(step.name));
        // The runner reads START to know which operation was running if it has to kill this
        // process, and to restart its per-step deadline.
        std::printf("START\t%s\n", qPrintable(step.name));
        std::fflush(stdout);
        // m_started stays false until begin(), called here for plain steps or by the step's answer
        // as it confirms its dialog.
        m_state = State::Running;
        m_started = false;
        m_answered = false;
        m_triggeredAt = monotonicNs();
        m_inTrigger = true;
        // Not from the tick itself: a timer does not fire again inside its own
        // handler, and the trigger may run a modal window's loop for a while.
        QTimer::singleShot(0, this, [this] {
            const Step &step = m_steps[m_current];
            m_triggeredAt = monotonicNs();
            // A step with no dialog starts timing just before its keys or command; a step with a
            // dialog starts it inside answer, at the Return.
            if (!step.answer)
                begin();
            step.trigger();
            // For a step that opens a dialog, trigger returns only after the dialog's own loop has
            // ended.
            m_inTrigger = false;
        });
    }

    void running()
    {
        const Step &step = m_steps[m_current];
        if (qEnvironmentVariableIsSet("VELNOTE_BENCH_DEBUG")) {
            // Function-static, so the once-a-second debug line is shared by every step.
            static qint64 last = 0;
            if (monotonicNs() - last > 1000000000) {
                last = monotonicNs();
                std::fprintf(stderr,
                    "running %s: started %d modal %s inTrigger %d laidOut %d paints %lld/%lld title %d\n",
                    qPrintable(step.name), m_started,
                    QApplication::activeModalWidget() ? QApplication::activeModalWidget()->metaObject()->className()
                                                      : "-",
                    m_inTrigger, m_pane.laidOut(), (long long)m_paints, (long long)m_paintsAtStart, m_titleSeen);
            }
        }
        // While a modal window is up: a refusal box after timing began ends the step as ok; the
        // first modal of a step with an answer is answered, and a wrong window is an error; any
        // other message box is an error with its text. Other modals are left alone.
        if (QWidget *modal = QApplication::activeModalWidget()) {
            if (step.endsAtBox && m_started && qobject_cast<QMessageBox *>(modal)) {
                finish(QStringLiteral("ok"), qobject_cast<QMessageBox *>(modal)->text());
                modal->close();
            } else if (step.answer && !m_answered) {
                m_answered = true;
                if (!step.answer(modal)) {
                    finish(QStringLiteral("error"), QStringLiteral("unexpected %1").arg(modal->windowTitle()));
                    modal->close();
                }
            } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                finish(QStringLiteral("error"), box->text());
                box->close();
            }
            return;
        }
        // Before begin() the deadline counts from the trigger, afterwards from the start of
        // timing.
        const qint64 since = m_started ? m_startWall : m_triggeredAt;
        if (m_inTrigger) {
            if (monotonicNs() - since > m_timeoutNs)
                timedOut();
            return;
        }
        // Done means timing has begun, the step's own state has been reached, every row is laid
        // out and, for painting steps, a paint has finished since begin().
        if (m_started && step.done() && m_pane.laidOut() && (!step.paints || m_paints > m_paintsAtStart)) {
            finish(QStringLiteral("ok"), step.note ? step.note() : QString());
            return;
        }
        if (monotonicNs() - since > m_timeoutNs)
            timedOut();
    }

    // Ends the step as a timeout; the program exits 3 once the step has settled.
    void timedOut()
    {
        // The loop still runs, but what the step waits for never came.
        finish(QStringLiteral("timeout"), QStringLiteral("not done after %1 s").arg(m_timeoutNs / 1000000000));
    }

    // Figures are taken at the moment the state is reached; held memory is filled in later by
    // tick() after the 300 ms settle.
    void finish(const QString &status, const QString &note)
    {
        const Step &step = m_steps[m_current];
        m_figures = measure(step.name);
        m_figures.status = status;
        m_figures.note = note;
        m_doneAt = monotonicNs();
        m_state = State::Settling;
    }

    // A RESULT line of 12 tab-separated fields after the tag; runs of whitespace in the note
    // become one space, so a tab or newline in it cannot split the line, and it is cut to 200
    // characters.
    void print(const Figures &f)
    {
        QString note = f.note;
        note.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
        std::printf("RESULT\t%s\t%.6f\t%.6f\t%.1f\t%d\t%.1f\t%.1f\t%.1f\t%.1f\t%s\t%s\t%s\n", qPrintable(f.name), f.cpu,
            f.wall, f.unanswered.longestMs, f.unanswered.pings, f.peak, f.grew, f.held, f.unanswered.busyCursorMs,
            qPrintable(f.unanswered.shapes), qPrintable(f.status), qPrintable(note.left(200)));
        std::fflush(stdout);
    }

    RichEdit &m_pane;
    Watcher &m_watcher;
    double m_emptyMiB;
    qint64 m_timeoutNs;
    QTimer m_tick;
    QList<Step> m_steps;
    qsizetype m_current = 0;
    State m_state = State::Waiting;
    // Loop level of the driver's own exec(); set in run().
    int m_baseLevel = 1;
    // -1 while the window is busy; otherwise when its current idle stretch began.
    qint64 m_quietSince = -1;
    qint64 m_waitingSince = -1;
    bool m_inTrigger = false;
    bool m_started = false;
    bool m_answered = false;
    qint64 m_triggeredAt = 0;
    qint64 m_startWall = 0;
    double m_startCpu = 0;
    double m_startRss = 0;
    // Monotonic time the running step finished; settling counts 300 ms from it.
    qint64 m_doneAt = 0;
    Figures m_figures;
    bool m_inPaint = false;
    double m_paintCpu = 0;
    // Finished paints of the pane's viewport since the driver was made; begin() and the title
    // change take snapshots of it.
    qsizetype m_paints = 0;
    qsizetype m_paintsAtStart = 0;
    qsizetype m_paintsAtTitle = 0;
    bool m_titleSeen = false;
    bool m_screenDone = false;
    bool m_splitScreen = false;
    double m_screenCpu = 0;
};

// --- the program run for one group of operations -------------------------------

struct ChildArgs {
    QString file;
    QString group;
    QStringList shown;
    // Seconds a step may take; also how long the window may stay busy before the next step.
    int timeout = 180;
    QString pasteFile; // UTF-8, for another program's paste
    // Characters the other program's paste must add to the text; the runner passes 100 * kMiB.
    qint64 pasteChars = 0;
    // Path of the probe program; empty means the loop watcher is used.
    QString probe;
    bool wrapOff = false;
};

void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // The click goes to the main window's QWindow, so it passes through the program's own event
    // loop as a user's key would.
    QTest::keyClick(velnote->windowHandle(), Qt::Key(k), mods);
}

void triggerAction(const char *name)
{
    // The action is looked up by object name among the window's children and triggered, as its
    // menu entry would be.
    velnote->findChild<QAction *>(QLatin1String(name))->trigger();
}

bool chooseFile(Driver &driver, QWidget *modal, const QString &path)
{
    // Any window other than a file dialog answers false, which running() turns into an error step.
    auto *dialog = qobject_cast<QFileDialog *>(modal);
    if (!dialog)
        return false;
    dialog->selectFile(path);
    // Timing starts just before the accept, so the figures cover what follows the Return and not
    // the dialog itself.
    driver.begin(); // the user's Return
    static_cast<QDialog *>(dialog)->accept();
    return true;
}

// The steps that open `path` through File > Open; timed as load, first
// screen and layout pass when `shown`.
Step openStep(Driver &driver, const QString &path, bool shown)
{
    // Named "layout": the load and screen phases are split off by the driver, and what remains
    // until done is the layout pass.
    Step s;
    s.name = QStringLiteral("layout");
    s.shown = shown;
    s.trigger = [] { key(Qt::Key_O, Qt::ControlModifier); };
    s.answer = [&driver, path](QWidget *modal) { return chooseFile(driver, modal, path); };
    // The title change marks the end of the load; at least one finished paint after it is also
    // needed.
    s.done = [&driver] { return driver.titleSeen() && driver.paintsSinceTitle() > 0; };
    return s;
}

int runGroup(const ChildArgs &a)
{
    // The program's window is created here; its size is noted before show() because a window
    // manager may change it.
    Program program;
    const QSize own = velnote->size(); // the program's own, 700 pixels wide
    velnote->show();
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        // sway tiles a new window over the whole output: floating, it keeps the program's size.
        QTest::qWait(200);
        // Asks sway to float this process's window, then restores the program's size and waits up
        // to 5 s for it to take effect.
        QProcess::execute(QStringLiteral("swaymsg"),
            {QStringLiteral("[pid=%1]").arg(QCoreApplication::applicationPid()), QStringLiteral("floating"),
                QStringLiteral("enable")});
        velnote->resize(own);
        QElapsedTimer floating;
        floating.start();
        while (velnote->size() != own && floating.elapsed() < 5000)
            QTest::qWait(10);
    }
    velnote->activateWindow();
    RichEdit &pane = *velnote->editpanel();
    pane.setFocus();
    QElapsedTimer shown;
    shown.start();
    // Waits up to 10 s for the window to be active and exposed before anything is measured.
    while ((!velnote->isActiveWindow() || !velnote->windowHandle()->isExposed()) && shown.elapsed() < 10000)
        QTest::qWait(10);
    if (QGuiApplication::platformName() == QLatin1String("xcb")) // the pointer over the text, where the cursor shows
        QCursor::setPos(pane.viewport()->mapToGlobal(pane.viewport()->rect().center()));
    // Lets start-up work finish before the watcher starts and the empty memory is read.
    QTest::qWait(300);

    std::unique_ptr<Watcher> watcher;
    // The ping watcher only on X11 with a probe; when it is not used or fails to start, the
    // posted-event watcher is used.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && !a.probe.isEmpty())
        watcher = PingWatcher::start(a.probe, velnote->windowHandle()->winId());
    if (!watcher)
        watcher = std::make_unique<LoopWatcher>();
    // Resident size of the started, empty program; every peak and held figure is reported above
    // this.
    const double empty = rssMiB();
    const QFontInfo font(pane.font());
    // The runner prints this META line once per text, as the setting the figures were taken in.
    std::printf("META\tplatform=%s\twatch=%s\tfont=%s %dpx\tpane=%dx%d\twindow=%dx%d\tempty=%.1f\tasserts=%s\n",
        qPrintable(QGuiApplication::platformName()), qPrintable(watcher->name()), qPrintable(font.family()),
        font.pixelSize(), pane.viewport()->width(), pane.viewport()->height(), velnote->width(), velnote->height(),
        empty,
#ifdef QT_FORCE_ASSERTS
        "on"
#else
        "off"
#endif
    );
    std::fflush(stdout);

    Driver driver(pane, *watcher, empty, a.timeout);
    // Whether the runner asked for an operation; steps not asked for still run but print nothing.
    const auto shownStep = [&](const char *name) { return a.shown.contains(QLatin1String(name)); };
    const QString group = a.group;
    // Captured by reference in the step lambdas; the open step sets it once the file is shown, and
    // later done tests compare against it. The lambdas are safe only because driver.run() returns
    // before this function does.
    qsizetype length = 0; // the text's length once opened
    const auto remember = [&] { length = pane.textLength(); };

    // The refusal never reaches done(); the step ends only through the message box, and it needs
    // no paint.
    if (group == QLatin1String("refuse")) {
        Step s;
        s.name = QStringLiteral("refuse");
        s.trigger = [] { key(Qt::Key_O, Qt::ControlModifier); };
        s.answer = [&driver, file = a.file](QWidget *modal) { return chooseFile(driver, modal, file); };
        s.done = [] { return false; };
        s.endsAtBox = true;
        s.paints = false;
        driver.add(s);
        return driver.run();
    }

    // Load and first screen are split off only in the "open" group; elsewhere the open runs
    // unshown as a preparation.
    driver.splitOpen(group == QLatin1String("open"));
    Step open = openStep(driver, a.file, group == QLatin1String("open"));
    const auto openDone = open.done;
    // Wraps the open's done test so the text length is recorded at the moment the open counts as
    // done.
    open.done = [openDone, &remember] {
        if (!openDone())
            return false;
        remember();
        return true;
    };
    driver.add(open);
    // Copies a step with shown cleared: it runs as a preparation and prints nothing.
    const auto quiet = [](Step s) {
        s.shown = false;
        return s;
    };
    // Word wrap is switched off, unshown, before the group's own operations when --wrap-off was
    // given.
    if (a.wrapOff) {
        driver.add(quiet(Step{QStringLiteral("wrap off first"), false, [] { triggerAction("WordWrap1"); }, {},
            [&pane] { return !pane.wordWrap(); }}));
    }
    // Done when the selection starts at 0 and covers the whole text recorded after the open.
    const auto selectAll = [&](bool shown) {
        return Step{QStringLiteral("selectall"), shown, [] { key(Qt::Key_A, Qt::ControlModifier); }, {},
            [&pane, &length] { return pane.selStart() == 0 && pane.selLength() == length; }};
    };
    QClipboard *clipboard = QApplication::clipboard();
    // Lives until runGroup returns, so the process the clipboard steps start is still reachable
    // for the kill at the end.
    QProcess xclip; // another program: its clipboard, or reading ours
    QByteArray xclipOut;
    bool xclipReady = false;
    std::unique_ptr<QProcess> check;
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");

    if (group == QLatin1String("delete")) {
        driver.add(selectAll(shownStep("selectall")));
        // The undo and redo steps send exactly these key combinations; their done tests compare
        // the length with the opened text and with empty.
        driver.add(Step{QStringLiteral("delete"), shownStep("delete"), [] { key(Qt::Key_Delete); }, {},
            [&pane] { return pane.textLength() == 0; }});
        driver.add(Step{QStringLiteral("undo"), shownStep("undo"), [] { key(Qt::Key_U, Qt::ControlModifier); }, {},
            [&pane, &length] { return pane.textLength() == length; }});
        driver.add(Step{QStringLiteral("redo"), shownStep("redo"),
            [] { key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }, {},
            [&pane] { return pane.textLength() == 0; }});
    } else if (group == QLatin1String("copy")) {
        driver.add(selectAll(false));
        // Done as soon as this program owns the clipboard; no paint is needed.
        Step copy{QStringLiteral("copy"), shownStep("copy"), [] { key(Qt::Key_C, Qt::ControlModifier); }, {},
            [clipboard] { return clipboard->ownsClipboard(); }};
        copy.paints = false;
        driver.add(copy);
        // With no X11 clipboard tool, a skipped RESULT line is printed directly so the runner
        // still has a row for it.
        if (!x11 && shownStep("transfer"))
            std::printf("RESULT\ttransfer\t0\t0\t-1\t0\t0\t0\t0\t-1\tn/a\tskipped\tno X11 clipboard tool here\n");
        if (x11 && shownStep("transfer")) {
            Step transfer;
            transfer.name = QStringLiteral("transfer");
            // Another process reads the clipboard through xclip and counts the bytes; this
            // program's loop has to hand the text over meanwhile, and done is the reader's exit.
            transfer.trigger = [&] {
                xclip.setProcessChannelMode(QProcess::SeparateChannels);
                xclip.start(QStringLiteral("sh"),
                    {QStringLiteral("-c"), QStringLiteral("xclip -selection clipboard -o | wc -c")});
            };
            transfer.done = [&] {
                if (xclip.state() != QProcess::NotRunning)
                    return false;
                xclipOut = xclip.readAllStandardOutput().trimmed();
                return true;
            };
            transfer.paints = false;
            transfer.note = [&] { return QStringLiteral("%1 bytes read by xclip").arg(QString::fromLatin1(xclipOut)); };
            driver.add(transfer);
        }
    } else if (group == QLatin1String("cut")) {
        driver.add(selectAll(false));
        // Done once the text is empty and this program owns the clipboard.
        driver.add(Step{QStringLiteral("cut"), true, [] { key(Qt::Key_X, Qt::ControlModifier); }, {},
            [&pane, clipboard] { return pane.textLength() == 0 && clipboard->ownsClipboard(); }});
    } else if (group == QLatin1String("paste")) {
        // The first 100 MiB (or all) copied, pasted at the end.
        qsizetype copied = 0;
        driver.add(quiet(Step{QStringLiteral("select"), false,
            [&] {
                // Worked out at trigger time, when the length is known: for a 1 GiB text, copied
                // is pasteChars (104857600); for a shorter text, the whole length.
                copied = std::min<qsizetype>(length, a.pasteChars);
                pane.select(0, copied);
            },
            {}, [&] { return pane.selLength() == copied; }}));
        Step copy{QStringLiteral("copy first"), false, [] { key(Qt::Key_C, Qt::ControlModifier); }, {},
            [clipboard] { return clipboard->ownsClipboard(); }};
        copy.paints = false;
        driver.add(copy);
        // Ctrl+End moves the caret to the end of the text, where the paste goes.
        driver.add(quiet(Step{QStringLiteral("to the end"), false, [] { key(Qt::Key_End, Qt::ControlModifier); }, {},
            [&] { return pane.caret() == length; }}));
        // Done once the text has grown by exactly what was copied.
        driver.add(Step{QStringLiteral("paste"), true, [] { key(Qt::Key_V, Qt::ControlModifier); }, {},
            [&] { return pane.textLength() == length + copied; }});
    } else if (group == QLatin1String("paste-other")) {
        // Exits before any step runs; the printed row keeps the runner from reporting the
        // operation as not run.
        if (!x11) {
            std::printf("RESULT\tpaste-other\t0\t0\t-1\t0\t0\t0\t0\t-1\tn/a\tskipped\tno X11 clipboard tool here\n");
            return 0;
        }
        Step offer;
        offer.name = QStringLiteral("xclip offers");
        offer.shown = false;
        offer.paints = false;
        // xclip -quiet stays in the foreground serving the file's text as the clipboard until it
        // is killed or loses the selection.
        offer.trigger = [&] {
            xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-quiet"),
                    QStringLiteral("-i"), a.pasteFile});
        };
        // Polls by running a TARGETS query, one at a time; a query that exits 0 listing
        // UTF8_STRING means the offer is in place, and xclipReady keeps the answer.
        offer.done = [&] {
            if (xclipReady)
                return true;
            if (!check || check->state() == QProcess::NotRunning) {
                if (check && check->exitCode() == 0 && check->readAllStandardOutput().contains("UTF8_STRING"))
                    return xclipReady = true;
                check = std::make_unique<QProcess>();
                check->start(QStringLiteral("xclip"),
                    {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o"),
                        QStringLiteral("-t"), QStringLiteral("TARGETS")});
            }
            return false;
        };
        driver.add(offer);
        driver.add(quiet(Step{QStringLiteral("to the end"), false, [] { key(Qt::Key_End, Qt::ControlModifier); }, {},
            [&] { return pane.caret() == length; }}));
        // Done once the text has grown by pasteChars, the characters in the offered file.
        driver.add(Step{QStringLiteral("paste-other"), true, [] { key(Qt::Key_V, Qt::ControlModifier); }, {},
            [&] { return pane.textLength() == length + a.pasteChars; }});
    } else if (group == QLatin1String("wrap")) {
        // The same action toggles word wrap: the first step turns it off, the second on again.
        driver.add(Step{QStringLiteral("wrap-off"), shownStep("wrap-off"), [] { triggerAction("WordWrap1"); }, {},
            [&pane] { return !pane.wordWrap(); }});
        driver.add(Step{QStringLiteral("wrap-on"), shownStep("wrap-on"), [] { triggerAction("WordWrap1"); }, {},
            [&pane] { return pane.wordWrap(); }});
    } else if (group == QLatin1String("font")) {
        // Pixel size before the change; done when the pane's font no longer has it.
        const int before = QFontInfo(pane.font()).pixelSize();
        Step font;
        font.name = QStringLiteral("font");
        font.trigger = [] { triggerAction("Font1"); };
        font.answer = [&driver](QWidget *modal) {
            // The chooser is looked up by object name inside the modal window; a window without it
            // answers false and the step is an error.
            auto *chooser = modal->findChild<QFontDialog *>(QStringLiteral("fontChooser"));
            if (!chooser)
                return false;
            QFont f = chooser->currentFont();
            // 12 points; begin() follows the change so only the accept and what it causes are
            // timed.
            f.setPointSize(12); // 16 pixels
            chooser->setCurrentFont(f);
            driver.begin();
            static_cast<QDialog *>(modal)->accept();
            return true;
        };
        font.done = [&pane, before] { return QFontInfo(pane.font()).pixelSize() != before; };
        driver.add(font);
    } else if (group == QLatin1String("resize")) {
        const int before = pane.viewport()->width();
        // Widens the window to 900 pixels; done once the viewport is wider than before.
        driver.add(Step{QStringLiteral("resize"), true, [] { velnote->resize(900, velnote->height()); }, {},
            [&pane, before] { return pane.viewport()->width() > before; }});
    } else if (group == QLatin1String("type")) {
        // One character typed: done when the text is one character longer than after the open.
        driver.add(Step{
            QStringLiteral("type"), true, [] { key(Qt::Key_X); }, {}, [&] { return pane.textLength() == length + 1; }});
    } else if (group == QLatin1String("end")) {
        // Done once the caret has left position 0.
        driver.add(Step{QStringLiteral("end"), true, [] { key(Qt::Key_End); }, {}, [&] { return pane.caret() > 0; }});
    } else if (group != QLatin1String("open")) {
        std::fprintf(stderr, "bench_window: no group %s\n", qPrintable(group));
        return 2;
    }
    const int code = driver.run();
    // The xclip offering text keeps running until killed, so it is ended here, waiting at most 2
    // s.
    if (xclip.state() != QProcess::NotRunning) {
        xclip.kill();
        xclip.waitForFinished(2000);
    }
    return code;
}

// --- floors ------------------------------------------------------------------

// What the bytes cost at the least, printed as "read memchr memcpy lines":
// read() into fresh memory, a memchr count of the line breaks, a memcpy of
// the text into fresh memory; seconds.
int printFloors(const QString &path)
{
    // The size comes from lseek to the end; an empty file or failed open returns 1.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const off_t size = fd < 0 ? -1 : ::lseek(fd, 0, SEEK_END);
    if (size <= 0)
        return 1;
    // Anonymous private mappings are untouched pages, so the read and the memcpy include faulting
    // their memory in.
    const auto fresh = [size] {
        return static_cast<char *>(
            ::mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    };
    char *text = fresh();
    qint64 t = monotonicNs();
    for (off_t at = 0; at < size;) {
        // pread in 1 MiB pieces at explicit offsets; a short file or an error returns 1 before the
        // remaining timings.
        const ssize_t n = ::pread(fd, text + at, size_t(std::min<off_t>(size - at, 1 << 20)), at);
        if (n <= 0)
            return 1;
        at += n;
    }
    const double read = double(monotonicNs() - t) / 1e9;
    t = monotonicNs();
    qint64 lines = 0;
    // Each memchr hit is counted and the search resumes one past it; the loop ends when memchr
    // finds no more.
    for (const char *p = text, *end = text + size;
         (p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)))); ++p)
        ++lines;
    const double count = double(monotonicNs() - t) / 1e9;
    char *copy = fresh();
    t = monotonicNs();
    std::memcpy(copy, text, size_t(size));
    const double memcpy = double(monotonicNs() - t) / 1e9;
    // Printed in the order read, memchr, memcpy, lines; the report's header reads them in that
    // order.
    std::printf("%.4f %.4f %.4f %lld\n", read, count, memcpy, static_cast<long long>(lines));
    ::munmap(copy, size_t(size));
    ::munmap(text, size_t(size));
    ::close(fd);
    return 0;
}

// What counting a file costs at the least, for the refusal of one over the
// limit: one read() of it through a reused block on a page of its own, with a
// memchr count of its line breaks, holes and all; prints "seconds lines".
int printCountFloor(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 1;
    // One 256 KiB block, page-aligned and reused for every read, so memory stays flat however
    // large the file; holes in a sparse file are read as zeros.
    constexpr size_t kBlock = 256 << 10;
    void *memory = nullptr;
    if (::posix_memalign(&memory, 4096, kBlock) != 0)
        return 1;
    char *block = static_cast<char *>(memory);
    const qint64 t = monotonicNs();
    qint64 lines = 0;
    for (;;) {
        // An error returns 1; 0 is the end of the file.
        const ssize_t n = ::read(fd, block, kBlock);
        if (n < 0)
            return 1;
        if (n == 0)
            break;
        for (const char *p = block, *end = block + n;
             (p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)))); ++p)
            ++lines;
    }
    std::printf("%.4f %lld\n", double(monotonicNs() - t) / 1e9, static_cast<long long>(lines));
    std::free(memory);
    ::close(fd);
    return 0;
}

// --- the runner -------------------------------------------------------------

struct Options {
    QList<qint64> sizes{100 * kMiB};
    QList<qint64> lineSizes{100 * kMiB};
    qint64 refuseSize = 3 * kGiB;
    QStringList kinds{QStringLiteral("lines"), QStringLiteral("prose"), QStringLiteral("code"), QStringLiteral("short"),
        QStringLiteral("line"), QStringLiteral("refuse")};
    // Empty: each kind's own list; otherwise the listed operations for every kind but the refusal.
    QStringList ops; // empty: each kind's own list
    QString platform = QStringLiteral("x11");
    QString data = QDir::tempPath() + QStringLiteral("/velnote-bench");
    quint64 seed = 1;
    bool crlf = true;
    int timeout = 180;
    bool wrapOff = false;
    // Skips the wrapper scripts and measures on the display already set.
    bool here = false; // on the display already there
    // Set by runOuter on the command it starts; the re-run measures instead of writing texts.
    bool inner = false; // the servers are up: measure
    QString tsv;
    // Any value other than "loop" passes the probe path, so the group uses pings where it can.
    QString gap = QStringLiteral("auto");
};

// --ops is checked against these two lists and "refuse".
const QStringList kTextOps
    = {QStringLiteral("load"), QStringLiteral("screen"), QStringLiteral("layout"), QStringLiteral("selectall"),
        QStringLiteral("delete"), QStringLiteral("undo"), QStringLiteral("redo"), QStringLiteral("copy"),
        QStringLiteral("transfer"), QStringLiteral("cut"), QStringLiteral("paste"), QStringLiteral("paste-other"),
        QStringLiteral("wrap-off"), QStringLiteral("wrap-on"), QStringLiteral("font"), QStringLiteral("resize")};
const QStringList kLineOps = {QStringLiteral("load"), QStringLiteral("screen"), QStringLiteral("layout"),
    QStringLiteral("font"), QStringLiteral("wrap-off"), QStringLiteral("wrap-on"), QStringLiteral("resize"),
    QStringLiteral("type"), QStringLiteral("end")};

// The groups, each run in a program of its own, in order; each op in one group.
const QList<std::pair<QString, QStringList>> kGroups = {
    {QStringLiteral("open"), {QStringLiteral("load"), QStringLiteral("screen"), QStringLiteral("layout")}},
    {QStringLiteral("delete"),
        {QStringLiteral("selectall"), QStringLiteral("delete"), QStringLiteral("undo"), QStringLiteral("redo")}},
    {QStringLiteral("copy"), {QStringLiteral("copy"), QStringLiteral("transfer")}},
    {QStringLiteral("cut"), {QStringLiteral("cut")}},
    {QStringLiteral("paste"), {QStringLiteral("paste")}},
    {QStringLiteral("paste-other"), {QStringLiteral("paste-other")}},
    {QStringLiteral("wrap"), {QStringLiteral("wrap-off"), QStringLiteral("wrap-on")}},
    {QStringLiteral("font"), {QStringLiteral("font")}},
    {QStringLiteral("resize"), {QStringLiteral("resize")}},
    {QStringLiteral("type"), {QStringLiteral("type")}},
    {QStringLiteral("end"), {QStringLiteral("end")}},
    {QStringLiteral("refuse"), {QStringLiteral("refuse")}},
};

// Printed on --help and on any option that does not parse.
const char kUsage[] = R"(bench_window [OPTIONS]
  The real main window, operations on large texts; see bench/bench_window.cpp.
  --kinds LIST     lines,prose,code,short (the four kinds of text), line (one
                   long line), refuse (a sparse file over the limit)
                   [lines,prose,code,short,line,refuse]
  --sizes LIST     sizes of the four kinds, e.g. 100M,1G [100M]
  --line-sizes L   sizes of the one long line [100M]
  --refuse-size S  the file refused [3G]
  --big            --sizes 100M,1G --line-sizes 100M,500M
  --ops LIST       only these (and what they need first): load screen layout
                   selectall delete undo redo copy transfer cut paste
                   paste-other wrap-off wrap-on font resize type end refuse
  --platform P     x11 (Xvfb and openbox of its own), wayland (a headless sway
                   of its own, tests/with-sway.sh), offscreen [x11]
  --here           on the display already in DISPLAY / WAYLAND_DISPLAY
  --wrap-off       word wrap turned off before each group's operations
  --data DIR       where the texts are written and kept [/tmp/velnote-bench]
  --seed N         the texts' seed [1]
  --lf             LF breaks instead of CR LF
  --timeout S      seconds an operation may take before it counts as never
                   done and its program is ended [180]
  --gap loop       time the event loop with posted events, not pings
  --tsv FILE       every figure also as tab-separated lines
)";

// Empty items are skipped; a size that does not parse to a positive count clears *ok but is still
// added, and parsing goes on.
QList<qint64> parseSizes(const QString &list, bool *ok)
{
    QList<qint64> sizes;
    for (const QString &s : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qint64 bytes = textgen::parseSize(s.toStdString());
        if (bytes <= 0)
            *ok = false;
        sizes << bytes;
    }
    return sizes;
}

// value() takes the next argument, or clears ok when there is none; the loop stops at the first
// failure and an unknown argument fails. Later options overwrite earlier ones.
bool parseOptions(const QStringList &args, Options &o)
{
    bool ok = true;
    for (int i = 1; i < args.size() && ok; ++i) {
        const QString &a = args[i];
        const auto value = [&]() -> QString {
            if (i + 1 >= args.size()) {
                ok = false;
                return {};
            }
            return args[++i];
        };
        if (a == QLatin1String("--kinds"))
            o.kinds = value().split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (a == QLatin1String("--sizes"))
            o.sizes = parseSizes(value(), &ok);
        else if (a == QLatin1String("--line-sizes"))
            o.lineSizes = parseSizes(value(), &ok);
        else if (a == QLatin1String("--refuse-size"))
            o.refuseSize = textgen::parseSize(value().toStdString());
        else if (a == QLatin1String("--big")) {
            o.sizes = {100 * kMiB, kGiB};
            o.lineSizes = {100 * kMiB, 500 * kMiB};
        } else if (a == QLatin1String("--ops"))
            o.ops = value().split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (a == QLatin1String("--platform"))
            o.platform = value();
        else if (a == QLatin1String("--here"))
            o.here = true;
        else if (a == QLatin1String("--inner"))
            o.inner = true;
        else if (a == QLatin1String("--wrap-off"))
            o.wrapOff = true;
        else if (a == QLatin1String("--data"))
            o.data = value();
        else if (a == QLatin1String("--seed"))
            o.seed = value().toULongLong(&ok);
        else if (a == QLatin1String("--lf"))
            o.crlf = false;
        else if (a == QLatin1String("--timeout"))
            o.timeout = value().toInt(&ok);
        else if (a == QLatin1String("--gap"))
            o.gap = value();
        else if (a == QLatin1String("--tsv"))
            o.tsv = value();
        else
            ok = false;
    }
    // "refuse" is always accepted; other kinds must be known to textgen, and "sparse" is reached
    // only through "refuse".
    for (const QString &k : o.kinds) {
        if (k != QLatin1String("refuse") && (!textgen::kindNamed(k.toStdString()) || k == QLatin1String("sparse")))
            ok = false;
    }
    for (const QString &op : o.ops) {
        if (!kTextOps.contains(op) && !kLineOps.contains(op) && op != QLatin1String("refuse"))
            ok = false;
    }
    if (!QStringList{QStringLiteral("x11"), QStringLiteral("wayland"), QStringLiteral("offscreen")}.contains(
            o.platform))
        ok = false;
    // The refuse size and timeout are checked here, as their conversions do not clear ok.
    return ok && o.refuseSize > 0 && o.timeout > 0;
}

struct Text {
    QString kind;
    qint64 bytes;
    QString path;
};

textgen::Recipe recipeOf(const Options &o, const QString &kind, qint64 bytes)
{
    textgen::Recipe recipe;
    // The kind lookup is dereferenced without a check because parseOptions rejected unknown kinds.
    recipe.kind = kind == QLatin1String("refuse") ? textgen::Kind::Sparse : *textgen::kindNamed(kind.toStdString());
    recipe.bytes = bytes;
    recipe.seed = o.seed;
    recipe.crlf = o.crlf;
    return recipe;
}

QList<Text> textsOf(const Options &o)
{
    QList<Text> texts;
    for (qint64 size : o.sizes) {
        for (const QString &k : o.kinds) {
            if (k != QLatin1String("line") && k != QLatin1String("refuse"))
                texts.append({k, size, {}});
        }
    }
    if (o.kinds.contains(QLatin1String("line"))) {
        for (qint64 size : o.lineSizes)
            texts.append({QStringLiteral("line"), size, {}});
    }
    if (o.kinds.contains(QLatin1String("refuse")))
        texts.append({QStringLiteral("refuse"), o.refuseSize, {}});
    for (Text &t : texts)
        t.path = o.data + QLatin1Char('/') + QString::fromStdString(textgen::fileName(recipeOf(o, t.kind, t.bytes)));
    return texts;
}

// The UTF-8 text another program offers for pasting: 100 MiB of lines.
textgen::Recipe pasteRecipe(const Options &o)
{
    textgen::Recipe recipe = recipeOf(o, QStringLiteral("lines"), 100 * kMiB);
    // Always LF, whatever --lf says, so the offered text does not depend on the run's line ends.
    recipe.crlf = false;
    return recipe;
}
QString pastePath(const Options &o)
{
    return o.data + QStringLiteral("/paste-") + QString::fromStdString(textgen::fileName(pasteRecipe(o)))
        + QStringLiteral(".utf8");
}

bool ensureFile(const QString &path, qint64 bytes, const std::function<std::string()> &make)
{
    // An existing file of the expected size is kept; a negative size means any existing file will
    // do. make returns an error text, empty on success.
    if (QFileInfo(path).size() == bytes || (bytes < 0 && QFileInfo::exists(path)))
        return true;
    std::printf("writing %s\n", qPrintable(path));
    std::fflush(stdout);
    const std::string error = make();
    if (!error.empty())
        std::fprintf(stderr, "bench_window: %s\n", error.c_str());
    return error.empty();
}

QStringList opsOf(const Options &o, const QString &kind)
{
    // The refusal runs only its own operation, whatever --ops says.
    if (kind == QLatin1String("refuse"))
        return {QStringLiteral("refuse")};
    const QStringList &mine = kind == QLatin1String("line") ? kLineOps : kTextOps;
    if (o.ops.isEmpty())
        return mine;
    // With --ops, every kind but the refusal gets the same list; a group runs only where it
    // contains one of them.
    QStringList ops;
    for (const QString &op : o.ops) {
        if (op != QLatin1String("refuse"))
            ops << op;
    }
    return ops;
}

// --- printing ---

struct Row {
    QString op;
    // gap and cursor stay -1 when not measured, as in a row made for a step that never ran.
    double cpu = 0, wall = 0, gap = -1, peak = 0, grew = 0, held = 0, cursor = -1;
    int pings = 0;
    QString shapes, status, note;
};

QString fmt(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

class Report {
public:
    explicit Report(const Options &o) : m_options(o)
    {
        if (!o.tsv.isEmpty()) {
            m_tsv.setFileName(o.tsv);
            // Appends, so several runs can share one TSV file; the header line is written only
            // into an empty file.
            if (m_tsv.open(QIODevice::WriteOnly | QIODevice::Append) && m_tsv.size() == 0)
                m_tsv.write("platform\tkind\tbytes\top\tcpu_s\twall_s\tgap_ms\tpings\tpeak_mib\tgrew_mib\theld_mib\t"
                            "cursor_ms\tstatus\tverdict\tnote\n");
        }
    }
    void header(const Text &t, const QStringList &floors, const QString &meta)
    {
        m_text = t;
        // Kept for the load row's ratio to the read floor.
        m_readFloor = floors.value(0).toDouble();
        std::printf("\n== %s %s (%lld bytes%s, seed %llu) ==\n", qPrintable(t.kind), textgen::sizeName(t.bytes).c_str(),
            static_cast<long long>(t.bytes),
            t.kind == QLatin1String("refuse") ? ", sparse" : (m_options.crlf ? ", CR LF" : ", LF"),
            static_cast<unsigned long long>(m_options.seed));
        // The floors line only when all four figures came back; refusals get their floor as the
        // note instead.
        if (floors.size() >= 4)
            std::printf("floors: read() into fresh memory %s s, memchr line count %s s (%s lines), memcpy %s s\n",
                qPrintable(floors[0]), qPrintable(floors[1]), qPrintable(floors[3]), qPrintable(floors[2]));
        if (!meta.isEmpty())
            std::printf("%s\n", qPrintable(meta));
        std::printf("%-12s %8s %8s %8s %8s %5s %8s %8s %8s %6s %8s  %s\n", "operation", "cpu s", "cpu max", "wall s",
            "gap ms", "pings", "peakMiB", "grewMiB", "heldMiB", "B/B", "cursor", "verdict");
        std::fflush(stdout);
    }
    void row(const Row &r)
    {
        const double fileMiB = double(m_text.bytes) / kMiB;
        // Above 128 MiB whole-text edits may take 20 ms of CPU, otherwise 5 ms; the layout bound
        // is 1 s a GiB, so 100 MiB gives 0.098 s; the first screen gets 5 ms.
        const bool bigDoc = m_text.bytes > 128 * kMiB;
        QStringList fails;
        QString cpuMax = QStringLiteral("-");
        static const QStringList edits = {QStringLiteral("selectall"), QStringLiteral("delete"), QStringLiteral("undo"),
            QStringLiteral("redo"), QStringLiteral("cut"), QStringLiteral("copy"), QStringLiteral("paste")};
        double maxCpu = -1;
        if (edits.contains(r.op))
            maxCpu = bigDoc ? 0.020 : 0.005;
        else if (r.op == QLatin1String("layout"))
            maxCpu = double(m_text.bytes) / kGiB;
        else if (r.op == QLatin1String("screen"))
            maxCpu = 0.005;
        if (maxCpu >= 0) {
            cpuMax = fmt(maxCpu, 3);
            if (r.cpu > maxCpu)
                fails << QStringLiteral("cpu");
        }
        if (r.gap > 100)
            fails << QStringLiteral("gap>100ms");
        // Peak memory per file byte: a peak of 105 MiB above the empty program for a 100 MiB file
        // gives 1.05 and passes, 115 gives 1.15 and fails.
        const double bytesPerByte = m_text.kind == QLatin1String("refuse") ? 0 : r.peak / fileMiB;
        if (r.op == QLatin1String("paste-other")) {
            // The other program's paste may grow by 3 times its 100 MiB and Copy by 8 MiB; every
            // other operation is held to 1.1 bytes a byte.
            if (r.grew > 3 * 100.0)
                fails << QStringLiteral("grew>3x paste");
        } else if (r.op == QLatin1String("copy")) {
            if (r.grew > 8)
                fails << QStringLiteral("grew>8MiB");
        } else if (m_text.kind != QLatin1String("refuse") && bytesPerByte > 1.1) {
            fails << QStringLiteral("mem>1.1B/B");
        }
        QString cursor = QStringLiteral("-");
        // Cursor checks only when the watcher reports pointer shapes; "n/a" means the loop
        // watcher, which sees none.
        if (r.shapes != QLatin1String("n/a")) {
            if (r.cursor >= 0)
                cursor = fmt(r.cursor, 0) + QStringLiteral("ms");
            // The user waits: the window did not answer, or the program works for another.
            const bool waits = r.gap > 100 || r.op == QLatin1String("refuse") || r.op == QLatin1String("paste-other")
                || r.op == QLatin1String("transfer");
            // Where the user waits more than 0.1 s, the wait cursor must have shown within 100 ms
            // of the start.
            if (waits && r.wall > 0.1 && (r.cursor < 0 || r.cursor > 100))
                fails << QStringLiteral("no wait cursor by 100ms");
        } else {
            cursor = QStringLiteral("n/a");
        }
        // A status other than ok replaces the bounds' verdict. A load taking 0.5 s against a 0.05
        // s read floor also gets "(10.0x read floor)".
        QString verdict = r.status != QLatin1String("ok") ? r.status.toUpper()
            : fails.isEmpty()                             ? QStringLiteral("ok")
                                                          : QStringLiteral("FAIL ") + fails.join(QLatin1Char(' '));
        if (r.op == QLatin1String("load") && m_readFloor > 0)
            verdict += QStringLiteral(" (%1x read floor)").arg(fmt(r.wall / m_readFloor, 1));
        if (!r.note.isEmpty())
            verdict += QStringLiteral(" [%1]").arg(r.note);
        std::printf("%-12s %8s %8s %8s %8s %5d %8s %8s %8s %6s %8s  %s\n", qPrintable(r.op), qPrintable(fmt(r.cpu, 3)),
            qPrintable(cpuMax), qPrintable(fmt(r.wall, 3)), qPrintable(r.gap < 0 ? QStringLiteral("-") : fmt(r.gap, 1)),
            r.pings, qPrintable(fmt(r.peak, 0)), qPrintable(fmt(r.grew, 0)), qPrintable(fmt(r.held, 0)),
            qPrintable(m_text.kind == QLatin1String("refuse") ? QStringLiteral("-") : fmt(bytesPerByte, 2)),
            qPrintable(cursor), qPrintable(verdict));
        std::fflush(stdout);
        if (m_tsv.isOpen()) {
            // The TSV keeps status and the bounds' verdict as separate columns.
            m_tsv.write(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\t%9\t%10\t%11\t%12\t%13\t%14\t%15\n")
                            .arg(m_options.platform, m_text.kind, QString::number(m_text.bytes), r.op, fmt(r.cpu, 6),
                                fmt(r.wall, 6), fmt(r.gap, 1), QString::number(r.pings), fmt(r.peak, 1))
                            .arg(fmt(r.grew, 1), fmt(r.held, 1), fmt(r.cursor, 1), r.status,
                                fails.isEmpty() ? QStringLiteral("ok") : fails.join(QLatin1Char(' ')), r.note)
                            .toUtf8());
            m_tsv.flush();
        }
    }

private:
    const Options &m_options;
    Text m_text;
    double m_readFloor = 0;
    QFile m_tsv;
};

// Runs one group in a program of its own; its rows go to the report.
void runGroupChild(const Options &o, const Text &t, const QString &group, const QStringList &groupOps,
    const QStringList &shown, const QString &home, Report &report, QString *meta, bool *metaPrinted)
{
    // The order must match main's reading of argv[2] to argv[9]; with the program name and "group"
    // that is ten arguments. An empty probe path, for --gap loop, makes the group use posted
    // events.
    QStringList args
        = {QStringLiteral("group"), group, t.path, shown.join(QLatin1Char(',')), QString::number(o.timeout),
            pastePath(o), QString::number(100 * kMiB), o.wrapOff ? QStringLiteral("1") : QStringLiteral("0"),
            o.gap == QLatin1String("loop")
                ? QString()
                : QCoreApplication::applicationDirPath() + QStringLiteral("/bench_window_probe")};
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Settings and caches go into the run's temporary home, away from the user's own, shared by
    // all groups of this run.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    // Only when none is set: a private runtime directory, readable by the owner alone.
    if (!env.contains(QStringLiteral("XDG_RUNTIME_DIR"))) {
        QDir().mkpath(home + QStringLiteral("/runtime"));
        QFile::setPermissions(home + QStringLiteral("/runtime"),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    }
    if (o.platform == QLatin1String("x11"))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    else if (o.platform == QLatin1String("wayland"))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    else
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The group's program is killed if this runner dies.
    child.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    child.start(QCoreApplication::applicationFilePath(), args);
    // The shown operations still without a RESULT; whatever is left after the child ends gets a
    // row of its own.
    QStringList pending;
    for (const QString &op : groupOps) {
        if (shown.contains(op))
            pending << op;
    }
    QString current;
    QElapsedTimer since;
    since.start();
    QByteArray buffer;
    // 30 s beyond the child's own timeout, so the child normally reports its timeout itself before
    // being killed. The clock restarts at each START line.
    const qint64 limitMs = qint64(o.timeout) * 1000 + 30000; // the child's own timeout first
    bool killed = false;
    while (child.state() != QProcess::NotRunning || child.bytesAvailable() > 0) {
        // Waits at most 200 ms for output so the deadline is checked while the child is silent.
        if (!child.canReadLine() && !child.waitForReadyRead(200)) {
            if (child.state() == QProcess::NotRunning && !child.bytesAvailable())
                break;
            if (since.elapsed() > limitMs) {
                child.kill();
                child.waitForFinished(5000);
                killed = true;
                break;
            }
            continue;
        }
        while (child.canReadLine()) {
            const QString line = QString::fromUtf8(child.readLine()).trimmed();
            const QStringList f = line.split(QLatin1Char('\t'));
            // Kept for every group, but printed only once per text.
            if (f.value(0) == QLatin1String("META")) {
                *meta = f.mid(1).join(QStringLiteral("  "));
                if (!*metaPrinted) {
                    std::printf("%s\n", qPrintable(*meta));
                    *metaPrinted = true;
                }
            } else if (f.value(0) == QLatin1String("START")) {
                current = f.value(1);
                since.restart();
            } else if (f.value(0) == QLatin1String("RESULT") && f.size() >= 12) {
                Row r;
                r.op = f[1];
                r.cpu = f[2].toDouble();
                r.wall = f[3].toDouble();
                r.gap = f[4].toDouble();
                r.pings = f[5].toInt();
                r.peak = f[6].toDouble();
                r.grew = f[7].toDouble();
                r.held = f[8].toDouble();
                r.cursor = f[9].toDouble();
                r.shapes = f[10];
                r.status = f[11];
                r.note = f.value(12);
                pending.removeAll(r.op);
                report.row(r);
            }
        }
    }
    if (killed || child.exitStatus() != QProcess::NormalExit || !pending.isEmpty()) {
        for (const QString &op : pending) {
            Row r;
            r.op = op;
            r.shapes = QStringLiteral("n/a");
            // After a kill only one pending operation is blamed: the one running, or the first
            // pending when the running step was an unshown preparation or none had started. The
            // rest are not run.
            if (killed && (op == current || current.isEmpty() || !pending.contains(current))) {
                r.status = QStringLiteral("timeout");
                r.note = QStringLiteral("never answered; ended after %1 s (while %2)").arg(limitMs / 1000).arg(current);
                killed = false;
            } else {
                r.status = QStringLiteral("not run");
                r.note = QStringLiteral("its group ended early (exit %1)").arg(child.exitCode());
            }
            report.row(r);
        }
    }
}

int runInner(const Options &o)
{
    // One temporary home for all groups of all texts; it is removed when the run ends.
    QTemporaryDir home;
    Report report(o);
    std::printf("bench_window on %s, %s; Qt %s; %s\n", qPrintable(o.platform),
        qPrintable(QString::fromLocal8Bit(qgetenv("VELNOTE_WINDOW_MANAGER")).isEmpty()
                ? QStringLiteral("no window manager named")
                : QStringLiteral("window manager ") + QString::fromLocal8Bit(qgetenv("VELNOTE_WINDOW_MANAGER"))),
        qVersion(), qPrintable(QDateTime::currentDateTime().toString(Qt::ISODate)));
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("load average at start: %s\n", load.readAll().trimmed().constData());
    for (const Text &t : textsOf(o)) {
        QStringList floors;
        QString floorNote;
        const bool refusal = t.kind == QLatin1String("refuse");
        QProcess p;
        // Floors are measured in a process of their own, so its memory is fresh; the refusal gets
        // the block-read count instead.
        p.start(QCoreApplication::applicationFilePath(),
            {refusal ? QStringLiteral("count-floor") : QStringLiteral("floors"), t.path});
        // No limit: the floor for a large file may take as long as the file needs.
        p.waitForFinished(-1);
        const QStringList measured = QString::fromLatin1(p.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
        if (!refusal)
            floors = measured;
        else if (measured.size() == 2)
            floorNote
                = QStringLiteral("floor: one read() of the file through a reused 256 KiB block with a memchr count, "
                                 "holes read as they are: %1 s (%2 lines)")
                      .arg(measured[0], measured[1]);
        report.header(t, floors, floorNote);
        const QStringList ops = opsOf(o, t.kind);
        QString meta;
        bool metaPrinted = false;
        // The groups in table order. Each runs its operations up to the last one asked for;
        // earlier ones run unshown to prepare. Asking only for undo runs selectall, delete and
        // undo, printing only undo.
        for (const auto &[group, groupOps] : kGroups) {
            // The group's operations up to the last one asked for.
            qsizetype last = -1;
            for (qsizetype i = 0; i < groupOps.size(); ++i) {
                if (ops.contains(groupOps[i]))
                    last = i;
            }
            if (last < 0)
                continue;
            QStringList shown;
            for (qsizetype i = 0; i <= last; ++i) {
                if (ops.contains(groupOps[i]))
                    shown << groupOps[i];
            }
            runGroupChild(o, t, group, groupOps.mid(0, last + 1), shown, home.path(), report, &meta, &metaPrinted);
        }
    }
    // The legend repeats the bounds that row() applies.
    std::printf(
        "\ncpu: the program's CPU time (all its threads); cpu max: the bound; wall: from the key, command or "
        "dialog's Return to the window idle again (text as left, rows laid out, painted); gap: the longest the "
        "event loop left a ping unanswered; pings: sent meanwhile, one each 10 ms at most; peak, held: MiB above "
        "the empty program, at the peak and once settled (300 ms after); grew: peak above what it held before; "
        "B/B: peak per file byte; cursor: when the wait cursor first showed. Bounds: whole-text edits <= 5 ms "
        "CPU (<= 20 ms above 128 MiB), memory <= 1.1 B a byte above the empty program, layout <= 1 s CPU a GiB, "
        "first screen <= 5 ms, gap <= 100 ms; the wait cursor within 100 ms wherever the user waits longer (the "
        "window unanswered, the refusal, a transfer to or from another program); Copy grows <= 8 MiB, another "
        "program's paste <= 3x its 100 MiB.\n");
    return 0;
}

// Writes what is missing, then measures under the platform's own servers.
int runOuter(const Options &o, const QStringList &args)
{
    // The data directory is created if missing and made readable by others as well as the owner.
    if (!QDir().mkpath(o.data))
        return 1;
    QFile::setPermissions(o.data,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    for (const Text &t : textsOf(o)) {
        const textgen::Recipe recipe = recipeOf(o, t.kind, t.bytes);
        // Writing a text stops the whole run on its first error.
        if (!ensureFile(t.path, t.bytes, [&] { return textgen::write(recipe, t.path.toStdString()); }))
            return 1;
    }
    // The paste file is needed only when paste-other is among the operations, checked against the
    // ordinary text kinds' list.
    const bool pasting = opsOf(o, QStringLiteral("lines")).contains(QLatin1String("paste-other"));
    if (pasting
        && !ensureFile(pastePath(o), -1, [&] { return textgen::writeUtf8(pasteRecipe(o), pastePath(o).toStdString()); }))
        return 1;
    QStringList inner = args.mid(1);
    // Added after the user's arguments, so this --data wins over any given earlier; the path is
    // absolute so the wrapper scripts' working directory does not change it.
    inner << QStringLiteral("--inner") << QStringLiteral("--data") << QDir(o.data).absolutePath();
    const QString self = QCoreApplication::applicationFilePath();
    const QString tests = QStringLiteral(VELNOTE_SOURCE_DIR "/tests/");
    QStringList command;
    if (o.here || o.platform == QLatin1String("offscreen"))
        command << self;
    else if (o.platform == QLatin1String("x11"))
        command << tests + QStringLiteral("with-xvfb.sh") << tests + QStringLiteral("with-window-manager.sh")
                << QStringLiteral("openbox") << self;
    else
        command << tests + QStringLiteral("with-sway.sh") << self;
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    // The first word is the program, the rest its arguments, followed by the inner run's options.
    const QString program = command.takeFirst();
    p.start(program, command + inner);
    p.waitForFinished(-1);
    // 77 from the wrapper scripts means the platform's servers could not start.
    if (p.exitCode() == 77)
        std::fprintf(stderr, "bench_window: the platform's servers could not start (see above)\n");
    // A crash of the inner run counts as failure 1.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // The floor modes need no Qt application object and measure nothing else.
    if (argc == 3 && qstrcmp(argv[1], "floors") == 0)
        return printFloors(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && qstrcmp(argv[1], "count-floor") == 0)
        return printCountFloor(QString::fromLocal8Bit(argv[2]));
    // The group child needs a QApplication for the real window; the argument count must match
    // runGroupChild's list exactly.
    if (argc == 10 && qstrcmp(argv[1], "group") == 0) {
        QApplication app(argc, argv);
        ChildArgs a;
        a.group = QString::fromLocal8Bit(argv[2]);
        a.file = QString::fromLocal8Bit(argv[3]);
        a.shown = QString::fromLocal8Bit(argv[4]).split(QLatin1Char(','), Qt::SkipEmptyParts);
        a.timeout = QString::fromLocal8Bit(argv[5]).toInt();
        a.pasteFile = QString::fromLocal8Bit(argv[6]);
        a.pasteChars = QString::fromLocal8Bit(argv[7]).toLongLong();
        a.wrapOff = qstrcmp(argv[8], "1") == 0;
        a.probe = QString::fromLocal8Bit(argv[9]);
        // A probe that is not executable is dropped, and the group uses the loop watcher.
        if (!QFileInfo(a.probe).isExecutable())
            a.probe.clear();
        return runGroup(a);
    }
    QCoreApplication app(argc, argv);
    Options o;
    // --help anywhere prints the usage and exits 2, as a bad option does.
    if (app.arguments().contains(QLatin1String("--help")) || !parseOptions(app.arguments(), o)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The outer run writes the texts and starts the servers; the inner one, started under them,
    // measures.
    return o.inner ? runInner(o) : runOuter(o, app.arguments());
}
