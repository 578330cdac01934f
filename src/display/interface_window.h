// The small window in which the user picks a widget and connects, disconnects or purges it. It
// shows the connection; listing and probing the widgets is the caller's.
#pragma once

#include <cstddef>
#include <string>

#include "display/view.h"
#include "interface/interface_table.h"
#include "platform/vocabulary.h"

namespace tavrel {

void OpenInterfaceWindow(View& v, const Connection& c);
// The list's entries from the table, with the selection on `selectedInterface`; a selected
// widget that was pulled out last, as away.
void FillInterfaceList(View& v, const Connection& c);
// "[L2] ": the start of a connected entry's text while several lines are connected.
std::string LineMark(std::size_t line);
// "DMX USB PRO-EN123456 (débranchée)": the entry of a selected widget that was pulled out.
std::string AwayEntryText(const InterfaceRecord& record);
// What the window says of OLA's daemon: that it does not answer, or that it has no universe.
std::string OlaStateText(const OlaUniverses& o);
// Why connecting an OLA universe failed.
std::string OlaRefusalText(const OlaUniverses& o);
// Shows the window as it is, active and above all others.
void ShowInterfaceWindow(View& v);
void HideInterfaceWindow(View& v);
// Why the last Connection failed, on the lines under the buttons; "" clears them.
void ShowConnectionReason(View& v, const std::string& text);

}  // namespace tavrel
