#include "app/program.h"

#include "app/shared.h"
#include "dialogs/aboutwin.h"
#include "dialogs/findbox.h"
#include "dialogs/replacebox.h"
#include "mainwindow/velnote.h"

#include <QApplication>
#include <QIcon>

Program::Program()
{
    Q_INIT_RESOURCE(velnote); // the resources live in a static library
    QApplication::setApplicationName(ApplicationTitle);
    QIcon icon;
    for (int size : {16, 24, 32, 48, 128})
        icon.addFile(QStringLiteral(":/icons/velnote-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    CurrentFileName.clear();

    m_velnote = std::make_unique<Tvelnote>();
    velnote = m_velnote.get();
    m_findbox = std::make_unique<Tfindbox>();
    findbox = m_findbox.get();
    m_aboutwin = std::make_unique<Taboutwin>();
    aboutwin = m_aboutwin.get();
    m_replacebox = std::make_unique<Treplacebox>();
    replacebox = m_replacebox.get();
}

Program::~Program()
{
    replacebox = nullptr;
    m_replacebox.reset();
    aboutwin = nullptr;
    m_aboutwin.reset();
    findbox = nullptr;
    m_findbox.reset();
    velnote = nullptr;
    m_velnote.reset();
    CurrentFileName.clear();
}
