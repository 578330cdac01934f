// The frame log on its own: empty and cleared logs, the cursor at the ends, zeroed new records,
// the record being filled, and the memory budget.
#include "recording/frame_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace tavrel {
namespace {

bool AllZero(const FrameSnapshot& s) {
    return s.timeMs == 0 && s.status == 0 && s.slotCount == 0 &&
           std::all_of(s.levels.begin(), s.levels.end(), [](auto v) { return v == 0; });
}

FrameSnapshot* AppendTimed(FrameLog& log, std::int32_t timeMs) {
    FrameSnapshot* s = log.AppendSnapshot();
    s->timeMs = timeMs;
    return s;
}

TEST(FrameLogTest, NewAndClearedLogsAreEmpty) {
    FrameLog log;
    EXPECT_EQ(log.SnapshotCount(), 0);
    log.Rewind();
    EXPECT_FALSE(log.MoveNext());
    for (std::size_t i = 0; i < FrameLog::kChunkRecords + 5; ++i) AppendTimed(log, 1);
    log.ClearLog();
    EXPECT_EQ(log.SnapshotCount(), 0);
    log.Rewind();
    EXPECT_FALSE(log.MoveNext());
    log.ClearLog();  // on an empty log: nothing
    EXPECT_EQ(log.SnapshotCount(), 0);
}

TEST(FrameLogTest, OneRecordIsVisitedOnce) {
    FrameLog log;
    FrameSnapshot* only = AppendTimed(log, 7);
    log.Rewind();
    EXPECT_TRUE(log.MoveNext());
    EXPECT_EQ(&log.CurrentSnapshot(), only);
    EXPECT_FALSE(log.MoveNext());
    EXPECT_EQ(&log.CurrentSnapshot(), only);
}

TEST(FrameLogTest, MoveNextAtTheEndKeepsTheCursorOnTheLastRecord) {
    FrameLog log;
    for (std::int32_t t : {10, 10, 30}) AppendTimed(log, t);  // equal times are fine
    log.Rewind();
    std::vector<std::int32_t> seen;
    while (log.MoveNext()) seen.push_back(log.CurrentSnapshot().timeMs);
    EXPECT_EQ(seen, (std::vector<std::int32_t>{10, 10, 30}));
    EXPECT_EQ(log.CurrentSnapshot().timeMs, 30);
    EXPECT_FALSE(log.MoveNext());
    EXPECT_EQ(log.CurrentSnapshot().timeMs, 30);
    log.MoveFirst();
    EXPECT_EQ(log.CurrentSnapshot().timeMs, 10);
    log.MoveLast();
    EXPECT_EQ(log.CurrentSnapshot().timeMs, 30);
}

TEST(FrameLogTest, AppendedRecordsAreZeroEvenWhereOldRecordsLay) {
    FrameLog log;
    for (int i = 0; i < 10; ++i) {
        FrameSnapshot* s = AppendTimed(log, -1);
        s->levels.fill(0xFF);
        s->status = 0xFF;
        s->slotCount = 0xFFFF;
    }
    log.ClearLog();
    for (std::size_t i = 0; i < FrameLog::kChunkRecords + 2; ++i) {
        FrameSnapshot* s = log.AppendSnapshot();
        ASSERT_TRUE(AllZero(*s)) << "record " << i;
        EXPECT_EQ(&log.CurrentSnapshot(), s);  // the new record is current
        s->levels.fill(0xFF);
        s->status = 0xFF;
        s->slotCount = 0xFFFF;
        s->timeMs = -1;
    }
}

// The writer fills a record in place after the append, also the last record of a chunk, which
// is packed only when the next record needs its room.
TEST(FrameLogTest, TheRecordBeingFilledStaysWhereItIs) {
    FrameLog log;
    for (std::size_t i = 0; i < 2 * FrameLog::kChunkRecords + 1; ++i) {
        FrameSnapshot* s = log.AppendSnapshot();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(&log.At(i), s);
        EXPECT_EQ(&log.CurrentSnapshot(), s);
        s->levels[512] = static_cast<std::uint8_t>(i);
        s->timeMs = static_cast<std::int32_t>(i);
        EXPECT_EQ(log.At(i).levels[512], static_cast<std::uint8_t>(i));
    }
    for (std::size_t i : {std::size_t{0}, FrameLog::kChunkRecords - 1, FrameLog::kChunkRecords,
                          2 * FrameLog::kChunkRecords}) {
        EXPECT_EQ(log.At(i).levels[512], static_cast<std::uint8_t>(i)) << i;
        EXPECT_EQ(log.At(i).timeMs, static_cast<std::int32_t>(i)) << i;
    }
}

TEST(FrameLogTest, AppendBeyondTheBudgetFailsAndLeavesTheLog) {
    FrameLog log;
    log.SetBudget(FrameLog::kChunkRecords * sizeof(FrameSnapshot));
    for (std::size_t i = 0; i < FrameLog::kChunkRecords; ++i)
        ASSERT_NE(AppendTimed(log, static_cast<std::int32_t>(i)), nullptr);
    EXPECT_EQ(log.AppendSnapshot(), nullptr);
    EXPECT_EQ(log.Size(), FrameLog::kChunkRecords);
    EXPECT_EQ(log.CurrentSnapshot().timeMs, static_cast<std::int32_t>(FrameLog::kChunkRecords - 1));
    log.ClearLog();  // the budget holds for the next recording too, and room is back
    EXPECT_NE(log.AppendSnapshot(), nullptr);
}

// Records that repeat their neighbours pack small: the budget counts the bytes held, so it holds
// many chunks more than it would hold plain.
TEST(FrameLogTest, TheBudgetCountsTheBytesReallyHeld) {
    FrameLog packed, plain;
    plain.SetPacking(false);
    const std::size_t records = 4 * FrameLog::kChunkRecords;
    for (std::size_t i = 0; i < records; ++i) {
        for (FrameLog* log : {&packed, &plain}) {
            FrameSnapshot* s = AppendTimed(*log, static_cast<std::int32_t>(i * 23));
            s->levels[1 + i % 7] = static_cast<std::uint8_t>(i / 7);
        }
    }
    packed.FinishPacking();
    EXPECT_GE(plain.BytesHeld(), 4 * FrameLog::kChunkBytes);
    EXPECT_LT(plain.BytesHeld(), 4 * FrameLog::kChunkBytes + 4096);
    EXPECT_GE(packed.BytesHeld(), FrameLog::kChunkBytes) << "the chunk being filled is plain";
    EXPECT_LT(packed.BytesHeld(), FrameLog::kChunkBytes + FrameLog::kChunkBytes / 10);
    packed.ClearLog();
    EXPECT_EQ(packed.BytesHeld(), 0u);
    packed.SetBudget(2 * FrameLog::kChunkBytes);
    for (std::size_t i = 0; i < records; ++i) ASSERT_NE(AppendTimed(packed, 0), nullptr) << i;
}

// Incompressible records, and a budget one byte short of the packed chunk: the append that
// would pack it fails and leaves every record readable as it was; with the byte it succeeds.
TEST(FrameLogTest, TheBudgetReachedWhileAChunkIsPacked) {
    auto fill = [](FrameLog& log, std::size_t count) {
        std::uint32_t seed = 7;
        for (std::size_t i = 0; i < count; ++i) {
            FrameSnapshot* s = log.AppendSnapshot();
            if (s == nullptr) return false;
            for (auto& level : s->levels)
                level = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
            s->timeMs = static_cast<std::int32_t>(seed);
        }
        return true;
    };
    FrameLog reference;
    ASSERT_TRUE(fill(reference, FrameLog::kChunkRecords + 1));
    reference.FinishPacking();
    const std::size_t needed = reference.BytesHeld();
    FrameLog log;
    log.SetBudget(needed - 1);
    ASSERT_TRUE(fill(log, FrameLog::kChunkRecords));
    EXPECT_EQ(log.AppendSnapshot(), nullptr);
    ASSERT_EQ(log.Size(), FrameLog::kChunkRecords);
    EXPECT_EQ(log.Packed(0), nullptr) << "the full chunk is still plain";
    for (std::size_t i = 0; i < log.Size(); ++i)
        ASSERT_EQ(std::memcmp(&log.At(i), &reference.At(i), sizeof(FrameSnapshot)), 0) << i;
    log.SetBudget(needed);
    EXPECT_NE(log.AppendSnapshot(), nullptr);
    EXPECT_EQ(log.BytesHeld(), needed);
    ASSERT_NE(log.Packed(0), nullptr);
    for (std::size_t i = 0; i < FrameLog::kChunkRecords; ++i)
        ASSERT_EQ(std::memcmp(&log.At(i), &reference.At(i), sizeof(FrameSnapshot)), 0) << i;
}

}  // namespace
}  // namespace tavrel
