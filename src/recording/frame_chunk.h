// A full chunk of frame-log records in packed, lossless form, and the decoder that reads it back
// a column at a time.
//
// The records' 520 bytes are taken as columns: the 513 levels, the status byte, the two bytes of
// the slot count, and the four bytes of each record's time step from the record before (the
// first record's time goes in the header). Consecutive records mostly repeat their levels, so the
// level columns are split into 65 groups of eight slots, each with a change map marking the records
// where a slot of the group differs from the record before; a level column keeps only the values
// at its group's marked records. Every column is stored as one byte when it is constant, else
// compressed with zstd (the level, status and slot count columns delta-coded first), or stored
// as it is when compression would not shrink it (or, for a level column that moves on every
// record, would not divide it by three: reading it back would cost the graph more than it saves).
//
// Layout: a 12-byte header (version, flags, record count, least slot count carried, first time),
// one directory entry per change map and per column (kind, then a value, a length or a reference),
// then the data of the entries in the same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "recording/frame_snapshot.h"

namespace tavrel {

class PackedChunk {
  public:
    static constexpr std::size_t kMaxRecords = 65535;

    PackedChunk() = default;
    // Packs `count` records (1 to kMaxRecords); an empty chunk when memory could not be had.
    static PackedChunk Pack(const FrameSnapshot* records, std::size_t count);
    // Takes bytes made by Pack (or read back from where they were kept) as they are.
    PackedChunk(std::unique_ptr<std::uint8_t[]> bytes, std::size_t size)
        : bytes_(std::move(bytes)), size_(size) {}

    bool Empty() const { return size_ == 0; }
    const std::uint8_t* Data() const { return bytes_.get(); }
    std::size_t Size() const { return size_; }

  private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
};

// Reads the fields of a packed chunk's records. Every reader checks the bytes it reads: a
// malformed chunk makes it return false, never read or write out of bounds.
class ChunkDecoder {
  public:
    ChunkDecoder();
    ~ChunkDecoder();
    ChunkDecoder(const ChunkDecoder&) = delete;
    ChunkDecoder& operator=(const ChunkDecoder&) = delete;

    // Reads the chunk's header and directory; false when they are malformed. The chunk must
    // outlive the reads that follow.
    bool Open(const PackedChunk& chunk);
    std::size_t Count() const { return count_; }
    // True when no record's time is below the time of the record before.
    bool TimesNeverDecrease() const { return (flags_ & kTimesSorted) != 0; }
    // Every record of the chunk carries the slots below this as levels (see CarriesLevel).
    std::size_t LeastCarried() const { return leastCarried_; }

    // Each writes one value per record (Count() values); false when the data does not decode.
    bool Levels(std::size_t slot, std::uint8_t* out);
    bool Status(std::uint8_t* out);
    bool SlotCounts(std::uint16_t* out);
    bool Times(std::int32_t* out);
    // Every record whole.
    bool Unpack(FrameSnapshot* out);
    // Decodes every column and checks what the header claims of them (times in order, slots
    // carried), for bytes that come from outside (a file); `first` receives the first record.
    // Cheaper than Unpack, which it guarantees to succeed afterwards.
    bool Verify(FrameSnapshot& first);

    static constexpr std::uint8_t kTimesSorted = 1;

  private:
    struct Entry {
        std::uint8_t kind = 0;
        std::uint8_t value = 0;  // a constant column's value, or the change map referred to
        bool compressed = false;
        std::size_t offset = 0;  // of the entry's data in the chunk
        std::size_t length = 0;  // of the entry's data
    };
    bool ReadDirectory(const std::uint8_t* data, std::size_t size, std::size_t at);
    // The change map of group `g` as one byte per record (1: marked), and the marked count.
    bool ChangeMap(std::size_t g, const std::uint8_t*& marks, std::size_t& marked);
    // Column `c` holding `length` values, delta-decoded into `out`.
    bool Column(std::size_t c, std::size_t length, std::uint8_t* out);
    bool Inflate(const Entry& e, std::uint8_t* out, std::size_t length);
    bool DenseColumn(std::size_t c, std::uint8_t* out) { return Column(c, count_, out); }

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t count_ = 0;
    std::uint8_t flags_ = 0;
    std::size_t leastCarried_ = 0;
    std::uint32_t firstTime_ = 0;
    std::vector<Entry> entries_;
    std::vector<std::uint8_t> marks_;                     // one change map, a byte per record
    std::vector<std::uint8_t> bits_;                      // one change map as stored
    std::vector<std::uint8_t> values_;                    // one column's stored values
    std::size_t marksOf_ = static_cast<std::size_t>(-1);  // group held in marks_
    std::size_t markedCount_ = 0;
    void* context_ = nullptr;  // the zstd decompression context
};

}  // namespace tavrel
