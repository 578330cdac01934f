// One packed chunk on its own: a chunk of one record, the bounds of a chunk's size, and bytes
// that are not a packed chunk (cut short or changed), which never decode out of bounds.
#include "recording/frame_chunk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace tavrel {
namespace {

std::vector<FrameSnapshot> Patterned(std::size_t count) {
    std::vector<FrameSnapshot> records(count, FrameSnapshot{});
    for (std::size_t i = 0; i < count; ++i) {
        FrameSnapshot& s = records[i];
        for (std::size_t c = 1; c < 60; ++c) s.levels[c] = static_cast<std::uint8_t>(i / 3 + c);
        s.levels[200] = static_cast<std::uint8_t>(i * 97 % 251);
        s.status = i % 9 == 0 ? 1 : 0;
        s.slotCount = static_cast<std::uint16_t>(i % 5 == 0 ? 25 : 513);
        s.timeMs = static_cast<std::int32_t>(i * 22 - 1000);
    }
    return records;
}

TEST(FrameChunk, AChunkOfOneRecord) {
    FrameSnapshot s{};
    for (std::size_t c = 0; c < s.levels.size(); ++c) s.levels[c] = static_cast<std::uint8_t>(c);
    s.status = 3;
    s.slotCount = 300;
    s.timeMs = -123456;
    const PackedChunk chunk = PackedChunk::Pack(&s, 1);
    ASSERT_FALSE(chunk.Empty());
    ChunkDecoder decoder;
    ASSERT_TRUE(decoder.Open(chunk));
    EXPECT_EQ(decoder.Count(), 1u);
    EXPECT_EQ(decoder.LeastCarried(), 0u) << "an error-flagged frame carries no level";
    FrameSnapshot back{};
    ASSERT_TRUE(decoder.Unpack(&back));
    EXPECT_EQ(std::memcmp(&back, &s, sizeof s), 0);
}

TEST(FrameChunk, SizesOutsideAChunkAreRefused) {
    const std::vector<FrameSnapshot> records = Patterned(2);
    EXPECT_TRUE(PackedChunk::Pack(records.data(), 0).Empty());
    EXPECT_TRUE(PackedChunk::Pack(nullptr, 1).Empty());
    EXPECT_TRUE(PackedChunk::Pack(records.data(), PackedChunk::kMaxRecords + 1).Empty());
    ChunkDecoder decoder;
    EXPECT_FALSE(decoder.Open(PackedChunk{}));
}

// Decodes every field of every record; false when any read says the bytes are malformed.
bool DecodesWhole(ChunkDecoder& decoder, const PackedChunk& chunk) {
    if (!decoder.Open(chunk)) return false;
    std::vector<FrameSnapshot> out(decoder.Count());
    return decoder.Unpack(out.data());
}

// The first `size` bytes of the chunk, with byte `at` (if any) changed by `flip`.
PackedChunk Copy(const PackedChunk& chunk, std::size_t size, std::size_t at = SIZE_MAX,
                 std::uint8_t flip = 0) {
    std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[size]);
    std::memcpy(bytes.get(), chunk.Data(), size);
    if (at < size) bytes[at] ^= flip;
    return PackedChunk(std::move(bytes), size);
}

TEST(FrameChunk, BytesCutShortNeverDecode) {
    const std::vector<FrameSnapshot> records = Patterned(700);
    const PackedChunk chunk = PackedChunk::Pack(records.data(), records.size());
    ChunkDecoder decoder;
    ASSERT_TRUE(DecodesWhole(decoder, chunk));
    for (std::size_t size = 0; size < chunk.Size(); size += 1 + size / 16)
        EXPECT_FALSE(DecodesWhole(decoder, Copy(chunk, size))) << size;
}

// Every single-byte change either is refused or decodes to some records: it never reads or
// writes out of bounds (the sanitizer build watches).
TEST(FrameChunk, ChangedBytesAreReadSafely) {
    const std::vector<FrameSnapshot> records = Patterned(80);
    const PackedChunk chunk = PackedChunk::Pack(records.data(), records.size());
    ChunkDecoder decoder;
    int refused = 0;
    for (std::size_t at = 0; at < chunk.Size(); ++at) {
        for (std::uint8_t flip : {0x01, 0xff}) {
            refused += DecodesWhole(decoder, Copy(chunk, chunk.Size(), at, flip)) ? 0 : 1;
        }
    }
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace tavrel
