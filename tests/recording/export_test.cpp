// Exports of the log: the exact text of each format on a small log, and large exports read
// back and compared with the log they came from.
#include "recording/export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "recording/log_file.h"
#include "recording/show_file.h"
#include "tests/recording/ola_peer.h"
#include "tests/recording/temp_folder.h"

namespace tavrel {
namespace {

using test::ReadWhole;
using test::TempFolder;

// Appends one record to the log. Slot 0 is the start code and slots 1 to 512 are the channels, so
// a slotCount of 25 means the start code and 24 channels; a slotCount of 0 marks a full snapshot.
FrameSnapshot& Add(FrameLog& log, std::int32_t timeMs, std::uint16_t slotCount,
                   std::initializer_list<std::pair<int, int>> slots, std::uint8_t status = 0) {
    FrameSnapshot& s = *log.AppendSnapshot();
    s.timeMs = timeMs;
    s.slotCount = slotCount;
    s.status = status;
    for (auto [slot, level] : slots) s.levels[slot] = static_cast<std::uint8_t>(level);
    return s;
}

// A full snapshot, an alternate start code, a short frame, a frame the widget flagged, and a
// snapshot repeated in the same millisecond.
void SmallLog(FrameLog& log) {
    Add(log, 0, 0, {{1, 255}, {512, 7}});
    Add(log, 25, 3, {{0, 0xCC}, {1, 1}, {2, 2}});
    Add(log, 30, 25, {{1, 9}, {24, 4}});
    Add(log, 35, 513, {{1, 77}, {512, 1}}, 2);
    Add(log, 40, 0, {{1, 255}, {3, 10}, {512, 7}});
    // The repeat changes no level, so it adds nothing to the changes, but the show file still gets
    // it as a frame after a delay of 0.
    Add(log, 40, 0, {{1, 255}, {3, 10}, {512, 7}});
}

std::string Export(FrameLog& log, ExportFormat format) {
    StringSink out;
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_TRUE(ExportLog(log, format, out).ok());
    return out.text;
}

// getline gives no part after a final separator: a text ending in a newline yields no empty last
// row, but a row ending in commas loses its last empty field. CSV rows are therefore compared as
// whole strings, and only the header is counted by fields.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
    return parts;
}

// The slots a record holds as they came.
std::size_t Carried(const FrameSnapshot& s) {
    return s.slotCount == 0 ? kSlots : s.slotCount;
}

// Channels 1 to slots - 1 of a snapshot, comma-separated.
std::string Levels(const FrameSnapshot& s, std::size_t slots = kSlots) {
    // Starts at 1 to leave out the start code, and puts commas only between levels: 3 slots
    // holding 1 and 2 give "1,2".
    std::string t;
    for (std::size_t c = 1; c < slots; ++c)
        t += std::to_string(s.levels[c]) + (c + 1 < slots ? "," : "");
    return t;
}

// The CSV row a record must give: the channels it did not carry are empty fields.
std::string CsvRowOf(const FrameSnapshot& s) {
    const std::size_t slots = Carried(s);
    return "1," + std::to_string(s.timeMs) + "," + std::to_string(s.levels[0]) + "," +
           std::to_string(s.status) + "," + std::to_string(slots) + "," + Levels(s, slots) +
           std::string(kSlots - slots, ',');
}

TEST(ExportTest, CsvRowsSayStatusAndSlotsAndLeaveUncarriedChannelsEmpty) {
    FrameLog log;
    SmallLog(log);
    const std::vector<std::string> rows = Split(Export(log, ExportFormat::Csv), '\n');
    ASSERT_EQ(rows.size(), 7u);
    const std::vector<std::string> header = Split(rows[0], ',');
    ASSERT_EQ(header.size(), 517u);
    EXPECT_EQ(rows[0].substr(0, 45), "line,time_ms,start_code,status,slots,ch1,ch2,");
    EXPECT_EQ(header[516], "ch512");
    EXPECT_EQ(rows[1].substr(0, 20), "1,0,0,0,513,255,0,0,");
    EXPECT_EQ(rows[2], "1,25,204,0,3,1,2" + std::string(510, ','));
    std::string shortLevels = "9,";
    for (int c = 2; c < 24; ++c) shortLevels += "0,";
    shortLevels += "4";
    EXPECT_EQ(rows[3], "1,30,0,0,25," + shortLevels + std::string(488, ','));
    EXPECT_EQ(rows[4].substr(0, 17), "1,35,0,2,513,77,0");
    EXPECT_TRUE(rows[4].ends_with(",0,1")) << rows[4].substr(rows[4].size() - 10);
    for (std::size_t i = 0; i < log.Size(); ++i) EXPECT_EQ(rows[i + 1], CsvRowOf(log.At(i))) << i;
}

TEST(ExportTest, ChangesComeFromCarriedSlotsOfUnflaggedFrames) {
    FrameLog log;
    SmallLog(log);
    // The short frame changes nothing past its 24 channels; the flagged frame is no change.
    EXPECT_EQ(Export(log, ExportFormat::CsvChanges),
              "line,time_ms,channel,level\n"
              "1,0,1,255\n1,0,512,7\n"
              "1,25,0,204\n1,25,1,1\n1,25,2,2\n"
              "1,30,0,0\n1,30,1,9\n1,30,2,0\n1,30,24,4\n"
              "1,40,1,255\n1,40,3,10\n1,40,24,0\n");
}

TEST(ExportTest, ShowFileHasTheCarriedChannelsOfUnflaggedDimmerFramesOnly) {
    FrameLog log;
    SmallLog(log);
    const std::string full = "1 " + Levels(log.At(4)) + "\n";
    EXPECT_EQ(Export(log, ExportFormat::OlaShow), "OLA Show\n1 " + Levels(log.At(0)) + "\n30\n1 " +
                                                      Levels(log.At(2), 25) + "\n10\n" + full +
                                                      "0\n" + full);
    EXPECT_EQ(Levels(log.At(2), 25), "9,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,4");
    // Another universe: on every frame line, and nowhere else.
    StringSink out;
    ASSERT_TRUE(ExportLog(log, ExportFormat::OlaShow, out, {}, 4000000000u).ok());
    EXPECT_EQ(out.text, "OLA Show\n4000000000 " + Levels(log.At(0)) + "\n30\n4000000000 " +
                            Levels(log.At(2), 25) + "\n10\n4000000000 " + Levels(log.At(4)) +
                            "\n0\n4000000000 " + Levels(log.At(4)) + "\n");
}

TEST(ExportTest, EmptyLogsGiveTheHeadersOnly) {
    FrameLog log;
    EXPECT_EQ(Export(log, ExportFormat::CsvChanges), "line,time_ms,channel,level\n");
    EXPECT_EQ(Export(log, ExportFormat::OlaShow), "OLA Show\n");
    EXPECT_EQ(Split(Export(log, ExportFormat::Csv), '\n').size(), 1u);
}

// Many records over several chunks of the log: random levels, some alternate start codes,
// full snapshots and frames of any length, some flagged, times that always move on.
void RandomLog(FrameLog& log, int records) {
    // A fixed seed gives the same log on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::int32_t t = 0;
    for (int i = 0; i < records; ++i) {
        FrameSnapshot& s = *log.AppendSnapshot();
        // A step of 1 to 50 ms, never 0: the replay in the large test tells records apart by their
        // time alone.
        t += 1 + static_cast<std::int32_t>(random() % 50);
        s.timeMs = t;
        // About one record in three is a full snapshot; the others have 2 to 513 slots, so at
        // least one channel comes with the start code.
        s.slotCount = random() % 3 == 0 ? 0 : static_cast<std::uint16_t>(2 + random() % 512);
        const int slots = s.slotCount == 0 ? kSlots : s.slotCount;
        // Strides of 1 to 40 slots touch only some of the channels, which leaves many at the same
        // level from one record to the next.
        for (int c = 1 + static_cast<int>(random() % 40); c < slots; c += 1 + random() % 40)
            s.levels[c] = static_cast<std::uint8_t>(random());
        if (random() % 10 == 0) s.levels[0] = static_cast<std::uint8_t>(1 + random() % 255);
        // Only frames with a length of their own are flagged, with a status of 1 to 3; full
        // snapshots keep theirs.
        if (s.slotCount != 0 && random() % 10 == 0) s.status = 1 + random() % 3;
    }
}

bool SameSlots(const FrameSnapshot& a, const FrameSnapshot& b, std::size_t slots) {
    return std::equal(a.levels.begin(), a.levels.begin() + slots, b.levels.begin());
}

TEST(ExportTest, LargeExportsReadBackAsTheLog) {
    FrameLog log;
    RandomLog(log, 10000);
    // The CSV, row by row.
    const std::vector<std::string> rows = Split(Export(log, ExportFormat::Csv), '\n');
    ASSERT_EQ(rows.size(), log.Size() + 1);
    // The changes, replayed onto a snapshot that starts all zero.
    const std::vector<std::string> changes = Split(Export(log, ExportFormat::CsvChanges), '\n');
    FrameSnapshot replay{};
    std::size_t next = 1;
    // The show file, through the show-file reader.
    StringSink show;
    ASSERT_TRUE(ExportLog(log, ExportFormat::OlaShow, show).ok());
    std::vector<FrameSnapshot> shown;
    MemorySource in(show.text.data(), show.text.size());
    ASSERT_TRUE(ReadShow(in, [&](const FrameSnapshot& s) {
                    shown.push_back(s);
                    return true;
                }).ok());
    std::size_t shownAt = 0;
    std::int32_t firstShownMs = -1;
    log.Rewind();
    for (std::size_t i = 1; log.MoveNext(); ++i) {
        const FrameSnapshot& s = log.CurrentSnapshot();
        ASSERT_EQ(rows[i], CsvRowOf(s));
        for (; next < changes.size(); ++next) {
            const std::vector<std::string> f = Split(changes[next], ',');
            ASSERT_EQ(f[0], "1");
            if (std::stoi(f[1]) != s.timeMs) break;
            ASSERT_EQ(s.status, 0) << "a flagged frame gave a change, record " << i;
            replay.levels[std::stoi(f[2])] = static_cast<std::uint8_t>(std::stoi(f[3]));
        }
        if (s.status != 0) continue;
        ASSERT_TRUE(SameSlots(replay, s, Carried(s))) << "record " << i;
        if (s.levels[0] != 0) continue;
        ASSERT_LT(shownAt, shown.size());
        if (firstShownMs < 0) firstShownMs = s.timeMs;
        // The show's times count from its first frame; each line keeps the frame's length.
        EXPECT_EQ(shown[shownAt].timeMs, s.timeMs - firstShownMs);
        EXPECT_EQ(shown[shownAt].slotCount, Carried(s));
        EXPECT_TRUE(SameSlots(shown[shownAt], s, Carried(s))) << "record " << i;
        ++shownAt;
    }
    EXPECT_EQ(next, changes.size());
    EXPECT_EQ(shownAt, shown.size());
}

// The peer's own reader takes the show file: every frame of the show, short ones included, on
// the universe the recording came from; a show read back and exported again keeps it.
TEST(ExportTest, ThePeersRecorderVerifiesTheShowFileOnItsUniverse) {
    if (std::system("command -v ola_recorder >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ola_recorder is not installed (Debian package ola)";
    FrameLog log;
    SmallLog(log);
    RandomLog(log, 3000);
    std::size_t frames = 0;
    for (std::size_t i = 0; i < log.Size(); ++i) {
        const FrameSnapshot& s = log.At(i);
        frames += s.status == 0 && s.levels[0] == 0 ? 1 : 0;
    }
    TempFolder folder;
    // A widget's recording on the default; OLA's universe 0, an ordinary one and the last.
    for (const std::optional<std::uint32_t> universe :
         {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{0},
          std::optional<std::uint32_t>{7}, std::optional<std::uint32_t>{4294967295u}}) {
        const std::string number = std::to_string(universe.value_or(1));
        const std::string show = folder.File("out-" + number + ".show");
        ASSERT_TRUE(universe ? ExportToFile(log, ExportFormat::OlaShow, show, {}, FileOps::System(),
                                            *universe)
                                   .ok()
                             : ExportToFile(log, ExportFormat::OlaShow, show).ok());
        const std::string heard = "Universe " + number + ": " + std::to_string(frames) + " frames";
        auto [said, status] = test::Verify(show);
        EXPECT_EQ(status, 0) << said;
        EXPECT_NE(said.find(heard), std::string::npos) << said;
        EXPECT_EQ(said.find("invalid"), std::string::npos) << said;

        // Opened as the program opens a file, then exported with what it says of itself.
        FrameLog opened;
        RecordingInfo info;
        ASSERT_TRUE(OpenIntoLog(show, opened, info).ok());
        EXPECT_EQ(info.universe, universe.value_or(1));
        const std::string again = folder.File("again-" + number + ".show");
        ASSERT_TRUE(ExportToFile(opened, ExportFormat::OlaShow, again, {}, FileOps::System(),
                                 info.universe.value_or(kWidgetShowUniverse))
                        .ok());
        std::tie(said, status) = test::Verify(again);
        EXPECT_EQ(status, 0) << said;
        EXPECT_NE(said.find(heard), std::string::npos) << said;
        EXPECT_EQ(ReadWhole(again), ReadWhole(show));
    }
}

// The peer's player sends each frame of the show as it was captured, short ones at their
// length; flagged frames and other start codes never reach the line.
TEST(ExportTest, ThePeersPlayerSendsTheCarriedFrames) {
    if (const std::string missing = test::PeerMissing(); !missing.empty()) GTEST_SKIP() << missing;
    FrameLog log;
    Add(log, 0, 25, {{1, 9}, {24, 4}});
    Add(log, 40, 513, {{1, 77}, {512, 1}}, 2);  // flagged
    Add(log, 60, 0, {{1, 255}, {3, 10}, {512, 7}});
    Add(log, 80, 3, {{0, 0xCC}, {1, 1}, {2, 2}});  // RDM
    Add(log, 150, 4, {{1, 5}, {3, 6}});
    Add(log, 200, 513, {{2, 200}, {511, 3}});
    TempFolder folder;
    test::ShareWithOlad(folder);
    ASSERT_TRUE(ExportToFile(log, ExportFormat::OlaShow, folder.File("out.show")).ok());
    const test::PeerRun run = test::PlayAndRecord(folder, "1");
    if (!run.skip.empty()) GTEST_SKIP() << run.skip;
    EXPECT_TRUE(run.ok) << run.logs;
    const std::string text = ReadWhole(folder.File("heard.show"));
    std::vector<FrameSnapshot> heard;
    MemorySource in(text.data(), text.size());
    ASSERT_TRUE(ReadShow(in,
                         [&](const FrameSnapshot& s) {
                             heard.push_back(s);
                             return true;
                         })
                    .ok())
        << text;
    const std::size_t sent[] = {0, 2, 4, 5};
    ASSERT_GE(heard.size(), std::size(sent) + 1) << text;  // the first round, and more
    for (std::size_t k = 0; k < std::size(sent); ++k) {
        const FrameSnapshot& want = log.At(sent[k]);
        EXPECT_EQ(heard[k].slotCount, Carried(want)) << "frame " << k;
        EXPECT_TRUE(SameSlots(heard[k], want, Carried(want))) << "frame " << k;
    }
}

TEST(ExportTest, ProgressCountsRecordsAndACancelLeavesNoFile) {
    FrameLog log;
    RandomLog(log, 10000);
    std::vector<std::uint64_t> seen;
    StringSink out;
    ASSERT_TRUE(ExportLog(log, ExportFormat::Csv, out, [&](auto done, auto total) {
                    EXPECT_EQ(total, 10000u);
                    seen.push_back(done);
                    return true;
                }).ok());
    // One call per 4096 records and a last one for the remaining 1808, so the final count equals
    // the total.
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{4096, 8192, 10000}));
    TempFolder folder;
    for (ExportFormat f : {ExportFormat::Csv, ExportFormat::CsvChanges, ExportFormat::OlaShow}) {
        // 4096 refuses the very first call. 10000 lets 4096 and 8192 pass and refuses the last, so
        // a cancel still counts once all records have been gone through.
        for (std::uint64_t stopAt : {4096u, 10000u}) {
            const FileResult r = ExportToFile(log, f, folder.File("out"),
                                              [&](auto done, auto) { return done < stopAt; });
            EXPECT_EQ(r.error, FileError::Cancelled);
        }
    }
    // Six cancelled exports were aimed at this folder, and not even a partial or temporary file
    // may remain.
    EXPECT_TRUE(folder.Entries().empty());
    ASSERT_TRUE(ExportToFile(log, ExportFormat::OlaShow, folder.File("out.show")).ok());
    EXPECT_EQ(ReadWhole(folder.File("out.show")), Export(log, ExportFormat::OlaShow));
}

TEST(ExportTest, AFailingSinkStopsTheExport) {
    // Fails from the first write and counts the calls, which shows whether the export tries again
    // after a failure.
    class Refusing final : public ByteSink {
      public:
        bool Write(const void*, std::size_t) override {
            ++calls;
            return false;
        }
        int calls = 0;
    } out;
    FrameLog log;
    RandomLog(log, 10000);
    EXPECT_EQ(ExportLog(log, ExportFormat::Csv, out).error, FileError::Write);
    EXPECT_EQ(out.calls, 1);  // nothing more is formatted for a sink that failed
    TempFolder folder;
    // The folder "none" does not exist, so the file cannot be created; this is reported apart from
    // a write that fails later.
    EXPECT_EQ(ExportToFile(log, ExportFormat::Csv, folder.File("none/out.csv")).error,
              FileError::Create);
}

// One row per event kept, the line's own events with no channel, a detail with a comma
// quoted; the export goes through the safe writer and its progress as the others do.
TEST(ExportTest, EventsCsvIsExactAndCancellable) {
    EventLog events;
    events.Add({-5, LineEventKind::SignalLost, 0, 0, 0, 0});
    events.Add({1200, LineEventKind::SignalBack, 0, 0, 0, 1205});
    events.Add({1300, LineEventKind::Flicker, 24, 10, 200, 40});
    events.Add({1310, LineEventKind::Stall, 0, 23, 150, 0});
    events.Add({1400, LineEventKind::Damaged, 0, 2, 0, 3});
    StringSink out;
    ASSERT_TRUE(WriteEventsCsv(events, out).ok());
    EXPECT_EQ(out.text,
              "line,time_ms,kind,channel,from,to,count,detail\n"
              "1,-5,lost,,0,0,0,\n"
              "1,1200,back,,0,0,1205,après 1205 ms\n"
              "1,1300,flicker,24,10,200,40,\"10 → 200, 40 ms\"\n"
              "1,1310,stall,,23,150,0,150 ms au lieu de 23 ms\n"
              "1,1400,damaged,,2,0,3,3 trames (état 0x02)\n");

    EventLog many;
    for (int i = 0; i < 5000; ++i) many.Add({i, LineEventKind::Dropped, 0, 0, 0, 1});
    std::vector<std::uint64_t> seen;
    TempFolder folder;
    EXPECT_EQ(ExportEventsToFile(many, folder.File("events.csv"),
                                 [&](auto done, auto total) {
                                     EXPECT_EQ(total, 5000u);
                                     seen.push_back(done);
                                     return done < 5000;
                                 })
                  .error,
              FileError::Cancelled);
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{4096, 5000}));
    EXPECT_TRUE(folder.Entries().empty());
    ASSERT_TRUE(ExportEventsToFile(events, folder.File("events.csv")).ok());
    EXPECT_EQ(ReadWhole(folder.File("events.csv")), out.text);
    FrameLog log;
    EXPECT_EQ(ExportLog(log, ExportFormat::CsvEvents, out).error, FileError::Inconsistent);
}

}  // namespace
}  // namespace tavrel
