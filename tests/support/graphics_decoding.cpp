#include "tests/support/graphics_decoding.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace console::testing {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads "n;n;n..." from `at`; stops at the first character that is neither digit nor ';'.  An
// empty field reads as 0.
std::vector<int> readNumbers(std::string_view text, std::size_t& at) {
  std::vector<int> numbers;
  int value = 0;
  bool any = false;
  while (at < text.size() && (isDigit(text[at]) || text[at] == ';')) {
    if (text[at] == ';') {
      numbers.push_back(value);
      value = 0;
    } else {
      value = std::min(value * 10 + (text[at] - '0'), 1 << 20);
    }
    any = true;
    ++at;
  }
  if (any) numbers.push_back(value);
  return numbers;
}

std::uint8_t fromPercent(int percent) {
  return static_cast<std::uint8_t>((std::clamp(percent, 0, 100) * 255 + 50) / 100);
}

// A colour given as hue (degrees, blue at 0, red at 120, green at 240), lightness and saturation
// (percent), as a VT340 takes it.
Rgb fromHls(int hue, int lightness, int saturation) {
  const double l = std::clamp(lightness, 0, 100) / 100.0;
  const double s = std::clamp(saturation, 0, 100) / 100.0;
  const double chroma = (1 - std::abs(2 * l - 1)) * s;
  const double h = ((hue % 360 + 360 + 240) % 360) / 60.0;
  const double second = chroma * (1 - std::abs(std::fmod(h, 2.0) - 1));
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(h)) {
    case 0:
      r = chroma, g = second;
      break;
    case 1:
      r = second, g = chroma;
      break;
    case 2:
      g = chroma, b = second;
      break;
    case 3:
      g = second, b = chroma;
      break;
    case 4:
      r = second, b = chroma;
      break;
    default:
      r = chroma, b = second;
      break;
  }
  const double m = l - chroma / 2;
  const auto channel = [&](double value) {
    return fromPercent(static_cast<int>(std::lround((value + m) * 100)));
  };
  return {channel(r), channel(g), channel(b)};
}

struct Paint {
  int x, y, colour;
};

}  // namespace

bool isSixelImage(std::string_view dcs) {
  if (!dcs.starts_with("\x1bP")) return false;
  std::size_t at = 2;
  while (at < dcs.size() && ((dcs[at] >= '0' && dcs[at] <= '9') || dcs[at] == ';')) ++at;
  return at < dcs.size() && dcs[at] == 'q';
}

std::size_t findSixelImage(std::string_view bytes) {
  for (std::size_t at = bytes.find("\x1bP"); at != std::string_view::npos;
       at = bytes.find("\x1bP", at + 1)) {
    if (isSixelImage(bytes.substr(at))) return at;
  }
  return std::string_view::npos;
}

std::size_t rfindSixelImage(std::string_view bytes) {
  for (std::size_t at = bytes.rfind("\x1bP"); at != std::string_view::npos;
       at = at == 0 ? std::string_view::npos : bytes.rfind("\x1bP", at - 1)) {
    if (isSixelImage(bytes.substr(at))) return at;
  }
  return std::string_view::npos;
}

