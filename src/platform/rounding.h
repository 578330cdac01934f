// Conversion of a single-precision value to an integer used by all geometry and scaling.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace tavrel {

// The ceiling when the fractional part exceeds 0.5, the floor otherwise (42.5 gives 42).
// Values beyond the 32-bit range saturate instead of overflowing.
inline std::int32_t RoundHalfDown(float value) {
    if (std::isnan(value)) return 0;
    float floor = std::floor(value);
    float result = (value - floor > 0.5f) ? floor + 1.0f : floor;
    if (result >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (result < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(result);
}

}  // namespace tavrel
