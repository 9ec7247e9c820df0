// The files a save makes of its own, and the record that finds them again.
// A save or an open never looks through a folder for them: the record,
// kept in the user's state folder under the device and inode of the file
// saved, names each one with its device and inode and the process that made
// it. Only a file the record proves ours is ever removed or renamed; a look-
// alike of the user's, or one made by another version of the program, stays.
#include "files/posix/savesteps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

using PosixFile::Fd;

namespace SaveSteps {

namespace {
// Enough of a name to tell whose file it is; file systems allow 255 bytes.
constexpr qsizetype kStemBytes = 40;
// A record being written is renamed into place within moments; one older is what a crash left.
constexpr qint64 kStaleSeconds = 600;
constexpr char kRecordHeader[] = "velnote made file 1";

QByteArray stemOf(const QString &fileName)
{
    QByteArray stem;
    for (qsizetype at = 0; at < fileName.size();) {
        const qsizetype next = at + (fileName.at(at).isHighSurrogate() ? 2 : 1);
        const QByteArray more = QFile::encodeName(fileName.mid(at, next - at));
        if (stem.size() + more.size() > kStemBytes)
            break;
        stem += more;
        at = next;
    }
    return stem;
}

// Copies of old bytes kept outside the file's folder carry a hash of its
// path: so a user looking at them tells those of files of the same name apart.
QByteArray ofPath(const QString &target)
{
    ContentHash hash;
    const QByteArray name = PosixFile::encodeName(target);
    hash.add(name.constData(), name.size());
    return QByteArray::number(hash.value(), 36);
}

QByteArray readSmall(const QByteArray &path)
{
    const Fd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid())
        return {};
    QByteArray bytes(16384, '\0');
    qsizetype have = 0;
    while (have < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + have, size_t(bytes.size() - have));
        if (n == 0)
            break;
        if (n > 0)
            have += n;
        else if (errno != EINTR)
            return {};
    }
    bytes.truncate(have);
    return bytes;
}

// The process that made a file: alive or gone is told by its start time,
// which a later process of the same number does not share.
struct Maker {
    QByteArray host;
    QByteArray boot;
    QByteArray pidSpace;
    qint64 pid = 0;
    QByteArray start;
};

QByteArray startOf(const QByteArray &statPath)
{
    const QByteArray stat = readSmall(statPath);
    // "pid (name) state ppid ...": the start time is the 22nd field, and the name may hold anything.
    const qsizetype after = stat.lastIndexOf(')');
    if (after < 0)
        return {};
    const QList<QByteArray> fields = stat.mid(after + 2).split(' ');
    return fields.size() > 19 ? fields.at(19) : QByteArray();
}

// Asked again after a fork: the child is another process.
Maker thisProcess()
{
    static QMutex lock;
    static Maker self;
    const QMutexLocker hold(&lock);
    if (self.pid != ::getpid()) {
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        self.host = host;
        self.boot = readSmall("/proc/sys/kernel/random/boot_id").trimmed();
        char space[64] = {};
        if (::readlink("/proc/self/ns/pid", space, sizeof space - 1) < 0)
            space[0] = '\0';
        self.pidSpace = space;
        self.pid = ::getpid();
        self.start = startOf("/proc/self/stat");
    }
    return self;
}

// Whether the maker may still be at work. Another machine, or processes
// this one cannot see, cannot be told gone: they count as at work.
bool atWork(const Maker &maker)
{
    const Maker self = thisProcess();
    if (maker.host != self.host || maker.pidSpace != self.pidSpace || self.boot.isEmpty() || self.start.isEmpty())
        return true;
    if (maker.boot != self.boot)
        return false;
    if (maker.pid == self.pid)
        return maker.start == self.start;
    const QByteArray start = startOf("/proc/" + QByteArray::number(maker.pid) + "/stat");
    return !start.isEmpty() && start == maker.start;
}

// The record's root: the user's own, in a folder that survives a restart.
QByteArray stateFolder()
{
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    if (state.startsWith('/'))
        return state;
    const QByteArray home = qgetenv("HOME");
    return home.startsWith('/') ? home + "/.local/state" : QByteArray();
}

// Made as needed, and only used when it is this user's own folder.
QByteArray recordFolder()
{
    const QByteArray state = stateFolder();
    if (state.isEmpty())
        return {};
    const QByteArray folder = state + "/velnote/made";
    struct stat st { };
    if (::lstat(folder.constData(), &st) != 0) {
        QDir().mkpath(QFile::decodeName(state));
        ::mkdir(state + "/velnote", 0700);
        ::mkdir(folder.constData(), 0700);
        if (::lstat(folder.constData(), &st) != 0)
            return {};
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 0022))
        return {};
    return folder;
}

