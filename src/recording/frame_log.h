// The one recording: snapshots of the DMX universe with their times, in chunks of records. The
// chunk being filled is plain records, so an append costs the same however long the log is;
// each full chunk is packed once into a lossless form a small fraction of its size
// (frame_chunk.h), on a worker thread, so that no record waits for it.
//
// How a reader sees a chunk being packed: as a plain chunk (PlainChunk gives its records,
// Packed gives null) until the log takes the packed form in, on its own thread, at a later
// append, at CollectPacked or at FinishPacking; from then on Packed gives it and PlainChunk
// null. Every read and BytesHeld are exact at every moment: the worker only reads the records
// of the chunk it packs, and nothing a reader sees changes between two calls on the log.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "recording/frame_chunk.h"
#include "recording/frame_log_packer.h"
#include "recording/frame_snapshot.h"

namespace tavrel {

class FrameLog {
  public:
    // Measured on the light show: E packs to 6.3 MB an hour with 4096 records a chunk, 3.8 with
    // 8192 and 2.4 with 16384, whose chunk being filled holds 8.5 MB, though.
    static constexpr std::size_t kChunkRecords = 8192;
    static constexpr std::size_t kChunkBytes = kChunkRecords * sizeof(FrameSnapshot);

    FrameLog() = default;
    FrameLog(const FrameLog&) = delete;
    FrameLog& operator=(const FrameLog&) = delete;
    ~FrameLog() { ClearLog(); }

    // Most bytes of storage the log may hold (packed chunks, the chunk being filled and the
    // table of chunks); an append beyond it fails.
    void SetBudget(std::size_t bytes) { budget_ = fixedBudget_ = bytes; }
    // Whether chunks freed are kept (two at most, for every log) for the next chunk a log needs
    // (the default), or given back at once. A spare is memory written whole: a watch, that frees
    // a chunk now and then for days, would keep it resident for nothing. Off frees the spares.
    static void KeepSpareChunks(bool keep);
    std::size_t Budget() const { return budget_; }
    // With a meminfo file named, each recording's budget is taken when it starts (TakeBudget)
    // from the memory the system has available then; the fixed budget stays the fallback.
    void SetMeminfoPath(std::string path) { meminfoPath_ = std::move(path); }
    void TakeBudget();
    // This recording's budget alone, until the next TakeBudget (lines that share one budget).
    void LimitBudget(std::size_t bytes) { budget_ = bytes; }
    // The budget, meminfo file and packing of another log (for a log that will replace it).
    void CopySettings(const FrameLog& from) {
        budget_ = from.budget_;
        fixedBudget_ = from.fixedBudget_;
        meminfoPath_ = from.meminfoPath_;
        pack_ = from.pack_;
    }
    std::size_t BytesHeld() const { return held_; }

    // Full chunks are packed (the default) or, for comparison, kept as plain records.
    void SetPacking(bool pack) { pack_ = pack; }
    bool Packing() const { return pack_; }
    // Takes in the chunks the worker has packed so far, without waiting; an append does it too.
    // The plain records of a chunk taken in are freed: references into them end here.
    void CollectPacked();
    // Waits for every chunk given to the worker and takes it in.
    void FinishPacking();
    // Full chunks still being packed.
    bool PackingPending() const { return packer_.Pending(); }

    void ClearLog();
    // A new all-zero record at the end, made current; null when no memory could be had, and then
    // the log is unchanged. The record stays valid until the next append or clear.
    FrameSnapshot* AppendSnapshot();
    std::int32_t SnapshotCount() const {
        return count_ > 0x7fffffff ? 0x7fffffff : static_cast<std::int32_t>(count_);
    }
    std::size_t Size() const { return count_; }

    void MoveFirst() { cursor_ = 0; }
    void MoveLast() { cursor_ = static_cast<std::ptrdiff_t>(count_) - 1; }
    void Rewind() { cursor_ = -1; }
    bool MoveNext() {
        if (static_cast<std::size_t>(cursor_ + 1) >= count_) return false;
        ++cursor_;
        return true;
    }
    const FrameSnapshot& CurrentSnapshot() const { return At(static_cast<std::size_t>(cursor_)); }

    // Record i. A record of a packed chunk is read from a copy of its chunk unpacked on demand
    // (the last two such chunks are kept, outside the budget): the reference stays valid until
    // records of two other packed chunks have been read, or the log changes. The first record
    // is kept plain, so the first and last records never need unpacking.
    const FrameSnapshot& At(std::size_t i) const;
    // Frees the unpacked copies At keeps (a walk over the log done, such as a span's copy):
    // references into them end here.
    void ReleaseUnpacked() const;

