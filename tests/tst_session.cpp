// The session's end under a real X11 session manager protocol: a small
// session manager of the test's own (sessionmanager/minism.cpp) that the
// program registers with at start, as with any desktop's. It asks the
// program to save itself before a log-off, allowing interaction or not, then
// tells it to end; the test answers the boxes as the user would.
#include "mainwindow/velnote.h"
#include "pane/richedit.h"
#include "platform/messagebox.h"
#include "support/fixture.h"
#include "support/modal.h"
#include "support/testmain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// The session manager, started before the application so that it registers.
struct SessionManager {
    pid_t pid = -1;
    int in = -1; // its commands
    int out = -1; // what it heard
    QByteArray pending;
    QStringList heard;

    bool start()
    {
        int toIt[2], fromIt[2];
        if (pipe(toIt) != 0 || pipe(fromIt) != 0)
            return false;
        pid = fork();
        if (pid == 0) {
            dup2(toIt[0], 0);
            dup2(fromIt[1], 1);
            execl(MINISM, MINISM, static_cast<char *>(nullptr));
            _exit(127);
        }
        close(toIt[0]);
        close(fromIt[1]);
        in = toIt[1];
        out = fromIt[0];
        // Its first line is where it listens.
        QByteArray line;
        char c;
        while (read(out, &c, 1) == 1 && c != '\n')
            line += c;
        fcntl(out, F_SETFL, O_NONBLOCK);
        if (!line.startsWith("listening "))
            return false;
        setenv("SESSION_MANAGER", line.mid(10).constData(), 1);
        return true;
    }
    void stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    void send(const char *command)
    {
        const QByteArray line = QByteArray(command) + '\n';
        QVERIFY(write(in, line.constData(), size_t(line.size())) == line.size());
    }
    void collect()
    {
        char buf[512];
        ssize_t n;
        while ((n = read(out, buf, sizeof buf)) > 0)
            pending.append(buf, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            heard << QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
        }
    }
    bool hears(const QString &line)
    {
        collect();
        return heard.contains(line);
    }
};
SessionManager *manager = nullptr;

// Tells the program to end, as the session manager does at the end of a
// log-off, and waits for its window to close.
void die()
{
    manager->send("die");
    QTRY_VERIFY_WITH_TIMEOUT(!velnote->isVisible(), 20000);
    // The end also told every event loop to quit, and this process goes on to
    // the next case: one run of the application's loop clears that.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}
} // namespace

class TestSession : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QTRY_VERIFY_WITH_TIMEOUT(manager->hears(QStringLiteral("registered")), 10000); }
    void init()
    {
        m_cache = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache->path()));
        manager->collect();
        manager->heard.clear();
        m_app.start();
    }
    void cleanup()
    {
        if (velnote && velnote->isVisible()) {
            m_app.editor()->setText(QString());
            velnote->close();
        }
        m_app.stop();
        m_cache.reset();
    }

    void logOffAsksTheSaveChangesPrompt_data();
    void logOffAsksTheSaveChangesPrompt();
    void logOffWithNoOneToAskKeepsTheText();
    void anEmptyTextAsksNothing();
    void endingWithoutBeingAskedToSaveKeepsTheText_data();
    void endingWithoutBeingAskedToSaveKeepsTheText();

private:
    // The files kept for the next start, with what they hold.
    QMap<QString, QByteArray> kept() const;
    QString keptFolder() const { return m_cache->filePath(QStringLiteral("velnote/unsaved")); }
    ProgramFixture m_app;
    std::unique_ptr<QTemporaryDir> m_cache;
};

QMap<QString, QByteArray> TestSession::kept() const
{
    QMap<QString, QByteArray> files;
    for (const QString &name : QDir(keptFolder()).entryList({QStringLiteral("*.txt")}, QDir::Files)) {
        QFile f(keptFolder() + QLatin1Char('/') + name);
        if (f.open(QIODevice::ReadOnly))
            files.insert(name, f.readAll());
    }
    return files;
}

void TestSession::logOffAsksTheSaveChangesPrompt_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("saveDialogConfirmed");
    QTest::addColumn<bool>("logOffGoesOn");
    QTest::newRow("Yes, saved: the log-off goes on") << int(IDYES) << true << true;
    QTest::newRow("Yes, the save dialog cancelled: the log-off is cancelled") << int(IDYES) << false << false;
    QTest::newRow("No: the log-off goes on") << int(IDNO) << false << true;
    QTest::newRow("Cancel: the log-off is cancelled") << int(IDCANCEL) << false << false;
}

