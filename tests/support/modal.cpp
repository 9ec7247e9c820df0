/*
 * ModalScript answers modal windows in the order they appear. An application-wide event filter
 * records each modal top-level window as it is shown, and a 5 ms timer hands the oldest one still
 * visible to the next queued step, once it is the active modal widget. Steps are queued through
 * then, answer, chooseFile and cancelDialog, and each step acts on one window. A window that
 * arrives after the steps have run out is recorded as unexpected and closed, and stop ends both
 * the filter and the timer.
 */
#include "support/modal.h"

#include "platform/messagebox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>

ModalScript::ModalScript()
{
    // The filter sits on the whole application, so a modal window opened by any part of the
    // program is seen.
    qApp->installEventFilter(this);
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &ModalScript::poll);
    m_timer.start();
}

ModalScript::~ModalScript()
{
    stop();
}

void ModalScript::stop()
{
    qApp->removeEventFilter(this);
    m_timer.stop();
}

ModalScript &ModalScript::then(Step step)
{
    m_steps.append(std::move(step));
    return *this;
}

ModalScript &ModalScript::answer(int id, SeenBox *seen)
{
    return then([id, seen](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box) {
            qWarning("expected a message box, got %s", w->metaObject()->className());
            w->close();
            return;
        }
        if (seen) {
            seen->text = box->text();
            seen->caption = box->windowTitle();
            seen->flags = box->property(kMessageBoxFlagsProperty).toUInt();
            seen->icon = box->icon();
            seen->buttons.clear();
            for (QAbstractButton *b : box->buttons())
                seen->buttons << b->text().remove(QLatin1Char('&'));
        }
        // Any id other than IDYES, IDNO or IDCANCEL presses Ok; IDOK is one example.
        QMessageBox::StandardButton which = QMessageBox::Ok;
        switch (id) {
        case IDYES:
            which = QMessageBox::Yes;
            break;
        case IDNO:
            which = QMessageBox::No;
            break;
        case IDCANCEL:
            which = QMessageBox::Cancel;
            break;
        default:
            break;
        }
        // A box that lacks the chosen button is closed instead, so the command still goes on.
        if (QAbstractButton *b = box->button(which))
            b->click();
        else
            box->close();
    });
}

ModalScript &ModalScript::chooseFile(const QString &path, QString *title, QString *proposed)
{
    return then([path, title, proposed](QWidget *w) {
        if (title)
            *title = w->windowTitle();
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog) {
            qWarning("expected a file dialog, got %s", w->metaObject()->className());
            w->close();
            return;
        }
        if (proposed)
            *proposed = dialog->selectedFiles().value(0);
        // Typed, as a user would: selectFile() leaves a focused name field alone.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (name)
            name->setText(path);
        else
            dialog->selectFile(path);
        static_cast<QDialog *>(dialog)->accept();
    });
}

ModalScript &ModalScript::cancelDialog(QString *title)
{
    return then([title](QWidget *w) {
        if (title)
            *title = w->windowTitle();
        if (auto *dialog = qobject_cast<QDialog *>(w))
            dialog->reject();
        else
            w->close();
    });
}

bool ModalScript::eventFilter(QObject *watched, QEvent *event)
{
    // Only windows that are both top-level and modal are queued. The filter returns false, so
    // every event still reaches its target.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        if (w->isWindow() && w->isModal())
            m_shown.append(w);
    }
    return false;
}

void ModalScript::poll()
{
    // Entries are dropped once their window is destroyed (the QPointer turns null) or hidden, for
    // example a box the program closed by itself.
    while (!m_shown.isEmpty() && (!m_shown.first() || !m_shown.first()->isVisible()))
        m_shown.removeFirst();
    // A step runs only on the window that is the active modal one, so it acts once that window is
    // up and taking input.
    if (m_shown.isEmpty() || m_shown.first() != QApplication::activeModalWidget())
        return;
    QWidget *w = m_shown.takeFirst();
    if (m_steps.isEmpty()) {
        auto *box = qobject_cast<QMessageBox *>(w);
        m_unexpected << QStringLiteral("unexpected %1 \"%2\": %3")
                            .arg(QString::fromLatin1(w->metaObject()->className()), w->windowTitle(),
                                box ? box->text() : QString());
        w->close();
        return;
    }
    // Both the window and the step leave their queues before the step runs. If the step opens
    // another modal loop, a poll inside that loop then moves on to the next step and never runs
    // this one again.
    m_steps.takeFirst()(w);
}
