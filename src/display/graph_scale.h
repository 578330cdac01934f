// The graph's fixed geometry and the scaling of times and levels to pixels and label values:
// differences taken in 64 bits, the fraction in double precision, narrowed to single precision,
// then rounded half down.
#pragma once

#include <array>
#include <cstdint>

#include "platform/rounding.h"

namespace tavrel {

inline constexpr int kGraphOriginX = 30;
inline constexpr int kGraphOriginY = 520;
inline constexpr int kTimeAxisLength = 840;
inline constexpr int kLevelAxisLength = 490;
inline constexpr int kGraphTickIntervals = 12;                                  // 13 ticks, 0 to 12
inline constexpr int kTimeTickSpacing = kTimeAxisLength / kGraphTickIntervals;  // 70, exact
inline constexpr int kGraphTickLength = 10;
inline constexpr int kTimeLabelY = 530;
inline constexpr int kGraphTitleX = 450;
inline constexpr int kGraphTitleY = 3;

// The same rule as RoundHalfDown without its 32-bit saturation: label values are offsets that
// may reach 2^32 when a window spans most of the 32-bit range.
std::int64_t RoundHalfDownWide(float value);

// Spacing of the level ticks: 490 / 12 rounded once, so 41 rather than 40.83.
std::int32_t LevelTickSpacing();

class GraphScale {
  public:
    // Needs timeStart < timeEnd and levelMin < levelMax.
    GraphScale(std::int32_t timeStart, std::int32_t timeEnd, std::int32_t levelMin,
               std::int32_t levelMax);

    // The point of a snapshot. Far outside the window the rounding saturates, so coordinates
    // stay within about +-2^31.
    std::int64_t X(std::int32_t timeMs) const {
        double fraction = static_cast<double>(std::int64_t{timeMs} - timeStart_) / timeSpan_;
        return kGraphOriginX +
               std::int64_t{RoundHalfDown(static_cast<float>(fraction * kTimeAxisLength))};
    }
    std::int64_t Y(std::uint8_t level) const { return levelY_[level]; }

    std::int64_t TimeLabel(int i) const;
    std::int64_t LevelLabel(int i) const;

  private:
    std::int64_t YOf(std::int64_t level) const;

    std::int64_t timeStart_;
    double timeSpan_;
    std::int64_t levelMin_;
    double levelSpan_;
    std::array<std::int64_t, 256> levelY_;
};

}  // namespace tavrel
