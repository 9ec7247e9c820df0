// Windows-1252 files on disk: decoding, encoding, and saves that never
// damage the file they replace.
#include "files/posix/savesteps.h"
#include "files/posix/memoryroom.h"
#include "files/textfile.h"
#include "pane/richedit.h"
#include "support/files.h"
#include "support/testmain.h"
#include "support/unprivileged.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace {
// The user and group ID the tests hand files to, and drop to when they run as root. The tests'
// comments and their setfacl entry call this user "nobody".
const uid_t kNobody = 65534;

// Empty on success and the error text otherwise, so one QCOMPARE checks both whether an operation
// failed and with which message.
QString errorOf(const Status &status)
{
    return status.ok() ? QString() : status.error();
}
} // namespace

// Tests of loading and saving text files through the editor, the text store and the file-system
// layer. Each case gets a fresh temporary folder for its files, a separate state folder and a new
// editor.
class TestTextFile : public QObject {
    Q_OBJECT
private slots:
    // XDG_STATE_HOME is pointed at a folder made for this case. The record saves keep of the files
    // they make, which leftoversOfInterruptedSavesGo finds under velnote/made, therefore starts
    // empty each time and never mixes with the user's own. The folder must exist before its path
    // is exported.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        // The record of what saves made, apart from the user's and from each case's files.
        m_state = std::make_unique<QTemporaryDir>();
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_state->path()));
        m_edit = std::make_unique<RichEdit>();
    }
    // The editor is dropped first, then both folders with everything in them. XDG_STATE_HOME keeps
    // naming the removed folder until the next init sets it again.
    void cleanup()
    {
        m_edit.reset();
        m_dir.reset();
        m_state.reset();
    }

    void everyByteRoundTrips();
    void lineEndsLoadAsBreaksAndSaveAsTheFileHadThem_data();
    void lineEndsLoadAsBreaksAndSaveAsTheFileHadThem();
    // Runs over the same rows as the editor's line-end test, so both paths must give the same text
    // and the same bytes.
    void storeLoadsAndSavesTheSameBytes_data() { lineEndsLoadAsBreaksAndSaveAsTheFileHadThem_data(); }
    void storeLoadsAndSavesTheSameBytes();
    void highBytesAreWindows1252();
    void charactersWithoutAByteAreRefusedOnEntry_data();
    void charactersWithoutAByteAreRefusedOnEntry();
    void readFailures_data();
    void readFailures();
    void writeFailuresLeaveTheTargetAlone_data();
    void writeFailuresLeaveTheTargetAlone();
    void fullDiskKeepsTheOldContent();
    void readOnlyTargetIsNotReplaced();
    void lockedFolderStillSavesAWritableFile();
    void permissionsAndLinksSurvive();
    void aFailedLoadLeavesTheTextWhole();
    void aFileChangedWhileReadIsRefused_data();
    void aFileChangedWhileReadIsRefused();
    void stampsTellOtherProgramsWritesFromAttributes_data();
    void stampsTellOtherProgramsWritesFromAttributes();
    void anOpenThatCannotFitIsRefusedBeforeItIsRead();
    void tooLargeAFileIsRefused_data();
    void tooLargeAFileIsRefused();
    void aFileOverTheLimitIsCountedThroughItsHoles();
    void filesThatReportNoSizeStillOpen();
    void inPlaceRewriteRestoresTheOldBytes();
    void saveKeepsAclAndAttributes();
    void saveKeepsOwnerAndLinks();
    void anOwnerThatCannotBeKeptMeansInPlace();
    void readOnlyMountSaysSo();
    void aKilledSaveLeavesTheOldBytesWhole_data();
    void aKilledSaveLeavesTheOldBytesWhole();
    void linksThatLeadNowhere_data();
    void linksThatLeadNowhere();
    void longNamesSave_data();
    void longNamesSave();
    void everyStepIsSyncedInItsTurn_data();
    void everyStepIsSyncedInItsTurn();
    void aShorterTextInPlaceLeavesNoOldTail();
    void theReasonShownIsWhatStoppedTheSave_data();
    void theReasonShownIsWhatStoppedTheSave();
    void leftoversOfInterruptedSavesGo();
    void savesWhereNoLockWorks_data();
    void savesWhereNoLockWorks();
    void copiesGoWhereTheyOutliveARestart();
    void withoutARecordNothingIsRemoved();
    void setIdBitsSurviveTheirOwnersSave_data();
    void setIdBitsSurviveTheirOwnersSave();
    void refusedRenamesWriteInPlace_data();
    void refusedRenamesWriteInPlace();
    void twoSavesInPlaceNeverMix_data();
    void twoSavesInPlaceNeverMix();
    void anOpenDuringARewriteInPlaceIsRefused();
    void aSaveInPlaceWaitsForAnOpenToEnd();
    void savesAndOpensGoOnWhereLocksAreNotKept();
    void aFailedRewriteInPlacePutsBackEveryOldByte_data();
    void aFailedRewriteInPlacePutsBackEveryOldByte();
    void aFileFarLargerThanTheMemoryLeftSavesInPlace();
    void controlGroupLimitsAreRead_data();
    void controlGroupLimitsAreRead();
    void anOpenPastAV1GroupLimitIsRefused();

private:
    // A file name inside this case's temporary folder.
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Points the cache folder and TMPDIR, where a copy of old bytes goes when the
    // file's own folder takes no new file, at folders of the test's own that an
    // ordinary user may write, until what it returns is dropped.
    [[nodiscard]] std::shared_ptr<void> scratchFoldersForCopies();
    // Held by unique_ptr, so init can make each one anew and cleanup can remove them in a chosen
    // order.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_state;
    std::unique_ptr<RichEdit> m_edit;
};

// Every byte value must load and save back unchanged. CR and LF are left out as single values and
// appear only as CR LF pairs. A pair follows each value b with b % 40 == 39, that is after 39, 79,
// 119, 159, 199 and 239, and two more come before the last line: eight breaks, the count the
// loaded text must hold. Byte 0xA0 must load as U+00A0 and byte 0 as U+0000. The copy is saved
// with CR LF because that is the file's first break.
void TestTextFile::everyByteRoundTrips()
{
    // All 256 values, CR and LF only as CR LF pairs.
    QByteArray bytes;
    for (int b = 0; b < 256; ++b) {
        if (b != '\r' && b != '\n')
            bytes.append(char(b));
        if (b % 40 == 39)
            bytes.append("\r\n");
    }
    bytes.append("\r\n\r\nlast line, no break at the end");
    writeBytes(path("all.txt"), bytes);

    QVERIFY(m_edit->loadFromFile(path("all.txt")).ok());
    QCOMPARE(m_edit->text().count(QLatin1Char('\n')), 8);
    QVERIFY(m_edit->text().contains(QChar(0xA0)));
    QVERIFY(m_edit->text().contains(QChar(0)));
    QVERIFY(m_edit->saveToFile(path("copy.txt")).ok());
    QCOMPARE(readBytes(path("copy.txt")), bytes);
}

// Each row gives a file's bytes, the text it loads as with every break a single LF, and the bytes
// a save of that text writes. The first break decides the save's line end: "1\r\n2\n3\r4" saves
// all three breaks as CR LF, and "1\n2\r\n3\r4" saves all of them as LF. A lone CR is a break even
// as the last byte.
void TestTextFile::lineEndsLoadAsBreaksAndSaveAsTheFileHadThem_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("saved");
    // A file is written with its first break; a file of mixed breaks with that one throughout.
    QTest::newRow("LF") << QByteArray("a\nb\n") << "a\nb\n" << QByteArray("a\nb\n");
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << "a\nb\n" << QByteArray("a\r\nb\r\n");
    QTest::newRow("CR") << QByteArray("a\rb") << "a\nb" << QByteArray("a\rb");
    QTest::newRow("CR the last byte") << QByteArray("ab\r") << "ab\n" << QByteArray("ab\r");
    QTest::newRow("mixed, CR LF first") << QByteArray("1\r\n2\n3\r4") << "1\n2\n3\n4" << QByteArray("1\r\n2\r\n3\r\n4");
    QTest::newRow("mixed, LF first") << QByteArray("1\n2\r\n3\r4") << "1\n2\n3\n4" << QByteArray("1\n2\n3\n4");
    QTest::newRow("no break") << QByteArray("abc") << "abc" << QByteArray("abc");
    QTest::newRow("empty") << QByteArray() << "" << QByteArray();
    // The loader reads 1 MiB at a time: a CR LF split between two reads is
    // still one break, and a CR ending a read followed by a letter is one too.
    const QByteArray lead(1024 * 1024 - 1, 'x');
    QTest::newRow("CR LF split between reads") << lead + "\r\nz" << QString::fromLatin1(lead + "\nz") << lead + "\r\nz";
    QTest::newRow("CR ending a read") << lead + "\rz" << QString::fromLatin1(lead + "\nz") << lead + "\rz";
    QTest::newRow("CR CR LF across reads") << lead + "\r\r\nz" << QString::fromLatin1(lead + "\n\nz") << lead + "\r\rz";
    QTest::newRow("LF first in the second read")
        << lead + "x\nz" << QString::fromLatin1(lead + "x\nz") << lead + "x\nz";
    // Rich-text markup is loaded as the plain characters it is made of and written back byte for
    // byte, not interpreted.
    QTest::newRow("rich text stays markup") << QByteArray("{\\rtf1\\ansi {\\b bold}}") << "{\\rtf1\\ansi {\\b bold}}"
                                            << QByteArray("{\\rtf1\\ansi {\\b bold}}");
}

// Loads the row's file into the editor and compares the text, then saves under another name. The
// bytes written therefore come from the text and the line end remembered at load, not from the old
// file.
void TestTextFile::lineEndsLoadAsBreaksAndSaveAsTheFileHadThem()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, text);
    QFETCH(QByteArray, saved);
    writeBytes(path("in.txt"), file);
    QVERIFY(m_edit->loadFromFile(path("in.txt")).ok());
    QCOMPARE(m_edit->text(), text);
    QVERIFY(m_edit->saveToFile(path("out.txt")).ok());
    QCOMPARE(readBytes(path("out.txt")), saved);
}

// The same rows go through TextFile::readStore and through a save that
// FileSystem::replaceKeepingWhatItWas streams from TextFile::fileSource. Each row's bytes are
// repeated so breaks can fall on the borders between pieces. The expected text and bytes are the
// row's own, repeated as many times as the file was.
void TestTextFile::storeLoadsAndSavesTheSameBytes()
{
    // The text store's load and streamed save give the bytes the editor gives.
    QFETCH(QByteArray, file);
    QFETCH(QString, text);
    QFETCH(QByteArray, saved);
    // Larger than one read and one save piece, so breaks fall on their borders.
    const QByteArray big = file.repeated(3 << 20 / std::max<qsizetype>(file.size(), 1) + 1);
    writeBytes(path("in.txt"), big);
    // readStore is handed a pointer through which it records the line end the save is to use, and
    // fileSource takes that value back.
    TextFile::LineEnd lineEnd = TextFile::LineEnd::CrLf;
    Result<TextStore> store = TextFile::readStore(path("in.txt"), {}, nullptr, &lineEnd);
    QVERIFY(store.ok());
    QCOMPARE(QByteArray::fromStdString(store.value().text()),
        text.toLatin1().repeated(big.size() / std::max<qsizetype>(file.size(), 1)));
    QVERIFY(FileSystem::replaceKeepingWhatItWas(path("out.txt"), TextFile::fileSource(store.value(), lineEnd)).ok());
    QCOMPARE(readBytes(path("out.txt")), saved.repeated(big.size() / std::max<qsizetype>(file.size(), 1)));
}

// Bytes from 0x80 up load as Windows-1252. 0x80 loads as the euro sign and 0x99 as the trademark
// sign, and 0xA9, 0xAE and 0xFF load as the Latin-1 characters of the same value. 0x81 and 0x9D,
// which that encoding leaves unassigned, load as the control characters of the same value, so
// these bytes too come through a load and a save.
void TestTextFile::highBytesAreWindows1252()
{
    writeBytes(path("high.txt"), QByteArray("\x80\x81\x99\xA9\xAE\x9D\xFF"));
    QVERIFY(m_edit->loadFromFile(path("high.txt")).ok());
    QCOMPARE(m_edit->text(), QString::fromUtf16(u"\u20AC\u0081\u2122\u00A9\u00AE\u009D\u00FF"));
}

// Each row holds text with a character Windows-1252 cannot hold, and how the error must name the
// first such character: the character itself, its code point in lower-case hex, and its position
// counted from 0. In "ab\n" followed by the CJK character, that character is at 3. In the third
// row é is accepted, since the encoding holds it, and the CJK character is reported at 30. The
// emoji takes two UTF-16 units but is named by its full code point.
void TestTextFile::charactersWithoutAByteAreRefusedOnEntry_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("named");
    QTest::newRow("CJK") << QString::fromUtf16(u"ab\n\u4E2D")
                         << QString::fromUtf16(u"\"\u4E2D\" (U+4e2d) at position 3");
    QTest::newRow("emoji") << QString::fromUtf16(u"x\U0001F600")
                           << QString::fromUtf16(u"\"\U0001F600\" (U+1f600) at position 1");
    QTest::newRow("far into a long run") << QString::fromUtf16(u"caf\u00e9 and a long ASCII stretch \u4E2D")
                                         << QString::fromUtf16(u"\"\u4E2D\" (U+4e2d) at position 30");
    QTest::newRow("byte order mark") << QString::fromUtf16(u"a\uFEFF")
                                     << QString::fromUtf16(u"\"\uFEFF\" (U+feff) at position 1");
}

