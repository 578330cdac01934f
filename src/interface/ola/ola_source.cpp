// OLA's universes as entries of the interface list and as the capture modes' line.
#include "interface/ola/ola_source.h"

#include "interface/interface_table.h"

namespace tavrel {

OlaSources::OlaSources() : setting(OlaAddressFromEnvironment()) {}
OlaSources::~OlaSources() = default;

void ListOlaUniverses(Connection& c) {
    OlaSources& o = c.ola;
    if (!OlaClient::Available()) return;
    if (!o.client) {
        o.client = std::make_unique<OlaClient>(o.setting.address);
        o.line = std::make_unique<OlaLine>(o.client->Frames());
    }
    OlaListing listing = o.client->ListUniverses();
    o.state = listing.state;
    o.universes = std::move(listing.universes);
    o.lost = false;
    if (o.client->Registered() < 0) o.connectedUniverse = -1;
}

const OlaUniverseInfo* OlaUniverseAt(const Connection& c, std::int32_t index) {
    const std::int32_t first = c.interfaceCount > 0 ? c.interfaceCount : 0;
    if (index < first) return nullptr;
    const auto k = static_cast<std::size_t>(index - first);
    return k < c.ola.universes.size() ? &c.ola.universes[k] : nullptr;
}

std::string OlaEntryText(const OlaUniverseInfo& universe) {
    return "OLA · univers " + std::to_string(universe.id) + " · " + universe.name;
}

std::string OlaSourceName(std::uint32_t universe) {
    return "OLA univers " + std::to_string(universe);
}

namespace {
// Whether olad still serves the connected universe: it may have gone since.
bool Held(const OlaSources& o, std::uint32_t universe) {
    return o.client && o.connectedUniverse == universe && o.client->Registered() == universe;
}
}  // namespace

int ProbeOla(Connection& c, std::int32_t index) {
    OlaSources& o = c.ola;
    const OlaUniverseInfo* universe = OlaUniverseAt(c, index);
    o.active = universe != nullptr && Held(o, universe->id);
    if (universe != nullptr && !o.active && o.connectedUniverse == universe->id)
        o.connectedUniverse = -1;  // olad went away meanwhile
    return o.active ? 1 : 0;
}

bool ConnectOla(Connection& c, std::int32_t index) {
    OlaSources& o = c.ola;
    const OlaUniverseInfo* universe = OlaUniverseAt(c, index);
    if (universe == nullptr || !o.client) return false;
    const std::uint32_t id = universe->id;
    if (o.client->Register(id) != OlaState::Running) return false;
    o.connectedUniverse = id;
    o.active = true;
    o.lost = false;
    return true;
}

void DisconnectOla(Connection& c) {
    OlaSources& o = c.ola;
    if (o.client) o.client->Unregister();
    o.connectedUniverse = -1;
    o.active = false;
}

void OlaSetChangesOnly(Connection& c, bool changesOnly) {
    if (c.ola.line) c.ola.line->SetChangesOnly(changesOnly);
}

void OlaPurge(Connection& c) {
    if (c.ola.line) c.ola.line->Purge();
}

std::int32_t OlaReceive(Connection& c, int label, std::uint8_t* buffer, std::size_t size) {
    OlaSources& o = c.ola;
    if (!o.line) return 0;
    const std::int32_t length = o.line->Receive(label, buffer, size);
    if (length == 0 && o.client->Frames().TakeLost()) {
        o.lost = true;
        o.state = OlaState::Lost;
        o.connectedUniverse = -1;
    }
    return length;
}

int OlaDescriptor(const Connection& c) {
    return c.ola.line ? c.ola.line->Descriptor() : -1;
}

bool OlaPending(const Connection& c) {
    return c.ola.line && c.ola.line->Pending();
}

}  // namespace tavrel
