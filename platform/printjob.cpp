/*
 * Runs one printDocument call on a worker thread and reports its Status through finished().
 * start() takes ownership of the pages and the printer, and the thread writes m_status. collect()
 * is connected to the thread's finished signal and runs in the job's own thread; it joins the
 * thread and releases everything before emitting.
 */
#include "platform/printjob.h"

#include "platform/printing.h"

#include <QPrinter>
#include <QThread>

PrintJob::PrintJob(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("printJob"));
}

PrintJob::~PrintJob()
{
    if (m_thread)
        m_thread->wait();
}

Status PrintJob::available() const
{
    return m_thread ? Status::failure(QStringLiteral("Printing in progress")) : success();
}

Status PrintJob::start(PagePainter pages, const QString &title, std::unique_ptr<QPrinter> printer)
{
    if (Status free = available(); !free.ok())
        return free;
    m_pages = std::move(pages);
    m_printer = std::move(printer);
    m_thread.reset(QThread::create([this, title] { m_status = printDocument(m_pages, title, *m_printer); }));
    m_thread->setObjectName(QStringLiteral("print"));
    connect(m_thread.get(), &QThread::finished, this, &PrintJob::collect);
    m_thread->start();
    return success();
}

void PrintJob::collect()
{
    // Waiting makes sure the thread has fully returned before its QThread object is destroyed.
    m_thread->wait();
    m_thread.reset();
    m_printer.reset();
    m_pages = nullptr;
    emit finished(m_status);
}
