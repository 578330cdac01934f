// Packed chunks give back exactly what was recorded: random and patterned logs read through the
// records, the cursor and the chunked walk, against the same log kept plain; a log emptied and
// filled again.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "recording/frame_log.h"
#include "recording/slot_reader.h"

namespace tavrel {
namespace {

constexpr std::size_t K = FrameLog::kChunkRecords;

struct Random {
    std::uint64_t state;
    std::uint32_t operator()() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state >> 33);
    }
};

// Fills record i; `previous` is record i - 1 (all zero for the first).
using Writer = std::function<void(std::size_t i, const FrameSnapshot& previous, FrameSnapshot& s,
                                  Random& random)>;

struct LogCase {
    std::string name;
    std::size_t records;
    Writer write;
};

void PrintTo(const LogCase& c, std::ostream* os) {
    *os << c.name;
}

// Every byte of every record random.
void Noise(std::size_t, const FrameSnapshot&, FrameSnapshot& s, Random& random) {
    for (auto& level : s.levels) level = static_cast<std::uint8_t>(random());
    s.status = static_cast<std::uint8_t>(random());
    s.slotCount = static_cast<std::uint16_t>(random());
    s.timeMs = static_cast<std::int32_t>(random());
}

// Listening with recording: the universe before, with a few slots of one 40-slot window new.
void Changes(std::size_t i, const FrameSnapshot& previous, FrameSnapshot& s, Random& random) {
    s.levels = previous.levels;
    const std::size_t window = random() % 65 * 8;
    for (std::size_t j = 0; j < 40 && window + j < s.levels.size(); ++j)
        if (random() % 4 == 0) s.levels[window + j] = static_cast<std::uint8_t>(random());
    s.timeMs = previous.timeMs + static_cast<std::int32_t>(random() % 3 == 0 ? 22 : 0);
    if (i == 0) s.timeMs = 0;
}

// Raw frames: ramps, a still rig, frames of any length, RDM frames, error flags, and times that
// jump back and to the ends of their range.
void Frames(std::size_t i, const FrameSnapshot&, FrameSnapshot& s, Random& random) {
    const std::size_t slots = random() % 16 == 0 ? 2 + random() % 512 : kSlots;
    for (std::size_t c = 1; c < slots; ++c)
        s.levels[c] = c < 100 ? static_cast<std::uint8_t>(i + c) : static_cast<std::uint8_t>(c);
    s.levels[0] = random() % 50 == 0 ? 0xCC : 0;
    s.status = random() % 40 == 0 ? 0x02 : 0;
    s.slotCount = static_cast<std::uint16_t>(slots);
    const std::int32_t jumps[] = {INT32_MIN, INT32_MAX, -5, 0};
    s.timeMs = random() % 500 == 0 ? jumps[random() % 4] : static_cast<std::int32_t>(i * 22);
}

// Every column the same in a packed chunk but in its last record: a level, the status, the slot
// count and the time step.
void ConstantButTheLast(std::size_t i, const FrameSnapshot&, FrameSnapshot& s, Random&) {
    const bool last = i % K == K - 1;
    s.levels[300] = last ? 10 : 9;
    s.status = last ? 1 : 0;
    s.slotCount = last ? 200 : 513;
    s.timeMs = static_cast<std::int32_t>(i * 22 + (last ? 5 : 0));
}

// Two groups changed by the same records (slots 16-23 and 40-47), but for the last record of
// a packed chunk, which changes only the second: their change maps differ in that bit alone.
void MapsThatDifferInTheLast(std::size_t i, const FrameSnapshot&, FrameSnapshot& s, Random&) {
    s.levels[16] = static_cast<std::uint8_t>(i / 10);
    s.levels[40] = static_cast<std::uint8_t>(i / 10);
    if (i % K == K - 1) s.levels[40] ^= 0x80;
    s.slotCount = kSlots;
    s.timeMs = static_cast<std::int32_t>(i * 22);
}

std::vector<LogCase> Cases() {
    return {
        {"RandomAcrossThreeChunks", 2 * K + 17, Noise},
        {"ChangesAcrossChunks", 3 * K, Changes},
        {"FramesWithALastChunkOfOneRecord", 2 * K + 1, Frames},
        {"AllZero", K + 3, [](std::size_t, const FrameSnapshot&, FrameSnapshot&, Random&) {}},
        {"ColumnsConstantButInTheLastRecord", K + 1, ConstantButTheLast},
        {"ChangeMapsThatDifferInTheLastRecord", K + 1, MapsThatDifferInTheLast},
    };
}

