// Exports of the log: the exact text of each format on a small log, and large exports read
// back and compared with the log they came from.
#include "recording/export.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "recording/show_file.h"
#include "tests/recording/temp_folder.h"

namespace tavrel {
namespace {

using test::ReadWhole;
using test::TempFolder;

FrameSnapshot& Add(FrameLog& log, std::int32_t timeMs,
                   std::initializer_list<std::pair<int, int>> slots) {
    FrameSnapshot& s = *log.AppendSnapshot();
    s.timeMs = timeMs;
    for (auto [slot, level] : slots) s.levels[slot] = static_cast<std::uint8_t>(level);
    return s;
}

// Levels at 0, an alternate start code between, a frame repeated in the same millisecond.
void SmallLog(FrameLog& log) {
    Add(log, 0, {{1, 255}, {512, 7}});
    Add(log, 25, {{0, 0xCC}, {1, 1}, {2, 2}});
    Add(log, 40, {{1, 255}, {3, 10}, {512, 7}});
    Add(log, 40, {{1, 255}, {3, 10}, {512, 7}});
}

std::string Export(FrameLog& log, ExportFormat format) {
    StringSink out;
    EXPECT_TRUE(ExportLog(log, format, out).ok());
    return out.text;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
    return parts;
}

// Channels 1 to 512 of a snapshot, comma-separated.
std::string Levels(const FrameSnapshot& s) {
    std::string t;
    for (int c = 1; c < kSlots; ++c) t += std::to_string(s.levels[c]) + (c < 512 ? "," : "");
    return t;
}

TEST(ExportTest, CsvHasOneRowPerRecord) {
    FrameLog log;
    SmallLog(log);
    const std::vector<std::string> rows = Split(Export(log, ExportFormat::Csv), '\n');
    ASSERT_EQ(rows.size(), 5u);
    const std::vector<std::string> header = Split(rows[0], ',');
    ASSERT_EQ(header.size(), 514u);
    EXPECT_EQ(header[0], "time_ms");
    EXPECT_EQ(header[1], "start_code");
    EXPECT_EQ(header[2], "ch1");
    EXPECT_EQ(header[513], "ch512");
    log.MoveFirst();
    log.MoveNext();
    EXPECT_EQ(rows[2], "25,204," + Levels(log.CurrentSnapshot()));
    EXPECT_EQ(rows[2].substr(0, 14), "25,204,1,2,0,0");
}

TEST(ExportTest, ChangesAreCountedFromAllZeroAndNameTheStartCodeChannel0) {
    FrameLog log;
    SmallLog(log);
    EXPECT_EQ(Export(log, ExportFormat::CsvChanges),
              "time_ms,channel,level\n"
              "0,1,255\n0,512,7\n"
              "25,0,204\n25,1,1\n25,2,2\n25,512,0\n"
              "40,0,0\n40,1,255\n40,2,0\n40,3,10\n40,512,7\n");
}

TEST(ExportTest, ShowFileLeavesOutOtherStartCodesAndHasDelaysBetweenFrames) {
    FrameLog log;
    SmallLog(log);
    log.MoveLast();
    const std::string frame = "1 " + Levels(log.CurrentSnapshot()) + "\n";
    log.MoveFirst();
    EXPECT_EQ(Export(log, ExportFormat::OlaShow),
              "OLA Show\n1 " + Levels(log.CurrentSnapshot()) + "\n40\n" + frame + "0\n" + frame);
}

TEST(ExportTest, EmptyLogsGiveTheHeadersOnly) {
    FrameLog log;
    EXPECT_EQ(Export(log, ExportFormat::CsvChanges), "time_ms,channel,level\n");
    EXPECT_EQ(Export(log, ExportFormat::OlaShow), "OLA Show\n");
    EXPECT_EQ(Split(Export(log, ExportFormat::Csv), '\n').size(), 1u);
}

// Many records over several chunks of the log: random levels, some alternate start codes,
// times that always move on.
void RandomLog(FrameLog& log, int records) {
    std::mt19937 random(7);
    std::int32_t t = 0;
    for (int i = 0; i < records; ++i) {
        FrameSnapshot& s = *log.AppendSnapshot();
        t += 1 + static_cast<std::int32_t>(random() % 50);
        s.timeMs = t;
        for (int c = 1 + static_cast<int>(random() % 40); c < kSlots; c += 1 + random() % 40)
            s.levels[c] = static_cast<std::uint8_t>(random());
        if (random() % 10 == 0) s.levels[0] = static_cast<std::uint8_t>(1 + random() % 255);
    }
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
        ASSERT_EQ(rows[i],
                  std::to_string(s.timeMs) + "," + std::to_string(s.levels[0]) + "," + Levels(s));
        for (; next < changes.size(); ++next) {
            const std::vector<std::string> f = Split(changes[next], ',');
            if (std::stoi(f[0]) != s.timeMs) break;
            replay.levels[std::stoi(f[1])] = static_cast<std::uint8_t>(std::stoi(f[2]));
        }
        ASSERT_EQ(replay.levels, s.levels) << "record " << i;
        if (s.levels[0] != 0) continue;
        ASSERT_LT(shownAt, shown.size());
        if (firstShownMs < 0) firstShownMs = s.timeMs;
        // The show's times count from its first frame.
        EXPECT_EQ(shown[shownAt].timeMs, s.timeMs - firstShownMs);
        EXPECT_EQ(shown[shownAt].levels, s.levels);
        ++shownAt;
    }
    EXPECT_EQ(next, changes.size());
    EXPECT_EQ(shownAt, shown.size());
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
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{4096, 8192, 10000}));
    TempFolder folder;
    for (ExportFormat f : {ExportFormat::Csv, ExportFormat::CsvChanges, ExportFormat::OlaShow}) {
        for (std::uint64_t stopAt : {4096u, 10000u}) {
            const FileResult r = ExportToFile(log, f, folder.File("out"),
                                              [&](auto done, auto) { return done < stopAt; });
            EXPECT_EQ(r.error, FileError::Cancelled);
        }
    }
    EXPECT_TRUE(folder.Entries().empty());
    ASSERT_TRUE(ExportToFile(log, ExportFormat::OlaShow, folder.File("out.show")).ok());
    EXPECT_EQ(ReadWhole(folder.File("out.show")), Export(log, ExportFormat::OlaShow));
}

TEST(ExportTest, AFailingSinkStopsTheExport) {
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
    EXPECT_EQ(ExportToFile(log, ExportFormat::Csv, folder.File("none/out.csv")).error,
              FileError::Create);
}

}  // namespace
}  // namespace tavrel
