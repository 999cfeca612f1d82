#include "console/graphics/sixel_encoder.h"

#include <algorithm>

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

// The runs of one colour up to its last column that needs paint: in each column every bit of
// `need` set, and the bits of `may` as they make the runs longest.  A run goes on while one value
// fits all its columns; a run taken as long as it goes makes no more runs than any other choice.
template <class May>
void appendMaskRow(std::string& out, const std::uint8_t* need, May may, int width) {
  int end = width;
  while (end > 0 && need[end - 1] == 0) --end;
  int x = 0;
  while (x < end) {
    std::uint8_t low = need[x];
    std::uint8_t high = need[x] | may(x);
    int next = x + 1;
    for (; next < end; ++next) {
      const auto nextLow = static_cast<std::uint8_t>(low | need[next]);
      const auto nextHigh = static_cast<std::uint8_t>(high & (need[next] | may(next)));
      if ((nextLow & ~nextHigh) != 0) break;
      low = nextLow;
      high = nextHigh;
    }
    appendRun(out, static_cast<char>('?' + low), next - x);
    x = next;
  }
}

}  // namespace

int sixelPercent(std::uint8_t channel) { return (channel * 200 + 255) / 510; }

void SixelEncoder::encode(const IndexedImage& image, const std::array<Rgb, 16>& palette,
                          std::string& out, const std::uint8_t* shown) {
  out += sixelImageStart(image.width, image.height);
  width_ = image.width;
  needed_.resize(static_cast<std::size_t>(colourCount * image.width));
  free_.resize(needed_.size());
  anyNeeded_.resize(static_cast<std::size_t>(image.width));
  paintedLater_.resize(anyNeeded_.size());
  defined_ = 0;
  selected_ = -1;
  for (int top = 0; top < image.height; top += bandHeight) {
    appendBand(image, shown, top, palette, out);
    if (top + bandHeight < image.height) out.push_back('-');
  }
  out += stringTerminator;
}

void SixelEncoder::select(int colour, const std::array<Rgb, 16>& palette, std::string& out) {
  if (colour == selected_) return;
  selected_ = colour;
  int& reg = registers_[static_cast<std::size_t>(colour)];
  if (reg < 0) reg = registersGiven_++;
  out.push_back('#');
  appendNumber(out, reg);
  if ((defined_ & (1u << colour)) != 0) return;
  // A register is defined where it is first needed.  Some terminals (xterm among them) only
  // define it then and keep painting with the register selected before, so it is selected again
  // on its own.
  defined_ |= 1u << colour;
  const Rgb& rgb = palette[static_cast<std::size_t>(colour)];
  const int red = sixelPercent(rgb.red), green = sixelPercent(rgb.green);
  const int blue = sixelPercent(rgb.blue);
  if (red == green && green == blue && red >= 10) {
    // A grey from 10% on is shorter as hue 0, its lightness and saturation 0, which every
    // terminal turns into that very grey.
    out += ";1;0;";
    appendNumber(out, red);
    out += ";0";
  } else {
    out += ";2;";
    appendNumber(out, red);
    out.push_back(';');
    appendNumber(out, green);
    out.push_back(';');
    appendNumber(out, blue);
  }
  out.push_back('#');
  appendNumber(out, reg);
}

