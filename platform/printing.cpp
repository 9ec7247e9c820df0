#include "platform/printing.h"

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

Status printDocument(const PagePainter &pages, const QString &title, QPrinter &printer)
{
    printer.setDocName(title);
    printer.setFullPage(true);
    QPainter p;
    if (!p.begin(&printer))
        return Status::failure(QStringLiteral("Printing failed"));
    pages(p, printer);
    p.end();
    if (printer.printerState() == QPrinter::Error)
        return Status::failure(QStringLiteral("Printing failed"));
    return success();
}

Result<std::unique_ptr<QPrinter>> defaultPrinter()
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        return Result<std::unique_ptr<QPrinter>>::failure(
            QStringLiteral("There is no default printer currently selected"));
    return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
}
