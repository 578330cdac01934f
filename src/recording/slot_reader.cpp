/*
 * Walks a frame log one chunk per Next call and extracts the times and levels of a single slot
 * into buffers that the next call overwrites. Plain and packed chunks take separate paths, but
 * both keep only the records that CarriesLevel accepts, packed into the first count_ entries.
 */
#include "recording/slot_reader.h"

namespace tavrel {

SlotReader::SlotReader(const FrameLog& log, std::size_t slot)
    : log_(log), slot_(slot), times_(FrameLog::kChunkRecords), levels_(FrameLog::kChunkRecords) {}

bool SlotReader::Next() {
    if (next_ >= log_.ChunkCount()) return false;
    const std::size_t c = next_++;
    count_ = 0;
    sorted_ = true;
    if (slot_ >= static_cast<std::size_t>(kSlots)) return true;
    if (const FrameSnapshot* records = log_.PlainChunk(c)) {
        ReadPlain(records, log_.ChunkRecordCount(c));
    } else if (const PackedChunk* packed = log_.Packed(c)) {
        // A failed decode may have set count_ already, so it is reset; the chunk then reads as
        // empty and the walk goes on.
        if (!ReadPacked(*packed)) count_ = 0;
    }
    return true;
}

void SlotReader::ReadPlain(const FrameSnapshot* records, std::size_t count) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const FrameSnapshot& r = records[i];
        if (!CarriesLevel(r, slot_)) continue;
        // Compared with the last kept time: for 10, 30 (dropped), 20 the result stays sorted.
        if (kept > 0 && r.timeMs < times_[kept - 1]) sorted_ = false;
        times_[kept] = r.timeMs;
        levels_[kept] = r.levels[slot_];
        ++kept;
    }
    count_ = kept;
}

bool SlotReader::ReadPacked(const PackedChunk& chunk) {
    if (!decoder_.Open(chunk) || decoder_.Count() > FrameLog::kChunkRecords) return false;
    count_ = decoder_.Count();
    sorted_ = decoder_.TimesNeverDecrease();
    if (!decoder_.Times(times_.data()) || !decoder_.Levels(slot_, levels_.data())) return false;
    return slot_ < decoder_.LeastCarried() || DropUncarried();
}

bool SlotReader::DropUncarried() {
    status_.resize(count_);
    startCodes_.resize(count_);
    slotCounts_.resize(count_);
    if (!decoder_.Status(status_.data()) || !decoder_.Levels(0, startCodes_.data()) ||
        !decoder_.SlotCounts(slotCounts_.data()))
        return false;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count_; ++i) {
        if (!CarriesLevel(status_[i], startCodes_[i], slotCounts_[i], slot_)) continue;
        // Compacts in place: kept never passes i, so no unread entry is overwritten.
        times_[kept] = times_[i];
        levels_[kept] = levels_[i];
        ++kept;
    }
    count_ = kept;
    return true;
}

}  // namespace tavrel
