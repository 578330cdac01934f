#include "recording/show_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace tavrel {
namespace {

constexpr std::string_view kShowHeader = "OLA Show";
constexpr std::size_t kReadBytes = 64 * 1024;

// A plain decimal number of at most maxDigits digits and at most max; nothing else.
bool Decimal(std::string_view text, std::size_t maxDigits, std::uint64_t max,
             std::uint64_t& value) {
    // Both callers allow ten digits, at most 9999999999, so value cannot overflow 64 bits and one
    // comparison with max at the end is enough. Leading zeros count as digits.
    if (text.empty() || text.size() > maxDigits) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value <= max;
}

}  // namespace

bool ShowParser::Refuse(FileError error) {
    result_.error = error;
    result_.where = line_;
    return false;
}

bool ShowParser::Feed(const void* data, std::size_t size) {
    if (!result_.ok()) return false;
    bytes_ += size;
    const char* p = static_cast<const char*>(data);
    const char* end = p + size;
    while (p < end) {
        const char* newline = static_cast<const char*>(std::memchr(p, '\n', end - p));
        const std::size_t n = static_cast<std::size_t>((newline ? newline : end) - p);
        // Tested before anything is appended, so pending_ never grows past kMaxShowLine even when
        // no newline comes. This line is not counted yet, hence the increment before the refusal.
        if (pending_.size() + n > kMaxShowLine) {
            ++line_;
            return Refuse(FileError::LineTooLong);
        }
        if (newline == nullptr) {
            pending_.append(p, n);
            return true;
        }
        ++line_;
        bool ok = false;
        // A line that lies whole within one block is parsed in place; only one split between
        // blocks is copied through pending_.
        if (pending_.empty()) {
            ok = Line(std::string_view(p, n));
        } else {
            pending_.append(p, n);
            ok = Line(pending_);
            pending_.clear();
        }
        if (!ok) return false;
        p = newline + 1;
    }
    return true;
}

FileResult ShowParser::Finish() {
    if (!result_.ok()) return result_;
    if (bytes_ == 0) {
        result_.error = FileError::Empty;
        return result_;
    }
    if (!pending_.empty()) {
        ++line_;
        if (!Line(pending_)) return result_;
        pending_.clear();
    }
    if (state_ == State::Header) Refuse(FileError::NotShowFile);
    return result_;
}

bool ShowParser::Line(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    switch (state_) {
        case State::Header:
            if (line != kShowHeader) return Refuse(FileError::NotShowFile);
            state_ = State::Frame;
            return true;
        case State::Frame:
        case State::Delay:
            // A blank line ends the show, as it does for the peer's player.
            if (line.empty()) {
                state_ = State::End;
                return true;
            }
            if (state_ == State::Frame) return Frame(line);
            {
                std::uint64_t delay = 0;
                if (!Decimal(line, 10, std::numeric_limits<std::int32_t>::max(), delay))
                    return Refuse(FileError::BadDelay);
                // The sum has 64 bits and was within the 32-bit limit at the frame before, so
                // adding one delay cannot overflow it.
                timeMs_ += static_cast<std::int64_t>(delay);  // checked by the next frame
                state_ = State::Frame;
                return true;
            }
        case State::End:
            return line.empty() || Refuse(FileError::DataAfterEnd);
    }
    return false;
}

