/*
 * Sets the process-wide application state and owns the four windows for the program's life. The
 * constructor registers the resources, names the application, installs the font substitutions and
 * the icon, then creates the windows and publishes each in its shared global. The destructor
 * undoes this in reverse.
 */
#include "app/program.h"

#include "app/shared.h"
#include "dialogs/aboutwin.h"
#include "dialogs/findbox.h"
#include "dialogs/replacebox.h"
#include "mainwindow/velnote.h"

#include <QApplication>
#include <QFont>
#include <QIcon>

void substituteWindowsFonts()
{
    QFont::insertSubstitutions(
        QStringLiteral("MS Sans Serif"), {QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    QFont::insertSubstitutions(
        QStringLiteral("Tahoma"), {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(
        QStringLiteral("Trebuchet MS"), {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(
        QStringLiteral("Courier New"), {QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")});
}

Program::Program()
{
    Q_INIT_RESOURCE(velnote); // the resources live in a static library
    QApplication::setApplicationName(ApplicationTitle);
    substituteWindowsFonts();
    QIcon icon;
    // Five sizes of one icon; Qt picks the file nearest the size each place asks for.
    for (int size : {16, 24, 32, 48, 128})
        icon.addFile(QStringLiteral(":/icons/velnote-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    CurrentFileName.clear();

    // Each global is set right after its window is made, so a window built later finds the earlier
    // ones' globals already set.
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
    // Each global turns null before its window is destroyed, so code run while a window is torn
    // down sees null rather than a dangling pointer.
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