// Both ways text enters the editor check it first. replaceSelection refuses with the error and
// leaves "keep" as it was, with no part of the text inserted. pasteFromClipboard gives the same
// error after "Nothing was pasted." and leaves both the editor's text and the clipboard unchanged.
void TestTextFile::charactersWithoutAByteAreRefusedOnEntry()
{
    // The text only ever holds what a file can hold: such text is refused
    // where it would come in, naming the first such character.
    QFETCH(QString, text);
    QFETCH(QString, named);
    m_edit->setText(QStringLiteral("keep"));
    m_edit->selectAll();
    const Status inserted = m_edit->replaceSelection(text);
    QCOMPARE(errorOf(inserted),
        QStringLiteral("The text holds characters that Windows-1252 text cannot hold, such as ") + named);
    QCOMPARE(m_edit->text(), QStringLiteral("keep"));

    QApplication::clipboard()->setText(text);
    const Status pasted = m_edit->pasteFromClipboard();
    QCOMPARE(errorOf(pasted),
        QStringLiteral("Nothing was pasted. The text holds characters that Windows-1252 text cannot hold, such as ")
            + named);
    QCOMPARE(m_edit->text(), QStringLiteral("keep"));
    QCOMPARE(QApplication::clipboard()->text(), text); // left as it was
}

// Names starting with "/" are used as they stand; the others are joined to the case folder by
// readFailures.
void TestTextFile::readFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing file") << "missing.txt"
                                  << "No such file or directory";
    QTest::newRow("directory") << "folder"
                               << "Is a directory";
    QTest::newRow("in a missing folder") << "nowhere/a.txt"
                                         << "No such file or directory";
    // Opening a pipe with no writer would never return; a device would never end.
    QTest::newRow("pipe") << "fifo"
                          << "Not a regular file";
    QTest::newRow("endless device") << "/dev/zero"
                                    << "Not a regular file";
}

// Every row makes the folder and the FIFO afresh, since each row runs in a new temporary folder.
// The error reads "Cannot open file", then the full path in quotes, then the reason. The editor
// keeps the text it had before the failed load.
void TestTextFile::readFailures()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QDir(m_dir->path()).mkdir(QStringLiteral("folder"));
    QCOMPARE(mkfifo(QFile::encodeName(path("fifo")).constData(), 0644), 0);
    const QString file = name.startsWith(QLatin1Char('/')) ? name : path(name);
    m_edit->setText(QStringLiteral("unchanged"));
    const Status loaded = m_edit->loadFromFile(file);
    QVERIFY(!loaded.ok());
    QCOMPARE(loaded.error(), QStringLiteral("Cannot open file \"%1\". %2").arg(file, reason));
    QCOMPARE(m_edit->text(), QStringLiteral("unchanged"));
}

// Saves to a path in a missing folder, onto a folder and onto a FIFO must fail with the same
// message form, but starting "Cannot create file".
void TestTextFile::writeFailuresLeaveTheTargetAlone_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("in a missing folder") << "nowhere/a.txt"
                                         << "No such file or directory";
    QTest::newRow("directory") << "folder"
                               << "Is a directory";
    QTest::newRow("pipe") << "fifo"
                          << "Not a regular file";
}

// After the failed save the folder is still a folder and the FIFO still a FIFO, so the save
// replaced neither with a regular file.
void TestTextFile::writeFailuresLeaveTheTargetAlone()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QDir(m_dir->path()).mkdir(QStringLiteral("folder"));
    QCOMPARE(mkfifo(QFile::encodeName(path("fifo")).constData(), 0644), 0);
    m_edit->setText(QStringLiteral("text"));
    const Status saved = m_edit->saveToFile(path(name));
    QVERIFY(!saved.ok());
    QCOMPARE(saved.error(), QStringLiteral("Cannot create file \"%1\". %2").arg(path(name), reason));
    QVERIFY(QFileInfo(path("folder")).isDir());
    struct stat st { };
    QCOMPARE(stat(QFile::encodeName(path("fifo")).constData(), &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
}

// The save writes 64 KiB of new text and runs into a file-size limit of 8 KiB. It must fail with
// the kernel's "File too large" and leave the 500 old bytes, 50 lines of 10 bytes, exactly as they
// were.
void TestTextFile::fullDiskKeepsTheOldContent()
{
    const QByteArray old = QByteArray("precious\r\n").repeated(50);
    writeBytes(path("doc.txt"), old);
    m_edit->setText(QString(QLatin1Char('x')).repeated(64 * 1024));
    const QString error = runWithFileSizeLimit(8 * 1024, [&] { return errorOf(m_edit->saveToFile(path("doc.txt"))); });
    QCOMPARE(error, QStringLiteral("Cannot create file \"%1\". File too large").arg(path("doc.txt")));
    QCOMPARE(readBytes(path("doc.txt")), old);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"doc.txt"}); // no temporary file left
}

// The file is read-only and, when the test runs as root, handed to the unprivileged user, so it is
// that user's own file. The folder's permissions are opened so the unprivileged save could make a
// new file beside it. The save must still be refused with "Permission denied" and leave "read
// only" in place. secret.txt may only be written by its owner, so loading it unprivileged is
// refused too. Both results are joined with a newline and compared at once.
void TestTextFile::readOnlyTargetIsNotReplaced()
{
    QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::Permissions(0x7777)));
    writeBytes(path("ro.txt"), "read only");
    // The user's own file: its owner could carry over to a new file, so only its mode refuses.
    if (geteuid() == 0)
        QCOMPARE(chown(QFile::encodeName(path("ro.txt")).constData(), kNobody, kNobody), 0);
    QVERIFY(QFile::setPermissions(
        path("ro.txt"), QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    writeBytes(path("secret.txt"), "secret");
    QVERIFY(QFile::setPermissions(path("secret.txt"), QFileDevice::WriteOwner));
    m_edit->setText(QStringLiteral("new"));

    const QString results = runUnprivileged([&] {
        return errorOf(m_edit->saveToFile(path("ro.txt"))) + QLatin1Char('\n')
            + errorOf(m_edit->loadFromFile(path("secret.txt")));
    });
    QCOMPARE(results,
        QStringLiteral("Cannot create file \"%1\". Permission denied\nCannot open file \"%2\". Permission denied")
            .arg(path("ro.txt"), path("secret.txt")));
    QCOMPARE(readBytes(path("ro.txt")), QByteArray("read only"));
}

// Makes the two folders, opens their permissions and exports their paths. qFatal ends the run on
// failure because QVERIFY cannot return from a function that returns a value. The returned
// shared_ptr owns a null pointer, and shared_ptr calls its deleter even for null. The deleter puts
// XDG_CACHE_HOME back to its old value and puts TMPDIR back, or unsets TMPDIR when it had not been
// set.
std::shared_ptr<void> TestTextFile::scratchFoldersForCopies()
{
    const QString cache = path(QStringLiteral("scratch-cache"));
    const QString temp = path(QStringLiteral("scratch-tmp"));
    for (const QString &folder : {cache, temp}) {
        if (!QDir().mkdir(folder) || !QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)))
            qFatal("cannot make %s", qPrintable(folder));
    }
    const QByteArray cacheBefore = qgetenv("XDG_CACHE_HOME");
    const QByteArray tempBefore = qgetenv("TMPDIR");
    const bool hadTemp = qEnvironmentVariableIsSet("TMPDIR");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    qputenv("TMPDIR", QFile::encodeName(temp));
    return std::shared_ptr<void>(nullptr, [=](void *) {
        qputenv("XDG_CACHE_HOME", cacheBefore);
        if (hadTemp)
            qputenv("TMPDIR", tempBefore);
        else
            qunsetenv("TMPDIR");
    });
}

// The folder is set up so no new file can be created in it, while the file itself stays writable.
// The save runs as the unprivileged user, so it can only rewrite the file in place. It must
// succeed and write "new\r\ntext": the old content had no break, and the new text's break is saved
// as CR LF. scratch keeps the copy folders redirected until the case ends.
void TestTextFile::lockedFolderStillSavesAWritableFile()
{
    // No new file can be made beside it, so it is rewritten in place.
    const QString folder = path(QStringLiteral("locked"));
    QVERIFY(QDir().mkdir(folder));
    const QString file = folder + QStringLiteral("/doc.txt");
    writeBytes(file, "old");
    QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::Permissions(0x7777)));
    QVERIFY(QFile::setPermissions(file, QFileDevice::Permissions(0x6666)));
    QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x5555)));
    const auto scratch = scratchFoldersForCopies();
    m_edit->setText(QStringLiteral("new\ntext"));
    const QString error = runUnprivileged([&] {
        const Status saved = m_edit->saveToFile(file);
        return saved.ok() ? QString() : saved.error();
    });
    QCOMPARE(error, QString());
    QCOMPARE(readBytes(file), QByteArray("new\r\ntext"));
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"doc.txt"});
}

