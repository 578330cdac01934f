// Tavrel as a client of one OLA daemon: the universes olad has, and the frames of the universes
// taken, each handed to the capture loop through a queue of its own. libola runs on a thread of its
// own; every call here returns within its time-out, so the GUI thread never waits on olad for
// longer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "interface/ola/ola_address.h"
#include "interface/ola/ola_frames.h"
#include "platform/tick.h"

namespace tavrel {

struct OlaUniverseInfo {
    std::uint32_t id = 0;
    std::string name;
    bool ltp = false;      // merge mode: latest takes precedence, else highest (HTP)
    std::size_t olad = 0;  // which of the program's olads has it
    const char* MergeModeText() const { return ltp ? "LTP" : "HTP"; }
};

// What the program can say of olad.
enum class OlaState {
    Unavailable,  // built without libola
    NotRunning,   // nothing answers on olad's RPC port
    Running,      // connected
    Lost,         // was connected and olad closed the connection; the next call tries again
    NoAnswer,     // connected, but a request got no answer in time
};

struct OlaListing {
    OlaState state = OlaState::NotRunning;
    std::vector<OlaUniverseInfo> universes;  // by id
    std::string refusal;  // olad's own text when it answered the listing with an error
};

class OlaClient {
  public:
    static constexpr int kDefaultTimeoutMs = 1000;
    // `clock` stamps each frame on libola's thread as it arrives (the steady clock when null);
    // it must be safe to read from there.
    explicit OlaClient(OlaAddress address, TickCounter* clock = nullptr,
                       std::size_t queueCapacity = OlaFrameQueue::kDefaultCapacity);
    ~OlaClient();
    OlaClient(const OlaClient&) = delete;
    OlaClient& operator=(const OlaClient&) = delete;

    // False when the program was built without libola.
    static bool Available();
    const OlaAddress& Address() const { return address_; }

    // Connects when not connected, then asks for the universe list.
    OlaListing ListUniverses(int timeoutMs = kDefaultTimeoutMs);
    // Takes the frames of `universe` from now on, beside those of every universe already
    // taken, into a queue of its own (emptied, the same one for a universe already taken);
    // null unless olad accepted. The queue is told once when olad goes.
    std::shared_ptr<OlaFrameQueue> Subscribe(std::uint32_t universe,
                                             int timeoutMs = kDefaultTimeoutMs);
    // Stops the frames of `universe`; waits for olad's answer at most `timeoutMs`.
    void Unsubscribe(std::uint32_t universe, int timeoutMs = kDefaultTimeoutMs);
    // Whether the frames of `universe` are taken: false once olad has gone.
    bool Holds(std::uint32_t universe) const;
    std::size_t HeldCount() const;
    // The state after the last call or the last event from olad.
    OlaState State() const;

  private:
    struct Worker;
    OlaAddress address_;
    std::size_t capacity_;
    std::unique_ptr<Worker> worker_;
};

}  // namespace tavrel
