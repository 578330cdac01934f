// Widget messages as byte strings, for tests and fuzz targets that play the widget's side.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tavrel::test {

using Bytes = std::vector<std::uint8_t>;

// 7E, label, length low, length high, payload, E7.
inline Bytes Framed(std::uint8_t label, const Bytes& payload) {
    Bytes m(payload.size() + 5);
    m[0] = 0x7E;
    m[1] = label;
    m[2] = static_cast<std::uint8_t>(payload.size() & 0xff);
    m[3] = static_cast<std::uint8_t>(payload.size() >> 8);
    std::copy(payload.begin(), payload.end(), m.begin() + 4);
    m.back() = 0xE7;
    return m;
}

}  // namespace tavrel::test
