// OLA's universes beside the widgets: listed after them in the interface list, connected by
// registering for their frames, and read by the capture modes as a source of DMX whose changes
// are computed between successive frames, as a widget reports them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "interface/dmx_source.h"
#include "interface/ola/ola_client.h"
#include "platform/tick.h"

namespace tavrel {

struct Connection;

// The program's side of olad: the client, what it listed, and which universe is connected.
struct OlaUniverses {
    OlaUniverses();
    ~OlaUniverses();
    OlaUniverses(const OlaUniverses&) = delete;
    OlaUniverses& operator=(const OlaUniverses&) = delete;

    OlaAddressSetting setting;               // TAVREL_OLA_ADDRESS
    std::unique_ptr<OlaClient> client;       // made at the first listing
    OlaState state = OlaState::Unavailable;  // at the last listing
    std::vector<OlaUniverseInfo> universes;  // at the last listing, by id
    std::string refusal;                     // olad's error text at the last listing, if any
    // The universe whose frames are taken, and whether the selection is on it, so that the
    // capture modes read it instead of a widget.
    std::int64_t connectedUniverse = -1;
    bool active = false;
};

// Asks olad for its universes (nothing when the program has no OLA client).
void ListOlaUniverses(Connection& c);
// The universe of a list index: the entries after the widgets. Null for a widget or no entry.
const OlaUniverseInfo* OlaUniverseAt(const Connection& c, std::int32_t index);
// The universe of the selected entry, which a capture started now records; none on a widget.
std::optional<std::uint32_t> SelectedOlaUniverse(const Connection& c);
// "OLA · univers 1 · Scène".
std::string OlaEntryText(const OlaUniverseInfo& universe);
// "OLA a répondu : <olad's text>" when olad answered the last listing with an error, else
// empty: the interface window says it instead of what it says of olad's state.
std::string OlaRefusedListingText(const OlaUniverses& o);
// "OLA univers 1", for the health line and the recording's header.
std::string OlaSourceName(std::uint32_t universe);

// The interface operations for an entry of OLA's: 1 when the universe is the connected one and
// olad still serves it; the selection then becomes the capture modes' source.
int ProbeOla(Connection& c, std::int32_t index);
bool ConnectOla(Connection& c, std::int32_t index);
void DisconnectOla(Connection& c);
// Drops the frames that wait.
void PurgeOla(Connection& c);

// The connected universe as a source: every frame olad delivers (status 0, start code 0, its
// length as the slot count), or the changes between successive frames; gone once olad is.
class OlaSource final : public DmxSource {
  public:
    OlaSource(Connection& connection, TickCounter& ticks) : c_(connection), ticks_(ticks) {}
    void Start(Feed feed) override;
    Delivery Take() override;
    const DmxFrame& Frame() const override { return frame_; }
    const SlotChanges& Changes() const override { return changes_; }
    SourceWait Wait() override;
    SourceIdentity Identity() const override;
    bool OfConnectedSet() const override { return true; }
    // olad's merge priority of the last frame taken.
    std::uint8_t LastPriority() const { return taken_.priority; }

  private:
    OlaFrameQueue* Queue() const;
    // The frame taken, start code first, into line_.
    std::span<const std::uint8_t> Line();

    Connection& c_;
    TickCounter& ticks_;
    Feed feed_ = Feed::Frames;
    bool gone_ = false;
    FrameChanges computed_;
    bool computing_ = false;  // changes of the last frame may remain
    OlaFrame taken_;
    std::array<std::uint8_t, kLineSlots> line_{};
    DmxFrame frame_;
    SlotChanges changes_;
};

}  // namespace tavrel
