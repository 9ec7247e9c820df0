// Printing, checked on the PDF the same layout code produces, and the
// background job that hands it to the printer.
#include "mainwindow/velnote.h"
#include "platform/codepage.h"
#include "platform/messagebox.h"
#include "platform/printing.h"
#include "platform/printjob.h"
#include "pane/printout.h"
#include "pane/richedit.h"
#include "text/textstore.h"
#include "support/fixture.h"
#include "support/modal.h"

#include <QApplication>
#include <QColor>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QThread>

#include <atomic>

namespace {
// A 13-pixel fixed-pitch font, with the typewriter hint as a fallback when Courier New is missing.
QFont editorFont()
{
    QFont f(QStringLiteral("Courier New"));
    f.setPixelSize(13);
    f.setStyleHint(QFont::TypeWriter);
    return f;
}

// The printer is returned as a unique_ptr because PrintJob::start takes it by move.
std::unique_ptr<QPrinter> pdfPrinter(const QString &path)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(path);
    printer->setPageSize(QPageSize(QPageSize::A4));
    return printer;
}

// Notes the thread that turns its pages.
class WatchedPrinter : public QPrinter {
public:
    // Records the thread each time a new page begins. It is atomic because the job's thread writes
    // it and the test thread reads it. It stays null if printing never turns a page.
    explicit WatchedPrinter(std::atomic<QThread *> *turnedBy) : QPrinter(HighResolution), m_turnedBy(turnedBy) { }
    bool newPage() override
    {
        *m_turnedBy = QThread::currentThread();
        return QPrinter::newPage();
    }

private:
    std::atomic<QThread *> *m_turnedBy;
};

// Waits at most 30 seconds. A timeout, a failure to start or a non-zero exit gives a bracketed
// message with the tool's stderr in place of stdout, so a comparison fails and shows that message.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}
} // namespace

class TestPrint : public QObject {
    Q_OBJECT
private slots:
    void pagesAndText_data();
    void pagesAndText();
    void textStartsAtThePageCorner();
    void printsInTheEditorsColour();
    void jobPrintsTheTextAsItWasWhenStarted();
    void aFailedJobShowsTheErrorBox();
    void jobEndedEarlyStillPrintsWhole();

private:
    QString printToPdf(const QString &text);
    // How each of the job's runs ended: empty for success, else the message.
    const QStringList &endings(PrintJob &job);
    QStringList m_endings;
    QTemporaryDir m_dir;
    // The colour handed to printout; printsInTheEditorsColour changes it and puts black back.
    QColor m_colour = Qt::black;
};

// The text goes through the lossy Cp1252 encoding into a store. The file is named after the test
// function and data row, so rows do not overwrite each other's PDF. An empty return means
// printDocument failed.
QString TestPrint::printToPdf(const QString &text)
{
    TextStore doc = TextStore::fromBytes(Cp1252::encodeLossy(text));
    const QString pdf = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-')
        + QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".pdf"));
    const Status printed
        = printDocument(printout(std::move(doc), editorFont(), m_colour), QStringLiteral("VelNote"), *pdfPrinter(pdf));
    if (!printed.ok())
        return QString();
    return pdf;
}

// Clears the list, then connects finished so that each run adds an entry. The member is returned
// by reference, so QTRY_ macros polling it see entries added later.
const QStringList &TestPrint::endings(PrintJob &job)
{
    m_endings.clear();
    connect(&job, &PrintJob::finished, this,
        [this](const Status &status) { m_endings << (status.ok() ? QString() : status.error()); });
    return m_endings;
}

// Pages are checked against a range because the exact count depends on the metrics of the font.
void TestPrint::pagesAndText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("minPages");
    QTest::addColumn<int>("maxPages");

    QStringList lines;
    for (int i = 1; i <= 200; ++i)
        lines << QStringLiteral("Line %1 of the document").arg(i, 3, 10, QLatin1Char('0'));
    QTest::newRow("empty prints one page") << QString() << 1 << 1;
    QTest::newRow("short") << QStringLiteral("hello\nworld") << 1 << 1;
    QTest::newRow("200 lines run on") << lines.join(QLatin1Char('\n')) << 2 << 4;
    QTest::newRow("one long line wraps") << QStringLiteral("word ").repeated(2000) << 1 << 3;
}

