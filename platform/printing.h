#pragma once

#include "files/result.h"

#include <functional>
#include <memory>

class QPainter;
class QPrinter;
class QString;

// Paints a whole document through `painter`, begun on `printer`, calling
// printer.newPage() between pages.
using PagePainter = std::function<void(QPainter &painter, QPrinter &printer)>;

// Prints `pages` over the printer's whole page area as one job named `title`.
// On a print queue, fails with the server's reason when it refuses the job.
Status printDocument(const PagePainter &pages, const QString &title, QPrinter &printer);

// The system's default printer, ready for a job; fails when none is set.
Result<std::unique_ptr<QPrinter>> defaultPrinter();
