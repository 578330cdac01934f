// The byte layout of a packed chunk, shared by its packer and its decoder (see frame_chunk.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrel::chunk_format {

inline constexpr std::uint8_t kVersion = 1;
// Version, flags, record count (2 bytes), least slot count carried (2), two zero bytes, the first
// record's time (4); numbers least significant byte first.
inline constexpr std::size_t kHeaderBytes = 12;

inline constexpr std::size_t kGroupSlots = 8;
inline constexpr std::size_t kGroups = 65;  // slots 0-7, 8-15, ..., 512
inline constexpr std::size_t kStatusColumn = 513;
inline constexpr std::size_t kSlotCountColumn = 514;  // low byte, then high byte at 515
// Time steps from the record before (0 for the first record), least significant byte first;
// stored without the delta coding of the other columns, as they are differences already.
inline constexpr std::size_t kTimeColumn = 516;
inline constexpr std::size_t kColumns = 520;

// Kinds of change map.
inline constexpr std::uint8_t kMapEvery = 0;  // every record marked
inline constexpr std::uint8_t kMapFirst = 1;  // only the first: the group is constant
inline constexpr std::uint8_t kMapRaw = 2;    // one bit a record, least significant bit first
inline constexpr std::uint8_t kMapZstd = 3;   // those bits, compressed
inline constexpr std::uint8_t kMapSame = 4;   // the same marks as an earlier group's map
// Kinds of column.
inline constexpr std::uint8_t kConstant = 0;  // one value for every entry
inline constexpr std::uint8_t kRaw = 1;       // delta-coded bytes
inline constexpr std::uint8_t kZstd = 2;      // delta-coded bytes, compressed

inline constexpr int kZstdLevel = 3;

inline std::size_t GroupEnd(std::size_t g) {
    const std::size_t end = (g + 1) * kGroupSlots;
    return end < kStatusColumn ? end : kStatusColumn;
}

inline std::size_t BitmapBytes(std::size_t records) {
    return (records + 7) / 8;
}

inline void PutVarint(std::vector<std::uint8_t>& out, std::size_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

// False when the bytes end first or the value would not fit 32 bits.
inline bool GetVarint(const std::uint8_t* data, std::size_t size, std::size_t& at,
                      std::size_t& value) {
    value = 0;
    for (int shift = 0; shift < 32; shift += 7) {
        if (at >= size) return false;
        const std::uint8_t byte = data[at++];
        value |= static_cast<std::size_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) return true;
    }
    return false;
}

}  // namespace tavrel::chunk_format
