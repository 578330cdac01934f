/*
 * Keeps a recording on disk while it is captured, and reads such a file back even when its writing
 * was cut short. Due and End copy records or packed chunks into jobs on the capturing thread; one
 * writer thread turns each job into a checksummed, synced block at end_, then punches out records
 * blocks that a chunk block made redundant. Begin comes first; End queues what is left and joins
 * the writer. For reading, the file is mapped and ReadLayout picks the blocks that count, to be
 * summarised or loaded into a FrameLog; CloseAbandonedJournal uses the summary to cut and end a
 * file.
 */
#include "recording/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#include "recording/file_bytes.h"
#include "recording/journal_folder.h"
#include "recording/log_file.h"

namespace tavrel {

namespace {

static_assert(std::endian::native == std::endian::little,
              "records blocks hold records as a little-endian machine lays them out");

constexpr char kChunkBlock = 'C';
constexpr char kRecordsBlock = 'R';
constexpr char kEndBlock = 'E';
// A frame is 24 bytes: the kind at 0, three zero bytes, the payload size at 4, the record index at
// 8, the record count at 16 and the checksum at 20. BlockAt and EncodeFrame both spell these
// offsets out, so a change to one needs the same change in the other, and files already written
// would no longer be readable.
constexpr std::size_t kFrameBytes = 24;
constexpr std::size_t kEndPayload = 16;
constexpr std::size_t kRecordBytes = sizeof(FrameSnapshot);
constexpr std::size_t kK = FrameLog::kChunkRecords;
constexpr std::size_t kChunkBytesPlain = FrameLog::kChunkBytes;

void Put(std::uint8_t* at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
using file_bytes::Crc;
using file_bytes::Get;

// A record as 65 words of 8 bytes; each is stored as its difference (xor) from the record
// before (all zero before the first), and only the words that differ are kept, after a 9-byte
// map of them: records mostly repeat, so a block is small before zstd even sees it.
constexpr std::size_t kWords = kRecordBytes / 8;
constexpr std::size_t kMapBytes = (kWords + 7) / 8;
static_assert(kRecordBytes % 8 == 0);

// The output is first sized for the worst case, 9 + 520 = 529 bytes a record, and cut to what was
// used at the end, so the loop writes without checking for room. A record equal to the one before
// costs its 9 map bytes alone; one where just timeMs changed costs 17, as the time lies in word 64
// with channel 512, the status and the slot count. `before` starts at zero in each call, so a
// block decodes without any other block.
void EncodeRecords(const std::uint8_t* records, std::size_t count, std::vector<std::uint8_t>& out) {
    out.resize(count * (kMapBytes + kRecordBytes));
    std::uint8_t* at = out.data();
    std::uint64_t before[kWords] = {};
    for (std::size_t r = 0; r < count; ++r) {
        std::uint64_t now[kWords];
        std::memcpy(now, records + r * kRecordBytes, kRecordBytes);
        std::uint8_t* map = at;
        std::memset(map, 0, kMapBytes);
        at += kMapBytes;
        for (std::size_t w = 0; w < kWords; ++w) {
            const std::uint64_t x = now[w] ^ before[w];
            if (x == 0) continue;
            map[w / 8] = static_cast<std::uint8_t>(map[w / 8] | (1u << (w % 8)));
            std::memcpy(at, &x, 8);
            at += 8;
        }
        std::memcpy(before, now, kRecordBytes);
    }
    out.resize(static_cast<std::size_t>(at - out.data()));
}

// False when the bytes do not make exactly `count` records.
bool DecodeRecords(const std::uint8_t* in, std::size_t size, std::size_t count,
                   std::uint8_t* records) {
    std::uint64_t word[kWords] = {};
    const std::uint8_t* end = in + size;
    for (std::size_t r = 0; r < count; ++r) {
        if (static_cast<std::size_t>(end - in) < kMapBytes) return false;
        const std::uint8_t* map = in;
        in += kMapBytes;
        if ((map[kMapBytes - 1] >> (kWords % 8)) != 0) return false;  // no word past the last
        for (std::size_t w = 0; w < kWords; ++w) {
            if ((map[w / 8] >> (w % 8) & 1u) == 0) continue;
            if (end - in < 8) return false;
            std::uint64_t x;
            std::memcpy(&x, in, 8);
            in += 8;
            word[w] ^= x;
        }
        std::memcpy(records + r * kRecordBytes, word, kRecordBytes);
    }
    return in == end;
}

// A block found in a journal: its kind, the payload's place and what the frame says.
struct Block {
    char kind = 0;
    std::size_t payloadAt = 0;
    std::size_t size = 0;
    std::uint64_t index = 0;
    std::uint32_t records = 0;
    std::size_t End() const { return payloadAt + size; }
};

// The frame at `at`, when it is whole, within its bounds and its checksum matches.
bool BlockAt(const std::uint8_t* data, std::size_t size, std::size_t at, Block& b) {
    if (at > size || size - at < kFrameBytes) return false;
    const std::uint8_t* f = data + at;
    const char kind = static_cast<char>(f[0]);
    if ((kind != kChunkBlock && kind != kRecordsBlock && kind != kEndBlock) || f[1] != 0 ||
        f[2] != 0 || f[3] != 0)
        return false;
    b.kind = kind;
    b.size = static_cast<std::size_t>(Get(f + 4, 4));
    b.index = Get(f + 8, 8);
    b.records = static_cast<std::uint32_t>(Get(f + 16, 4));
    b.payloadAt = at + kFrameBytes;
    // size - b.payloadAt cannot wrap, because the first check left room for a whole frame. The
    // payload must be known to lie inside the data before the checksum below reads it: while
    // ReadLayout searches after damage, b.size can be any four bytes.
    if (b.size == 0 || b.size > kMaxChunkBytes || b.size > size - b.payloadAt) return false;
    if (kind == kEndBlock ? (b.records != 0 || b.size != kEndPayload)
                          : (b.records == 0 || b.records > kK))
        return false;
    return Crc(Crc(0, f, 20), data + b.payloadAt, b.size) == Get(f + 20, 4);
}

// Decompresses a records block into `out` (records * 520 bytes).
bool InflateRecords(const std::uint8_t* data, const Block& b, std::vector<std::uint8_t>& out) {
    // The most EncodeRecords can make: 529 bytes a record, or 4,333,568 for a full chunk. The size
    // the zstd frame claims is held to it before any memory is taken, and the decompressed size
    // must then equal the claim exactly. ZSTD_compressCCtx, which Write uses, stores that size in
    // the frame, so an unknown size can be refused.
    const std::size_t most = std::size_t{b.records} * (kMapBytes + kRecordBytes);
    const unsigned long long coded = ZSTD_getFrameContentSize(data + b.payloadAt, b.size);
    if (coded == ZSTD_CONTENTSIZE_UNKNOWN || coded == ZSTD_CONTENTSIZE_ERROR || coded > most)
        return false;
    std::vector<std::uint8_t> words;
    try {
        words.resize(static_cast<std::size_t>(coded));
        out.resize(std::size_t{b.records} * kRecordBytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const std::size_t got = ZSTD_decompress(words.data(), words.size(), data + b.payloadAt, b.size);
    return !ZSTD_isError(got) && got == words.size() &&
           DecodeRecords(words.data(), words.size(), b.records, out.data());
}

// The blocks of a journal that make its recording: its chunks in order, then the records
// blocks after them. Records blocks that a chunk block supersedes are dropped; zeros (the
// holes of punched blocks) are skipped; after damage the reader looks for the next good block,
// and what follows the last good block is the damaged tail.
struct Layout {
    RecordingHeader header;
    std::vector<Block> chunks;
    std::vector<Block> tails;
    std::uint64_t chunked = 0;  // records in chunks
    std::uint64_t total = 0;    // and in the tails
    bool closed = false;
    std::uint64_t goodEnd = 0;
    std::uint64_t lostBytes = 0;
    std::uint64_t lostRecords = 0;
};

FileResult Refused(FileError error, std::uint64_t where) {
    FileResult r;
    r.error = error;
    r.where = where;
    return r;
}

// With no chunk to give, WriteRecording is left with the header, and HeaderOnly below accepts just
// that: no records, and the packed chunk encoding. The journal thus shares the recording file's
// header code, while its own blocks follow the header.
class NoChunks final : public ChunkSource {
  public:
    bool NextChunk(ChunkView&) override { return false; }
};
class HeaderOnly final : public ChunkSink {
  public:
    bool Begin(const RecordingHeader& h) override {
        return h.chunkEncoding == kPackedChunkEncoding && h.recordCount == 0;
    }
    bool Chunk(const ChunkView&) override { return false; }
};

FileResult ReadLayout(const std::uint8_t* data, std::size_t size, Layout& l) {
    // The header is a recording's header with no record: the blocks say how many there are.
    if (size < 16) return Refused(size == 0 ? FileError::Empty : FileError::Truncated, size);
    if (!LooksLikeRecording(data, size)) return Refused(FileError::BadMagic, 0);
    const auto headerBytes = static_cast<std::size_t>(Get(data + 12, 4));
    if (headerBytes > size) return Refused(FileError::Truncated, size);
    MemorySource head(data, headerBytes);
    HeaderOnly sink;
    FileResult r = ReadRecording(head, sink, &l.header);
    if (!r.ok()) return r;
    std::size_t at = headerBytes;
    l.goodEnd = at;
    bool damaged = false;
    while (at < size && !l.closed) {
        if (data[at] == 0) {  // a hole, or zeros a crash left at the end
            const auto* next =
                std::find_if(data + at, data + size, [](std::uint8_t c) { return c != 0; });
            at = static_cast<std::size_t>(next - data);
            continue;
        }
        Block b;
        bool fits = BlockAt(data, size, at, b);
        if (fits) {
            if (b.kind == kChunkBlock) {
                // Chunks come in order, full but for a last one that only the end follows.
                fits = b.index == l.chunked && l.chunked % kK == 0 && l.total >= l.chunked;
                if (fits) {
                    l.chunks.push_back(b);
                    l.chunked += b.records;
                    // A chunk packed late may come after records of the next one. With records
                    // blocks [0, 8192) and [8192, 8300) read and then chunk 0, the first is
                    // dropped, the second stays and the total remains 8300, hence the max below. A
                    // records block does not cross a chunk border, so for a full chunk testing its
                    // start is enough.
                    std::erase_if(l.tails, [&](const Block& t) { return t.index < l.chunked; });
                    l.total = std::max(l.total, l.chunked);
                }
            } else if (b.kind == kRecordsBlock) {
                if (b.index >= l.chunked) {
                    // Within one chunk, and just after the records before.
                    fits = b.index == l.total && b.index / kK == (b.index + b.records - 1) / kK &&
                           l.chunked % kK == 0;
                    if (fits) {
                        l.tails.push_back(b);
                        l.total += b.records;
                    }
                }
            } else {
                fits = Get(data + b.payloadAt, 8) == l.total;
                l.closed = fits;
            }
        }
        if (fits) {
            at = b.End();
            l.goodEnd = at;
            if (damaged) l.lostRecords = 0;  // a hole partly punched, not a loss
            damaged = false;
            continue;
        }
        // Damage: what the first damaged frame said it held, then the next good block.
        if (!damaged && size - at >= kFrameBytes &&
            (data[at] == kChunkBlock || data[at] == kRecordsBlock))
            l.lostRecords += Get(data + at + 16, 4) <= kK ? Get(data + at + 16, 4) : 0;
        damaged = true;
        // One byte at a time, since a damaged frame's size field cannot be relied on to find the
        // next block. A false start would also have to match its checksum.
        ++at;
    }
    if (damaged) {
        std::size_t end = size;
        while (end > l.goodEnd && data[end - 1] == 0) --end;
        l.lostBytes = end - l.goodEnd;
    } else {
        l.lostRecords = 0;
    }
    return {};
}

// A journal mapped into memory for reading.
class Mapped {
  public:
    ~Mapped() {
        if (data_ != nullptr) munmap(data_, size_);
        if (fd_ >= 0) close(fd_);
    }
    FileResult Open(const std::string& path) {
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return SystemFailure(FileError::Open, errno);
        return Map(fd_);
    }
    // Leaves fd_ alone, so a descriptor passed in stays open and the caller's; Open sets fd_ first
    // and has the destructor close it. An empty file cannot be mapped: it gives success with null
    // data and size 0, which ReadLayout turns into an error before it reads a byte.
    FileResult Map(int fd) {
        struct stat st {};
        if (fstat(fd, &st) != 0) return SystemFailure(FileError::Read, errno);
        if (!S_ISREG(st.st_mode)) return Refused(FileError::NotAFile, 0);
        size_ = static_cast<std::size_t>(st.st_size);
        if (size_ == 0) return {};
        void* p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) return SystemFailure(FileError::Read, errno);
        data_ = static_cast<std::uint8_t*>(p);
        return {};
    }
    const std::uint8_t* Data() const { return data_; }
    std::size_t Size() const { return size_; }

  private:
    int fd_ = -1;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// The time of the layout's last record.
std::int32_t LastTime(const std::uint8_t* data, const Layout& l) {
    std::vector<std::uint8_t> records;
    if (!l.tails.empty()) {
        const Block& b = l.tails.back();
        if (!InflateRecords(data, b, records)) return 0;
        FrameSnapshot last;
        std::memcpy(&last, records.data() + (b.records - 1) * kRecordBytes, kRecordBytes);
        return last.timeMs;
    }
    // With no tails, the last chunk holds the last record. Its bytes are copied because
    // PackedChunk owns what it is given, and the decoder's count must match the frame's before it
    // fills a vector sized by that count. A chunk that does not decode gives time 0, as a journal
    // without records does.
    if (l.chunks.empty()) return 0;
    const Block& b = l.chunks.back();
    auto bytes = std::make_unique<std::uint8_t[]>(b.size);
    std::memcpy(bytes.get(), data + b.payloadAt, b.size);
    PackedChunk chunk(std::move(bytes), b.size);
    ChunkDecoder decoder;
    std::vector<std::int32_t> times(b.records);
    if (!decoder.Open(chunk) || decoder.Count() != b.records || !decoder.Times(times.data()))
        return 0;
    return times.back();
}

void Summarise(const std::uint8_t* data, const Layout& l, JournalSummary& s) {
    s.header = l.header;
    s.closed = l.closed;
    s.records = l.total;
    s.lastTimeMs = LastTime(data, l);
    s.goodEnd = l.goodEnd;
    s.lostBytes = l.lostBytes;
    s.lostRecords = l.lostRecords;
}

FileResult Scan(const Mapped& m, JournalSummary& summary, Layout& l) {
    FileResult r = ReadLayout(m.Data(), m.Size(), l);
    if (r.ok()) Summarise(m.Data(), l, summary);
    return r;
}

void EncodeEnd(std::uint8_t* payload, std::uint64_t records, std::int32_t lastTimeMs) {
    std::memset(payload, 0, kEndPayload);
    Put(payload, records, 8);
    Put(payload + 8, static_cast<std::uint32_t>(lastTimeMs), 4);
}

// The checksum comes last because it covers the 20 bytes before it as well as the payload: a
// damaged index or count is caught like damaged data.
void EncodeFrame(std::uint8_t* frame, char kind, std::uint64_t index, std::uint32_t records,
                 const std::uint8_t* payload, std::size_t size) {
    std::memset(frame, 0, kFrameBytes);
    frame[0] = static_cast<std::uint8_t>(kind);
    Put(frame + 4, size, 4);
    Put(frame + 8, index, 8);
    Put(frame + 16, records, 4);
    Put(frame + 20, Crc(Crc(0, frame, 20), payload, size), 4);
}

bool WriteAll(int fd, std::uint64_t at, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = pwrite(fd, p, size, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A pwrite that writes nothing sets no errno, yet callers build their error from it.
            if (n == 0) errno = EIO;
            return false;
        }
        p += n;
        at += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The frame and its payload in one call, as one write where the system can.
bool WriteBlock(int fd, std::uint64_t at, const std::uint8_t* frame, const std::uint8_t* data,
                std::size_t size) {
    iovec parts[2] = {{const_cast<std::uint8_t*>(frame), kFrameBytes},
                      {const_cast<std::uint8_t*>(data), size}};
    const ssize_t n = pwritev(fd, parts, 2, static_cast<off_t>(at));
    if (n == static_cast<ssize_t>(kFrameBytes + size)) return true;
    if (n < 0 && errno != EINTR) return false;
    // Short: the rest in plain writes.
    std::size_t done = n > 0 ? static_cast<std::size_t>(n) : 0;
    // If 30 bytes went out, the frame is done and writing resumes at payload byte 6; if 10 did,
    // the frame's other 14 go first and then the whole payload. An interrupted call counts as 0
    // bytes and the block is written from its start.
    if (done < kFrameBytes) {
        if (!WriteAll(fd, at + done, frame + done, kFrameBytes - done)) return false;
        done = kFrameBytes;
    }
    return WriteAll(fd, at + done, data + (done - kFrameBytes), kFrameBytes + size - done);
}

}  // namespace

const char* JournalFaultText(JournalFault fault) {
    switch (fault) {
        case JournalFault::None:
            return "";
        case JournalFault::NoSpace:
            return "disque plein";
        case JournalFault::ReadOnly:
            return "disque en lecture seule";
        case JournalFault::NoFolder:
            return "dossier impossible à créer";
        case JournalFault::Denied:
            return "écriture refusée";
        case JournalFault::Limit:
            return "place réservée épuisée";
        case JournalFault::Failed:
            return "erreur d'écriture";
    }
    return "";
}

JournalFault JournalFaultOf(int systemError) {
    switch (systemError) {
        case ENOSPC:
        case EDQUOT:
            return JournalFault::NoSpace;
        case EROFS:
            return JournalFault::ReadOnly;
        case EACCES:
        case EPERM:
            return JournalFault::Denied;
        default:
            return JournalFault::Failed;
    }
}

FileResult ScanJournal(const std::string& path, JournalSummary& summary) {
    Mapped m;
    FileResult r = m.Open(path);
    if (!r.ok()) return r;
    Layout l;
    return Scan(m, summary, l);
}

FileResult ScanJournal(int fd, JournalSummary& summary) {
    Mapped m;
    FileResult r = m.Map(fd);
    if (!r.ok()) return r;
    Layout l;
    return Scan(m, summary, l);
}

// Reads just the header and the last 40 bytes, so the cost does not grow with the recording. Only
// the end block is checked, not the blocks before it, and lostBytes and lostRecords keep the
// values the caller had in them. A file without an end block at its very end is refused as
// Truncated; ScanJournal can still read it.
FileResult ReadClosedJournal(int fd, JournalSummary& s) {
    std::uint8_t head[kMaxHeaderBytes];
    const ssize_t got = pread(fd, head, sizeof head, 0);
    if (got < 0) return SystemFailure(FileError::Read, errno);
    const auto size = static_cast<std::size_t>(got);
    if (size < 16 || !LooksLikeRecording(head, size)) return Refused(FileError::BadMagic, 0);
    const auto headerBytes = static_cast<std::size_t>(Get(head + 12, 4));
    if (headerBytes > size) return Refused(FileError::Truncated, size);
    MemorySource in(head, headerBytes);
    HeaderOnly sink;
    FileResult r = ReadRecording(in, sink, &s.header);
    if (!r.ok()) return r;
    struct stat st {};
    if (fstat(fd, &st) != 0) return SystemFailure(FileError::Read, errno);
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);
    std::uint8_t end[kFrameBytes + kEndPayload];
    Block b;
    if (fileSize < headerBytes + sizeof end ||
        pread(fd, end, sizeof end, static_cast<off_t>(fileSize - sizeof end)) !=
            static_cast<ssize_t>(sizeof end) ||
        !BlockAt(end, sizeof end, 0, b) || b.kind != kEndBlock)
        return Refused(FileError::Truncated, fileSize);
    s.closed = true;
    s.records = Get(end + kFrameBytes, 8);
    s.lastTimeMs = static_cast<std::int32_t>(Get(end + kFrameBytes + 8, 4));
    s.goodEnd = fileSize;
    return {};
}

FileResult OpenJournalIntoLog(const std::string& path, FrameLog& log, RecordingInfo& info,
                              JournalSummary* summary) {
    Mapped m;
    FileResult r = m.Open(path);
    if (!r.ok()) return r;
    Layout l;
    JournalSummary s;
    r = Scan(m, s, l);
    if (!r.ok()) return r;
    // Everything is built in a second log and swapped in at the end, so a refusal halfway leaves
    // `log`, `info` and `summary` as they were.
    FrameLog building;
    building.CopySettings(log);
    building.TakeBudget();
    std::vector<std::uint8_t> records;
    for (std::size_t i = 0; i < l.chunks.size(); ++i) {
        const Block& b = l.chunks[i];
        std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[b.size]);
        if (!bytes) return SystemFailure(FileError::Read, ENOMEM);
        std::memcpy(bytes.get(), m.Data() + b.payloadAt, b.size);
        // When tails follow, the last chunk is full, because ReadLayout takes records blocks only
        // after full chunks, and it goes in like the others; the tails then fill the chunk after
        // it.
        const bool last = i + 1 == l.chunks.size() && l.tails.empty();
        const FrameLog::Adoption a =
            building.AdoptChunk(PackedChunk(std::move(bytes), b.size), b.records, last);
        if (a == FrameLog::Adoption::Malformed)
            return Refused(FileError::ChunkRejected, b.payloadAt);
        if (a != FrameLog::Adoption::Done) return Refused(FileError::TooLarge, b.payloadAt);
    }
    for (const Block& b : l.tails) {
        if (!InflateRecords(m.Data(), b, records))
            return Refused(FileError::ChunkRejected, b.payloadAt);
        for (std::uint32_t k = 0; k < b.records; ++k) {
            FrameSnapshot* record = building.AppendSnapshot();
            if (record == nullptr) return Refused(FileError::TooLarge, b.payloadAt);
            std::memcpy(record, records.data() + k * kRecordBytes, kRecordBytes);
        }
    }
    log.SwapRecords(building);
    info = RecordingInfo{};
    info.mode = s.header.mode;
    info.startUtcMs = s.header.startUtcMs;
    info.widgetDescription = s.header.widgetDescription;
    info.widgetSerial = s.header.widgetSerial;
    if (summary != nullptr) *summary = s;
    return r;
}

FileResult CloseAbandonedJournal(int fd, const JournalSummary& s) {
    // The cut comes first: it removes the damaged tail, and the end block then becomes the last
    // thing in the file, where ReadClosedJournal looks for it. `s` must come from a scan of this
    // same file, as the place of the cut, the record count and the last time are taken from it as
    // they are.
    if (ftruncate(fd, static_cast<off_t>(s.goodEnd)) != 0)
        return SystemFailure(FileError::Write, errno);
    std::uint8_t block[kFrameBytes + kEndPayload];
    EncodeEnd(block + kFrameBytes, s.records, s.lastTimeMs);
    EncodeFrame(block, kEndBlock, s.records, 0, block + kFrameBytes, kEndPayload);
    if (!WriteAll(fd, s.goodEnd, block, sizeof block))
        return SystemFailure(FileError::Write, errno);
    if (fdatasync(fd) != 0) return SystemFailure(FileError::Sync, errno);
    return {};
}

// ---- Writing ----

Journal::~Journal() {
    // The writer is still there only if End was not called. Jobs not begun are dropped and no end
    // block is added for them, so the file can be left unclosed. The job in hand finishes first,
    // and the descriptor is closed after the join because the writer uses it.
    if (worker_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            jobs_.clear();
            running_ = false;
        }
        wake_.notify_all();
        worker_.join();
    }
    if (fd_ >= 0) close(fd_);
    ZSTD_freeCCtx(static_cast<ZSTD_CCtx*>(compressor_));
}

std::uint64_t Journal::Now() const {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1000u +
           static_cast<std::uint64_t>(t.tv_nsec / 1000000);
}

bool Journal::Begin(const JournalFolder& folder, const RecordingInfo& info,
                    const std::string& version) {
    if (running_) return false;  // one capture at a time
    fault_ = JournalFault::None;
    if (!folder.On()) return false;
    // Kept for the whole capture, as WithinBudget prunes through it on the writer thread: the
    // folder has to outlive the capture.
    folder_ = &folder;
    // From here on chunksQueued_ and journaled_ belong to the capturing thread, and end_, kept_,
    // written_ and othersBytes_ to the writer once it runs. Setting them before the thread starts
    // needs no lock.
    chunksQueued_ = journaled_ = 0;
    end_ = kept_ = 0;
    written_.clear();
    limit_ = folder.Limit();
    fd_ = folder.Create(info.startUtcMs, path_);
    if (fd_ < 0) {
        fault_ =
            errno == ENOENT || errno == ENOTDIR ? JournalFault::NoFolder : JournalFaultOf(errno);
        return false;
    }
    RecordingHeader header;
    header.mode = info.mode;
    header.chunkEncoding = kPackedChunkEncoding;
    header.startUtcMs = info.startUtcMs;
    header.widgetDescription = info.widgetDescription;
    header.widgetSerial = info.widgetSerial;
    header.programVersion = version;
    StringSink head;
    NoChunks none;
    WriteRecording(head, header, none);
    othersBytes_ = folder.Prune(limit_ > head.text.size() ? limit_ - head.text.size() : 0, path_);
    if (!WithinBudget(head.text.size()) || !WriteAll(fd_, 0, head.text.data(), head.text.size()) ||
        fdatasync(fd_) != 0) {
        if (fault_ == JournalFault::None) fault_ = JournalFaultOf(errno);
        close(fd_);
        fd_ = -1;
        return false;
    }
    end_ = kept_ = head.text.size();
    if (compressor_ == nullptr) compressor_ = ZSTD_createCCtx();
    lastRecordsAt_ = Now();
    // Set before the thread starts: Work returns as soon as it sees an empty queue with running_
    // false. The assignment below relies on End having joined the last writer, since a thread
    // still joinable cannot be assigned to.
    running_ = true;
    worker_ = std::thread([this] { Work(); });
    return true;
}

void Journal::Due(const FrameLog& log) {
    // A disk slower than the capture: what is due waits in the log, not in memory twice.
    if (Fault() != JournalFault::None || queued_.load(std::memory_order_relaxed) > kMaxQueued)
        return;
    // Each full chunk as the log's packer packed it, on that thread: until then its records go
    // in records blocks like any others, so that no record waits for a chunk to be packed (the
    // writer packing it itself could hold the records after it back for longer than a second).
    // A chunk the log keeps plain (no packing, or a pack that found no memory) has the writer
    // pack it.
    while (chunksQueued_ + 1 < log.ChunkCount()) {
        // The loop stops before the last chunk even when that one is full: at 8192 records
        // ChunkCount is 1 and chunk 0 waits, at 8193 it is 2 and chunk 0 goes. The bytes are
        // copied into the job, so the writer does not touch the log, which the capture keeps
        // changing.
        Job job;
        job.index = chunksQueued_ * kK;
        job.records = static_cast<std::uint32_t>(kK);
        if (const PackedChunk* packed = log.Packed(chunksQueued_)) {
            job.kind = Job::Kind::Chunk;
            job.bytes.assign(packed->Data(), packed->Data() + packed->Size());
        } else if (const FrameSnapshot* plain = log.PlainChunk(chunksQueued_);
                   plain != nullptr && (!log.Packing() || !log.PackingPending())) {
            job.kind = Job::Kind::PlainChunk;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(plain);
            job.bytes.assign(bytes, bytes + kK * kRecordBytes);
        } else {
            break;  // still being packed: a later turn
        }
        Push(std::move(job));
        ++chunksQueued_;
        // The chunk may cover records that never went in a records block: a journaled_ of 8000
        // rises to 8192. If records of the next chunk went first, say up to 8300, it stays there
        // and they are not queued twice.
        journaled_ = std::max<std::uint64_t>(journaled_, chunksQueued_ * kK);
    }
    if (log.Size() <= journaled_) return;
    const std::uint64_t now = Now();
    if (now - lastRecordsAt_ < recordsEveryMs_) return;
    lastRecordsAt_ = now;
    QueueRecords(log, journaled_, log.Size());
    journaled_ = log.Size();
}

// Records [from, to) as blocks of one chunk each.
void Journal::QueueRecords(const FrameLog& log, std::uint64_t from, std::uint64_t to) {
    while (from < to) {
        const std::uint64_t chunk = from / kK;
        // A block stays within one chunk, as ReadLayout demands: 8000 to 8300 becomes [8000, 8192)
        // and [8192, 8300). A full chunk's block then supersedes whole records blocks, not parts
        // of them.
        const std::uint64_t upto = std::min(to, (chunk + 1) * kK);
        Job job;
        job.kind = Job::Kind::Records;
        job.index = from;
        job.records = static_cast<std::uint32_t>(upto - from);
        {
            // A buffer the writer is done with: no allocation (and no fresh pages) each time.
            std::lock_guard lock(mutex_);
            if (!spare_.empty()) {
                job.bytes = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        job.bytes.resize(job.records * kRecordBytes);
        if (const FrameSnapshot* plain = log.PlainChunk(chunk)) {
            std::memcpy(job.bytes.data(), plain + (from - chunk * kK), job.bytes.size());
        } else {
            for (std::uint64_t i = from; i < upto; ++i)
                std::memcpy(job.bytes.data() + (i - from) * kRecordBytes, &log.At(i), kRecordBytes);
        }
        Push(std::move(job));
        from = upto;
    }
}

void Journal::Push(Job job) {
    // Counted before the writer can see the job. Were it added after, the writer could subtract
    // first, and the unsigned total would wrap to a huge value that makes Due hold everything
    // back.
    queued_.fetch_add(job.bytes.size(), std::memory_order_relaxed);
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_all();
}

void Journal::End(const FrameLog& log) {
    if (!running_) return;
    if (Fault() == JournalFault::None) {
        // Everything left, each chunk whole: packed as the log holds it, or packed here.
        for (std::size_t c = chunksQueued_; c < log.ChunkCount(); ++c) {
            // The last chunk goes here even when partly full: 8300 records give chunk 0, unless
            // Due sent it already, and chunk 1 with 108. Their blocks supersede the records blocks
            // written so far, so a closed journal reads back as chunks alone.
            Job job;
            job.index = c * kK;
            job.records = static_cast<std::uint32_t>(log.ChunkRecordCount(c));
            if (const PackedChunk* packed = log.Packed(c)) {
                job.kind = Job::Kind::Chunk;
                job.bytes.assign(packed->Data(), packed->Data() + packed->Size());
            } else {
                job.kind = Job::Kind::PlainChunk;
                job.bytes.resize(job.records * kRecordBytes);
                if (const FrameSnapshot* plain = log.PlainChunk(c)) {
                    std::memcpy(job.bytes.data(), plain, job.bytes.size());
                } else {
                    for (std::uint32_t i = 0; i < job.records; ++i)
                        std::memcpy(job.bytes.data() + i * kRecordBytes, &log.At(job.index + i),
                                    kRecordBytes);
                }
            }
            Push(std::move(job));
        }
        // Set before the end job is pushed: the lock in Push hands the value to the writer, which
        // reads it for that job.
        lastTimeMs_ = log.Size() > 0 ? log.At(log.Size() - 1).timeMs : 0;
        Job end;
        end.kind = Job::Kind::End;
        end.index = log.Size();
        Push(std::move(end));
    }
    {
        std::lock_guard lock(mutex_);
        // The writer leaves once the queue is empty, so the join below waits until the queued jobs
        // are written, or dropped after a failure. When a fault was already set, no end block was
        // queued and the file stays unclosed.
        running_ = false;
    }
    wake_.notify_all();
    worker_.join();
    close(fd_);  // and its lock with it
    fd_ = -1;
}

void Journal::Work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return !jobs_.empty() || !running_; });
            if (jobs_.empty()) {
                timespec t{};
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
                writerCpuNs_ = static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u +
                               static_cast<std::uint64_t>(t.tv_nsec);
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
            // Set under the same lock that takes the job out, so Drain cannot find the queue empty
            // while a block is still being written.
            writing_ = true;
        }
        const bool ok = Fault() == JournalFault::None && Write(job);
        // Subtracted here because the buffer may be moved into spare_ below, after which its size
        // is no longer the job's.
        queued_.fetch_sub(job.bytes.size(), std::memory_order_relaxed);
        {
            std::lock_guard lock(mutex_);
            if (!ok) {
                // A missing block breaks the order ReadLayout requires, so what is queued behind
                // it goes too. A job pushed later meets the fault above and is dropped in its
                // turn.
                for (const Job& dropped : jobs_)
                    queued_.fetch_sub(dropped.bytes.size(), std::memory_order_relaxed);
                jobs_.clear();
            }
            writing_ = false;
            if (job.kind == Job::Kind::Records && spare_.size() < 2 &&
                job.bytes.capacity() <= kChunkBytesPlain)
                spare_.push_back(std::move(job.bytes));
        }
        wake_.notify_all();
    }
}