SixelPicture decodeSixel(std::string_view bytes) {
  SixelPicture picture;
  const std::size_t start = findSixelImage(bytes);
  const std::size_t end = bytes.find("\x1b\\", start == std::string_view::npos ? 0 : start);
  if (start == std::string_view::npos || end == std::string_view::npos) {
    picture.error = "no DCS ... ST";
    return picture;
  }
  const std::string_view body = bytes.substr(start + 2, end - start - 2);
  std::size_t at = 0;
  readNumbers(body, at);  // P1;P2;P3: aspect and background; the pixels are square here
  if (at >= body.size() || body[at] != 'q') {
    picture.error = "no q";
    return picture;
  }
  ++at;

  std::vector<Paint> paints;
  int x = 0, y = 0, current = 0, reachX = 0, reachY = 0;
  bool definedOnly = false;
  bool raster = false;
  const auto sixel = [&](char c, int count) {
    const int bits = c - '?';
    for (int n = 0; n < count; ++n, ++x) {
      for (int r = 0; r < 6; ++r) {
        if ((bits & (1 << r)) == 0) continue;
        if (definedOnly) ++picture.paintedAfterDefinitionOnly;
        if (raster && (x >= picture.rasterWidth || y + r >= picture.rasterHeight)) {
          ++picture.outside;
        }
        paints.push_back({x, y + r, current});
        reachX = std::max(reachX, x + 1);
        reachY = std::max(reachY, y + r + 1);
      }
    }
  };
  while (at < body.size()) {
    const char c = body[at];
    if (c >= '?' && c <= '~') {
      sixel(c, 1);
      ++at;
    } else if (c == '!') {
      ++at;
      const std::vector<int> count = readNumbers(body, at);
      if (at >= body.size() || body[at] < '?' || body[at] > '~') {
        picture.error = "no sixel after a repeat at " + std::to_string(at);
        return picture;
      }
      sixel(body[at], count.empty() ? 1 : std::max(count[0], 1));
      ++at;
    } else if (c == '#') {
      ++at;
      const std::vector<int> values = readNumbers(body, at);
      if (values.empty()) {
        picture.error = "no register number at " + std::to_string(at);
        return picture;
      }
      current = values[0];
      definedOnly = values.size() > 1;
      if (values.size() >= 5) {
        if (values[1] == 1) {
          picture.registers[current] = fromHls(values[2], values[3], values[4]);
        } else if (values[1] == 2) {
          picture.registers[current] = {fromPercent(values[2]), fromPercent(values[3]),
                                        fromPercent(values[4])};
        } else {
          picture.error = "colour system " + std::to_string(values[1]);
          return picture;
        }
        picture.defineOrder.push_back(current);
      }
    } else if (c == '"') {
      ++at;
      const std::vector<int> values = readNumbers(body, at);
      if (values.size() >= 4) {
        picture.ratioNumerator = values[0];
        picture.ratioDenominator = values[1];
        picture.rasterWidth = values[2];
        picture.rasterHeight = values[3];
        raster = true;
      }
    } else if (c == '$') {
      x = 0;
      ++at;
    } else if (c == '-') {
      x = 0;
      y += 6;
      ++at;
    } else {
      ++at;  // line breaks and other characters inside the data are ignored, as terminals do
    }
  }
  picture.width = std::max(reachX, picture.rasterWidth);
  picture.height = std::max(reachY, picture.rasterHeight);
  picture.painted.assign(static_cast<std::size_t>(picture.width * picture.height), -1);
  for (const Paint& paint : paints) {
    picture.painted[static_cast<std::size_t>(paint.y * picture.width + paint.x)] = paint.colour;
  }
  return picture;
}

