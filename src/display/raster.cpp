// Clipping of the classic line: the range of steps whose pixel lies on the image is found in
// closed form, so a line from far outside costs no more than its visible part.
#include "display/raster.h"

#include <algorithm>

namespace tavrel {

namespace {

// Products of two line lengths exceed 64 bits for coordinates near 2^32 and beyond.
__extension__ using Wide = __int128;

struct Axis {
    std::int64_t start;     // coordinate of the line's first pixel
    std::int64_t sign;      // +1 or -1: direction towards the end point
    std::int64_t limit;     // image size along this axis
    std::ptrdiff_t stride;  // pixels between neighbours along this axis
};

struct StepRange {
    std::int64_t first;
    std::int64_t last;
};

// Steps s >= 0 for which start + sign * s lies in 0 .. limit - 1.
StepRange StepsInside(const Axis& a) {
    if (a.sign > 0) return {std::max<std::int64_t>(-a.start, 0), a.limit - 1 - a.start};
    return {std::max<std::int64_t>(a.start - (a.limit - 1), 0), a.start};
}

std::int64_t CeilDiv(Wide num, Wide den) {  // num > 0, den > 0
    return static_cast<std::int64_t>((num + den - 1) / den);
}

}  // namespace

void LineRaster::DrawClipped(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                             std::uint32_t pixel, LineEnd end) {
    const std::int64_t dx = x1 - x0, dy = y1 - y0;
    const std::int64_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    const Axis xAxis{x0, dx < 0 ? -1 : 1, width_, 1};
    const Axis yAxis{y0, dy < 0 ? -1 : 1, height_, width_};
    const bool xMajor = ax >= ay;
    const Axis& major = xMajor ? xAxis : yAxis;
    const Axis& minor = xMajor ? yAxis : xAxis;
    const std::int64_t n = xMajor ? ax : ay, m = xMajor ? ay : ax;
    if (n == 0) {  // a single pixel, and it is off the image
        return;
    }
    const std::int64_t lastStep = end == LineEnd::Included ? n : n - 1;

    // Steps whose major coordinate is on the image.
    StepRange steps = StepsInside(major);
    steps.last = std::min(steps.last, lastStep);
    // Minor offsets on the image; k(i) runs from 0 to m, never decreasing.
    const StepRange offsets = StepsInside(minor);
    if (offsets.last < 0 || offsets.first > m) return;
    // k(i) >= K  <=>  2*i*m + n - 1 >= 2*n*K, and k(i) <= K  <=>  2*i*m <= 2*n*K + n.
    if (offsets.first > 0) {
        steps.first =
            std::max(steps.first, CeilDiv(Wide{2} * n * offsets.first - n + 1, Wide{2} * m));
    }
    if (offsets.last < m) {
        steps.last =
            std::min(steps.last,
                     static_cast<std::int64_t>((Wide{2} * n * offsets.last + n) / (Wide{2} * m)));
    }
    if (steps.first > steps.last) return;

    const Wide numerator = Wide{2} * steps.first * m + n - 1;
    const std::int64_t k = static_cast<std::int64_t>(numerator / (Wide{2} * n));
    const std::int64_t rest = static_cast<std::int64_t>(numerator % (Wide{2} * n));
    const std::int64_t majorAt = major.start + major.sign * steps.first;
    const std::int64_t minorAt = minor.start + minor.sign * k;
    const std::ptrdiff_t at =
        static_cast<std::ptrdiff_t>(majorAt * major.stride + minorAt * minor.stride);
    Walk(at, major.sign * major.stride, minor.sign * minor.stride, rest, 2 * m, 2 * n,
         steps.last - steps.first + 1, pixel);
}

}  // namespace tavrel