void TestSession::logOffAsksTheSaveChangesPrompt()
{
    QFETCH(int, answer);
    QFETCH(bool, saveDialogConfirmed);
    QFETCH(bool, logOffGoesOn);
    m_app.editor()->setText(QStringLiteral("unsaved\nwords"));
    const QString file = m_app.tempPath(QStringLiteral("saved.txt"));
    SeenBox prompt;
    ModalScript script;
    script.answer(answer, &prompt);
    if (answer == IDYES) {
        if (saveDialogConfirmed)
            script.chooseFile(file);
        else
            script.cancelDialog();
    }
    RUN_SCRIPTED(script, {
        manager->send("shutdown any");
        QTRY_VERIFY_WITH_TIMEOUT(manager->hears(QStringLiteral("save-done success=%1").arg(logOffGoesOn)), 20000);
    });
    QCOMPARE(prompt.text, QStringLiteral("Do you want to save this Text file?"));
    QCOMPARE(prompt.caption, QStringLiteral("Korvex VelNote"));
    QCOMPARE(prompt.flags, 0x2033u); // Yes, No, Cancel
    QVERIFY(manager->heard.contains(QStringLiteral("interact-request")));
    QVERIFY(manager->heard.contains(QStringLiteral("interact-done cancel=%1").arg(!logOffGoesOn)));
    QCOMPARE(m_app.editor()->text(), QStringLiteral("unsaved\nwords"));
    if (saveDialogConfirmed) {
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("unsaved\r\nwords"));
    }

    if (logOffGoesOn) {
        // The session manager ends the program: it closes, asking nothing more.
        ModalScript none;
        RUN_SCRIPTED(none, die());
        QVERIFY(kept().isEmpty());
        return;
    }
    // The log-off is called off: the program goes on, and a later close still asks.
    manager->send("cancel");
    QTest::qWait(200);
    QVERIFY(velnote->isVisible());
    SeenBox again;
    ModalScript closing;
    closing.answer(IDNO, &again);
    RUN_SCRIPTED(closing, velnote->close());
    QCOMPARE(again.text, QStringLiteral("Do you want to save this Text file?"));
    QVERIFY(!velnote->isVisible());
    QVERIFY(kept().isEmpty());
}

void TestSession::logOffWithNoOneToAskKeepsTheText()
{
    m_app.editor()->setText(QStringLiteral("kept\nfor later \xe9"));
    ModalScript none;
    RUN_SCRIPTED(none, {
        manager->send("shutdown none");
        QTRY_VERIFY_WITH_TIMEOUT(manager->hears(QStringLiteral("save-done success=1")), 20000);
    });
    QVERIFY(!manager->heard.contains(QStringLiteral("interact-request")));
    QMap<QString, QByteArray> copies = kept();
    QCOMPARE(copies.size(), 1);
    QVERIFY2(copies.firstKey().startsWith(QStringLiteral("Untitled ")), qPrintable(copies.firstKey()));
    QCOMPARE(copies.first(), QByteArray("kept\r\nfor later \xe9"));
    RUN_SCRIPTED(none, die());
    QCOMPARE(kept().size(), 1);

    // The next start says where the text is, once.
    m_app.stop();
    m_app.start();
    SeenBox notice;
    ModalScript told;
    told.answer(IDOK, &notice);
    RUN_SCRIPTED(told, velnote->tellOfSessionCopies());
    QCOMPARE(notice.text,
        QStringLiteral("The session ended while this text was not saved. It is kept in \"%1/%2\".")
            .arg(keptFolder(), copies.firstKey()));
    QCOMPARE(notice.caption, QStringLiteral("Korvex VelNote"));
    m_app.stop();
    m_app.start();
    ModalScript nothing;
    RUN_SCRIPTED(nothing, velnote->tellOfSessionCopies());
    QCOMPARE(kept(), copies);
}

void TestSession::anEmptyTextAsksNothing()
{
    ModalScript none;
    RUN_SCRIPTED(none, {
        manager->send("shutdown any");
        QTRY_VERIFY_WITH_TIMEOUT(manager->hears(QStringLiteral("save-done success=1")), 20000);
        die();
    });
    QVERIFY(!manager->heard.contains(QStringLiteral("interact-request")));
    QVERIFY(kept().isEmpty());
}

void TestSession::endingWithoutBeingAskedToSaveKeepsTheText_data()
{
    QTest::addColumn<bool>("aboutOpen");
    QTest::newRow("the main window") << false;
    QTest::newRow("the About window open, the main window locked") << true;
}

void TestSession::endingWithoutBeingAskedToSaveKeepsTheText()
{
    // Told to end with no save first: a box now would go down with the session.
    QFETCH(bool, aboutOpen);
    m_app.editor()->setText(QStringLiteral("never asked"));
    if (aboutOpen) {
        m_app.choose("About1");
        QVERIFY(!velnote->isEnabled());
    }
    ModalScript none;
    RUN_SCRIPTED(none, die());
    const QMap<QString, QByteArray> copies = kept();
    QCOMPARE(copies.size(), 1);
    QCOMPARE(copies.first(), QByteArray("never asked"));
}

int main(int argc, char *argv[])
{
    if (qgetenv("QT_QPA_PLATFORM") != "xcb" || qEnvironmentVariableIsEmpty("DISPLAY")) {
        qInfo("SKIP: needs an X server: run through tests/with-xvfb.sh with QT_QPA_PLATFORM=xcb");
        return kSkipped;
    }
    SessionManager sm;
    if (!sm.start()) {
        qInfo("SKIP: the session manager did not start");
        sm.stop();
        return kSkipped;
    }
    manager = &sm;
    int rc;
    {
        QApplication app(argc, argv);
        TestSession tc;
        rc = QTest::qExec(&tc, argc, argv);
    }
    sm.stop();
    return rc;
}
#include "tst_session.moc"
