// Reader of the OLA recorder's text show files, turned into records of universe levels with
// their times. Each of the first universes the file names (up to the lines the reader holds,
// one or kMaxLines) is kept as a line of its own; frames of others are checked, then skipped,
// and their delays still count. Fed in pieces, so memory stays one line and one record.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "recording/file_result.h"
#include "recording/frame_log.h"
#include "recording/safe_file.h"

namespace tavrel {

// The longest valid line is about 2 KiB (a universe, 512 levels of three digits and commas).
inline constexpr std::size_t kMaxShowLine = 4096;

// At most this many universes of a show file are told apart in its summary.
inline constexpr std::size_t kMaxShowUniverses = 256;

struct ShowUniverse {
    std::uint32_t universe = 0;
    std::uint64_t frames = 0;
};

struct ShowSummary {
    std::uint32_t universe = 0;  // the first universe kept: line 0's
    // The universes kept, line i the i-th to appear in the file.
    std::vector<std::uint32_t> lines;
    std::uint64_t records = 0;        // their frames, handed to the sink
    std::uint64_t skippedFrames = 0;  // frames of other universes
    // Every universe the file names, in the order they first appear, with its frames; past
    // kMaxShowUniverses, further universes' frames count in skippedFrames alone.
    std::vector<ShowUniverse> universes;
};

// Takes each record (start code 0, status 0, the levels and slot count of its line, timeMs);
// false stops the reading (RecordRejected).
using RecordSink = std::function<bool(const FrameSnapshot&)>;
// The same with the line it belongs to (the index of its universe in ShowSummary::lines).
using LineRecordSink = std::function<bool(std::size_t line, const FrameSnapshot&)>;

class ShowParser {
  public:
    // The first universe alone.
    explicit ShowParser(const RecordSink& sink)
        : ShowParser([sink](std::size_t, const FrameSnapshot& s) { return sink(s); }, 1) {}
    // Up to maxLines universes (at least one), each a line.
    ShowParser(LineRecordSink sink, std::size_t maxLines)
        : sink_(std::move(sink)), maxLines_(std::max<std::size_t>(maxLines, 1)) {}
    // More bytes of the file; false once the file is refused (Finish then says why).
    bool Feed(const void* data, std::size_t size);
    // The end of the file: a last line without a newline counts too.
    FileResult Finish();
    const ShowSummary& Summary() const { return summary_; }

  private:
    enum class State { Header, Frame, Delay, End };
    bool Line(std::string_view line);
    bool Frame(std::string_view line);
    bool Refuse(FileError error);
    void CountUniverse(std::uint32_t universe);
    // The line of a universe, taking a new one while there is room; false when it has none.
    bool LineOf(std::uint32_t universe, std::size_t& line);

    LineRecordSink sink_;
    std::size_t maxLines_ = 1;
    std::size_t lastLine_ = 0;  // index in summary_.lines of the last frame kept
    State state_ = State::Header;
    std::string pending_;  // a line still without its newline
    std::uint64_t line_ = 0;
    std::uint64_t bytes_ = 0;
    std::int64_t timeMs_ = 0;       // of the next frame: the sum of the delays so far
    std::size_t lastUniverse_ = 0;  // index in summary_.universes of the last frame's
    ShowSummary summary_;
    FileResult result_;
    FrameSnapshot record_{};
};

FileResult ReadShow(ByteSource& in, const RecordSink& sink, ShowSummary* summary = nullptr,
                    const Progress& progress = {});
// Up to maxLines universes, each a line.
FileResult ReadShowLines(ByteSource& in, const LineRecordSink& sink, std::size_t maxLines,
                         ShowSummary* summary = nullptr, const Progress& progress = {});
FileResult OpenShow(const std::string& path, const RecordSink& sink, ShowSummary* summary = nullptr,
                    const Progress& progress = {});

// True when the bytes begin with the show file's first line (to choose a reader by content).
bool LooksLikeShowFile(const void* data, std::size_t size);

}  // namespace tavrel
