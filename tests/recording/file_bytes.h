// Byte helpers for tests that read and damage recording files: little-endian fields and the
// header's CRC-32.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

namespace tavrel::test {

inline std::uint32_t Le32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(s[at + i]);
    return v;
}

inline void SetLe(std::string& s, std::size_t at, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

inline std::uint32_t Crc(const std::string& s, std::size_t at, std::size_t size,
                         std::uint32_t crc = 0) {
    return static_cast<std::uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(s.data() + at), static_cast<uInt>(size)));
}

// Recomputes the header's checksum (its last 4 bytes; the length at offset 12) after a test
// changed a field.
inline void FixHeaderCrc(std::string& s) {
    const std::uint32_t length = Le32(s, 12);
    SetLe(s, length - 4, Crc(s, 0, length - 4), 4);
}

}  // namespace tavrel::test
