// The journal's bytes (docs/file-format.md): the block frame, its kinds and checksum, the
// end block's payload and the records blocks' word coding, shared by the reader and the writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "recording/frame_log.h"

namespace tavrel::journal_format {

// A block's first byte.
enum class BlockKind : char {
    Chunk = 'C',       // a packed frame-log chunk
    Records = 'R',     // records taken since the block before, coded and compressed
    End = 'E',         // the journal's end: the record count and the last record's time
    Events = 'V',      // the line's events since the block before, their counts, the intervals
    Line = 'L',        // a block of a line after the first: its line, then a block of the above
    LineHeader = 'H',  // within a line's block: the line's own header, once, before its blocks
};

// A line block's payload begins with the line (2 bytes, 1 to kMaxLines - 1), the kind of the
// block it carries, and a zero byte; the frame's index and records are the carried block's.
inline constexpr std::size_t kLinePrefix = 4;

inline constexpr std::size_t kFrameBytes = 24;
inline constexpr std::size_t kEndPayload = 16;
inline constexpr std::size_t kRecordBytes = sizeof(FrameSnapshot);
inline constexpr std::size_t kK = FrameLog::kChunkRecords;
inline constexpr std::uint32_t kMaxBlockEvents = 1u << 16;  // a recording's events section

// A block whose frame was read: its kind, the payload's place and what the frame says.
struct Block {
    char kind = 0;
    std::size_t payloadAt = 0;
    std::size_t size = 0;
    std::uint64_t index = 0;
    std::uint32_t records = 0;
    std::size_t End() const { return payloadAt + size; }
};

void Put(std::uint8_t* at, std::uint64_t value, int bytes);

// The block a good line block `outer` carries, as a block of its own kind (its payload after
// the prefix), and its line; false when the prefix or the carried block's fields are not sound.
bool LineBlockAt(const std::uint8_t* data, const Block& outer, std::size_t& line, Block& inner);

// The block at `at` of the `size` bytes at `data`, when its frame is whole, its payload lies
// within the bytes and its checksum matches; its kind may be one this reader does not know.
bool BlockAt(const std::uint8_t* data, std::size_t size, std::size_t at, Block& b);

// The records as 65 words of 8 bytes, each word's difference from the record before, only
// the words that differ kept after a map of them.
void EncodeRecords(const std::uint8_t* records, std::size_t count, std::vector<std::uint8_t>& out);
// Decompresses a records block into `out` (records * 520 bytes); false when it does not make
// exactly the block's records.
bool InflateRecords(const std::uint8_t* data, const Block& b, std::vector<std::uint8_t>& out);

// The end block's payload; `lines` is written only past one (0 there means a single line).
void EncodeEnd(std::uint8_t* payload, std::uint64_t records, std::int32_t lastTimeMs,
               std::size_t lines = 1);
// The lines an end block says the journal holds (1 when it does not say).
std::size_t EndLines(const std::uint8_t* payload);
void EncodeFrame(std::uint8_t* frame, BlockKind kind, std::uint64_t index, std::uint32_t records,
                 const std::uint8_t* payload, std::size_t size);

// pwrite until all is written; false with errno set.
bool WriteAll(int fd, std::uint64_t at, const void* data, std::size_t size);
// The frame and its payload in one call, as one write where the system can.
bool WriteBlock(int fd, std::uint64_t at, const std::uint8_t* frame, const std::uint8_t* data,
                std::size_t size);

}  // namespace tavrel::journal_format
