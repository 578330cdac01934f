// Pieces shared by the capture loops: the connection guard, the status texts, the receive of one
// widget message, the change-of-state decoder and the wait of a turn that found nothing to do.
#pragma once

#include <array>
#include <cstdint>

#include "capture/capture_clock.h"
#include "capture/frame_log.h"

namespace tavrel {

struct Program;

// Shows the "no interface" box and returns true when no interface is connected.
bool RefuseWithoutInterface(Program& p);

// Milliseconds from the capture's start to now (saturating, never decreasing).
std::int32_t ElapsedSince(Program& p, CaptureClock& clock);
void ShowElapsed(Program& p, std::int32_t elapsedMs);
void ShowMessageCount(Program& p, std::int32_t messageCount);
// The box shown after a capture stopped because no memory was left for another record.
void ShowMemoryFull(Program& p);

// One widget message of `label` into receiveBuffer: its payload length, or 0.
std::int32_t ReceiveLabel(Program& p, int label);

// Applies one change-of-state payload of `length` bytes in receiveBuffer to `liveSnapshot` and
// the visible cells of the bank.
using LiveSnapshot = std::array<std::uint8_t, kSlots>;
void DecodeChangeOfState(Program& p, LiveSnapshot& liveSnapshot, std::int32_t length);

// Sleeps after a turn that found neither a GUI event nor a widget message, until the next event
// or device data; never when work is waiting.
class CaptureWait {
  public:
    void AfterTurn(Program& p, bool busy);

  private:
    std::int32_t lastQueued_ = -2;  // queue length seen by the last idle turn; -2: none yet
};

}  // namespace tavrel
