// An OLA universe heard the way a DMX USB Pro hears its line, so that every capture mode works
// on it unchanged: each frame olad delivers is the widget's every-frame message, or, in
// changes-only mode, the change-of-state messages that a widget sends for the same frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "interface/ola/ola_frames.h"

namespace tavrel {

inline constexpr std::size_t kOlaLineSlots = 1 + kOlaMaxSlots;  // the start code, then channels

// The change-of-state payloads (the widget's label 9) for the levels of `levels` (start code
// first, `count` of them) that differ from `known`, which is then updated: windows of 40 levels
// from the first changed slot rounded down to a multiple of 8, as the widget sends them.
std::vector<std::vector<std::uint8_t>> ChangeMessages(
    const std::uint8_t* levels, std::size_t count, std::array<std::uint8_t, kOlaLineSlots>& known);

class OlaLine {
  public:
    explicit OlaLine(OlaFrameQueue& frames) : frames_(frames) {}
    // The widget's receive mode: every frame, or changes only (measured from all zero, as the
    // widget does when it is switched).
    void SetChangesOnly(bool changesOnly);
    // Drops the frames waiting and the messages not yet taken.
    void Purge();
    // One message of `label` (5: every frame, 9: a change) into `buffer`: its payload length,
    // or 0 when none waits. A label-5 payload is [0] receive status 0, [1] start code 0,
    // [2..] the channels; a frame of no channel gives none.
    std::int32_t Receive(int label, std::uint8_t* buffer, std::size_t size);
    // True while messages made from a frame already taken wait: the descriptor says nothing
    // of them.
    bool Pending() const { return !messages_.empty(); }
    int Descriptor() const { return frames_.Descriptor(); }
    // Of the last frame taken.
    std::uint8_t LastPriority() const { return lastPriority_; }
    std::uint16_t LastLength() const { return lastLength_; }

  private:
    OlaFrameQueue& frames_;
    bool changesOnly_ = false;
    std::array<std::uint8_t, kOlaLineSlots> known_{};
    std::deque<std::vector<std::uint8_t>> messages_;
    std::uint8_t lastPriority_ = 0;
    std::uint16_t lastLength_ = 0;
};

}  // namespace tavrel
