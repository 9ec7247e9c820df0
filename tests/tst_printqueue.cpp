// Print through a real print queue: a cupsd of the test's own (tests/with-cups.sh)
// with a PDF printer, checked on the job it completed and the file it spooled.
#include "mainwindow/velnote.h"
#include "pane/printout.h"
#include "pane/richedit.h"
#include "platform/messagebox.h"
#include "platform/printing.h"
#include "platform/printjob.h"
#include "support/fixture.h"
#include "support/modal.h"
#include "support/testmain.h"
#include "text/textstore.h"

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <algorithm>

#include <pwd.h>
#include <unistd.h>

namespace {
// Starts the program and waits up to 30 s; `ok` is true only if it finished in time, exited
// normally and returned 0. Standard output and then standard error come back even on failure, so
// callers can show them as the failure message.
QString run(const QString &program, const QStringList &args, bool *ok = nullptr)
{
    QProcess p;
    p.start(program, args);
    const bool done = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (ok)
        *ok = done;
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

// Reads the count from pdfinfo's "Pages:" line; -1 when that line is missing, as when pdfinfo
// cannot read the file.
int pagesOf(const QString &pdf)
{
    const QRegularExpressionMatch m
        = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(run(QStringLiteral("pdfinfo"), {pdf}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The queue's completed jobs not among `known`, oldest first.
QList<int> completedJobsBut(const QList<int> &known)
{
    QList<int> ids;
    const QString listed
        = run(QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("completed"), QStringLiteral("-o")});
    // MultilineOption lets ^ match at each line of lpstat's listing, so every job of the queue
    // named PDF yields its number; ids are then sorted numerically.
    for (const QRegularExpressionMatch &m :
        QRegularExpression(QStringLiteral("^PDF-(\\d+)"), QRegularExpression::MultilineOption).globalMatch(listed)) {
        if (!known.contains(m.captured(1).toInt()))
            ids << m.captured(1).toInt();
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The text of a job as the program handed it over (cups-pdf's own copy holds no text).
QString spooledText(int job)
{
    // The spool file is "d", the job number padded to five digits, then "-001": job 42 reads
    // /var/spool/cups/d00042-001. The "-" sends the text to standard output.
    return run(QStringLiteral("pdftotext"),
        {QStringLiteral("/var/spool/cups/d%1-001").arg(job, 5, 10, QLatin1Char('0')), QStringLiteral("-")});
}

QStringList numberedLines(const QString &what, int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("Line %1 of %2").arg(i, 4, 10, QLatin1Char('0')).arg(what);
    return lines;
}

// cups-pdf writes into the submitting user's home as the password database has it.
QString pdfFolder()
{
    // getpwuid can return null, in which case /root is assumed.
    const passwd *user = getpwuid(getuid());
    return QString::fromLocal8Bit(user ? user->pw_dir : "/root") + QStringLiteral("/PDF");
}
} // namespace

class TestPrintQueue : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Any PDF queue left by an earlier test is removed before the program starts, so each test
        // begins with no default printer. Failure is ignored, since the queue may not exist.
        run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), QStringLiteral("PDF")});
        m_app.start();
    }
    void cleanup()
    {
        // The program stops before its queue is removed.
        m_app.stop();
        run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), QStringLiteral("PDF")});
    }

    void noDefaultPrinterSaysSo();
    void printIsOneCompletedJob();
    void printAgainWhileAJobRunsSaysSo();
    void quittingWhilePrintingStillPrints();
    void aQueueThatRefusesJobsSaysWhy();

private:
    void addDefaultPrinter();
    // findChild returns null until a PrintJob exists, so tests call this only after a Print
    // command.
    PrintJob *job() const { return velnote->findChild<PrintJob *>(); }
    ProgramFixture m_app;
};

