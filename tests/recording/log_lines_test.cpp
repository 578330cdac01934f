// A recording of several lines saved and opened back: every line with its records, source,
// events and intervals; a damaged section of a later line refuses the file and leaves every
// line in memory as it was; a show file of several universes opens as a line each; the lines
// read share one budget.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "recording/log_file.h"
#include "tests/recording/file_bytes.h"

namespace tavrel {
namespace {

using test::JoinSections;
using test::Le32;
using test::RawSection;
using test::SetLe;
using test::SplitSections;

// The recording in memory as the program holds it: line 0 its own members, the others added.
struct Held {
    FrameLog log;
    RecordingInfo info;
    EventLog events;
    FrameIntervals intervals;
    RecordingLines lines{log, info, events, intervals};
};

LineEvent NthEvent(std::size_t i, std::size_t line) {
    LineEvent e;
    e.timeMs = static_cast<std::int32_t>(i * 41 + line);
    e.kind = static_cast<LineEventKind>(1 + (i + line) % kEventKinds);
    e.channel = e.kind == LineEventKind::Flicker ? static_cast<std::uint16_t>(1 + i % 512) : 0;
    e.to = static_cast<std::int32_t>(i * 3 + line);
    e.count = static_cast<std::uint32_t>(i + 100 * line);
    return e;
}

FrameSnapshot NthRecord(std::size_t i, std::size_t line) {
    FrameSnapshot s{};
    s.levels[1] = static_cast<std::uint8_t>(i);
    s.levels[2] = static_cast<std::uint8_t>(line);
    s.levels[100 + line] = static_cast<std::uint8_t>(i * 7);
    s.slotCount = static_cast<std::uint16_t>(line == 2 ? 25 : kSlots);
    s.timeMs = static_cast<std::int32_t>(i * 22 + line * 5);
    return s;
}

struct LineShape {
    std::size_t records;
    std::size_t events;
    bool timed;
    LineSourceKind source;
    std::uint32_t universe;
};

// Line 0 past a packed chunk; line 1 an OLA universe; line 2 short frames, nothing found.
const LineShape kShapes[] = {{FrameLog::kChunkRecords + 40, 70, true, LineSourceKind::Widget, 0},
                             {500, 25, true, LineSourceKind::OlaUniverse, 7},
                             {30, 0, false, LineSourceKind::Widget, 0}};

void Fill(Held& h) {
    for (std::size_t line = 0; line < std::size(kShapes); ++line) {
        const LineShape& shape = kShapes[line];
        if (line > 0) {
            ASSERT_NE(h.lines.Add(), nullptr);
        }
        RecordingInfo& info = h.lines.Info(line);
        info.mode = RecordingMode::Raw;
        info.startUtcMs = 1'700'000'000'000;
        info.source = shape.source;
        info.widgetDescription = shape.universe != 0 ? "OLA univers 7 · Scène" : "DMX USB PRO";
        info.widgetSerial = "SN" + std::to_string(line);
        if (shape.universe != 0) info.universe = shape.universe;
        for (std::size_t i = 0; i < shape.records; ++i) {
            *h.lines.Log(line).AppendSnapshot() = NthRecord(i, line);
            if (shape.timed && i > 0) h.lines.Intervals(line).Add(22);
        }
        for (std::size_t i = 0; i < shape.events; ++i) h.lines.Events(line).Add(NthEvent(i, line));
    }
}

std::string Saved(const Held& h) {
    StringSink out;
    EXPECT_TRUE(WriteLog(out, h.lines, "test").ok());
    return out.text;
}

FileResult Read(const std::string& bytes, Held& into, OpenedFile* opened = nullptr) {
    MemorySource in(bytes.data(), bytes.size());
    return ReadIntoLines(in, into.lines, opened);
}

// Marks that say the recording held before is still there, untouched.
void HoldTwoMarkedLines(Held& h) {
    h.log.AppendSnapshot()->levels[9] = 99;
    h.info.widgetSerial = "KEPT";
    h.events.Add(NthEvent(3, 0));
    RecordedLine* more = h.lines.Add();
    ASSERT_NE(more, nullptr);
    more->log.AppendSnapshot()->levels[9] = 98;
    more->info.widgetSerial = "KEPT TOO";
}

void ExpectTwoMarkedLines(const Held& h) {
    ASSERT_EQ(h.lines.Count(), 2u);
    EXPECT_TRUE(h.log.Size() == 1 && h.log.At(0).levels[9] == 99 && h.info.widgetSerial == "KEPT");
    EXPECT_EQ(h.events.Size(), 1u);
    const FrameLog& more = h.lines.Log(1);
    EXPECT_TRUE(more.Size() == 1 && more.At(0).levels[9] == 98 &&
                h.lines.Info(1).widgetSerial == "KEPT TOO");
}

TEST(LogLinesTest, EveryLineComesBackWithItsSourceEventsAndIntervals) {
    Held saved;
    Fill(saved);
    Held opened;
    HoldTwoMarkedLines(opened);
    opened.lines.Add();  // three lines held before, of other records
    OpenedFile file;
    const FileResult r = Read(Saved(saved), opened, &file);
    ASSERT_TRUE(r.ok()) << FileErrorName(r.error) << " at " << r.where;
    EXPECT_EQ(file.header.lineCount, 3);
    ASSERT_EQ(opened.lines.Count(), 3u);
    for (std::size_t line = 0; line < 3; ++line) {
        SCOPED_TRACE(line);
        const FrameLog& log = opened.lines.Log(line);
        ASSERT_EQ(log.Size(), kShapes[line].records);
        for (std::size_t i = 0; i < log.Size(); ++i) {
            const FrameSnapshot want = NthRecord(i, line);
            ASSERT_TRUE(log.At(i).levels == want.levels && log.At(i).timeMs == want.timeMs &&
                        log.At(i).slotCount == want.slotCount)
                << "record " << i;
        }
        const RecordingInfo& info = opened.lines.Info(line);
        const RecordingInfo& want = saved.lines.Info(line);
        EXPECT_EQ(info.mode, RecordingMode::Raw);
        EXPECT_EQ(info.startUtcMs, want.startUtcMs);
        EXPECT_EQ(info.source, want.source);
        EXPECT_EQ(info.universe, want.universe);
        EXPECT_EQ(info.widgetDescription, want.widgetDescription);
        EXPECT_EQ(info.widgetSerial, want.widgetSerial);
        EXPECT_EQ(opened.lines.Events(line).Events(), saved.lines.Events(line).Events());
        EXPECT_EQ(opened.lines.Events(line).Total(), kShapes[line].events);
        EXPECT_EQ(opened.lines.Intervals(line).count, saved.lines.Intervals(line).count);
        EXPECT_EQ(opened.lines.Intervals(line).bins, saved.lines.Intervals(line).bins);
    }
    EXPECT_EQ(file.events.Total(), 0u);  // the events are in the lines
}

TEST(LogLinesTest, TheReadersCapHoldsForEveryLine) {
    Held saved;
    Fill(saved);
    Held opened;
    opened.events.SetCap(10);
    ASSERT_TRUE(Read(Saved(saved), opened).ok());
    EXPECT_EQ(opened.lines.Events(0).Size(), 10u);
    EXPECT_EQ(opened.lines.Events(1).Size(), 10u);
    EXPECT_EQ(opened.lines.Events(1).Total(), kShapes[1].events);  // the rest counted
}

TEST(LogLinesTest, ADamagedSectionOfALaterLineRefusesTheFileAndMemoryStays) {
    Held saved;
    Fill(saved);
    const std::string good = Saved(saved);
    const std::string header = good.substr(0, Le32(good, 12));
    using Sections = std::vector<RawSection>;
    // The first section of line 2 (its identity), then its chunk.
    const Sections all = SplitSections(good);
    std::size_t line2 = 0;
    while (line2 < all.size() && !(all[line2].kind == kLineSection && all[line2].line == 2))
        ++line2;
    ASSERT_LT(line2 + 1, all.size());
    ASSERT_EQ(all[line2 + 1].kind, kChunkSection);
    const std::size_t chunk = line2 + 1;
    const std::pair<const char*, std::function<void(Sections&, FileError&)>> cases[] = {
        {"a chunk that does not unpack",
         [&](Sections& s, FileError& e) {
             s[chunk].payload[20] ^= 0x5a;
             e = FileError::ChunkRejected;
         }},
        {"a chunk short of its records",
         [&](Sections& s, FileError& e) {
             SetLe(s[line2].payload, 8, kShapes[2].records + 1, 8);
             e = FileError::ChunkRejected;  // a chunk before the last must be whole
         }},
        {"an identity of an unknown source",
         [&](Sections& s, FileError& e) {
             s[line2].payload[0] = 9;
             e = FileError::BadSection;
         }},
        {"no identity for line 2",
         [&](Sections& s, FileError& e) {
             s.erase(s.begin() + static_cast<std::ptrdiff_t>(line2));
             e = FileError::BadSection;
         }},
        {"events that do not decode",
         [&](Sections& s, FileError& e) {
             s.insert(s.begin() + static_cast<std::ptrdiff_t>(chunk + 1),
                      RawSection{kEventsSection, 2, std::string(12, '\1')});
             e = FileError::BadEvents;
         }},
    };
    for (const auto& [what, change] : cases) {
        Sections sections = all;
        FileError want = FileError::None;
        change(sections, want);
        Held opened;
        HoldTwoMarkedLines(opened);
        const FileResult r = Read(JoinSections(header, sections), opened);
        EXPECT_EQ(r.error, want) << what << ": " << FileErrorName(r.error);
        ExpectTwoMarkedLines(opened);
    }
    // A flipped byte of line 2's chunk, past its section's checksum.
    std::string flipped = good;
    std::size_t at = header.size();
    for (std::size_t i = 0; i < chunk; ++i) at += 12 + all[i].payload.size();
    flipped[at + 12 + 6] ^= 1;
    Held opened;
    HoldTwoMarkedLines(opened);
    EXPECT_EQ(Read(flipped, opened).error, FileError::SectionChecksum);
    ExpectTwoMarkedLines(opened);
}

TEST(LogLinesTest, ARecordingOfOneLineDropsTheLinesHeldBefore) {
    Held one;
    *one.log.AppendSnapshot() = NthRecord(1, 0);
    Held opened;
    HoldTwoMarkedLines(opened);
    ASSERT_TRUE(Read(Saved(one), opened).ok());
    EXPECT_EQ(opened.lines.Count(), 1u);
    EXPECT_EQ(opened.log.At(0).levels, NthRecord(1, 0).levels);
    EXPECT_EQ(opened.events.Total(), 0u);
}

// As the peer's recorder writes several universes: interleaved, 0 between frames that came
// together. Each universe a line, in the order they first appear, on one time base.
TEST(LogLinesTest, AShowFileOfSeveralUniversesOpensAsALineEach) {
    const std::string show =
        "OLA Show\n"
        "4 1,2,3\n0\n"
        "9 10,20\n25\n"
        "4 1,2,4\n0\n"
        "9 10,21\n0\n"
        "2 255\n30\n"
        "4 5,5,5\n";
    Held opened;
    HoldTwoMarkedLines(opened);
    OpenedFile file;
    ASSERT_TRUE(Read(show, opened, &file).ok());
    EXPECT_TRUE(file.show);
    ASSERT_EQ(opened.lines.Count(), 3u);
    const std::uint32_t universes[] = {4, 9, 2};
    const std::vector<std::vector<std::int32_t>> times = {{0, 25, 55}, {0, 25}, {25}};
    for (std::size_t line = 0; line < 3; ++line) {
        SCOPED_TRACE(line);
        EXPECT_EQ(opened.lines.Info(line).universe, universes[line]);
        EXPECT_EQ(opened.lines.Info(line).startUtcMs, kUnknownStart);
        const FrameLog& log = opened.lines.Log(line);
        ASSERT_EQ(log.Size(), times[line].size());
        for (std::size_t i = 0; i < log.Size(); ++i) EXPECT_EQ(log.At(i).timeMs, times[line][i]);
    }
    EXPECT_EQ(opened.lines.Log(1).At(1).levels[2], 21);
    EXPECT_EQ(opened.lines.Log(2).At(0).slotCount, 2);
    EXPECT_EQ(file.summary.skippedFrames, 0u);
    // Saved as a recording, each line stays the universe it was read from.
    Held again;
    ASSERT_TRUE(Read(Saved(opened), again).ok());
    for (std::size_t line = 0; line < 3; ++line) {
        EXPECT_EQ(again.lines.Info(line).source, LineSourceKind::OlaUniverse);
        EXPECT_EQ(again.lines.Info(line).universe, universes[line]);
    }
}

TEST(LogLinesTest, UniversesPastTheLastLineAreSkippedAndCounted) {
    std::string show = "OLA Show\n";
    for (std::uint32_t u = 1; u <= kMaxLines + 3; ++u)
        show += (u > 1 ? "0\n" : "") + std::to_string(u) + " " + std::to_string(u) + "\n";
    show += "0\n1 77\n";
    Held opened;
    OpenedFile file;
    ASSERT_TRUE(Read(show, opened, &file).ok());
    ASSERT_EQ(opened.lines.Count(), kMaxLines);
    EXPECT_EQ(opened.lines.Info(kMaxLines - 1).universe, kMaxLines);
    EXPECT_EQ(opened.lines.Log(kMaxLines - 1).At(0).levels[1], kMaxLines);
    EXPECT_EQ(opened.log.Size(), 2u);
    EXPECT_EQ(file.summary.skippedFrames, 3u);
    // Whoever holds one line gets the first universe alone.
    FrameLog log;
    RecordingInfo info;
    MemorySource in(show.data(), show.size());
    ASSERT_TRUE(ReadIntoLog(in, log, info, &file).ok());
    EXPECT_EQ(log.Size(), 2u);
    EXPECT_EQ(file.summary.skippedFrames, kMaxLines + 2);
}

}  // namespace
}  // namespace tavrel

