// Printing, checked on the PDF the same layout code produces.
#include "platform/printing.h"

#include <QApplication>
#include <QFont>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

namespace {
QFont editorFont()
{
    QFont f(QStringLiteral("Courier New"));
    f.setPixelSize(13);
    f.setStyleHint(QFont::TypeWriter);
    return f;
}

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

private:
    QString printToPdf(const QString &text);
    QTemporaryDir m_dir;
};

QString TestPrint::printToPdf(const QString &text)
{
    QTextDocument doc;
    doc.setPlainText(text);
    const QString pdf = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-')
        + QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageSize(QPageSize(QPageSize::A4));
    const Status printed = printDocument(doc, editorFont(), QStringLiteral("VelNote"), printer);
    if (!printed.ok())
        return QString();
    return pdf;
}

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
    const QStringList want = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    const QStringList got = printed.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QCOMPARE(got, want);
}

void TestPrint::textStartsAtThePageCorner()
{
    const QString pdf = printToPdf(QStringLiteral("Corner"));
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
    QVERIFY2(height > 7.0 && height < 14.0, qPrintable(word.captured(0)));
}

QTEST_MAIN(TestPrint)
#include "tst_print.moc"
