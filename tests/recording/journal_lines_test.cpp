// A journal of several lines: every line comes back whole, its source and events with it, from
// a closed journal and from one a crash left; a damaged block of one line cuts that line's
// records after it and no others'; a one-line journal is the bytes it always was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "recording/file_bytes.h"
#include "recording/recording_lines.h"
#include "tests/recording/journal_fixture.h"

namespace tavrel::test {
namespace {

// Line k's record i: the capture's records, each line its own run of them.
FrameSnapshot LineRecord(std::size_t line, std::size_t i) {
    return Record(i + 20000 * line);
}

void ExpectLineRecords(const FrameLog& log, std::size_t line, std::size_t count) {
    ASSERT_EQ(log.Size(), count) << "line " << line;
    for (std::size_t i = 0; i < count; ++i)
        ASSERT_TRUE(Same(log.At(i), LineRecord(line, i))) << "line " << line << " record " << i;
}

class JournalLinesTest : public JournalTest {
  protected:
    RecordingInfo first = info;
    RecordingLines lines{log, first, events, intervals};
    // Line 0 fills a chunk and more (packed, its records blocks punched); line 1 a few records
    // and no event; line 2 more than a chunk, with events, and the last records.
    std::vector<std::size_t> counts{kK + 1500, 700, kK + 3000};
    std::string crashed = temp.File("crashed" + std::string(kJournalExtension));
    std::size_t header = 0;

