#pragma once

#include "files/filesystem.h"

#include <QMainWindow>

#include <array>

class FileDialog;
class FontDialog;
class PrintJob;
class QAction;
class QMenu;
class QSessionManager;
class QTimer;
class RichEdit;
class StatusPanel;

// The main window: the editor pane, the menus, the status bar and every
// command of the program.
class Tvelnote : public QMainWindow {
    Q_OBJECT
public:
    enum CloseAction { caNone, caHide };

    explicit Tvelnote(QWidget *parent = nullptr);
    ~Tvelnote() override;

    RichEdit *editpanel() const { return m_editpanel; }

    // File
    void New1Click();
    void Open1Click();
    void Save1Click();
    // True once the text is written; false when the dialog was cancelled.
    bool Saveas1Click();
    void Print1Click();
    void ExitA1Click();
    void FormClose(CloseAction &action);
    // The session is about to end (log-off, shutdown): the text is saved, let
    // go by the user, or kept for the next start; or the end is cancelled.
    void SessionEnding(QSessionManager &manager);
    // Names, once, the texts kept when a session ended; called after start-up.
    void tellOfSessionCopies();

    // Edit
    void Undo1Click();
    void Copy1Click(); // Cut: the Edit menu's Cut item keeps the name Copy1
    void Cut2Click();
    void Copy2Click();
    void Copy3Click();
    void Paste1Click();
    void Paste2Click();
    void Delete1Click();
    void Delete2Click();
    void SelectAll1Click();
    void SelectAll2Click();
    void imeDate1Click();
    void Heart1Click();
    void Registered1Click();
    void rademark1Click();
    void More1Click();
    void Find1Click();
    void Replace1Click();

    // Format, View, Help
    void WordWrap1Click();
    void Font1Click();
    void Status1Click();
    void About1Click();
    void timerTimer();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void setDocumentCaption(const QString &name);
    void saveTo(const QString &path);
    // Replaces the editor's selection; a character the text cannot hold ends the command.
    void insert(const QString &text);
    bool saveAs(const QString &proposal);
    // False when the file changed since it was read or saved here and the user would keep that.
    bool mayOverwrite(const QString &path);
    // The file CurrentFileName names, under whatever name.
    bool isDocumentFile(const QString &path) const;
    // Where an interrupted save left a whole copy of the file's old bytes, a warning says where.
    void tellOfOldCopies(const QString &path);
    // Writes the text where the next start finds it; false when it could not.
    bool keepForNextStart();

    // The last SessionEnding left nothing to lose: saved, let go or kept.
    bool m_sessionSettled = false;
    // The session manager has told the program to end: the close asks nothing.
    bool m_sessionDying = false;

    // What CurrentFileName's file was when last read or saved here.
    FileSystem::FileStamp m_fileStamp;
    RichEdit *m_editpanel = nullptr;
    StatusPanel *m_stat1 = nullptr; // the status bar
    QMenu *m_popmenu = nullptr;
    QAction *m_WordWrap1 = nullptr;
    QAction *m_Status1 = nullptr;
    FileDialog *m_opend = nullptr; // the Open dialog
    FileDialog *m_saved = nullptr; // the Save As dialog, not whether the text was saved
    FontDialog *m_fontd = nullptr; // the Font dialog
    PrintJob *m_printJob = nullptr;
    QTimer *m_timer = nullptr;
    std::array<qsizetype, 3> m_readoutFigures{-1, -1, -1}; // what the status readout shows
};
