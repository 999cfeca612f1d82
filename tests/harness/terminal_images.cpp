/*
 * Turns sixel and kitty graphics strings into RGB images. decodeSixel walks the bytes once,
 * painting into rows that grow as needed, and lays the image out at the end. Kitty data is first
 * gathered chunk by chunk in lastKittyImage; only the last complete transmission is then decoded,
 * from base64 through an optional zlib stage to raw pixels, or as a PNG. Raw pixel data whose size
 * differs from the declared one gives nullopt, not a partial picture. No state outlives a call.
 */
#include "terminal_images.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>

#include "output_stream.h"

namespace harness {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads "n;n;n..." from `at`; stops at the first character that is neither digit nor ';'.
std::vector<int> readNumbers(std::string_view text, std::size_t& at) {
  std::vector<int> numbers;
  int value = 0;
  bool any = false;
  while (at < text.size() && (isDigit(text[at]) || text[at] == ';')) {
    if (text[at] == ';') {
      numbers.push_back(value);
      value = 0;
      any = false;
    } else {
      // The cap of 1048576 is applied after each digit, so the multiplication by ten cannot
      // overflow however long the number is.
      value = std::min(value * 10 + (text[at] - '0'), 1 << 20);
      any = true;
    }
    ++at;
  }
  // Empty text gives an empty list, but once a ';' has been read the last number counts even when
  // it is empty: "1;" gives {1, 0}, and "0;;5" gives {0, 0, 5}.
  if (any || !numbers.empty()) numbers.push_back(value);
  return numbers;
}

std::uint8_t fromPercent(int percent) {
  percent = std::clamp(percent, 0, 100);
  // Adding 50 rounds to the nearest value: 50 percent is (12750 + 50) / 100 = 128, and 100 percent
  // gives exactly 255.
  return static_cast<std::uint8_t>((percent * 255 + 50) / 100);
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  std::uint32_t group = 0;
  int bits = 0;
  for (char c : text) {
    int value;
    if (c >= 'A' && c <= 'Z') {
      value = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      value = c - 'a' + 26;
    } else if (isDigit(c)) {
      value = c - '0' + 52;
    } else if (c == '+') {
      value = 62;
    } else if (c == '/') {
      value = 63;
    } else if (c == '=') {
      break;
    } else {
      return std::nullopt;
    }
    // Bits already given out are shifted off the top in time, and the mask below picks out one
    // byte. "TQ==" gives 19 * 64 + 16 = 1232 with 12 bits, so one byte, 1232 >> 4 = 77, and the
    // last four bits are dropped.
    group = (group << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>((group >> bits) & 0xff));
    }
  }
  return bytes;
}

std::optional<std::vector<std::uint8_t>> inflateAll(const std::vector<std::uint8_t>& compressed,
                                                    std::size_t expectedSize) {
  std::vector<std::uint8_t> out(expectedSize);
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  stream.next_in = const_cast<Bytef*>(compressed.data());
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  // The buffer has exactly the expected size and there is one call: longer data cannot reach
  // Z_STREAM_END, and shorter data leaves total_out too small. Both are refused.
  const int result = inflate(&stream, Z_FINISH);
  const bool complete = result == Z_STREAM_END && stream.total_out == expectedSize;
  inflateEnd(&stream);
  if (!complete) return std::nullopt;
  return out;
}

// The value counts only when it is made of digits alone, so "-1" or "12x" gives `otherwise`, as a
// missing or empty key does.
int keyNumber(const std::map<char, std::string>& keys, char key, int otherwise) {
  const auto found = keys.find(key);
  if (found == keys.end() || found->second.empty()) return otherwise;
  int value = 0;
  for (char c : found->second) {
    if (!isDigit(c)) return otherwise;
    value = std::min(value * 10 + (c - '0'), 1 << 20);
  }
  return value;
}

struct KittyTransmission {
  std::map<char, std::string> keys;
  std::string payload;
};

