// What a Save and an Open cost in a folder of many files, beside the same
// in an empty folder and beside `ls -f` of the big folder, all in one run.
// The temporary folder is the big folder too: a save's cost must not grow
// with either.
//
//   bench_folders [--files N] [--rounds R] [--data DIR]
//
// CPU time is user plus system time (getrusage), the mean of R rounds.
#include "files/filesystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double cpuSeconds(const struct rusage &usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double selfCpu()
{
    struct rusage usage { };
    getrusage(RUSAGE_SELF, &usage);
    return cpuSeconds(usage);
}

// The CPU time of `ls -f folder`, output thrown away.
double lsCpu(const QString &folder)
{
    const pid_t child = fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 1);
        const QByteArray where = QFile::encodeName(folder);
        execlp("ls", "ls", "-f", where.constData(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage { };
    wait4(child, &status, 0, &usage);
    return cpuSeconds(usage);
}

bool save(const QString &path)
{
    FileSystem::oldCopies(path); // told of before each save, as the window does
    const Status saved
        = FileSystem::replaceKeepingWhatItWas(path, [](const FileSystem::ByteSink &sink) { return sink("text", 4); });
    if (!saved.ok())
        std::fprintf(stderr, "%s\n", qPrintable(saved.error()));
    return saved.ok();
}

bool open(const QString &path)
{
    Result<FileSystem::ReadFile> file = FileSystem::ReadFile::open(path);
    if (!file.ok())
        return false;
    char buffer[64];
    while (file.value().read(buffer).value() > 0) { }
    FileSystem::oldCopies(path);
    return true;
}

// Mean CPU seconds of one call.
template<typename F> double perCall(int rounds, F call)
{
    const double start = selfCpu();
    for (int round = 0; round < rounds; ++round)
        if (!call())
            return -1;
    return (selfCpu() - start) / rounds;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int files = 200000;
    int rounds = 20;
    QString data = QDir::tempPath() + QStringLiteral("/velnote-bench-folders");
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--files"))
            files = args[++i].toInt();
        else if (args[i] == QLatin1String("--rounds"))
            rounds = args[++i].toInt();
        else if (args[i] == QLatin1String("--data"))
            data = args[++i];
    }
    const QString empty = data + QStringLiteral("/empty");
    const QString big = data + QStringLiteral("/big-%1").arg(files);
    QDir().mkpath(empty);
    QDir().mkpath(big);
    if (QDir(big).entryList(QDir::Files).size() < files) {
        std::printf("making %d files in %s...\n", files, qPrintable(big));
        for (int i = 0; i < files; ++i) {
            const QByteArray name = QFile::encodeName(big) + "/file-" + QByteArray::number(i) + ".txt";
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0)
                ::close(fd);
        }
    }
    qputenv("XDG_STATE_HOME", QFile::encodeName(data + QStringLiteral("/state")));

    std::printf("%-26s %12s %12s %12s\n", "CPU ms per call", "empty", "big", "big - empty");
    double worst = 0;
    const double ls = [&] {
        double sum = 0;
        for (int round = 0; round < 5; ++round)
            sum += lsCpu(big);
        return sum / 5;
    }();
    const double lsEmpty = lsCpu(empty);
    const auto row = [&](const char *what, auto call) {
        qputenv("TMPDIR", QFile::encodeName(empty));
        const double inEmpty = perCall(rounds, [&] { return call(empty); });
        qputenv("TMPDIR", QFile::encodeName(big));
        const double inBig = perCall(rounds, [&] { return call(big); });
        std::printf("%-26s %12.3f %12.3f %12.3f\n", what, inEmpty * 1e3, inBig * 1e3, (inBig - inEmpty) * 1e3);
        worst = std::max(worst, inBig - inEmpty);
    };
    const auto doc = [](const QString &folder) { return folder + QStringLiteral("/doc.txt"); };
    row("save, new file renamed", [&](const QString &folder) { return save(doc(folder)); });
    row("open", [&](const QString &folder) { return open(doc(folder)); });
    for (const QString &folder : {empty, big})
        ::link(QFile::encodeName(doc(folder)).constData(), QFile::encodeName(folder + "/link.txt").constData());
    row("save, rewritten in place", [&](const QString &folder) { return save(doc(folder)); });
    for (const QString &folder : {empty, big})
        QFile::remove(folder + QStringLiteral("/link.txt"));
    std::printf("%-26s %12.3f %12.3f\n", "ls -f (floor)", lsEmpty * 1e3, ls * 1e3);
    std::printf("largest growth / ls -f of the big folder: %.3f (bound: 2)\n", ls > 0 ? worst / ls : 0.0);
    return 0;
}