double Journal::WriterCpuSeconds() const {
    return static_cast<double>(writerCpuNs_.load(std::memory_order_relaxed)) / 1e9;
}

void Journal::Drain() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return jobs_.empty() && !writing_; });
}

// `error` arrives by value, so the calls here may change errno without losing the cause. Once
// fault_ is set, Work writes no further job and Due queues none.
bool Journal::Fail(int error) {
    // The partial block goes, so that the journal ends on its last good block.
    if (ftruncate(fd_, static_cast<off_t>(end_)) == 0) fdatasync(fd_);
    fault_ = JournalFaultOf(error);
    return false;
}

bool Journal::WithinBudget(std::uint64_t more) {
    if (limit_ == 0) return true;
    // Far within the budget by the bytes written (each block at most one disk block more).
    if (othersBytes_ + end_ + more + 4096 * (written_.size() + 2) <= limit_ / 2) return true;
    // What the file takes on disk, partly used blocks included.
    struct stat st {};
    // st_blocks counts units of 512 bytes and leaves out punched holes, whereas end_ does not
    // shrink during a capture; so space won back by Punch can be used again.
    const std::uint64_t mine =
        fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512u : kept_;
    // A block may take one disk block more than its bytes.
    const std::uint64_t need = mine + more + 4096;
    if (othersBytes_ + need <= limit_) return true;
    // What is left for the others: with a limit of 1000 MB and a need of 300, they may keep 700.
    // If pruning does not bring them low enough, the block is refused before any of it is written,
    // so the file needs no cut as in Fail.
    othersBytes_ = folder_->Prune(limit_ > need ? limit_ - need : 0, path_);
    if (othersBytes_ + need <= limit_) return true;
    fault_ = JournalFault::Limit;
    return false;
}