std::optional<console::RgbImage> decodeKitty(const KittyTransmission& transmission) {
  const int format = keyNumber(transmission.keys, 'f', 32);
  const auto data = base64Decode(transmission.payload);
  if (!data) return std::nullopt;
  // A PNG carries its own size, so s and v are read only for raw pixels.
  if (format == 100) return console::decodePng(*data);
  if (format != 24 && format != 32) return std::nullopt;
  const int width = keyNumber(transmission.keys, 's', 0);
  const int height = keyNumber(transmission.keys, 'v', 0);
  const int depth = format / 8;
  if (width <= 0 || height <= 0) return std::nullopt;
  const auto size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * depth;
  std::vector<std::uint8_t> pixels;
  const auto compression = transmission.keys.find('o');
  if (compression != transmission.keys.end()) {
    if (compression->second != "z") return std::nullopt;
    auto inflated = inflateAll(*data, size);
    if (!inflated) return std::nullopt;
    pixels = std::move(*inflated);
  } else {
    pixels = *data;
  }
  if (pixels.size() != size) return std::nullopt;
  console::RgbImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    const std::uint8_t* p = &pixels[i * static_cast<std::size_t>(depth)];
    const int alpha = depth == 4 ? p[3] : 255;
    auto over = [alpha](std::uint8_t channel) {
      // Blending onto black scales the channel by alpha, with 127 added for rounding: 200 at alpha
      // 128 gives (25600 + 127) / 255 = 100. Alpha 255 leaves the channel unchanged.
      return static_cast<std::uint8_t>((channel * alpha + 127) / 255);
    };
    image.pixels[i] = {over(p[0]), over(p[1]), over(p[2])};
  }
  return image;
}

}  // namespace

std::optional<console::RgbImage> decodeSixel(std::string_view dcs) {
  if (dcs.size() < 4 || dcs.substr(0, 2) != "\x1bP" || dcs.substr(dcs.size() - 2) != "\x1b\\") {
    return std::nullopt;
  }
  const std::string_view body = dcs.substr(2, dcs.size() - 4);
  std::size_t at = 0;
  readNumbers(body, at);  // P1;P2;P3: aspect and background; the pixels are square here
  if (at >= body.size() || body[at] != 'q') return std::nullopt;
  ++at;

  std::array<console::Rgb, 256> registers{};
  int current = 0;
  int x = 0, band = 0;
  int width = 0, height = 0;  // as far as the sixels reach
  int rasterWidth = 0, rasterHeight = 0;
  // Painted pixels by position; the image is laid out once its size is known.
  std::vector<std::vector<std::optional<console::Rgb>>> rows;
  auto paint = [&](int column, int row, const console::Rgb& colour) {
    if (row >= static_cast<int>(rows.size())) rows.resize(static_cast<std::size_t>(row) + 1);
    auto& line = rows[static_cast<std::size_t>(row)];
    if (column >= static_cast<int>(line.size())) line.resize(static_cast<std::size_t>(column) + 1);
    line[static_cast<std::size_t>(column)] = colour;
    width = std::max(width, column + 1);
    height = std::max(height, row + 1);
  };
  auto sixel = [&](char c, int count) {
    // The low bit is the top pixel of the six. '?' gives 0 and paints nothing but still moves x
    // on; 'A' gives 2, so with band at 2 it paints row 2 * 6 + 1 = 13.
    const int bits = c - 0x3f;
    for (int i = 0; i < count; ++i, ++x) {
      for (int bit = 0; bit < 6; ++bit) {
        if (bits & (1 << bit))
          paint(x, band * 6 + bit, registers[static_cast<std::size_t>(current)]);
      }
    }
  };
  while (at < body.size()) {
    const char c = body[at];
    if (c >= 0x3f && c <= 0x7e) {
      sixel(c, 1);
      ++at;
    } else if (c == '!') {
      ++at;
      const std::vector<int> count = readNumbers(body, at);
      if (at >= body.size() || body[at] < 0x3f || body[at] > 0x7e) return std::nullopt;
      sixel(body[at], count.empty() ? 1 : std::max(count[0], 1));
      ++at;
    } else if (c == '#') {
      ++at;
      const std::vector<int> values = readNumbers(body, at);
      if (values.empty()) return std::nullopt;
      current = std::clamp(values[0], 0, 255);
      // With fewer values the register is only selected. "#1;2;100;0;50" also sets register 1 to
      // {255, 0, 128}. Pixels painted earlier keep their colour, as paint stores the colour and
      // not the register number.
      if (values.size() >= 5) {
        if (values[1] != 2) return std::nullopt;  // HLS
        registers[static_cast<std::size_t>(current)] = {
            fromPercent(values[2]), fromPercent(values[3]), fromPercent(values[4])};
      }
    } else if (c == '"') {
      ++at;
      const std::vector<int> values = readNumbers(body, at);
      if (values.size() >= 4) {
        rasterWidth = values[2];
        rasterHeight = values[3];
      }
    } else if (c == '$') {
      // Only x goes back, not the band, so another colour can be painted over the same six rows;
      // bits that are 0 leave what is there.
      x = 0;
      ++at;
    } else if (c == '-') {
      x = 0;
      ++band;
      ++at;
    } else {
      ++at;  // line breaks and other characters inside the data are ignored, as terminals do
    }
  }
  console::RgbImage image;
  image.width = std::max(width, rasterWidth);
  image.height = std::max(height, rasterHeight);
  image.pixels.assign(
      static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height),
      console::Rgb{});
  // Rows are only as long as their last painted pixel, so each is copied by its own length into
  // the full-width image.
  for (std::size_t row = 0; row < rows.size(); ++row) {
    for (std::size_t column = 0; column < rows[row].size(); ++column) {
      if (rows[row][column]) {
        image.pixels[row * static_cast<std::size_t>(image.width) + column] = *rows[row][column];
      }
    }
  }
  return image;
}

