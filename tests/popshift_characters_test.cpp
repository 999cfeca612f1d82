// popshift's chart in characters, as terminals without pictures show it: every cell that a line
// of the chart passes through shows that line's colour, also where the frame or an earlier line
// shares the cell, in braille dots and in ASCII alike.  The canvas's own pixels are the judge.
#include <gtest/gtest.h>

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

// The line colours whose pixels the canvas holds in cell (row, column).
std::set<int> lineColoursIn(const console::GraphicsCanvas& canvas, int row, int column) {
  std::set<int> colours;
  for (int y = (row - 1) * console::cellHeight; y < row * console::cellHeight; ++y) {
    for (int x = (column - 1) * console::cellWidth; x < column * console::cellWidth; ++x) {
      const int value = canvas.pixel(x, y);
      if (value == allDColour || value == allCColour || value == tftColour) colours.insert(value);
    }
  }
  return colours;
}

bool holdsFrame(const console::GraphicsCanvas& canvas, int row, int column) {
  for (int y = (row - 1) * console::cellHeight; y < row * console::cellHeight; ++y) {
    for (int x = (column - 1) * console::cellWidth; x < column * console::cellWidth; ++x) {
      if (canvas.pixel(x, y) == frameColour) return true;
    }
  }
  return false;
}

TEST(ChartInCharacters, EveryCellOfOneLineShowsThatLine) {
  const struct {
    const char* entries;
    const char* where;
  } cases[] = {
      {"0.99\r0.01\r0.01\r", "TFT along the top, ALL D and ALL C along the bottom"},
      {"0.3\r0.02\r0.97\r", "TFT falling from the top beside ALL C"},
      {"0.5\r0.6\r0.1\r", "ALL C capped, near the top at t=0"},
      {"0.9\r0.2\r0.3\r", "ALL D along the bottom"},
      {"0.5\r0\r0\r", "TFT alone along the top, ALL D and ALL C on top of each other at 0"},
      {"0.9\r1\r0\r", "ALL D along the top, the other two on top of each other at 0"},
      {"0.1\r0.5\r0.5\r", "ALL D and ALL C halves, TFT at 0 along the bottom"},
  };
  for (const auto& c : cases) {
    for (const bool utf8 : {true, false}) {
      SCOPED_TRACE(std::string(c.where) + (utf8 ? ", UTF-8" : ", C"));
      const FinishedRun run(c.entries);
      ASSERT_NE(run.console.rowText(25).find("Continue (Y/N)?"), std::string::npos);
      const console::GraphicsCanvas& canvas = run.console.canvas();
      console::DisplayGrid grid;
      console::characterFallback(run.console, grid, utf8);
      int alone = 0, shown = 0, besideFrame = 0;
      std::string wrong;  // the cells of one line that show another colour
      for (int row = 1; row <= console::screenRows; ++row) {
        for (int column = 1; column <= console::screenColumns; ++column) {
          if (run.console.cell(row, column).character != ' ') continue;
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
            besideFrame += holdsFrame(canvas, row, column);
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
      EXPECT_EQ(shown, alone) << "shown in their line's colour: " << shown << " of " << alone
                              << " (" << besideFrame << " beside the frame); wrong:" << wrong;
      EXPECT_GT(alone, 0);
    }
  }
}

}  // namespace
}  // namespace popshift
