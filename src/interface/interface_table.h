// The table of attached devices, the user's selection and the handle all widget traffic uses.
// The operations change the connection and say what came of it; the command layer shows that.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "interface/d2xx.h"
#include "interface/driver.h"
#include "interface/framing.h"
#include "interface/identity.h"
#include "interface/ola/ola_source.h"
#include "platform/tick.h"

namespace tavrel {

struct InterfaceRecord {
    std::string serialNumber;
    std::string description;
    FT_HANDLE handle = nullptr;
    std::uint8_t connected = 0;
    // What the widget said of itself when it was connected; emptied with the handle.
    WidgetIdentity identity;
    // When it joined the connected set (1 the first ever); 0 while not in it.
    std::uint32_t connectedOrder = 0;
};

inline constexpr int kInterfaceRecords = 18;
using InterfaceTableType = std::array<InterfaceRecord, kInterfaceRecords>;

inline constexpr std::size_t kReceiveBufferSize = 1024;

// The program's side of the widgets: the bound driver, the table, the selection, the active
// handle and the buffer every received payload lands in.
struct Connection {
    Driver driver;
    std::int32_t selectedInterface = 0;
    std::int32_t interfaceCount = 0;
    FT_HANDLE activeHandle = nullptr;
    InterfaceTableType InterfaceTable{};
    // Devices listed beyond the table's records: shown in the list, never opened.
    std::vector<InterfaceRecord> extraInterfaces;
    std::vector<std::uint8_t> receiveBuffer;
    // Bytes read from the widget but not yet used by a receive.
    ReceiveState receiveState;
    // Why the last ConnectSelected failed.
    OpenFailure openFailure;
    // The serial number of the widget the selection follows across plugs: kept while that
    // widget is unplugged, so that it is selected again when it comes back.
    std::string followedSerial;
    // The selected widget once unplugged (its description and serial number; no handle): listed
    // as away, after everything else, until the user picks another entry or it comes back. The
    // selection is then negative. Empty otherwise.
    InterfaceRecord awayInterface;
    // OLA's universes, listed after the widgets.
    OlaUniverses ola;
    // The last order given: each Connection that adds to the set takes the next.
    std::uint32_t connectSequence = 0;
    // Whether each widget line is read on a thread of its own during a capture, its messages
    // stamped as they arrive (the program's way); tests that script the bytes turn by turn
    // read them in the loop.
    bool readOnThread = false;
};

// One entry of the connected set: a widget held open or a registered OLA universe, each with
// its own order. The set in connection order gives the lines of a capture: the first is line 1.
struct ConnectedLine {
    enum class Kind : std::uint8_t { Widget, OlaUniverse };
    Kind kind = Kind::Widget;
    std::int32_t entry = -1;  // in the interface list; -1 for a universe no longer listed
    std::uint32_t order = 0;
    FT_HANDLE handle = nullptr;             // a widget's
    OlaUniverseSource* universe = nullptr;  // a universe's own source, owned by `ola.lines`
};

// What an operation on the selected record came to.
enum class SelectionOutcome {
    InvalidSelection,  // no entry selected: nothing was done
    Failed,            // the driver refused; nothing changed
    Done,
};

void ListInterfaces(Connection& c);
// Lists again as devices come and go: each held widget's handle, flag and identity follow its
// serial number to wherever the new listing puts it, and the selection follows its widget (-1
// once it has gone, the widget then away). A held widget no longer listed is closed and
// forgotten.
void RelistInterfaces(Connection& c);
int ProbeConnection(Connection& c, std::int32_t index);
// Sets the selection and probes it: the probe's result. The away widget's entry keeps it away;
// any other ends it.
int SelectInterface(Connection& c, std::int32_t index);
// Adds the selection to the connected set. A refused open says why in `openFailure`; the away
// widget is refused as gone, a 65th line as too many.
SelectionOutcome ConnectSelected(Connection& c);
// Takes the selection out of the set. A failed close still clears the record: Done unless
// nothing is selected.
SelectionOutcome DisconnectSelected(Connection& c);
// The connected set in connection order, at most kMostLines: widgets still held and the OLA
// universes still registered.
std::vector<ConnectedLine> ConnectedLines(const Connection& c);
// The line of a list entry, counted from 0; -1 when the entry is not connected.
std::int32_t LineOfEntry(const Connection& c, std::int32_t entry);
// A connected widget that failed: its record is cleared as the probe of an unplugged device
// clears it (the active handle too when it was that widget's), if the driver refuses it.
void ForgetGoneWidget(Connection& c, std::int32_t entry);
// The handle of line 1 when it is a widget; else the active handle, as before any set.
FT_HANDLE FirstLineHandle(const Connection& c);
SelectionOutcome PurgeActive(Connection& c);
int SelectedInterfaceConnected(const Connection& c);
// Asks the widget of the active handle who it is and keeps the answer with the selected record.
WidgetIdentity IdentifySelected(Connection& c, TickCounter& ticks);
// The identity of the selected record while it is connected; empty otherwise.
WidgetIdentity SelectedIdentity(const Connection& c);
// The record of a listed index (the table grows past 18 devices), or null.
const InterfaceRecord* InterfaceRecordAt(const Connection& c, std::int32_t index);
// Whether the selection is a widget that was unplugged while selected (awayInterface).
bool SelectionAway(const Connection& c);
// The list's entry of the away widget, after the widgets and OLA's universes; -1 without one.
std::int32_t AwayEntry(const Connection& c);
// The list's entry of the selection: selectedInterface, or the away widget's.
std::int32_t SelectedEntry(const Connection& c);

}  // namespace tavrel