    void SetUp() override {
        JournalTest::SetUp();
        JournalTestAccess::SetIntervalsEvery(journal, 0);
        for (std::size_t line = 1; line < counts.size(); ++line) {
            RecordedLine* added = lines.Add();
            ASSERT_NE(added, nullptr);
            added->info = {RecordingMode::Raw, info.startUtcMs, "OLA",
                           "univers " + std::to_string(line + 1)};
        }
        ASSERT_TRUE(journal.Begin(folder, first, "0.1.0"));
        header = ReadWhole(journal.Path()).size();
    }
    void TearDown() override {
        unlink(crashed.c_str());
        JournalTest::TearDown();
    }
    // Every line's records up to its count, a turn every 500 records of line 0's pace.
    void TakeAll() {
        for (std::size_t i = 0; i < counts[2]; ++i) {
            for (std::size_t line = 0; line < counts.size(); ++line) {
                if (i >= counts[line]) continue;
                *lines.Log(line).AppendSnapshot() = LineRecord(line, i);
                if (line == 2 && i % 400 == 5) lines.Events(2).Add(Event(i));
                if (line == 2 && i > 0) lines.Intervals(2).Add(20 + static_cast<int>(i % 5));
            }
            if (i % 500 == 499) LinesTurn();
        }
        LinesTurn();
    }
    void LinesTurn() {
        for (std::size_t line = 0; line < lines.Count(); ++line) lines.Log(line).FinishPacking();
        journal.Turn(lines);
    }
    void ExpectWhole(const RecordingLines& got) {
        ASSERT_EQ(got.Count(), 3u);
        for (std::size_t line = 0; line < 3; ++line)
            ExpectLineRecords(got.Log(line), line, counts[line]);
        EXPECT_EQ(got.Info(1).widgetSerial, "univers 2");
        EXPECT_EQ(got.Info(2).widgetSerial, "univers 3");
        EXPECT_EQ(got.Info(2).widgetDescription, "OLA");
        EXPECT_EQ(got.Info(0).widgetSerial, "TAV00001");
        EXPECT_EQ(got.Events(2).Events(), lines.Events(2).Events());
        EXPECT_EQ(got.Intervals(2).bins, lines.Intervals(2).bins);
        EXPECT_EQ(got.Events(1).Total(), 0u);
        EXPECT_EQ(got.Events(0).Total(), 0u);
    }
};

// The lines read into a set of their own.
struct ReadLines {
    FrameLog log;
    RecordingInfo info;
    EventLog events;
    FrameIntervals intervals;
    RecordingLines lines{log, info, events, intervals};
};

TEST_F(JournalLinesTest, ThreeLinesComeBackWholeClosedAndAfterACrash) {
    TakeAll();
    JournalTestAccess::Drain(journal);
    CopyFile(journal.Path(), crashed);  // killed here: no end block
    lines.Log(0).FinishPacking();
    journal.End(lines);
    // Closed, every line's last chunk written: no records block of any line is left on disk.
    const std::string closed = ReadWhole(journal.Path());
    for (const Found& b : Blocks(closed, header))
        EXPECT_NE(b.kind == 'L' ? closed[b.at + 26] : b.kind, 'R');

    for (const std::string& path : {journal.Path(), crashed}) {
        SCOPED_TRACE(path);
        ReadLines read;
        JournalSummary s;
        ASSERT_TRUE(OpenJournalIntoLines(path, read.lines, &s).ok());
        ExpectWhole(read.lines);
        EXPECT_EQ(s.lines, 3u);
        EXPECT_EQ(s.records, counts[0]);
        EXPECT_EQ(s.moreRecords, counts[1] + counts[2]);
        EXPECT_EQ(s.lostRecords, 0u);
    }
    // Recovered: closed as it stands, listed with its lines, and read whole again.
    JournalSummary s;
    ASSERT_TRUE(ScanJournal(crashed, s).ok());
    EXPECT_FALSE(s.closed);
    {
        const int fd = open(crashed.c_str(), O_RDWR);
        ASSERT_TRUE(CloseAbandonedJournal(fd, s).ok());
        JournalSummary listed;
        ASSERT_TRUE(ReadClosedJournal(fd, listed).ok());
        EXPECT_EQ(listed.lines, 3u);
        EXPECT_EQ(listed.records, counts[0]);
        close(fd);
    }
    ReadLines read;
    ASSERT_TRUE(OpenJournalIntoLines(crashed, read.lines, &s).ok());
    EXPECT_TRUE(s.closed);
    ExpectWhole(read.lines);
    // A reader of line 0 alone skips the other lines' blocks.
    FrameLog alone;
    RecordingInfo got;
    ASSERT_TRUE(OpenJournalIntoLog(crashed, alone, got).ok());
    ExpectLineRecords(alone, 0, counts[0]);
}

// The lines share line 0's budget: a journal whose lines each fit it but not together is
// refused, the lines held left as they were.
TEST_F(JournalLinesTest, TheLinesShareOneBudget) {
    TakeAll();
    lines.Log(0).FinishPacking();
    journal.End(lines);
    ReadLines read;
    read.lines.Add();
    read.log.SetBudget(std::size_t{6} << 20);  // each line takes about 4.3 MB
    JournalSummary s;
    EXPECT_EQ(OpenJournalIntoLines(journal.Path(), read.lines, &s).error, FileError::TooLarge);
    EXPECT_EQ(read.lines.Count(), 2u);
    EXPECT_EQ(read.log.Size(), 0u);
    read.log.SetBudget(std::size_t{16} << 20);
    ASSERT_TRUE(OpenJournalIntoLines(journal.Path(), read.lines, &s).ok());
    ExpectWhole(read.lines);
}

// Each records or chunk block damaged in turn, of whichever line: that line keeps its records
// before it, exactly, and says the others cut; the other lines, whose blocks come before and
// after it, are whole.
TEST_F(JournalLinesTest, ADamagedBlockOfOneLineCutsThatLineAlone) {
    TakeAll();
    JournalTestAccess::Drain(journal);
    const std::string whole = ReadWhole(journal.Path());
    std::vector<std::size_t> damaged(3);
    std::vector<std::size_t> cut(3);
    for (const Found& b : Blocks(whole, header)) {
        const bool lineBlock = b.kind == 'L';
        const std::size_t line = lineBlock ? static_cast<std::size_t>(whole[b.at + 24]) : 0;
        const char kind = lineBlock ? whole[b.at + 26] : b.kind;
        if (kind != 'C' && kind != 'R') continue;
        SCOPED_TRACE("line " + std::to_string(line) + " block at " + std::to_string(b.at) + " " +
                     kind);
        std::string bytes = whole;
        bytes[b.at + 24 + b.size / 2 + 2] ^= 0x10;
        WriteWhole(crashed, bytes);
        ReadLines read;
        JournalSummary s;
        ASSERT_TRUE(OpenJournalIntoLines(crashed, read.lines, &s).ok());
        ASSERT_EQ(read.lines.Count(), 3u);
        for (std::size_t other = 0; other < 3; ++other)
            if (other != line) ExpectLineRecords(read.lines.Log(other), other, counts[other]);
        const std::size_t kept = read.lines.Log(line).Size();
        ExpectLineRecords(read.lines.Log(line), line, kept);
        EXPECT_EQ(kept + s.lostRecords, counts[line]);
        if (kept < counts[line]) ++cut[line];
        ++damaged[line];
    }
    for (std::size_t line = 0; line < 3; ++line) {
        EXPECT_GT(damaged[line], 0u) << "line " << line;
        EXPECT_GT(cut[line], damaged[line] / 2) << "line " << line;
    }
}

// Whole blocks this reader cannot place in a line are skipped, the lines read as they were:
// a line header outside a line block, and line blocks naming no line or no kind a line has.
TEST_F(JournalLinesTest, WholeBlocksOfNoLineAreSkipped) {
    TakeAll();
    lines.Log(0).FinishPacking();
    journal.End(lines);
    const std::string whole = ReadWhole(journal.Path());
    const auto line = [](std::uint16_t n, char kind) {
        return std::string{static_cast<char>(n & 0xFF), static_cast<char>(n >> 8), kind, '\0'} +
               "later";
    };
    for (const std::string& foreign :
         {MakeBlock('H', 0, 0, whole.substr(0, header)), MakeBlock('L', 0, 0, line(0, 'C')),
          MakeBlock('L', 0, 0, line(64, 'R')), MakeBlock('L', 0, 0, line(1, 'E')),
          MakeBlock('L', 0, 0, line(2, 'X'))}) {
        SCOPED_TRACE(foreign.substr(24, 3));
        WriteWhole(crashed, whole.substr(0, header) + foreign + whole.substr(header));
        ReadLines read;
        JournalSummary s;
        ASSERT_TRUE(OpenJournalIntoLines(crashed, read.lines, &s).ok());
        EXPECT_TRUE(s.closed);
        ExpectWhole(read.lines);
    }
}

// A capture of one line journals the bytes a capture of its log alone always did.
TEST_F(JournalLinesTest, OneLineIsTheJournalItAlwaysWas) {
    lines.DropMore();
    counts = {kK + 3000, 0, 0};
    Journal alone;
    JournalTestAccess::SetRecordsEvery(alone, 0);
    JournalTestAccess::SetIntervalsEvery(alone, 0);
    FrameLog same;
    ASSERT_TRUE(alone.Begin(folder, first, "0.1.0"));
    for (std::size_t i = 0; i < counts[0]; ++i) {
        *log.AppendSnapshot() = LineRecord(0, i);
        *same.AppendSnapshot() = LineRecord(0, i);
        if (i % 500 == 499) {
            LinesTurn();
            same.FinishPacking();
            alone.Turn(same, events, intervals);
        }
    }
    log.FinishPacking();
    same.FinishPacking();
    journal.End(lines);
    alone.End(same, events, intervals);
    const std::string bytes = ReadWhole(journal.Path());
    const std::string before = ReadWhole(alone.Path());
    ASSERT_EQ(bytes.size(), before.size());
    const auto differs = std::mismatch(bytes.begin(), bytes.end(), before.begin());
    EXPECT_EQ(differs.first, bytes.end()) << "differs at " << differs.first - bytes.begin();
    const std::vector<Found> blocks = Blocks(bytes, header);
    for (const Found& b : blocks) EXPECT_NE(b.kind, 'L');
    // The end block as a one-line journal always ended: zero after the last record's time.
    ASSERT_EQ(blocks.back().kind, 'E');
    EXPECT_EQ(
        file_bytes::Get(
            reinterpret_cast<const std::uint8_t*>(bytes.data()) + blocks.back().at + 24 + 12, 4),
        0u);
}

}  // namespace
}  // namespace tavrel::test
