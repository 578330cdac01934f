// One record of the frame log: the levels of the DMX universe at one moment, with its time and,
// for a raw frame, what the widget said about the frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tavrel {

inline constexpr int kSlots = 513;  // start code and channels 1 to 512

struct FrameSnapshot {
    std::array<std::uint8_t, kSlots> levels;  // [0] start code, [c] channel c
    // Raw frames only: the widget's receive status byte (0: no error flagged).
    std::uint8_t status;
    // Raw frames: the slots the frame carried, start code included (at most kSlots). 0 marks a
    // full snapshot of the universe (listening with recording), which carries every slot.
    std::uint16_t slotCount;
    std::int32_t timeMs;  // from the capture's start tick
};
static_assert(sizeof(FrameSnapshot) == 520, "the status and slot count fill the spare bytes");

// Whether the record holds a level of `slot` that was really on the line: a full snapshot, or
// a frame with start code 0 (dimmer levels), no error flagged and at least slot + 1 slots.
inline bool CarriesLevel(std::uint8_t status, std::uint8_t startCode, std::uint16_t slotCount,
                         std::size_t slot) {
    return slotCount == 0 || (status == 0 && startCode == 0 && slot < slotCount);
}
inline bool CarriesLevel(const FrameSnapshot& s, std::size_t slot) {
    return CarriesLevel(s.status, s.levels[0], s.slotCount, slot);
}

}  // namespace tavrel
