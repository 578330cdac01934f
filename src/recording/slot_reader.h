// The chunked walk over the frame log that the graph makes: for one slot, chunk by chunk, the
// times and levels of the records that carry the slot as a level (CarriesLevel), read from
// packed chunks column by column without unpacking whole records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "recording/frame_chunk.h"
#include "recording/frame_log.h"

namespace tavrel {

class SlotReader {
  public:
    // `slot` 0 to 512. The log must not change while the reader is used.
    SlotReader(const FrameLog& log, std::size_t slot);

    // Reads the next chunk; false after the last. A chunk whose bytes do not decode gives no
    // points.
    bool Next();
    std::size_t Count() const { return count_; }
    const std::int32_t* Times() const { return times_.data(); }
    const std::uint8_t* Levels() const { return levels_.data(); }
    // True when no point's time is below the time of the point before it in this chunk.
    bool TimesNeverDecrease() const { return sorted_; }

  private:
    void ReadPlain(const FrameSnapshot* records, std::size_t count);
    bool ReadPacked(const PackedChunk& chunk);
    // Keeps the points of the records that carry the slot.
    bool DropUncarried();

    const FrameLog& log_;
    std::size_t slot_;
    std::size_t next_ = 0;
    std::size_t count_ = 0;
    bool sorted_ = true;
    std::vector<std::int32_t> times_;
    std::vector<std::uint8_t> levels_;
    std::vector<std::uint8_t> status_;
    std::vector<std::uint8_t> startCodes_;
    std::vector<std::uint16_t> slotCounts_;
    ChunkDecoder decoder_;
};

}  // namespace tavrel