    // The chunked walk: chunks in order, each holding kChunkRecords records but the last.
    std::size_t ChunkCount() const { return (count_ + kChunkRecords - 1) / kChunkRecords; }
    std::size_t ChunkRecordCount(std::size_t c) const {
        return c + 1 < ChunkCount() ? kChunkRecords : count_ - c * kChunkRecords;
    }
    // The records of chunk c when they are held plain, else null.
    const FrameSnapshot* PlainChunk(std::size_t c) const;
    // Chunk c in packed form, else null.
    const PackedChunk* Packed(std::size_t c) const;

    // Rebuilding a recording from its saved chunks, in order (opening a file). `chunk` holds
    // `records` records as PackedChunk::Pack made them, and is checked whole first. Every chunk
    // but the last holds kChunkRecords records and is kept as it is; the last is unpacked into
    // the chunk being filled, as a capture leaves it. The cursor ends on the last record. On any
    // refusal the log is unchanged.
    enum class Adoption { Done, Malformed, OverBudget, NoMemory };
    Adoption AdoptChunk(PackedChunk chunk, std::size_t records, bool last);
    // The records of two logs change places; each keeps its budget and packing settings.
    void SwapRecords(FrameLog& other) noexcept;

    // A watch keeps a span, not the whole capture. Drops up to `n` of the oldest full chunks,
    // stopping at the first one the packer still reads; how many went. Every index moves down
    // by kChunkRecords for each chunk gone (record i becomes i - n * kChunkRecords), the cursor
    // with them; a cursor on a dropped record is rewound, so that MoveNext gives the first
    // record held. BytesHeld loses what the chunks held; the table keeps its capacity.
    std::size_t DropOldestChunks(std::size_t n);
    // Drops the oldest full chunks that hold neither a record of the last `spanMs` before the
    // last record held nor the last record before that span (where a log of changes begins
    // it); how many went.
    std::size_t KeepLastMs(std::int32_t spanMs);
    // Records dropped since the log was cleared: record i held is record DroppedRecords() + i of
    // the capture.
    std::size_t DroppedRecords() const { return droppedChunks_ * kChunkRecords; }

  private:
    friend struct FrameLogTestAccess;  // tests/support/journal_testing.h
    struct FreeRecords {
        void operator()(FrameSnapshot* records) const;
    };
    using Records = std::unique_ptr<FrameSnapshot[], FreeRecords>;
    struct Chunk {
        Records plain;  // or
        PackedChunk packed;
        std::int32_t firstMs = 0;  // its first record's time
        bool withPacker = false;   // its records are the packer's until the result is taken
    };
    struct Unpacked {
        std::size_t chunk = static_cast<std::size_t>(-1);
        std::unique_ptr<FrameSnapshot[]> records;
    };

    // Room for the next record in filling_: false when memory or the budget says no.
    bool MakeRoom();
    bool SealFullChunk();
    // Packs the full chunk in filling_ on the capture's thread, reusing filling_ after it.
    bool PackInPlace();
    void TakeIn(FrameLogPacker::Result result);
    // Room in the table for one more full chunk, counted in held_.
    bool GrowTable();
    Adoption AdoptLast(const PackedChunk& chunk, ChunkDecoder& decoder);
    bool Fits(std::size_t more) const { return held_ <= budget_ && more <= budget_ - held_; }
    std::size_t TableBytes(std::size_t capacity) const { return capacity * sizeof(Chunk); }
    const FrameSnapshot& Unpack(std::size_t chunk, std::size_t index) const;

    std::vector<Chunk> full_;  // every full chunk held, in order
    // Full chunks dropped before full_[0]: the packer numbers chunks from the log's clearing.
    std::size_t droppedChunks_ = 0;
    Records filling_;  // the chunk being filled: records full_.size() * K onward
    std::size_t count_ = 0;
    std::ptrdiff_t cursor_ = -1;
    std::size_t held_ = 0;
    std::size_t budget_ = static_cast<std::size_t>(-1);
    std::size_t fixedBudget_ = static_cast<std::size_t>(-1);
    std::string meminfoPath_;
    bool pack_ = true;
    FrameSnapshot first_{};  // record 0, once its chunk is packed
    mutable std::array<Unpacked, 2> unpacked_;
    mutable std::size_t lastUnpacked_ = 0;
    FrameLogPacker packer_;  // last: its worker ends before the records it may read
};

}  // namespace tavrel