// Saving through a symbolic link writes the file it points to and leaves the link a link. The
// target's mode, read and write for the owner and read for the group, must still be 0640
// afterwards.
void TestTextFile::permissionsAndLinksSurvive()
{
    writeBytes(path("target.txt"), "old");
    QVERIFY(QFile::setPermissions(
        path("target.txt"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    QVERIFY(QFile::link(path("target.txt"), path("link.txt")));
    m_edit->setText(QStringLiteral("new\ntext"));

    QVERIFY(m_edit->saveToFile(path("link.txt")).ok());
    QVERIFY(QFileInfo(path("link.txt")).isSymLink());
    QCOMPARE(readBytes(path("target.txt")), QByteArray("new\r\ntext"));
    struct stat st { };
    QCOMPARE(stat(QFile::encodeName(path("target.txt")).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0640u);
}

namespace {
// Runs a program and returns its standard output, which is empty for tools that succeed silently,
// so tests compare with QString() to check success. After waitForFinished's default 30-second
// timeout, or on a non-zero exit, it instead returns a marker naming the program and its error
// output, which no expected value matches.
QString command(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished() || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// The file's inode number, or 0 when stat fails.
ino_t inodeOf(const QString &path)
{
    struct stat st { };
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The file owner's user ID, or uid_t(-1) when stat fails.
uid_t ownerOf(const QString &path)
{
    struct stat st { };
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
}

} // namespace

// A helper process loads a 16 MiB file of 52-byte lines under five different memory limits. It
// prints the outcome, the editor's first characters and the text's length. A whole load gives
// 16777216 / 52 = 322638 lines of 51 characters once CR LF is folded, 16454538 in all. A failed
// load must show the old text "precious", 8 characters long. At least two limits must fail and one
// must load, and no outcome may be anything else, such as a text cut short.
void TestTextFile::aFailedLoadLeavesTheTextWhole()
{
    // Memory runs out at different points of the load; whatever the point,
    // the editor ends with either the whole new text or the old one.
    const qint64 size = 16 << 20;
    const QByteArray line = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN\r\n";
    writeBytes(path("big.txt"), line.repeated(size / line.size()));
    const QString loaded = QStringLiteral("loaded|01234567|%1").arg(size / line.size() * (line.size() - 1));
    QStringList outcomes;
    for (const qint64 extra : {qint64(1) << 20, size / 4, size / 2, size * 4, size * 16}) {
        QProcess helper;
        helper.start(QStringLiteral(LOAD_UNDER_LIMIT), {path("big.txt"), QString::number(extra)});
        QVERIFY(helper.waitForFinished(60000));
        outcomes << QString::fromUtf8(helper.readAllStandardOutput()).trimmed();
    }
    const QString joined = outcomes.join(QStringLiteral("; "));
    QVERIFY2(outcomes.count(QStringLiteral("out of memory|precious|8")) >= 2, qPrintable(joined));
    QVERIFY2(outcomes.contains(loaded), qPrintable(joined));
    for (const QString &outcome : outcomes)
        QVERIFY2(outcome == loaded || outcome == QStringLiteral("out of memory|precious|8"), qPrintable(joined));
}

// A first run without a limit reads, from the helper's fourth field, how much it has mapped before
// opening anything. The limit is that amount plus the 128 MiB file plus 8 MiB. The large file must
// be refused with the old text kept and its fifth field under 1 MiB. The 1 MiB file still loads
// under the same limit.
void TestTextFile::anOpenThatCannotFitIsRefusedBeforeItIsRead()
{
    // Under an address-space limit set from outside, as a shell or a service
    // sets it, that holds the file's bytes but not what its open takes beyond
    // them. Past a control group's limit the process would be killed: the
    // refusal comes before the file is read.
    const QByteArray line = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN\r\n";
    const qint64 bigSize = 128 << 20;
    writeBytes(path("big.txt"), line.repeated(bigSize / line.size()));
    writeBytes(path("small.txt"), line.repeated((1 << 20) / line.size()));
    const auto open = [&](const QString &file, qint64 limit) {
        QProcess helper;
        QStringList args{QStringLiteral(LOAD_UNDER_LIMIT), path(file), QStringLiteral("-")};
        if (limit > 0)
            args.prepend(QStringLiteral("--as=%1").arg(limit));
        // With a limit, prlimit runs the helper, whose path stays in the argument list after --as.
        // Without one, takeFirst moves the helper's path out of the list so it becomes the program
        // itself.
        helper.start(limit > 0 ? QStringLiteral("prlimit") : args.takeFirst(), args);
        helper.waitForFinished(60000);
        return QString::fromUtf8(helper.readAllStandardOutput()).trimmed().split(QLatin1Char('|'));
    };
    // What the helper has mapped before it opens anything, without a limit.
    const QStringList free = open(QStringLiteral("small.txt"), 0);
    QCOMPARE(free.value(0), QStringLiteral("loaded"));
    const qint64 limit = free.value(3).toLongLong() + bigSize + (8 << 20);

    const QStringList big = open(QStringLiteral("big.txt"), limit);
    QCOMPARE(
        big.mid(0, 3), (QStringList{QStringLiteral("out of memory"), QStringLiteral("precious"), QStringLiteral("8")}));
    QVERIFY2(big.value(4).toLongLong() < (1 << 20), qPrintable(big.join(QLatin1Char('|')))); // not read
    const QStringList small = open(QStringLiteral("small.txt"), limit);
    QCOMPARE(small.value(0), QStringLiteral("loaded"));
    QCOMPARE(small.value(1), QStringLiteral("01234567"));
}

// The new sizes are 7 MiB, just over 1.5 MiB, and exactly the 1 MiB first block, each replacing a
// 3 MiB file. A size of 0 marks the last row, which keeps the length, changes "line" to "LINE" and
// puts the modification time back, so neither size nor time shows the change.
void TestTextFile::aFileChangedWhileReadIsRefused_data()
{
    QTest::addColumn<qint64>("newSize"); // what the file becomes once its first block is read
    QTest::addColumn<bool>("timePutBack"); // its modification time set back, as cp -p does
    QTest::newRow("grown") << qint64(7 << 20) << false;
    QTest::newRow("cut short") << qint64((3 << 20) / 2 + 1) << false;
    QTest::newRow("cut to the block read") << qint64(1 << 20) << false;
    QTest::newRow("other bytes, same size and time") << qint64(0) << true;
}

// readStore calls the callback while it reads, and std::exchange makes only the first call rewrite
// the file. writeBytes rewrites the same file, so the descriptor already open reads on into the
// new bytes. The read must be refused with the "changed by another program" message. A later load
// of the settled file must give one character per byte, less one per CR LF pair.
void TestTextFile::aFileChangedWhileReadIsRefused()
{
    QFETCH(qint64, newSize);
    QFETCH(bool, timePutBack);
    const QString file = path(QStringLiteral("moving.txt"));
    const QByteArray line = "0123456789 a line of the file\r\n";
    const QByteArray old = line.repeated((3 << 20) / line.size());
    const QByteArray bytes
        = newSize ? line.repeated(newSize / line.size() + 1).left(newSize) : QByteArray(old).replace("line", "LINE");
    writeBytes(file, old);
    struct stat before { };
    QCOMPARE(stat(QFile::encodeName(file).constData(), &before), 0);
    bool changed = false;
    const Result<TextStore> loaded = TextFile::readStore(file, [&] {
        if (std::exchange(changed, true))
            return;
        writeBytes(file, bytes); // rewritten in place: the descriptor reads on
        if (timePutBack) {
            // Puts back the access and modification times taken before the rewrite.
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            QCOMPARE(utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
        }
    });
    QVERIFY(changed);
    QCOMPARE(loaded.ok() ? QString() : loaded.error(),
        QStringLiteral("Cannot open file \"%1\". The file was changed by another program while it was read").arg(file));

    // Read again once it holds still, it opens whole.
    m_edit->setText(QStringLiteral("unchanged"));
    QVERIFY(m_edit->loadFromFile(file).ok());
    QCOMPARE(m_edit->text().size(), bytes.size() - bytes.count("\r\n"));
}

// A stamp made by a load, by a save that replaces the file with a new one, and by a save in place.
// For the last row the case gives the file a second hard link, which in other cases here makes a
// save rewrite in place.
void TestTextFile::stampsTellOtherProgramsWritesFromAttributes_data()
{
    QTest::addColumn<QString>("how"); // how the stamp was made
    QTest::newRow("read") << "read";
    QTest::newRow("saved by a new file") << "replaced";
    QTest::newRow("saved in place") << "in place";
}

// The stamp a load or save fills in must carry a hash and must match the file right away. A chmod
// changes only the change time, and the stamp still matches, so the bytes decide. Same-size bytes
// with "of" made "OF" and the modification time put back must not match. Writing the old bytes
// back, with the times restored again, must match once more.
void TestTextFile::stampsTellOtherProgramsWritesFromAttributes()
{
    QFETCH(QString, how);
    const QString file = path(QStringLiteral("doc.txt"));
    const QByteArray name = QFile::encodeName(file);
    writeBytes(file, "old bytes\r\nof the file");
    if (how == QStringLiteral("in place"))
        QCOMPARE(link(name.constData(), QFile::encodeName(path(QStringLiteral("other.txt"))).constData()), 0);
    FileSystem::FileStamp stamp;
    if (how == QStringLiteral("read")) {
        QVERIFY(m_edit->loadFromFile(file, &stamp).ok());
    } else {
        m_edit->setText(QStringLiteral("new bytes\nof the file"));
        QVERIFY(m_edit->saveToFile(file, &stamp).ok());
    }
    QVERIFY(stamp.hashed);
    QVERIFY(FileSystem::unchangedSince(file, stamp));

    // A chmod moves the change time alone: the bytes are the same.
    QCOMPARE(chmod(name.constData(), 0640), 0);
    QVERIFY(FileSystem::unchangedSince(file, stamp));

    // Other bytes of the same size, with the modification time put back.
    struct stat st { };
    QCOMPARE(stat(name.constData(), &st), 0);
    const QByteArray bytes = readBytes(file);
    writeBytes(file, QByteArray(bytes).replace("of", "OF"));
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    QCOMPARE(utimensat(AT_FDCWD, name.constData(), times, 0), 0);
    QVERIFY(!FileSystem::unchangedSince(file, stamp));
    // Put back as it was, it is the same file again.
    writeBytes(file, bytes);
    QCOMPARE(utimensat(AT_FDCWD, name.constData(), times, 0), 0);
    QVERIFY(FileSystem::unchangedSince(file, stamp));
}

// The editor holds at most 2147483647 characters. A 2 GiB file could still fit if enough CR LF
// pairs folded into one character each, so it is read and counted; being all zero bytes, it has no
// pairs and holds 2147483648 characters, one too many. An 8 GiB file is refused by its size alone:
// even if every two bytes folded into one, its 4294967296 characters would exceed the limit.
void TestTextFile::tooLargeAFileIsRefused_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("reason");
    // Could fit once CR LF pairs are folded: read and counted, nothing kept.
    QTest::newRow("2 GiB: counted") << (qint64(1) << 31)
                                    << "The file holds 2147483648 characters; the editor holds at most 2147483647 "
                                       "characters";
    // More than twice the limit cannot fit, whatever it holds.
    QTest::newRow("8 GiB: at once") << (qint64(1) << 33)
                                    << "The file is 8589934592 bytes long; the editor holds at most 2147483647 "
                                       "characters";
}

// QFile::resize gives a file of the row's size made of zero bytes. The load must fail with the
// row's reason and leave the editor's text as it was.
void TestTextFile::tooLargeAFileIsRefused()
{
    QFETCH(qint64, size);
    QFETCH(QString, reason);
    // Sparse: they take no room on disk.
    QFile big(path(QStringLiteral("huge.txt")));
    QVERIFY(big.open(QIODevice::WriteOnly));
    QVERIFY(big.resize(size));
    big.close();
    m_edit->setText(QStringLiteral("unchanged"));
    const Status loaded = m_edit->loadFromFile(big.fileName());
    QCOMPARE(errorOf(loaded), QStringLiteral("Cannot open file \"%1\". %2").arg(big.fileName(), reason));
    QCOMPARE(m_edit->text(), QStringLiteral("unchanged"));
}

// The file is 2^31 + 1000 bytes, mostly holes. The pairs that fold are 100 at the start, one whose
// CR is the last byte of the first 256 KiB and whose LF follows it, 100 "ab\r\n" groups at 1 GiB +
// 3, and 50 at the end. That is 251 in all, so the expected count is size - 251. The CR ending the
// bytes at 1.5 GiB and the LF placed 320 KiB past that offset have zeros between them and make no
// pair.
void TestTextFile::aFileOverTheLimitIsCountedThroughItsHoles()
{
    // Bytes among holes, where the count passes from the bytes it reads to the
    // holes it skips and back: pairs at the start, one split between two
    // reads, some in the middle and at the very end, and a CR that ends the
    // bytes before a hole with an LF after it, which make no pair.
    const qint64 size = (qint64(1) << 31) + 1000;
    const QString file = path(QStringLiteral("holes.txt"));
    QFile big(file);
    QVERIFY(big.open(QIODevice::WriteOnly));
    QVERIFY(big.resize(size));
    const auto put
        = [&big](qint64 at, const QByteArray &bytes) { return big.seek(at) && big.write(bytes) == bytes.size(); };
    QByteArray start(1 << 20, 'x');
    start.replace(0, 200, QByteArray("\r\n").repeated(100));
    start.replace((256 << 10) - 1, 2, "\r\n");
    QVERIFY(put(0, start));
    QVERIFY(put((qint64(1) << 30) + 3, QByteArray("ab\r\n").repeated(100)));
    const qint64 beforeHole = qint64(3) << 29;
    QVERIFY(put(beforeHole, QByteArray((256 << 10) - 1, 'y') + '\r'));
    QVERIFY(put(beforeHole + (320 << 10), "\nz"));
    QVERIFY(put(size - 100, QByteArray("\r\n").repeated(50)));
    big.close();

    m_edit->setText(QStringLiteral("unchanged"));
    const Status loaded = m_edit->loadFromFile(file);
    const qint64 characters = size - 251;
    QCOMPARE(errorOf(loaded),
        QStringLiteral("Cannot open file \"%1\". The file holds %2 characters; the editor holds at most 2147483647 "
                       "characters")
            .arg(file)
            .arg(characters));
    QCOMPARE(m_edit->text(), QStringLiteral("unchanged"));
}

// Files under /proc report a size of 0 yet have content, so the load must read until the end
// rather than stop at the reported size.
void TestTextFile::filesThatReportNoSizeStillOpen()
{
    QCOMPARE(QFileInfo(QStringLiteral("/proc/self/status")).size(), 0);
    QVERIFY(m_edit->loadFromFile(QStringLiteral("/proc/self/status")).ok());
    QVERIFY(m_edit->text().startsWith(QStringLiteral("Name:")));
}

// The folder refuses new files, so the save rewrites the file in place, and the copy of its 1000
// old bytes goes to the redirected scratch folders. The new text, 4000 lines saved with CR LF, is
// 40000 bytes and runs into the 8 KiB size limit part-way. The old bytes fit under that limit, so
// they can be put back, and the message says so after the kernel's reason.
void TestTextFile::inPlaceRewriteRestoresTheOldBytes()
{
    // A folder that forbids new files, and a disk that fills up part-way.
    const QString folder = path(QStringLiteral("locked"));
    QVERIFY(QDir().mkdir(folder));
    const QString file = folder + QStringLiteral("/doc.txt");
    const QByteArray old = QByteArray("old line\r\n").repeated(100);
    writeBytes(file, old);
    QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::Permissions(0x7777)));
    QVERIFY(QFile::setPermissions(file, QFileDevice::Permissions(0x6666)));
    QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x5555)));
    const auto scratch = scratchFoldersForCopies();
    m_edit->setText(QStringLiteral("new line\n").repeated(4000));
    const QString error = runUnprivileged(
        [&] { return runWithFileSizeLimit(8 * 1024, [&] { return errorOf(m_edit->saveToFile(file)); }); });
    QCOMPARE(error,
        QStringLiteral("Cannot create file \"%1\". File too large. The file's old content was restored").arg(file));
    QCOMPARE(readBytes(file), old);
}

// Root only, because the ACL names another user. The file, readable and writable by its owner
// alone, gets an ACL entry letting "nobody" read it and a user extended attribute. After a save,
// getfacl must print exactly what it printed before, and the attribute must still hold its 4
// bytes.
void TestTextFile::saveKeepsAclAndAttributes()
{
    if (geteuid() != 0)
        VELNOTE_SKIP_LACKING("needs root to give a file to another user");
    const QString file = path(QStringLiteral("shared.txt"));
    writeBytes(file, "old");
    QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // Readable by its owner and by "nobody" alone: not by its group.
    QCOMPARE(command(QStringLiteral("setfacl"), {QStringLiteral("-m"), QStringLiteral("u:nobody:r"), file}), QString());
    QCOMPARE(setxattr(QFile::encodeName(file).constData(), "user.origin", "kept", 4, 0), 0);
    const QString acl = command(QStringLiteral("getfacl"), {QStringLiteral("-c"), file});
    QVERIFY2(acl.contains(QStringLiteral("user:nobody:r--")), qPrintable(acl));
    m_edit->setText(QStringLiteral("new"));

    QVERIFY(m_edit->saveToFile(file).ok());
    QCOMPARE(readBytes(file), QByteArray("new"));
    QCOMPARE(command(QStringLiteral("getfacl"), {QStringLiteral("-c"), file}), acl);
    char value[16] = {};
    QCOMPARE(getxattr(QFile::encodeName(file).constData(), "user.origin", value, sizeof value), ssize_t(4));
    QCOMPARE(QByteArray(value), QByteArray("kept"));
}

// Root saves a file owned by "nobody", which must keep that owner. Then one of two hard links is
// saved. The other name must show the new bytes and both names must still share an inode, so the
// file was rewritten rather than replaced.
void TestTextFile::saveKeepsOwnerAndLinks()
{
    if (geteuid() != 0)
        VELNOTE_SKIP_LACKING("needs root to give a file to another user");
    writeBytes(path("theirs.txt"), "old");
    QCOMPARE(chown(QFile::encodeName(path("theirs.txt")).constData(), kNobody, kNobody), 0);
    writeBytes(path("one.txt"), "old");
    QCOMPARE(link(QFile::encodeName(path("one.txt")).constData(), QFile::encodeName(path("other.txt")).constData()), 0);
    m_edit->setText(QStringLiteral("new"));

    QVERIFY(m_edit->saveToFile(path("theirs.txt")).ok());
    QCOMPARE(ownerOf(path("theirs.txt")), kNobody);
    QCOMPARE(readBytes(path("theirs.txt")), QByteArray("new"));

    QVERIFY(m_edit->saveToFile(path("one.txt")).ok());
    QCOMPARE(readBytes(path("other.txt")), QByteArray("new"));
    QCOMPARE(inodeOf(path("one.txt")), inodeOf(path("other.txt")));
}

// Root's file is writable by "nobody", who may also create files in the folder. A new file made by
// that user could not be given root as its owner, so the save must rewrite in place. The owner
// stays 0, the inode stays the same, and nothing else is left in the folder, hidden files
// included.
void TestTextFile::anOwnerThatCannotBeKeptMeansInPlace()
{
    if (geteuid() != 0)
        VELNOTE_SKIP_LACKING("needs root to make a file another user may write");
    // "nobody" may write root's file and make files beside it, but cannot make one root's.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::Permissions(0x7777)));
    writeBytes(path("roots.txt"), "old");
    QVERIFY(QFile::setPermissions(path("roots.txt"), QFileDevice::Permissions(0x6666)));
    const ino_t inode = inodeOf(path("roots.txt"));
    m_edit->setText(QStringLiteral("new"));
    QCOMPARE(runUnprivileged([&] { return errorOf(m_edit->saveToFile(path("roots.txt"))); }), QString());
    QCOMPARE(readBytes(path("roots.txt")), QByteArray("new"));
    QCOMPARE(ownerOf(path("roots.txt")), uid_t(0));
    QCOMPARE(inodeOf(path("roots.txt")), inode);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"roots.txt"});
}