SixelPicture decodeSixelImages(std::string_view bytes, int cellWidth, int cellHeight) {
  SixelPicture whole;
  struct Placed {
    int x, y;
    SixelPicture picture;
  };
  std::vector<Placed> placed;
  int row = 1, column = 1;
  for (std::size_t at = 0; at < bytes.size();) {
    if (bytes.substr(at, 2) == "\x1b[") {
      // A cursor position (CUP, its numbers defaulting to 1) places the images after it.
      std::size_t end = at + 2;
      const std::vector<int> numbers = readNumbers(bytes, end);
      if (end < bytes.size() && bytes[end] == 'H') {
        row = numbers.size() > 0 && numbers[0] > 0 ? numbers[0] : 1;
        column = numbers.size() > 1 && numbers[1] > 0 ? numbers[1] : 1;
      }
      at = end;
    } else if (isSixelImage(bytes.substr(at))) {
      SixelPicture picture = decodeSixel(bytes.substr(at));
      if (!picture.error.empty()) return picture;
      placed.push_back({(column - 1) * cellWidth, (row - 1) * cellHeight, std::move(picture)});
      at = bytes.find("\x1b\\", at) + 2;
    } else {
      ++at;
    }
  }
  if (placed.empty()) {
    whole.error = "no sixel image";
    return whole;
  }
  for (const Placed& image : placed) {
    whole.width = std::max(whole.width, image.x + image.picture.width);
    whole.height = std::max(whole.height, image.y + image.picture.height);
    whole.outside += image.picture.outside;
    whole.paintedAfterDefinitionOnly += image.picture.paintedAfterDefinitionOnly;
    for (const auto& [number, colour] : image.picture.registers) {
      const auto [found, added] = whole.registers.emplace(number, colour);
      if (!added && found->second != colour) {
        whole.error = "register " + std::to_string(number) + " given two colours";
      }
    }
  }
  whole.painted.assign(static_cast<std::size_t>(whole.width * whole.height), -1);
  for (const Placed& image : placed) {
    for (int y = 0; y < image.picture.height; ++y) {
      for (int x = 0; x < image.picture.width; ++x) {
        const int colour = image.picture.at(x, y);
        if (colour < 0) continue;
        whole.painted[static_cast<std::size_t>((image.y + y) * whole.width + image.x + x)] = colour;
      }
    }
  }
  return whole;
}

RgbImage SixelPicture::toRgb() const {
  RgbImage image;
  image.width = width;
  image.height = height;
  image.pixels.reserve(painted.size());
  for (const int colour : painted) {
    const auto found = registers.find(colour);
    image.pixels.push_back(found == registers.end() ? Rgb{} : found->second);
  }
  return image;
}

std::optional<RgbImage> sixelImage(std::string_view dcs) {
  if (!isSixelImage(dcs) || !dcs.ends_with("\x1b\\")) return std::nullopt;
  const SixelPicture picture = decodeSixel(dcs);
  if (!picture.error.empty()) return std::nullopt;
  return picture.toRgb();
}

std::optional<RgbImage> lastSixelImage(const std::vector<std::string>& strings) {
  for (auto it = strings.rbegin(); it != strings.rend(); ++it) {
    if (isSixelImage(*it)) return sixelImage(*it);
  }
  return std::nullopt;
}

bool withinOneStep(const Rgb& shown, const Rgb& wanted) {
  const auto close = [](int a, int b) { return std::abs(a - b) <= 3; };  // 1% is 2.55 levels
  return close(shown.red, wanted.red) && close(shown.green, wanted.green) &&
         close(shown.blue, wanted.blue);
}

std::map<char, std::string> kittyKeys(std::string_view control) {
  std::map<char, std::string> keys;
  std::size_t start = 0;
  while (start < control.size()) {
    std::size_t end = control.find(',', start);
    if (end == std::string_view::npos) end = control.size();
    const std::string_view item = control.substr(start, end - start);
    if (item.size() >= 2 && item[1] == '=') keys[item[0]] = std::string(item.substr(2));
    start = end + 1;
  }
  return keys;
}

std::vector<KittyChunk> kittyChunks(std::string_view bytes) {
  std::vector<KittyChunk> chunks;
  std::size_t at = 0;
  while ((at = bytes.find("\x1b_G", at)) != std::string_view::npos) {
    const std::size_t end = bytes.find("\x1b\\", at);
    if (end == std::string_view::npos) break;
    const std::string_view body = bytes.substr(at + 3, end - at - 3);
    const std::size_t semicolon = body.find(';');
    KittyChunk chunk{std::string(body.substr(0, semicolon)), {}};
    if (semicolon != std::string_view::npos) chunk.payload = body.substr(semicolon + 1);
    chunks.push_back(std::move(chunk));
    at = end + 2;
  }
  return chunks;
}

