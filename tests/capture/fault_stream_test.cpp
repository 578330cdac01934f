// Bad streams in each capture mode: a flood of the label the mode does not take with false
// messages inside, a megabyte of random bytes at full speed with whole messages mixed in, and
// bytes a receive kept when the mode stopped. Every mode must take exactly the messages a
// receive that uses each well-framed message whole takes (the stream model).
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <utility>

#include "tests/capture/fault_fixture.h"

namespace tavrel {
namespace {

using test::Bytes;
using test::Concat;
using test::kModes;
using test::ModeCase;

class FloodTest : public test::FaultTest, public ::testing::WithParamInterface<ModeCase> {
  protected:
    // A message of the label the mode does not take, with a whole message of the mode's label
    // inside its payload.
    static Bytes Foreign(const ModeCase& mode, int n) {
        const std::uint8_t foreign = mode.label == 9 ? 5 : 9;
        return test::Framed(foreign, Concat({{0x00, 0x00}, Good(mode, n + 100), {0x00}}));
    }
};

TEST_P(FloodTest, ForeignLabelLeavesNoTraceAndTheNextMessageIsTaken) {
    const ModeCase& mode = GetParam();
    Bytes stream;
    for (int n = 0; n < 500; ++n) stream = Concat({stream, Foreign(mode, n)});
    const Bytes good = Good(mode, 1);
    RunMode(mode, {[&] { Inject(stream); }, [&] { Inject(good); }});
    ExpectTaken(mode, {good});
}

INSTANTIATE_TEST_SUITE_P(Modes, FloodTest, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

class PhantomTest : public test::FaultTest {};

TEST_F(PhantomTest, FrameWhoseLevelsReadAsAChangeLeavesNoRecordInE) {
    // The levels after the start code are a whole label-9 message: channel 1 = 200.
    const Bytes frame = test::DmxPacket(
        {0x00, 0x7E, 0x09, 0x07, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0xC8, 0xE7});
    const ModeCase& e = kModes[2];
    const Bytes good = Good(e, 1);
    RunMode(e, {[&] { Inject(Concat({frame, good})); }});
    ExpectTaken(e, {good});
}

// The first mode stops with the start of a message of the second mode's label kept; the second
// mode's purge must drop it, or its length would take the next message as payload.
class StaleBytesTest : public test::FaultTest,
                       public ::testing::WithParamInterface<std::pair<ModeCase, ModeCase>> {};

TEST_P(StaleBytesTest, PurgeAtTheStartDropsWhatTheLastModeKept) {
    const auto& [first, second] = GetParam();
    const Bytes good = Good(second, 1);
    // 7E, label, a length that ends on the end byte of `good` when it follows, 4 bytes of it.
    const auto length = static_cast<std::uint8_t>(good.size() + 3);
    const Bytes stale = {0x7E, second.label, length, 0x00, 0x00, 0x00, 0x00, 0x00};
    RunMode(first, {[&] { Inject(stale); }});
    ASSERT_EQ(P().receiveState.Kept(), stale.size());
    gui.textHistory.clear();
    RunMode(second, {[&] { Inject(good); }});
    ExpectTaken(second, {good});
}

INSTANTIATE_TEST_SUITE_P(Modes, StaleBytesTest,
                         ::testing::Values(std::pair{kModes[2], kModes[0]},
                                           std::pair{kModes[0], kModes[2]},
                                           std::pair{kModes[0], kModes[1]}),
                         [](const auto& info) {
                             return std::string(info.param.first.name) + "_then_" +
                                    info.param.second.name;
                         });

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
        const std::size_t length = label == 5 ? 3 + rng_() % 598 : 6 + rng_() % 41;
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

// The stream, and how many whole messages of the mode's label were put in it.
std::pair<Bytes, std::size_t> MakeStream(const StreamCase& c) {
    const std::uint8_t label = c.mode.label, foreign = label == 5 ? 9 : 5;
    Stream s(c.kind == Kind::Random ? 20261222u : 512u + label);
    Bytes stream;
    std::size_t planted = 0;
    stream.reserve(kStreamBytes + 8192);
    while (stream.size() < kStreamBytes) {
        const Bytes part =
            c.kind == Kind::Random
                ? Concat({s.Random(4096), s.Message(label), s.Message(foreign)})
                : Concat({s.Decoy(foreign, label), s.Decoy(foreign, label), s.Message(label)});
        stream.insert(stream.end(), part.begin(), part.end());
        ++planted;
    }
    return {stream, planted};
}

class BadStreamTest : public test::FaultTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(BadStreamTest, ModeTakesExactlyTheMessagesOfTheModel) {
    const StreamCase& c = GetParam();
    const auto [stream, planted] = MakeStream(c);
    gui.pollLimit = static_cast<long>(stream.size()) + 1000;  // at least a byte a turn
    RunMode(c.mode, {[&, &stream = stream] { Inject(stream); }});

    std::vector<Bytes> taken;
    for (const model::Message& m : model::ParseStream(stream, c.mode.label).taken)
        if (c.mode.label != 5 || m.length > 2)  // S drops frames without a channel
            taken.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(m.start),
                               stream.begin() + static_cast<std::ptrdiff_t>(m.end));
    ExpectTaken(c.mode, taken);
    // Decoys are well framed, so nothing can hide a message put among them; random bytes
    // rarely frame one that swallows a message's start.
    if (c.kind == Kind::Decoys) {
        EXPECT_EQ(taken.size(), planted);
    } else {
        EXPECT_GE(taken.size(), planted * 9 / 10);
    }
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