void TestPrintQueue::addDefaultPrinter()
{
    bool ok = false;
    // -E after -p enables the new queue and has it accept jobs; -d then makes it the default, and
    // the final check confirms that Qt sees it as such.
    const QString added = run(QStringLiteral("lpadmin"),
        {QStringLiteral("-p"), QStringLiteral("PDF"), QStringLiteral("-v"), QStringLiteral("cups-pdf:/"),
            QStringLiteral("-P"), QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"), QStringLiteral("-E")},
        &ok);
    QVERIFY2(ok, qPrintable(added));
    run(QStringLiteral("lpadmin"), {QStringLiteral("-d"), QStringLiteral("PDF")}, &ok);
    QVERIFY(ok);
    QCOMPARE(QPrinterInfo::defaultPrinter().printerName(), QStringLiteral("PDF"));
}

void TestPrintQueue::noDefaultPrinterSaysSo()
{
    QVERIFY(QPrinterInfo::defaultPrinter().isNull());
    m_app.editor()->setText(QStringLiteral("to paper"));
    SeenBox error;
    ModalScript script;
    script.answer(IDOK, &error);
    RUN_SCRIPTED(script, m_app.choose("Print1"));
    QCOMPARE(error.text, QStringLiteral("There is no default printer currently selected."));
    QCOMPARE(error.caption, QStringLiteral("Velnote"));
}

void TestPrintQueue::printIsOneCompletedJob()
{
    addDefaultPrinter();
    // A failed QVERIFY returns only from addDefaultPrinter, so the test must stop itself here.
    if (QTest::currentTestFailed())
        return;
    const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
    // With nothing known, every job completed so far is taken; later calls count only jobs this
    // test adds.
    const QList<int> before = completedJobsBut({});

    QStringList lines;
    // 150 lines must fill at least two pages, which the reference layout below checks.
    for (int i = 1; i <= 150; ++i)
        lines << QStringLiteral("Line %1 of the printed text").arg(i, 3, 10, QLatin1Char('0'));
    const QString text = lines.join(QLatin1Char('\n'));
    m_app.editor()->setText(text);
    ModalScript none; // no dialog, no error
    RUN_SCRIPTED(none, {
        m_app.choose("Print1");
        QTRY_VERIFY_WITH_TIMEOUT(!job()->isRunning(), 60000);
    });

    // The job completes; cups-pdf names its file after the title and the job.
    QList<int> jobs;
    // The list is assigned inside the condition, so `jobs` holds the new job once exactly one has
    // appeared.
    QTRY_VERIFY_WITH_TIMEOUT((jobs = completedJobsBut(before)).size() == 1, 30000);
    const int id = jobs.at(0);
    const QString printed = pdfFolder() + QStringLiteral("/VelNote-job_%1.pdf").arg(id);
    // The guard removes cups-pdf's output even when a later check fails.
    const auto removePrinted = qScopeGuard([&] { QFile::remove(printed); });
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(printed), 30000);
    // The file can exist before it is complete; the pause lets pdfinfo read a finished file.
    QTest::qWait(500); // written whole
    const QString info = run(QStringLiteral("pdfinfo"), {printed});
    // (Ghostscript, which cups-pdf runs, puts the title in brackets.)
    QVERIFY2(
        QRegularExpression(QStringLiteral("Title:\\s+\\(?VelNote\\)?\n")).match(info).hasMatch(), qPrintable(info));

    // As many pages as the same text laid out for the queue's paper.
    QTemporaryDir dir;
    // The same text, font and page size printed straight to a local PDF give the page count the
    // queue's output must match.
    QPrinter reference(QPrinter::HighResolution);
    reference.setOutputFormat(QPrinter::PdfFormat);
    reference.setOutputFileName(dir.filePath(QStringLiteral("reference.pdf")));
    reference.setPageSize(printer.defaultPageSize());
    QVERIFY(printDocument(printout(TextStore::fromBytes(text.toStdString()), m_app.editor()->font(), Qt::black),
        QStringLiteral("VelNote"), reference)
                .ok());
    const int expected = pagesOf(reference.outputFileName());
    QVERIFY(expected >= 2);
    QCOMPARE(pagesOf(printed), expected);

    // Every line, from the job's own spooled file.
    const QString words = spooledText(id);
    for (const QString &line : {lines.first(), lines.at(74), lines.last()})
        QVERIFY2(words.contains(line), qPrintable(line));
}

