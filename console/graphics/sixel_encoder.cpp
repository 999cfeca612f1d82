#include "console/graphics/sixel_encoder.h"

#include <algorithm>
#include <cstring>

#include "console/terminal/escape_sequences.h"

namespace console {

namespace {

constexpr int bandHeight = 6;
constexpr int colourCount = 16;

void appendNumber(std::string& out, int value) {
  char digits[12];
  int length = 0;
  do {
    digits[length++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (length > 0) out.push_back(digits[--length]);
}

// One run of `count` equal sixels; "!n" only pays from four on.
void appendRun(std::string& out, char sixel, int count) {
  if (count >= 4) {
    out.push_back('!');
    appendNumber(out, count);
    out.push_back(sixel);
  } else {
    out.append(static_cast<std::size_t>(count), sixel);
  }
}

// The masks of one colour up to its last non-empty column; empty columns after it are left out.
void appendMaskRow(std::string& out, const std::uint8_t* mask, int end) {
  int x = 0;
  while (x < end) {
    const std::uint8_t value = mask[x];
    int next = x + 1;
    while (next < end && mask[next] == value) ++next;
    appendRun(out, static_cast<char>('?' + value), next - x);
    x = next;
  }
}

}  // namespace

int sixelPercent(std::uint8_t channel) { return (channel * 200 + 255) / 510; }

void SixelEncoder::encode(const IndexedImage& image, const std::array<Rgb, 16>& palette,
                          std::string& out) {
  out += sixelImageStart(image.width, image.height);
  masks_.resize(static_cast<std::size_t>(colourCount * image.width));
  defined_ = 0;
  selected_ = -1;
  for (int top = 0; top < image.height; top += bandHeight) {
    appendBand(image, top, palette, out);
    if (top + bandHeight < image.height) out.push_back('-');
  }
  out += stringTerminator;
}

void SixelEncoder::select(int colour, const std::array<Rgb, 16>& palette, std::string& out) {
  if (colour == selected_) return;
  selected_ = colour;
  out.push_back('#');
  appendNumber(out, colour);
  if ((defined_ & (1u << colour)) != 0) return;
  // A register is defined where it is first needed.  Some terminals (xterm among them) only
  // define it then and keep painting with the register selected before, so it is selected again
  // on its own.
  defined_ |= 1u << colour;
  const Rgb& rgb = palette[static_cast<std::size_t>(colour)];
  out += ";2;";
  appendNumber(out, sixelPercent(rgb.red));
  out.push_back(';');
  appendNumber(out, sixelPercent(rgb.green));
  out.push_back(';');
  appendNumber(out, sixelPercent(rgb.blue));
  out.push_back('#');
  appendNumber(out, colour);
}

std::uint32_t SixelEncoder::fillMasks(const IndexedImage& image, int top, int rows) {
  std::memset(masks_.data(), 0, masks_.size());
  std::uint32_t present = 0;
  for (int r = 0; r < rows; ++r) {
    const std::uint8_t* line = image.pixels + static_cast<std::size_t>((top + r) * image.width);
    const auto bit = static_cast<std::uint8_t>(1u << r);
    for (int x = 0; x < image.width; ++x) {
      const int colour = line[x] & 0x0F;
      masks_[static_cast<std::size_t>(colour * image.width + x)] |= bit;
      present |= 1u << colour;
    }
  }
  return present;
}

void SixelEncoder::appendBand(const IndexedImage& image, int top,
                              const std::array<Rgb, 16>& palette, std::string& out) {
  const int width = image.width;
  const int rows = std::min(bandHeight, image.height - top);
  const std::uint32_t present = fillMasks(image, top, rows);
  if (present == 0) return;
  // Which colours the band holds, how far each reaches and how many runs it would cost.
  int lastColumn[colourCount];
  int runs[colourCount];
  for (int colour = 0; colour < colourCount; ++colour) {
    lastColumn[colour] = -1;
    runs[colour] = 0;
    if ((present & (1u << colour)) == 0) continue;
    const std::uint8_t* mask = masks_.data() + colour * width;
    std::uint8_t previous = 0;
    for (int x = 0; x < width; ++x) {
      if (mask[x] != 0) lastColumn[colour] = x;
      if (mask[x] != previous) ++runs[colour];
      previous = mask[x];
    }
  }
  // Later colours paint over earlier ones, so the colour that would cost the most runs is painted
  // first across the whole band and the others only where they stand.
  int base = -1;
  for (int colour = 0; colour < colourCount; ++colour) {
    if ((present & (1u << colour)) != 0 && (base < 0 || runs[colour] > runs[base])) base = colour;
  }
  select(base, palette, out);
  appendRun(out, static_cast<char>('?' + (1 << rows) - 1), width);
  for (int colour = 0; colour < colourCount; ++colour) {
    if (colour == base || (present & (1u << colour)) == 0) continue;
    out.push_back('$');
    select(colour, palette, out);
    appendMaskRow(out, masks_.data() + colour * width, lastColumn[colour] + 1);
  }
}

}  // namespace console
