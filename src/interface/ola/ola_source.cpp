// OLA's universes as entries of the interface list and as a source of DMX.
#include "interface/ola/ola_source.h"

#include <algorithm>

#include "interface/interface_table.h"

namespace tavrel {

OlaUniverses::OlaUniverses() : setting(OlaAddressFromEnvironment()) {}
OlaUniverses::~OlaUniverses() = default;

void ListOlaUniverses(Connection& c) {
    OlaUniverses& o = c.ola;
    if (!OlaClient::Available()) return;
    if (!o.client) o.client = std::make_unique<OlaClient>(o.setting.address);
    OlaListing listing = o.client->ListUniverses();
    o.state = listing.state;
    o.universes = std::move(listing.universes);
    o.refusal = std::move(listing.refusal);
    if (o.client->Registered() < 0) o.connectedUniverse = -1;
}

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

std::string OlaEntryText(const OlaUniverseInfo& universe) {
    return "OLA · univers " + std::to_string(universe.id) + " · " + universe.name;
}

std::string OlaRefusedListingText(const OlaUniverses& o) {
    return o.refusal.empty() ? std::string() : "OLA a répondu : " + o.refusal;
}

std::string OlaSourceName(std::uint32_t universe) {
    return "OLA univers " + std::to_string(universe);
}

int ProbeOla(Connection& c, std::int32_t index) {
    OlaUniverses& o = c.ola;
    const OlaUniverseInfo* universe = OlaUniverseAt(c, index);
    // Held while olad still sends its frames: it may have gone since.
    const bool held = universe != nullptr && o.client && o.connectedUniverse == universe->id &&
                      o.client->Registered() == universe->id;
    if (universe != nullptr && !held && o.connectedUniverse == universe->id)
        o.connectedUniverse = -1;
    o.active = held;
    return held ? 1 : 0;
}

bool ConnectOla(Connection& c, std::int32_t index) {
    OlaUniverses& o = c.ola;
    const OlaUniverseInfo* universe = OlaUniverseAt(c, index);
    if (universe == nullptr || !o.client) return false;
    const std::uint32_t id = universe->id;
    if (o.client->Register(id) != OlaState::Running) return false;
    o.connectedUniverse = id;
    o.active = true;
    return true;
}

void DisconnectOla(Connection& c) {
    OlaUniverses& o = c.ola;
    if (o.client) o.client->Unregister();
    o.connectedUniverse = -1;
    o.active = false;
}

void PurgeOla(Connection& c) {
    OlaFrame dropped;
    if (c.ola.client)
        while (c.ola.client->Frames().Pop(dropped)) {
        }
}

OlaFrameQueue* OlaSource::Queue() const {
    return c_.ola.client ? &c_.ola.client->Frames() : nullptr;
}

void OlaSource::Start(Feed feed) {
    feed_ = feed;
    gone_ = false;
    computed_.Reset();
    computing_ = false;
    OlaFrameQueue* queue = Queue();
    if (queue == nullptr) return;
    queue->Clear();  // a new count of the frames dropped, too
    // olad gone since the universe was connected: the capture hears so at once.
    if (c_.ola.client->Registered() != c_.ola.connectedUniverse) queue->MarkLost();
}

std::span<const std::uint8_t> OlaSource::Line() {
    // olad delivers start-code-0 frames only.
    line_[0] = 0;
    std::copy_n(taken_.levels.begin(), taken_.length, line_.begin() + 1);
    return {line_.data(), 1u + taken_.length};
}

Delivery OlaSource::Take() {
    OlaFrameQueue* queue = Queue();
    if (queue == nullptr || gone_) return Delivery::Nothing;
    if (feed_ == Feed::Changes) {
        for (;;) {
            if (computing_ && computed_.Next(changes_)) {
                changes_.tick = ticks_.Now();
                return Delivery::Change;
            }
            computing_ = false;
            if (!queue->Pop(taken_)) break;
            computed_.NewFrame(Line());
            computing_ = true;
        }
    } else if (queue->Pop(taken_)) {
        frame_.status = 0;
        frame_.levels = Line();
        // A frame without channels is never recorded, so it is not timed.
        frame_.tick = taken_.length > 0 ? ticks_.Now() : 0;
        return Delivery::Frame;
    }
    // The frames olad delivered before it went come first.
    if (queue->TakeLost()) {
        gone_ = true;
        return Delivery::Gone;
    }
    return Delivery::Nothing;
}

SourceWait OlaSource::Wait() {
    OlaFrameQueue* queue = Queue();
    if (queue == nullptr || gone_) return {};
    return {queue->Descriptor(), computing_ ? 0 : 1000};
}

SourceIdentity OlaSource::Identity() const {
    SourceIdentity id;
    const OlaUniverses& o = c_.ola;
    if (o.connectedUniverse < 0) return id;
    const auto universe = static_cast<std::uint32_t>(o.connectedUniverse);
    id.kind = SourceIdentity::Kind::OlaUniverse;
    id.universe = universe;
    id.description = OlaSourceName(universe);
    for (const OlaUniverseInfo& u : o.universes)
        if (u.id == universe) id.description += " · " + u.name;
    id.serial = o.setting.address.Text();
    return id;
}

}  // namespace tavrel
