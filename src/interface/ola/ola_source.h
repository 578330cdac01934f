// OLA's universes beside the widgets: listed after them in the interface list, connected by
// registering for their frames, and read by the capture modes as a widget's line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "interface/ola/ola_client.h"
#include "interface/ola/ola_line.h"

namespace tavrel {

struct Connection;

struct OlaSources {
    OlaSources();
    ~OlaSources();
    OlaSources(const OlaSources&) = delete;
    OlaSources& operator=(const OlaSources&) = delete;

    OlaAddressSetting setting;               // TAVREL_OLA_ADDRESS
    std::unique_ptr<OlaClient> client;       // made at the first listing
    std::unique_ptr<OlaLine> line;           // of the client's frames
    OlaState state = OlaState::Unavailable;  // at the last listing, or since a loss
    std::vector<OlaUniverseInfo> universes;  // at the last listing
    // The universe whose frames are taken, and whether the selection is on it, so that the
    // capture modes read it instead of a widget.
    std::int64_t connectedUniverse = -1;
    bool active = false;
    // olad closed the connection while a universe was connected; said until the next listing.
    bool lost = false;
};

// Asks olad for its universes (nothing when the program has no OLA client).
void ListOlaUniverses(Connection& c);
// The universe of a list index: the entries after the widgets. Null for a widget or no entry.
const OlaUniverseInfo* OlaUniverseAt(const Connection& c, std::int32_t index);
// "OLA · univers 1 · Scène".
std::string OlaEntryText(const OlaUniverseInfo& universe);
// "OLA univers 1", for the health line and the recording's header.
std::string OlaSourceName(std::uint32_t universe);

// The interface operations for an entry of OLA's: 1 when the universe is the connected one and
// olad still serves it; the selection then becomes the capture modes' source.
int ProbeOla(Connection& c, std::int32_t index);
bool ConnectOla(Connection& c, std::int32_t index);
void DisconnectOla(Connection& c);

// The capture modes' side, while `active`: the widget's receive mode, its purge and its receive.
void OlaSetChangesOnly(Connection& c, bool changesOnly);
void OlaPurge(Connection& c);
std::int32_t OlaReceive(Connection& c, int label, std::uint8_t* buffer, std::size_t size);
// Readable while a frame waits; -1 without a client.
int OlaDescriptor(const Connection& c);
bool OlaPending(const Connection& c);

}  // namespace tavrel
