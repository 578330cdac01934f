#include "recording/frame_log.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>

#include "recording/memory_budget.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tavrel {

namespace {

// The memory of two chunks kept when logs let them go, for the next logs that need one: a new
// recording, or a file read into a log beside the one it replaces, reuses it instead of
// mapping and faulting in 4 MB again. Records are zeroed as they are appended, so what the
// memory held does not matter.
std::array<std::atomic<FrameSnapshot*>, 2> spareChunks{};
std::atomic<bool> keepSpares{true};

FrameSnapshot* NewChunk() {
    for (auto& spare : spareChunks) {
        if (FrameSnapshot* records = spare.exchange(nullptr)) return records;
    }
    // calloc: a fresh chunk arrives as untouched pages, which cost memory once written.
    return static_cast<FrameSnapshot*>(std::calloc(FrameLog::kChunkRecords, sizeof(FrameSnapshot)));
}

}  // namespace

void FrameLog::FreeRecords::operator()(FrameSnapshot* records) const {
    if (records == nullptr) return;
    for (auto& spare : spareChunks) {
        if (!keepSpares.load(std::memory_order_relaxed)) break;
        FrameSnapshot* none = nullptr;
        if (spare.compare_exchange_strong(none, records)) return;
    }
    std::free(records);
}

void FrameLog::KeepSpareChunks(bool keep) {
    keepSpares.store(keep);
    if (keep) return;
    for (auto& spare : spareChunks) std::free(spare.exchange(nullptr));
}

void FrameLog::ClearLog() {
    packer_.Drop();  // before the records it reads go
    full_.clear();
    full_.shrink_to_fit();
    droppedChunks_ = 0;
    filling_.reset();
    for (Unpacked& u : unpacked_) u = Unpacked{};
    count_ = 0;
    cursor_ = -1;
    held_ = 0;
    first_ = FrameSnapshot{};
}

void FrameLog::TakeBudget() {
    if (meminfoPath_.empty()) {
        budget_ = fixedBudget_;
        return;
    }
#ifdef __GLIBC__
    malloc_trim(0);  // what the last recording freed becomes available to the system again
#endif
    const std::optional<std::size_t> available = AvailableMemory(meminfoPath_);
    budget_ = available ? BudgetFromAvailable(*available) : fixedBudget_;
}

FrameSnapshot* FrameLog::AppendSnapshot() {
    if (packer_.Pending()) CollectPacked();
    if (!MakeRoom()) return nullptr;
    FrameSnapshot* record = &filling_[count_ - full_.size() * kChunkRecords];
    *record = FrameSnapshot{};  // the chunk's memory may hold the records of a packed chunk
    cursor_ = static_cast<std::ptrdiff_t>(count_);
    ++count_;
    return record;
}

bool FrameLog::MakeRoom() {
    if (filling_ && count_ - full_.size() * kChunkRecords < kChunkRecords) return true;
    if (filling_) return SealFullChunk();
    if (!Fits(kChunkBytes)) return false;
    auto* records = NewChunk();
    if (records == nullptr) return false;
    filling_.reset(records);
    held_ += kChunkBytes;
    return true;
}

// The chunk being filled is full: it joins the full chunks (given to the worker to pack, or
// moved whole when plain), and a chunk for the next records is ready. On failure nothing a
// reader sees has changed.
bool FrameLog::SealFullChunk() {
    if (!GrowTable()) return false;
    if (pack_ && !Fits(kChunkBytes)) return PackInPlace();  // no room for a second plain chunk
    if (!Fits(kChunkBytes)) return false;
    auto* next = NewChunk();
    if (next == nullptr) return pack_ && PackInPlace();
    const std::size_t c = droppedChunks_ + full_.size();
    const FrameSnapshot* records = filling_.get();
    const std::int32_t firstMs = filling_[0].timeMs;
    full_.push_back(Chunk{std::move(filling_), {}, firstMs});
    filling_.reset(next);
    held_ += kChunkBytes;
    // Without a worker the chunk is packed here; without memory for that, it stays plain.
    if (pack_ && packer_.Start(c, records, kChunkRecords)) {
        full_.back().withPacker = true;
    } else if (pack_) {
        TakeIn({c, PackedChunk::Pack(records, kChunkRecords)});
    }
    return true;
}

