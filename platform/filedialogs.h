#pragma once

#include <QObject>
#include <QString>

class QFileDialog;
class QWidget;

// The open and save dialogs: one filter matching every file, a title and a
// proposed file name set before each use. The Qt dialog is made on first use
// so that start-up does not pay for it.
class FileDialog : public QObject {
    Q_OBJECT
public:
    enum Kind { Open, Save };
    FileDialog(Kind kind, QWidget *owner);

    void setTitle(const QString &title) { m_title = title; }
    void setFileName(const QString &name) { m_fileName = name; }
    void setDefaultExt(const QString &ext) { m_defaultExt = ext; }

    // True when the user confirmed; fileName() is then the chosen full path.
    bool execute();
    QString fileName() const { return m_fileName; }

private:
    QFileDialog *dialog();

    Kind m_kind;
    QWidget *m_owner;
    QFileDialog *m_dialog = nullptr;
    QString m_title;
    QString m_fileName;
    QString m_defaultExt;
};
