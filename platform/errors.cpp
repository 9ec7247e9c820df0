/*
 * Runs a command, turning exceptions into an error box; CommandError and bad_alloc are caught
 * before std::exception so their own messages win.
 */
#include "platform/errors.h"

#include "platform/messagebox.h"

#include <new>

bool runCommand(const std::function<void()> &command)
{
    try {
        command();
        return true;
    } catch (const CommandError &e) {
        showErrorBox(e.message());
    } catch (const std::bad_alloc &) {
        showErrorBox(QStringLiteral("Out of memory"));
    } catch (const std::exception &e) {
        showErrorBox(QString::fromUtf8(e.what()));
    }
    return false;
}
