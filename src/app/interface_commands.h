// The "Interface" menu entry and the interface window's list and buttons: the connection's
// operations, and what the user sees of what came of them.
#pragma once

#include <cstdint>
#include <string>

#include "interface/driver.h"

namespace tavrel {

struct Program;

// Lists the widgets again, refills the list, probes the selection and shows the window on top;
// while it is shown, the list follows the widgets plugged in and pulled out.
void CommandInterface(Program& p);
// The driver's device list changed while the window is shown: the list follows, its selection
// staying on the same widget.
void CommandDevicesChanged(Program& p);
// Asks for the device list's event again while the window is shown.
void FollowPlugsAgain(Program& p);
// A pick in the list: selects and probes that entry.
void CommandSelectInterface(Program& p, std::int32_t index);
// Why a Connection failed, in the user's words: what to do about it where that is known.
std::string OpenFailureText(const OpenFailure& failure);
// "Connection", "Deconnection" and "Purge"; a refused Connection says why in the window and in
// the health line.
void CommandConnect(Program& p);
void CommandDisconnect(Program& p);
void CommandPurge(Program& p);
// "Ajouter olad…": asks for another olad's address and lists its universes with the others'.
void CommandAddOlad(Program& p);

}  // namespace tavrel
