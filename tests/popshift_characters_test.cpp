// popshift's chart in characters, as terminals without pictures show it: every cell that one line
// of the chart passes through shows that line's colour, also where the frame shares the cell, and
// every line that the picture shows stays in sight where lines share cells, in braille dots and
// in ASCII alike.  The canvas's own pixels are the judge.
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "console/graphics/braille_fallback.h"
#include "console/model/graphics_canvas.h"
#include "console/model/text_screen.h"
#include "console/terminal/display_cell.h"
#include "popshift/run_loop.h"
#include "popshift/trajectory_chart.h"
#include "tests/support/scripted_host.h"

namespace popshift {
namespace {

using console::testing::KeysExhausted;
using console::testing::ScriptedHost;

// The console after one run with these entries, waiting at "Continue (Y/N)?".
struct FinishedRun {
  explicit FinishedRun(const std::string& typed) : host(keys(typed)), console(&host) {
    try {
      runProgram(console);
    } catch (const KeysExhausted&) {
    }
  }
  static std::vector<std::string> keys(const std::string& typed) {
    std::vector<std::string> result;
    for (const char c : typed) result.emplace_back(1, c);
    return result;
  }
  ScriptedHost host;
  console::Console console;
};

// The pixels of `colour` in cell (row, column): how many, and their braille dots (dot columns
// x 0..3 and 4..7, dot rows y 0..3, 4..6, 7..10 and 11..13).
struct CellPixels {
  int count = 0;
  int dots = 0;
};

CellPixels pixelsOf(const console::GraphicsCanvas& canvas, int row, int column, int colour) {
  static constexpr int dot[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
  CellPixels pixels;
  for (int y = 0; y < console::cellHeight; ++y) {
    for (int x = 0; x < console::cellWidth; ++x) {
      const int px = (column - 1) * console::cellWidth + x;
      const int py = (row - 1) * console::cellHeight + y;
      if (canvas.pixel(px, py) != colour) continue;
      ++pixels.count;
      pixels.dots |= dot[y < 4 ? 0 : y < 7 ? 1 : y < 11 ? 2 : 3][x / 4];
    }
  }
  return pixels;
}

constexpr std::array<int, 3> lineColours = {allDColour, allCColour, tftColour};
constexpr std::array<const char*, 3> lineNames = {"ALL D", "ALL C", "TFT"};

// The line colours whose pixels the canvas holds in cell (row, column).
std::set<int> lineColoursIn(const console::GraphicsCanvas& canvas, int row, int column) {
  std::set<int> colours;
  for (const int line : lineColours) {
    if (pixelsOf(canvas, row, column, line).count > 0) colours.insert(line);
  }
  return colours;
}

struct Entries {
  const char* typed;
  const char* where;
};

// Calls check(console, grid, utf8) with the console after a run of each of `cases` and its chart
// in characters, in UTF-8 and in C.
template <typename Check>
void forEachChart(std::initializer_list<Entries> cases, Check check) {
  for (const auto& c : cases) {
    for (const bool utf8 : {true, false}) {
      SCOPED_TRACE(std::string(c.where) + (utf8 ? ", UTF-8" : ", C"));
      const FinishedRun run(c.typed);
      ASSERT_NE(run.console.rowText(25).find("Continue (Y/N)?"), std::string::npos);
      console::DisplayGrid grid;
      console::characterFallback(run.console, grid, utf8);
      check(run.console, grid, utf8);
    }
  }
}

TEST(ChartInCharacters, EveryCellOfOneLineShowsThatLine) {
  const auto check = [](const console::Console& console, const console::DisplayGrid& grid,
                        bool utf8) {
    const console::GraphicsCanvas& canvas = console.canvas();
    int alone = 0, shown = 0, besideFrame = 0;
    std::string wrong;  // the cells of one line that show another colour
    for (int row = 1; row <= console::screenRows; ++row) {
      for (int column = 1; column <= console::screenColumns; ++column) {
        if (console.cell(row, column).character != ' ') continue;
        const std::set<int> lines = lineColoursIn(canvas, row, column);
        if (lines.empty()) continue;
        const console::DisplayCell& cell = console::displayCellAt(grid, row, column);
        // The dots or the stroke stay: a cell with line pixels is never blank.
        EXPECT_NE(cell.glyph, U' ') << row << ", " << column;
        if (utf8) {
          EXPECT_NE(cell.glyph, U'\u2800') << row << ", " << column;
        }
        if (lines.size() == 1) {
          ++alone;
          besideFrame += pixelsOf(canvas, row, column, frameColour).count > 0;
          if (cell.foreground == canvas.displayColour(*lines.begin())) {
            ++shown;
          } else {
            wrong += " " + std::to_string(row) + "," + std::to_string(column);
          }
        } else {
          // Lines on top of each other: one of them, never the frame.
          bool ofALine = false;
          for (const int line : lines) ofALine |= cell.foreground == canvas.displayColour(line);
          EXPECT_TRUE(ofALine) << row << ", " << column;
        }
      }
    }
    EXPECT_EQ(shown, alone) << "shown in their line's colour: " << shown << " of " << alone << " ("
                            << besideFrame << " beside the frame); wrong:" << wrong;
    EXPECT_GT(alone, 0);
  };
  forEachChart(
      {{"0.99\r0.01\r0.01\r", "TFT along the top, ALL D and ALL C along the bottom"},
       {"0.3\r0.02\r0.97\r", "TFT falling from the top beside ALL C"},
       {"0.5\r0.6\r0.1\r", "ALL C capped, near the top at t=0"},
       {"0.9\r0.2\r0.3\r", "ALL D along the bottom"},
       {"0.5\r0\r0\r", "TFT alone along the top, ALL D and ALL C on top of each other at 0"},
       {"0.9\r1\r0\r", "ALL D along the top, the other two on top of each other at 0"},
       {"0.1\r0.5\r0.5\r", "ALL D and ALL C halves, TFT at 0 along the bottom"}},
      check);
}

// The picture shows a line in a block of five columns where at least this many of its pixels
// are in sight there: a run of its own, not a pixel left at a crossing.
constexpr int ownRun = 3;

constexpr int blockWidth = 5;
constexpr std::size_t blockCount = console::screenColumns / blockWidth;

// Where the picture shows a line, the characters show it too: in every block of five columns in
// which the canvas holds a run of a line's pixels, a cell shows that line's colour.  A cell in a
// line's colour holds pixels of that line in sight, with all their dots, so a line that the
// picture covers whole never shows.
TEST(ChartInCharacters, EveryLineInSightStaysInSight) {
  const auto check = [](const console::Console& console, const console::DisplayGrid& grid,
                        bool utf8) {
    const console::GraphicsCanvas& canvas = console.canvas();
    std::array<std::array<int, blockCount>, 3> inSight{};  // pixels, by line and block
    std::array<std::array<bool, blockCount>, 3> shown{};
    for (int row = 1; row <= console::screenRows; ++row) {
      for (int column = 1; column <= console::screenColumns; ++column) {
        if (console.cell(row, column).character != ' ') continue;
        const console::DisplayCell& cell = console::displayCellAt(grid, row, column);
        const auto block = static_cast<std::size_t>((column - 1) / blockWidth);
        for (std::size_t line = 0; line < lineColours.size(); ++line) {
          const CellPixels pixels = pixelsOf(canvas, row, column, lineColours[line]);
          inSight[line][block] += pixels.count;
          if (cell.foreground != canvas.displayColour(lineColours[line])) continue;
          shown[line][block] = true;
          EXPECT_GT(pixels.count, 0) << lineNames[line] << " shown at " << row << ", " << column;
          if (utf8) {
            EXPECT_EQ((static_cast<int>(cell.glyph) - 0x2800) & pixels.dots, pixels.dots)
                << lineNames[line] << "'s dots at " << row << ", " << column;
          } else {
            EXPECT_NE(cell.glyph, U' ') << row << ", " << column;
          }
        }
      }
    }
    for (std::size_t line = 0; line < lineColours.size(); ++line) {
      int blocks = 0, inCharacters = 0;
      std::string missing;
      for (std::size_t block = 0; block < blockCount; ++block) {
        if (inSight[line][block] < ownRun) continue;
        ++blocks;
        inCharacters += shown[line][block];
        if (!shown[line][block]) missing += " " + std::to_string(block * blockWidth + 1);
      }
      EXPECT_EQ(inCharacters, blocks)
          << lineNames[line] << " shown in " << inCharacters << " of the " << blocks
          << " blocks that show it; not in the blocks from column" << missing;
    }
  };
  forEachChart({{"0.99\r0.01\r0.01\r", "ALL C at 1% along the bottom beside ALL D at 0%"},
                {"0.61\r0.45\r0.05\r", "ALL D and TFT meeting near 50% and crossing twice"},
                {"0.3\r0.1\r0.6\r", "ALL D crossing ALL C and TFT, which cross and meet at 0"},
                {"0.5\r0\r0\r", "ALL D over ALL C on the same pixels for the whole run"}},
               check);
}

}  // namespace
}  // namespace popshift
