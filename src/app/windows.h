// The program's two windows, built and filled from the program's state: the main window with
// the program's keyboard shortcuts, the interface window with the program's connection.
#pragma once

namespace tavrel {

struct Program;

int OpenMainWindow(Program& p);
void OpenInterfaceWindow(Program& p);
void FillInterfaceList(Program& p);

}  // namespace tavrel
