// The receive alone: any byte stream, arriving in pieces of any size and read in pieces of any
// size, with reads that fail, must give exactly the payloads the stream model takes, in order,
// never write past the buffer, and never read while fewer than six bytes are kept and queued.
//
// The driver is a queue in this process, reached through the same entry points the program
// binds: the simulated library re-arms its readiness timer (a system call) each time its queue
// fills or empties, which a stream fed a byte at a time would turn into most of the run.
//
// Input: [label] [read cap] [capacity] [expected length] [chunk] [failing reads], the stream.
//   label: odd 9, even 5
//   read cap: from 128 up, every read moves at most (cap - 127) bytes
//   capacity: below 128 the program's 1024 bytes, else (capacity - 128) * 5 bytes
//   expected length: from 224 up (expected - 224), else 0 (any length)
//   chunk: 0 queues the whole stream at once; n queues n more bytes each time the receive
//   gives 0
//   failing reads: from 128 up, every (n - 126)th read fails with nothing moved
#include <algorithm>
#include <cstring>
#include <vector>

#include "interface/framing.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/stream_model.h"

namespace tavrel {
namespace {

using fuzz::Bytes;

// The widget's receive queue: the stream's bytes from `head` to `arrived`. The handle points
// at it.
struct Line {
    const std::uint8_t* stream = nullptr;
    std::size_t arrived = 0;
    std::size_t head = 0;
    std::uint32_t readCap = 0;
    std::uint32_t failEvery = 0;
    std::uint32_t reads = 0;
    bool failed = false;  // a read failed since this was last cleared

    std::size_t Queued() const { return arrived - head; }
};

Line& LineOf(FT_HANDLE handle) {
    return *static_cast<Line*>(handle);
}

FT_STATUS QueueStatus(FT_HANDLE handle, std::uint32_t* queued) {
    *queued = static_cast<std::uint32_t>(LineOf(handle).Queued());
    return 0;
}

FT_STATUS Read(FT_HANDLE handle, void* to, std::uint32_t count, std::uint32_t* moved) {
    Line& line = LineOf(handle);
    *moved = 0;
    if (line.failEvery != 0 && ++line.reads % line.failEvery == 0) {
        line.failed = true;
        return d2xx::kIoError;
    }
    std::size_t n = std::min<std::size_t>(count, line.Queued());
    if (line.readCap != 0) n = std::min<std::size_t>(n, line.readCap);
    if (n > 0) std::memcpy(to, line.stream + line.head, n);
    line.head += n;
    *moved = static_cast<std::uint32_t>(n);
    return 0;
}

struct Input {
    std::uint8_t label;
    std::size_t capacity;
    std::int32_t expectedLength;
    std::size_t chunk;
    Bytes stream;
};

Input ReadInput(fuzz::Reader& in, Line& line) {
    Input c;
    c.label = (in.Byte() & 1) != 0 ? kChangeOfStatePacket : kReceivedDmxPacket;
    const std::uint8_t cap = in.Byte();
    line.readCap = cap >= 128 ? cap - 127u : 0u;
    const std::uint8_t capacity = in.Byte();
    c.capacity = capacity < 128 ? kReceiveBufferSize : (capacity - 128u) * 5u;
    const std::uint8_t expected = in.Byte();
    c.expectedLength = expected >= 224 ? expected - 224 : 0;
    c.chunk = in.Byte();
    const std::uint8_t fail = in.Byte();
    line.failEvery = fail >= 128 ? fail - 126u : 0u;
    c.stream = in.Rest();
    return c;
}

struct Receiver {
    Driver driver;
    Line line;
    ReceiveState state;
    std::vector<std::uint8_t> buffer;
    const Input* input = nullptr;

    Receiver() {
        driver.entry.GetQueueStatus = QueueStatus;
        driver.entry.Read = Read;
    }

    // One receive, checked against what was available before it.
    TAVREL_NOT_FUZZED std::int32_t Receive() {
        const std::size_t queued = line.Queued(), kept = state.Kept(), head = line.head;
        line.failed = false;
        const std::int32_t n =
            ReceiveWidgetMessage(driver, &line, state, input->label, buffer.data(), buffer.size(),
                                 input->expectedLength);
        if (queued + kept < 6)
            FUZZ_CHECK(n == 0 && line.head == head && state.Kept() == kept,
                       "a receive with fewer than six bytes available took some");
        return n;
    }
};

TAVREL_NOT_FUZZED void CheckTaken(const model::Message& m, std::int32_t n,
                                  const std::vector<std::uint8_t>& b) {
    FUZZ_CHECK(n == m.length, "a payload length differs from the model's");
    FUZZ_CHECK(std::memcmp(b.data(), m.payload, static_cast<std::size_t>(n)) == 0,
               "a payload differs from the model's");
}

void RunOne(fuzz::Reader& in) {
    Receiver r;
    const Input c = ReadInput(in, r.line);
    r.input = &c;
    // Exactly the capacity, so that the address sanitizer sees a byte written past it.
    r.buffer.resize(c.capacity);
    const model::Parse parse = model::ParseStream(c.stream, c.label, c.capacity, c.expectedLength);

    std::size_t taken = 0;
    const std::size_t chunk = c.chunk == 0 ? c.stream.size() : c.chunk;
    // Called as a capture loop calls it: again and again until it gives 0 for lack of bytes
    // rather than because a read failed.
    const auto drain = [&] {
        for (;;) {
            const std::int32_t n = r.Receive();
            if (n == 0 && !r.line.failed) return;
            if (n == 0) continue;
            FUZZ_CHECK(taken < parse.taken.size(), "more payloads than the model takes");
            CheckTaken(parse.taken[taken++], n, r.buffer);
        }
    };
    r.line.stream = c.stream.data();
    do {
        r.line.arrived += std::min(chunk, c.stream.size() - r.line.arrived);
        drain();
    } while (r.line.arrived < c.stream.size());
    FUZZ_CHECK(taken == parse.taken.size(), "fewer payloads than the model takes");

    const std::size_t left = r.line.Queued() + r.state.Kept();
    const std::size_t rest = c.stream.size() - parse.rest;
    FUZZ_CHECK(left == rest || (left < 6 && left > rest), "the receive stopped before the model");
}

}  // namespace
}  // namespace tavrel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tavrel::fuzz::Reader in(data, size);
    tavrel::RunOne(in);
    return 0;
}
