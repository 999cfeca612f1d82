// The zlib-format compressor, checked against the system's zlib.
#include "console/graphics/deflate_stream.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/support/graphics_decoding.h"

namespace console {
namespace {

using namespace console::testing;

// The compressor's stream must inflate with zlib to the very bytes, on data with long runs, with
// rows that repeat, and on noise that gives no matches at all.
TEST(DeflateStream, InflatesBackWithZlib) {
  std::mt19937 random(3);
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> inputs;
  inputs.push_back({"empty", {}});
  inputs.push_back({"one byte", {42}});
  inputs.push_back({"a long run", std::vector<std::uint8_t>(100000, 7)});
  std::vector<std::uint8_t> noise(70000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  inputs.push_back({"noise", noise});
  std::vector<std::uint8_t> rows;
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 300; ++x) {
      const std::uint8_t v = static_cast<std::uint8_t>((x % 37 == 0 || y % 9 == 0) ? 200 : x / 3);
      rows.insert(rows.end(), {v, static_cast<std::uint8_t>(v / 2), 255});
    }
  }
  inputs.push_back({"repeating rows", rows});
  for (const auto& [name, data] : inputs) {
    std::string stream;
    appendZlibStream(data.data(), data.size(), 3, 900, stream);
    const std::string back = inflateZlib(stream, data.size()).value_or("<zlib error>");
    EXPECT_EQ(back, std::string(data.begin(), data.end())) << name;
  }
}

}  // namespace
}  // namespace console
