// The little-endian fields and the CRC-32 that Tavrel's recording files and journals share.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>

namespace tavrel::file_bytes {

// A field of `bytes` bytes, least significant first.
inline std::uint64_t Get(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

inline std::uint32_t Crc(std::uint32_t crc, const void* data, std::size_t size) {
    return static_cast<std::uint32_t>(
        crc32(crc, static_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

}  // namespace tavrel::file_bytes
