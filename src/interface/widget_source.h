// A DMX USB Pro widget as a source of DMX: every frame (label 5) or the changes only (label
// 9), through the framing, with the driver's failures read as the widget gone. Line 1 reads
// through the connection's handle and buffers; every other widget line owns its own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "interface/dmx_source.h"
#include "interface/interface_table.h"
#include "interface/widget_reader.h"
#include "platform/tick.h"

namespace tavrel {

// What one widget line reads through: its handle (the interface table's record keeps it open),
// the bytes kept between its receives, the buffer its payloads land in, and what it is.
struct WidgetPort {
    FT_HANDLE handle = nullptr;
    ReceiveState receiveState;
    std::vector<std::uint8_t> receiveBuffer = std::vector<std::uint8_t>(kReceiveBufferSize, 0);
    std::string description;
    std::string serialNumber;
};

class WidgetSource final : public DmxSource {
  public:
    // Line 1: the first connected widget's handle, the connection's receiveState and
    // receiveBuffer; the times come from `ticks`.
    WidgetSource(Connection& connection, TickCounter& ticks)
        : driver_(connection.driver), c_(&connection), ticks_(ticks) {}
    // Another line, reading through a port of its own.
    WidgetSource(const Driver& driver, std::unique_ptr<WidgetPort> port, TickCounter& ticks)
        : driver_(driver), port_(std::move(port)), ticks_(ticks) {}
    // Purges and sends the mode: every frame, or changes only. Read on a thread of its own, the
    // widget is read from the first Take on, each message stamped as it arrives.
    void Start(Feed feed) override;
    bool Stop() override;
    // Whether the captures from now on read the widget on a thread of its own (the program's)
    // or in the loop's turns (tests that script the bytes turn by turn).
    void ReadOnThread(bool on) { readOnThread_ = on; }
    Delivery Take() override;
    const DmxFrame& Frame() const override { return frame_; }
    const SlotChanges& Changes() const override { return changes_; }
    SourceWait Wait() override;
    SourceIdentity Identity() const override;
    bool OfConnectedSet() const override { return true; }

  private:
    FT_HANDLE Handle() const;
    Delivery TakeQueued();
    ReceiveState& State();
    std::vector<std::uint8_t>& Buffer();

    const Driver& driver_;
    Connection* c_ = nullptr;
    std::unique_ptr<WidgetPort> port_;  // when c_ is null
    FT_HANDLE handle_ = nullptr;        // the one read since Start
    bool started_ = false;
    bool readOnThread_ = false;
    bool readerDue_ = false;  // started at the first Take, once the capture's clock runs
    std::unique_ptr<WidgetReader> reader_;
    StampedMessage taken_;  // what frame_ and changes_ name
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
