// One connected OLA universe as a source of DMX of its own: the queue libola's thread fills with
// its frames, stamped as they arrived, its health (frames dropped, olad's priority, olad gone)
// and its identity. The capture loop takes its frames in batches: the queue's descriptor wakes
// it only past a high-water mark, and otherwise the source asks to be looked at within a batch's
// time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "interface/dmx_source.h"
#include "interface/ola/ola_client.h"

namespace tavrel {

// How long frames may wait for the capture loop: in S, the pace the screen follows a capture at
// (nothing shows a frame sooner, and each keeps its time of arrival); in R and E, whose levels
// are drawn as they change, about a frame.
inline constexpr int kOlaBatchMs = 250;
inline constexpr int kOlaChangesBatchMs = 25;
// Frames in the queue that wake the loop at once, well before a full queue drops any.
inline constexpr std::size_t kOlaWakeMark = OlaFrameQueue::kDefaultCapacity / 4;

// "OLA univers 1", for the health line and the recording's header.
std::string OlaSourceName(std::uint32_t universe);

class OlaUniverseSource final : public DmxSource {
  public:
    // `queue` is what `client` gave for `universe`; `name` olad's name of it.
    OlaUniverseSource(OlaClient& client, std::uint32_t universe, std::string name,
                      std::shared_ptr<OlaFrameQueue> queue);
    void Start(Feed feed) override;
    Delivery Take() override;
    const DmxFrame& Frame() const override { return frame_; }
    const SlotChanges& Changes() const override { return changes_; }
    SourceWait Wait() override;
    SourceIdentity Identity() const override;
    bool OfConnectedSet() const override { return true; }
    std::optional<std::uint8_t> Priority() const override { return taken_.priority; }

    std::uint32_t Universe() const { return universe_; }
    const OlaClient& Client() const { return client_; }
    // Whether olad still sends its frames.
    bool Held() const { return client_.Holds(universe_); }
    // olad's merge priority of the last frame taken.
    std::uint8_t LastPriority() const { return taken_.priority; }
    // Frames libola's thread could not hand over since the start.
    std::uint64_t Overflows() const override { return queue_->Overflows(); }
    // Drops the frames that wait.
    void Purge();
    void Rename(std::string name) { name_ = std::move(name); }
    // The universe taken again after its olad went: the same source, so that whatever holds it
    // keeps it, on the queue olad's new connection fills.
    void Reattach(std::shared_ptr<OlaFrameQueue> queue);
    // When it joined the connected set (1 the first ever, widgets counted); 0 while out of it.
    std::uint32_t ConnectedOrder() const { return connectedOrder_; }
    void SetConnectedOrder(std::uint32_t order) { connectedOrder_ = order; }

  private:
    // The frame taken, start code first, into line_.
    std::span<const std::uint8_t> Line();

    OlaClient& client_;
    std::uint32_t universe_;
    std::string name_;
    std::shared_ptr<OlaFrameQueue> queue_;
    std::uint32_t connectedOrder_ = 0;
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
