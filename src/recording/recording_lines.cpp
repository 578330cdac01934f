#include "recording/recording_lines.h"

#include <new>

namespace tavrel {

RecordedLine* RecordingLines::Add() {
    if (Count() >= kMaxLines) return nullptr;
    try {
        auto line = std::make_unique<RecordedLine>();
        line->log.CopySettings(log_);
        more_.push_back(std::move(line));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return more_.back().get();
}

}  // namespace tavrel