std::optional<std::string> decodeBase64(std::string_view text) {
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t group = 0;
  int bits = 0;
  for (const char c : text) {
    if (c == '=') break;
    const std::size_t value = alphabet.find(c);
    if (value == std::string_view::npos) return std::nullopt;
    group = (group << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((group >> bits) & 0xFF));
    }
  }
  return out;
}

std::optional<std::string> inflateZlib(std::string_view stream, std::size_t size) {
  // One byte more than expected, so that a longer stream shows as the wrong size.
  std::string out(size + 1, '\0');
  uLongf length = static_cast<uLongf>(out.size());
  const int result =
      uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                 reinterpret_cast<const Bytef*>(stream.data()), static_cast<uLong>(stream.size()));
  if (result != Z_OK || length != size) return std::nullopt;
  out.resize(length);
  return out;
}

namespace {

int keyNumber(const std::map<char, std::string>& keys, char key, int otherwise) {
  const auto found = keys.find(key);
  if (found == keys.end() || found->second.empty()) return otherwise;
  int value = 0;
  for (const char c : found->second) {
    if (!isDigit(c)) return otherwise;
    value = std::min(value * 10 + (c - '0'), 1 << 20);
  }
  return value;
}

struct KittyTransmission {
  std::map<char, std::string> keys;
  std::string payload;
};

std::optional<RgbImage> decodeKitty(const KittyTransmission& transmission) {
  const int format = keyNumber(transmission.keys, 'f', 32);
  const auto data = decodeBase64(transmission.payload);
  if (!data) return std::nullopt;
  if (format == 100) return decodePng(std::vector<unsigned char>(data->begin(), data->end()));
  if (format != 24 && format != 32) return std::nullopt;
  const int width = keyNumber(transmission.keys, 's', 0);
  const int height = keyNumber(transmission.keys, 'v', 0);
  const int depth = format / 8;
  if (width <= 0 || height <= 0) return std::nullopt;
  const auto size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * depth;
  std::string pixels;
  const auto compression = transmission.keys.find('o');
  if (compression != transmission.keys.end()) {
    if (compression->second != "z") return std::nullopt;
    auto inflated = inflateZlib(*data, size);
    if (!inflated) return std::nullopt;
    pixels = std::move(*inflated);
  } else {
    pixels = *data;
  }
  if (pixels.size() != size) return std::nullopt;
  RgbImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    const auto* p =
        reinterpret_cast<const std::uint8_t*>(&pixels[i * static_cast<std::size_t>(depth)]);
    const int alpha = depth == 4 ? p[3] : 255;
    const auto over = [alpha](std::uint8_t channel) {
      return static_cast<std::uint8_t>((channel * alpha + 127) / 255);
    };
    image.pixels[i] = {over(p[0]), over(p[1]), over(p[2])};
  }
  return image;
}

}  // namespace

std::optional<RgbImage> lastKittyImage(const std::vector<std::string>& strings) {
  std::optional<KittyTransmission> last, building;
  for (const std::string& string : strings) {
    for (const KittyChunk& chunk : kittyChunks(string)) {
      const auto keys = kittyKeys(chunk.keys);
      if (!building) {
        const auto action = keys.find('a');
        const std::string a = action == keys.end() ? "t" : action->second;
        if (a != "t" && a != "T") continue;
        building = KittyTransmission{keys, {}};
      }
      building->payload.append(chunk.payload);
      const auto more = keys.find('m');
      if (more == keys.end() || more->second != "1") {
        last = std::move(building);
        building.reset();
      }
    }
  }
  if (!last) return std::nullopt;
  return decodeKitty(*last);
}

ShownPicture::ShownPicture(int columns, int rows, int cellWidth, int cellHeight)
    : cellWidth_(cellWidth), cellHeight_(cellHeight) {
  base_.width = columns * cellWidth;
  base_.height = rows * cellHeight;
  base_.pixels.assign(
      static_cast<std::size_t>(base_.width) * static_cast<std::size_t>(base_.height), Rgb{});
}

