// Packing of a full chunk of records (see frame_chunk.h). One pass over the records turns them
// into columns and change marks; then each group's map and columns are stored, and the status,
// slot count and time columns last.
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "recording/frame_chunk.h"
#include "recording/frame_chunk_format.h"
#include "recording/running_sum.h"

namespace tavrel {

namespace {

using namespace chunk_format;

class Packer {
  public:
    Packer(const FrameSnapshot* records, std::size_t count)
        : records_(records),
          n_(count),
          pitch_(count + 64),
          mapBytes_(BitmapBytes(count)),
          blobCapacity_(kGroups * mapBytes_ + kColumns * count),
          blobs_(new std::uint8_t[blobCapacity_]),
          columns_(new std::uint8_t[kSlots * pitch_]),
          marks_(new std::uint8_t[kGroups * pitch_]),
          fields_(7 * count),
          maps_(kGroups * mapBytes_),
          context_(ZSTD_createCCtx()) {
        if (context_ == nullptr) throw std::bad_alloc();
        ZSTD_CCtx_setParameter(context_, ZSTD_c_compressionLevel, kZstdLevel);
        ZSTD_CCtx_setParameter(context_, ZSTD_c_contentSizeFlag, 0);  // the length is known
        directory_.reserve(kHeaderBytes + 4 * (kGroups + kColumns));
        directory_.resize(kHeaderBytes);
    }
    ~Packer() { ZSTD_freeCCtx(context_); }
    Packer(const Packer&) = delete;
    Packer& operator=(const Packer&) = delete;

    PackedChunk Run() {
        Transpose();
        for (std::size_t g = 0; g < kGroups; ++g) PackGroup(g);
        PackRecordFields();
        const std::size_t size = directory_.size() + blobAt_;
        std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[size]);
        std::memcpy(bytes.get(), directory_.data(), directory_.size());
        std::memcpy(bytes.get() + directory_.size(), blobs_.get(), blobAt_);
        return PackedChunk(std::move(bytes), size);
    }

  private:
    static_assert(kGroupSlots == 8, "a group's levels are one 64-bit word");

    // Every level column, and each group's marks (1 where the group differs from the record
    // before), with the number of marks. The records are read in order, once; the columns are
    // written a byte at a time, each into its own cache line until the line is full.
    void Transpose() {
        std::uint64_t previous[kGroups - 1] = {};
        std::uint8_t* columns = columns_.get();
        std::uint8_t* marks = marks_.get();
        const std::size_t n = n_, p = pitch_;  // locals: the byte stores could alias members
        constexpr std::size_t kLast = kGroups - 1, kLastSlot = kLast * kGroupSlots;  // slot 512
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* levels = records_[i].levels.data();
            for (std::size_t g = 0; g < kLast; ++g, levels += kGroupSlots) {
                std::uint64_t word;
                std::memcpy(&word, levels, sizeof word);
                const std::uint8_t changed = i == 0 || word != previous[g];
                previous[g] = word;
                marks[g * p + i] = changed;
                std::uint8_t* c = columns + g * kGroupSlots * p + i;
                c[0] = levels[0];
                c[p] = levels[1];
                c[2 * p] = levels[2];
                c[3 * p] = levels[3];
                c[4 * p] = levels[4];
                c[5 * p] = levels[5];
                c[6 * p] = levels[6];
                c[7 * p] = levels[7];
            }
            const std::uint8_t level = *levels;
            marks[kLast * p + i] = i == 0 || level != columns[kLastSlot * p + i - 1];
            columns[kLastSlot * p + i] = level;
        }
        for (std::size_t g = 0; g < kGroups; ++g) {
            std::size_t marked = 0;
            for (std::size_t i = 0; i < n; ++i) marked += marks[g * p + i];
            marked_[g] = marked;
        }
    }

    // The group's map, then its columns: whole, or the values at its marks.
    void PackGroup(std::size_t g) {
        const std::size_t first = g * kGroupSlots, width = GroupEnd(g) - first;
        const std::size_t marked = marked_[g];
        const std::uint8_t* marks = &marks_[g * pitch_];
        PackMap(g, marked);
        for (std::size_t b = 0; b < width; ++b) {
            std::uint8_t* column = &columns_[(first + b) * pitch_];
            if (marked == n_) {
                PackColumn(column, n_);
                continue;
            }
            std::size_t kept = 0;  // in place: the kept values never overtake the reading
            for (std::size_t i = 0; i < n_; ++i) {
                column[kept] = column[i];
                kept += marks[i];
            }
            PackColumn(column, marked);
        }
    }

    void PackMap(std::size_t g, std::size_t marked) {
        if (marked == n_) {
            directory_.push_back(kMapEvery);
            return;
        }
        if (marked == 1) {
            directory_.push_back(kMapFirst);
            return;
        }
        const std::uint8_t* marks = &marks_[g * pitch_];
        std::uint8_t* bits = &maps_[g * mapBytes_];
        std::memset(bits, 0, mapBytes_);
        for (std::size_t i = 0; i < n_; ++i)
            bits[i / 8] = static_cast<std::uint8_t>(bits[i / 8] | (marks[i] << (i % 8)));
        // Neighbouring groups changed by the same messages share their marks.
        for (std::size_t h = 0; h < g; ++h) {
            if (mapKinds_[h] > kMapFirst && mapKinds_[h] != kMapSame &&
                std::memcmp(&maps_[h * mapBytes_], bits, mapBytes_) == 0) {
                directory_.push_back(kMapSame);
                directory_.push_back(static_cast<std::uint8_t>(h));
                mapKinds_[g] = kMapSame;
                return;
            }
        }
        mapKinds_[g] = Store(bits, mapBytes_, kMapRaw, kMapZstd, mapBytes_);
    }