QByteArray identity(const struct stat &st)
{
    return QByteArray::number(quint64(st.st_dev)) + '-' + QByteArray::number(quint64(st.st_ino));
}

// Where the files made for `target` are recorded: under its folder and
// name, which a new file renamed over it keeps, and under the file itself,
// which all its names share.
QList<QByteArray> recordKeys(const QString &target)
{
    QList<QByteArray> keys;
    struct stat st { };
    const QFileInfo info(target);
    if (::stat(PosixFile::encodeName(info.path()).constData(), &st) == 0)
        keys << "name-" + identity(st) + '-' + ofPath(info.fileName());
    if (::stat(PosixFile::encodeName(target).constData(), &st) == 0)
        keys << "file-" + identity(st);
    return keys;
}

using Names = QList<QPair<QByteArray, QByteArray>>;

struct Record {
    QByteArray folder;
    // Each name the file may carry, with what it is under that name.
    Names names;
    quint64 device = 0;
    quint64 inode = 0;
    quint64 owner = 0;
    Maker maker;
};

QByteArray writtenText(const Record &record)
{
    const auto line = [](const char *key, const QByteArray &value) { return key + (' ' + value) + '\n'; };
    QByteArray text = QByteArray(kRecordHeader) + '\n';
    text += line("folder", record.folder.toPercentEncoding());
    for (const auto &[kind, name] : record.names)
        text += line("name", kind + ' ' + name.toPercentEncoding());
    text += line("device", QByteArray::number(record.device));
    text += line("inode", QByteArray::number(record.inode));
    text += line("owner", QByteArray::number(record.owner));
    text += line("host", record.maker.host.toPercentEncoding());
    text += line("boot", record.maker.boot.toPercentEncoding());
    text += line("pidspace", record.maker.pidSpace.toPercentEncoding());
    text += line("pid", QByteArray::number(record.maker.pid));
    text += line("start", record.maker.start.toPercentEncoding());
    return text;
}

bool parsed(const QByteArray &text, Record &record)
{
    if (!text.startsWith(QByteArray(kRecordHeader) + '\n') || !text.endsWith('\n'))
        return false;
    int fields = 0;
    for (const QByteArray &line : text.split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space < 0)
            continue;
        const QByteArray key = line.left(space);
        const QByteArray value = line.mid(space + 1);
        bool ok = true;
        if (key == "folder")
            record.folder = QByteArray::fromPercentEncoding(value);
        else if (key == "name" && value.indexOf(' ') > 0)
            record.names.append(
                {value.left(value.indexOf(' ')), QByteArray::fromPercentEncoding(value.mid(value.indexOf(' ') + 1))});
        else if (key == "device")
            record.device = value.toULongLong(&ok);
        else if (key == "inode")
            record.inode = value.toULongLong(&ok);
        else if (key == "owner")
            record.owner = value.toULongLong(&ok);
        else if (key == "host")
            record.maker.host = QByteArray::fromPercentEncoding(value);
        else if (key == "boot")
            record.maker.boot = QByteArray::fromPercentEncoding(value);
        else if (key == "pidspace")
            record.maker.pidSpace = QByteArray::fromPercentEncoding(value);
        else if (key == "pid")
            record.maker.pid = value.toLongLong(&ok);
        else if (key == "start")
            record.maker.start = QByteArray::fromPercentEncoding(value);
        else
            continue;
        if (!ok)
            return false;
        ++fields;
    }
    return fields >= 10 && record.folder.startsWith('/') && !record.names.isEmpty();
}

// The records of files this process made and has not let go of, by the made file's device and inode.
QMutex madeLock;
QHash<QByteArray, QList<QByteArray>> &madeHere()
{
    static QHash<QByteArray, QList<QByteArray>> made;
    return made;
}