// pdfinfo gives the page count and a title, which must be the name passed to printDocument.
// pdftotext then gives the words.
void TestPrint::pagesAndText()
{
    QFETCH(QString, text);
    QFETCH(int, minPages);
    QFETCH(int, maxPages);
    const QString pdf = printToPdf(text);
    QVERIFY(!pdf.isEmpty());

    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    QVERIFY2(pages.hasMatch(), qPrintable(info));
    QVERIFY2(pages.captured(1).toInt() >= minPages && pages.captured(1).toInt() <= maxPages, qPrintable(info));
    QVERIFY2(QRegularExpression(QStringLiteral("Title:\\s+VelNote\n")).match(info).hasMatch(), qPrintable(info));

    // Every word, in order, nothing lost between pages.
    const QString printed = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    // Splitting on any whitespace ignores line breaks, wrapping and page breaks. A word that is
    // lost, doubled or out of order still fails. Empty text gives an empty list on both sides.
    const QStringList want = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    const QStringList got = printed.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QCOMPARE(got, want);
}

void TestPrint::textStartsAtThePageCorner()
{
    const QString pdf = printToPdf(QStringLiteral("Corner"));
    // With -bbox, pdftotext lists each word's box in points from the top-left corner of the page.
    const QString boxes = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    const QRegularExpressionMatch word = QRegularExpression(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">Corner"))
                                             .match(boxes);
    QVERIFY2(word.hasMatch(), qPrintable(boxes));
    // The whole page area is used: no margins of our own.
    QVERIFY2(word.captured(1).toDouble() < 3.0, qPrintable(word.captured(0)));
    QVERIFY2(word.captured(2).toDouble() < 6.0, qPrintable(word.captured(0)));
    // The editor's 13-pixel font is about 9.75 points on paper.
    const double height = word.captured(4).toDouble() - word.captured(2).toDouble();
    // The range leaves room for the padding of the box around the font's nominal size.
    QVERIFY2(height > 7.0 && height < 14.0, qPrintable(word.captured(0)));
}

void TestPrint::printsInTheEditorsColour()
{
    // The test object outlives each test function, so the colour is set back to black after
    // printing to keep it from the tests that follow.
    m_colour = QColor(Qt::red);
    const QString pdf = printToPdf(QStringLiteral("MMMMMMMM\n").repeated(20));
    m_colour = Qt::black;
    const QString image = m_dir.filePath(QStringLiteral("colour"));
    // pdftoppm writes to a file and prints nothing, so an empty result means it succeeded. Only
    // the top-left 120 x 200 pixels at 72 dpi are rendered.
    QCOMPARE(
        run(QStringLiteral("pdftoppm"),
            {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-singlefile"),
                QStringLiteral("-x"), QStringLiteral("0"), QStringLiteral("-y"), QStringLiteral("0"),
                QStringLiteral("-W"), QStringLiteral("120"), QStringLiteral("-H"), QStringLiteral("200"), pdf, image}),
        QString());
    const QImage page(image + QStringLiteral(".png"));
    QVERIFY(!page.isNull());
    int red = 0, black = 0;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // A pixel counts as black only if its red is low too, so the anti-aliased edges of red
            // glyphs are not counted as black.
            if (c.red() > 150 && c.green() < 100 && c.blue() < 100)
                ++red;
            else if (c.red() < 100 && c.lightness() < 100)
                ++black;
        }
    }
    QVERIFY2(red > 200 && black == 0, qPrintable(QStringLiteral("red %1, black %2").arg(red).arg(black)));
}