std::uint32_t SixelEncoder::fillMasks(const IndexedImage& image, const std::uint8_t* shown, int top,
                                      int rows) {
  std::fill(needed_.begin(), needed_.end(), std::uint8_t{0});
  std::fill(free_.begin(), free_.end(), std::uint8_t{0});
  std::fill(anyNeeded_.begin(), anyNeeded_.end(), std::uint8_t{0});
  // Column by column: most columns of a band are one colour, all to paint, which takes one store
  // of each mask.  Locals, not the members, as each store through a byte pointer could otherwise
  // change them.
  const int width = image.width;
  std::uint8_t* const needed = needed_.data();
  std::uint8_t* const free = free_.data();
  std::uint8_t* const anyNeeded = anyNeeded_.data();
  const auto all = static_cast<std::uint8_t>((1u << rows) - 1);
  const std::uint8_t* const band = image.pixels + static_cast<std::size_t>(top) * width;
  const std::uint8_t* const known =
      shown != nullptr ? shown + static_cast<std::size_t>(top) * width : nullptr;
  std::uint32_t present = 0;
  for (int x = 0; x < width; ++x) {
    const int first = band[x] & 0x0F;
    bool plain = known == nullptr || known[x] == 0;
    for (int r = 1; r < rows && plain; ++r) {
      const std::size_t at = static_cast<std::size_t>(r) * width + x;
      plain = (band[at] & 0x0F) == first && (known == nullptr || known[at] == 0);
    }
    if (plain) {
      needed[first * width + x] = all;
      anyNeeded[x] = all;
      present |= 1u << first;
      continue;
    }
    for (int r = 0; r < rows; ++r) {
      const std::size_t at = static_cast<std::size_t>(r) * width + x;
      const int colour = band[at] & 0x0F;
      const auto bit = static_cast<std::uint8_t>(1u << r);
      if (known != nullptr && known[at] != 0) {
        free[colour * width + x] |= bit;
        continue;
      }
      needed[colour * width + x] |= bit;
      anyNeeded[x] |= bit;
      present |= 1u << colour;
    }
  }
  return present;
}

void SixelEncoder::appendColour(int colour, const std::uint8_t* paintedLater,
                                std::string& out) const {
  const std::uint8_t* need = needed_.data() + colour * width_;
  const std::uint8_t* own = free_.data() + colour * width_;
  if (paintedLater == nullptr) {
    appendMaskRow(
        out, need, [&](int x) { return own[x]; }, width_);
    return;
  }
  // The pixels that later colours paint over may take this colour meanwhile; those the terminal
  // shows already in another colour must stay as they are.
  appendMaskRow(
      out, need, [&](int x) { return static_cast<std::uint8_t>(own[x] | paintedLater[x]); },
      width_);
}

int SixelEncoder::chooseFirst(std::uint32_t present) {
  // The first colour may paint over every other colour's pixels, which makes its own runs fewer;
  // the one that saves the most against its runs painted exactly goes first.
  int first = -1;
  std::ptrdiff_t bestSaving = 0;
  for (int colour = 0; colour < colourCount; ++colour) {
    if ((present & (1u << colour)) == 0) continue;
    std::string& exact = laterRuns_[static_cast<std::size_t>(colour)];
    exact.clear();
    appendColour(colour, nullptr, exact);
    scratch_.clear();
    appendColour(colour, anyNeeded_.data(), scratch_);
    const auto saving =
        static_cast<std::ptrdiff_t>(exact.size()) - static_cast<std::ptrdiff_t>(scratch_.size());
    if (first < 0 || saving > bestSaving) {
      first = colour;
      bestSaving = saving;
      firstRuns_.swap(scratch_);
    }
  }
  return first;
}

void SixelEncoder::appendBand(const IndexedImage& image, const std::uint8_t* shown, int top,
                              const std::array<Rgb, 16>& palette, std::string& out) {
  const int rows = std::min(bandHeight, image.height - top);
  const std::uint32_t present = fillMasks(image, shown, top, rows);
  if (present == 0) return;
  const int first = chooseFirst(present);
  // The others follow in ascending order, each running through the pixels of those after it.
  std::fill(paintedLater_.begin(), paintedLater_.end(), std::uint8_t{0});
  for (int colour = colourCount - 1; colour >= 0; --colour) {
    if (colour == first || (present & (1u << colour)) == 0) continue;
    std::string& runs = laterRuns_[static_cast<std::size_t>(colour)];
    runs.clear();
    appendColour(colour, paintedLater_.data(), runs);
    const std::uint8_t* need = needed_.data() + colour * width_;
    for (int x = 0; x < width_; ++x) paintedLater_[static_cast<std::size_t>(x)] |= need[x];
  }
  select(first, palette, out);
  out += firstRuns_;
  for (int colour = 0; colour < colourCount; ++colour) {
    if (colour == first || (present & (1u << colour)) == 0) continue;
    out.push_back('$');
    select(colour, palette, out);
    out += laterRuns_[static_cast<std::size_t>(colour)];
  }
}

}  // namespace console