void ShownPicture::paint(RgbImage& target, const RgbImage& source, int x, int y) const {
  for (int row = 0; row < source.height; ++row) {
    if (y + row < 0 || y + row >= target.height) continue;
    for (int column = 0; column < source.width; ++column) {
      if (x + column < 0 || x + column >= target.width) continue;
      target.pixels[static_cast<std::size_t>((y + row) * target.width + x + column)] =
          source.at(column, row);
    }
  }
}

void ShownPicture::add(const PlacedGraphic& graphic) {
  const int x = (graphic.column - 1) * cellWidth_;
  const int y = (graphic.row - 1) * cellHeight_;
  if (isSixelImage(graphic.bytes)) {
    const SixelPicture picture = decodeSixel(graphic.bytes);
    if (!picture.error.empty()) {
      error_ = picture.error;
      return;
    }
    // Pixels no sixel painted leave what was there.
    for (int row = 0; row < picture.height; ++row) {
      for (int column = 0; column < picture.width; ++column) {
        const auto found = picture.registers.find(picture.at(column, row));
        if (found == picture.registers.end()) continue;
        if (x + column >= base_.width || y + row >= base_.height) continue;
        base_.pixels[static_cast<std::size_t>((y + row) * base_.width + x + column)] =
            found->second;
      }
    }
    ++imagesAdded_;
    return;
  }
  for (const KittyChunk& chunk : kittyChunks(graphic.bytes)) {
    const auto keys = kittyKeys(chunk.keys);
    const auto action = keys.find('a');
    if (pending_.empty() && action != keys.end() && action->second == "d") {
      const auto what = keys.find('d');
      const auto id = keys.find('i');
      if (what != keys.end() && (what->second == "A" || what->second == "a")) {
        layers_.clear();
      } else if (id != keys.end()) {
        std::erase_if(layers_, [&](const Layer& l) { return std::to_string(l.id) == id->second; });
      }
      continue;
    }
    if (pending_.empty() &&
        (action == keys.end() || (action->second != "T" && action->second != "t"))) {
      continue;
    }
    pending_.push_back(chunk);
    const auto more = keys.find('m');
    if (more != keys.end() && more->second == "1") continue;
    // The whole transmission: its keys are the first chunk's.
    std::string whole;
    for (const KittyChunk& piece : pending_)
      whole += "\x1b_G" + piece.keys + ";" + piece.payload + "\x1b\\";
    const auto first = kittyKeys(pending_.front().keys);
    pending_.clear();
    const auto decoded = lastKittyImage({whole});
    if (!decoded) {
      error_ = "a kitty image that does not decode";
      continue;
    }
    const auto number = [&](char key) {
      const auto found = first.find(key);
      return found == first.end() ? 0 : std::atoi(found->second.c_str());
    };
    RgbImage pixels = *decoded;
    const int columns = number('c'), rows = number('r');
    if (columns > 0 && rows > 0 &&
        (pixels.width != columns * cellWidth_ || pixels.height != rows * cellHeight_)) {
      // The terminal scales the picture to the cells, nearest neighbour here.
      RgbImage scaled;
      scaled.width = columns * cellWidth_;
      scaled.height = rows * cellHeight_;
      for (int row = 0; row < scaled.height; ++row) {
        for (int column = 0; column < scaled.width; ++column) {
          scaled.pixels.push_back(
              pixels.at(column * pixels.width / scaled.width, row * pixels.height / scaled.height));
        }
      }
      pixels = std::move(scaled);
    }
    const int id = number('i');
    std::erase_if(layers_, [&](const Layer& l) { return l.id == id; });
    layers_.push_back({id, x, y, std::move(pixels)});
    ++imagesAdded_;
  }
}

RgbImage ShownPicture::image() const {
  RgbImage shown = base_;
  for (const Layer& layer : layers_) paint(shown, layer.pixels, layer.x, layer.y);
  return shown;
}

}  // namespace console::testing