// Needs root to mount a 64 KiB tmpfs. The file is written, the mount is made read-only and the
// save is attempted. The file is read back and the mount removed before any check, so a failed
// check never leaves the mount inside the temporary folder. The save must report "Read-only file
// system" and leave "old".
void TestTextFile::readOnlyMountSaysSo()
{
    const QString mountPoint = path(QStringLiteral("mnt"));
    QVERIFY(QDir().mkdir(mountPoint));
    const QByteArray where = QFile::encodeName(mountPoint);
    if (geteuid() != 0 || mount("tmpfs", where.constData(), "tmpfs", 0, "size=64k") != 0)
        VELNOTE_SKIP_LACKING("cannot mount a file system here (needs root)");
    const QString file = mountPoint + QStringLiteral("/doc.txt");
    writeBytes(file, "old");
    const bool readOnly = mount(nullptr, where.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    m_edit->setText(QStringLiteral("new"));
    const Status saved = m_edit->saveToFile(file);
    const QByteArray after = readBytes(file);
    umount(where.constData());
    QVERIFY(readOnly);
    QCOMPARE(errorOf(saved), QStringLiteral("Cannot create file \"%1\". Read-only file system").arg(file));
    QCOMPARE(after, QByteArray("old"));
}

// Three ways a save can run. A hard-linked file is rewritten in place with the copy of its old
// bytes beside it. A file in a folder refusing new files is rewritten with the copy in the cache
// folder. An ordinary file is replaced by a new one.
void TestTextFile::aKilledSaveLeavesTheOldBytesWhole_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("hard link: rewritten, the copy beside the file") << "hard link";
    QTest::newRow("folder forbids new files: rewritten, the copy in the cache folder") << "locked folder";
    QTest::newRow("replaced by a new file") << "new file";
}

// A helper saves the file with the stall argument, reports "stalled" after its first block of new
// bytes, and is killed. The old bytes must remain whole: in the file itself when a new file was
// being made, or in a copy named .velnote-old- when the file was being rewritten. The next save by
// the same user must then remove what was left, or hand the copy over to be kept.
void TestTextFile::aKilledSaveLeavesTheOldBytesWhole()
{
    // A save is killed after its first block of new bytes.
    QFETCH(QString, how);
    QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::Permissions(0x7777)));
    const QString folder = path(QStringLiteral("docs"));
    const QString cache = path(QStringLiteral("cache"));
    QVERIFY(QDir().mkdir(folder) && QDir().mkdir(cache));
    QVERIFY(QFile::setPermissions(cache, QFileDevice::Permissions(0x7777)));
    // XDG_CACHE_HOME is pointed at the case's cache folder for this process and for the helper,
    // and restore puts it back when the case ends.
    const QByteArray cacheBefore = qgetenv("XDG_CACHE_HOME");
    const auto restore = qScopeGuard([&] { qputenv("XDG_CACHE_HOME", cacheBefore); });
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    const QString file = folder + QStringLiteral("/doc.txt");
    const QByteArray old = QByteArray("old line\r\n").repeated(2000);
    writeBytes(file, old);
    QVERIFY(QFile::setPermissions(file, QFileDevice::Permissions(0x6666)));
    if (geteuid() == 0) // its owner saves it, who can give a new file the same owner
        QCOMPARE(chown(QFile::encodeName(file).constData(), kNobody, kNobody), 0);
    if (how == QStringLiteral("locked folder")) {
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x5555)));
    } else {
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
        if (how == QStringLiteral("hard link"))
            QCOMPARE(
                link(QFile::encodeName(file).constData(), QFile::encodeName(folder + "/other.txt").constData()), 0);
    }

    // Its next save is the same user's, who alone may trust the record of what saves made.
    const QString state = path(QStringLiteral("state"));
    QVERIFY(QDir().mkdir(state) && QFile::setPermissions(state, QFileDevice::Permissions(0x7777)));
    qputenv("XDG_STATE_HOME", QFile::encodeName(state));
    QProcess helper;
    // The helper gets the same cache and state folders as the test, so its record and its copies
    // land where the checks look.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
    env.insert(QStringLiteral("XDG_STATE_HOME"), state);
    helper.setProcessEnvironment(env);
    if (geteuid() == 0) // as an ordinary user, for whom the folder's permissions count
        helper.setChildProcessModifier([] {
            if (setgid(kNobody) != 0 || setuid(kNobody) != 0)
                _exit(5);
        });
    // Where "nobody" can run it: a build folder under /root is out of its reach.
    const QString saver = path(QStringLiteral("save_file"));
    QVERIFY(QFile::copy(QStringLiteral(SAVE_FILE), saver));
    QVERIFY(QFile::setPermissions(saver, QFileDevice::Permissions(0x7555)));
    helper.setWorkingDirectory(m_dir->path());
    helper.start(saver, {file, QStringLiteral("stall")});
    // Reads until a whole line has arrived or 30 seconds pass without output.
    while (!helper.canReadLine() && helper.waitForReadyRead(30000)) { }
    QCOMPARE(helper.readLine().trimmed(), QByteArray("stalled"));
    // SIGKILL gives the helper no chance to tidy up after itself.
    QCOMPARE(::kill(pid_t(helper.processId()), SIGKILL), 0);
    QVERIFY(helper.waitForFinished());

    // Declared before the switch to "nobody", so the effective IDs go back to root however the
    // case ends. The user ID is regained before the group ID, since only root may set the group.
    // getuid checks the real ID, which stays root throughout.
    const auto asRoot = qScopeGuard([] {
        if (getuid() == 0 && (seteuid(0) != 0 || setegid(0) != 0))
            qFatal("cannot become root again");
    });
    // The checks and the next save run as "nobody", the user whose save was killed.
    if (geteuid() == 0)
        QVERIFY(setegid(kNobody) == 0 && seteuid(kNobody) == 0);
    const QStringList everything = {QStringLiteral("*")};
    const auto listed = [&](const QString &in) { return QDir(in).entryList(everything, QDir::Files | QDir::Hidden); };
    // When a new file was being made, the old file is untouched and one hidden new-file leftover
    // with bytes in it remains. The next save must remove it and report no old copies.
    if (how == QStringLiteral("new file")) {
        QCOMPARE(readBytes(file), old);
        const QStringList left = listed(folder).filter(QStringLiteral(".doc.txt.velnote-new-"));
        QCOMPARE(left.size(), 1);
        QVERIFY(QFileInfo(folder + QLatin1Char('/') + left.first()).size() > 0);
        m_edit->setText(QStringLiteral("next"));
        QCOMPARE(errorOf(m_edit->saveToFile(file)), QString());
        QCOMPARE(listed(folder), QStringList{"doc.txt"});
        QCOMPARE(FileSystem::oldCopies(file), QStringList());
        return;
    }
    // When the file was being rewritten in place, it already starts with new bytes. Exactly one
    // copy holds all the old bytes, either beside the file or under the cache folder's velnote
    // subfolder.
    const QByteArray damaged = readBytes(file);
    QVERIFY(damaged.startsWith("new line") && damaged != old);
    const QString copies = how == QStringLiteral("locked folder") ? cache + QStringLiteral("/velnote") : folder;
    const QStringList found = listed(copies).filter(QStringLiteral("doc.txt.velnote-"));
    QCOMPARE(found.size(), 1);
    QVERIFY2(found.first().contains(QStringLiteral(".velnote-old-")), qPrintable(found.first()));
    QCOMPARE(readBytes(copies + QLatin1Char('/') + found.first()), old);

    // The next save keeps the whole copy; it is named once, under a name of its own.
    m_edit->setText(QStringLiteral("next"));
    QCOMPARE(errorOf(m_edit->saveToFile(file)), QString());
    QCOMPARE(readBytes(file), QByteArray("next"));
    // oldCopies reports the copy's full path, and keeps reporting it until oldCopiesSeen is
    // called. After that the copy is renamed with .velnote-kept-, and a further save leaves it
    // alone, old bytes and all.
    const QStringList claimed = FileSystem::oldCopies(file);
    QCOMPARE(claimed, QStringList{copies + QLatin1Char('/') + found.first()});
    QCOMPARE(FileSystem::oldCopies(file), claimed); // until it is seen
    FileSystem::oldCopiesSeen(file, claimed);
    QCOMPARE(FileSystem::oldCopies(file), QStringList());
    const QStringList kept = listed(copies).filter(QStringLiteral("doc.txt.velnote-"));
    QCOMPARE(kept.size(), 1);
    QVERIFY2(kept.first().contains(".velnote-kept-"), qPrintable(kept.first()));
    QVERIFY(m_edit->saveToFile(file).ok());
    QCOMPARE(readBytes(copies + QLatin1Char('/') + kept.first()), old);
}

void TestTextFile::linksThatLeadNowhere_data()
{
    QTest::addColumn<QString>("leadsTo"); // "@" stands for the test's folder
    QTest::addColumn<QString>("made"); // the file that gets the text; empty: none
    QTest::addColumn<QString>("reason");
    QTest::newRow("to a missing file") << "@/new.txt"
                                       << "@/new.txt"
                                       << "";
    QTest::newRow("relative, through a folder") << "sub/new.txt"
                                                << "@/sub/new.txt"
                                                << "";
    QTest::newRow("to itself") << "link.txt"
                               << ""
                               << "Too many levels of symbolic links";
    QTest::newRow("into a missing folder")
        << "nowhere/new.txt"
        << ""
        << "The link leads to \"@/nowhere/new.txt\", in a folder that does not exist";
}

// A symbolic link whose target does not exist yet. Saving through it must create the target when
// the target's folder exists, fail with the "too many levels" message for a link to itself, and
// fail with a message naming the full path when the folder is missing. In every row the link stays
// a link with the same target. A relative target is resolved against the case folder for the
// comparison, since symLinkTarget returns an absolute path.
void TestTextFile::linksThatLeadNowhere()
{
    QFETCH(QString, leadsTo);
    QFETCH(QString, made);
    QFETCH(QString, reason);
    // Replaces every "@" with the case folder. The lambda takes its argument by value, so the
    // row's own string stays as it was.
    const auto here = [&](QString text) { return text.replace(QLatin1Char('@'), m_dir->path()); };
    QVERIFY(QDir().mkdir(path(QStringLiteral("sub"))));
    const QString link = path(QStringLiteral("link.txt"));
    QCOMPARE(symlink(QFile::encodeName(here(leadsTo)).constData(), QFile::encodeName(link).constData()), 0);
    m_edit->setText(QStringLiteral("new\ntext"));

    const Status saved = m_edit->saveToFile(link);
    QCOMPARE(errorOf(saved),
        reason.isEmpty() ? QString() : QStringLiteral("Cannot create file \"%1\". %2").arg(link, here(reason)));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFile::symLinkTarget(link),
        QFileInfo(here(leadsTo).startsWith('/') ? here(leadsTo) : path(leadsTo)).absoluteFilePath());
    if (!made.isEmpty())
        QCOMPARE(readBytes(here(made)), QByteArray("new\r\ntext"));
}

// Names long in bytes rather than in characters: 120 é take 240 bytes in UTF-8, and 85 CJK
// characters take 255. The third row takes its length from the depth of folders instead.
void TestTextFile::longNamesSave_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("deep"); // in folders that take the path to a few bytes short of PATH_MAX
    QTest::newRow("120 x e acute") << QString(120, QChar(0xE9)) << false;
    QTest::newRow("85 CJK characters") << QString(85, QChar(0x4E2D)) << false;
    QTest::newRow("path near PATH_MAX") << QString() << true;
}

// For the deep row, 200-character folders are added while one more still leaves at least 100
// characters for the name; then the name fills the path up to PATH_MAX - 6. After the save the
// folder must hold only the file, hidden files included, so nothing else was left beside it.
void TestTextFile::longNamesSave()
{
    QFETCH(QString, name);
    QFETCH(bool, deep);
    QString folder = m_dir->path();
    if (deep) {
        const qsizetype length = PATH_MAX - 6;
        while (folder.size() + 1 + 200 + 100 < length)
            folder += QLatin1Char('/') + QString(200, QLatin1Char('d'));
        QVERIFY(QDir().mkpath(folder));
        name = QString(length - folder.size() - 1, QLatin1Char('n'));
    }
    const QString file = folder + QLatin1Char('/') + name;
    writeBytes(file, "old");
    m_edit->setText(QStringLiteral("new\ntext"));
    QCOMPARE(errorOf(m_edit->saveToFile(file)), QString());
    QCOMPARE(readBytes(file), QByteArray("new\r\ntext"));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{name});
}