bool FrameLog::PackInPlace() {
    PackedChunk packed = PackedChunk::Pack(filling_.get(), kChunkRecords);
    if (packed.Empty() || !Fits(packed.Size())) return false;
    if (full_.empty()) first_ = filling_[0];
    held_ += packed.Size();
    full_.push_back(Chunk{nullptr, std::move(packed), filling_[0].timeMs});
    return true;  // filling_ takes the next chunk's records, each zeroed as it is appended
}

// A packed chunk replaces its plain records. A chunk that could not be packed stays plain.
void FrameLog::TakeIn(FrameLogPacker::Result result) {
    Chunk& chunk = full_[result.chunk - droppedChunks_];  // never dropped while pending
    chunk.withPacker = false;
    if (result.packed.Empty() || !chunk.plain) return;
    if (result.chunk == droppedChunks_) first_ = chunk.plain[0];
    held_ = held_ + result.packed.Size() - kChunkBytes;
    chunk.packed = std::move(result.packed);
    chunk.plain.reset();
}

void FrameLog::CollectPacked() {
    while (std::optional<FrameLogPacker::Result> result = packer_.Take())
        TakeIn(std::move(*result));
}

void FrameLog::FinishPacking() {
    while (std::optional<FrameLogPacker::Result> result = packer_.Wait())
        TakeIn(std::move(*result));
}

