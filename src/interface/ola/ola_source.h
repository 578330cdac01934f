// OLA's universes beside the widgets: listed after them in the interface list, from one olad or
// several, connected by registering for their frames (any number of them at once, each its own
// source), and read by the capture modes as a source of DMX whose changes are computed between
// successive frames, as a widget reports them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "interface/dmx_source.h"
#include "interface/ola/ola_client.h"
#include "interface/ola/ola_universe_source.h"
#include "platform/tick.h"

namespace tavrel {

struct Connection;

// Universes a program takes at most, widgets and universes together.
inline constexpr std::size_t kMostLines = 64;

// The program's side of olad: a client per olad address, what they listed, the universes
// connected and which of them the selection is on.
struct OlaUniverses {
    OlaUniverses();
    ~OlaUniverses();
    OlaUniverses(const OlaUniverses&) = delete;
    OlaUniverses& operator=(const OlaUniverses&) = delete;

    OlaAddressSetting setting;  // TAVREL_OLA_ADDRESS, and the addresses added since
    // Stamps each frame as libola hands it over (the steady clock when null); set before the
    // first listing.
    TickCounter* clock = nullptr;
    std::vector<std::unique_ptr<OlaClient>> clients;  // one per address, made at the first listing
    OlaState state = OlaState::Unavailable;  // at the last listing: Running when an olad is
    std::vector<OlaUniverseInfo> universes;  // at the last listing, by olad then id
    std::string refusal;                     // an olad's error text at the last listing, if any
    // Every universe connected, in the order connected: each a source of its own, and a line
    // of the connected set while its ConnectedOrder is set.
    std::vector<std::unique_ptr<OlaUniverseSource>> lines;
    // The connected universe the selection is on, and whether it is, so that the capture modes
    // read it instead of a widget.
    std::int64_t connectedUniverse = -1;
    std::size_t connectedOlad = 0;
    bool active = false;
};

// Asks every olad for its universes (nothing when the program has no OLA client).
void ListOlaUniverses(Connection& c);
// Another olad's address ("a.b.c.d:port"), listed from the next listing on. False when the text
// is no address or the address is there already.
bool AddOlaAddress(Connection& c, const std::string& text);
// The universe of a list index: the entries after the widgets. Null for a widget or no entry.
const OlaUniverseInfo* OlaUniverseAt(const Connection& c, std::int32_t index);
// The universe of the selected entry, which a capture started now records; none on a widget.
std::optional<std::uint32_t> SelectedOlaUniverse(const Connection& c);
// "OLA · univers 1 · Scène", with the olad's address after "OLA" when there are several.
std::string OlaEntryText(const OlaUniverses& o, const OlaUniverseInfo& universe);
// Where the olad of a listed universe answers.
std::string OlaAddressText(const OlaUniverses& o, const OlaUniverseInfo& universe);
// "OLA a répondu : <olad's text>" when olad answered the last listing with an error, else
// empty: the interface window says it instead of what it says of olad's state.
std::string OlaRefusedListingText(const OlaUniverses& o);
// The olad of the selected universe's entry, or the first; null before the first listing.
const OlaClient* SelectedOlad(const Connection& c);

// The interface operations for an entry of OLA's: 1 when the universe is connected and olad
// still serves it; the selection then becomes the capture modes' source.
int ProbeOla(Connection& c, std::int32_t index);
// Connects the universe of `index` beside those connected already (up to kMostLines).
bool ConnectOla(Connection& c, std::int32_t index);
// Lets the selected universe go; the others stay connected.
void DisconnectOla(Connection& c);
// Drops the frames that wait.
void PurgeOla(Connection& c);
// The connected universe of a listed entry, or null.
OlaUniverseSource* OlaLineOf(Connection& c, const OlaUniverseInfo& universe);
// The list entry of a connected universe; -1 when its olad no longer lists it.
std::int32_t OlaEntryOf(const Connection& c, const OlaUniverseSource& line);
// The connected universes whose olad went leave the connected set; their sources stay, to be
// taken again.
void ForgetGoneUniverses(Connection& c);

// The connected universe the selection is on, as a source: every frame olad delivers (status 0,
// start code 0, its length as the slot count), or the changes between successive frames; gone
// once olad is.
class OlaSource final : public DmxSource {
  public:
    OlaSource(Connection& connection, TickCounter& ticks);
    void Start(Feed feed) override;
    Delivery Take() override;
    const DmxFrame& Frame() const override;
    const SlotChanges& Changes() const override;
    SourceWait Wait() override;
    SourceIdentity Identity() const override;
    bool OfConnectedSet() const override { return true; }
    // olad's merge priority of the last frame taken.
    std::uint8_t LastPriority() const;
    // Frames libola's thread could not hand over since the start.
    std::uint64_t Overflows() const override;
    std::optional<std::uint8_t> Priority() const override { return LastPriority(); }

  private:
    OlaUniverseSource* Line() const;
    Connection& c_;
    DmxFrame noFrame_;
    SlotChanges noChanges_;
};

}  // namespace tavrel
