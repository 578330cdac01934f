#include "recording/journal_layout.h"

#include <string.h>

#include <algorithm>
#include <array>

#include "recording/file_bytes.h"
#include "recording/log_file.h"

namespace tavrel::journal_format {

namespace {

using file_bytes::Get;

class HeaderOnly final : public ChunkSink {
  public:
    bool Begin(const RecordingHeader& h) override {
        return h.chunkEncoding == kPackedChunkEncoding && h.recordCount == 0;
    }
    bool Chunk(const ChunkView&) override { return false; }
};

// Zero bytes between blocks are holes (punched blocks) or zeros a crash left at the end.
// After damage the reader looks for the next good block byte by byte. What the damaged and
// refused blocks after a line's last good one said they held is the records the cut loses:
// the furthest record any of them reaches past those kept. Each line is read on its own: a gap
// in one cuts that line's records after it, not the others'.
class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size, Layout& l) : d_(data), n_(size), l_(l) {}

    void Run(std::size_t at) {
        while (at < n_ && !l_.closed) {
            if (d_[at] == 0) {
                at = static_cast<std::size_t>(
                    std::find_if(d_ + at, d_ + n_, [](std::uint8_t c) { return c != 0; }) - d_);
                continue;
            }
            Block b;
            if (!BlockAt(d_, n_, at, b)) {
                ClaimDamaged(at);
                damaged_ = true;
                at = NextFrameStart(at + 1);
                continue;
            }
            at = b.End();
            std::size_t line = 0;
            Block inner = b;
            if (b.kind == kLine && !LineBlockAt(d_, b, line, inner)) {
                Good(at);  // a line's block of a later format: skipped
                continue;
            }
            Claims& c = claims_[line];
            const std::size_t lines = l_.more.size();
            if (Take(line, inner)) {
                Good(at);
                c.claimed = 0;
                c.damaged = false;
                continue;
            }
            // Only a block taken makes a line: one refused may lie in the tail that is cut.
            l_.more.resize(lines);
            // Whole, but out of its place (past a gap): its records are cut too.
            Claim(line, inner);
            c.damaged = true;
            damaged_ = true;
        }
        Finish();
    }

  private:
    static constexpr char kLine = static_cast<char>(BlockKind::Line);

    struct Claims {
        std::uint64_t claimed = 0;
        std::uint64_t eventsClaimed = 0;
        bool damaged = false;
    };

    void Good(std::size_t end) {
        l_.goodEnd = end;
        l_.anyBlock = true;
        damaged_ = false;
    }

    // Line `line`'s blocks, the lines before it made (empty) when no block named them yet.
    LineBlocks& Line(std::size_t line) {
        if (line > l_.more.size()) l_.more.resize(line);
        return l_.Line(line);
    }

    // The first place from `at` where a frame may start (a kind, then three zero bytes), or a
    // run of zeros begins; the end when there is none. Damage is passed over this way at the
    // speed of memchr rather than a byte at a time.
    std::size_t NextFrameStart(std::size_t at) const {
        static constexpr std::uint8_t kZeros[3] = {};
        if (at >= n_ || d_[at] == 0) return at;
        if (n_ - at < kFrameBytes) return n_;
        const void* z = memmem(d_ + at + 1, n_ - at - 1, kZeros, sizeof kZeros);
        if (z == nullptr) return n_;
        return static_cast<std::size_t>(static_cast<const std::uint8_t*>(z) - d_) - 1;
    }

    // A good block: true when it has its place in the recording. Each kind is one case; a kind
    // this reader does not know (a later format's) is skipped.
    bool Take(std::size_t line, const Block& b) {
        switch (static_cast<BlockKind>(b.kind)) {
            case BlockKind::Chunk:
                return TakeChunk(Line(line), b);
            case BlockKind::Records:
                return TakeRecords(Line(line), b);
            case BlockKind::End:
                return TakeEnd(b);
            case BlockKind::Events:
                return TakeEvents(Line(line), claims_[line], b);
            case BlockKind::LineHeader:  // outside a line block: a kind line 0 does not know
                return line == 0 || TakeLineHeader(line, b);
            case BlockKind::Line:
                break;
        }
        return true;
    }
    // Events blocks come in order of their events; one missing (damaged) before leaves a gap
    // that is counted, the blocks after it kept. Each is written after the records of its
    // turn: one after records that were cut speaks of frames the recording no longer has, and
    // is cut with them.
    static bool TakeEvents(LineBlocks& l, const Claims& c, const Block& b) {
        if (b.index < l.eventsNext || c.claimed > l.total) return false;
        l.lostEvents += b.index - l.eventsNext;
        l.events.push_back(b);
        l.eventsNext = b.index + b.records;
        return true;
    }
    static bool TakeChunk(LineBlocks& l, const Block& b) {
        // Chunks come in order, full but for a last one that only the end follows, and that
        // holds every record the records blocks before it held.
        if (b.index != l.chunked || l.chunked % kK != 0) return false;
        if (b.records < kK && l.chunked + b.records < l.total) return false;
        l.chunks.push_back(b);
        l.chunked += b.records;
        std::erase_if(l.tails, [&](const Block& t) { return t.index < l.chunked; });
        l.total = std::max(l.total, l.chunked);
        return true;
    }
    static bool TakeRecords(LineBlocks& l, const Block& b) {
        if (b.index + b.records <= l.chunked) return true;  // a chunk holds them: skipped
        // Within one chunk, and just after the records before.
        if (b.index != l.total || b.index / kK != (b.index + b.records - 1) / kK ||
            l.chunked % kK != 0)
            return false;
        l.tails.push_back(b);
        l.total += b.records;
        return true;
    }
    bool TakeEnd(const Block& b) {
        l_.closed = Get(d_ + b.payloadAt, 8) == l_.total;
        return l_.closed;
    }
    // A line's header comes once, before its other blocks.
    bool TakeLineHeader(std::size_t line, const Block& b) {
        Line(line);
        LineLayout& l = l_.more[line - 1];
        if (l.headed || !l.chunks.empty() || !l.tails.empty() || !l.events.empty()) return false;
        if (TrustedHeader(d_ + b.payloadAt, b.size, l.header) != b.size) return false;
        l.headed = true;
        return true;
    }

