#pragma once

#include "platform/printing.h"
#include "files/result.h"

#include <QObject>

#include <memory>

class QPrinter;
class QThread;

// One print job at a time, laid out and handed to the printer on a thread of
// its own, so that the program keeps handling events meanwhile. A job prints
// the text as it was when it started.
class PrintJob : public QObject {
    Q_OBJECT
public:
    explicit PrintJob(QObject *parent = nullptr);
    // Waits for a running job: a job once started reaches the printer whole.
    ~PrintJob() override;

    // Fails while an earlier job is still running.
    Status available() const;
    // Starts printing `pages` (see printDocument) on `printer`; fails at
    // once when not available(). finished() tells how it ended.
    Status start(PagePainter pages, const QString &title, std::unique_ptr<QPrinter> printer);
    // From start() until finished() is emitted.
    bool isRunning() const { return m_thread != nullptr; }

signals:
    // Emitted on the thread that started the job, once it has ended.
    void finished(const Status &status);

private:
    void collect();

    std::unique_ptr<QThread> m_thread;
    // Owned by the job's thread while it runs.
    std::unique_ptr<QPrinter> m_printer;
    PagePainter m_pages;
    Status m_status = success();
};