std::optional<console::RgbImage> lastKittyImage(const std::vector<std::string>& strings) {
  std::optional<KittyTransmission> last, building;
  for (const std::string& string : strings) {
    if (string.size() < 5 || string.compare(0, 3, "\x1b_G") != 0) continue;
    const std::string_view body = std::string_view(string).substr(3, string.size() - 5);
    const std::size_t semicolon = body.find(';');
    const auto keys = kittyKeys(body.substr(0, semicolon));
    const std::string_view payload =
        semicolon == std::string_view::npos ? std::string_view{} : body.substr(semicolon + 1);
    // Only the first chunk's action is tested: while a transmission is being built, later kitty
    // strings are added to it whatever their keys.
    if (!building) {
      const auto action = keys.find('a');
      const std::string a = action == keys.end() ? "t" : action->second;
      if (a != "t" && a != "T") continue;
      building = KittyTransmission{keys, {}};
    }
    // The base64 text is joined before it is decoded, so a chunk may end in the middle of a group
    // of four.
    building->payload.append(payload);
    const auto more = keys.find('m');
    if (more == keys.end() || more->second != "1") {
      last = std::move(building);
      // A moved-from optional still holds a value, so without the reset the next command would be
      // taken for a further chunk.
      building.reset();
    }
  }
  if (!last) return std::nullopt;
  return decodeKitty(*last);
}

std::optional<console::RgbImage> lastSixelImage(const std::vector<std::string>& strings) {
  for (auto it = strings.rbegin(); it != strings.rend(); ++it) {
    // APC strings have '_' as their second byte and are passed over; the size test keeps the index
    // in range.
    if (it->size() > 2 && (*it)[1] == 'P') return decodeSixel(*it);
  }
  return std::nullopt;
}

}  // namespace harness
