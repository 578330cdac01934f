// Format compatibility: a recording written by an earlier version, kept in tests/data, opens
// with the same header and records in every later version. Its records are checked against
// the digest written beside it, and against the pattern that made them.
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

TEST(SampleFileTest, TheRecordingOfFormat1_0OpensWithItsHeaderAndRecords) {
    std::ifstream digestFile(kSample + ".digest");
    ASSERT_TRUE(digestFile) << kSample << ".digest";
    std::size_t records = 0;
    std::string word, hex;
    digestFile >> word >> records >> word >> hex;
    const auto digest = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));

    FrameLog log;
    RecordingInfo info;
    OpenedFile opened;
    const FileResult r = OpenIntoLog(kSample, log, info, &opened);
    ASSERT_TRUE(r.ok()) << FileErrorName(r.error) << " at " << r.where;
    EXPECT_FALSE(opened.show);
    EXPECT_EQ(opened.header.formatMinor, 0);
    EXPECT_EQ(opened.header.programVersion, "0.1.0");
    EXPECT_EQ(info.mode, RecordingMode::Raw);
    EXPECT_EQ(info.startUtcMs, kSampleStart);
    EXPECT_EQ(info.widgetDescription, "DMX USB PRO");
    EXPECT_EQ(info.widgetSerial, "EN000042");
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

// Writes a new sample, for a new format version only (the old one stays, under its name):
//   recording_tests --gtest_also_run_disabled_tests --gtest_filter='*WriteTheSample*'
TEST(SampleFileTest, DISABLED_WriteTheSample) {
    FrameLog log;
    for (std::size_t i = 0; i < kSampleRecords; ++i) *log.AppendSnapshot() = SampleRecord(i);
    RecordingInfo info;
    info.mode = RecordingMode::Raw;
    info.startUtcMs = kSampleStart;
    info.widgetDescription = "DMX USB PRO";
    info.widgetSerial = "EN000042";
    ASSERT_TRUE(SaveLog(kSample, log, info, "0.1.0").ok());
    std::ofstream(kSample + ".digest")
        << "records " << log.Size() << "\ncrc32 " << std::hex << RecordsDigest(log) << "\n";
}

}  // namespace
}  // namespace tavrel
