// OLA's universes as entries of the interface list and as sources of DMX.
#include "interface/ola/ola_source.h"

#include <algorithm>
#include <future>

#include "interface/interface_table.h"

namespace tavrel {

OlaUniverses::OlaUniverses() : setting(OlaAddressFromEnvironment()) {}
OlaUniverses::~OlaUniverses() = default;

namespace {

void MakeClients(OlaUniverses& o) {
    while (o.clients.size() < o.setting.addresses.size())
        o.clients.push_back(
            std::make_unique<OlaClient>(o.setting.addresses[o.clients.size()], o.clock));
}

OlaUniverseSource* FindLine(OlaUniverses& o, std::size_t olad, std::int64_t universe) {
    if (universe < 0 || olad >= o.clients.size()) return nullptr;
    for (const auto& line : o.lines)
        if (&line->Client() == o.clients[olad].get() && line->Universe() == universe)
            return line.get();
    return nullptr;
}

}  // namespace

void ListOlaUniverses(Connection& c) {
    OlaUniverses& o = c.ola;
    if (!OlaClient::Available()) return;
    MakeClients(o);
    o.universes.clear();
    o.refusal.clear();
    o.state = OlaState::NotRunning;
    // Every olad asked at once: one that does not answer costs its time-out once, not each.
    std::vector<std::future<OlaListing>> asked;
    for (const auto& client : o.clients)
        asked.push_back(
            std::async(std::launch::async, [&c = *client] { return c.ListUniverses(); }));
    for (std::size_t olad = 0; olad < o.clients.size(); ++olad) {
        OlaListing listing = asked[olad].get();
        // One olad answering is enough to say OLA runs; the first's state otherwise.
        if (olad == 0 || listing.state == OlaState::Running) o.state = listing.state;
        if (o.refusal.empty()) o.refusal = std::move(listing.refusal);
        for (OlaUniverseInfo& universe : listing.universes) {
            universe.olad = olad;
            if (OlaUniverseSource* line = FindLine(o, olad, universe.id))
                line->Rename(universe.name);
            o.universes.push_back(std::move(universe));
        }
    }
    if (FindLine(o, o.connectedOlad, o.connectedUniverse) == nullptr) o.connectedUniverse = -1;
}

bool AddOlaAddress(Connection& c, const std::string& text) {
    OlaUniverses& o = c.ola;
    const auto address = ParseOlaAddress(text);
    if (!address || std::ranges::find(o.setting.addresses, *address) != o.setting.addresses.end())
        return false;
    o.setting.addresses.push_back(*address);
    return true;
}

// Universes follow the interfaces in the list: with 2 interfaces, index 3 is `universes[1]`. A
// negative interface count is taken as none, which also turns away negative indices.
const OlaUniverseInfo* OlaUniverseAt(const Connection& c, std::int32_t index) {
    const std::int32_t first = std::max(c.interfaceCount, 0);
    if (index < first) return nullptr;
    const auto k = static_cast<std::size_t>(index - first);
    return k < c.ola.universes.size() ? &c.ola.universes[k] : nullptr;
}

std::optional<std::uint32_t> SelectedOlaUniverse(const Connection& c) {
    const OlaUniverseInfo* universe = OlaUniverseAt(c, c.selectedInterface);
    if (universe == nullptr) return std::nullopt;
    return universe->id;
}

std::string OlaAddressText(const OlaUniverses& o, const OlaUniverseInfo& universe) {
    return universe.olad < o.setting.addresses.size() ? o.setting.addresses[universe.olad].Text()
                                                      : o.setting.address.Text();
}

std::string OlaEntryText(const OlaUniverses& o, const OlaUniverseInfo& universe) {
    const std::string olad = o.clients.size() > 1 ? " " + OlaAddressText(o, universe) : "";
    return "OLA" + olad + " · univers " + std::to_string(universe.id) + " · " + universe.name;
}

std::string OlaRefusedListingText(const OlaUniverses& o) {
    return o.refusal.empty() ? std::string() : "OLA a répondu : " + o.refusal;
}

const OlaClient* SelectedOlad(const Connection& c) {
    const OlaUniverseInfo* universe = OlaUniverseAt(c, c.selectedInterface);
    const std::size_t olad = universe != nullptr ? universe->olad : 0;
    return olad < c.ola.clients.size() ? c.ola.clients[olad].get() : nullptr;
}

OlaUniverseSource* OlaLineOf(Connection& c, const OlaUniverseInfo& universe) {
    return FindLine(c.ola, universe.olad, universe.id);
}

std::int32_t OlaEntryOf(const Connection& c, const OlaUniverseSource& line) {
    const OlaUniverses& o = c.ola;
    for (std::size_t k = 0; k < o.universes.size(); ++k) {
        const OlaUniverseInfo& universe = o.universes[k];
        if (universe.id == line.Universe() && universe.olad < o.clients.size() &&
            o.clients[universe.olad].get() == &line.Client())
            return std::max(c.interfaceCount, 0) + static_cast<std::int32_t>(k);
    }
    return -1;
}

void ForgetGoneUniverses(Connection& c) {
    for (const auto& line : c.ola.lines)
        if (!line->Held()) line->SetConnectedOrder(0);
}

int ProbeOla(Connection& c, std::int32_t index) {
    OlaUniverses& o = c.ola;
    const OlaUniverseInfo* universe = OlaUniverseAt(c, index);
    OlaUniverseSource* line = universe != nullptr ? OlaLineOf(c, *universe) : nullptr;
    // Held while olad still sends its frames: it may have gone since.
    const bool held = line != nullptr && line->Held();
    o.active = held;
    // A universe olad no longer sends leaves the connected set, as a widget gone does.
    if (line != nullptr && !held) line->SetConnectedOrder(0);
    if (held) {
        o.connectedUniverse = universe->id;
        o.connectedOlad = universe->olad;
    } else if (universe != nullptr && o.connectedUniverse == universe->id &&
               o.connectedOlad == universe->olad) {
        o.connectedUniverse = -1;
    }
    return held ? 1 : 0;
}

bool ConnectOla(Connection& c, std::int32_t index) {
    OlaUniverses& o = c.ola;
    const OlaUniverseInfo* universe = OlaUniverseAt(c, index);
    if (universe == nullptr || universe->olad >= o.clients.size()) return false;
    OlaClient& client = *o.clients[universe->olad];
    OlaUniverseSource* line = OlaLineOf(c, *universe);
    if (line == nullptr || !line->Held()) {
        if (line == nullptr && o.lines.size() >= kMostLines) return false;
        auto queue = client.Subscribe(universe->id);
        if (!queue) return false;
        // A universe connected before and lost with its olad is the same source again.
        if (line != nullptr)
            line->Reattach(std::move(queue));
        else
            o.lines.push_back(
                std::make_unique<OlaUniverseSource>(client, universe->id, universe->name, queue));
    }
    o.connectedUniverse = universe->id;
    o.connectedOlad = universe->olad;
    o.active = true;
    return true;
}

void DisconnectOla(Connection& c) {
    OlaUniverses& o = c.ola;
    const OlaUniverseInfo* universe = OlaUniverseAt(c, c.selectedInterface);
    if (OlaUniverseSource* line = universe != nullptr ? OlaLineOf(c, *universe) : nullptr) {
        o.clients[universe->olad]->Unsubscribe(universe->id);
        std::erase_if(o.lines, [&](const auto& l) { return l.get() == line; });
    }
    if (universe != nullptr && o.connectedUniverse == universe->id &&
        o.connectedOlad == universe->olad)
        o.connectedUniverse = -1;
    o.active = false;
}

void PurgeOla(Connection& c) {
    if (OlaUniverseSource* line = FindLine(c.ola, c.ola.connectedOlad, c.ola.connectedUniverse))
        line->Purge();
}

// The program's clock stamps OLA's frames, so that they share the widgets' time base.
OlaSource::OlaSource(Connection& connection, TickCounter& ticks) : c_(connection) {
    c_.ola.clock = &ticks;
}

OlaUniverseSource* OlaSource::Line() const {
    return FindLine(c_.ola, c_.ola.connectedOlad, c_.ola.connectedUniverse);
}

void OlaSource::Start(Feed feed) {
    if (OlaUniverseSource* line = Line()) line->Start(feed);
}

Delivery OlaSource::Take() {
    OlaUniverseSource* line = Line();
    return line != nullptr ? line->Take() : Delivery::Nothing;
}

const DmxFrame& OlaSource::Frame() const {
    const OlaUniverseSource* line = Line();
    return line != nullptr ? line->Frame() : noFrame_;
}

const SlotChanges& OlaSource::Changes() const {
    const OlaUniverseSource* line = Line();
    return line != nullptr ? line->Changes() : noChanges_;
}

SourceWait OlaSource::Wait() {
    OlaUniverseSource* line = Line();
    return line != nullptr ? line->Wait() : SourceWait{};
}

SourceIdentity OlaSource::Identity() const {
    const OlaUniverseSource* line = Line();
    return line != nullptr ? line->Identity() : SourceIdentity{};
}

std::uint8_t OlaSource::LastPriority() const {
    const OlaUniverseSource* line = Line();
    return line != nullptr ? line->LastPriority() : 0;
}

std::uint64_t OlaSource::Overflows() const {
    const OlaUniverseSource* line = Line();
    return line != nullptr ? line->Overflows() : 0;
}

}  // namespace tavrel
