/*
 * Runs a test's work under a restriction: as the nobody user when running as root, with a lowered
 * file-size limit, or with a cap on further address space. Dropping privileges and capping address
 * space happen in a forked child through runInChild, so the test process keeps its own user and
 * limits. The child's string comes back over a pipe, and any nonzero exit becomes an error string.
 * The file-size limit is instead set around the work in this process and then restored.
 */
#include "support/unprivileged.h"

#include <QByteArray>
#include <QFile>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Runs `work` in a forked child after `prepare`; its result comes back through a pipe.
QString runInChild(const std::function<bool()> &prepare, const std::function<QString()> &work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return QStringLiteral("pipe failed");
    const pid_t pid = fork();
    if (pid == 0) {
        // The child keeps only the write end, so the parent's read sees end of file once the child
        // exits.
        close(fds[0]);
        // A crash here is the test's finding: no debugger run by the test library.
        std::signal(SIGSEGV, SIG_DFL);
        std::signal(SIGABRT, SIG_DFL);
        // Each failure has its own exit code: 2 when prepare fails, 4 when work throws, 3 on a
        // short write. The parent reports each one as its raw wait status.
        if (!prepare())
            _exit(2);
        QByteArray out;
        try {
            out = work().toUtf8();
        } catch (...) {
            _exit(4); // never back into the test runner from a child
        }
        if (write(fds[1], out.constData(), size_t(out.size())) != out.size())
            _exit(3);
        _exit(0);
    }
    // The parent must close its write end, or the read loop below would never see end of file.
    close(fds[1]);
    QByteArray out;
    char buf[4096];
    ssize_t n;
    // Everything is read before waiting: a result larger than the pipe holds would otherwise block
    // the child's write while the parent waits for it to exit.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("child failed with status %1").arg(status);
    return QString::fromUtf8(out);
}
} // namespace

QString runUnprivileged(const std::function<QString()> &work)
{
    if (geteuid() != 0)
        return work();
    return runInChild(
        [] {
            const uid_t nobody = 65534;
            // The group goes first, because once the user is no longer root the process can no
            // longer change its group.
            return setgid(nobody) == 0 && setuid(nobody) == 0;
        },
        work);
}

QString runWithFileSizeLimit(qint64 bytes, const std::function<QString()> &work)
{
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit is lowered, and restoring old afterwards puts it back as it was.
    rlimit small = old;
    small.rlim_cur = rlim_t(bytes);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN); // fail the write instead of ending the process
    setrlimit(RLIMIT_FSIZE, &small);
    const QString result = work();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    return result;
}

QString runWithAddressSpaceRoom(qint64 bytes, const std::function<QString()> &work)
{
    return runInChild(
        [bytes] {
            QFile statm(QStringLiteral("/proc/self/statm"));
            if (!statm.open(QIODevice::ReadOnly))
                return false;
            // The first field of statm is the process's mapped size in pages. Times the page size
            // it gives bytes, to which the allowed room is added. Because this runs in the child,
            // the test process keeps its own limit.
            const qint64 mapped = statm.readAll().split(' ').value(0).toLongLong() * sysconf(_SC_PAGESIZE);
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = rlim_t(mapped + bytes);
            return setrlimit(RLIMIT_AS, &limit) == 0;
        },
        work);
}
