/*
 * Forwards to the two-argument overloads with the program's shortcuts or the program itself; the
 * file menu goes in once the main window is open.
 */
#include "app/windows.h"

#include "app/commands.h"
#include "app/file_commands.h"
#include "app/program.h"
#include "display/interface_window.h"
#include "display/main_window.h"

namespace tavrel {

int OpenMainWindow(Program& p) {
    const int attached = OpenMainWindow(p, CommandShortcuts());
    p.gui.InsertMenu(MainWindowId, 0, FileMenu());
    return attached;
}

void OpenInterfaceWindow(Program& p) {
    // The second argument selects the other overload, so this does not recurse.
    OpenInterfaceWindow(p, p);
}

void FillInterfaceList(Program& p) {
    FillInterfaceList(p, p);
}

}  // namespace tavrel
