#include "platform/printing.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include <memory>

namespace {
// Pixel font heights are meant for the 96 dpi screen they were chosen on.
constexpr qreal kScreenDpi = 96.0;
} // namespace

Status printDocument(
    const QTextDocument &text, const QFont &font, const QColor &color, const QString &title, QPrinter &printer)
{
    printer.setDocName(title);
    printer.setFullPage(true);
    std::unique_ptr<QTextDocument> doc(text.clone());
    QFont printFont = font;
    if (font.pixelSize() > 0)
        printFont.setPointSizeF(font.pixelSize() * 72.0 / kScreenDpi);
    doc->setDefaultFont(printFont);
    QTextOption option = doc->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc->setDefaultTextOption(option);
    doc->setDocumentMargin(0);
    // On paper as on screen: the editor's one colour for the whole text.
    QTextCursor all(doc.get());
    all.select(QTextCursor::Document);
    QTextCharFormat ink;
    ink.setForeground(color);
    all.mergeCharFormat(ink);
    doc->documentLayout()->setPaintDevice(&printer);
    // A page size makes print() keep our layout (no margins, no page numbers).
    doc->setPageSize(QSizeF(printer.width(), printer.height()));
    doc->print(&printer);
    if (printer.printerState() == QPrinter::Error)
        return Status::failure(QStringLiteral("Printing failed"));
    return success();
}

Status printOnDefaultPrinter(const QTextDocument &text, const QFont &font, const QColor &color, const QString &title)
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        return Status::failure(QStringLiteral("There is no default printer currently selected"));
    QPrinter printer(info, QPrinter::HighResolution);
    return printDocument(text, font, color, title, printer);
}
