/*
 * Builds the menu bar and the editor's context menu from two fixed tables, where each entry gives
 * a depth, caption and object name, and may give a shortcut, a handler, a check mark and an icon.
 * addEntries walks a table in order and keeps a list of open containers indexed by depth. An entry
 * followed by a deeper one becomes a submenu. A caption of "-" becomes a separator. Every other
 * entry becomes an action whose handler goes through runCommand. mainMenuKeys reads the same main
 * table, so the keys it lists are the ones the bar binds.
 */
#include "mainwindow/commandtable.h"

#include "mainwindow/velnote.h"
#include "platform/errors.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>

#include <functional>
#include <span>

namespace {

using Handler = std::function<void(Tvelnote *)>;

// One row of a menu table; `name` becomes the object name of the action or submenu it makes.
struct MenuEntry {
    int depth; // 0: a menu of the bar (or the popup's top level), 1: its item, 2: a submenu's item
    const char *caption;
    const char *name;
    QKeySequence shortcut = {};
    // Headers and separators have none, and an entry without a handler gets no connection.
    Handler handler = {};
    bool checkable = false;
    const char *icon = nullptr;
};

// Each depth-0 entry here opens a menu of the bar because the entry after it is at depth 1.
const MenuEntry kMainMenu[] = {
    {0, "&File", "File1"},
    {1, "New", "New1", QKeySequence(Qt::CTRL | Qt::Key_N), &Tvelnote::New1Click},
    {1, "Open...", "Open1", QKeySequence(Qt::CTRL | Qt::Key_O), &Tvelnote::Open1Click},
    {1, "Save", "Save1", QKeySequence(Qt::CTRL | Qt::Key_S), &Tvelnote::Save1Click},
    {1, "Save as...", "Saveas1", {}, &Tvelnote::Saveas1Click},
    {1, "-", "N1"},
    {1, "Print...", "Print1", QKeySequence(Qt::CTRL | Qt::Key_P), &Tvelnote::Print1Click},
    {1, "-", "N2"},
    {1, "Exit", "ExitA1", {}, &Tvelnote::ExitA1Click},
    {0, "&Edit", "Edit1"},
    {1, "Undo", "Undo1", QKeySequence(Qt::CTRL | Qt::Key_U), &Tvelnote::Undo1Click},
    {1, "-", "Cut1"},
    {1, "Cut", "Copy1", QKeySequence(Qt::CTRL | Qt::Key_X), &Tvelnote::Copy1Click},
    {1, "Copy", "Copy2", QKeySequence(Qt::CTRL | Qt::Key_C), &Tvelnote::Copy2Click},
    {1, "Paste", "Paste1", QKeySequence(Qt::CTRL | Qt::Key_V), &Tvelnote::Paste1Click},
    {1, "Delete", "Delete1", QKeySequence(Qt::Key_Delete), &Tvelnote::Delete1Click},
    {1, "-", "N3"},
    {1, "Find...", "Find1", QKeySequence(Qt::CTRL | Qt::Key_F), &Tvelnote::Find1Click},
    {1, "Replace...", "Replace1", {}, &Tvelnote::Replace1Click},
    {1, "-", "N4"},
    {1, "Select All", "SelectAll1", QKeySequence(Qt::CTRL | Qt::Key_A), &Tvelnote::SelectAll1Click},
    {1, "Time/Date", "imeDate1", QKeySequence(Qt::Key_F5), &Tvelnote::imeDate1Click},
    {0, "&Format", "Format1"},
    {1, "Word Wrap", "WordWrap1", {}, &Tvelnote::WordWrap1Click, true},
    {1, "Font...", "Font1", {}, &Tvelnote::Font1Click},
    {0, "&View", "View1"},
    {1, "Status Text", "Status1", {}, &Tvelnote::Status1Click, true},
    {0, "&Help", "Help1"},
    {1, "About VelNote", "About1", {}, &Tvelnote::About1Click, false, ":/icons/about.png"},
};

// "Characters" opens a submenu because its next entries are at depth 2; "Select All" at depth 1
// goes back into the popup itself.
const MenuEntry kPopupMenu[] = {
    {1, "Cut", "Cut2", {}, &Tvelnote::Cut2Click},
    {1, "Copy", "Copy3", {}, &Tvelnote::Copy3Click},
    {1, "Paste", "Paste2", {}, &Tvelnote::Paste2Click},
    {1, "Delete", "Delete2", {}, &Tvelnote::Delete2Click},
    {1, "-", "N5"},
    {1, "Characters", "Characters1"},
    {2, "Copyrighted \u00A9", "Heart1", {}, &Tvelnote::Heart1Click},
    {2, "Registered \u00AE", "Registered1", {}, &Tvelnote::Registered1Click},
    {2, "Trademark \u2122", "rademark1", {}, &Tvelnote::rademark1Click},
    {2, "-", "N6"},
    {2, "More..", "More1", {}, &Tvelnote::More1Click},
    {1, "Select All", "SelectAll2", {}, &Tvelnote::SelectAll2Click},
};

// Adds the entries into `menus`, indexed by depth; an entry without a
// handler followed by deeper entries opens a submenu.
void addEntries(Tvelnote *window, std::span<const MenuEntry> entries, QList<QWidget *> menus)
{
    for (size_t i = 0; i < entries.size(); ++i) {
        const MenuEntry &e = entries[i];
        const QString caption = QString::fromUtf8(e.caption);
        // A deeper next entry makes this one a submenu, e.g. "&File" (0) followed by "New" (1).
        const bool opensMenu = i + 1 < entries.size() && entries[i + 1].depth > e.depth;
        // menus[depth] must exist: an entry may be at most one level deeper than the container
        // list reaches, or this index runs past the list.
        QWidget *container = menus[e.depth];
        QAction *action = nullptr;
        if (opensMenu) {
            auto *sub = new QMenu(caption, container);
            sub->setObjectName(QLatin1String(e.name));
            action = sub->menuAction();
            // Cuts the list back to this entry's depth, then pushes the new submenu as menus[depth
            // + 1]. With {bar, File}, "&Edit" (0) leaves {bar, Edit}. `menus` is a copy, so the
            // caller's list stays as it was.
            menus.resize(e.depth + 1);
            menus.append(sub);
        } else if (caption == QLatin1String("-")) {
            action = new QAction(container);
            action->setSeparator(true);
        } else {
            action = new QAction(caption, container);
            action->setShortcut(e.shortcut);
            // The menu keys hold in every window of the program (its dialogs too).
            action->setShortcutContext(Qt::ApplicationShortcut);
            action->setCheckable(e.checkable);
            if (e.icon)
                action->setIcon(QIcon(QLatin1String(e.icon)));
            if (e.handler) {
                // The lambda keeps its own copy of the handler and the window pointer, and each
                // trigger runs the handler through runCommand.
                QObject::connect(action, &QAction::triggered, window,
                    [window, handler = e.handler] { runCommand([&] { handler(window); }); });
            }
        }
        // Every kind of entry gets its object name, a submenu through its menu action.
        action->setObjectName(QLatin1String(e.name));
        container->addAction(action);
    }
}

} // namespace

void buildMainMenu(Tvelnote *window, QMenuBar *bar)
{
    // The bar alone is depth 0, so the depth-0 entries become its menus.
    addEntries(window, kMainMenu, {bar});
}

QList<QKeySequence> mainMenuKeys()
{
    QList<QKeySequence> keys;
    for (const MenuEntry &e : kMainMenu) {
        // Entries without a key, such as headers, separators and "Save as...", are left out.
        if (!e.shortcut.isEmpty())
            keys.append(e.shortcut);
    }
    return keys;
}

QMenu *buildPopupMenu(Tvelnote *window)
{
    // The window is the popup's parent.
    auto *popup = new QMenu(window);
    popup->setObjectName(QStringLiteral("popmenu"));
    // The popup's own items sit at depth 1, as under a menu of the bar.
    addEntries(window, kPopupMenu, {nullptr, popup});
    return popup;
}
