// The small window in which the user picks a widget and connects, disconnects or purges it.
#pragma once

#include "display/controls.h"

namespace tavrel {

struct Program;

void OpenInterfaceWindow(Program& p);
void FillInterfaceList(Program& p);
void ShowInterfaceWindow(Program& p);
void HideInterfaceWindow(Program& p);

}  // namespace tavrel
