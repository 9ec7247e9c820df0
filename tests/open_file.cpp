// Helper of tst_files: the program, opening FILE through its Open command.
// Each message box it shows is printed ("box: TEXT") and left open, so that
// the test can end the program while the box is up.
//   open_file FILE
#include "app/program.h"
#include "app/shared.h"
#include "mainwindow/velnote.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    Program program;
    velnote->show();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *files = qobject_cast<QFileDialog *>(modal)) {
            // Typed into the name field: selectFile() leaves it alone once it has the focus.
            if (auto *name = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText(path);
            else
                files->selectFile(path);
            static_cast<QDialog *>(files)->accept();
        } else if (auto *box = qobject_cast<QMessageBox *>(modal); box && !box->property("printed").toBool()) {
            box->setProperty("printed", true);
            std::printf("box: %s\n", qPrintable(box->text()));
            std::fflush(stdout);
        }
    });
    poll.start(10);
    QTimer::singleShot(0, [] { velnote->findChild<QAction *>(QStringLiteral("Open1"))->trigger(); });
    return app.exec();
}
