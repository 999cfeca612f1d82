// The deflate encoder of picture rows: what it writes inflates to the very bytes, and pictures of
// a few colours come out smaller than under zlib's best compression.
#include "console/graphics/row_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console/model/graphics_canvas.h"

namespace console {
namespace {

std::optional<std::vector<std::uint8_t>> inflated(const std::string& stream, std::size_t size) {
  std::vector<std::uint8_t> out(size + 1);
  uLongf length = static_cast<uLongf>(out.size());
  if (uncompress(out.data(), &length, reinterpret_cast<const Bytef*>(stream.data()),
                 static_cast<uLong>(stream.size())) != Z_OK) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::size_t zlibBest(const std::vector<std::uint8_t>& data) {
  std::vector<Bytef> out(compressBound(static_cast<uLong>(data.size())));
  uLongf length = static_cast<uLongf>(out.size());
  compress2(out.data(), &length, data.data(), static_cast<uLong>(data.size()), 9);
  return length;
}

// A chart on the canvas as a PNG holds its rows at four bits a pixel, each after a filter byte:
// a frame, three curves that settle, and rows of text.
std::vector<std::uint8_t> chartRows(std::size_t& rowLength) {
  GraphicsCanvas canvas;
  canvas.drawLine(60, 35, 560, 35, 3);
  canvas.drawLine(60, 285, 560, 285, 3);
  canvas.drawLine(60, 35, 60, 285, 3);
  canvas.drawLine(560, 35, 560, 285, 3);
  for (int x = 60; x < 560; x += 10) {
    const auto y = [](int at, double rate) {
      return 285 - static_cast<int>(250 * std::exp(-rate * (at - 60) / 500.0));
    };
    canvas.drawLine(x, y(x, 3), x + 10, y(x + 10, 3), 12);
    canvas.drawLine(x, y(x, 8), x + 10, y(x + 10, 8), 11);
    canvas.drawLine(x, 320 - y(x, 5), x + 10, 320 - y(x + 10, 5), 15);
  }
  const std::string text = "delta = 0.9   ALL D = 20.0%   ALL C = 30.0%   TFT = 50.0%   t=0";
  for (const int row : {2, 22, 23}) {
    for (std::size_t c = 0; c < text.size(); ++c) {
      canvas.drawCharacter(row, 10 + static_cast<int>(c), static_cast<unsigned char>(text[c]), 7);
    }
  }
  rowLength = canvasWidth / 2 + 1;
  std::vector<std::uint8_t> rows(rowLength * canvasHeight, 0);
  for (int y = 0; y < canvasHeight; ++y) {
    for (int x = 0; x < canvasWidth; ++x) {
      rows[static_cast<std::size_t>(y) * rowLength + 1 + static_cast<std::size_t>(x / 2)] |=
          static_cast<std::uint8_t>(canvas.pixel(x, y) << (x % 2 == 0 ? 4 : 0));
    }
  }
  return rows;
}

TEST(RowDeflate, InflatesToTheSameBytes) {
  std::mt19937 random(3);
  const auto noise = [&random](std::size_t size, unsigned values) {
    std::vector<std::uint8_t> data(size);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(random() % values);
    return data;
  };
  std::size_t chartRow = 0;
  const struct {
    const char* what;
    std::vector<std::uint8_t> data;
    std::size_t rowLength;
  } table[] = {
      {"nothing", {}, 1},
      {"one byte", {7}, 1},
      {"one long run", std::vector<std::uint8_t>(200000, 0), 321},
      {"every byte value, no repeats worth a match", noise(3000, 256), 100},
      {"few values", noise(50000, 3), 641},
      {"rows longer than the window", noise(70000, 2), 40001},
      {"a chart", chartRows(chartRow), chartRow},
  };
  for (const auto& row : table) {
    const std::string stream = rowDeflate(row.data.data(), row.data.size(), row.rowLength);
    EXPECT_EQ(inflated(stream, row.data.size()), row.data) << row.what;
  }
}

// Huffman codes that would run deeper than deflate's fifteen bits: bytes whose counts grow as
// the Fibonacci numbers, shuffled (the rarest stay literals; the seventeen bits of the rarest
// need all 27 for the matches that take up the commonest).
TEST(RowDeflate, KeepsCodesWithinFifteenBits) {
  std::vector<std::uint8_t> data;
  std::uint32_t a = 1;
  std::uint32_t b = 1;
  for (std::uint8_t symbol = 0; symbol < 27; ++symbol) {
    for (std::uint32_t n = 0; n < a; ++n) data.push_back(symbol);
    const std::uint32_t next = a + b;
    a = b;
    b = next;
  }
  std::mt19937 random(8);
  std::shuffle(data.begin(), data.end(), random);
  const std::string stream = rowDeflate(data.data(), data.size(), 97);
  EXPECT_EQ(inflated(stream, data.size()), data);
}

TEST(RowDeflate, ChartRowsComeOutSmallerThanUnderZlib) {
  std::size_t rowLength = 0;
  const std::vector<std::uint8_t> rows = chartRows(rowLength);
  const std::string stream = rowDeflate(rows.data(), rows.size(), rowLength);
  EXPECT_LT(static_cast<double>(stream.size()), 0.93 * static_cast<double>(zlibBest(rows)));
}

}  // namespace
}  // namespace console
