#include "bench/framelog/framelog_runs.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/capture_commands.h"
#include "app/commands.h"
#include "app/graph_command.h"
#include "app/startup.h"
#include "drivers/sim/line_sources.h"
#include "interface/framing.h"
#include "interface/interface_table.h"
#include "platform/forwarding_gui.h"
#include "tests/support/sim.h"

namespace tavrel::bench {

namespace {

using Clock = std::chrono::steady_clock;
using test::Sim;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The line's clock: 1000 / 44 ms for every frame the widget has sent; or the real one.
class LineTicks final : public TickCounter {
  public:
    bool realTime = false;
    // Must be set before Now is called in simulated time, as it picks the widget whose frames are
    // counted.
    const char* serial = nullptr;
    std::uint32_t Now() override {
        if (realTime) return steady_.Now();
        // Multiplied before dividing, so rounding does not add up: frame 440 falls at 10,000 ms,
        // where a step of 22 ms would reach only 9,680. The cast keeps the low 32 bits.
        return static_cast<std::uint32_t>(Sim().FramesSent(serial) * 1000 / 44);
    }

  private:
    SteadyTickCounter steady_;
};

// Shows nothing; gives the stop key once `done` says so, and calls `each` at every poll.
class StopWhen final : public NullGui {
  public:
    std::function<bool()> done;
    std::function<void()> each;
    int stopKey = kCmdEscape;
    Event PollEvent() override {
        // Runs before the stop test, so a sample that falls due in the very last poll is still
        // taken.
        if (each) each();
        if (done && done()) {
            // Cleared so that the key is given only once; later polls return an empty event. It
            // also drops a lambda that may refer to locals of the capture that set it.
            done = nullptr;
            return CommandEvent(stopKey);
        }
        return {};
    }
};

}  // namespace

struct Session::Parts {
    StopWhen gui;
    LineTicks ticks;
    // Built from gui and ticks, so it must stay below them: members are constructed in this order
    // and destroyed in reverse.
    Program p{gui, ticks};
    const char* serial = nullptr;
};

Session::Session(bool packed) : parts_(std::make_unique<Parts>()) {
    // The two widgets of the simulator: one for each kind of log, so both can be held at once.
    parts_->serial = packed ? test::kSerial0 : test::kSerial1;
    parts_->ticks.serial = parts_->serial;
    Program& p = P();
    InitialiseState(p);
    p.FrameLog.SetPacking(packed);
    p.driver.path = test::kSimPath;
    if (LoadDriver(p.driver) != 1) throw std::runtime_error("cannot bind the simulator");
    ListInterfaces(p);
    // The index must point to the widget whose serial was chosen above, or the pacing and the
    // clock would follow one widget while the program reads the other.
    SelectInterface(p, packed ? 0 : 1);
    ConnectSelected(p);
    if (SelectedInterfaceConnected(p) != 1) throw std::runtime_error("cannot connect");
}

Session::~Session() {
    // The handle belongs to the driver, so it is closed while the driver is still loaded.
    CloseInterface(P().driver, P().activeHandle);
    UnloadDriver(P().driver);
}

Program& Session::P() {
    return parts_->p;
}

namespace {

// Messages of `label` left queued, counted with the line held still.
std::uint64_t DrainUnread(Program& p, const char* serial, int label) {
    // Stops the line first; otherwise new messages could arrive as fast as the loop takes them
    // out.
    Sim().SetPacing(serial, TAVREL_SIM_PACING_NONE);
    std::uint64_t unread = 0;
    while (ReceiveWidgetMessage(p.driver, p.activeHandle, p.receiveState, label,
                                p.receiveBuffer.data(), p.receiveBuffer.size(), 0) > 0)
        ++unread;
    return unread;
}

}  // namespace

Session::Capture Session::LightShow(Mode mode, std::uint64_t frames) {
    Program& p = P();
    const char* const serial = parts_->serial;
    p.FrameLog.ClearLog();
    // The line is held while the source is changed, and released only when the show is in place.
    Sim().SetPacing(serial, TAVREL_SIM_PACING_NONE);
    Sim().SetSource(serial, TAVREL_SIM_SOURCE_NONE);  // the show starts again from its start
    Sim().SetSource(serial, TAVREL_SIM_SOURCE_LIGHT_SHOW);
    Sim().SetPacing(serial, TAVREL_SIM_PACING_AS_FAST_AS_READ);
    parts_->ticks.realTime = false;
    // The simulator's counters run on from one capture to the next, so each capture counts from
    // where it began.
    const std::uint64_t frames0 = Sim().FramesSent(serial);
    const std::uint64_t messages0 = Sim().MessagesSent(serial);
    Capture c;
    bool half = false;
    auto sent = [frames0, serial] { return Sim().FramesSent(serial) - frames0; };
    // Looked at only when the program polls, so a few more frames than asked may have gone out by
    // the stop.
    parts_->gui.done = [&] { return sent() >= frames; };
    parts_->gui.each = [&] {
        // The flag keeps the first sample at or past the middle; without it every later poll would
        // overwrite it.
        if (!half && sent() >= frames / 2) {
            half = true;
            c.heldAtHalf = p.FrameLog.BytesHeld();
        }
    };
    // Each recording is ended by its own command key, so the key must match the command run below.
    parts_->gui.stopKey = mode == Mode::Raw ? kCmdRawRecording : kCmdListenRecord;
    const auto start = Clock::now();
    if (mode == Mode::Raw) {
        CommandRawRecording(p);
    } else {
        CommandListenAndRecord(p);
    }
    c.seconds = Seconds(Clock::now() - start);
    // The lambda refers to locals of this function and must not outlive it.
    parts_->gui.each = nullptr;
    c.records = p.FrameLog.Size();
    c.heldAtEnd = p.FrameLog.BytesHeld();
    const int label = mode == Mode::Raw ? kReceivedDmxPacket : kChangeOfStatePacket;
    const std::uint64_t unread = DrainUnread(p, parts_->serial, label);
    // Read after DrainUnread has stopped the line, so nothing is sent between the two counts. Raw
    // recording is checked by frames, listening by messages.
    const std::uint64_t queued =
        mode == Mode::Raw ? sent() : Sim().MessagesSent(serial) - messages0;
    // Listening leaves one record more than it handled messages. With 1,001 records and 3 unread,
    // 1,003 messages must have been sent; any more than that were lost.
    const std::uint64_t handled = mode == Mode::Raw ? c.records : c.records - 1;
    c.zeroLoss = queued == handled + unread;
    return c;
}

Session::Capture Session::FullFramesAsFastAsRead(double seconds) {
    Program& p = P();
    const char* const serial = parts_->serial;
    p.FrameLog.ClearLog();
    Sim().SetSource(serial, TAVREL_SIM_SOURCE_FULL_FRAMES);
    Sim().SetPacing(serial, TAVREL_SIM_PACING_AS_FAST_AS_READ);
    // The run ends by real time, so the records are stamped by the real clock and not by the count
    // of frames.
    parts_->ticks.realTime = true;
    const std::uint64_t frames0 = Sim().FramesSent(serial);
    const auto start = Clock::now();
    const auto deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    parts_->gui.done = [deadline] { return Clock::now() >= deadline; };
    parts_->gui.stopKey = kCmdRawRecording;
    CommandRawRecording(p);
    Capture c;
    c.seconds = Seconds(Clock::now() - start);
    c.records = p.FrameLog.Size();
    c.heldAtEnd = p.FrameLog.BytesHeld();
    const std::uint64_t unread = DrainUnread(p, parts_->serial, kReceivedDmxPacket);
    c.zeroLoss = Sim().FramesSent(serial) - frames0 == c.records + unread;
    // The counts are already in c, so the records can go and a fast run does not keep its memory.
    p.FrameLog.ClearLog();
    return c;
}

namespace {

// Frames of the show, computed once: two chunks' worth, played in a loop.
const std::vector<sim::DmxFrame>& ShowFrames() {
    // Built on the first call and kept, so callers make that call before they start their clock.
    static const std::vector<sim::DmxFrame> frames = [] {
        std::vector<sim::DmxFrame> all(2 * FrameLog::kChunkRecords);
        auto show = sim::MakeLightShow();
        for (std::size_t n = 0; n < all.size(); ++n) show->Frame(n, all[n]);
        return all;
    }();
    return frames;
}

struct Noise {
    // The fixed start gives every new Noise the same sequence, so a packed and a plain log get
    // identical bytes. It must not be zero, from which xorshift never leaves.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::uint64_t operator()() {  // xorshift64*
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }
};

// Record n of the content, as raw recording fills it.
void Fill(FrameSnapshot& s, Content content, std::size_t n, Noise& noise) {
    if (content == Content::LightShow) {
        const sim::DmxFrame& f = ShowFrames()[n % ShowFrames().size()];
        std::copy(f.slots.begin(), f.slots.end(), s.levels.begin());
    } else {
        for (std::size_t c = 0; c < s.levels.size(); c += 8) {
            const std::uint64_t bytes = noise();
            // One number fills eight levels, lowest byte first. The second test stops at the end
            // of the array: with 513 levels the 65th number gives a single byte.
            for (std::size_t b = 0; b < 8 && c + b < s.levels.size(); ++b)
                s.levels[c + b] = static_cast<std::uint8_t>(bytes >> (8 * b));
        }
    }
    s.slotCount = kSlots;
    // Record 44 is at 1000 ms and record 100 at 2272, the fraction dropped.
    s.timeMs = static_cast<std::int32_t>(n * 1000 / 44);
}

}  // namespace