// "<universe> <level>,<level>,...": up to 512 levels of channels 1 on; an empty level is 0,
// missing ones are 0, and one comma may end the list.
bool ShowParser::Frame(std::string_view line) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || space + 1 == line.size())
        return Refuse(FileError::BadFrameLine);
    std::uint64_t universe = 0;
    if (!Decimal(line.substr(0, space), 10, std::numeric_limits<std::uint32_t>::max(), universe))
        return Refuse(FileError::BadUniverse);
    std::string_view levels = line.substr(space + 1);
    if (levels.find(' ') != std::string_view::npos) return Refuse(FileError::BadFrameLine);
    if (levels.back() == ',') levels.remove_suffix(1);
    record_.levels.fill(0);
    // One pass over the characters: this loop is most of the reading time.
    std::size_t channel = 1;
    unsigned level = 0;
    int digits = 0;
    for (const char c : levels) {
        if (c == ',') {
            record_.levels[channel] = static_cast<std::uint8_t>(level);
            if (++channel >= static_cast<std::size_t>(kSlots))
                return Refuse(FileError::TooManyLevels);
            level = 0;
            digits = 0;
            continue;
        }
        if (c < '0' || c > '9' || ++digits > 3) return Refuse(FileError::BadLevel);
        level = level * 10 + static_cast<unsigned>(c - '0');
        if (level > 255) return Refuse(FileError::BadLevel);
    }
    record_.levels[channel] = static_cast<std::uint8_t>(level);
    // The line's length is the frame's: the start code and the channels it gave.
    record_.slotCount = static_cast<std::uint16_t>(channel + 1);
    if (timeMs_ > std::numeric_limits<std::int32_t>::max()) return Refuse(FileError::TimeTooLong);
    state_ = State::Delay;
    CountUniverse(static_cast<std::uint32_t>(universe));
    std::size_t kept = 0;
    if (!LineOf(static_cast<std::uint32_t>(universe), kept)) {
        ++summary_.skippedFrames;
        return true;
    }
    record_.timeMs = static_cast<std::int32_t>(timeMs_);
    if (!sink_(kept, record_)) return Refuse(FileError::RecordRejected);
    ++summary_.records;
    return true;
}

bool ShowParser::LineOf(std::uint32_t universe, std::size_t& line) {
    std::vector<std::uint32_t>& lines = summary_.lines;
    if (lastLine_ < lines.size() && lines[lastLine_] == universe) {
        line = lastLine_;
        return true;
    }
    const auto at =
        static_cast<std::size_t>(std::find(lines.begin(), lines.end(), universe) - lines.begin());
    if (at == lines.size()) {
        if (lines.size() >= maxLines_) return false;
        lines.push_back(universe);
    }
    lastLine_ = line = at;
    summary_.universe = lines[0];
    return true;
}

void ShowParser::CountUniverse(std::uint32_t universe) {
    std::vector<ShowUniverse>& all = summary_.universes;
    // Frames of one universe mostly follow each other: the last one found is looked at first.
    if (lastUniverse_ < all.size() && all[lastUniverse_].universe == universe) {
        ++all[lastUniverse_].frames;
        return;
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].universe != universe) continue;
        lastUniverse_ = i;
        ++all[i].frames;
        return;
    }
    if (all.size() >= kMaxShowUniverses) return;
    lastUniverse_ = all.size();
    all.push_back({universe, 1});
}

FileResult ReadShow(ByteSource& in, const RecordSink& sink, ShowSummary* summary,
                    const Progress& progress) {
    return ReadShowLines(
        in, [&sink](std::size_t, const FrameSnapshot& s) { return sink(s); }, 1, summary, progress);
}

FileResult ReadShowLines(ByteSource& in, const LineRecordSink& sink, std::size_t maxLines,
                         ShowSummary* summary, const Progress& progress) {
    ShowParser parser(sink, maxLines);
    std::vector<char> block(kReadBytes);
    std::uint64_t done = 0;
    FileResult result;
    for (;;) {
        std::size_t got = 0;
        if (!in.Read(block.data(), block.size(), got)) {
            result = in.Failure();
            break;
        }
        if (got == 0 || !parser.Feed(block.data(), got)) {
            result = parser.Finish();
            break;
        }
        done += got;
        if (progress && !progress(done, in.Size())) {
            result.error = FileError::Cancelled;
            break;
        }
    }
    if (summary != nullptr) *summary = parser.Summary();
    return result;
}

FileResult OpenShow(const std::string& path, const RecordSink& sink, ShowSummary* summary,
                    const Progress& progress) {
    FileSource in;
    FileResult r = in.Open(path);
    if (!r.ok()) return r;
    return ReadShow(in, sink, summary, progress);
}

bool LooksLikeShowFile(const void* data, std::size_t size) {
    const std::string_view text(static_cast<const char*>(data), size);
    // The line end is part of the test so that a longer first line, such as "OLA Show 2", does not
    // match.
    return text == kShowHeader || text.starts_with("OLA Show\n") ||
           text.starts_with("OLA Show\r\n");
}

}  // namespace tavrel