// The printout is a snapshot, so the text set after start must not appear in first.pdf. While the
// job runs, a second start and available() both report it as busy.
void TestPrint::jobPrintsTheTextAsItWasWhenStarted()
{
    QStringList lines;
    for (int i = 1; i <= 300; ++i)
        lines << QStringLiteral("Line %1 as it was").arg(i, 3, 10, QLatin1Char('0'));
    RichEdit editor;
    editor.setFont(editorFont());
    editor.setText(lines.join(QLatin1Char('\n')));
    PrintJob job;
    const QStringList &ended = endings(job);
    const QString first = m_dir.filePath(QStringLiteral("first.pdf"));
    std::atomic<QThread *> turnedBy = nullptr;
    auto printer = std::make_unique<WatchedPrinter>(&turnedBy);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(first);
    QVERIFY(job.start(editor.printout(), QStringLiteral("VelNote"), std::move(printer)).ok());
    QVERIFY(job.isRunning());

    // The editor goes on: its text changes, and a second job waits its turn.
    editor.setText(QStringLiteral("changed meanwhile"));
    const QString second = m_dir.filePath(QStringLiteral("second.pdf"));
    const Status refused = job.start(editor.printout(), QStringLiteral("VelNote"), pdfPrinter(second));
    QVERIFY(!refused.ok());
    QCOMPARE(refused.error(), QStringLiteral("Printing in progress"));
    QCOMPARE(job.available().error(), QStringLiteral("Printing in progress"));

    // ended refers to m_endings, so the macro reads it again until one empty entry, meaning
    // success, has come.
    QTRY_COMPARE_WITH_TIMEOUT(ended, QStringList{QString()}, 60000);
    QVERIFY(!job.isRunning());
    QCOMPARE(run(QStringLiteral("pdftotext"), {first, QStringLiteral("-")})
                 .split(QRegularExpression(QStringLiteral("\\s*\n\\s*")), Qt::SkipEmptyParts),
        lines);
    // turnedBy is set only when a page is begun, and 300 lines take more than one page.
    QVERIFY(turnedBy != nullptr && turnedBy != QThread::currentThread()); // the pages were laid out off this thread
    // The start that was refused must not have created its output file.
    QVERIFY(!QFile::exists(second));

    // Once it has ended, the next job runs.
    QVERIFY(job.available().ok());
    QVERIFY(job.start(editor.printout(), QStringLiteral("VelNote"), pdfPrinter(second)).ok());
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 60000);
    QCOMPARE(ended.last(), QString());
    QCOMPARE(run(QStringLiteral("pdftotext"), {second, QStringLiteral("-")}).simplified(),
        QStringLiteral("changed meanwhile"));
}

// The folder in the output path does not exist, so start succeeds and the failure arrives later
// from the job. The script answers the resulting message box with IDOK and records its text and
// caption in error.
void TestPrint::aFailedJobShowsTheErrorBox()
{
    ProgramFixture app;
    app.start();
    const auto stop = qScopeGuard([&app] { app.stop(); });
    auto *job = velnote->findChild<PrintJob *>();
    QVERIFY(job);
    app.editor()->setText(QStringLiteral("text"));
    const QString nowhere = m_dir.filePath(QStringLiteral("missing-folder/out.pdf"));
    SeenBox error;
    ModalScript script;
    script.answer(IDOK, &error);
    RUN_SCRIPTED(script, {
        QVERIFY(job->start(app.editor()->printout(), QStringLiteral("VelNote"), pdfPrinter(nowhere)).ok());
        QTRY_VERIFY_WITH_TIMEOUT(!job->isRunning(), 60000);
    });
    QCOMPARE(error.text, QStringLiteral("Printing failed."));
    QCOMPARE(error.caption, QStringLiteral("Velnote"));
    // After the failure the job reports itself free for the next start.
    QVERIFY(job->available().ok());
}

// The job is destroyed while it is still running. The PDF must still end up holding all 3000
// lines, so destroying the job cannot cut the printout short.
void TestPrint::jobEndedEarlyStillPrintsWhole()
{
    QStringList lines;
    for (int i = 1; i <= 3000; ++i)
        lines << QStringLiteral("Line %1 handed over before the end").arg(i, 4, 10, QLatin1Char('0'));
    const QString pdf = m_dir.filePath(QStringLiteral("ended-early.pdf"));
    {
        PrintJob job;
        QVERIFY(job.start(printout(TextStore::fromBytes(lines.join(QLatin1Char('\n')).toStdString()), editorFont(),
                              Qt::black),
                       QStringLiteral("VelNote"), pdfPrinter(pdf))
                    .ok());
    } // the program quits here, the job still running
    const QStringList printed = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")})
                                    .split(QRegularExpression(QStringLiteral("\\s*\n\\s*")), Qt::SkipEmptyParts);
    QCOMPARE(printed.size(), lines.size());
    QCOMPARE(printed.last(), lines.last());
}

QTEST_MAIN(TestPrint)
#include "tst_print.moc"
