// The DMX USB Pro widget of the active handle as a source of DMX: every frame (label 5) or the
// changes only (label 9), through the framing, with the driver's failures read as the widget
// gone.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "interface/dmx_source.h"
#include "interface/interface_table.h"
#include "platform/tick.h"

namespace tavrel {

class WidgetSource final : public DmxSource {
  public:
    // Payloads land in the connection's receiveBuffer; the times come from `ticks`.
    WidgetSource(Connection& connection, TickCounter& ticks) : c_(connection), ticks_(ticks) {}
    // Purges and sends the mode: every frame, or changes only.
    void Start(Feed feed) override;
    Delivery Take() override;
    const DmxFrame& Frame() const override { return frame_; }
    const SlotChanges& Changes() const override { return changes_; }
    SourceWait Wait() override;
    SourceIdentity Identity() const override;

  private:
    Connection& c_;
    TickCounter& ticks_;
    Feed feed_ = Feed::Frames;
    bool gone_ = false;
    DmxFrame frame_;
    SlotChanges changes_;
    std::int32_t lastQueued_ = -2;  // queue length seen by the last idle turn; -2: none yet
};

// The slots one change-of-state payload sets, decoded and not applied.
SlotChanges DecodeChangeOfState(std::span<const std::uint8_t> payload);

// 1 when bit `bit` (0 = least significant) of `value` is set, else 0.
int TestBit(int value, int bit);

}  // namespace tavrel