void TestTextFile::everyStepIsSyncedInItsTurn_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("replaced by a new file") << false;
    QTest::newRow("rewritten in place, shorter") << true;
}

// strace runs the save helper and logs, for it and any child, the listed calls together with each
// descriptor's path. A missing strace, or one that cannot trace here, skips the case. The log is
// then searched in order for the steps a save must take, and the whole log is the message of any
// failed check.
void TestTextFile::everyStepIsSyncedInItsTurn()
{
    // The calls of a save as the kernel saw them, in order.
    QFETCH(bool, inPlace);
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        VELNOTE_SKIP_LACKING("strace is not installed");
    const QString file = path(QStringLiteral("doc.txt"));
    const QByteArray old = QByteArray("old line, a longer one\r\n").repeated(1000);
    writeBytes(file, old);
    if (inPlace)
        QCOMPARE(link(QFile::encodeName(file).constData(), QFile::encodeName(path("other.txt")).constData()), 0);
    QProcess traced;
    traced.start(strace,
        {"-f", "-y", "-e",
            "trace=openat,write,pwrite64,copy_file_range,ftruncate,fsync,fdatasync,rename,renameat,renameat2,unlink,"
            "unlinkat",
            "-o", path("trace"), QStringLiteral(SAVE_FILE), file});
    QVERIFY(traced.waitForFinished(60000));
    if (traced.exitCode() != 0)
        VELNOTE_SKIP_LACKING("strace cannot trace here");
    QCOMPARE(traced.readAllStandardOutput().trimmed(), QByteArray("saved"));
    const QByteArray text = QByteArray("new line\r\n").repeated(1000);
    QCOMPARE(readBytes(file), text);

    const QStringList calls = QString::fromLocal8Bit(readBytes(path("trace"))).split(QLatin1Char('\n'));
    const QByteArray shown = calls.join('\n').toLocal8Bit();
    const char *trace = shown.constData();
    const QString folder = QRegularExpression::escape(m_dir->path());
    // The first call at or after `from` that matches; -1 when none does.
    const auto find = [&](const QString &pattern, qsizetype from = 0) {
        // QStringList::indexOf with a QRegularExpression needs the whole entry to match, so the
        // pattern is wrapped in .* on both sides.
        return calls.indexOf(QRegularExpression(QStringLiteral(".*%1.*").arg(pattern)), from);
    };
    const auto last = [&](const QString &pattern) {
        return calls.lastIndexOf(QRegularExpression(QStringLiteral(".*%1.*").arg(pattern)));
    };
    // An fsync of the case folder itself, recognised by the path strace prints for the descriptor.
    const QString folderSync = QStringLiteral(R"(fsync\(\d+<%1>\)\s*= 0)").arg(folder);
    // Replaced by a new file: the temporary file must be created exclusively. Its last write must
    // come before its fsync, the fsync before the rename onto doc.txt, and an fsync of the folder
    // after the rename, so the new name is on disk too.
    if (!inPlace) {
        const QString temp = QStringLiteral(R"(%1/\.doc\.txt\.velnote-new-\w+)").arg(folder);
        // Only its owner may read it while it is written.
        QVERIFY2(
            find(QStringLiteral(
                R"(openat\(.*"\.doc\.txt\.velnote-new-\w+", O_WRONLY\|O_CREAT\|O_EXCL\|O_CLOEXEC, 0600\)\s*= \d+)"))
                >= 0,
            trace);
        const qsizetype wrote = last(QStringLiteral(R"(write\(\d+<%1>, .*)").arg(temp));
        const qsizetype synced = find(QStringLiteral(R"(fsync\(\d+<%1>\)\s*= 0)").arg(temp), wrote);
        const qsizetype renamed = find(QStringLiteral(R"(rename.*"\.doc\.txt\.velnote-new-\w+".*"doc\.txt"\)\s*= 0)"));
        QVERIFY2(wrote >= 0 && synced > wrote && renamed > synced, trace);
        QVERIFY2(find(folderSync, renamed) > renamed, trace);
        return;
    }
    // Rewritten in place because of the second hard link. The copy of the old bytes is first a
    // .velnote-partial- file, created exclusively; it may be filled by write, pwrite64 or
    // copy_file_range.
    const QString partial = QStringLiteral(R"(\.doc\.txt\.velnote-partial-\w+)");
    QVERIFY2(
        find(QStringLiteral(R"(openat\(.*"%1", O_WRONLY\|O_CREAT\|O_EXCL\|O_CLOEXEC, 0600\)\s*= \d+)").arg(partial))
            >= 0,
        trace);
    // The copy of the old bytes: whole and synced before it takes its name, which is synced before the rewrite.
    const qsizetype copied
        = last(QStringLiteral(R"((p?write(64)?\(|copy_file_range\(.*, )\d+<%1/%2>, .*)").arg(folder, partial));
    const qsizetype copySynced = find(QStringLiteral(R"(fsync\(\d+<%1/%2>\)\s*= 0)").arg(folder, partial), copied);
    const qsizetype named
        = find(QStringLiteral(R"(rename.*"%1".*"\.doc\.txt\.velnote-old-\w+-\w+".*= 0)").arg(partial));
    const qsizetype nameSynced = find(folderSync, named);
    const QString own = QStringLiteral(R"(\d+<%1/doc\.txt>)").arg(folder);
    // The first write to doc.txt itself, which must come after the copy's new name is synced.
    const qsizetype rewritten = find(QStringLiteral(R"(write\(%1, )").arg(own));
    QVERIFY2(copied >= 0 && copySynced > copied && named > copySynced, trace);
    QVERIFY2(nameSynced > named && rewritten > nameSynced, trace);
    // Cut to the new length, synced, and only then the copy goes.
    const qsizetype cut = find(QStringLiteral(R"(ftruncate\(%1, %2\)\s*= 0)").arg(own).arg(text.size()), rewritten);
    const qsizetype synced = find(QStringLiteral(R"(fsync\(%1\)\s*= 0)").arg(own), cut);
    const qsizetype removed = find(QStringLiteral(R"(unlink.*velnote-old-.*= 0)"), synced);
    QVERIFY2(cut > last(QStringLiteral(R"(write\(%1, )").arg(own)) && synced > cut && removed > synced, trace);
}

// A hard link makes the save rewrite in place. The 2200 old bytes must be cut down to the 10 new
// ones, and both names must show exactly those 10 bytes.
void TestTextFile::aShorterTextInPlaceLeavesNoOldTail()
{
    const QString file = path(QStringLiteral("doc.txt"));
    writeBytes(file, QByteArray("an old and long line\r\n").repeated(100));
    QCOMPARE(link(QFile::encodeName(file).constData(), QFile::encodeName(path("other.txt")).constData()), 0);
    m_edit->setText(QStringLiteral("short\nnew"));
    QCOMPARE(errorOf(m_edit->saveToFile(file)), QString());
    QCOMPARE(readBytes(file), QByteArray("short\r\nnew"));
    QCOMPARE(readBytes(path("other.txt")), QByteArray("short\r\nnew"));
}

namespace {
// Fills a file system to its last byte.
void fill(const QString &folder)
{
    QFile filler(folder + QStringLiteral("/filler"));
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    // Writes whole 4 KiB blocks until one is written short or not at all, then single bytes until
    // none fits, so the room a partial block leaves is used up too. Because the file is
    // unbuffered, each write reaches the file at once and its failure shows at that call.
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size()) { }
    while (filler.write("f", 1) == 1) { }
}
} // namespace

void TestTextFile::theReasonShownIsWhatStoppedTheSave_data()
{
    QTest::addColumn<bool>("fullDisks"); // else: no file may grow past 8 KiB
    QTest::addColumn<QString>("reason");
    QTest::newRow("a limit on file size") << false << "File too large";
    QTest::newRow("every disk full") << true << "No space left on device";
}

// Three folders stand for the file's folder, the cache and the temporary folder. The state folder
// is pointed at the cache one as well. A hard link makes the save rewrite in place. Either the
// case runs under an 8 KiB size limit, which the 60000 old bytes exceed, or, as root, each folder
// is a 256 KiB tmpfs filled to its last byte. The error must give that failure's reason, and the
// old bytes must stay.
void TestTextFile::theReasonShownIsWhatStoppedTheSave()
{
    // Rewritten in place, and no place takes the copy of its old bytes: not
    // beside it, not in the cache folder, not in the temporary folder.
    QFETCH(bool, fullDisks);
    QFETCH(QString, reason);
    const QStringList places = {path("docs"), path("cache"), path("tmp")};
    for (const QString &place : places)
        QVERIFY(QDir().mkdir(place));
    // Set up before the mounts, so a skip or failure after only some of them still unmounts.
    // umount on a folder that holds no mount simply fails.
    const auto unmount = qScopeGuard([&] {
        for (const QString &place : places)
            umount(QFile::encodeName(place).constData());
    });
    if (fullDisks) {
        for (const QString &place : places)
            if (geteuid() != 0 || mount("tmpfs", QFile::encodeName(place).constData(), "tmpfs", 0, "size=256k") != 0)
                VELNOTE_SKIP_LACKING("cannot mount a file system here (needs root)");
    }
    const QByteArray cacheBefore = qgetenv("XDG_CACHE_HOME");
    const QByteArray tmpBefore = qgetenv("TMPDIR");
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_CACHE_HOME", cacheBefore);
        qputenv("TMPDIR", tmpBefore);
    });
    qputenv("XDG_CACHE_HOME", QFile::encodeName(places[1]));
    qputenv("XDG_STATE_HOME", QFile::encodeName(places[1]));
    qputenv("TMPDIR", QFile::encodeName(places[2]));
    // Confirms that Qt now takes its temporary folder from TMPDIR.
    QCOMPARE(QDir::tempPath(), places[2]);

    const QString file = places[0] + QStringLiteral("/doc.txt");
    const QByteArray old = QByteArray("old line\r\n").repeated(6000);
    writeBytes(file, old);
    QCOMPARE(link(QFile::encodeName(file).constData(), QFile::encodeName(places[0] + "/other.txt").constData()), 0);
    if (fullDisks) {
        // The velnote subfolder is made before the disks fill, so its absence cannot be why no
        // copy fits in the cache.
        QVERIFY(QDir().mkdir(places[1] + QStringLiteral("/velnote")));
        for (const QString &place : places)
            fill(place);
    }
    m_edit->setText(QStringLiteral("new"));
    const QString error = fullDisks ? errorOf(m_edit->saveToFile(file))
                                    : runWithFileSizeLimit(8 * 1024, [&] { return errorOf(m_edit->saveToFile(file)); });
    QCOMPARE(error,
        QStringLiteral("Cannot create file \"%1\". No copy of its old content could be kept meanwhile: %2")
            .arg(file, reason));
    QCOMPARE(readBytes(file), old);
}

namespace {
// A file made by a save in a process of its own, left as a save ended
// part-way leaves it; with `hold`, that process goes on until the test ends it.
struct MadeElsewhere {
    QString path;
    // The maker's process ID while it is held, and -1 once it has been waited for.
    pid_t maker = -1;
};
// Forks a child that makes a file through SaveSteps::createNamed, as a save of target would,
// writes "left" into it and sends its name back through a pipe, ending with a newline. The child
// leaves with _exit, so none of the parent's exit handlers run in it; with hold it waits in pause
// until killed. The parent reads the name, drops the newline and, without hold, reaps the child. A
// failed pipe gives an empty result.
MadeElsewhere madeByAnotherSave(
    const QString &folder, const QString &target, const QByteArray &kind, bool hidden, bool hold = false)
{
    int report[2];
    if (pipe(report) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        ::close(report[0]);
        QByteArray name;
        const SaveSteps::Folder in(folder);
        const int fd = SaveSteps::createNamed(in, target, kind, hidden, 0600, name);
        if (fd < 0 || write(fd, "left", 4) != 4)
            _exit(1);
        name += '\n';
        if (write(report[1], name.constData(), size_t(name.size())) != name.size())
            _exit(1);
        while (hold)
            pause();
        _exit(0);
    }
    ::close(report[1]);
    char name[512] = {};
    const ssize_t got = read(report[0], name, sizeof name - 1);
    ::close(report[0]);
    MadeElsewhere made{
        folder + QLatin1Char('/') + QFile::decodeName(QByteArray(name, std::max<ssize_t>(got, 1) - 1)), child};
    if (!hold) {
        waitpid(child, nullptr, 0);
        made.maker = -1;
    }
    return made;
}
} // namespace

