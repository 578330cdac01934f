// Any byte stream from the widget, through the simulated widget's receive queue, into the
// capture modes S, R and E. After each run, the records and what is shown must be exactly those
// of the messages the stream model takes, however the stream arrives and is read.
//
// Input: [mode] [read cap] [chunk] [view], then the stream.
//   mode % 3: 0 S, 1 R, 2 E
//   read cap: from 128 up, every read moves at most (cap - 127) bytes
//   chunk: 0 queues the whole stream before the first poll; n queues n more bytes before each
//   poll
//   view: the bank's first channel, 1 + 2 * view
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "app/capture_commands.h"
#include "app/commands.h"
#include "interface/framing.h"
#include "platform/vocabulary.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/stream_model.h"

namespace tavrel {
namespace {

using fuzz::Bytes;
using model::ApplyChange;
using model::Levels;
using model::Message;
using model::Parse;
using model::ParseStream;
using model::RawRecord;
using test::kSerial0;

struct Session {
    test::FakeGui gui;
    ManualTickCounter ticks;
    Program p{gui, ticks};
    test::SimControl& sim = test::Sim();

    Session() {
        sim.Quiet();
        if (fuzz::BindSimulator(p) != 1 || !fuzz::ConnectWidget(p, 0)) {
            std::fprintf(stderr, "cannot bind and connect the simulated widget\n");
            std::abort();
        }
    }
};

Session& TheSession() {
    static Session session;
    return session;
}

enum Mode { kRaw = 0, kListen = 1, kListenAndRecord = 2 };

// Bytes the mode has yet to use: queued in the widget, and kept by the receive.
std::pair<std::int64_t, std::size_t> Waiting(Session& s) {
    return {s.sim.QueueLength(kSerial0), s.p.receiveState.Kept()};
}

// Runs one mode on the stream; the script presses Escape once a turn has used no byte.
void RunMode(Session& s, int mode, const Bytes& stream, std::size_t chunk) {
    s.gui = test::FakeGui{};
    const std::size_t chunks = chunk == 0 ? 1 : (stream.size() + chunk - 1) / chunk;
    // Each turn with six bytes queued consumes at least one: more polls than this is a hang.
    s.gui.pollLimit = static_cast<long>(stream.size() + chunks + 8);
    std::size_t queued = 0;
    std::pair<std::int64_t, std::size_t> last{-1, 0};
    s.gui.onPoll = [&](test::FakeGui& g) {
        if (queued < stream.size()) {
            const std::size_t n =
                chunk == 0 ? stream.size() : std::min(chunk, stream.size() - queued);
            s.sim.Inject(kSerial0, stream.data() + queued, static_cast<std::uint32_t>(n));
            queued += n;
            last = Waiting(s);
            return;
        }
        const auto now = Waiting(s);
        if (now == last && g.events.empty()) g.events.push_back(CommandEvent(kCmdEscape));
        last = now;
    };
    s.ticks.Set(0xFFFFFFF0u);  // times cross the counter's wrap
    s.ticks.SetStep(1);
    try {
        switch (mode) {
            case kRaw:
                RunRawRecording(s.p);
                break;
            case kListen:
                RunListen(s.p);
                break;
            default:
                RunListenAndRecord(s.p);
                break;
        }
    } catch (const test::ScriptExhausted&) {
        FUZZ_CHECK(false, "the mode stopped taking bytes with six or more queued");
    }
    s.gui.onPoll = nullptr;
}

// The records of this run: the log is emptied only now and then, since a new chunk of records
// costs more than the rest of a run under the sanitizers.
struct Run {
    const FrameLog& log;
    std::size_t base;
    std::size_t Size() const { return log.Size() - base; }
    const FrameSnapshot& At(std::size_t i) const { return log.At(base + i); }
};

TAVREL_NOT_FUZZED void CheckTimes(const Run& run) {
    for (std::size_t i = 0; i < run.Size(); ++i) {
        FUZZ_CHECK(run.At(i).timeMs >= 0, "a record time is negative");
        FUZZ_CHECK(i == 0 || run.At(i).timeMs >= run.At(i - 1).timeMs, "record times go back");
    }
}

std::string Count(std::size_t n) {
    return std::to_string(n) + " trames";
}

// The visible cells up to channel 512 show `levels`, bar and number.
TAVREL_NOT_FUZZED void CheckBank(const test::FakeGui& g, std::int32_t view, const Levels& levels) {
    for (int i = 0; i < kBankCells && view + i <= 512; ++i) {
        const int level = levels[static_cast<std::size_t>(view) + static_cast<std::size_t>(i)];
        auto bar = g.barValues.find(kLevelBarBase + i);
        FUZZ_CHECK(bar != g.barValues.end() && bar->second == level,
                   "a bar differs from the level");
        FUZZ_CHECK(g.Text(kLevelLabelBase + i) == std::to_string(level), "a cell's number differs");
    }
}

// What the receive left unused is the model's rest: an unfinished message, or fewer than six
// bytes that it never reads.
TAVREL_NOT_FUZZED void CheckRest(Session& s, const Bytes& stream, const Parse& parse) {
    const auto [queued, kept] = Waiting(s);
    const auto left = static_cast<std::size_t>(queued) + kept;
    const std::size_t rest = stream.size() - parse.rest;
    FUZZ_CHECK(left == rest || (left < 6 && left > rest), "the receive stopped before the model");
}

TAVREL_NOT_FUZZED void CheckRaw(Session& s, const Run& log, const Bytes& stream) {
    const Parse parse = ParseStream(stream, kReceivedDmxPacket);
    std::vector<Message> frames = parse.taken;
    std::erase_if(frames, [](const Message& m) { return m.length <= 2; });
    FUZZ_CHECK(log.Size() == frames.size(), "records differ in number from the model's frames");
    for (std::size_t k = 0; k < frames.size(); ++k) {
        FUZZ_CHECK(log.At(k).levels == RawRecord(frames[k]), "a record is not the model's frame");
        FUZZ_CHECK(log.At(k).status == model::RawStatus(frames[k]),
                   "a record's status is not the frame's");
        FUZZ_CHECK(log.At(k).slotCount == model::RawSlotCount(frames[k]),
                   "a record's slot count is not the frame's");
    }
    CheckRest(s, stream, parse);
    CheckTimes(log);
    FUZZ_CHECK(s.gui.barUpdates.empty(), "S touched the bank");
    if (log.Size() > 0) {
        FUZZ_CHECK(s.gui.Text(kFrameCountLabel) == Count(log.Size()), "frame count label");
        FUZZ_CHECK(
            s.gui.Text(kElapsedLabel) == std::to_string(log.At(log.Size() - 1).timeMs) + "ms",
            "elapsed label");
    }
}

TAVREL_NOT_FUZZED void CheckListenAndRecord(Session& s, const Run& log, const Bytes& stream) {
    FUZZ_CHECK(log.Size() >= 1, "E left no first record");
    FUZZ_CHECK(log.At(0).levels == Levels{} && log.At(0).timeMs == 0, "E's first record not zero");
    const Parse parse = ParseStream(stream, kChangeOfStatePacket);
    FUZZ_CHECK(log.Size() - 1 == parse.taken.size(),
               "records differ in number from the model's messages");
    for (std::size_t k = 0; k < parse.taken.size(); ++k)
        FUZZ_CHECK(log.At(k + 1).levels == ApplyChange(log.At(k).levels, parse.taken[k]),
                   "a record is not the previous one with the model's message applied");
    // A snapshot of the universe: no status, every slot carried.
    for (std::size_t k = 0; k < log.Size(); ++k)
        FUZZ_CHECK(log.At(k).status == 0 && log.At(k).slotCount == 0,
                   "an E record has a status or a slot count");
    CheckRest(s, stream, parse);
    CheckTimes(log);
    FUZZ_CHECK(s.gui.Text(kFrameCountLabel) == Count(log.Size()), "message count label");
    CheckBank(s.gui, s.p.viewFirstChannel, log.At(log.Size() - 1).levels);
}

void RunOne(fuzz::Reader& in) {
    Session& s = TheSession();
    const int mode = in.Byte() % 3;
    const std::uint8_t cap = in.Byte();
    const std::size_t chunk = in.Byte();
    s.p.viewFirstChannel = 1 + 2 * in.Byte();
    const Bytes stream = in.Rest();
    s.sim.SetReadCap(kSerial0, cap >= 128 ? cap - 127u : 0u);
    s.sim.ClearHostRecord(kSerial0);
    FrameLog& log = s.p.FrameLog;
    if (log.Size() > FrameLog::kChunkRecords / 2) log.ClearLog();
    const Run run{log, log.Size()};

    if (mode == kRaw) {
        RunMode(s, kRaw, stream, chunk);
        CheckRaw(s, run, stream);
        return;
    }
    if (mode == kListen) {
        // R never touches the recording; its bank and count must be those E reaches on the
        // same stream, split the same way.
        log.AppendSnapshot()->timeMs = 77;
        RunMode(s, kListen, stream, chunk);
        FUZZ_CHECK(run.Size() == 1 && run.At(0).timeMs == 77, "R changed the log");
        const test::FakeGui listened = s.gui;
        const Run recorded{log, log.Size()};
        RunMode(s, kListenAndRecord, stream, chunk);
        CheckListenAndRecord(s, recorded, stream);
        const std::size_t messages = recorded.Size() - 1;
        FUZZ_CHECK(listened.Text(kFrameCountLabel) == (messages > 0 ? Count(messages) : ""),
                   "R's message count differs from E's");
        CheckBank(listened, s.p.viewFirstChannel, recorded.At(messages).levels);
        return;
    }
    RunMode(s, kListenAndRecord, stream, chunk);
    CheckListenAndRecord(s, run, stream);
}

}  // namespace
}  // namespace tavrel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tavrel::fuzz::Reader in(data, size);
    tavrel::RunOne(in);
    return 0;
}
