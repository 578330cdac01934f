#include "platform/frame_log.h"

#include <cstdlib>
#include <new>

namespace tavrel {

void FrameLog::FreeChunk::operator()(FrameSnapshot* chunk) const {
    std::free(chunk);
}

void FrameLog::ClearLog() {
    chunks_.clear();
    chunks_.shrink_to_fit();
    count_ = 0;
    cursor_ = -1;
}

FrameSnapshot* FrameLog::AppendSnapshot() {
    if (count_ == chunks_.size() * kChunkRecords) {
        constexpr std::size_t kChunkBytes = kChunkRecords * sizeof(FrameSnapshot);
        if (BytesHeld() + kChunkBytes > budget_) return nullptr;
        try {
            chunks_.reserve(chunks_.size() + 1);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        // calloc: the chunk arrives zeroed, and large ones as untouched pages, so records cost
        // memory only once they are written.
        auto* chunk =
            static_cast<FrameSnapshot*>(std::calloc(kChunkRecords, sizeof(FrameSnapshot)));
        if (chunk == nullptr) return nullptr;
        chunks_.emplace_back(chunk);
    }
    cursor_ = static_cast<std::ptrdiff_t>(count_);
    ++count_;
    return &At(count_ - 1);
}

}  // namespace tavrel