// Only leftovers on record count. The gone files are made for both of the file's names, and their
// makers have exited. retaken is made by a save and removed, then written again by the user, so
// its name is on record but its file is the user's. The saves go through the file, through its
// link, and to a file of the same name in a subfolder. After the held maker is killed, one more
// save removes its file, and the record folder ends empty.
void TestTextFile::leftoversOfInterruptedSavesGo()
{
    // What saves of ours left when they ended part-way: the next save of the
    // file removes it, unless a save still running holds it. Files that only
    // look like ours stay, whatever their name.
    const QString cache = path(QStringLiteral("cache"));
    const QString tmp = path(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(cache + QStringLiteral("/velnote")) && QDir().mkpath(tmp));
    const QByteArray cacheBefore = qgetenv("XDG_CACHE_HOME");
    const QByteArray tmpBefore = qgetenv("TMPDIR");
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_CACHE_HOME", cacheBefore);
        qputenv("TMPDIR", tmpBefore);
    });
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    qputenv("TMPDIR", QFile::encodeName(tmp));
    const QString copies = cache + QStringLiteral("/velnote");
    const QString file = path(QStringLiteral("doc.txt"));
    writeBytes(file, "old");
    const QString link = path(QStringLiteral("other.txt"));
    QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(link).constData()), 0);

    // Made by saves of this file, under either of its names, whose makers are gone.
    const QStringList gone = {
        madeByAnotherSave(m_dir->path(), file, "new", true).path,
        madeByAnotherSave(m_dir->path(), file, "partial", true).path,
        madeByAnotherSave(copies, link, "partial", false).path,
    };
    // A user's file took the name of one that went.
    const QString retaken = madeByAnotherSave(m_dir->path(), file, "partial", true).path;
    QVERIFY(QFile::remove(retaken));
    // Held: its maker stays alive until the test kills it.
    MadeElsewhere running = madeByAnotherSave(m_dir->path(), file, "new", true, true);
    // Kills and reaps the held maker if the case ends while it still runs.
    const auto stop = qScopeGuard([&] {
        if (running.maker > 0) {
            ::kill(running.maker, SIGKILL);
            waitpid(running.maker, nullptr, 0);
        }
    });
    // Look-alikes of every shape our names have, and files an older version left, which no record proves ours.
    QStringList lookAlikes = {retaken, path(".doc.txt.velnote-new-1a2b"), path(".doc.txt.velnote-partial-3c4d"),
        path(".doc.txt.velnote-old-1-2"), path("doc.txt.velnote-new-1a2b"), path(".other.txt.velnote-new-1a2b"),
        copies + QStringLiteral("/doc.txt.velnote-partial-5e6f"), tmp + QStringLiteral("/doc.txt.velnote-partial-5e6f"),
        tmp + QStringLiteral("/doc.txt.velnote-kept-1-2"), path(".") + QString(60, QLatin1Char('d')) + ".velnote-new-x",
        path(QFileInfo(gone.first()).fileName().mid(1))};
    for (const QString &name : lookAlikes)
        writeBytes(name, "mine");
    for (const QString &name : gone)
        QVERIFY2(QFileInfo::exists(name), qPrintable(name));
    QVERIFY(QFileInfo::exists(running.path));

    // Opened, saved under one name and the other, saved again as a file of the same name elsewhere.
    QCOMPARE(errorOf(m_edit->loadFromFile(link)), QString());
    // Loading through the link finds no old copies to report.
    QCOMPARE(FileSystem::oldCopies(link), QStringList());
    m_edit->setText(QStringLiteral("new"));
    QCOMPARE(errorOf(m_edit->saveToFile(file)), QString());
    QCOMPARE(errorOf(m_edit->saveToFile(link)), QString());
    QVERIFY(QDir().mkdir(path("sub")));
    QCOMPARE(errorOf(m_edit->saveToFile(path("sub/doc.txt"))), QString());
    QCOMPARE(readBytes(file), QByteArray("new"));
    for (const QString &name : gone)
        QVERIFY2(!QFileInfo::exists(name), qPrintable(name));
    for (const QString &name : lookAlikes)
        QVERIFY2(readBytes(name) == "mine", qPrintable(name));
    QVERIFY(QFileInfo::exists(running.path));

    // Its maker gone, the next save takes it too.
    ::kill(running.maker, SIGKILL);
    // exchange sets maker to -1, so the stop guard does not kill the reaped process's ID again.
    waitpid(std::exchange(running.maker, -1), nullptr, 0);
    QVERIFY(m_edit->saveToFile(file).ok());
    QVERIFY(!QFileInfo::exists(running.path));
    for (const QString &name : lookAlikes)
        QVERIFY2(readBytes(name) == "mine", qPrintable(name));
    // Nothing of ours is left on record.
    QCOMPARE(QDir(m_state->path() + QStringLiteral("/velnote/made")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList());
}

void TestTextFile::savesWhereNoLockWorks_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("replaced by a new file") << false;
    QTest::newRow("rewritten in place") << true;
}

// LD_PRELOAD loads the NO_LOCKS shim into every helper, and flock, when installed, confirms that
// no lock can be taken. A stalled save is killed first. A second stalled save is then kept running
// while another save completes beside it, and its own file must survive that save. Three more
// saves follow, each writing the new text and leaving in the folder exactly the names gathered.
void TestTextFile::savesWhereNoLockWorks()
{
    // Every flock fails with ENOLCK, as on an NFS mount without its lock
    // service: saves still work, and leave nothing behind, also after one
    // of them was killed.
    QFETCH(bool, inPlace);
    const QString docs = path(QStringLiteral("docs"));
    const QString cache = path(QStringLiteral("cache"));
    const QString tmp = path(QStringLiteral("tmp"));
    const QString state = path(QStringLiteral("state"));
    for (const QString &folder : {docs, cache, tmp, state})
        QVERIFY(QDir().mkdir(folder));
    const QString file = docs + QStringLiteral("/doc.txt");
    writeBytes(file, QByteArray("old line\r\n").repeated(2000));
    QStringList names = {QStringLiteral("doc.txt")};
    if (inPlace) {
        QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(docs + "/other.txt").constData()), 0);
        names << QStringLiteral("other.txt");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(NO_LOCKS));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
    env.insert(QStringLiteral("XDG_STATE_HOME"), state);
    env.insert(QStringLiteral("TMPDIR"), tmp);
    const auto run = [&](const QString &program, const QStringList &arguments, QProcess &process) {
        process.setProcessEnvironment(env);
        process.start(program, arguments);
    };
    // The shim is in force: no lock can be had.
    const QString flockTool = QStandardPaths::findExecutable(QStringLiteral("flock"));
    if (!flockTool.isEmpty()) {
        QProcess probe;
        run(flockTool, {QStringLiteral("-n"), file, QStringLiteral("true")}, probe);
        QVERIFY(probe.waitForFinished(30000));
        QVERIFY2(probe.exitCode() != 0, probe.readAllStandardError().constData());
    }
    // Every file under the cache, temporary and state folders, hidden and system files included,
    // searched through all subfolders.
    const auto leftOver = [&] {
        QStringList found;
        for (const QString &folder : {cache, tmp, state}) {
            QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
            while (it.hasNext())
                found << it.next();
        }
        return found;
    };

    QProcess stalled;
    run(QStringLiteral(SAVE_FILE), {file, QStringLiteral("stall")}, stalled);
    while (!stalled.canReadLine() && stalled.waitForReadyRead(30000)) { }
    QCOMPARE(stalled.readLine().trimmed(), QByteArray("stalled"));
    QCOMPARE(::kill(pid_t(stalled.processId()), SIGKILL), 0);
    QVERIFY(stalled.waitForFinished());
    // A whole copy of the old bytes stays for the user, who is told of it; anything else goes.
    const QStringList kept
        = QDir(docs).entryList({QStringLiteral(".doc.txt.velnote-old-*")}, QDir::Files | QDir::Hidden);
    QCOMPARE(kept.size(), inPlace ? 1 : 0);
    names += kept;
    names.sort();

    // A save still at work keeps its own file, which no lock can show.
    QProcess working;
    const auto stop = qScopeGuard([&] {
        working.kill();
        working.waitForFinished();
    });
    // The files present before the second stalled save starts; whatever is new once it reports
    // "stalled" is its own file.
    QStringList before = QDir(docs).entryList(QDir::Files | QDir::Hidden);
    run(QStringLiteral(SAVE_FILE), {file, QStringLiteral("stall")}, working);
    while (!working.canReadLine() && working.waitForReadyRead(30000)) { }
    QCOMPARE(working.readLine().trimmed(), QByteArray("stalled"));
    QStringList itsOwn = QDir(docs).entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : before)
        itsOwn.removeOne(name);
    QCOMPARE(itsOwn.size(), 1);
    QProcess beside;
    run(QStringLiteral(SAVE_FILE), {file}, beside);
    QVERIFY(beside.waitForFinished(60000));
    QCOMPARE(beside.readAllStandardOutput().trimmed(), QByteArray("saved"));
    QVERIFY(QFileInfo::exists(docs + QLatin1Char('/') + itsOwn.first()));
    QCOMPARE(::kill(pid_t(working.processId()), SIGKILL), 0);
    QVERIFY(working.waitForFinished());
    if (inPlace) // its whole copy of the old bytes stays too
        names += QDir(docs)
                     .entryList({QStringLiteral(".doc.txt.velnote-old-*")}, QDir::Files | QDir::Hidden)
                     .filter(
                         QRegularExpression(QStringLiteral("^(?!%1$)").arg(QRegularExpression::escape(kept.value(0)))));
    names.sort();

    for (int save = 0; save < 3; ++save) {
        QProcess saver;
        run(QStringLiteral(SAVE_FILE), {file}, saver);
        QVERIFY(saver.waitForFinished(60000));
        QCOMPARE(saver.readAllStandardOutput().trimmed(), QByteArray("saved"));
        QCOMPARE(readBytes(file), QByteArray("new line\r\n").repeated(1000));
        QStringList inDocs = QDir(docs).entryList(QDir::Files | QDir::Hidden);
        inDocs.sort();
        QCOMPARE(inDocs, names);
        if (!inPlace)
            QCOMPARE(leftOver(), QStringList());
    }
}

// Root only, as the cache folder becomes a 64 KiB tmpfs. Whether the temporary folder counts as on
// disk decides whether it comes before or after the cache's velnote folder in
// SaveSteps::copyFolders. The state and temporary folders share the case folder's file system, so
// emptiedAtRestart must give the same answer for both.
void TestTextFile::copiesGoWhereTheyOutliveARestart()
{
    // The cache folder is held in memory: copies of old bytes that cannot
    // go beside the file go to the state folder first, then the temporary
    // folder, and only then to the cache.
    const QString cache = path(QStringLiteral("cache"));
    const QString state = path(QStringLiteral("state"));
    const QString tmp = path(QStringLiteral("tmp"));
    for (const QString &folder : {cache, state, tmp})
        QVERIFY(QDir().mkdir(folder));
    if (geteuid() != 0 || mount("tmpfs", QFile::encodeName(cache).constData(), "tmpfs", 0, "size=64k") != 0)
        VELNOTE_SKIP_LACKING("cannot mount a file system here (needs root)");
    // MNT_DETACH removes the mount even while something still uses it.
    const auto unmount = qScopeGuard([&] { umount2(QFile::encodeName(cache).constData(), MNT_DETACH); });
    const QByteArray before[] = {qgetenv("XDG_CACHE_HOME"), qgetenv("TMPDIR")};
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_CACHE_HOME", before[0]);
        qputenv("TMPDIR", before[1]);
    });
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    qputenv("XDG_STATE_HOME", QFile::encodeName(state));
    qputenv("TMPDIR", QFile::encodeName(tmp));
    const bool tmpOnDisk = !FileSystem::emptiedAtRestart(tmp + QStringLiteral("/x"));
    const QStringList expected = tmpOnDisk ? QStringList{state + "/velnote/copies", tmp, cache + "/velnote"}
                                           : QStringList{state + "/velnote/copies", cache + "/velnote", tmp};
    QCOMPARE(SaveSteps::copyFolders(), expected);
    QVERIFY(FileSystem::emptiedAtRestart(cache + QStringLiteral("/velnote/doc.txt.velnote-old-1-2")));
    QCOMPARE(FileSystem::emptiedAtRestart(state + QStringLiteral("/x")), tmpOnDisk ? false : true);
}

// A leftover in the shape a save makes is created first. The file is then saved once as a new
// file, and once more after a hard link is added, so in place; both saves must succeed and the
// other name must show "newer". The folder ends with the leftover, still holding "left", the two
// names of the file and the blocking file, nothing more.
void TestTextFile::withoutARecordNothingIsRemoved()
{
    // The state folder cannot hold the record (here a file stands where it
    // would be): saves still work both ways, and what an interrupted save
    // left stays, as nothing proves it ours.
    const QString blocked = path(QStringLiteral("state"));
    writeBytes(blocked, "not a folder");
    qputenv("XDG_STATE_HOME", QFile::encodeName(blocked));
    const QString file = path(QStringLiteral("doc.txt"));
    writeBytes(file, "old");
    const QString left = madeByAnotherSave(m_dir->path(), file, "new", true).path;
    QVERIFY(QFileInfo::exists(left));
    m_edit->setText(QStringLiteral("new"));
    QCOMPARE(errorOf(m_edit->saveToFile(file)), QString());
    QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(path("other.txt")).constData()), 0);
    m_edit->setText(QStringLiteral("newer"));
    QCOMPARE(errorOf(m_edit->saveToFile(file)), QString());
    QCOMPARE(readBytes(path("other.txt")), QByteArray("newer"));
    QCOMPARE(readBytes(left), QByteArray("left"));
    QStringList names = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    QCOMPARE(names, (QStringList{QFileInfo(left).fileName(), "doc.txt", "other.txt", "state"}));
}

void TestTextFile::setIdBitsSurviveTheirOwnersSave_data()
{
    QTest::addColumn<bool>("hardLink");
    QTest::newRow("replaced by a new file") << false;
    QTest::newRow("rewritten in place") << true;
}

// The folder is opened and, under root, the file is given to "nobody", so the save runs as the
// file's owner. Mode 06775 sets both set-id bits, and after either kind of save the mode must
// still be 06775.
void TestTextFile::setIdBitsSurviveTheirOwnersSave()
{
    // Saved by its own owner, not root: the kernel clears set-id bits on a write.
    QFETCH(bool, hardLink);
    QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::Permissions(0x7777)));
    const QString file = path(QStringLiteral("tool.txt"));
    const QByteArray name = QFile::encodeName(file);
    writeBytes(file, "old");
    if (hardLink)
        QCOMPARE(link(name.constData(), QFile::encodeName(path(QStringLiteral("other.txt"))).constData()), 0);
    if (geteuid() == 0)
        QCOMPARE(chown(name.constData(), kNobody, kNobody), 0);
    QCOMPARE(chmod(name.constData(), 06775), 0);
    m_edit->setText(QStringLiteral("new"));
    QCOMPARE(runUnprivileged([&] { return errorOf(m_edit->saveToFile(file)); }), QString());
    QCOMPARE(readBytes(file), QByteArray("new"));
    struct stat st { };
    QCOMPARE(stat(name.constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, 06775u);
}