    void Claim(std::size_t line, const Block& b) {
        Claims& c = claims_[line];
        if (b.kind == static_cast<char>(BlockKind::Events)) {
            c.eventsClaimed = std::max(c.eventsClaimed, b.index + b.records);
        } else if (b.kind == static_cast<char>(BlockKind::End)) {
            c.claimed = std::max(c.claimed, Get(d_ + b.payloadAt, 8));
        } else if (b.kind == static_cast<char>(BlockKind::Chunk) ||
                   b.kind == static_cast<char>(BlockKind::Records)) {
            c.claimed = std::max(c.claimed, b.index + b.records);
        }
    }
    // A damaged frame's fields are believed only as far as they are plausible: a chunk or
    // records block of at most a chunk's records, starting no further than the records known;
    // a line's, when its prefix names a line and a kind.
    void ClaimDamaged(std::size_t at) {
        if (n_ - at < kFrameBytes) return;
        const std::uint8_t* f = d_ + at;
        if (f[1] != 0 || f[2] != 0 || f[3] != 0) return;
        std::size_t line = 0;
        char kind = static_cast<char>(f[0]);
        if (kind == kLine) {
            if (n_ - at < kFrameBytes + kLinePrefix) return;
            line = static_cast<std::size_t>(Get(f + kFrameBytes, 2));
            kind = static_cast<char>(f[kFrameBytes + 2]);
            if (line == 0 || line >= kMaxLines) return;
        }
        if (line > l_.more.size()) return;  // a line no good block named: nothing to cut
        Claims& c = claims_[line];
        const LineBlocks& l = l_.Line(line);
        c.damaged = true;
        const std::uint64_t index = Get(f + 8, 8);
        const std::uint64_t count = Get(f + 16, 4);
        if (kind == static_cast<char>(BlockKind::Events)) {
            if (count <= kMaxBlockEvents && index <= std::max(l.eventsNext, c.eventsClaimed))
                c.eventsClaimed = std::max(c.eventsClaimed, index + count);
            return;
        }
        if (kind != static_cast<char>(BlockKind::Chunk) &&
            kind != static_cast<char>(BlockKind::Records))
            return;
        if (count == 0 || count > kK || index > std::max(l.total, c.claimed)) return;
        c.claimed = std::max(c.claimed, index + count);
    }

    void Finish() {
        for (std::size_t line = 0; line < l_.Lines(); ++line) {
            LineBlocks& l = l_.Line(line);
            const Claims& c = claims_[line];
            if (c.eventsClaimed > l.eventsNext) l.lostEvents += c.eventsClaimed - l.eventsNext;
            if (c.damaged && c.claimed > l.total) l.lostRecords = c.claimed - l.total;
        }
        if (!damaged_) return;
        std::size_t end = n_;
        while (end > l_.goodEnd && d_[end - 1] == 0) --end;
        l_.lostBytes = end - l_.goodEnd;
    }

    const std::uint8_t* d_;
    std::size_t n_;
    Layout& l_;
    bool damaged_ = false;  // since the last good block
    std::array<Claims, kMaxLines> claims_{};
};

}  // namespace

std::size_t TrustedHeader(const std::uint8_t* data, std::size_t size, RecordingHeader& header) {
    if (size < 16 || !LooksLikeRecording(data, size)) return 0;
    const auto headerBytes = static_cast<std::size_t>(Get(data + 12, 4));
    if (headerBytes > size) return 0;
    MemorySource head(data, headerBytes);
    HeaderOnly sink;
    return ReadRecording(head, sink, &header).ok() ? headerBytes : 0;
}

void ReadLayout(const std::uint8_t* data, std::size_t size, Layout& l) {
    const std::size_t headerBytes = TrustedHeader(data, size, l.header);
    Reader reader(data, size, l);
    if (headerBytes > 0) {
        l.goodEnd = headerBytes;
        reader.Run(headerBytes);
    } else {
        // What the header said is unknown; the blocks are looked for from the start.
        l.header = RecordingHeader{};
        l.header.startUtcMs = kUnknownStart;
        l.headerDamaged = true;
        reader.Run(std::min<std::size_t>(size, 16));
    }
    // Records live only in blocks: without a good one, and without room for one beyond the
    // header (the least a header takes when it cannot be read), none was ever written.
    std::size_t end = size;
    while (end > 0 && data[end - 1] == 0) --end;
    const std::size_t head = headerBytes > 0 ? headerBytes : kMinHeaderBytes;
    l.holdsNoRecord = !l.anyBlock && end < head + kFrameBytes + 1;
}

}  // namespace tavrel::journal_format
