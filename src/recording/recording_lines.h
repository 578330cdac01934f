// Every line of the recording in memory, on one time base (the capture's start). Line 0 is the
// program's own frame log, header and findings, as a one-line recording always had them; lines 1
// onward (up to kMaxLines in all) each hold the same for a source of their own.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "recording/event_log.h"
#include "recording/frame_log.h"
#include "recording/recording_file.h"

namespace tavrel {

// A line after the first: its records, what made them, and what was found in them.
struct RecordedLine {
    FrameLog log;
    RecordingInfo info;
    EventLog events;
    FrameIntervals intervals;
};

class RecordingLines {
  public:
    RecordingLines(FrameLog& log, RecordingInfo& info, EventLog& events, FrameIntervals& intervals)
        : log_(log), info_(info), events_(events), intervals_(intervals) {}
    RecordingLines(const RecordingLines&) = delete;
    RecordingLines& operator=(const RecordingLines&) = delete;

    std::size_t Count() const { return 1 + more_.size(); }
    // Line `line` (0 to Count() - 1).
    FrameLog& Log(std::size_t line) { return line == 0 ? log_ : more_[line - 1]->log; }
    const FrameLog& Log(std::size_t line) const { return line == 0 ? log_ : more_[line - 1]->log; }
    RecordingInfo& Info(std::size_t line) { return line == 0 ? info_ : more_[line - 1]->info; }
    const RecordingInfo& Info(std::size_t line) const {
        return line == 0 ? info_ : more_[line - 1]->info;
    }
    EventLog& Events(std::size_t line) { return line == 0 ? events_ : more_[line - 1]->events; }
    const EventLog& Events(std::size_t line) const {
        return line == 0 ? events_ : more_[line - 1]->events;
    }
    FrameIntervals& Intervals(std::size_t line) {
        return line == 0 ? intervals_ : more_[line - 1]->intervals;
    }
    const FrameIntervals& Intervals(std::size_t line) const {
        return line == 0 ? intervals_ : more_[line - 1]->intervals;
    }

    // A new empty line at the end, its log set up as line 0's (budget, packing); null once
    // kMaxLines are held or no memory could be had.
    RecordedLine* Add();
    // Back to line 0 alone.
    void DropMore() { more_.clear(); }
    // Lines 1 onward, for whoever builds a whole set before it replaces the held one (opening a
    // file swaps them in only once everything was read).
    std::vector<std::unique_ptr<RecordedLine>>& More() { return more_; }

  private:
    FrameLog& log_;
    RecordingInfo& info_;
    EventLog& events_;
    FrameIntervals& intervals_;
    std::vector<std::unique_ptr<RecordedLine>> more_;
};

}  // namespace tavrel
