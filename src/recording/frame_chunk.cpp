// Reading a packed chunk back (see frame_chunk.h): its directory once, then any one column.
#include "recording/frame_chunk.h"

#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "recording/frame_chunk_format.h"
#include "recording/running_sum.h"

namespace tavrel {

using namespace chunk_format;

namespace {

// The directory lists each group's change map, then the group's columns; the record fields
// come last.
constexpr std::size_t MapEntry(std::size_t g) {
    return g * (kGroupSlots + 1);
}
constexpr std::size_t ColumnEntry(std::size_t c) {
    // Entry g * 9 is a map and its eight columns follow, so slot 10 is entry 9 + 1 + 2 = 12. The
    // last group has slot 512 alone (map 576, column 577), which is why the status column comes at
    // 578, two past that map.
    return c < kStatusColumn ? MapEntry(c / kGroupSlots) + 1 + c % kGroupSlots
                             : MapEntry(kGroups - 1) + 2 + (c - kStatusColumn);
}
constexpr std::size_t kEntries = ColumnEntry(kColumns - 1) + 1;
// Fails to compile if the two formulas leave a gap or overlap: 65 maps and 520 columns make 585
// entries.
static_assert(kEntries == kGroups + kColumns);

bool IsMapEntry(std::size_t e) {
    return e < MapEntry(kGroups - 1) + 1 && e % (kGroupSlots + 1) == 0;
}

}  // namespace

// One decompression context and one directory buffer serve every chunk this decoder opens.
ChunkDecoder::ChunkDecoder() : context_(ZSTD_createDCtx()) {
    if (context_ == nullptr) throw std::bad_alloc();
    entries_.reserve(kEntries);
}

ChunkDecoder::~ChunkDecoder() {
    ZSTD_freeDCtx(static_cast<ZSTD_DCtx*>(context_));
}

// The count stays 0 until the directory has been accepted, and the readers refuse to run on a
// count of 0, so a failed Open leaves nothing readable from this chunk or the one before.
bool ChunkDecoder::Open(const PackedChunk& chunk) {
    data_ = chunk.Data();
    size_ = chunk.Size();
    count_ = 0;
    // The map held in marks_ belongs to the previous chunk, where the same group number meant
    // other records.
    marksOf_ = static_cast<std::size_t>(-1);
    if (data_ == nullptr || size_ < kHeaderBytes || data_[0] != kVersion) return false;
    const std::size_t count = data_[2] | std::size_t{data_[3]} << 8;
    flags_ = data_[1];
    // Clamped so that a larger number in the header cannot name slots that do not exist.
    leastCarried_ = std::min<std::size_t>(data_[4] | std::size_t{data_[5]} << 8, kSlots);
    firstTime_ = data_[8] | std::uint32_t{data_[9]} << 8 | std::uint32_t{data_[10]} << 16 |
                 std::uint32_t{data_[11]} << 24;
    if (count == 0 || !ReadDirectory(data_, size_, kHeaderBytes)) return false;
    count_ = count;
    return true;
}

// Works in two passes: the entries vary in size, so where the data begins is known only once all
// of them have been read.
bool ChunkDecoder::ReadDirectory(const std::uint8_t* data, std::size_t size, std::size_t at) {
    entries_.clear();
    for (std::size_t e = 0; e < kEntries; ++e) {
        Entry entry;
        if (at >= size) return false;
        entry.kind = data[at++];
        const bool map = IsMapEntry(e);
        // A kind is followed by a value byte, by a length, or by nothing (kMapEvery and
        // kMapFirst); in the last two cases or the first, whatever is absent keeps its zero
        // default.
        const bool valued = map ? entry.kind == kMapSame : entry.kind == kConstant;
        const bool stored = map ? entry.kind == kMapRaw || entry.kind == kMapZstd
                                : entry.kind == kRaw || entry.kind == kZstd;
        if (map ? entry.kind > kMapSame : entry.kind > kZstd) return false;
        if (valued) {
            if (at >= size) return false;
            // The range test comes first because only earlier entries are in entries_ yet: group 2
            // may name 0 or 1. Refusing a reference to another reference lets ChangeMap follow a
            // single step.
            entry.value = data[at++];
            // A shared map names an earlier group whose map is stored.
            if (map && (entry.value >= e / (kGroupSlots + 1) ||
                        (entries_[MapEntry(entry.value)].kind != kMapRaw &&
                         entries_[MapEntry(entry.value)].kind != kMapZstd)))
                return false;
        }
        if (stored && !GetVarint(data, size, at, entry.length)) return false;
        entry.compressed = entry.kind == (map ? kMapZstd : kZstd);
        entries_.push_back(entry);
    }
    for (Entry& entry : entries_) {  // the data follows the directory, in its order
        entry.offset = at;
        // `at` never exceeds `size` here, so the subtraction cannot wrap, whereas adding the
        // length to `at` first could.
        if (entry.length > size - at) return false;
        at += entry.length;
    }
    return true;
}

// The caller states the exact number of bytes it expects; data that yields fewer or more is
// refused, and zstd is given `length` as its output limit.
bool ChunkDecoder::Inflate(const Entry& e, std::uint8_t* out, std::size_t length) {
    const std::uint8_t* from = data_ + e.offset;
    if (!e.compressed) {
        if (e.length != length) return false;
        std::memcpy(out, from, length);
        return true;
    }
    const std::size_t n =
        ZSTD_decompressDCtx(static_cast<ZSTD_DCtx*>(context_), out, length, from, e.length);
    return !ZSTD_isError(n) && n == length;
}

// Leaves `marks` null when every record or only the first is marked, and `marked` tells which.
// Otherwise `marks` points into marks_, which holds one map at a time, so loading another group's
// map overwrites it.
bool ChunkDecoder::ChangeMap(std::size_t g, const std::uint8_t*& marks, std::size_t& marked) {
    const Entry* e = &entries_[MapEntry(g)];
    if (e->kind == kMapSame) {
        // From here `g` is the group that owns the bits, so groups sharing a map also share the
        // expanded copy.
        g = e->value;
        e = &entries_[MapEntry(g)];
    }
    marks = nullptr;
    if (e->kind == kMapEvery || e->kind == kMapFirst) {
        marked = e->kind == kMapEvery ? count_ : 1;
        return true;
    }
    if (marksOf_ != g) {
        bits_.resize(BitmapBytes(count_));
        marks_.resize(count_);
        if (!Inflate(*e, bits_.data(), bits_.size())) return false;
        std::size_t total = 0;
        for (std::size_t i = 0; i < count_; ++i) {
            // Record 10 is bit 2 of byte 1.
            marks_[i] = static_cast<std::uint8_t>((bits_[i / 8] >> (i % 8)) & 1);
            total += marks_[i];
        }
        if (marks_[0] != 1) return false;  // the first record always starts the values
        marksOf_ = g;
        markedCount_ = total;
    }
    marks = marks_.data();
    marked = markedCount_;
    return true;
}

bool ChunkDecoder::Column(std::size_t c, std::size_t length, std::uint8_t* out) {
    const Entry& e = entries_[ColumnEntry(c)];
    if (e.kind == kConstant) {
        // A constant is stored as the value itself, not as a step, so it needs no summing.
        std::memset(out, e.value, length);
        return true;
    }
    if (!Inflate(e, out, length)) return false;
    // Time columns are left as steps; Times adds them up once the four bytes are joined, since
    // carries cross bytes.
    if (c < kTimeColumn) RunningSumOfBytes(out, length);
    return true;
}

bool ChunkDecoder::Levels(std::size_t slot, std::uint8_t* out) {
    if (count_ == 0 || slot >= static_cast<std::size_t>(kSlots)) return false;
    const std::uint8_t* marks = nullptr;
    std::size_t marked = 0;
    if (!ChangeMap(slot / kGroupSlots, marks, marked)) return false;
    if (marks == nullptr) {  // every record, or the first alone
        if (!Column(slot, marked, out)) return false;
        // With one record marked, its value holds for the whole chunk.
        if (marked < count_) std::memset(out + 1, out[0], count_ - 1);
        return true;
    }
    values_.resize(marked);
    if (!Column(slot, marked, values_.data())) return false;
    std::size_t next = 0;
    std::uint8_t level = 0;
    // Marks 1 0 0 1 0 with values 7 9 give 7 7 7 9 9. `next` stays within values_ because `marked`
    // is the number of ones in `marks`.
    for (std::size_t i = 0; i < count_; ++i) {
        if (marks[i]) level = values_[next++];
        out[i] = level;
    }
    return true;
}

bool ChunkDecoder::Status(std::uint8_t* out) {
    return count_ > 0 && DenseColumn(kStatusColumn, out);
}

bool ChunkDecoder::SlotCounts(std::uint16_t* out) {
    if (count_ == 0) return false;
    // Both halves share this buffer; DenseColumn does not resize it, so the pointers stay valid.
    values_.resize(2 * count_);
    std::uint8_t* low = values_.data();
    std::uint8_t* high = low + count_;
    if (!DenseColumn(kSlotCountColumn, low) || !DenseColumn(kSlotCountColumn + 1, high))
        return false;
    for (std::size_t i = 0; i < count_; ++i)
        out[i] = static_cast<std::uint16_t>(low[i] | high[i] << 8);
    return true;
}

bool ChunkDecoder::Times(std::int32_t* out) {
    if (count_ == 0) return false;
    values_.resize(4 * count_);
    std::uint8_t* bytes[4];
    std::uint32_t constantHigh = 0;  // the upper bytes of the steps when they never vary
    bool highConstant = true;
    for (std::size_t b = 0; b < 4; ++b) {
        bytes[b] = values_.data() + b * count_;
        const Entry& e = entries_[ColumnEntry(kTimeColumn + b)];
        // The low byte is excluded because RunningTimes takes it as an array. Steps of 300 to 310
        // have upper bytes 1, 0, 0, giving a constantHigh of 256.
        if (b > 0 && e.kind == kConstant) {
            constantHigh |= std::uint32_t{e.value} << (8 * b);
            // Needed when another upper byte varies, as the general loop below then reads all four
            // arrays.
            std::memset(bytes[b], e.value, count_);
            continue;
        }
        if (b > 0) highConstant = false;
        if (!DenseColumn(kTimeColumn + b, bytes[b])) return false;
    }
    if (highConstant) {
        RunningTimes(firstTime_, bytes[0], constantHigh, out, count_);
        return true;
    }
    // Unsigned so that a step backwards works by wrapping: 1000 to 990 is stored as 0xFFFFFFF6,
    // and adding it gives 990 again.
    std::uint32_t time = firstTime_;
    out[0] = static_cast<std::int32_t>(time);
    for (std::size_t i = 1; i < count_; ++i) {
        time += bytes[0][i] | std::uint32_t{bytes[1][i]} << 8 | std::uint32_t{bytes[2][i]} << 16 |
                std::uint32_t{bytes[3][i]} << 24;
        out[i] = static_cast<std::int32_t>(time);
    }
    return true;
}

// `out` needs room for Count() records, and may be partly overwritten when this returns false.
bool ChunkDecoder::Unpack(FrameSnapshot* out) {
    if (count_ == 0) return false;
    std::vector<std::uint8_t> levels(count_);
    for (std::size_t s = 0; s < static_cast<std::size_t>(kSlots); ++s) {
        if (!Levels(s, levels.data())) return false;
        for (std::size_t i = 0; i < count_; ++i) out[i].levels[s] = levels[i];
    }
    std::vector<std::uint16_t> slotCounts(count_);
    std::vector<std::int32_t> times(count_);
    // `levels` is free again once the last slot has been copied out, so it takes the status bytes.
    if (!Status(levels.data()) || !SlotCounts(slotCounts.data()) || !Times(times.data()))
        return false;
    for (std::size_t i = 0; i < count_; ++i) {
        out[i].status = levels[i];
        out[i].slotCount = slotCounts[i];
        out[i].timeMs = times[i];
    }
    return true;
}

bool ChunkDecoder::Verify(FrameSnapshot& first) {
    if (count_ == 0) return false;
    std::vector<std::uint8_t> column(count_), startCodes(count_), status(count_);
    for (std::size_t s = 0; s < static_cast<std::size_t>(kSlots); ++s) {
        // Slot 0 is kept for the check below, which needs it for each record; the other slots
        // overwrite one another, as only their decoding and first value matter.
        std::uint8_t* out = s == 0 ? startCodes.data() : column.data();
        if (!Levels(s, out)) return false;
        first.levels[s] = out[0];
    }
    std::vector<std::uint16_t> slotCounts(count_);
    std::vector<std::int32_t> times(count_);
    if (!Status(status.data()) || !SlotCounts(slotCounts.data()) || !Times(times.data()))
        return false;
    for (std::size_t i = 0; i < count_; ++i) {
        // Readers may rely on the sorted flag without looking at the times, so the claim is tested
        // against every neighbouring pair.
        if (TimesNeverDecrease() && i > 0 && times[i] < times[i - 1]) return false;
        // The graph reads the slots below LeastCarried without looking at the record's fields.
        if (leastCarried_ > 0 &&
            !CarriesLevel(status[i], startCodes[i], slotCounts[i], leastCarried_ - 1))
            return false;
    }
    first.status = status[0];
    first.slotCount = slotCounts[0];
    first.timeMs = times[0];
    return true;
}

}  // namespace tavrel
