#include "app/windows.h"

#include "app/commands.h"
#include "app/program.h"
#include "display/interface_window.h"
#include "display/main_window.h"

namespace tavrel {

int OpenMainWindow(Program& p) {
    return OpenMainWindow(p, CommandShortcuts());
}

void OpenInterfaceWindow(Program& p) {
    OpenInterfaceWindow(p, p);
}

void FillInterfaceList(Program& p) {
    FillInterfaceList(p, p);
}

}  // namespace tavrel