void TestTextFile::refusedRenamesWriteInPlace_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("exists");
    QTest::newRow("append-only folder") << "append-only" << true;
    QTest::newRow("new file in an append-only folder") << "append-only" << false;
    QTest::newRow("file mounted over another") << "bind mount" << true;
}

// Root only. A folder made append-only with chattr +a, or a file with another bind-mounted over
// it, serves as the refusal. When the file existed, its inode must stay the same after the save.
// undo runs both the unmount and chattr -a whatever was set up; the one not applied fails without
// effect, and clearing the flag lets the temporary folder be removed.
void TestTextFile::refusedRenamesWriteInPlace()
{
    // Where no name may be replaced, the file itself takes the text; nothing new stays beside it.
    QFETCH(QString, how);
    QFETCH(bool, exists);
    if (geteuid() != 0)
        VELNOTE_SKIP_LACKING("needs root to make a folder append-only or to mount");
    const QString folder = path(QStringLiteral("docs"));
    QVERIFY(QDir().mkdir(folder));
    const QString file = folder + QStringLiteral("/doc.txt");
    const QByteArray name = QFile::encodeName(file);
    if (exists)
        writeBytes(file, "old");
    const QString source = path(QStringLiteral("mounted.txt"));
    if (how == QStringLiteral("bind mount")) {
        writeBytes(source, "mounted");
        if (mount(QFile::encodeName(source).constData(), name.constData(), nullptr, MS_BIND, nullptr) != 0)
            VELNOTE_SKIP_LACKING("cannot mount here");
    } else if (command(QStringLiteral("chattr"), {QStringLiteral("+a"), folder}) != QString()) {
        VELNOTE_SKIP_LACKING("this file system has no append-only folders (chattr +a)");
    }
    const ino_t inode = inodeOf(file);
    const auto undo = qScopeGuard([&] {
        umount(name.constData());
        command(QStringLiteral("chattr"), {QStringLiteral("-a"), folder});
    });
    m_edit->setText(QStringLiteral("new\ntext"));
    QCOMPARE(errorOf(m_edit->saveToFile(file)), QString());
    QCOMPARE(readBytes(file), QByteArray("new\r\ntext"));
    if (exists)
        QCOMPARE(inodeOf(file), inode);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"doc.txt"});
}

namespace {
// A save by another copy of the program (save_file), its text fed through a
// pipe: the test holds it at any point by writing no more.
class OtherSave {
public:
    explicit OtherSave(const QString &file)
    {
        m_process.start(QStringLiteral(SAVE_FILE), {file, QStringLiteral("-")});
        m_process.waitForStarted(30000);
    }
    ~OtherSave()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    // Hands it bytes and waits until its save has taken them.
    bool feed(const QByteArray &bytes)
    {
        // The bytes are counted before they are written, then "wrote" lines are read until the
        // reported total reaches the count. feed gives up on any other line or after 30 seconds
        // without output.
        m_fed += bytes.size();
        m_process.write(bytes);
        while (m_taken < m_fed) {
            if (!m_process.canReadLine() && !m_process.waitForReadyRead(30000))
                return false;
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                if (!line.startsWith("wrote "))
                    return false;
                m_taken = line.mid(6).toLongLong();
            }
        }
        return true;
    }
    // Hands it the rest of its text without waiting for its save to take it.
    void send(const QByteArray &bytes) { m_process.write(bytes); }
    // Ends its text; what it said of its save.
    QString outcome()
    {
        // Closing standard input ends the text, so the helper finishes its save. The last line
        // that is not a "wrote" report is its verdict, such as "saved" or an error message.
        m_process.closeWriteChannel();
        m_process.waitForFinished(60000);
        QString said;
        for (const QByteArray &line : m_process.readAllStandardOutput().split('\n'))
            if (!line.trimmed().isEmpty() && !line.startsWith("wrote "))
                said = QString::fromLocal8Bit(line.trimmed());
        return said;
    }
    // Whether it has the file open.
    bool holds(const QString &file) const
    {
        // Lists the helper's descriptors under /proc and compares each one's link target with the
        // file's canonical path.
        const QString fds = QStringLiteral("/proc/%1/fd").arg(m_process.processId());
        for (const QString &fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            if (QFileInfo(fds + QLatin1Char('/') + fd).symLinkTarget() == QFileInfo(file).canonicalFilePath())
                return true;
        return false;
    }

private:
    QProcess m_process;
    // Bytes handed to the helper so far, and the total it last reported as written.
    qint64 m_fed = 0;
    qint64 m_taken = 0;
};

// The line repeated past size and cut to exactly size bytes, so the last line may be cut short: a
// 13-byte line and a size of 30 give three copies, 39 bytes, cut to 30.
QByteArray linesOf(const QByteArray &line, qint64 size)
{
    return line.repeated(size / line.size() + 1).left(size);
}

// Makes other a second hard link of file, which makes saves of either name rewrite in place.
void hardLink(const QString &file, const QString &other)
{
    QCOMPARE(link(QFile::encodeName(file).constData(), QFile::encodeName(other).constData()), 0);
}
} // namespace

void TestTextFile::twoSavesInPlaceNeverMix_data()
{
    QTest::addColumn<bool>("firstEndsMeanwhile"); // while the second waits for it
    QTest::newRow("the first held: the second gives up") << false;
    QTest::newRow("the first ends while the second waits") << true;
}

// The first copy is fed its first MiB; the second is handed all of its text at once. In the first
// row the held first copy keeps the second out, and the second gives up before the first is let
// finish. In the other row the test polls every 10 ms, for up to 30 seconds, until the second has
// the file open, waits 300 ms more, then lets the first finish; the second must then refuse
// because the file changed. Either way both names hold the first copy's bytes and nothing else is
// left.
void TestTextFile::twoSavesInPlaceNeverMix()
{
    // Two copies of the program save a hard-linked file, so both rewrite it
    // in place; the first is held after its first MiB.
    QFETCH(bool, firstEndsMeanwhile);
    const QString file = path(QStringLiteral("doc.txt"));
    writeBytes(file, linesOf("an old line\r\n", 4 << 20));
    hardLink(file, path(QStringLiteral("other.txt")));
    const QByteArray first = linesOf("the first copy's line\r\n", 4 << 20);
    const QByteArray second = linesOf("the second copy's line\r\n", 4 << 20);
    OtherSave one(file);
    QVERIFY(one.feed(first.left(1 << 20)));
    OtherSave two(file);
    two.send(second);
    QString secondSaid;
    if (firstEndsMeanwhile) {
        // The second has the file open: it waits for the first.
        for (int tries = 0; tries < 3000 && !two.holds(file); ++tries)
            QTest::qWait(10);
        QVERIFY(two.holds(file));
        QTest::qWait(300);
        QVERIFY(one.feed(first.mid(1 << 20)));
        QCOMPARE(one.outcome(), QStringLiteral("saved"));
        secondSaid = two.outcome();
        QCOMPARE(secondSaid,
            QStringLiteral("Cannot create file \"%1\". The file was changed by another program while this save "
                           "waited for it")
                .arg(file));
    } else {
        secondSaid = two.outcome();
        QCOMPARE(secondSaid,
            QStringLiteral("Cannot create file \"%1\". Another program is reading or writing the file").arg(file));
        QVERIFY(one.feed(first.mid(1 << 20)));
        QCOMPARE(one.outcome(), QStringLiteral("saved"));
    }
    QVERIFY(readBytes(file) == first);
    QVERIFY(readBytes(path(QStringLiteral("other.txt"))) == first);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"doc.txt", "other.txt"}));
}

// A load while the other copy is held must be refused and leave "mine" in the editor. After the
// other save finishes, the load must give the new text with every CR LF folded to LF.
void TestTextFile::anOpenDuringARewriteInPlaceIsRefused()
{
    // Another copy of the program rewrites the file in place, held after its
    // first MiB: what the file holds then is a mix no file ever held.
    const QString file = path(QStringLiteral("doc.txt"));
    writeBytes(file, linesOf("an old line\r\n", 4 << 20));
    hardLink(file, path(QStringLiteral("other.txt")));
    const QByteArray text = linesOf("a new line\r\n", 4 << 20);
    OtherSave other(file);
    QVERIFY(other.feed(text.left(1 << 20)));
    m_edit->setText(QStringLiteral("mine"));
    QCOMPARE(errorOf(m_edit->loadFromFile(file)),
        QStringLiteral("Cannot open file \"%1\". Another program is writing the file").arg(file));
    QCOMPARE(m_edit->text(), QStringLiteral("mine"));

    // Once it is done, the file opens whole.
    QVERIFY(other.feed(text.mid(1 << 20)));
    QCOMPARE(other.outcome(), QStringLiteral("saved"));
    QCOMPARE(errorOf(m_edit->loadFromFile(file)), QString());
    QVERIFY(m_edit->text() == QString::fromLatin1(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

// A descriptor of this process holds a shared flock, which a thread releases after 300 ms by
// closing it. The save must wait for it rather than fail, and then succeed. The thread is joined
// before the checks, since a std::thread still joinable when it is destroyed ends the program.
void TestTextFile::aSaveInPlaceWaitsForAnOpenToEnd()
{
    // Another program reads the file under a shared lock, as an open here does, for a moment.
    const QString file = path(QStringLiteral("doc.txt"));
    writeBytes(file, "old");
    hardLink(file, path(QStringLiteral("other.txt")));
    int reader = open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(reader >= 0);
    QCOMPARE(flock(reader, LOCK_SH), 0);
    std::thread ends([reader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::close(reader);
    });
    m_edit->setText(QStringLiteral("new"));
    const QString error = errorOf(m_edit->saveToFile(file));
    ends.join();
    QCOMPARE(error, QString());
    QCOMPARE(readBytes(path(QStringLiteral("other.txt"))), QByteArray("new"));
}

// VELNOTE_NO_LOCKS_ON names the file for the shim. The save helper writes 1000 lines of "new
// line\r\n", 10000 bytes, which must appear under both names with nothing else left. The load
// helper must then report "loaded", the first characters "new line", and 9000 characters, one less
// per CR LF.
void TestTextFile::savesAndOpensGoOnWhereLocksAreNotKept()
{
    // flock() on the file fails with ENOLCK, as on NFS without its lock
    // service: no one can lock it, so there is no one to wait for.
    const QString file = path(QStringLiteral("doc.txt"));
    writeBytes(file, linesOf("an old line\r\n", 1 << 20));
    hardLink(file, path(QStringLiteral("other.txt")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(NO_LOCKS));
    env.insert(QStringLiteral("VELNOTE_NO_LOCKS_ON"), file);
    QProcess save;
    save.setProcessEnvironment(env);
    save.start(QStringLiteral(SAVE_FILE), {file});
    QVERIFY(save.waitForFinished(60000));
    QCOMPARE(save.readAllStandardOutput().trimmed(), QByteArray("saved"));
    const QByteArray text = QByteArray("new line\r\n").repeated(1000);
    QCOMPARE(readBytes(path(QStringLiteral("other.txt"))), text);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"doc.txt", "other.txt"}));

    QProcess open;
    open.setProcessEnvironment(env);
    open.start(QStringLiteral(LOAD_UNDER_LIMIT), {file, QStringLiteral("-")});
    QVERIFY(open.waitForFinished(60000));
    const QString opened = QString::fromUtf8(open.readAllStandardOutput());
    QVERIFY2(opened.startsWith(QStringLiteral("loaded|new line|%1|").arg(text.size() - 1000)), qPrintable(opened));
}

void TestTextFile::aFailedRewriteInPlacePutsBackEveryOldByte_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("the copy beside the file") << "beside";
    QTest::newRow("a file with holes") << "holes";
    QTest::newRow("the copy outside the folder, not in memory") << "elsewhere";
}

