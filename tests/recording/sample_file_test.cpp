// Format compatibility: a recording written by an earlier version, kept in tests/data, opens
// with the same header, lines, records and events in every later version. Its records are checked
// against the digest written beside it, and records and events against the pattern that made
// them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "recording/log_file.h"

namespace tavrel {
namespace {

const std::string kSample = std::string(TAVREL_TEST_DATA_DIR) + "/sample-1.0.tavrel";
const std::string kSample2 = std::string(TAVREL_TEST_DATA_DIR) + "/sample-2.0.tavrel";
const std::string kSampleLines = std::string(TAVREL_TEST_DATA_DIR) + "/sample-2.0-lines.tavrel";
constexpr std::int64_t kSampleStart = 1'766'700'000'000;  // 2025-12-25 22:00:00 UTC
constexpr std::size_t kSampleRecords = FrameLog::kChunkRecords + 300;

// Raw frames of the sample: a ramp on the first channels, the rest still, a short frame now
// and then, a frame the widget flagged, an RDM start code, 22 ms apart.
FrameSnapshot SampleRecord(std::size_t i) {
    FrameSnapshot s{};
    const std::size_t slots = i % 16 == 5 ? 1 + (i * 7) % 512 + 1 : kSlots;
    for (std::size_t c = 1; c < slots; ++c)
        s.levels[c] = static_cast<std::uint8_t>(c < 24 ? i + c : c * 3);
    s.levels[0] = i % 50 == 7 ? 0xCC : 0;
    s.status = i % 40 == 3 ? 0x02 : 0;
    s.slotCount = static_cast<std::uint16_t>(slots);
    s.timeMs = static_cast<std::int32_t>(i * 22 + i % 3);
    return s;
}

// CRC-32 over every record: its 513 levels, status, slot count (2 bytes) and time (4 bytes),
// little-endian, in order (tests/data/README.md).
std::uint32_t RecordsDigest(const FrameLog& log) {
    uLong crc = crc32(0, nullptr, 0);
    for (std::size_t i = 0; i < log.Size(); ++i) {
        const FrameSnapshot& s = log.At(i);
        const auto time = static_cast<std::uint32_t>(s.timeMs);
        const std::uint8_t tail[] = {s.status,
                                     static_cast<std::uint8_t>(s.slotCount),
                                     static_cast<std::uint8_t>(s.slotCount >> 8),
                                     static_cast<std::uint8_t>(time),
                                     static_cast<std::uint8_t>(time >> 8),
                                     static_cast<std::uint8_t>(time >> 16),
                                     static_cast<std::uint8_t>(time >> 24)};
        crc = crc32(crc, s.levels.data(), kSlots);
        crc = crc32(crc, tail, sizeof tail);
    }
    return static_cast<std::uint32_t>(crc);
}

// The events of the 2.0 sample: every kind in turn, channels for flickers; the log that made
// it kept the first 250 of 300 and counted them all.
constexpr std::size_t kSampleEvents = 300;
constexpr std::size_t kSampleEventCap = 250;
LineEvent SampleEvent(std::size_t i) {
    LineEvent e;
    e.timeMs = static_cast<std::int32_t>(i * 611);
    e.kind = static_cast<LineEventKind>(1 + i % kEventKinds);
    e.channel = e.kind == LineEventKind::Flicker ? static_cast<std::uint16_t>(1 + i) : 0;
    e.from = static_cast<std::int32_t>(i % 13) - 6;
    e.to = static_cast<std::int32_t>(i * 7);
    e.count = static_cast<std::uint32_t>(i * 3);
    return e;
}

void ExpectSampleRecords(const std::string& sample, const FrameLog& log) {
    std::ifstream digestFile(sample + ".digest");
    ASSERT_TRUE(digestFile) << sample << ".digest";
    std::size_t records = 0;
    std::string word, hex;
    digestFile >> word >> records >> word >> hex;
    const auto digest = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
    ASSERT_EQ(log.Size(), records);
    EXPECT_EQ(RecordsDigest(log), digest) << std::hex << RecordsDigest(log);
    // The pattern that made the file, record by record (a packed chunk, then the plain one).
    ASSERT_EQ(records, kSampleRecords);
    for (std::size_t i = 0; i < log.Size(); ++i) {
        const FrameSnapshot want = SampleRecord(i);
        const FrameSnapshot& got = log.At(i);
        ASSERT_TRUE(got.levels == want.levels && got.status == want.status &&
                    got.slotCount == want.slotCount && got.timeMs == want.timeMs)
            << "record " << i;
    }
}

void ExpectSampleInfo(const RecordingInfo& info) {
    EXPECT_EQ(info.mode, RecordingMode::Raw);
    EXPECT_EQ(info.startUtcMs, kSampleStart);
    EXPECT_EQ(info.widgetDescription, "DMX USB PRO");
    EXPECT_EQ(info.widgetSerial, "EN000042");
}

TEST(SampleFileTest, TheRecordingOfFormat1_0OpensWithItsHeaderAndRecords) {
    FrameLog log;
    RecordingInfo info;
    OpenedFile opened;
    const FileResult r = OpenIntoLog(kSample, log, info, &opened);
    ASSERT_TRUE(r.ok()) << FileErrorName(r.error) << " at " << r.where;
    EXPECT_FALSE(opened.show);
    EXPECT_EQ(opened.header.formatMajor, 1);
    EXPECT_EQ(opened.header.formatMinor, 0);
    EXPECT_EQ(opened.header.programVersion, "0.1.0");
    ExpectSampleInfo(info);
    EXPECT_EQ(info.source, LineSourceKind::Unknown);
    ExpectSampleRecords(kSample, log);
    EXPECT_EQ(opened.events.Total(), 0u);
}

TEST(SampleFileTest, TheRecordingOfFormat2_0OpensWithItsEventsAndIntervals) {
    FrameLog log;
    RecordingInfo info;
    OpenedFile opened;
    const FileResult r = OpenIntoLog(kSample2, log, info, &opened);
    ASSERT_TRUE(r.ok()) << FileErrorName(r.error) << " at " << r.where;
    EXPECT_EQ(opened.header.formatMajor, 2);
    EXPECT_EQ(opened.header.formatMinor, 0);
    EXPECT_EQ(opened.header.lineCount, 1);
    EXPECT_EQ(opened.header.programVersion, "0.1.0");
    ExpectSampleInfo(info);
    EXPECT_EQ(info.source, LineSourceKind::Widget);
    ExpectSampleRecords(kSample2, log);
    const EventLog& events = opened.events;
    ASSERT_EQ(events.Size(), kSampleEventCap);
    for (std::size_t i = 0; i < events.Size(); ++i)
        ASSERT_EQ(events.Events()[i], SampleEvent(i)) << "event " << i;
    EXPECT_EQ(events.Total(), kSampleEvents);
    for (int k = 1; k <= kEventKinds; ++k) {
        const auto kind = static_cast<LineEventKind>(k);
        EXPECT_EQ(events.Count(kind), (kSampleEvents - (k - 1) + kEventKinds - 1) / kEventKinds)
            << EventKindName(kind);
    }
    // The intervals between the records' times: 23 ms twice, then 20.
    const FrameIntervals& v = opened.intervals;
    EXPECT_EQ(v.count, kSampleRecords - 1);
    EXPECT_EQ(v.bins[20], (kSampleRecords - 1) / 3);
    EXPECT_EQ(v.bins[20] + v.bins[23], kSampleRecords - 1);
    EXPECT_EQ(v.minMs, 20);
    EXPECT_EQ(v.maxMs, 23);
}

// Writes a new sample, for a new format version only (the old ones stay, under their names):
//   recording_tests --gtest_also_run_disabled_tests --gtest_filter='*WriteTheSample*'
TEST(SampleFileTest, DISABLED_WriteTheSample) {
    FrameLog log;
    FrameIntervals intervals;
    for (std::size_t i = 0; i < kSampleRecords; ++i) {
        *log.AppendSnapshot() = SampleRecord(i);
        if (i > 0) intervals.Add(log.At(i).timeMs - log.At(i - 1).timeMs);
    }
    EventLog events;
    events.SetCap(kSampleEventCap);
    for (std::size_t i = 0; i < kSampleEvents; ++i) events.Add(SampleEvent(i));
    RecordingInfo info;
    info.mode = RecordingMode::Raw;
    info.startUtcMs = kSampleStart;
    info.widgetDescription = "DMX USB PRO";
    info.widgetSerial = "EN000042";
    info.source = LineSourceKind::Widget;
    ASSERT_TRUE(SaveLog(kSample2, log, info, {&events, &intervals}, "0.1.0").ok());
    std::ofstream(kSample2 + ".digest")
        << "records " << log.Size() << "\ncrc32 " << std::hex << RecordsDigest(log) << "\n";
}

// The sample of several lines: a widget, an OLA universe past a packed chunk, and a widget
// that went away early with nothing found; each line its own records, shifted in time.
constexpr std::size_t kLinesRecords[] = {600, FrameLog::kChunkRecords + 50, 200};
constexpr std::size_t kLinesEvents[] = {40, 12, 0};

FrameSnapshot LinesSampleRecord(std::size_t i, std::size_t line) {
    FrameSnapshot s = SampleRecord(i + line * 3);
    s.levels[500] = static_cast<std::uint8_t>(line);
    s.timeMs = static_cast<std::int32_t>(i * 22 + line * 4);
    return s;
}

RecordingInfo LinesSampleInfo(std::size_t line) {
    RecordingInfo info;
    info.mode = RecordingMode::Raw;
    info.startUtcMs = kSampleStart;
    info.source = line == 1 ? LineSourceKind::OlaUniverse : LineSourceKind::Widget;
    if (line == 1) {
        info.widgetDescription = "OLA univers 7 · Scène · 192.168.1.20:9010";
        info.universe = 7;
    } else {
        info.widgetDescription = "DMX USB PRO";
        info.widgetSerial = line == 0 ? "EN000042" : "EN000043";
    }
    return info;
}

struct SampleLines {
    FrameLog log;
    RecordingInfo info;
    EventLog events;
    FrameIntervals intervals;
    RecordingLines lines{log, info, events, intervals};
};

TEST(SampleFileTest, TheRecordingOfSeveralLinesOpensWithEveryLine) {
    SampleLines held;
    OpenedFile opened;
    const FileResult r = OpenIntoLines(kSampleLines, held.lines, &opened);
    ASSERT_TRUE(r.ok()) << FileErrorName(r.error) << " at " << r.where;
    EXPECT_EQ(opened.header.formatMajor, 2);
    EXPECT_EQ(opened.header.formatMinor, 0);
    EXPECT_EQ(opened.header.lineCount, 3);
    ASSERT_EQ(held.lines.Count(), 3u);
    std::ifstream digestFile(kSampleLines + ".digest");
    ASSERT_TRUE(digestFile);
    for (std::size_t line = 0; line < 3; ++line) {
        SCOPED_TRACE(line);
        const RecordingInfo want = LinesSampleInfo(line);
        const RecordingInfo& info = held.lines.Info(line);
        EXPECT_TRUE(info.mode == want.mode && info.startUtcMs == want.startUtcMs &&
                    info.source == want.source && info.universe == want.universe &&
                    info.widgetDescription == want.widgetDescription &&
                    info.widgetSerial == want.widgetSerial);
        std::string word, hex;
        std::size_t index = 0, records = 0;
        digestFile >> word >> index >> word >> records >> word >> hex;
        const FrameLog& log = held.lines.Log(line);
        ASSERT_EQ(log.Size(), records);
        ASSERT_EQ(records, kLinesRecords[line]);
        EXPECT_EQ(RecordsDigest(log), std::stoul(hex, nullptr, 16));
        for (std::size_t i = 0; i < log.Size(); ++i) {
            const FrameSnapshot w = LinesSampleRecord(i, line);
            ASSERT_TRUE(log.At(i).levels == w.levels && log.At(i).status == w.status &&
                        log.At(i).slotCount == w.slotCount && log.At(i).timeMs == w.timeMs)
                << "record " << i;
        }
        const EventLog& events = held.lines.Events(line);
        ASSERT_EQ(events.Size(), kLinesEvents[line]);
        for (std::size_t i = 0; i < events.Size(); ++i)
            ASSERT_EQ(events.Events()[i], SampleEvent(i + line)) << "event " << i;
        EXPECT_EQ(held.lines.Intervals(line).count, line == 2 ? 0 : records - 1);
    }
}

// Writes the sample of several lines, once (see DISABLED_WriteTheSample).
TEST(SampleFileTest, DISABLED_WriteTheSampleOfLines) {
    SampleLines held;
    std::ofstream digest(kSampleLines + ".digest");
    for (std::size_t line = 0; line < 3; ++line) {
        if (line > 0) {
            ASSERT_NE(held.lines.Add(), nullptr);
        }
        held.lines.Info(line) = LinesSampleInfo(line);
        FrameLog& log = held.lines.Log(line);
        for (std::size_t i = 0; i < kLinesRecords[line]; ++i) {
            *log.AppendSnapshot() = LinesSampleRecord(i, line);
            if (i > 0 && line != 2) held.lines.Intervals(line).Add(22);
        }
        for (std::size_t i = 0; i < kLinesEvents[line]; ++i)
            held.lines.Events(line).Add(SampleEvent(i + line));
        digest << "line " << line << " records " << log.Size() << " crc32 " << std::hex
               << RecordsDigest(log) << std::dec << "\n";
    }
    ASSERT_TRUE(SaveLog(kSampleLines, held.lines, "0.2.0").ok());
}

}  // namespace
}  // namespace tavrel
