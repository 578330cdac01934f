#include "recording/journal_format.h"

#include <sys/uio.h>
#include <unistd.h>
#include <zstd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <new>

#include "recording/file_bytes.h"
#include "recording/recording_file.h"

namespace tavrel::journal_format {

namespace {

static_assert(std::endian::native == std::endian::little,
              "records blocks hold records as a little-endian machine lays them out");

using file_bytes::Crc;
using file_bytes::Get;

// A record as 65 words of 8 bytes; each is stored as its difference (xor) from the record
// before (all zero before the first), and only the words that differ are kept, after a 9-byte
// map of them: records mostly repeat, so a block is small before zstd even sees it.
constexpr std::size_t kWords = kRecordBytes / 8;
constexpr std::size_t kMapBytes = (kWords + 7) / 8;
static_assert(kRecordBytes % 8 == 0);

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

// The frame's fields each kind bounds.
bool KindFieldsSound(char kind, const Block& b) {
    switch (static_cast<BlockKind>(kind)) {
        case BlockKind::End:
            return b.records == 0 && b.size == kEndPayload;
        case BlockKind::Chunk:
        case BlockKind::Records:
            return b.records != 0 && b.records <= kK;
        case BlockKind::Events:  // none when only the counts or the intervals changed
            return b.records <= kMaxBlockEvents;
        default:  // a kind of a later format: its checksum alone says it is whole
            return true;
    }
}

}  // namespace

void Put(std::uint8_t* at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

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

bool BlockAt(const std::uint8_t* data, std::size_t size, std::size_t at, Block& b) {
    if (at > size || size - at < kFrameBytes) return false;
    const std::uint8_t* f = data + at;
    const char kind = static_cast<char>(f[0]);
    if (kind == 0 || f[1] != 0 || f[2] != 0 || f[3] != 0) return false;
    b.kind = kind;
    b.size = static_cast<std::size_t>(Get(f + 4, 4));
    b.index = Get(f + 8, 8);
    b.records = static_cast<std::uint32_t>(Get(f + 16, 4));
    b.payloadAt = at + kFrameBytes;
    if (b.size == 0 || b.size > kMaxChunkBytes || b.size > size - b.payloadAt) return false;
    if (!KindFieldsSound(kind, b)) return false;
    return Crc(Crc(0, f, 20), data + b.payloadAt, b.size) == Get(f + 20, 4);
}

bool LineBlockAt(const std::uint8_t* data, const Block& outer, std::size_t& line, Block& inner) {
    if (outer.size <= kLinePrefix) return false;
    const std::uint8_t* p = data + outer.payloadAt;
    line = static_cast<std::size_t>(Get(p, 2));
    inner = outer;
    inner.kind = static_cast<char>(p[2]);
    inner.payloadAt = outer.payloadAt + kLinePrefix;
    inner.size = outer.size - kLinePrefix;
    if (line == 0 || line >= kMaxLines || p[3] != 0) return false;
    switch (static_cast<BlockKind>(inner.kind)) {
        case BlockKind::Chunk:
        case BlockKind::Records:
        case BlockKind::Events:
            return KindFieldsSound(inner.kind, inner);
        case BlockKind::LineHeader:
            return inner.records == 0 && inner.index == 0;
        default:  // a line's end is the journal's; a kind of a later format is skipped
            return false;
    }
}

bool InflateRecords(const std::uint8_t* data, const Block& b, std::vector<std::uint8_t>& out) {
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

void EncodeEnd(std::uint8_t* payload, std::uint64_t records, std::int32_t lastTimeMs,
               std::size_t lines) {
    std::memset(payload, 0, kEndPayload);
    Put(payload, records, 8);
    Put(payload + 8, static_cast<std::uint32_t>(lastTimeMs), 4);
    if (lines > 1) Put(payload + 12, lines, 4);  // a one-line journal's end as it always was
}

std::size_t EndLines(const std::uint8_t* payload) {
    const auto lines = static_cast<std::size_t>(Get(payload + 12, 4));
    return lines > 1 && lines <= kMaxLines ? lines : 1;
}

void EncodeFrame(std::uint8_t* frame, BlockKind kind, std::uint64_t index, std::uint32_t records,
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
            if (n == 0) errno = EIO;
            return false;
        }
        p += n;
        at += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteBlock(int fd, std::uint64_t at, const std::uint8_t* frame, const std::uint8_t* data,
                std::size_t size) {
    iovec parts[2] = {{const_cast<std::uint8_t*>(frame), kFrameBytes},
                      {const_cast<std::uint8_t*>(data), size}};
    const ssize_t n = pwritev(fd, parts, 2, static_cast<off_t>(at));
    if (n == static_cast<ssize_t>(kFrameBytes + size)) return true;
    if (n < 0 && errno != EINTR) return false;
    // Short: the rest in plain writes.
    std::size_t done = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (done < kFrameBytes) {
        if (!WriteAll(fd, at + done, frame + done, kFrameBytes - done)) return false;
        done = kFrameBytes;
    }
    return WriteAll(fd, at + done, data + (done - kFrameBytes), kFrameBytes + size - done);
}

}  // namespace tavrel::journal_format