    // A level column whose every record is a value (a slot that moves all the time) is read
    // whole by the graph; kept as it is unless compression divides it by kWorthDecoding, since
    // decoding the rest costs more time than the bytes it saves are worth.
    static constexpr std::size_t kWorthDecoding = 3;

    void PackColumn(std::uint8_t* values, std::size_t count, bool delta = true) {
        if (count == 1 || std::memcmp(values, values + 1, count - 1) == 0) {
            directory_.push_back(kConstant);
            directory_.push_back(values[0]);
            return;
        }
        if (delta) StepsOfBytes(values, count);
        Store(values, count, kRaw, kZstd, delta && count == n_ ? count / kWorthDecoding : count);
    }

    // Compressed when that makes the bytes fewer than `worth`, else as they are; returns the kind
    // used.
    std::uint8_t Store(const std::uint8_t* bytes, std::size_t count, std::uint8_t raw,
                       std::uint8_t packed, std::size_t worth) {
        std::uint8_t* at = blobs_.get() + blobAt_;
        const std::size_t z = worth > 1 ? ZSTD_compress2(context_, at, worth - 1, bytes, count) : 0;
        const bool shrunk = worth > 1 && !ZSTD_isError(z);
        const std::size_t length = shrunk ? z : count;
        if (!shrunk) std::memcpy(at, bytes, count);
        directory_.push_back(shrunk ? packed : raw);
        PutVarint(directory_, length);
        blobAt_ += length;
        return shrunk ? packed : raw;
    }

    // Status, slot count and time step of every record, and the header.
    void PackRecordFields() {
        std::uint8_t* status = &fields_[0];
        std::uint8_t* slotLow = &fields_[n_];
        std::uint8_t* slotHigh = &fields_[2 * n_];
        std::uint8_t* time[4] = {&fields_[3 * n_], &fields_[4 * n_], &fields_[5 * n_],
                                 &fields_[6 * n_]};
        bool sorted = true;
        std::size_t leastCarried = kSlots;
        for (std::size_t i = 0; i < n_; ++i) {
            const FrameSnapshot& r = records_[i];
            status[i] = r.status;
            slotLow[i] = static_cast<std::uint8_t>(r.slotCount & 0xff);
            slotHigh[i] = static_cast<std::uint8_t>(r.slotCount >> 8);
            const std::uint32_t step = i == 0
                                           ? 0
                                           : static_cast<std::uint32_t>(r.timeMs) -
                                                 static_cast<std::uint32_t>(records_[i - 1].timeMs);
            for (int b = 0; b < 4; ++b) time[b][i] = static_cast<std::uint8_t>(step >> (8 * b));
            sorted = sorted && (i == 0 || r.timeMs >= records_[i - 1].timeMs);
            const std::size_t carried = r.slotCount == 0 ? kSlots
                                        : r.status == 0 && r.levels[0] == 0
                                            ? std::min<std::size_t>(r.slotCount, kSlots)
                                            : 0;
            leastCarried = std::min(leastCarried, carried);
        }
        for (std::size_t c = 0; c < 7; ++c)
            PackColumn(&fields_[c * n_], n_, kStatusColumn + c < kTimeColumn);
        directory_[0] = kVersion;
        directory_[1] = sorted ? ChunkDecoder::kTimesSorted : 0;
        directory_[2] = static_cast<std::uint8_t>(n_ & 0xff);
        directory_[3] = static_cast<std::uint8_t>(n_ >> 8);
        directory_[4] = static_cast<std::uint8_t>(leastCarried & 0xff);
        directory_[5] = static_cast<std::uint8_t>(leastCarried >> 8);
        directory_[6] = directory_[7] = 0;
        const auto firstTime = static_cast<std::uint32_t>(records_[0].timeMs);
        for (int b = 0; b < 4; ++b)
            directory_[8 + b] = static_cast<std::uint8_t>(firstTime >> (8 * b));
    }

    const FrameSnapshot* records_;
    std::size_t n_;
    std::size_t pitch_;  // from one column to the next: not a power of two, so that the columns
                         // written together do not fall into the same cache sets
    std::size_t mapBytes_;
    std::size_t blobCapacity_;  // every entry stored at most as it is
    std::unique_ptr<std::uint8_t[]> blobs_;
    std::size_t blobAt_ = 0;
    std::vector<std::uint8_t> directory_;
    std::unique_ptr<std::uint8_t[]> columns_;  // every level column
    std::unique_ptr<std::uint8_t[]> marks_;    // each group's marks, one byte a record
    std::size_t marked_[kGroups] = {};         // and their number
    std::vector<std::uint8_t> fields_;         // the status, slot count and time columns
    std::vector<std::uint8_t> maps_;           // every group's bits, for sharing
    std::uint8_t mapKinds_[kGroups] = {};
    ZSTD_CCtx* context_;
};

}  // namespace

PackedChunk PackedChunk::Pack(const FrameSnapshot* records, std::size_t count) {
    if (records == nullptr || count == 0 || count > kMaxRecords) return {};
    try {
        Packer packer(records, count);
        return packer.Run();
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace tavrel
