// How a journal's bytes make a recording: its header, if it can be trusted, and its blocks read
// in order, each kind by a case of its own, with what follows the last good block measured as
// the damaged tail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "recording/journal_format.h"
#include "recording/recording_file.h"

namespace tavrel::journal_format {

// The smallest header a recording file has: the fixed fields and three empty texts.
inline constexpr std::size_t kMinHeaderBytes = 43;

// The blocks of one line that make its records and events: its chunks in order, then the
// records blocks after them.
struct LineBlocks {
    std::vector<Block> chunks;
    std::vector<Block> tails;
    std::vector<Block> events;     // events blocks, in order
    std::uint64_t eventsNext = 0;  // the events' index after the last events block
    std::uint64_t chunked = 0;     // records in chunks
    std::uint64_t total = 0;       // and in the tails
    std::uint64_t lostRecords = 0;
    std::uint64_t lostEvents = 0;  // events the blocks cut or missing said they held
};

// A line after the first: its header block, when one was read, and its blocks.
struct LineLayout : LineBlocks {
    RecordingHeader header;
    bool headed = false;
};

// The blocks of a journal that make its recording: line 0's (the blocks as a one-line journal
// has them) and those of the lines after it, each read on its own.
struct Layout : LineBlocks {
    RecordingHeader header;        // unknown fields when the header is damaged
    bool headerDamaged = false;    // the blocks were found without it
    std::vector<LineLayout> more;  // lines 1 onward; a line no block named is empty
    bool closed = false;
    bool anyBlock = false;  // a good block was found
    std::uint64_t goodEnd = 0;
    std::uint64_t lostBytes = 0;
    // No block that could hold a record, whole or damaged: the journal never began.
    bool holdsNoRecord = false;

    std::size_t Lines() const { return 1 + more.size(); }
    LineBlocks& Line(std::size_t line) {
        if (line == 0) return *this;
        return more[line - 1];
    }
    const LineBlocks& Line(std::size_t line) const {
        if (line == 0) return *this;
        return more[line - 1];
    }
};

// The header's end when it reads whole and its checksum matches (a recording's header with no
// record: the blocks say how many there are); 0 when it cannot be trusted.
std::size_t TrustedHeader(const std::uint8_t* data, std::size_t size, RecordingHeader& header);

// Reads the `size` bytes at `data` (at least one) into `l`.
void ReadLayout(const std::uint8_t* data, std::size_t size, Layout& l);

}  // namespace tavrel::journal_format
