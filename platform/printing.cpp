/*
 * Prints a painted document either straight through Qt or, for a named native print queue, by
 * rendering it to a temporary PDF and submitting that file through CUPS so that a refusal comes
 * back as an error. printDocument chooses the route. Both routes paint through paint(), which
 * begins a painter on the target printer, runs the page callback and fails when the painter cannot
 * begin or the printer is left in its error state. defaultPrinter builds a high-resolution printer
 * for the system default, when one is set.
 */
#include "platform/printing.h"

#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryFile>

#include <cups/cups.h>

#include <vector>

namespace {
Status paint(const PagePainter &pages, const QString &title, QPrinter &printer)
{
    printer.setDocName(title);
    // Full page: the painter's coordinates cover the whole sheet, not only the printable area
    // inside the margins.
    printer.setFullPage(true);
    QPainter p;
    if (!p.begin(&printer))
        return Status::failure(QStringLiteral("Printing failed"));
    pages(p, printer);
    p.end();
    // A painter that began is not enough: the printer can fall into its error state while pages
    // are drawn, and that shows only here, after end().
    if (printer.printerState() == QPrinter::Error)
        return Status::failure(QStringLiteral("Printing failed"));
    return success();
}

// Maps the duplex setting to the value of the "sides" job option. DuplexAuto binds along the short
// edge when landscape and along the long edge otherwise, and any other setting prints one-sided.
const char *sidesOf(const QPrinter &printer)
{
    switch (printer.duplex()) {
    case QPrinter::DuplexLongSide:
        return "two-sided-long-edge";
    case QPrinter::DuplexShortSide:
        return "two-sided-short-edge";
    case QPrinter::DuplexAuto:
        return printer.pageLayout().orientation() == QPageLayout::Landscape ? "two-sided-short-edge"
                                                                            : "two-sided-long-edge";
    default:
        return "one-sided";
    }
}

// Qt hands a job to the print server and drops the server's answer, so a queue
// that refuses it (stopped accepting jobs, gone, not allowed) loses the job
// without a word. The pages go into a PDF, as Qt would make them, and are
// submitted here, where the refusal can be read.
Status printOnQueue(const PagePainter &pages, const QString &title, QPrinter &printer)
{
    QTemporaryFile spooled;
    if (!spooled.open())
        return Status::failure(QStringLiteral("Printing failed. %1").arg(spooled.errorString()));
    // Only the name is needed. Closing lets the PDF printer write the file by name, and the
    // QTemporaryFile object still removes it when the function returns.
    spooled.close();
    {
        // The PDF copy takes the chosen printer's layout, resolution and colour mode, so the pages
        // come out as they would on it. Its scope ends before the file is submitted.
        QPrinter pdf(QPrinter::HighResolution);
        pdf.setOutputFormat(QPrinter::PdfFormat);
        pdf.setOutputFileName(spooled.fileName());
        pdf.setPageLayout(printer.pageLayout());
        pdf.setResolution(printer.resolution());
        pdf.setColorMode(printer.colorMode());
        if (Status painted = paint(pages, title, pdf); !painted.ok())
            return painted;
    }

    // An instance ("queue/instance") prints on its queue.
    const QByteArray queue = printer.printerName().section(QLatin1Char('/'), 0, 0).toLocal8Bit();
    const QByteArray media = printer.pageLayout().pageSize().key().toLocal8Bit();
    const QByteArray copies = QByteArray::number(printer.copyCount());
    // cupsAddOption grows the array and returns the new count, which each later call and
    // cupsFreeOptions take in turn.
    cups_option_t *options = nullptr;
    int count = cupsAddOption("media", media.constData(), 0, &options);
    count = cupsAddOption("sides", sidesOf(printer), count, &options);
    // Copies are sent only above one; a single copy leaves the queue's default in place.
    if (printer.copyCount() > 1)
        count = cupsAddOption("copies", copies.constData(), count, &options);
    const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, queue.constData(), QFile::encodeName(spooled.fileName()),
        title.toLocal8Bit().constData(), count, options);
    cupsFreeOptions(count, options);
    // A job id of zero means the server refused the job, and CUPS's last error holds its reason.
    if (job == 0)
        return Status::failure(QString::fromLocal8Bit(cupsLastErrorString()));
    return success();
}
} // namespace

Status printDocument(const PagePainter &pages, const QString &title, QPrinter &printer)
{
    // Only a native printer that names a queue goes through CUPS. PDF output, or a printer with no
    // name, is painted through Qt.
    if (printer.outputFormat() == QPrinter::NativeFormat && !printer.printerName().isEmpty())
        return printOnQueue(pages, title, printer);
    return paint(pages, title, printer);
}

Result<std::unique_ptr<QPrinter>> defaultPrinter()
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        return Result<std::unique_ptr<QPrinter>>::failure(
            QStringLiteral("There is no default printer currently selected"));
    return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
}
