// Bad streams in each capture mode: a flood of the label the mode does not take, and a megabyte of
// random bytes at full speed with whole messages mixed in. The receive never resynchronises, so
// only what the framing guarantees is asserted: every record is made from a complete message of
// the stream, taken in stream order.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "tests/capture/fault_fixture.h"

namespace tavrel {
namespace {

using test::Bytes;
using test::Concat;
using test::kModes;
using test::ModeCase;

class FloodTest : public test::FaultTest, public ::testing::WithParamInterface<ModeCase> {
  protected:
    // A message of the label the mode does not take, with no 0x7E in it.
    static Bytes Foreign(const ModeCase& mode, int n) {
        if (mode.label == 9) {
            Bytes slots(100);
            for (int i = 0; i < 100; ++i) slots[static_cast<std::size_t>(i)] = test::Level(n + i);
            return test::DmxPacket(slots);
        }
        return test::Change(static_cast<std::uint8_t>(n % 60), {0xFF, 0, 0, 0, 0x80},
                            {1, 2, 3, 4, 5, 6, 7, 8, test::Level(n)});
    }
};

TEST_P(FloodTest, ForeignLabelLeavesNoTraceAndTheNextMessageIsTaken) {
    const ModeCase& mode = GetParam();
    Bytes stream;
    for (int n = 0; n < 500; ++n) stream = Concat({stream, Foreign(mode, n)});
    const Bytes good = Good(mode, 1);
    RunMode(mode, {[&] { Inject(stream); }, [&] { Inject(good); }});
    // Whatever a foreign message holds, a receive that refuses it consumes at least one byte,
    // and without a 0x7E inside, every refusal ends on the next message's start.
    ExpectTaken(mode, {good});
}

INSTANTIATE_TEST_SUITE_P(Modes, FloodTest, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

// Byte streams of a fixed seed: std::mt19937's output is the same everywhere.
class Stream {
  public:
    explicit Stream(std::uint32_t seed) : rng_(seed) {}
    std::uint8_t Byte() { return static_cast<std::uint8_t>(rng_() >> 24); }
    Bytes Random(std::size_t n) {
        Bytes b(n);
        for (auto& byte : b) byte = Byte();
        return b;
    }
    // A well-formed message of `label` with random content (0x7E included).
    Bytes Message(std::uint8_t label) {
        const std::size_t length = label == 5 ? 3 + rng_() % 600 : 6 + rng_() % 41;
        return test::Framed(label, Random(length));
    }
    // A foreign message whose payload holds a false header of `label` with a random length.
    Bytes Decoy(std::uint8_t foreign, std::uint8_t label) {
        Bytes payload = Random(20 + rng_() % 40);
        const Bytes header = {0x7E, label, Byte(), static_cast<std::uint8_t>(rng_() % 5)};
        std::copy(header.begin(), header.end(), payload.begin() + rng_() % 16);
        return test::Framed(foreign, payload);
    }

  private:
    std::mt19937 rng_;
};

enum class Kind { Random, Decoys };

struct StreamCase {
    ModeCase mode;
    Kind kind;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.mode.name << (c.kind == Kind::Random ? "_random" : "_decoys");
}

// A megabyte (a quarter under the address sanitizer, where a turn costs ten times as much):
// random bytes with a whole message of each label every 4 KiB; or foreign messages with false
// headers inside, whole messages among them.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kStreamBytes = 1 << 18;
#else
constexpr std::size_t kStreamBytes = 1 << 20;
#endif

Bytes MakeStream(const StreamCase& c) {
    const std::uint8_t label = c.mode.label, foreign = label == 5 ? 9 : 5;
    Stream s(c.kind == Kind::Random ? 20261222u : 512u + label);
    Bytes stream;
    stream.reserve(kStreamBytes + 8192);
    while (stream.size() < kStreamBytes) {
        const Bytes part =
            c.kind == Kind::Random
                ? Concat({s.Random(4096), s.Message(label), s.Message(foreign)})
                : Concat({s.Decoy(foreign, label), s.Decoy(foreign, label), s.Message(label)});
        stream.insert(stream.end(), part.begin(), part.end());
    }
    return stream;
}

class BadStreamTest : public test::FaultTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(BadStreamTest, RecordsComeOnlyFromCompleteMessagesInOrder) {
    const StreamCase& c = GetParam();
    const Bytes stream = MakeStream(c);
    gui.pollLimit = static_cast<long>(stream.size()) + 1000;  // at least a byte a turn
    RunMode(c.mode, {[&] { Inject(stream); }});
    EXPECT_TRUE(gui.messages.empty());

    std::vector<model::Message> complete = model::CompleteMessages(stream, c.mode.label);
    const FrameLog& log = P().FrameLog;
    if (c.mode.label == 5) {
        std::erase_if(complete, [](const model::Message& m) { return m.length <= 2; });
        EXPECT_GT(log.Size(), 0u);
        EXPECT_LE(log.Size(), complete.size());
        EXPECT_TRUE(model::ExplainedInOrder(
            log.Size(), complete,
            [&](std::size_t k, const auto& m) { return log.At(k).levels == model::RawRecord(m); }));
        return;
    }
    if (c.mode.command == CommandListen) {
        EXPECT_EQ(log.Size(), 0u);
        const std::string count = Text(kFrameCountLabel);
        ASSERT_FALSE(count.empty());
        EXPECT_LE(std::stoul(count), complete.size());
        return;
    }
    ASSERT_GT(log.Size(), 1u);
    EXPECT_LE(log.Size() - 1, complete.size());
    EXPECT_TRUE(
        model::ExplainedInOrder(log.Size() - 1, complete, [&](std::size_t k, const auto& m) {
            return log.At(k + 1).levels == model::ApplyChange(log.At(k).levels, m);
        }));
}

INSTANTIATE_TEST_SUITE_P(Modes, BadStreamTest,
                         ::testing::Values(StreamCase{kModes[0], Kind::Random},
                                           StreamCase{kModes[1], Kind::Random},
                                           StreamCase{kModes[2], Kind::Random},
                                           StreamCase{kModes[0], Kind::Decoys},
                                           StreamCase{kModes[2], Kind::Decoys}),
                         [](const auto& info) {
                             std::ostringstream name;
                             PrintTo(info.param, &name);
                             return name.str();
                         });

}  // namespace
}  // namespace tavrel
