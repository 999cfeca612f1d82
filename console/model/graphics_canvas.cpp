#include "console/model/graphics_canvas.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "console/model/console_font.h"

namespace console {

namespace {

// Clipping multiplies two differences of ints, which can exceed 64 bits.  These 128-bit
// products (two's complement in two 64-bit halves, in plain standard C++) keep every comparison
// and cut point exact, so a clipped line never depends on rounding of the arithmetic.
struct Wide {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
};

Wide negated(Wide v) {
  const std::uint64_t low = ~v.low + 1;
  return {~v.high + (low == 0 ? 1 : 0), low};
}

Wide product(std::int64_t a, std::int64_t b) {
  const bool negative = (a < 0) != (b < 0);
  const std::uint64_t x = a < 0 ? 0 - static_cast<std::uint64_t>(a) : static_cast<std::uint64_t>(a);
  const std::uint64_t y = b < 0 ? 0 - static_cast<std::uint64_t>(b) : static_cast<std::uint64_t>(b);
  const std::uint64_t x0 = x & 0xFFFFFFFFu, x1 = x >> 32, y0 = y & 0xFFFFFFFFu, y1 = y >> 32;
  const std::uint64_t p00 = x0 * y0, p01 = x0 * y1, p10 = x1 * y0, p11 = x1 * y1;
  const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
  const Wide magnitude{p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32),
                       (middle << 32) | (p00 & 0xFFFFFFFFu)};
  return negative ? negated(magnitude) : magnitude;
}

Wide plus(Wide v, std::int64_t n) {
  const std::uint64_t addend = static_cast<std::uint64_t>(n);
  const std::uint64_t low = v.low + addend;
  const std::uint64_t carry = low < v.low ? 1 : 0;
  return {v.high + carry + (n < 0 ? ~std::uint64_t{0} : 0), low};
}

bool isNegative(Wide v) { return (v.high >> 63) != 0; }

bool wideLess(Wide a, Wide b) {
  if (a.high != b.high) {
    return static_cast<std::int64_t>(a.high) < static_cast<std::int64_t>(b.high);
  }
  return a.low < b.low;
}

// Magnitude v / d by long division, for d > 0 and a quotient that fits in 63 bits.
std::uint64_t quotient(Wide v, std::uint64_t d) {
  std::uint64_t remainder = 0;
  std::uint64_t result = 0;
  for (int bit = 127; bit >= 0; --bit) {
    const std::uint64_t next = bit >= 64 ? (v.high >> (bit - 64)) & 1 : (v.low >> bit) & 1;
    // remainder < d < 2^63, so doubling it cannot overflow.
    remainder = (remainder << 1) | next;
    result <<= 1;
    if (remainder >= d) {
      remainder -= d;
      result |= 1;
    }
  }
  return result;
}

// Floor of n / d for d > 0.
std::int64_t floorDivide(Wide n, std::int64_t d) {
  const auto divisor = static_cast<std::uint64_t>(d);
  if (!isNegative(n)) return static_cast<std::int64_t>(quotient(n, divisor));
  // floor(n / d) = -ceil(-n / d) = -floor((-n + d - 1) / d)
  return -static_cast<std::int64_t>(quotient(plus(negated(n), d - 1), divisor));
}

// A parameter t = numerator / denominator along the line, denominator > 0.
struct Fraction {
  std::int64_t numerator;
  std::int64_t denominator;
};

bool less(const Fraction& a, const Fraction& b) {
  return wideLess(product(a.numerator, b.denominator), product(b.numerator, a.denominator));
}

// The coordinate from + delta * t rounded to the nearest integer, halves upward.
int pointAt(int from, std::int64_t delta, const Fraction& t) {
  const std::int64_t offset =
      floorDivide(plus(product(2 * delta, t.numerator), t.denominator), 2 * t.denominator);
  return static_cast<int>(from + offset);
}

int sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

Rgb backgroundDisplayColour(int value) {
  const auto channel = [value](int twoThirdsBit, int oneThirdBit) {
    return static_cast<std::uint8_t>(((value >> twoThirdsBit) & 1) * 0xAA +
                                     ((value >> oneThirdBit) & 1) * 0x55);
  };
  return Rgb{channel(2, 5), channel(1, 4), channel(0, 3)};
}

GraphicsCanvas::GraphicsCanvas()
    : pixels_(static_cast<std::size_t>(canvasWidth * canvasHeight), 0),
      ink_(static_cast<std::size_t>(canvasWidth * canvasHeight), 0) {}

void GraphicsCanvas::clear() {
  std::fill(pixels_.begin(), pixels_.end(), std::uint8_t{0});
  std::fill(ink_.begin(), ink_.end(), 0u);
  crossed_.fill(false);
  drawings_ = 0;
  ++revision_;
}

std::uint32_t GraphicsCanvas::nextRank(bool text) {
  // Ranks count drawings from the last clear; past 2^31 of them the order of old ones is moot.
  drawings_ = (drawings_ + 1) & (textRank - 1);
  if (drawings_ == 0) drawings_ = 1;
  return text ? textRank | drawings_ : drawings_;
}

void GraphicsCanvas::drawCharacter(int row, int column, unsigned char character, int foreground) {
  if (row < 1 || row > screenRows || column < 1 || column > screenColumns) return;
  const FontGlyph& glyph = fontGlyph(character);
  const auto ink = static_cast<std::uint8_t>(std::clamp(foreground, 0, 15));
  const int left = (column - 1) * cellWidth;
  const int top = (row - 1) * cellHeight;
  const std::uint32_t rank = nextRank(true);
  crossed_[cellIndex(row, column)] = false;
  for (int y = 0; y < cellHeight; ++y) {
    for (int x = 0; x < cellWidth; ++x) {
      const bool stroke = glyphPixel(glyph, x, y);
      plot(left + x, top + y, stroke ? ink : std::uint8_t{0}, stroke && ink != 0 ? rank : 0u);
    }
  }
  ++revision_;
}

void GraphicsCanvas::scrollTextArea() {
  const auto rowOffset = [](int pixelRow) {
    return static_cast<std::size_t>(pixelRow) * static_cast<std::size_t>(canvasWidth);
  };
  // Text rows 2..24 (pixel rows 14..335) land on rows 1..23; row 25 is outside the scrolling area.
  const int firstMoved = cellHeight;
  const int endMoved = scrollBottomRow * cellHeight;
  std::memmove(pixels_.data(), pixels_.data() + rowOffset(firstMoved),
               rowOffset(endMoved - firstMoved));
  std::fill(pixels_.begin() + static_cast<std::ptrdiff_t>(rowOffset(endMoved - cellHeight)),
            pixels_.begin() + static_cast<std::ptrdiff_t>(rowOffset(endMoved)), std::uint8_t{0});
  std::memmove(ink_.data(), ink_.data() + rowOffset(firstMoved),
               rowOffset(endMoved - firstMoved) * sizeof(std::uint32_t));
  std::fill(ink_.begin() + static_cast<std::ptrdiff_t>(rowOffset(endMoved - cellHeight)),
            ink_.begin() + static_cast<std::ptrdiff_t>(rowOffset(endMoved)), 0u);
  const auto rowStart = [this](int row) {
    return crossed_.begin() + static_cast<std::ptrdiff_t>(cellIndex(row, 1));
  };
  std::copy(rowStart(2), rowStart(scrollBottomRow + 1), rowStart(1));
  std::fill(rowStart(scrollBottomRow), rowStart(scrollBottomRow + 1), false);
  ++revision_;
}

void GraphicsCanvas::drawLine(int x1, int y1, int x2, int y2, int colour) {
  const auto ink = static_cast<std::uint8_t>(std::clamp(colour, 0, 15));
  const bool inside = x1 >= 0 && x1 < canvasWidth && x2 >= 0 && x2 < canvasWidth && y1 >= 0 &&
                      y1 < canvasHeight && y2 >= 0 && y2 < canvasHeight;
  const std::uint32_t rank = ink != 0 ? nextRank(false) : 0u;
  if (inside) {
    walkLine(x1, y1, x2, y2, ink, rank);
    ++revision_;
    return;
  }

  // Cut the segment P(t) = P1 + t (P2 - P1), 0 <= t <= 1, to the canvas: each edge bounds t from
  // one side (p t <= q).  The visible piece keeps the direction of the original line.
  const std::int64_t dx = std::int64_t{x2} - x1;
  const std::int64_t dy = std::int64_t{y2} - y1;
  Fraction enter{0, 1};
  Fraction leave{1, 1};
  const std::int64_t bounds[4][2] = {
      {-dx, std::int64_t{x1}},
      {dx, std::int64_t{canvasWidth - 1} - x1},
      {-dy, std::int64_t{y1}},
      {dy, std::int64_t{canvasHeight - 1} - y1},
  };
  for (const auto& [p, q] : bounds) {
    if (p == 0) {
      if (q < 0) return;  // parallel to this edge and beyond it
      continue;
    }
    if (p < 0) {
      const Fraction t{-q, -p};
      if (less(enter, t)) enter = t;
    } else {
      const Fraction t{q, p};
      if (less(t, leave)) leave = t;
    }
  }
  if (less(leave, enter)) return;

  const auto clampX = [](int x) { return std::clamp(x, 0, canvasWidth - 1); };
  const auto clampY = [](int y) { return std::clamp(y, 0, canvasHeight - 1); };
  walkLine(clampX(pointAt(x1, dx, enter)), clampY(pointAt(y1, dy, enter)),
           clampX(pointAt(x1, dx, leave)), clampY(pointAt(y1, dy, leave)), ink, rank);
  ++revision_;
}

void GraphicsCanvas::walkLine(int x1, int y1, int x2, int y2, std::uint8_t colour,
                              std::uint32_t rank) {
  // The start is the end point with the smaller x; on equal x it is (x1, y1).
  int startX = x1, startY = y1, endX = x2, endY = y2;
  if (x2 < x1) {
    std::swap(startX, endX);
    std::swap(startY, endY);
  }
  const int dx = endX - startX;
  const int dy = std::abs(endY - startY);
  const bool majorX = dx > dy;
  const int major = majorX ? dx : dy;
  const int minor = majorX ? dy : dx;
  const int stepX = sign(endX - startX);
  const int stepY = sign(endY - startY);
  // m(k) = floor((4kS + 3L) / (4L)) kept as m and the remainder of that division: each step adds
  // 4S <= 4L to the numerator, so m grows by at most one per step.
  const long long denominator = 4LL * major;
  long long remainder = 3LL * major;
  int offset = 0;
  for (int k = 0; k <= major; ++k) {
    const int x = majorX ? startX + k : startX + offset * stepX;
    const int y = majorX ? startY + offset * stepY : startY + k * stepY;
    plot(x, y, colour, rank);
    crossed_[cellIndex(y / cellHeight + 1, x / cellWidth + 1)] = true;
    remainder += 4LL * minor;
    if (remainder >= denominator) {
      ++offset;
      remainder -= denominator;
    }
  }
}

void GraphicsCanvas::setBackgroundValue(int value) {
  const int masked = value & 63;
  if (masked == backgroundValue_) return;
  backgroundValue_ = masked;
  ++revision_;
}

Rgb GraphicsCanvas::displayColour(int n) const {
  const int colour = n & 15;
  if (colour == 0) return backgroundDisplayColour(backgroundValue_);
  return paletteTable[static_cast<std::size_t>(colour)];
}

}  // namespace console