bool FrameLog::GrowTable() {
    const std::size_t capacity = full_.capacity();
    try {
        full_.reserve(full_.size() + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    held_ += TableBytes(full_.capacity()) - TableBytes(capacity);
    return true;
}

FrameLog::Adoption FrameLog::AdoptChunk(PackedChunk chunk, std::size_t records, bool last) {
    FinishPacking();
    // Only whole chunks, after whole chunks: the last one adopted ends the rebuilding.
    const bool atBoundary = count_ == full_.size() * kChunkRecords;
    if (!atBoundary || records == 0 || records > kChunkRecords ||
        (!last && records != kChunkRecords))
        return Adoption::Malformed;
    try {
        ChunkDecoder decoder;
        FrameSnapshot first{};
        if (!decoder.Open(chunk) || decoder.Count() != records || !decoder.Verify(first))
            return Adoption::Malformed;
        if (last) return AdoptLast(chunk, decoder);
        if (!GrowTable()) return Adoption::NoMemory;
        if (!Fits(chunk.Size())) return Adoption::OverBudget;
        if (full_.empty()) first_ = first;
        held_ += chunk.Size();
        full_.push_back(Chunk{nullptr, std::move(chunk), first.timeMs});
    } catch (const std::bad_alloc&) {
        return Adoption::NoMemory;
    }
    count_ += records;
    cursor_ = static_cast<std::ptrdiff_t>(count_) - 1;
    return Adoption::Done;
}

// The last chunk's records go plain into the chunk being filled, as after a capture.
FrameLog::Adoption FrameLog::AdoptLast(const PackedChunk& chunk, ChunkDecoder& decoder) {
    Records records;
    if (!filling_) {
        if (!Fits(kChunkBytes)) return Adoption::OverBudget;
        records.reset(NewChunk());
        if (!records) return Adoption::NoMemory;
    }
    // Verify said the chunk decodes; only its buffers' memory could fail now.
    if (!decoder.Open(chunk) || !decoder.Unpack(records ? records.get() : filling_.get()))
        return Adoption::NoMemory;
    if (records) {
        filling_ = std::move(records);
        held_ += kChunkBytes;
    }
    count_ += decoder.Count();
    cursor_ = static_cast<std::ptrdiff_t>(count_) - 1;
    return Adoption::Done;
}

void FrameLog::SwapRecords(FrameLog& other) noexcept {
    FinishPacking();  // the worker's chunk numbers are this log's
    other.FinishPacking();
    std::swap(full_, other.full_);
    std::swap(droppedChunks_, other.droppedChunks_);
    std::swap(filling_, other.filling_);
    std::swap(count_, other.count_);
    std::swap(cursor_, other.cursor_);
    std::swap(held_, other.held_);
    std::swap(first_, other.first_);
    std::swap(unpacked_, other.unpacked_);
    std::swap(lastUnpacked_, other.lastUnpacked_);
}

std::size_t FrameLog::DropOldestChunks(std::size_t n) {
    std::size_t k = 0;
    while (k < n && k < full_.size() && !full_[k].withPacker) ++k;
    if (k == 0) return 0;
    for (std::size_t c = 0; c < k; ++c)
        held_ -= full_[c].plain ? kChunkBytes : full_[c].packed.Size();
    full_.erase(full_.begin(), full_.begin() + static_cast<std::ptrdiff_t>(k));
    droppedChunks_ += k;
    const auto records = static_cast<std::ptrdiff_t>(k * kChunkRecords);
    count_ -= k * kChunkRecords;
    cursor_ = cursor_ >= records ? cursor_ - records : -1;
    for (Unpacked& u : unpacked_) u.chunk = static_cast<std::size_t>(-1);  // numbers moved
    if (!full_.empty() && !full_[0].plain) first_ = Unpack(0, 0);
    return k;
}

std::size_t FrameLog::KeepLastMs(std::int32_t spanMs) {
    if (full_.empty()) return 0;
    const std::size_t inFilling = count_ - full_.size() * kChunkRecords;
    const std::int64_t cutoff =
        std::int64_t{inFilling > 0 ? filling_[inFilling - 1].timeMs : At(count_ - 1).timeMs} -
        spanMs;
    // A chunk goes when the records after it begin at or before the cutoff.
    const auto nextBeginsMs = [&](std::size_t c) -> std::int64_t {
        if (c + 1 < full_.size()) return full_[c + 1].firstMs;
        return inFilling > 0 ? filling_[0].timeMs : std::numeric_limits<std::int64_t>::max();
    };
    std::size_t n = 0;
    while (n < full_.size() && nextBeginsMs(n) <= cutoff) ++n;
    return DropOldestChunks(n);
}

const FrameSnapshot& FrameLog::At(std::size_t i) const {
    const std::size_t c = i / kChunkRecords;
    if (c >= full_.size()) return filling_[i - full_.size() * kChunkRecords];
    const Chunk& chunk = full_[c];
    if (chunk.plain) return chunk.plain[i % kChunkRecords];
    if (i == 0) return first_;
    return Unpack(c, i % kChunkRecords);
}

void FrameLog::ReleaseUnpacked() const {
    for (Unpacked& u : unpacked_) u = Unpacked{};
}

const FrameSnapshot& FrameLog::Unpack(std::size_t chunk, std::size_t index) const {
    for (std::size_t k = 0; k < unpacked_.size(); ++k) {
        if (unpacked_[k].chunk == chunk) {
            lastUnpacked_ = k;
            return unpacked_[k].records[index];
        }
    }
    Unpacked& slot = unpacked_[1 - lastUnpacked_];
    slot.chunk = static_cast<std::size_t>(-1);
    if (!slot.records) slot.records.reset(new FrameSnapshot[kChunkRecords]);
    ChunkDecoder decoder;
    if (!decoder.Open(full_[chunk].packed) || decoder.Count() != kChunkRecords ||
        !decoder.Unpack(slot.records.get()))
        throw std::logic_error("a packed chunk of the frame log does not unpack");
    slot.chunk = chunk;
    lastUnpacked_ = static_cast<std::size_t>(&slot - unpacked_.data());
    return slot.records[index];
}

const FrameSnapshot* FrameLog::PlainChunk(std::size_t c) const {
    if (c < full_.size()) return full_[c].plain.get();
    return c == full_.size() && count_ > c * kChunkRecords ? filling_.get() : nullptr;
}

const PackedChunk* FrameLog::Packed(std::size_t c) const {
    return c < full_.size() && !full_[c].plain ? &full_[c].packed : nullptr;
}

}  // namespace tavrel