Appends AppendInto(FrameLog& log, Content content, std::size_t records) {
    // Makes sure the frames exist before the clock starts, or the first run would be charged for
    // computing them.
    ShowFrames();
    Noise noise;
    const auto start = Clock::now();
    for (std::size_t n = 0; n < records; ++n) {
        FrameSnapshot* s = log.AppendSnapshot();
        if (s == nullptr) throw std::runtime_error("the log is full");
        Fill(*s, content, n, noise);
    }
    // Seconds to nanoseconds, shared over the records; records must be above 0.
    return {log.BytesHeld(), Seconds(Clock::now() - start) * 1e9 / static_cast<double>(records)};
}

std::unique_ptr<double[]> AppendCostPerMillion(int millions) {
    ShowFrames();
    auto cost = std::make_unique<double[]>(static_cast<std::size_t>(millions));
    FrameLog log;
    Noise noise;
    std::size_t n = 0;
    for (int m = 0; m < millions; ++m) {
        const auto start = Clock::now();
        // n runs on from one million to the next, so the time stamps keep rising as in a single
        // long recording.
        for (int i = 0; i < 1'000'000; ++i, ++n) {
            FrameSnapshot* s = log.AppendSnapshot();
            if (s == nullptr) throw std::runtime_error("the log is full");
            Fill(*s, Content::LightShow, n, noise);
        }
        // A million records in 0.3 s come to 300 ns each.
        cost[static_cast<std::size_t>(m)] = Seconds(Clock::now() - start) * 1e9 / 1e6;
    }
    return cost;
}

double GraphMilliseconds(Program& p, std::int32_t channel, int runs) {
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        // The command takes its channel from the entry text, so the number is passed as if typed.
        p.entryText = std::to_string(channel);
        const auto start = Clock::now();
        GraphCommand(p, kCmdGraph);
        ms.push_back(Seconds(Clock::now() - start) * 1e3);
    }
    std::sort(ms.begin(), ms.end());
    // The middle of the sorted times, index 10 for 21 runs, so a few slow runs do not move it. At
    // least one run is needed.
    return ms[ms.size() / 2];
}

}  // namespace tavrel::bench
