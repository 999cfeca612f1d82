// Decoders of the graphics the console sends, written from the formats' rules and independent of
// the console's encoders: sixel images back to registers per pixel, kitty transmissions back to
// their payload, base64 and zlib (through the system's zlib) undone.  For tests only.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "console/text_screen.h"

namespace console::testing {

// A sixel decoder written from the format's rules, independent of the encoder: it keeps for each
// pixel the register that painted it last (-1: never painted).

struct SixelPicture {
  int width = 0;  // from the raster attributes
  int height = 0;
  int ratioNumerator = 0;
  int ratioDenominator = 0;
  std::map<int, Rgb> registers;  // as defined, percent turned back into 0..255
  std::vector<int> defineOrder;
  std::vector<int> painted;  // width * height register numbers
  int outside = 0;           // sixel bits set below or right of the raster
  // Sixel bits painted while the register in use had been named only by its definition: a
  // terminal that reads a definition as defining alone paints them with another register.
  int paintedAfterDefinitionOnly = 0;
  std::string error;

  int at(int x, int y) const { return painted[static_cast<std::size_t>(y * width + x)]; }
};

inline SixelPicture decodeSixel(std::string_view bytes) {
  SixelPicture picture;
  const std::size_t start = bytes.find("\x1bP");
  const std::size_t end = bytes.find("\x1b\\", start == std::string_view::npos ? 0 : start);
  if (start == std::string_view::npos || end == std::string_view::npos) {
    picture.error = "no DCS ... ST";
    return picture;
  }
  std::string_view body = bytes.substr(start + 2, end - start - 2);
  const std::size_t q = body.find('q');
  if (q == std::string_view::npos) {
    picture.error = "no q";
    return picture;
  }
  body.remove_prefix(q + 1);
  std::size_t i = 0;
  const auto number = [&]() {
    int value = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9')
      value = value * 10 + (body[i++] - '0');
    return value;
  };
  int x = 0;
  int y = 0;
  int current = 0;
  bool definedOnly = false;
  while (i < body.size()) {
    const char c = body[i];
    if (c == '"') {
      ++i;
      picture.ratioNumerator = number();
      ++i;
      picture.ratioDenominator = number();
      ++i;
      picture.width = number();
      ++i;
      picture.height = number();
      picture.painted.assign(static_cast<std::size_t>(picture.width * picture.height), -1);
    } else if (c == '#') {
      ++i;
      current = number();
      definedOnly = i < body.size() && body[i] == ';';
      if (definedOnly) {
        ++i;
        const int system = number();
        int channel[3] = {0, 0, 0};
        for (int& value : channel) {
          ++i;
          value = number();
        }
        if (system != 2) picture.error = "colour system " + std::to_string(system);
        const auto level = [](int percent) {
          return static_cast<std::uint8_t>((percent * 255 + 50) / 100);
        };
        picture.registers[current] = Rgb{level(channel[0]), level(channel[1]), level(channel[2])};
        picture.defineOrder.push_back(current);
      }
    } else if (c == '$') {
      ++i;
      x = 0;
    } else if (c == '-') {
      ++i;
      x = 0;
      y += 6;
    } else {
      int repeat = 1;
      if (c == '!') {
        ++i;
        repeat = number();
      }
      if (i >= body.size() || body[i] < '?' || body[i] > '~') {
        picture.error = "bad byte at " + std::to_string(i);
        return picture;
      }
      const int bits = body[i++] - '?';
      for (int n = 0; n < repeat; ++n, ++x) {
        for (int r = 0; r < 6; ++r) {
          if ((bits & (1 << r)) == 0) continue;
          if (definedOnly) ++picture.paintedAfterDefinitionOnly;
          if (x >= picture.width || y + r >= picture.height) {
            ++picture.outside;
          } else {
            picture.painted[static_cast<std::size_t>((y + r) * picture.width + x)] = current;
          }
        }
      }
    }
  }
  return picture;
}

// Whether a colour shown through a sixel register (whole percent) is the wanted one.
inline bool withinOneStep(const Rgb& shown, const Rgb& wanted) {
  const auto close = [](int a, int b) { return std::abs(a - b) <= 3; };  // 1% is 2.55 levels
  return close(shown.red, wanted.red) && close(shown.green, wanted.green) &&
         close(shown.blue, wanted.blue);
}

// One APC graphics command: its control keys and its payload.
struct KittyChunk {
  std::string keys;
  std::string payload;
};

// The graphics commands (ESC _ G ... ESC \\) in `bytes`, in order.
inline std::vector<KittyChunk> kittyChunks(std::string_view bytes) {
  std::vector<KittyChunk> chunks;
  std::size_t at = 0;
  while ((at = bytes.find("\x1b_G", at)) != std::string_view::npos) {
    const std::size_t end = bytes.find("\x1b\\", at);
    const std::string_view body = bytes.substr(at + 3, end - at - 3);
    const std::size_t semicolon = body.find(';');
    chunks.push_back(
        {std::string(body.substr(0, semicolon)), std::string(body.substr(semicolon + 1))});
    at = end + 2;
  }
  return chunks;
}

// The bytes of standard base64 text; "<bad base64>" for a character outside the alphabet.
inline std::string decodeBase64(std::string_view text) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t group = 0;
  int bits = 0;
  for (const char c : text) {
    if (c == '=') break;
    const std::size_t value = alphabet.find(c);
    if (value == std::string::npos) return "<bad base64>";
    group = (group << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((group >> bits) & 0xFF));
    }
  }
  return out;
}

// A zlib stream inflated, expecting at most `size` bytes; "<zlib error n>" when it fails.
inline std::string inflate(const std::string& stream, std::size_t size) {
  std::string out(size, '\0');
  uLongf length = static_cast<uLongf>(size);
  const int result =
      uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                 reinterpret_cast<const Bytef*>(stream.data()), static_cast<uLong>(stream.size()));
  if (result != Z_OK) return "<zlib error " + std::to_string(result) + ">";
  out.resize(length);
  return out;
}

}  // namespace console::testing
