// One-pixel lines written straight into an Image's pixels: the classic integer Bresenham line,
// clipped to the image so that a line sets exactly the visible pixels of the unclipped line.
//
// The line walks from (x0, y0) towards (x1, y1). The major axis is x when |dx| >= |dy|, else y;
// n = the major length, m = the minor length. Pixel i (i = 0 .. n) lies i steps along the major
// axis and k(i) = floor((2*i*m + n - 1) / (2*n)) steps along the minor axis, both in the
// direction of the end point: k(i) is i*m/n rounded to nearest, an exact half rounding towards
// the start point. This is the textbook error loop (err = 2m - n; step the minor axis when
// err > 0) run from the start point, so a line and its reverse can differ on exact halves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/image.h"

namespace tavrel {

enum class LineEnd { Excluded, Included };

class LineRaster {
  public:
    explicit LineRaster(Image& image)
        : pixels_(image.Data()), width_(image.Width()), height_(image.Height()) {}

    // Any coordinates within +-2^60; only pixels inside the image are visited.
    void Draw(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
              std::uint32_t pixel, LineEnd end) {
        if (Inside(x0, y0) && Inside(x1, y1)) {
            DrawInside(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1),
                       static_cast<int>(y1), pixel, end);
        } else {
            DrawClipped(x0, y0, x1, y1, pixel, end);
        }
    }

  private:
    bool Inside(std::int64_t x, std::int64_t y) const {
        return static_cast<std::uint64_t>(x) < static_cast<std::uint64_t>(width_) &&
               static_cast<std::uint64_t>(y) < static_cast<std::uint64_t>(height_);
    }

    // Both end points on the image: every pixel of the line is, so no test per pixel.
    void DrawInside(int x0, int y0, int x1, int y1, std::uint32_t pixel, LineEnd end) {
        const int dx = x1 - x0, dy = y1 - y0;
        const int ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
        const std::ptrdiff_t stepX = dx < 0 ? -1 : 1;
        const std::ptrdiff_t stepY = dy < 0 ? -width_ : width_;
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y0) * width_ + x0;
        const int count = (ax >= ay ? ax : ay) + (end == LineEnd::Included ? 1 : 0);
        if (count == 1 && ax + ay == 0) {  // a point: the commonest curve segment
            pixels_[at] = pixel;
            return;
        }
        if (ax >= ay) {
            Walk(at, stepX, stepY, ax - 1, 2 * ay, 2 * ax, count, pixel);
        } else {
            Walk(at, stepY, stepX, ay - 1, 2 * ax, 2 * ay, count, pixel);
        }
    }

    // The error loop from pixel `at` for `count` pixels; `rest` is 2*i*m + n - 1 modulo 2n at
    // the first of them.
    void Walk(std::ptrdiff_t at, std::ptrdiff_t major, std::ptrdiff_t minor, std::int64_t rest,
              std::int64_t twoM, std::int64_t twoN, std::int64_t count, std::uint32_t pixel) {
        for (std::int64_t i = 0; i < count; ++i) {
            pixels_[at] = pixel;
            rest += twoM;
            if (rest >= twoN) {
                rest -= twoN;
                at += minor;
            }
            at += major;
        }
    }

    void DrawClipped(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                     std::uint32_t pixel, LineEnd end);

    std::uint32_t* pixels_;
    int width_;
    int height_;
};

}  // namespace tavrel