namespace tavrel {
namespace {

// Each line alone fits the budget, both do not: the lines read share one budget, as a capture's
// lines do, whether from a recording or a show file.
TEST(LogLinesTest, TheLinesReadShareOneBudget) {
    Held saved;
    ASSERT_NE(saved.lines.Add(), nullptr);
    std::string show = "OLA Show\n";
    for (std::size_t line = 0; line < 2; ++line) {
        for (std::size_t i = 0; i < 10; ++i)
            *saved.lines.Log(line).AppendSnapshot() = NthRecord(i, line);
        show += (line > 0 ? "0\n" : "") + std::to_string(line + 1) + " 1,2,3\n";
    }
    const std::size_t oneLine = saved.log.BytesHeld();
    for (const std::string& bytes : {Saved(saved), show}) {
        Held tight;
        HoldTwoMarkedLines(tight);
        tight.log.SetBudget(oneLine + oneLine / 2);
        EXPECT_EQ(Read(bytes, tight).error, FileError::TooLarge)
            << bytes.substr(0, 8);  // which file
        ExpectTwoMarkedLines(tight);
        Held enough;
        enough.log.SetBudget(3 * oneLine);
        EXPECT_TRUE(Read(bytes, enough).ok());
        EXPECT_EQ(enough.lines.Count(), 2u);
    }
}

}  // namespace
}  // namespace tavrel
