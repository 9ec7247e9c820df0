#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

// A modal box as the user saw it.
struct SeenBox {
    QString text;
    QString caption;
    unsigned flags = 0;
    int icon = 0; // QMessageBox::Icon
    QStringList buttons;
};

// Answers the modal windows a command opens, in order, the way a user
// would. A modal window nobody expected is recorded and closed, so that a
// broken test fails instead of hanging.
class ModalScript : public QObject {
    Q_OBJECT
public:
    using Step = std::function<void(QWidget *)>;

    ModalScript();
    ~ModalScript() override;

    ModalScript &then(Step step);
    // Message boxes: record what it says, then press the button (by its
    // IDYES/IDNO/IDCANCEL/IDOK value).
    ModalScript &answer(int id, SeenBox *seen = nullptr);
    // File dialogs: choose this path and confirm, or cancel. `proposed` gets
    // the file name the dialog offered.
    ModalScript &chooseFile(const QString &path, QString *title = nullptr, QString *proposed = nullptr);
    ModalScript &cancelDialog(QString *title = nullptr);

    bool finished() const { return m_steps.isEmpty(); }
    // Stops watching: later modal windows belong to the next script.
    void stop();
    QStringList unexpected() const { return m_unexpected; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void poll();

    QList<Step> m_steps;
    QList<QPointer<QWidget>> m_shown;
    QStringList m_unexpected;
    QTimer m_timer;
};

// Runs `command` with the script answering; fails the test when a step was
// left over or an unexpected modal window appeared.
#define RUN_SCRIPTED(script, command)                                                                                  \
    do {                                                                                                               \
        command;                                                                                                       \
        QCoreApplication::processEvents();                                                                             \
        (script).stop();                                                                                               \
        QVERIFY2((script).unexpected().isEmpty(), qPrintable((script).unexpected().join(QStringLiteral("; "))));       \
        QVERIFY2((script).finished(), "a modal window the test expected never opened");                                \
    } while (false)
