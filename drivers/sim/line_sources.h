// Sources of the simulated DMX line: what each frame of the universe holds, as a function of the
// frame's number, so that a line can skip frames without computing them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavrel::sim {

inline constexpr std::size_t kDmxSlots = 513;  // start code and channels 1 to 512

struct DmxFrame {
    std::array<std::uint8_t, kDmxSlots> slots{};  // [0] start code, [c] channel c
    std::size_t count = kDmxSlots;                // slots carried, start code included (1..513)
};

class FrameSource {
  public:
    virtual ~FrameSource() = default;
    // Fills frame number `n` (0, 1, ...); false when the source has no frames at all.
    virtual bool Frame(std::uint64_t n, DmxFrame& out) = 0;
};

// The built-in show, about 44 frames a second of content: fades, a chase, a slow flicker and a
// strobe among channels 1 to 48, more movement further up, and long stretches of still channels.
std::unique_ptr<FrameSource> MakeLightShow();
// Every channel changes on every frame (benchmarks of the worst case).
std::unique_ptr<FrameSource> MakeFullFrames();
// Frames read from a file, played in a loop. Each record: slot count n (2 bytes, little-endian,
// 1 to 513), then n bytes, start code first. Reading stops at the first malformed record.
std::unique_ptr<FrameSource> MakeFileFrames(const std::string& path);

}  // namespace tavrel::sim
