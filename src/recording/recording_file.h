// Tavrel's own recording files (.tavrel): a checked header, then the body. Format 1.0 (and the
// journals' header): the frame log's chunks as the log holds them, each framed with its length,
// record count and CRC-32. Format 2.0: checksummed sections, each of a kind and a line (the
// lines' identities, their chunks, events and the end; see line_sections.h). What a chunk's
// bytes mean is the log's business; this unit frames them (layout in docs/file-format.md).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "recording/file_result.h"
#include "recording/safe_file.h"

namespace tavrel {

// The newest format this reader knows, which SaveLog writes; 1.0 is still read, and written as
// a journal's header.
inline constexpr std::uint16_t kRecordingFormatMajor = 2;
inline constexpr std::uint16_t kChunksFormatMajor = 1;
inline constexpr std::uint16_t kRecordingFormatMinor = 0;
inline constexpr std::uint16_t kMaxLines = 64;
inline constexpr std::size_t kRecordingMagicBytes = 8;
inline constexpr std::uint32_t kMaxHeaderBytes = 4096;
inline constexpr std::size_t kMaxHeaderText = 255;  // longer texts are cut when writing
inline constexpr std::uint32_t kMaxChunkBytes = 64u << 20;
inline constexpr std::uint32_t kMaxChunkRecords = 1u << 20;
inline constexpr std::size_t kChunkFrameBytes = 12;

enum class RecordingMode : std::uint8_t {
    Unknown = 0,        // made by another program (an imported show file)
    Raw = 1,            // raw recording (S)
    ChangeOfState = 2,  // listening with recording (E)
};

// What a line's source was.
enum class LineSourceKind : std::uint8_t {
    Unknown = 0,  // a recording of format 1.0
    Widget = 1,
    OlaUniverse = 2,  // captured from olad, or a universe read from a show file
};

struct RecordingHeader {
    RecordingMode mode = RecordingMode::Unknown;
    std::uint16_t chunkEncoding = 0;  // the log's chunk encoding, told to the sink
    // 1.0: the header's fields. 2.0: line 0's, once its section is read (WriteLines ignores them).
    std::uint64_t recordCount = 0;
    std::int64_t startUtcMs = 0;  // wall clock at the capture's start: ms since 1970 UTC
    std::string widgetDescription;
    std::string widgetSerial;
    std::string programVersion;
    std::uint16_t formatMajor = kChunksFormatMajor;     // as read; written by the writer used
    std::uint16_t formatMinor = kRecordingFormatMinor;  // as read; written as ours
    std::uint16_t lineCount = 1;                        // 2.0: 1 to kMaxLines; 1.0: 1
};

// A line of a recording of format 2.0: its source and its record count.
struct LineIdentity {
    LineSourceKind source = LineSourceKind::Unknown;
    std::uint32_t universe = 0;  // an OLA universe's number; 0 for a widget
    std::uint64_t recordCount = 0;
    std::string description;  // cut to kMaxHeaderText bytes when written
    std::string serial;
};

// startUtcMs of a recording whose start is not known (one read from a show file).
inline constexpr std::int64_t kUnknownStart = INT64_MIN;

// What a recording file's header says of the recording in memory, beside its records.
struct RecordingInfo {
    RecordingMode mode = RecordingMode::Unknown;
    std::int64_t startUtcMs = kUnknownStart;
    std::string widgetDescription;
    std::string widgetSerial;
    LineSourceKind source = LineSourceKind::Unknown;
    // The OLA universe it came from (a capture of one, or a show file's); none for a widget's.
    std::optional<std::uint32_t> universe;
};

struct ChunkView {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::uint32_t records = 0;
    std::uint8_t line = 0;  // 2.0: the line it belongs to
};

// A 2.0 section other than a line's identity, a chunk or the end: its bytes are the reader's
// business (events, their counts, frame intervals, or a kind a later version added).
struct SectionView {
    std::uint8_t kind = 0;
    std::uint8_t line = 0;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// Gives the log's chunks in order, for saving.
class ChunkSource {
  public:
    virtual ~ChunkSource() = default;
    // The next chunk, or false after the last; its bytes stay valid until the next call.
    virtual bool NextChunk(ChunkView& chunk) = 0;
};

// Takes a file's header and chunks as they are checked. On a failure later in the file it has
// received part of the file: whoever owns it throws away what it built.
class ChunkSink {
  public:
    virtual ~ChunkSink() = default;
    // False refuses the file (an encoding the log cannot read): UnsupportedEncoding.
    virtual bool Begin(const RecordingHeader& header) = 0;
    // One checked chunk, its bytes valid during the call only; false gives ChunkRejected.
    virtual bool Chunk(const ChunkView& chunk) = 0;
    // 2.0: a line's identity, before its chunks and sections; false gives SeveralLines.
    virtual bool Line(std::uint8_t /*line*/, const LineIdentity& /*identity*/) { return true; }
    // 2.0: a checked section of another kind, its bytes valid during the call only. A kind the
    // sink does not know is skipped (None); another error refuses the file with it.
    virtual FileError Section(const SectionView& /*section*/) { return FileError::None; }
};

// A file of format 1.0 into out (a journal's header: no chunks). Inconsistent if the chunks hold
// another count than the header's, or a chunk is empty or beyond the bounds above.
FileResult WriteRecording(ByteSink& out, const RecordingHeader& header, ChunkSource& chunks,
                          const Progress& progress = {});
// The same through the safe writer: path ends up with the whole file or is left as it was.
FileResult SaveRecording(const std::string& path, const RecordingHeader& header,
                         ChunkSource& chunks, const Progress& progress = {},
                         FileOps& ops = FileOps::System());

// Reads and checks a whole file of either format, handing header, lines, chunks and sections to
// sink. header, when given,
// receives the header once it is checked.
FileResult ReadRecording(ByteSource& in, ChunkSink& sink, RecordingHeader* header = nullptr,
                         const Progress& progress = {});
FileResult OpenRecording(const std::string& path, ChunkSink& sink,
                         RecordingHeader* header = nullptr, const Progress& progress = {});

// True when the bytes begin like a Tavrel recording (to choose a reader by content).
bool LooksLikeRecording(const void* data, std::size_t size);

// The header of either format, as written (for the 2.0 writer).
std::string EncodeRecordingHeader(const RecordingHeader& header, std::uint16_t major);

}  // namespace tavrel