// Written whole under a name of its own, then renamed: a reader sees all of a record or none of it.
bool writeRecord(const QByteArray &keyFolder, const QByteArray &token, const QByteArray &text)
{
    const QByteArray path = keyFolder + '/' + token;
    const QByteArray partial = keyFolder + "/." + token;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Another process may take the empty folder away meanwhile.
        if (::mkdir(keyFolder.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        const Fd fd(::open(partial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd.valid()) {
            if (errno == ENOENT)
                continue;
            return false;
        }
        if (!PosixFile::writeAll(fd.get(), text.constData(), text.size())
            || ::rename(partial.constData(), path.constData()) != 0) {
            ::unlink(partial.constData());
            return false;
        }
        return true;
    }
    return false;
}

void dropRecord(const QByteArray &path)
{
    ::unlink(path.constData());
    ::rmdir(path.left(path.lastIndexOf('/')).constData()); // only once it is empty
}

// A new file is recorded under the name it is to take; a copy of old bytes
// under the file's other names as well, and under the name in case a new
// file takes its place before the user is told of the copy.
void record(const QString &target, const QByteArray &folder, const Names &names, const QByteArray &token, int fd,
    bool underEveryName)
{
    const QByteArray root = recordFolder();
    QList<QByteArray> keys = recordKeys(target);
    if (!underEveryName)
        keys = keys.mid(0, 1);
    struct stat st { };
    if (root.isEmpty() || keys.isEmpty() || ::fstat(fd, &st) != 0)
        return; // unrecorded: a later save cannot prove it ours, and leaves it
    Record made;
    made.folder = folder;
    made.names = names;
    made.device = quint64(st.st_dev);
    made.inode = quint64(st.st_ino);
    made.owner = quint64(st.st_uid);
    made.maker = thisProcess();
    // No other file has this one's inode while it lives: no other record has its name.
    const QByteArray entry = token + '-' + identity(st);
    QList<QByteArray> written;
    for (const QByteArray &key : keys)
        if (writeRecord(root + '/' + key, entry, writtenText(made)))
            written << root + '/' + key + '/' + entry;
    const QMutexLocker hold(&madeLock);
    madeHere().insert(identity(st), written);
}

// Not Qt's global generator: a forked process would repeat its parent's numbers.
QByteArray newToken()
{
    return QByteArray::number(QRandomGenerator::system()->generate64(), 36);
}

// What the record proves of a made file now.
enum class Found { Nothing, AtWork, Partial, WholeCopy, Told };

struct Entry {
    QByteArray recordPath;
    QList<QByteArray> recordPaths; // every record of the same file
    Record record;
    Found found = Found::Nothing;
    QByteArray name; // the one it carries now
};

// The made file under one of its names, if it is still the one recorded.
Found look(Entry &entry)
{
    const Record &made = entry.record;
    if (atWork(made.maker))
        return Found::AtWork;
    const Folder folder(QFile::decodeName(made.folder));
    if (!folder.valid())
        return folder.error() == ENOENT ? Found::Nothing : Found::AtWork;
    for (const auto &[kind, name] : made.names) {
        struct stat st { };
        if (::fstatat(folder.fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISREG(st.st_mode) || quint64(st.st_dev) != made.device || quint64(st.st_ino) != made.inode
            || quint64(st.st_uid) != made.owner)
            continue; // another file took the name
        // Where locks work, a maker out of this machine's sight still holds its file's.
        const Fd fd(::openat(folder.fd(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd.valid() && ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            return Found::AtWork;
        entry.name = name;
        if (kind == "old")
            return Found::WholeCopy;
        return kind == "kept" ? Found::Told : Found::Partial;
    }
    return Found::Nothing;
}

void dropRecords(const Entry &entry)
{
    for (const QByteArray &path : entry.recordPaths)
        dropRecord(path);
}

// Every recorded file made for `target`, looked at.
QList<Entry> recorded(const QString &target)
{
    QList<Entry> entries;
    const QByteArray root = recordFolder();
    if (root.isEmpty())
        return entries;
    for (const QByteArray &key : recordKeys(target)) {
        const QByteArray keyFolder = root + '/' + key;
        const QStringList names = QDir(QFile::decodeName(keyFolder)).entryList(QDir::Files | QDir::Hidden);
        for (const QString &entryName : names) {
            Entry entry;
            entry.recordPath = keyFolder + '/' + QFile::encodeName(entryName);
            struct stat st { };
            if (::lstat(entry.recordPath.constData(), &st) != 0)
                continue;
            if (!parsed(readSmall(entry.recordPath), entry.record)) {
                // Ours, in our own folder: unreadable once a crash kept it from being written whole.
                if (::time(nullptr) - st.st_mtime > kStaleSeconds)
                    ::unlink(entry.recordPath.constData());
                continue;
            }
            // Recorded under two keys, it is looked at once; each record of it is dropped with it.
            const auto same = std::find_if(entries.begin(), entries.end(), [&](const Entry &seen) {
                return seen.recordPath.mid(seen.recordPath.lastIndexOf('/'))
                    == entry.recordPath.mid(entry.recordPath.lastIndexOf('/'));
            });
            if (same != entries.end()) {
                same->recordPaths << entry.recordPath;
                continue;
            }
            entry.recordPaths = {entry.recordPath};
            entry.found = look(entry);
            entries.append(entry);
        }
    }
    return entries;
}

QString pathOf(const Entry &entry)
{
    return QFile::decodeName(entry.record.folder) + QLatin1Char('/') + QFile::decodeName(entry.name);
}

// Of a folder that may not exist yet, the file system it would be made on.
bool onFileSystemInMemory(const QString &folder)
{
    QString existing = folder;
    while (!QFileInfo::exists(existing) && existing.lastIndexOf(QLatin1Char('/')) > 0)
        existing.truncate(existing.lastIndexOf(QLatin1Char('/')));
    struct statfs fs { };
    return ::statfs(PosixFile::encodeName(existing).constData(), &fs) == 0
        && (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC);
}
} // namespace

QByteArray namePrefix(const QString &fileName, const QByteArray &kind, bool hidden)
{
    return (hidden ? QByteArray(".") : QByteArray()) + stemOf(fileName) + ".velnote-" + kind + '-';
}

int createNamed(
    const Folder &folder, const QString &target, const QByteArray &kind, bool hidden, mode_t mode, QByteArray &name)
{
    const QString fileName = QFileInfo(target).fileName();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray token = newToken();
        name = namePrefix(fileName, kind, hidden) + token;
        Fd fd(::openat(folder.fd(), name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (!fd.valid()) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        // Where the system has locks, they show the file is being written to
        // any process; where it has none (an NFS mount without its lock
        // service), the record's maker tells the same on this machine.
        ::flock(fd.get(), LOCK_EX | LOCK_NB);
        Names names = {{kind, name}};
        if (kind == "partial") {
            names.append({"old", namePrefix(fileName, oldCopyKind(target), hidden) + token});
            names.append({"kept", namePrefix(fileName, keptCopyKind(target), hidden) + token});
        }
        record(target, PosixFile::encodeName(QFileInfo(folder.path()).absoluteFilePath()), names, token, fd.get(),
            kind == "partial");
        const int made = fd.get();
        fd.release();
        return made;
    }
    errno = EEXIST;
    return -1;
}

void forgetMade(int fd)
{
    struct stat st { };
    if (::fstat(fd, &st) != 0)
        return;
    QList<QByteArray> records;
    {
        const QMutexLocker hold(&madeLock);
        records = madeHere().take(identity(st));
    }
    for (const QByteArray &path : records)
        dropRecord(path);
}

QStringList copyFolders()
{
    QStringList folders;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty())
        folders << cache + QStringLiteral("/velnote");
    const QByteArray state = stateFolder();
    if (!state.isEmpty())
        folders << QFile::decodeName(state) + QStringLiteral("/velnote/copies");
    folders << QDir::tempPath();
    folders.removeDuplicates();
    // A folder in memory loses its copies at a restart: the last resort.
    std::stable_partition(
        folders.begin(), folders.end(), [](const QString &folder) { return !onFileSystemInMemory(folder); });
    return folders;
}

void removeLeftovers(const QString &target)
{
    for (const Entry &entry : recorded(target)) {
        switch (entry.found) {
        case Found::AtWork:
        case Found::WholeCopy:
            break;
        case Found::Partial: {
            const Folder folder(QFile::decodeName(entry.record.folder));
            if (::unlinkat(folder.fd(), entry.name.constData(), 0) == 0 || errno == ENOENT)
                dropRecords(entry);
            break;
        }
        case Found::Nothing:
        case Found::Told:
            dropRecords(entry);
            break;
        }
    }
}

QStringList unseenOldCopies(const QString &target)
{
    QStringList copies;
    for (const Entry &entry : recorded(target))
        if (entry.found == Found::WholeCopy)
            copies << pathOf(entry);
    return copies;
}

void oldCopiesSeen(const QString &target, const QStringList &copies)
{
    for (const Entry &entry : recorded(target)) {
        if (entry.found != Found::WholeCopy || !copies.contains(pathOf(entry)))
            continue;
        QByteArray kept;
        for (const auto &[kind, name] : entry.record.names)
            if (kind == "kept")
                kept = name;
        const Folder folder(QFile::decodeName(entry.record.folder));
        // Renamed or not, the user has been told: it is theirs from now on.
        if (!kept.isEmpty())
            ::renameat2(folder.fd(), entry.name.constData(), folder.fd(), kept.constData(), RENAME_NOREPLACE);
        dropRecords(entry);
    }
}

bool inMemoryFolder(const QString &path)
{
    return onFileSystemInMemory(QFileInfo(path).absolutePath());
}

QByteArray oldCopyKind(const QString &target)
{
    return "old-" + ofPath(target);
}

QByteArray keptCopyKind(const QString &target)
{
    return "kept-" + ofPath(target);
}

} // namespace SaveSteps
