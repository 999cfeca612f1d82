// What the tests expect of the programs' screens, written once: the named display colours, the
// roster labels, rows padded to the screen's width, a dump of the console's text for failure
// messages, and the UTF-8 of a character as a terminal receives it.  For tests only.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "console/model/screen_types.h"
#include "console/model/text_screen.h"

namespace console::testing {

// The display colours of the sixteen colour numbers, by their usual names.
inline constexpr Rgb black{0x00, 0x00, 0x00};
inline constexpr Rgb blue{0x00, 0x00, 0xAA};
inline constexpr Rgb green{0x00, 0xAA, 0x00};
inline constexpr Rgb cyan{0x00, 0xAA, 0xAA};
inline constexpr Rgb red{0xAA, 0x00, 0x00};
inline constexpr Rgb magenta{0xAA, 0x00, 0xAA};
inline constexpr Rgb brown{0xAA, 0x55, 0x00};
inline constexpr Rgb lightGrey{0xAA, 0xAA, 0xAA};
inline constexpr Rgb darkGrey{0x55, 0x55, 0x55};
inline constexpr Rgb lightBlue{0x55, 0x55, 0xFF};
inline constexpr Rgb lightGreen{0x55, 0xFF, 0x55};
inline constexpr Rgb lightCyan{0x55, 0xFF, 0xFF};
inline constexpr Rgb lightRed{0xFF, 0x55, 0x55};
inline constexpr Rgb lightMagenta{0xFF, 0x55, 0xFF};
inline constexpr Rgb yellow{0xFF, 0xFF, 0x55};
inline constexpr Rgb white{0xFF, 0xFF, 0xFF};

// The tournament's roster labels as its screens show them, 1..6; entry 0 is empty.
inline const std::array<std::string, 7> rosterLabels = {
    "",
    "1: ALWAYS D",
    "2: TIT FOR TAT",
    "3: TIT FOR 2 TATS",
    "4: SUSPICIOUS TFT",
    "5: NEVER FORGIVE",
    "6: ALTERNATE DC",
};

// A screen row: `text` from `column` on, blanks elsewhere, 80 characters.
inline std::string rowWith(int column, std::string_view text) {
  std::string row(static_cast<std::size_t>(column - 1), ' ');
  row += text;
  row.resize(static_cast<std::size_t>(screenColumns), ' ');
  return row;
}
inline std::string padded(std::string_view text) { return rowWith(1, text); }

// The console's 25 rows, each closed by '|', for failure messages.
inline std::string screenText(const Console& console) {
  std::string text;
  for (int row = 1; row <= screenRows; ++row) text += console.rowText(row) + "|\n";
  return text;
}

// The UTF-8 bytes of one character.
inline std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

}  // namespace console::testing
