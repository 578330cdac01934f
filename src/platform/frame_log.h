// The one recording: snapshots of the DMX universe with their times, kept in memory in
// fixed-size chunks so that an append never moves a stored record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tavrel {

inline constexpr int kSlots = 513;  // start code and channels 1 to 512

struct FrameSnapshot {
    std::array<std::uint8_t, kSlots> levels;  // [0] start code, [c] channel c
    std::int32_t timeMs;                      // from the capture's start tick
};

class FrameLog {
  public:
    static constexpr std::size_t kChunkRecords = 4096;

    FrameLog() = default;
    FrameLog(const FrameLog&) = delete;
    FrameLog& operator=(const FrameLog&) = delete;
    ~FrameLog() { ClearLog(); }

    // Most bytes of record storage the log may hold; an append beyond it fails.
    void SetBudget(std::size_t bytes) { budget_ = bytes; }
    std::size_t Budget() const { return budget_; }
    std::size_t BytesHeld() const { return chunks_.size() * kChunkRecords * sizeof(FrameSnapshot); }

    void ClearLog();
    // A new all-zero record at the end, made current; null when no memory could be had, and then
    // the log is unchanged.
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
    FrameSnapshot& CurrentSnapshot() { return At(static_cast<std::size_t>(cursor_)); }
    const FrameSnapshot& CurrentSnapshot() const { return At(static_cast<std::size_t>(cursor_)); }

    // Direct access for readers that walk the records in order.
    FrameSnapshot& At(std::size_t i) { return chunks_[i / kChunkRecords][i % kChunkRecords]; }
    const FrameSnapshot& At(std::size_t i) const {
        return chunks_[i / kChunkRecords][i % kChunkRecords];
    }
    std::size_t ChunkCount() const { return chunks_.size(); }
    const FrameSnapshot* Chunk(std::size_t c) const { return chunks_[c].get(); }

  private:
    struct FreeChunk {
        void operator()(FrameSnapshot* chunk) const;
    };
    std::vector<std::unique_ptr<FrameSnapshot[], FreeChunk>> chunks_;
    std::size_t count_ = 0;
    std::ptrdiff_t cursor_ = -1;
    std::size_t budget_ = static_cast<std::size_t>(-1);
};

}  // namespace tavrel