bool Journal::Append(char kind, std::uint64_t index, std::uint32_t records,
                     const std::uint8_t* data, std::size_t size) {
    if (!WithinBudget(kFrameBytes + size)) return false;
    std::uint8_t frame[kFrameBytes];
    EncodeFrame(frame, kind, index, records, data, size);
    // At 2, two blocks are written and the third fails with failError_; a negative value turns
    // this off.
    if (failAfter_ == 0) return Fail(failError_);
    if (failAfter_ > 0) --failAfter_;
    // end_ moves only after the block is synced, so on a failure Fail cuts the file back to the
    // last block that was synced.
    if (!WriteBlock(fd_, end_, frame, data, size) || fdatasync(fd_) != 0) return Fail(errno);
    if (kind == kRecordsBlock) written_.push_back({end_, kFrameBytes + size, index, records});
    end_ += kFrameBytes + size;
    kept_ += kFrameBytes + size;
    return true;
}

// The records blocks that the synced chunks up to record `chunkEnd` hold again leave the disk;
// their offsets stay, read back as zeros. Where the file system cannot punch, they stay.
void Journal::Punch(std::uint64_t chunkEnd, std::uint64_t chunkAt) {
    // Take records blocks A [0, 8192) and B [8192, 8300), then chunk 0. If A were punched now,
    // ReadLayout would meet B with its total still at 0, refuse it as out of order and lose its
    // records. So A stays until a later chunk covers B as well, and both go together.
    auto superseded = [&](const Written& w) { return w.index + w.records <= chunkEnd; };
    // Records blocks of later chunks written before this block (it was packed late) are read
    // only after the blocks before them: those stay until a later block supersedes them all.
    if (std::any_of(written_.begin(), written_.end(),
                    [&](const Written& w) { return w.at < chunkAt && !superseded(w); }))
        return;
    // Runs of adjacent blocks in one call: only the runs' ends keep partly used disk blocks.
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    auto punch = [&] {
        if (to > from && fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                                   static_cast<off_t>(from), static_cast<off_t>(to - from)) == 0)
            kept_ -= to - from;
        from = to = 0;
    };
    // Blocks at 100 (50 bytes), 150 (30) and 400 (20) give two calls, for 100 to 180 and for 400
    // to 420. A `to` of 0 means that no run is open, which works because the header occupies the
    // start of the file.
    for (const Written& w : written_) {
        if (!superseded(w)) continue;
        if (w.at != to) punch();
        if (to == 0) from = w.at;
        to = w.at + w.size;
    }
    punch();
    std::erase_if(written_, superseded);
}

