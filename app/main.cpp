#include "app/program.h"
#include "app/shared.h"
#include "mainwindow/velnote.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Program program;
    velnote->show();
    return app.exec();
}
