// A journal of a log that drops its oldest chunks, as a watch keeps only a span: the journal's
// files stay within a bound of what the log holds however long it runs, and a crash at any
// turn leaves a journal that reads back to the records the log held, and the last ones.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "recording/journal_reader.h"
#include "tests/recording/journal_fixture.h"

namespace tavrel::test {
namespace {

class JournalSegmentsTest : public JournalTest {
  protected:
    std::string crashed = temp.File("crashed" + std::string(kJournalExtension));
    std::size_t taken = 0;  // records of the capture, dropped or held
    // The capture's records up to `to`, a turn every 500, the log keeping `spanMs` after each.
    void TakeKeeping(std::size_t to, std::int32_t spanMs) {
        while (taken < to) {
            *log.AppendSnapshot() = Record(taken++);
            if (taken % 500 == 0) {
                Turn();
                log.KeepLastMs(spanMs);
            }
        }
        Turn();
        log.KeepLastMs(spanMs);
    }
    void TearDown() override {
        unlink(crashed.c_str());
        JournalTest::TearDown();
    }
    // What the folder's journals take on disk.
    std::uint64_t FolderBytes() const {
        std::uint64_t bytes = 0;
        for (const std::string& e : Entries()) {
            struct stat st {};
            if (stat(e.c_str(), &st) == 0) bytes += static_cast<std::uint64_t>(st.st_blocks) * 512;
        }
        return bytes;
    }
    // A crash now: the journal being written, read as recovery reads it, gives the records
    // the log holds and none missing up to the last, as capture records of their own.
    void ExpectCrashKeepsTheSpan() {
        JournalTestAccess::Drain(journal);
        ASSERT_EQ(Entries().size(), 1u);  // the file before a new one is gone once it is whole
        CopyFile(journal.Path(), crashed);
        FrameLog back;
        RecordingInfo got;
        JournalSummary s;
        ASSERT_TRUE(OpenJournalIntoLog(crashed, back, got, &s).ok());
        const std::size_t total = taken;
        ASSERT_EQ(log.DroppedRecords() + log.Size(), taken);
        ASSERT_GE(back.Size(), log.Size());
        ASSERT_LE(back.Size(), total);
        const std::size_t first = total - back.Size();
        for (std::size_t i = 0; i < back.Size(); ++i)
            ASSERT_TRUE(Same(back.At(i), Record(first + i))) << "record " << first + i;
        EXPECT_EQ(s.lostRecords, 0u);
    }
};

// Thirty chunks' worth of a capture while the log keeps about a chunk and a half: the journal's
// files never take more than twice what they took before the log first dropped (a journal of
// the whole capture would take ten times that), and a crash at any of these turns keeps the
// span.
TEST_F(JournalSegmentsTest, TheJournalOfADroppingLogStaysBoundedAndKeepsTheSpan) {
    ASSERT_TRUE(journal.Begin(folder, info, "0.1.0"));
    const std::int32_t span = static_cast<std::int32_t>(kK * 3 / 2 * 23);
    std::uint64_t beforeDrops = 0;
    std::size_t segments = 0;
    std::string path = journal.Path();
    for (std::size_t to = 2000; to <= 30 * kK; to += 2000) {
        TakeKeeping(to, span);
        JournalTestAccess::Drain(journal);
        if (journal.Path() != path) ++segments;
        path = journal.Path();
        if (log.DroppedRecords() == 0) beforeDrops = std::max(beforeDrops, FolderBytes());
        ASSERT_LE(FolderBytes(), 2 * beforeDrops) << "at record " << to;
        if (to % (4 * kK) < 2000) ExpectCrashKeepsTheSpan();
    }
    EXPECT_GT(log.DroppedRecords(), 25 * kK);
    EXPECT_GE(segments, 10u);
    ExpectCrashKeepsTheSpan();
    // Closed, it is the span as well.
    End();
    FrameLog back;
    RecordingInfo got;
    JournalSummary s;
    ASSERT_TRUE(OpenJournalIntoLog(journal.Path(), back, got, &s).ok());
    EXPECT_TRUE(s.closed);
    ASSERT_GE(back.Size(), log.Size());
    EXPECT_TRUE(Same(back.At(back.Size() - 1), Record(taken - 1)));
}

}  // namespace
}  // namespace tavrel::test