bool Journal::Write(const Job& job) {
    const std::uint64_t at = end_;  // where the block goes
    switch (job.kind) {
        case Job::Kind::Chunk:
            if (!Append(kChunkBlock, job.index, job.records, job.bytes.data(), job.bytes.size()))
                return false;
            // Only after Append has synced the chunk: with the punch first, a crash between the
            // two would lose the records from both places. `at` was taken before Append moved
            // end_.
            Punch(job.index + job.records, at);
            return true;
        case Job::Kind::PlainChunk: {
            const PackedChunk packed = PackedChunk::Pack(
                reinterpret_cast<const FrameSnapshot*>(job.bytes.data()), job.records);
            if (packed.Empty()) return Fail(ENOMEM);
            if (!Append(kChunkBlock, job.index, job.records, packed.Data(), packed.Size()))
                return false;
            Punch(job.index + job.records, at);
            return true;
        }
        case Job::Kind::Records: {
            EncodeRecords(job.bytes.data(), job.records, coded_);
            scratch_.resize(ZSTD_compressBound(coded_.size()));
            const std::size_t n =
                ZSTD_compressCCtx(static_cast<ZSTD_CCtx*>(compressor_), scratch_.data(),
                                  scratch_.size(), coded_.data(), coded_.size(), 1);
            if (ZSTD_isError(n)) return Fail(ENOMEM);
            return Append(kRecordsBlock, job.index, job.records, scratch_.data(), n);
        }
        case Job::Kind::End: {
            std::uint8_t payload[kEndPayload];
            EncodeEnd(payload, job.index, lastTimeMs_);
            if (!Append(kEndBlock, job.index, 0, payload, sizeof payload)) return false;
            Punch(job.index, at);
            return true;
        }
    }
    return false;
}

}  // namespace tavrel