class PackingRoundTrip : public ::testing::TestWithParam<LogCase> {
  protected:
    // The case recorded into a packed and a plain log, and the records as written.
    void SetUp() override {
        plain.SetPacking(false);
        Random random{42};
        FrameSnapshot previous{};
        for (std::size_t i = 0; i < GetParam().records; ++i) {
            FrameSnapshot s{};
            GetParam().write(i, previous, s, random);
            for (FrameLog* log : {&packed, &plain}) {
                FrameSnapshot* r = log->AppendSnapshot();
                ASSERT_NE(r, nullptr);
                *r = s;
            }
            written.push_back(s);
            previous = s;
        }
        packed.FinishPacking();
    }
    static bool Same(const FrameSnapshot& a, const FrameSnapshot& b) {
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
    FrameLog packed, plain;
    std::vector<FrameSnapshot> written;
};

TEST_P(PackingRoundTrip, EveryRecordReadsBackThroughAtAndTheCursor) {
    ASSERT_NE(packed.Packed(0), nullptr);
    EXPECT_EQ(plain.Packed(0), nullptr);
    for (FrameLog* log : {&packed, &plain}) {
        ASSERT_EQ(log->Size(), written.size());
        for (std::size_t i = written.size(); i-- > 0;)  // backwards: every chunk unpacked anew
            ASSERT_TRUE(Same(log->At(i), written[i])) << "record " << i;
        log->Rewind();
        std::size_t i = 0;
        while (log->MoveNext()) {
            ASSERT_LT(i, written.size());
            ASSERT_TRUE(Same(log->CurrentSnapshot(), written[i])) << "record " << i;
            ++i;
        }
        EXPECT_EQ(i, written.size());
    }
}

TEST_P(PackingRoundTrip, TheChunkedWalkGivesTheCarriedLevelsInOrder) {
    for (std::size_t slot : {0, 1, 7, 8, 24, 25, 300, 511, 512}) {
        for (FrameLog* log : {&packed, &plain}) {
            std::vector<std::int32_t> times;
            std::vector<std::uint8_t> levels;
            SlotReader reader(*log, slot);
            std::size_t chunks = 0;
            while (reader.Next()) {
                ++chunks;
                bool sorted = true;
                for (std::size_t j = 0; j < reader.Count(); ++j) {
                    if (j > 0 && reader.Times()[j] < reader.Times()[j - 1]) sorted = false;
                    times.push_back(reader.Times()[j]);
                    levels.push_back(reader.Levels()[j]);
                }
                if (reader.TimesNeverDecrease()) {
                    EXPECT_TRUE(sorted) << "chunk " << chunks;
                }
            }
            EXPECT_EQ(chunks, log->ChunkCount());
            std::vector<std::int32_t> wantTimes;
            std::vector<std::uint8_t> wantLevels;
            for (const FrameSnapshot& s : written) {
                if (!CarriesLevel(s, slot)) continue;
                wantTimes.push_back(s.timeMs);
                wantLevels.push_back(s.levels[slot]);
            }
            ASSERT_EQ(times, wantTimes) << "slot " << slot;
            ASSERT_EQ(levels, wantLevels) << "slot " << slot;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Logs, PackingRoundTrip, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// The append that fills a chunk leaves its packing to the worker: the chunk reads plain, its
// bytes counted plain, until the log takes the packed form in, and reads the same after.
TEST(FrameLogPacking, AChunkBeingPackedReadsPlainUntilTakenIn) {
    FrameLog log, plain;
    plain.SetPacking(false);
    auto append = [&](std::size_t i) {
        for (FrameLog* l : {&log, &plain}) {
            FrameSnapshot* s = l->AppendSnapshot();
            ASSERT_NE(s, nullptr);
            s->levels[1 + i % 5] = static_cast<std::uint8_t>(i);
            s->timeMs = static_cast<std::int32_t>(i * 22);
        }
    };
    auto same = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            if (std::memcmp(&log.At(i), &plain.At(i), sizeof(FrameSnapshot)) != 0) return false;
        return true;
    };
    for (std::size_t i = 0; i <= K; ++i) append(i);
    EXPECT_TRUE(log.PackingPending());
    EXPECT_EQ(log.Packed(0), nullptr);
    ASSERT_NE(log.PlainChunk(0), nullptr);
    EXPECT_EQ(log.BytesHeld(), plain.BytesHeld()) << "two plain chunks and the table";
    EXPECT_TRUE(same(0, K + 1));
    log.FinishPacking();
    EXPECT_FALSE(log.PackingPending());
    ASSERT_NE(log.Packed(0), nullptr);
    EXPECT_EQ(log.PlainChunk(0), nullptr);
    EXPECT_EQ(log.BytesHeld(), plain.BytesHeld() - FrameLog::kChunkBytes + log.Packed(0)->Size());
    EXPECT_TRUE(same(0, K + 1));
    // Chunks in flight one behind the other, each read right whether taken in or not.
    for (std::size_t i = K + 1; i < 3 * K + 2; ++i) append(i);
    log.CollectPacked();
    EXPECT_TRUE(same(0, 3 * K + 2));
    log.FinishPacking();
    EXPECT_NE(log.Packed(1), nullptr);
    EXPECT_NE(log.Packed(2), nullptr);
    EXPECT_TRUE(same(0, 3 * K + 2));
}

// A chunk read through At is kept unpacked; clearing the log must forget it, and records of the
// new recording land where the old ones lay.
TEST(FrameLogPacking, ALogEmptiedAndFilledAgainReadsTheNewRecords) {
    FrameLog log;
    for (int round = 1; round <= 2; ++round) {
        for (std::size_t i = 0; i < 2 * K + 5; ++i) {
            FrameSnapshot* s = log.AppendSnapshot();
            ASSERT_NE(s, nullptr);
            s->levels[3] = static_cast<std::uint8_t>(round * 10 + i % 7);
            s->timeMs = static_cast<std::int32_t>(round * i);
        }
        for (std::size_t i : {std::size_t{0}, std::size_t{5}, K + 5, 2 * K + 4}) {
            EXPECT_EQ(log.At(i).levels[3], round * 10 + i % 7) << round << ": " << i;
            EXPECT_EQ(log.At(i).timeMs, static_cast<std::int32_t>(round * i));
        }
        SlotReader reader(log, 3);
        ASSERT_TRUE(reader.Next());
        EXPECT_EQ(reader.Levels()[6], round * 10 + 6);
        log.ClearLog();
        EXPECT_EQ(log.Size(), 0u);
        EXPECT_EQ(log.BytesHeld(), 0u);
    }
}

}  // namespace
}  // namespace tavrel
