// Printing, checked on the PDF the same layout code produces.
#include "platform/cp1252.h"
#include "platform/printing.h"
#include "platform/textstore.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QImage>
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
    void printsInTheEditorsColour();

private:
    QString printToPdf(const QString &text);
    QTemporaryDir m_dir;
    QColor m_colour = Qt::black;
};

QString TestPrint::printToPdf(const QString &text)
{
    const TextStore doc = TextStore::fromBytes(Cp1252::encodeLossy(text));
    const QString pdf = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-')
        + QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageSize(QPageSize(QPageSize::A4));
    const Status printed = printDocument(doc, editorFont(), m_colour, QStringLiteral("VelNote"), printer);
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

void TestPrint::printsInTheEditorsColour()
{
    m_colour = QColor(Qt::red);
    const QString pdf = printToPdf(QStringLiteral("MMMMMMMM\n").repeated(20));
    m_colour = Qt::black;
    const QString image = m_dir.filePath(QStringLiteral("colour"));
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
            if (c.red() > 150 && c.green() < 100 && c.blue() < 100)
                ++red;
            else if (c.red() < 100 && c.lightness() < 100)
                ++black;
        }
    }
    QVERIFY2(red > 200 && black == 0, qPrintable(QStringLiteral("red %1, black %2").arg(red).arg(black)));
}

QTEST_MAIN(TestPrint)
#include "tst_print.moc"
