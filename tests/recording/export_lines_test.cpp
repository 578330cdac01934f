// Exports of several lines: the CSVs' line column and their rows merged in time order, each
// line's universe in the show file, which the peer's tools read as several universes and which
// opens back as the same lines; a show the peer's recorder wrote of several universes opens as
// a line each.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "recording/export.h"
#include "recording/log_file.h"
#include "tests/recording/ola_peer.h"
#include "tests/recording/temp_folder.h"

namespace tavrel {
namespace {

using test::ReadWhole;
using test::TempFolder;

struct Held {
    FrameLog log;
    RecordingInfo info;
    EventLog events;
    FrameIntervals intervals;
    RecordingLines lines{log, info, events, intervals};
};

void Add(FrameLog& log, std::int32_t timeMs, std::uint16_t slotCount,
         std::initializer_list<std::pair<int, int>> slots, std::uint8_t status = 0) {
    FrameSnapshot& s = *log.AppendSnapshot();
    s.timeMs = timeMs;
    s.slotCount = slotCount;
    s.status = status;
    for (auto [slot, level] : slots) s.levels[slot] = static_cast<std::uint8_t>(level);
}

// Two widgets: line 1 a frame at the very time of one of line 0's, a flagged frame, an event.
void TwoLines(Held& h) {
    ASSERT_NE(h.lines.Add(), nullptr);
    Add(h.log, 0, 3, {{1, 10}, {2, 20}});
    Add(h.log, 40, 3, {{1, 11}, {2, 20}});
    Add(h.log, 90, 3, {{1, 11}, {2, 20}});
    FrameLog& second = h.lines.Log(1);
    Add(second, 5, 2, {{1, 10}});
    Add(second, 40, 2, {{1, 99}});
    Add(second, 60, 2, {{1, 50}}, 2);
    h.events.Add({40, LineEventKind::Stall, 0, 23, 40, 0});
    h.lines.Events(1).Add({-3, LineEventKind::SignalLost, 0, 0, 0, 0});
    h.lines.Events(1).Add({70, LineEventKind::Damaged, 0, 2, 0, 1});
}

std::string Exported(Held& h, ExportFormat format) {
    StringSink out;
    const std::vector<ExportLine> lines = LinesToExport(h.lines);
    EXPECT_TRUE(ExportLines(lines, format, out).ok());
    return out.text;
}

TEST(ExportLinesTest, TheCsvsNameEachRowsLineInTimeOrder) {
    Held h;
    TwoLines(h);
    const std::string csv = Exported(h, ExportFormat::Csv);
    std::vector<std::string> starts;
    for (std::size_t at = csv.find('\n') + 1; at < csv.size(); at = csv.find('\n', at) + 1)
        starts.push_back(csv.substr(at, csv.find(',', csv.find(',', at) + 1) - at));
    EXPECT_EQ(starts, (std::vector<std::string>{"1,0", "2,5", "1,40", "2,40", "2,60", "1,90"}));
    EXPECT_EQ(csv.find("1,40,0,0,3,11,20,"), csv.find("\n1,40") + 1);
    // Each line's changes from its own levels before; the flagged frame gives none.
    EXPECT_EQ(Exported(h, ExportFormat::CsvChanges),
              "line,time_ms,channel,level\n"
              "1,0,1,10\n1,0,2,20\n"
              "2,5,1,10\n"
              "1,40,1,11\n"
              "2,40,1,99\n");
    EXPECT_EQ(Exported(h, ExportFormat::CsvEvents),
              "line,time_ms,kind,channel,from,to,count,detail\n"
              "2,-3,lost,,0,0,0,\n"
              "1,40,stall,,23,40,0,40 ms au lieu de 23 ms\n"
              "2,70,damaged,,2,0,1,1 trame (état 0x02)\n");
}

TEST(ExportLinesTest, EachLineNamesAUniverseOfItsOwn) {
    using U = std::optional<std::uint32_t>;
    const struct {
        std::vector<U> universes;
        std::vector<std::uint32_t> named;
    } cases[] = {
        {{U{}}, {1}},                    // a widget, as a one-line recording always was
        {{U{5}}, {5}},                   // an OLA universe
        {{U{}, U{1}, U{}}, {2, 1, 3}},   // widgets around universe 1
        {{U{3}, U{3}, U{}}, {3, 1, 2}},  // universe 3 of two olads
        {{U{0}, U{}, U{2}}, {0, 1, 2}},  // universe 0 is a universe too
    };
    for (const auto& c : cases) {
        Held h;
        for (std::size_t i = 0; i < c.universes.size(); ++i) {
            if (i > 0) {
                ASSERT_NE(h.lines.Add(), nullptr);
            }
            h.lines.Info(i).universe = c.universes[i];
        }
        std::vector<std::uint32_t> named;
        for (const ExportLine& l : LinesToExport(h.lines)) named.push_back(l.showUniverse);
        EXPECT_EQ(named, c.named) << c.universes.size() << " lines";
    }
}

TEST(ExportLinesTest, AShowOfSeveralLinesOpensBackAsTheSameLines) {
    Held h;
    TwoLines(h);
    h.lines.Info(1).universe = 7;
    // Frames that came together have a delay of 0 between them, as the peer's recorder has.
    const std::string show = Exported(h, ExportFormat::OlaShow);
    EXPECT_EQ(show, "OLA Show\n1 10,20\n5\n7 10\n35\n1 11,20\n0\n7 99\n50\n1 11,20\n");
    Held opened;
    MemorySource in(show.data(), show.size());
    ASSERT_TRUE(ReadIntoLines(in, opened.lines).ok());
    ASSERT_EQ(opened.lines.Count(), 2u);
    EXPECT_EQ(opened.lines.Info(0).universe, 1u);
    EXPECT_EQ(opened.lines.Info(1).universe, 7u);
    ASSERT_EQ(opened.lines.Log(1).Size(), 2u);
    EXPECT_EQ(opened.lines.Log(1).At(1).timeMs, 40);  // on the one time base
    EXPECT_EQ(opened.lines.Log(1).At(1).levels[1], 99);
    EXPECT_EQ(Exported(opened, ExportFormat::OlaShow), show);
}

TEST(ExportLinesTest, ThePeersRecorderVerifiesEachUniverse) {
    if (std::system("command -v ola_recorder >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ola_recorder is not installed (Debian package ola)";
    Held h;
    TwoLines(h);
    h.lines.Info(1).universe = 7;
    TempFolder folder;
    const std::vector<ExportLine> lines = LinesToExport(h.lines);
    ASSERT_TRUE(ExportLinesToFile(lines, ExportFormat::OlaShow, folder.File("two.show")).ok());
    const auto [said, status] = test::Verify(folder.File("two.show"));
    EXPECT_EQ(status, 0) << said;
    EXPECT_NE(said.find("Universe 1: 3 frames"), std::string::npos) << said;
    EXPECT_NE(said.find("Universe 7: 2 frames"), std::string::npos) << said;
}

// The peer's player sends each line of the show on its universe; its recorder, listening to
// both, writes them interleaved in a show file of its own, which opens as two lines.
TEST(ExportLinesTest, AShowThePeersRecorderWroteOfTwoUniversesOpensAsTwoLines) {
    if (const std::string missing = test::PeerMissing(); !missing.empty()) GTEST_SKIP() << missing;
    Held h;
    for (int i = 0; i < 6; ++i) Add(h.log, i * 100, 4, {{1, 10 + i}, {3, 30}});
    ASSERT_NE(h.lines.Add(), nullptr);
    for (int i = 0; i < 4; ++i) Add(h.lines.Log(1), 50 + i * 150, 3, {{1, 200 - i}});
    h.lines.Info(1).universe = 7;
    TempFolder folder;
    test::ShareWithOlad(folder);
    const std::vector<ExportLine> lines = LinesToExport(h.lines);
    ASSERT_TRUE(ExportLinesToFile(lines, ExportFormat::OlaShow, folder.File("out.show")).ok());
    const test::PeerRun run = test::PlayAndRecord(folder, "1,7");
    if (!run.skip.empty()) GTEST_SKIP() << run.skip;
    ASSERT_TRUE(run.ok) << run.logs;
    const std::string heard = ReadWhole(folder.File("heard.show"));
    Held opened;
    MemorySource in(heard.data(), heard.size());
    ASSERT_TRUE(ReadIntoLines(in, opened.lines).ok()) << heard;
    ASSERT_EQ(opened.lines.Count(), 2u) << heard;
    for (std::size_t line = 0; line < 2; ++line) {
        SCOPED_TRACE(line);
        const std::uint32_t universe = line == 0 ? 1 : 7;
        // The lines in the order the recorder first heard them.
        const std::size_t at = opened.lines.Info(0).universe == universe ? 0 : 1;
        EXPECT_EQ(opened.lines.Info(at).universe, universe);
        const FrameLog& sent = h.lines.Log(line);
        const FrameLog& got = opened.lines.Log(at);
        ASSERT_GE(got.Size(), sent.Size()) << heard;  // the first round, whole
        for (std::size_t i = 0; i < sent.Size(); ++i) {
            EXPECT_EQ(got.At(i).slotCount, sent.At(i).slotCount) << "frame " << i;
            EXPECT_EQ(got.At(i).levels, sent.At(i).levels) << "frame " << i;
        }
    }
}

}  // namespace
}  // namespace tavrel
