// Inner state of one simulated widget, shared by the D2XX front (sim.cpp) and the generated DMX
// line (sim_line.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavrel::sim {

// A byte queue that pops from the front without moving the rest on every read. Positions count
// bytes over the queue's whole life, so the line can remember where each frame's messages begin.
class ByteQueue {
  public:
    std::size_t Size() const { return data_.size() - head_; }
    bool Empty() const { return Size() == 0; }
    void Append(const std::uint8_t* bytes, std::size_t count) {
        data_.insert(data_.end(), bytes, bytes + count);
    }
    void Push(std::uint8_t byte) { data_.push_back(byte); }
    // Moves up to `count` bytes from the front into `out`; a null `out` discards them.
    std::size_t Pop(std::uint8_t* out, std::size_t count);
    void Clear() {
        base_ += data_.size();
        data_.clear();
        head_ = 0;
    }
    // Position of the next byte to pop, and of the next byte to be appended.
    std::uint64_t FrontPosition() const { return base_ + head_; }
    std::uint64_t BackPosition() const { return base_ + data_.size(); }

  private:
    std::vector<std::uint8_t> data_;
    std::size_t head_ = 0;
    std::uint64_t base_ = 0;  // position of data_[0]
};

struct HostMessage {
    std::uint8_t label = 0;
    std::vector<std::uint8_t> payload;
};

// Splits the host's byte stream into widget messages, whatever the split across writes.
class HostParser {
  public:
    // Returns true when `byte` completed a message, stored in `out`.
    bool Feed(std::uint8_t byte, HostMessage& out);

  private:
    enum class State { Start, Label, LengthLow, LengthHigh, Payload, End } state_ = State::Start;
    HostMessage current_;
    std::uint32_t length_ = 0;
};

class LineGenerator;
struct LineDeleter {
    void operator()(LineGenerator* line) const;
};

struct SimDevice {
    std::string serialNumber;
    std::string description;
    bool present = true;
    std::uintptr_t openHandle = 0;  // 0 when not held
    ByteQueue rx;
    std::vector<std::uint8_t> hostBytes;
    std::vector<HostMessage> hostMessages;
    HostParser parser;
    int mode = 0;  // set by label 8: 0 every frame, 1 changes only
    std::uint32_t readCap = 0;
    std::uint32_t failWriteCountdown = 0;
    int readyFd = -1;                 // timerfd: readable while rx holds bytes or a frame is due
    std::int64_t armedDeadline = -1;  // what readyFd is set for: monotonic ns, 0 at once, -1 off
    int pacing = 1;
    int source = 1;
    bool identityReplies = true;  // answers the serial-number and parameter requests
    double frameRate = 44.0;
    std::string sourceFile;
    std::uint64_t framesSent = 0;     // frames generated (in mode 1 some queue nothing)
    std::uint64_t messagesSent = 0;   // widget messages queued for them
    std::uint64_t framesDropped = 0;  // frames lost to the bounded backlog (real time only)
    std::unique_ptr<LineGenerator, LineDeleter> line;
    // Set from the environment (sim_env.cpp), for tests of the real program: the line starts
    // that long after each restart, from the source's first frame (-1: as it goes on); and the
    // widget is pulled out that long after the host sets the receive mode (-1: never), at its
    // next call after that time.
    std::int64_t startDelayNanos = -1;
    std::int64_t unplugAfterNanos = -1;
    std::int64_t unplugAt = -1;
};

// Reads TAVREL_SIM_START_DELAYS and TAVREL_SIM_UNPLUG_AFTER ("TAV00002=60,TAV00003=0", in
// milliseconds by serial number) into the device's settings.
void ConfigureFromEnvironment(SimDevice& device);

// Hooks of the generated line, implemented in sim_line.cpp.
// Makes the line object match the device's source settings.
void ConfigureLine(SimDevice& device);
// Called when the device is opened and on every purge: restarts the line's clock.
void RestartLine(SimDevice& device);
// Queues every message that is due now.
void PumpLine(SimDevice& device);
// The host switched mode with label 8.
void LineModeChanged(SimDevice& device);
// Nanoseconds of the monotonic clock. On Linux steady_clock reads CLOCK_MONOTONIC, the clock the
// readiness timer's absolute deadlines are set on.
inline std::int64_t MonotonicNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
// Nanoseconds until the next frame is due on the monotonic clock (0: now), or -1: never.
std::int64_t NanosUntilNextFrame(SimDevice& device);
void DestroyLine(SimDevice& device);

// Queues the widget's reply to a host request it answers (serial number, parameters), if any.
void AnswerHostMessage(SimDevice& device, const HostMessage& message);

}  // namespace tavrel::sim
