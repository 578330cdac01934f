// Scaling of the channel graph; see graph_scale.h.
#include "display/graph_scale.h"

#include <cmath>

namespace tavrel {

// 2.5 gives 2, 2.6 gives 3 and -2.5 gives -3: an exact half goes to the floor. NaN becomes 0
// because casting it to an integer is undefined.
std::int64_t RoundHalfDownWide(float value) {
    if (std::isnan(value)) return 0;
    float floor = std::floor(value);
    float result = (value - floor > 0.5f) ? floor + 1.0f : floor;
    // Beyond 2^62 a float no longer means anything here; keep the conversion defined.
    if (result >= 4611686018427387904.0f) return std::int64_t{1} << 62;
    if (result <= -4611686018427387904.0f) return -(std::int64_t{1} << 62);
    return static_cast<std::int64_t>(result);
}

std::int32_t LevelTickSpacing() {
    return RoundHalfDown(
        static_cast<float>(static_cast<double>(kLevelAxisLength) / kGraphTickIntervals));
}

// Both spans are divisors in X and YOf, so an empty window would divide by zero. The table is
// filled in the body, once levelMin_ and levelSpan_ are set, because YOf reads them.
GraphScale::GraphScale(std::int32_t timeStart, std::int32_t timeEnd, std::int32_t levelMin,
                       std::int32_t levelMax)
    : timeStart_(timeStart),
      timeSpan_(static_cast<double>(std::int64_t{timeEnd} - timeStart)),
      levelMin_(levelMin),
      levelSpan_(static_cast<double>(std::int64_t{levelMax} - levelMin)) {
    // Levels are bytes: their 256 points are worked out once per drawing.
    for (int v = 0; v < 256; ++v) levelY_[static_cast<std::size_t>(v)] = YOf(v);
}

std::int64_t GraphScale::YOf(std::int64_t level) const {
    double fraction = static_cast<double>(level - levelMin_) / levelSpan_;
    return kGraphOriginY -
           std::int64_t{RoundHalfDown(static_cast<float>(fraction * kLevelAxisLength))};
}

std::int64_t GraphScale::TimeLabel(int i) const {
    return timeStart_ + RoundHalfDownWide(static_cast<float>(timeSpan_ / kGraphTickIntervals * i));
}

// With levels 0 to 255, tick 6 falls on 127.5 and is labelled 127; tick 12 gives levelMax.
std::int64_t GraphScale::LevelLabel(int i) const {
    return levelMin_ + RoundHalfDownWide(static_cast<float>(i * levelSpan_ / kGraphTickIntervals));
}

}  // namespace tavrel