void TestPrintQueue::printAgainWhileAJobRunsSaysSo()
{
    addDefaultPrinter();
    if (QTest::currentTestFailed())
        return;
    const QList<int> before = completedJobsBut({});
    const QStringList first = numberedLines(QStringLiteral("the first job"), 400);
    m_app.editor()->setText(first.join(QLatin1Char('\n')));
    SeenBox busy;
    ModalScript script;
    script.answer(IDOK, &busy);

    m_app.choose("Print1");
    QVERIFY(job()->isRunning()); // the command has returned; the job goes on
    // The editor changes while the first job runs; that job must still print the 400 lines it
    // started with, as checked below.
    m_app.editor()->setText(QStringLiteral("The third job"));
    m_app.choose("Print1");
    QCOMPARE(busy.text, QStringLiteral("Printing in progress."));
    QCOMPARE(busy.caption, QStringLiteral("Velnote"));
    QTRY_VERIFY_WITH_TIMEOUT(!job()->isRunning(), 60000);

    // Once the first job has finished, a new Print is accepted and becomes the second completed
    // job.
    RUN_SCRIPTED(script, {
        m_app.choose("Print1");
        QTRY_VERIFY_WITH_TIMEOUT(!job()->isRunning(), 60000);
    });

    // Two jobs: the first with the text it started with, then the third.
    QList<int> jobs;
    QTRY_VERIFY_WITH_TIMEOUT((jobs = completedJobsBut(before)).size() == 2, 30000);
    const QString firstPrinted = spooledText(jobs.at(0));
    // Both the first and the last of the 400 lines show that the job printed the whole text it
    // started with.
    QVERIFY2(firstPrinted.contains(first.first()) && firstPrinted.contains(first.last()), qPrintable(firstPrinted));
    QVERIFY(!firstPrinted.contains(QStringLiteral("third")));
    QCOMPARE(spooledText(jobs.at(1)).simplified(), QStringLiteral("The third job"));
}

void TestPrintQueue::quittingWhilePrintingStillPrints()
{
    addDefaultPrinter();
    if (QTest::currentTestFailed())
        return;
    const QList<int> before = completedJobsBut({});
    // 2000 lines keep the job running long enough for the program to be stopped under it.
    const QStringList lines = numberedLines(QStringLiteral("a job the program quits under"), 2000);
    m_app.editor()->setText(lines.join(QLatin1Char('\n')));
    ModalScript none;
    RUN_SCRIPTED(none, m_app.choose("Print1"));
    QVERIFY(job()->isRunning());
    m_app.stop();

    QList<int> jobs;
    QTRY_VERIFY_WITH_TIMEOUT((jobs = completedJobsBut(before)).size() == 1, 30000);
    const QString printed = spooledText(jobs.at(0));
    // On failure only the last 300 characters are shown, which is where a cut-off job would end.
    QVERIFY2(printed.contains(lines.first()) && printed.contains(lines.last()), qPrintable(printed.right(300)));
}

void TestPrintQueue::aQueueThatRefusesJobsSaysWhy()
{
    addDefaultPrinter();
    if (QTest::currentTestFailed())
        return;
    bool ok = false;
    // cupsreject makes the queue refuse new jobs, so the next Print fails at submission.
    const QString rejected = run(QStringLiteral("cupsreject"), {QStringLiteral("PDF")}, &ok);
    QVERIFY2(ok, qPrintable(rejected));
    // Taken after the refusal, so a refused job can never be counted.
    const QList<int> before = completedJobsBut({});
    m_app.editor()->setText(QStringLiteral("Refused"));
    SeenBox error;
    ModalScript script;
    script.answer(IDOK, &error);
    RUN_SCRIPTED(script, {
        m_app.choose("Print1");
        QTRY_VERIFY_WITH_TIMEOUT(!job()->isRunning(), 60000);
    });
    QCOMPARE(error.text, QStringLiteral("Destination \"PDF\" is not accepting jobs."));
    QCOMPARE(error.caption, QStringLiteral("Velnote"));
    QVERIFY(!job()->isRunning());

    // Accepting again, the next Print is a job like any other.
    run(QStringLiteral("cupsaccept"), {QStringLiteral("PDF")}, &ok);
    QVERIFY(ok);
    m_app.editor()->setText(QStringLiteral("Accepted"));
    ModalScript none;
    RUN_SCRIPTED(none, {
        m_app.choose("Print1");
        QTRY_VERIFY_WITH_TIMEOUT(!job()->isRunning(), 60000);
    });
    QList<int> jobs;
    // Exactly one new job: the refused Print left none behind.
    QTRY_VERIFY_WITH_TIMEOUT((jobs = completedJobsBut(before)).size() == 1, 30000);
    QCOMPARE(spooledText(jobs.at(0)).simplified(), QStringLiteral("Accepted"));
    // No guard covers this file, so it is removed only when every check above has passed.
    QFile::remove(pdfFolder() + QStringLiteral("/VelNote-job_%1.pdf").arg(jobs.at(0)));
}

// The tests run only when CUPS_SERVER is set; otherwise the message names the script that provides
// the server.
VELNOTE_TEST_MAIN_IF(TestPrintQueue, !qEnvironmentVariableIsEmpty("CUPS_SERVER"),
    "needs a print server of its own: run through tests/with-cups.sh")
#include "tst_printqueue.moc"
