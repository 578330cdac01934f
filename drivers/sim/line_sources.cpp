// Frame sources of the simulated line: the built-in light show, full-change frames and recorded
// frames from a file.
#include "drivers/sim/line_sources.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

namespace tavrel::sim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kShowFramesPerSecond = 44.0;

std::uint8_t Level(double value) {
    if (value <= 0.0) return 0;
    if (value >= 255.0) return 255;
    return static_cast<std::uint8_t>(std::lround(value));
}

// 0..255 sine of `seconds` with the given period and phase (in turns).
std::uint8_t Sine(double seconds, double period, double phase) {
    return Level(127.5 + 127.5 * std::sin(2.0 * kPi * (seconds / period + phase)));
}

// 0..255 triangle of `seconds` with the given period.
std::uint8_t Triangle(double seconds, double period) {
    double x = std::fmod(seconds / period, 1.0);
    return Level(255.0 * (x < 0.5 ? 2.0 * x : 2.0 - 2.0 * x));
}

// A fixed pseudo-random byte for (a, b).
std::uint32_t Hash(std::uint64_t a, std::uint32_t b) {
    std::uint64_t x = a * 0x9E3779B97F4A7C15ull + b * 0xBF58476D1CE4E5B9ull + 0x94D049BB133111EBull;
    x ^= x >> 31;
    x *= 0xD6E8FEB86659FD93ull;
    x ^= x >> 32;
    return static_cast<std::uint32_t>(x);
}

// A chase over `width` channels from `first`: the head at full, a tail that halves twice a step.
void Chase(DmxFrame& f, std::size_t first, std::size_t width, std::uint64_t n,
           std::uint64_t framesPerStep) {
    std::size_t head = static_cast<std::size_t>((n / framesPerStep) % width);
    for (std::size_t i = 0; i < width; ++i) {
        std::size_t behind = (head + width - i) % width;
        f.slots[first + i] = behind < 4 ? static_cast<std::uint8_t>(255u >> (2 * behind)) : 0;
    }
}

// Candle-like flicker: a new random target every 5 frames, approached linearly.
void Flicker(DmxFrame& f, std::size_t first, std::size_t width, std::uint64_t n) {
    constexpr std::uint64_t kStep = 5;
    std::uint64_t period = n / kStep;
    double along = static_cast<double>(n % kStep) / kStep;
    for (std::size_t i = 0; i < width; ++i) {
        double from = 90 + Hash(period, static_cast<std::uint32_t>(first + i)) % 110;
        double to = 90 + Hash(period + 1, static_cast<std::uint32_t>(first + i)) % 110;
        f.slots[first + i] = Level(from + (to - from) * along);
    }
}

// Full-scale strobe: one frame in nine at 255 during a 4 s burst, then 4 s dark.
void Strobe(DmxFrame& f, std::size_t first, std::size_t width, std::uint64_t n) {
    bool burst = (n / (4 * 44)) % 2 == 0;
    std::uint8_t level = burst && n % 9 == 0 ? 255 : 0;
    for (std::size_t i = 0; i < width; ++i) f.slots[first + i] = level;
}

class LightShow final : public FrameSource {
  public:
    bool Frame(std::uint64_t n, DmxFrame& f) override {
        const double t = static_cast<double>(n) / kShowFramesPerSecond;
        f.count = kDmxSlots;
        f.slots.fill(0);
        // 1-6: two colour fixtures fading through their primaries.
        for (std::size_t c = 0; c < 3; ++c) {
            f.slots[1 + c] = Sine(t, 5.0, c / 3.0);
            f.slots[4 + c] = Sine(t, 7.0, c / 3.0 + 0.1);
        }
        f.slots[7] = Triangle(t, 12.0);         // pan
        f.slots[8] = Triangle(t, 9.0);          // tilt
        Chase(f, 9, 16, n, 6);                  // 9-24
        Flicker(f, 25, 8, n);                   // 25-32
        Strobe(f, 33, 4, n);                    // 33-36
        for (std::size_t c = 37; c <= 40; ++c)  // dimmer ramps, 3 s sawtooth
            f.slots[c] = Level(255.0 * std::fmod(t / 3.0 + (c - 37) / 4.0, 1.0));
        // 41-44: a crossfade between two scenes every 10 s, taking 2 s; 45-48 still.
        double fade = std::fmod(t, 20.0);
        double mix =
            fade < 10.0 ? std::min(fade / 2.0, 1.0) : 1.0 - std::min((fade - 10.0) / 2.0, 1.0);
        for (std::size_t c = 41; c <= 44; ++c)
            f.slots[c] = Level(40.0 * (c - 40) * (1.0 - mix) + (250.0 - 50.0 * (c - 41)) * mix);
        const std::uint8_t still[4] = {0, 64, 128, 255};
        for (std::size_t c = 45; c <= 48; ++c) f.slots[c] = still[c - 45];
        for (std::size_t c = 49; c <= 96; ++c)  // still: a fixed rig
            f.slots[c] = static_cast<std::uint8_t>((c * 37) & 0xff);
        Chase(f, 97, 24, n, 4);  // 97-120
        for (std::size_t c = 121; c <= 144; ++c) f.slots[c] = Sine(t, 11.0, (c - 121) / 24.0);
        // 145-320 unused (0); 321-400 a slow wave rolling across the channels.
        for (std::size_t c = 321; c <= 400; ++c) f.slots[c] = Sine(t, 8.0, (c - 321) / 16.0);
        for (std::size_t c = 401; c <= 500; ++c) f.slots[c] = 180;  // house lights, still
        Strobe(f, 501, 12, n + 4);                                  // 501-512
        return true;
    }
};

class FullFrames final : public FrameSource {
  public:
    bool Frame(std::uint64_t n, DmxFrame& f) override {
        f.count = kDmxSlots;
        f.slots[0] = 0;
        for (std::size_t c = 1; c < kDmxSlots; ++c)
            f.slots[c] = static_cast<std::uint8_t>((n + c) & 0xff);
        return true;
    }
};

class FileFrames final : public FrameSource {
  public:
    explicit FileFrames(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        // Record: count low, count high, then count slot bytes (start code first).
        std::size_t at = 0;
        while (at + 2 <= bytes.size()) {
            std::size_t count = bytes[at] | (std::size_t{bytes[at + 1]} << 8);
            if (count < 1 || count > kDmxSlots || at + 2 + count > bytes.size()) break;
            DmxFrame frame;
            frame.count = count;
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + 2), count,
                        frame.slots.begin());
            frames_.push_back(frame);
            at += 2 + count;
        }
    }
    bool Frame(std::uint64_t n, DmxFrame& f) override {
        if (frames_.empty()) return false;
        f = frames_[n % frames_.size()];
        return true;
    }

  private:
    std::vector<DmxFrame> frames_;
};

}  // namespace

std::unique_ptr<FrameSource> MakeLightShow() {
    return std::make_unique<LightShow>();
}
std::unique_ptr<FrameSource> MakeFullFrames() {
    return std::make_unique<FullFrames>();
}
std::unique_ptr<FrameSource> MakeFileFrames(const std::string& path) {
    return std::make_unique<FileFrames>(path);
}

}  // namespace tavrel::sim
