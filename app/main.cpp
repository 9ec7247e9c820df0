/*
 * Builds the windows, shows the main one, and queues tellOfSessionCopies through runCommand to run
 * once the event loop starts.
 */
#include "app/program.h"
#include "app/shared.h"
#include "mainwindow/velnote.h"
#include "platform/errors.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Needs the QApplication above; it sets velnote, which the next lines use.
    Program program;
    velnote->show();
    QTimer::singleShot(0, velnote, [] { runCommand([] { velnote->tellOfSessionCopies(); }); });
    return app.exec();
}