// replaceKeepingWhatItWas is given a writer that sends 1 MiB of new bytes, looks for the single
// .velnote-old- copy, reads it, notes the disk space it takes, and then returns false. The save
// must fail with "Input/output error", say the old content was restored, and remove the copy. The
// copy seen mid-save and the file afterwards must both equal the old bytes. In the holes row,
// neither may take more than 3 MiB on disk.
void TestTextFile::aFailedRewriteInPlacePutsBackEveryOldByte()
{
    // The new text fails after its first MiB has been written over the old
    // bytes: they come back from the copy kept meanwhile, every one.
    QFETCH(QString, how);
    const QString folder = path(QStringLiteral("docs"));
    const QString cache = path(QStringLiteral("cache"));
    QVERIFY(QDir().mkdir(folder) && QDir().mkdir(cache));
    const QString file = folder + QStringLiteral("/doc.txt");
    const qint64 size = 16 << 20;
    QByteArray old;
    for (int line = 0; old.size() < 3 << 20; ++line)
        old += "line " + QByteArray::number(line) + " of the old text\r\n";
    if (how == QStringLiteral("holes")) {
        // Data at 0 and at 9 MiB, holes between and after.
        const QByteArray data = old.left(1 << 20);
        // The expected old bytes in memory: 16 MiB of zeros with the data copied in at 0 and at 9
        // MiB, as the file is laid out.
        old = QByteArray(size, '\0');
        old.replace(0, data.size(), data);
        old.replace(9 << 20, data.size(), data);
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QVERIFY(out.write(data) == data.size() && out.seek(9 << 20) && out.write(data) == data.size());
        QVERIFY(out.resize(size));
    } else {
        writeBytes(file, old);
    }
    const QByteArray cacheBefore = qgetenv("XDG_CACHE_HOME");
    // Clears the append-only flag if it is set, so the temporary folder can be removed, and
    // unmounts the cache; both run whatever the row set up.
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_CACHE_HOME", cacheBefore);
        int flags = 0;
        const int fd = open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
        if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL)) {
            flags &= ~FS_APPEND_FL;
            ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0)
            close(fd);
        umount(QFile::encodeName(cache).constData());
    });
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    QString copies = folder;
    if (how == QStringLiteral("elsewhere")) {
        // A folder that only grows takes no copy; the cache folder, in memory,
        // gives way to the state folder, which outlives a restart.
        if (geteuid() != 0 || mount("tmpfs", QFile::encodeName(cache).constData(), "tmpfs", 0, "size=64m") != 0)
            VELNOTE_SKIP_LACKING("cannot mount a file system here (needs root)");
        const int fd = open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        // The comma expression sets the append-only bit and then writes the flags back, so
        // appendOnly is true only when both ioctl calls succeed.
        const bool appendOnly = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0
            && (flags |= FS_APPEND_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
        if (fd >= 0)
            close(fd);
        if (!appendOnly)
            VELNOTE_SKIP_LACKING("this file system cannot make a folder append-only");
        // With the folder and the in-memory cache ruled out, the copy is looked for in the case's
        // state folder.
        copies = m_state->path() + QStringLiteral("/velnote/copies");
    } else {
        // A second hard link makes the save rewrite in place.
        hardLink(file, folder + QStringLiteral("/other.txt"));
    }

    QByteArray copied;
    qint64 copyBlocks = -1;
    const QByteArray text(1 << 20, 'n');
    const Status saved = FileSystem::replaceKeepingWhatItWas(file, [&](const FileSystem::ByteSink &sink) {
        if (!sink(text.constData(), text.size()))
            return false;
        // The copy, while the rewrite runs.
        const QStringList found = QDir(copies).entryList(QDir::Files | QDir::Hidden).filter(".velnote-old-");
        if (found.size() == 1) {
            copied = readBytes(copies + QLatin1Char('/') + found.first());
            struct stat st { };
            // st_blocks counts 512-byte units, so this gives the space the copy takes on disk.
            if (stat(QFile::encodeName(copies + QLatin1Char('/') + found.first()).constData(), &st) == 0)
                copyBlocks = qint64(st.st_blocks) * 512;
        }
        return false;
    });
    QCOMPARE(errorOf(saved),
        QStringLiteral("Cannot create file \"%1\". Input/output error. The file's old content was restored").arg(file));
    QVERIFY(copied == old);
    QVERIFY(readBytes(file) == old);
    QCOMPARE(QDir(copies).entryList(QDir::Files | QDir::Hidden).filter(".velnote-"), QStringList());
    if (how == QStringLiteral("holes")) {
        // Neither the copy nor the file put back took blocks for the holes.
        struct stat st { };
        QCOMPARE(stat(QFile::encodeName(file).constData(), &st), 0);
        QVERIFY2(qint64(st.st_blocks) * 512 <= 3 << 20, qPrintable(QString::number(st.st_blocks)));
        QVERIFY2(copyBlocks >= 0 && copyBlocks <= 3 << 20, qPrintable(QString::number(copyBlocks)));
    }
}

// A 192 MiB file with a second hard link is saved with only 32 MiB of address space to spare. The
// "done: " prefix shows that the lambda ran to its end, and the error part after it must be empty.
// The other name must show the new text.
void TestTextFile::aFileFarLargerThanTheMemoryLeftSavesInPlace()
{
    // Its old bytes are kept on disk as they are copied, never all in memory at once.
    const QString file = path(QStringLiteral("big.txt"));
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        const QByteArray block = linesOf("an old line of a big file\r\n", 1 << 20);
        for (int i = 0; i < 192; ++i)
            QCOMPARE(out.write(block), qint64(block.size()));
    }
    hardLink(file, path(QStringLiteral("other.txt")));
    m_edit->setText(QStringLiteral("a short new text"));
    const QString error = runWithAddressSpaceRoom(
        32 << 20, [&] { return QStringLiteral("done: ") + errorOf(m_edit->saveToFile(file)); });
    QCOMPARE(error, QStringLiteral("done: "));
    QCOMPARE(readBytes(path(QStringLiteral("other.txt"))), QByteArray("a short new text"));
}

// Each row is a set of files under a made-up root, written as path, tab, content, together with
// the room controlGroupRoom must find, -1 for none. The rows expect the limit less usage plus the
// file cache, and the smallest room of any group on the path. The first row gives 1000 - 300 + 60
// + 40 = 800 MiB; in the second, the parent's 500 - 400 = 100 MiB is tighter.
void TestTextFile::controlGroupLimitsAreRead_data()
{
    // Files of a made-up root: "path<TAB>content", and the room they leave.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<qint64>("room");
    const qint64 mib = 1 << 20;
    const auto n = [mib](qint64 mibs) { return QString::number(mibs * mib); };
    const QString v2Only
        = QStringLiteral("proc/self/mountinfo\t30 23 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n");
    // As on this kind of host: v1 holds the memory controller, v2 is mounted beside it.
    const QString hybrid
        = QStringLiteral("proc/self/mountinfo\t32 23 0:29 / /sys/fs/cgroup rw - tmpfs tmpfs rw,mode=755\n"
                         "33 32 0:30 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
                         "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
                         "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n");
    const QString v1Group = QStringLiteral("proc/self/cgroup\t9:name=systemd:/\n4:memory:/api/abc\n1:cpu:/\n0::/\n");
    const QString v1 = QStringLiteral("sys/fs/cgroup/memory/api/abc/");
    const QString unlimited = QStringLiteral("9223372036854771712");

    QTest::newRow("v2: the group's own limit") << QStringList{v2Only, "proc/self/cgroup\t0::/user/app\n",
        "sys/fs/cgroup/user/app/memory.max\t" + n(1000), "sys/fs/cgroup/user/app/memory.current\t" + n(300),
        "sys/fs/cgroup/user/app/memory.stat\tanon 1\nactive_file " + n(60) + "\ninactive_file " + n(40) + "\n"}
                                               << 800 * mib;
    QTest::newRow("v2: a tighter group above") << QStringList{v2Only, "proc/self/cgroup\t0::/user/app\n",
        "sys/fs/cgroup/user/app/memory.max\tmax\n", "sys/fs/cgroup/user/app/memory.current\t" + n(100),
        "sys/fs/cgroup/user/memory.max\t" + n(500), "sys/fs/cgroup/user/memory.current\t" + n(400)}
                                               << 100 * mib;
    QTest::newRow("v2: no limit") << QStringList{v2Only, "proc/self/cgroup\t0::/user/app\n",
        "sys/fs/cgroup/user/app/memory.max\tmax\n", "sys/fs/cgroup/user/app/memory.current\t" + n(100)}
                                  << qint64(-1);
    // v1 counts total_active_file and total_inactive_file, not the plain inactive_file: 700 - 200
    // + 30 + 20 = 550 MiB.
    QTest::newRow("v1: the group's own limit") << QStringList{hybrid, v1Group, v1 + "memory.limit_in_bytes\t" + n(700),
        v1 + "memory.usage_in_bytes\t" + n(200),
        v1 + "memory.stat\tcache 1\ninactive_file 4096\ntotal_active_file " + n(30) + "\ntotal_inactive_file " + n(20)
            + "\nhierarchical_memory_limit " + n(700) + "\n"}
                                               << 550 * mib;
    QTest::newRow("v1: no limit, as its largest count of pages")
        << QStringList{hybrid, v1Group, v1 + "memory.limit_in_bytes\t" + unlimited,
               v1 + "memory.usage_in_bytes\t" + n(200), v1 + "memory.stat\thierarchical_memory_limit " + unlimited,
               "sys/fs/cgroup/memory/api/memory.limit_in_bytes\t" + unlimited,
               "sys/fs/cgroup/memory/memory.limit_in_bytes\t" + unlimited}
        << qint64(-1);
    // The parent's 400 - 350 = 50 MiB is less than the group's own 700 - 100 = 600 MiB.
    QTest::newRow("v1: a fuller group above with a tighter limit")
        << QStringList{hybrid, v1Group, v1 + "memory.limit_in_bytes\t" + n(700),
               v1 + "memory.usage_in_bytes\t" + n(100), "sys/fs/cgroup/memory/api/memory.limit_in_bytes\t" + n(400),
               "sys/fs/cgroup/memory/api/memory.usage_in_bytes\t" + n(350)}
        << 50 * mib;
    // The group's path /api/abc is the mount's root here, so its files sit at the mount point. Its
    // own limit reads as unlimited, but hierarchical_memory_limit gives 300: 300 - 100 + 10 = 210
    // MiB.
    QTest::newRow("v1: the groups above out of sight, as in a container") << QStringList{
        "proc/self/mountinfo\t36 32 0:33 /api/abc /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n",
        "proc/self/cgroup\t4:memory:/api/abc\n", "sys/fs/cgroup/memory/memory.limit_in_bytes\t" + unlimited,
        "sys/fs/cgroup/memory/memory.usage_in_bytes\t" + n(100),
        "sys/fs/cgroup/memory/memory.stat\ttotal_inactive_file " + n(10) + "\nhierarchical_memory_limit " + n(300)
            + "\n"} << 210 * mib;
    // The v2 group leaves 900 - 100 = 800 MiB and the v1 group 700 - 200 = 500 MiB; the smaller
    // counts.
    QTest::newRow("v1 and v2 both: the tighter") << QStringList{hybrid,
        "proc/self/cgroup\t3:cpu,memory:/api/abc\n0::/g\n", "sys/fs/cgroup/unified/g/memory.max\t" + n(900),
        "sys/fs/cgroup/unified/g/memory.current\t" + n(100), v1 + "memory.limit_in_bytes\t" + n(700),
        v1 + "memory.usage_in_bytes\t" + n(200)} << 500 * mib;
}

// Writes each file of the row under the case's root folder, and has controlGroupRoom read them
// from that root.
void TestTextFile::controlGroupLimitsAreRead()
{
    QFETCH(QStringList, files);
    QFETCH(qint64, room);
    for (const QString &entry : files) {
        const QString name = path(QStringLiteral("root/") + entry.section(QLatin1Char('\t'), 0, 0));
        QVERIFY(QDir().mkpath(QFileInfo(name).path()));
        writeBytes(name, entry.section(QLatin1Char('\t'), 1).toUtf8());
    }
    QCOMPARE(PosixFile::controlGroupRoom(path(QStringLiteral("root"))), room);
}

// The v1 memory mount is found in mountinfo, and this process's group in /proc/self/cgroup; a
// child group named after the process ID is made below it. A shell writes its own process ID into
// the group's cgroup.procs and then execs the load helper, which keeps that ID and so runs inside
// the group. The 256 MiB file must be refused with nothing read, while the 1 MiB file loads.
void TestTextFile::anOpenPastAV1GroupLimitIsRefused()
{
    // A v1 memory group of its own, below this test's, limited to 160 MiB:
    // past it the kernel would end the program, so the open is refused first.
    QString mount;
    // From " - " on, a mountinfo line splits as "", "-", type, source and options, so field 4
    // there holds the super options, which must include memory. Field 4 of the whole line is the
    // mount point. A cgroup line such as "4:memory:/api/abc" lists its controllers after the first
    // colon and the group after the second.
    for (const QByteArray &line : readBytes(QStringLiteral("/proc/self/mountinfo")).split('\n'))
        if (line.contains(" - cgroup ")
            && line.mid(line.indexOf(" - ")).split(' ').value(4).split(',').contains("memory"))
            mount = QString::fromLocal8Bit(line.split(' ').value(4));
    QString group;
    for (const QByteArray &line : readBytes(QStringLiteral("/proc/self/cgroup")).split('\n'))
        if (line.split(':').value(1).split(',').contains("memory"))
            group = QString::fromLocal8Bit(line.mid(line.indexOf(':', line.indexOf(':') + 1) + 1));
    const QString own
        = mount + (group == QStringLiteral("/") ? QString() : group) + QStringLiteral("/velnote-test-%1").arg(getpid());
    if (geteuid() != 0 || mount.isEmpty() || group.isEmpty() || !QDir().mkdir(own))
        VELNOTE_SKIP_LACKING("cannot make a v1 memory control group here (needs root and a v1 memory tree)");
    // rmdir removes the group once the helpers have exited and left it empty.
    const auto removeGroup = qScopeGuard([&] { QDir().rmdir(own); });
    {
        QFile limit(own + QStringLiteral("/memory.limit_in_bytes"));
        QVERIFY(limit.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        QVERIFY(limit.write(QByteArray::number(160 << 20)) > 0);
    }
    const QString big = path(QStringLiteral("big.txt"));
    {
        QFile out(big);
        QVERIFY(out.open(QIODevice::WriteOnly));
        const QByteArray block = linesOf("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN\r\n", 1 << 20);
        for (int i = 0; i < 256; ++i)
            QCOMPARE(out.write(block), qint64(block.size()));
    }
    writeBytes(path(QStringLiteral("small.txt")), linesOf("0123456789 small\r\n", 1 << 20));
    const auto open = [&](const QString &file) {
        QProcess helper;
        helper.start(QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("echo $$ > \"$1\"/cgroup.procs && exec \"$2\" \"$3\" -"),
                QStringLiteral("sh"), own, QStringLiteral(LOAD_UNDER_LIMIT), file});
        helper.waitForFinished(120000);
        return QString::fromUtf8(helper.readAllStandardOutput()).trimmed().split(QLatin1Char('|'));
    };
    const QStringList refused = open(big);
    QCOMPARE(refused.mid(0, 3),
        (QStringList{QStringLiteral("out of memory"), QStringLiteral("precious"), QStringLiteral("8")}));
    QVERIFY2(refused.value(4).toLongLong() < (1 << 20), qPrintable(refused.join(QLatin1Char('|')))); // not read
    QCOMPARE(open(path(QStringLiteral("small.txt"))).value(0), QStringLiteral("loaded"));
}

VELNOTE_TEST_MAIN(TestTextFile)
#include "tst_textfile.moc"
