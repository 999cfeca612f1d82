// What the terminal shows is the console, after every frame and on every path: both programs run
// in-process on the console, through the presenting host, on a simulated clock; everything sent
// goes into the harness's emulator, which keeps text and images as real terminals do, and after
// each frame the emulator's cells and pixels are compared with the console model (never with the
// presenter's own idea of what it sent).  Paths: pairmatch whole; popshift three runs, a fatal
// stop, a resize smaller and back, a stop and continue, a start at a window too small, the entry's
// cursor walked across the prompt's row, text erased beside a line, a new background value; in
// sixel, kitty, characters and plain VT100 terminals; at 80x25, 80x26 and 100x40; at cells of 6x13,
// 8x14 and 10x20 pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "console/graphics/canvas_resampler.h"
#include "console/graphics/indexed_png.h"
#include "console/model/graphics_canvas.h"
#include "console/present/presenting_host.h"
#include "console/terminal/terminal_traits.h"
#include "pairmatch/tournament_core.h"
#include "popshift/run_loop.h"
#include "popshift/trajectory_chart.h"
#include "tests/harness/emulator.h"
#include "tests/support/graphics_decoding.h"
#include "tests/support/screens.h"
#include "tests/support/simulated_shell.h"

namespace {

// Kitty terminals get PNG images here as in popshift.
[[maybe_unused]] const bool kittyImages = (console::setPngWriter(console::indexedPng), true);

using namespace std::chrono_literals;
using console::Rgb;
using console::testing::SimulatedShell;
using harness::GraphicsAnswer;

struct Terminal {
  // "sixel", "kitty", "characters", "plain" (vt100), or "screen": GNU screen at its default
  // settings, with no background colour erase and no alternate screen; "directsixel": sixel on a
  // terminal that keeps direct colours (so the cells' blue is the canvas's own).
  const char* kind;
  int rows, columns;
  int cellWidth, cellHeight;
};

std::string terminalName(const Terminal& t) {
  return std::string(t.kind) + "_" + std::to_string(t.columns) + "x" + std::to_string(t.rows) +
         "_cells" + std::to_string(t.cellWidth) + "x" + std::to_string(t.cellHeight);
}

// One thing the person at the terminal does when the program waits: type keys (one a wait,
// 100 ms apart), resize the window, or stop the program and bring it back.
struct Resize {
  int rows, columns;
};
struct StopAndContinue {};
using Step = std::variant<std::string, Resize, StopAndContinue>;

// The braille dots of a canvas cell by colour, worked out here from the pixels: dots of columns
// x 0..3 and 4..7, rows y 0..3, 4..6, 7..10 and 11..13.
std::array<int, 16> brailleOf(const console::GraphicsCanvas& canvas, int row, int column) {
  static constexpr int dots[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
  std::array<int, 16> pattern{};
  for (int y = 0; y < 14; ++y) {
    for (int x = 0; x < 8; ++x) {
      const int value = canvas.pixel((column - 1) * 8 + x, (row - 1) * 14 + y) & 15;
      const int dotRow = y < 4 ? 0 : y < 7 ? 1 : y < 11 ? 2 : 3;
      if (value != 0) pattern[static_cast<std::size_t>(value)] |= dots[dotRow][x / 4];
    }
  }
  return pattern;
}

std::string hex(const Rgb& colour) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x%02x%02x", colour.red, colour.green, colour.blue);
  return text;
}

// What a text cell shows: a character in its colours, underlined or not.
struct TextLook {
  char32_t character;
  Rgb ink, background;
  bool underline = false;
};

// The entry's cursor over a cell that goes out as text, as the canvas draws it where text can:
// the cell inverted in the prompt's colour for overwrite; for insert a lower half block in that
// colour on a blank, and a character in that colour, underlined.
TextLook underTheCursor(const console::Console& console, TextLook look) {
  const Rgb cursorInk = console.canvas().displayColour(console.foreground());
  if (console.cursorShape() == console::CursorShape::overwrite) {
    return {look.character, console.canvas().displayColour(0), cursorInk};
  }
  if (look.character == U' ') return {U'\u2584', cursorInk, look.background};
  return {look.character, cursorInk, console.canvas().displayColour(0), true};
}

class Session {
 public:
  Session(const Terminal& terminal, std::vector<Step> steps)
      : terminal_(terminal),
        steps_(std::move(steps)),
        geometry_{terminal.rows, terminal.columns, {}} {
    harness::TerminalOptions options;
    options.rows = terminal.rows;
    options.columns = terminal.columns;
    options.cellWidth = terminal.cellWidth;
    options.cellHeight = terminal.cellHeight;
    options.synchronizedOutput = 1;
    const std::string kind = terminal.kind;
    options.graphics = kind == "sixel" || kind == "directsixel" ? GraphicsAnswer::sixel
                       : kind == "kitty"                        ? GraphicsAnswer::kitty
                                                                : GraphicsAnswer::none;
    options.reportsRendition = kind == "directsixel";
    options.backgroundColourErase = kind != "screen";
    options.alternateScreen = kind != "screen";
    emulator_ = std::make_unique<harness::Emulator>(options);
    traits_ = console::terminalTraits(kind == "plain"    ? "vt100"
                                      : kind == "screen" ? "screen"
                                                         : "xterm-256color");
    geometry_.window = {terminal.columns * terminal.cellWidth, terminal.rows * terminal.cellHeight};
    shell_ = std::make_unique<SimulatedShell>(
        console::Presenter(console::ColourMode::sixteen, false, geometry_, traits_));
    shell_->setOutputCost(300us);
    shell_->onWrite = [this](std::string_view bytes) { received(bytes); };
    shell_->onIdle = [this] { nextStep(); };
  }

  // Runs `program` to its end; the exit status, or -1 (and a failure showing the terminal's
  // screen) when the shell finds the program stuck for ever.
  int play(void (*program)()) {
    take();
    shell_->start();
    running_ = true;
    try {
      return console::runAttached(*shell_, program).status;
    } catch (const std::runtime_error& stuck) {
      console::theConsole().attachHost(nullptr);
      std::string screen;
      for (int row = 1; row <= emulator_->rows(); ++row) {
        screen += emulator_->textAt(row, 1, emulator_->columns()) + "\n";
      }
      ADD_FAILURE() << stuck.what() << "; the terminal shows:\n" << screen;
      return -1;
    }
  }

  int framesCompared() const { return frames_; }
  const std::vector<std::string>& faults() const { return faults_; }

 private:
  // What the terminal host sends when it takes the terminal.
  void take() {
    if (traits_.alternateScreen) emulator_->feed("\x1b[?1049h");
    emulator_->feed("\x1b[?25l");
  }

  void received(std::string_view bytes) {
    emulator_->feed(bytes);
    shell_->arrive(emulator_->takeAnswers(), 1ms);
    console::Presenter& presenter = shell_->presenter();
    if (!running_) return;  // the queries of the start are no frame
    if (presenter.tooSmall()) {
      bool notice = false;
      for (int row = 1; row <= emulator_->rows(); ++row) {
        notice =
            notice || emulator_->textAt(row, 1, emulator_->columns()).find("needs a terminal") !=
                          std::string::npos;
      }
      if (!notice) fault("the notice of a small window is not shown");
      return;
    }
    if (presenter.holding(shell_->now())) return;  // the probe is out: nothing is drawn yet
    ++frames_;
    compare();
  }

  void nextStep() {
    // The program waits for a key: whatever it sent last, nothing included, the terminal shows
    // the console now.  (A frame the presenter wrongly thinks it need not send sends no byte.)
    console::Presenter& presenter = shell_->presenter();
    if (running_ && !presenter.tooSmall() && !presenter.holding(shell_->now())) {
      ++frames_;
      compare();
    }
    if (steps_.empty()) return;
    Step& step = steps_.front();
    if (auto* keys = std::get_if<std::string>(&step)) {
      shell_->arrive(keys->substr(0, 1), 100ms);
      keys->erase(0, 1);
      if (keys->empty()) steps_.erase(steps_.begin());
      return;
    }
    if (const auto* resize = std::get_if<Resize>(&step)) {
      emulator_->resize(resize->rows, resize->columns);
      geometry_.rows = resize->rows;
      geometry_.columns = resize->columns;
      geometry_.window = {resize->columns * terminal_.cellWidth,
                          resize->rows * terminal_.cellHeight};
      shell_->presenter().resized(geometry_);
    } else {
      // Given back as the terminal host gives it back, the shell's lines, then taken again.
      const std::vector<std::string>& inverses = shell_->inverses();
      for (auto inverse = inverses.rbegin(); inverse != inverses.rend(); ++inverse) {
        emulator_->feed(*inverse);
      }
      emulator_->feed(traits_.alternateScreen ? "\x1b[0m\x1b[?25h\x1b[0m\x1b[2J\x1b[H\x1b[?1049l"
                                              : "\x1b[0m\x1b[2J\x1b[H\x1b[?25h");
      emulator_->feed("\r\n[1]+  Stopped                 program\r\n$ fg\r\nprogram\r\n");
      take();
      shell_->presenter().terminalRetaken(geometry_);
    }
    steps_.erase(steps_.begin());
    shell_->arrive(" ", 200ms);  // a key that the program drops, to wake it
  }

  void fault(const std::string& what) {
    if (faults_.size() < 8) {
      faults_.push_back("frame " + std::to_string(frames_) + ": " + what);
    }
  }

  std::string describe(int row, int column) const {
    return "cell (" + std::to_string(row) + ", " + std::to_string(column) + ")";
  }

  // A cell of the terminal must show `character` in `foreground` on `background`, with no image
  // over it.
  void expectText(int row, int column, char32_t character, const Rgb& foreground,
                  const Rgb& background, bool blink = false, bool underline = false) {
    const harness::ScreenCell shown = emulator_->cell(row, column);
    const std::string want = character == U' ' ? " " : console::testing::utf8(character);
    const std::string got = shown.text.empty() ? " " : shown.text;
    if (got != want) {
      fault(describe(row, column) + " shows '" + got + "', not '" + want + "'");
      return;
    }
    if (shown.background != background) {
      fault(describe(row, column) + ": background " + hex(shown.background) + " not " +
            hex(background));
    }
    if (character != U' ' && shown.foreground != foreground) {
      fault(describe(row, column) + ": foreground of '" + want + "'");
    }
    if (character != U' ' && shown.blink != blink) fault(describe(row, column) + ": blinking");
    if (shown.underline != underline) fault(describe(row, column) + ": underline");
    if (imageIn(row, column)) fault(describe(row, column) + ": an image over its text");
  }

  bool imageIn(int row, int column) const {
    for (int y = (row - 1) * terminal_.cellHeight; y < row * terminal_.cellHeight; ++y) {
      for (int x = (column - 1) * terminal_.cellWidth; x < column * terminal_.cellWidth; ++x) {
        if (emulator_->imagePixel(x, y)) return true;
      }
    }
    return false;
  }

  void expectCursor(bool shown, int row, int column) {
    if (emulator_->cursorVisible() != shown) {
      fault(std::string("the cursor is ") + (shown ? "hidden" : "shown"));
    } else if (shown && (emulator_->cursorRow() != row ||
                         emulator_->cursorColumn() != std::min(column, 80))) {
      fault("the cursor stands at " + describe(emulator_->cursorRow(), emulator_->cursorColumn()));
    }
  }

  void compare() {
    const console::Console& console = console::theConsole();
    const bool cursorShown = console.cursorShape() != console::CursorShape::hidden;
    if (console.mode() == console::ScreenMode::text) {
      for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
          const console::Cell& cell = console.cell(row, column);
          const char32_t character =
              cell.character >= 32 && cell.character <= 126 ? cell.character : U'?';
          expectText(row, column, character, console::paletteTable[cell.foreground & 15],
                     console::paletteTable[cell.background & 7], cell.foreground >= 16);
        }
      }
      expectCursor(cursorShown, console.cursorRow(), console.cursorColumn());
      return;
    }
    const auto method = shell_->presenter().graphicsMethod();
    if (method == console::GraphicsMethod::sixel || method == console::GraphicsMethod::kitty) {
      comparePicture(console, method == console::GraphicsMethod::kitty);
    } else {
      compareCharacters(console);
    }
  }

  // The canvas in characters: printed characters as themselves, line pixels as braille, the
  // entry's cursor as underTheCursor draws it.
  void compareCharacters(const console::Console& console) {
    const console::GraphicsCanvas& canvas = console.canvas();
    const Rgb paper = canvas.displayColour(0);
    const bool cursorShown = console.cursorShape() != console::CursorShape::hidden;
    const int cursorColumn = std::min(console.cursorColumn(), 80);
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        const console::Cell& cell = console.cell(row, column);
        char32_t character = cell.character;
        Rgb ink = canvas.displayColour(cell.foreground);
        Rgb background = paper;
        if (cell.character == ' ') {
          // A cell that one line passes shows it, with the dots of the frame under it too.
          const std::array<int, 16> dots = brailleOf(canvas, row, column);
          int all = 0, lines = 0, colour = 0;
          for (int c = 1; c < 16; ++c) {
            all |= dots[static_cast<std::size_t>(c)];
            if (dots[static_cast<std::size_t>(c)] == 0) continue;
            if (c != popshift::frameColour || colour == 0) colour = c;
            lines += c != popshift::frameColour;
          }
          if (lines > 1 && !(cursorShown && row == console.cursorRow() && column == cursorColumn)) {
            expectSharedCell(row, column, canvas, dots, all);
            continue;
          }
          character = colour != 0 ? static_cast<char32_t>(0x2800 + all) : U' ';
          ink = canvas.displayColour(colour);
        }
        TextLook look{character, ink, background};
        if (cursorShown && row == console.cursorRow() && column == cursorColumn) {
          look = underTheCursor(console, look);
        }
        expectText(row, column, look.character, look.ink, look.background, false, look.underline);
      }
    }
    expectCursor(false, 1, 1);
  }

  // A cell that several lines share shows one of them: braille in its colour with all of its
  // dots, and no dot where the canvas has none.
  void expectSharedCell(int row, int column, const console::GraphicsCanvas& canvas,
                        const std::array<int, 16>& dots, int all) {
    const harness::ScreenCell shown = emulator_->cell(row, column);
    const std::string& text = shown.text;
    const bool braille = text.size() == 3 && static_cast<unsigned char>(text[0]) == 0xE2 &&
                         (static_cast<unsigned char>(text[1]) & 0xFC) == 0xA0;
    const int pattern = braille ? ((text[1] & 0x03) << 6) | (text[2] & 0x3F) : -1;
    int colour = 0;
    for (int c = 1; c < 16; ++c) {
      if (c != popshift::frameColour && dots[static_cast<std::size_t>(c)] != 0 &&
          canvas.displayColour(c) == shown.foreground) {
        colour = c;
      }
    }
    const int own = dots[static_cast<std::size_t>(colour)];
    if (pattern < 0 || colour == 0 || (pattern & own) != own || (pattern & ~all) != 0) {
      fault(describe(row, column) + " shows '" + text + "' in " + hex(shown.foreground) +
            ", not one of the lines in it");
    }
    if (shown.background != canvas.displayColour(0)) fault(describe(row, column) + ": background");
    if (imageIn(row, column)) fault(describe(row, column) + ": an image over its text");
  }

  // The canvas as a picture: where the cells are whole multiples of 8x14 every glyph is in it
  // pixel for pixel, the entry's cursor too; elsewhere the cells that hold only text are the
  // terminal's text in the canvas's colours and the rest is the resampler's picture.  At exactly
  // 25 rows a sixel picture stops at row 24 and row 25 is text.
  void comparePicture(const console::Console& console, bool kitty) {
    const console::GraphicsCanvas& canvas = console.canvas();
    const int width = 80 * terminal_.cellWidth, height = 25 * terminal_.cellHeight;
    const bool multiple = terminal_.cellWidth % 8 == 0 && terminal_.cellHeight % 14 == 0;
    const int imageRows = !kitty && geometry_.rows == 25 ? 24 : 25;
    const Rgb paper = canvas.displayColour(0);
    const bool cursorShown = console.cursorShape() != console::CursorShape::hidden;
    const auto textCell = [&](int row, int column) {
      return row > imageRows || (!multiple && canvas.textOnly(row, column));
    };

    std::vector<std::uint8_t> composite(canvas.pixels().begin(), canvas.pixels().end());
    std::vector<std::uint32_t> ranks(canvas.inkRanks().begin(), canvas.inkRanks().end());
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        if (!textCell(row, column)) continue;
        for (int y = (row - 1) * 14; y < row * 14; ++y) {
          for (int x = (column - 1) * 8; x < column * 8; ++x) {
            composite[static_cast<std::size_t>(y * 640 + x)] = 0;
            ranks[static_cast<std::size_t>(y * 640 + x)] = 0;
          }
        }
      }
    }
    // The entry's cursor in a cell of the picture is in its pixels, the lower half inverted for
    // insert, the whole cell for overwrite; they win over the rest of the cell when resampled.
    const int cursorRow = console.cursorRow(), cursorColumn = std::min(console.cursorColumn(), 80);
    if (cursorShown && !textCell(cursorRow, cursorColumn)) {
      const int left = (cursorColumn - 1) * 8, top = (cursorRow - 1) * 14;
      const int first = console.cursorShape() == console::CursorShape::insert ? 7 : 0;
      for (int y = top; y < top + 14; ++y) {
        for (int x = left; x < left + 8; ++x) {
          const auto at = static_cast<std::size_t>(y * 640 + x);
          if (y >= top + first) {
            composite[at] =
                composite[at] == 0 ? static_cast<std::uint8_t>(console.foreground()) : 0;
          }
          ranks[at] = composite[at] != 0 ? ~std::uint32_t{0} : 0u;
        }
      }
    }
    std::vector<std::uint8_t> expected;
    if (multiple) {
      expected.resize(static_cast<std::size_t>(width) * height);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          expected[static_cast<std::size_t>(y * width + x)] = composite[static_cast<std::size_t>(
              y * 14 / terminal_.cellHeight * 640 + x * 8 / terminal_.cellWidth)];
        }
      }
    } else {
      std::vector<std::uint32_t> scratch;
      console::resampleKeepingInk(composite.data(), ranks.data(), 640, 350, width, height, expected,
                                  scratch);
    }

    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        if (textCell(row, column)) {
          const console::Cell& cell = console.cell(row, column);
          TextLook look{cell.character, canvas.displayColour(cell.foreground), paper};
          // The entry's cursor in a text cell is drawn there.
          if (cursorShown && row == cursorRow && column == cursorColumn) {
            look = underTheCursor(console, look);
          }
          expectText(row, column, look.character, look.ink, look.background, false, look.underline);
          continue;
        }
        int wrong = 0, missing = 0;
        for (int y = (row - 1) * terminal_.cellHeight; y < row * terminal_.cellHeight; ++y) {
          for (int x = (column - 1) * terminal_.cellWidth; x < column * terminal_.cellWidth; ++x) {
            const auto shown = emulator_->shownPixel(x, y);
            const Rgb want =
                canvas.displayColour(expected[static_cast<std::size_t>(y * width + x)]);
            if (!shown) {
              ++missing;
            } else if (kitty ? *shown != want : !console::testing::withinOneStep(*shown, want)) {
              ++wrong;
            }
          }
        }
        if (missing > 0)
          fault(describe(row, column) + ": " + std::to_string(missing) +
                " pixels of the picture not shown");
        if (wrong > 0)
          fault(describe(row, column) + ": " + std::to_string(wrong) +
                " pixels of the picture wrong");
      }
    }
    expectCursor(false, 1, 1);
  }

  Terminal terminal_;
  std::vector<Step> steps_;
  console::TerminalGeometry geometry_;
  console::TerminalTraits traits_;
  std::unique_ptr<harness::Emulator> emulator_;
  std::unique_ptr<SimulatedShell> shell_;
  bool running_ = false;
  int frames_ = 0;
  std::vector<std::string> faults_;
};

void expectNoFaults(const Session& run) {
  ::testing::Test::RecordProperty("frames_compared", run.framesCompared());
  EXPECT_GT(run.framesCompared(), 0);
  std::string all;
  for (const std::string& fault : run.faults()) all += "  " + fault + "\n";
  EXPECT_TRUE(run.faults().empty()) << run.framesCompared() << " frames compared:\n" << all;
}

std::vector<Terminal> graphicsTerminals() {
  std::vector<Terminal> terminals;
  for (const auto& [rows, columns] : {std::pair{25, 80}, std::pair{26, 80}, std::pair{40, 100}}) {
    for (const char* kind : {"sixel", "directsixel", "kitty"}) {
      for (const auto& [width, height] : {std::pair{6, 13}, std::pair{8, 14}, std::pair{10, 20}}) {
        terminals.push_back({kind, rows, columns, width, height});
      }
    }
    terminals.push_back({"characters", rows, columns, 8, 14});
    terminals.push_back({"plain", rows, columns, 8, 14});
    terminals.push_back({"screen", rows, columns, 8, 14});
  }
  return terminals;
}

// For programs of a test's own: a key waited for as the programs wait, and the canvas cleared
// in the chart's colours.
void waitForKey() {
  while (console::theConsole().pollKey().empty()) {
  }
}

console::Console& blueCanvas() {
  console::Console& screen = console::theConsole();
  screen.enterGraphicsMode();
  screen.setColour(7, 1);
  screen.clearScreen();
  return screen;
}

class PopshiftEveryFrame : public ::testing::TestWithParam<Terminal> {};

TEST_P(PopshiftEveryFrame, ThreeRuns) {
  Session run(GetParam(),
              {std::string("0.9\r0\r0.248\r"), std::string("y"), std::string("0.9\r0.2\r0.3\r"),
               std::string("y"), std::string("0.5\r0.1\r0.1\r"), std::string("n")});
  EXPECT_EQ(run.play([] { popshift::runProgram(); }), 0);
  expectNoFaults(run);
}

// The same run twice: the second chart's pixels are those of the first, so only a true record of
// what the terminal still shows of the first (erased between the runs) brings them back.
TEST_P(PopshiftEveryFrame, TheSameRunTwice) {
  Session run(GetParam(), {std::string("0.9\r0\r0.248\r"), std::string("y"),
                           std::string("0.9\r0\r0.248\r"), std::string("n")});
  EXPECT_EQ(run.play([] { popshift::runProgram(); }), 0);
  expectNoFaults(run);
}

// A line covered by blanks printed over it, then drawn again exactly as before.  Where the blanks
// go out as the terminal's text (sixel at cells no multiple of 8x14), erasing the picture's
// pixels, the picture must come back for the line.
TEST_P(PopshiftEveryFrame, ALineCoveredByBlanksAndDrawnAgain) {
  Session run(GetParam(), {std::string("a"), std::string("b"), std::string("c")});
  EXPECT_EQ(run.play([] {
    console::Console& screen = blueCanvas();
    // Two lines that stay, so that no clear of the screen is cheaper than erasing one row.
    screen.drawLine(0, 40, 639, 40, 11);
    screen.drawLine(0, 200, 639, 200, 11);
    screen.drawLine(0, 100, 639, 100, 12);
    waitForKey();
    screen.locate(8, 1);
    screen.printText(std::string(80, ' '));
    waitForKey();
    screen.drawLine(0, 100, 639, 100, 12);
    waitForKey();
  }),
            0);
  expectNoFaults(run);
}

// Text over most of the screen, then blanks over it beside a line that stays: where the text
// goes out as text, a clear of the screen is the cheapest way to the blanks, and it may delete a
// kitty picture, which must then come back for the line.
TEST_P(PopshiftEveryFrame, TextBesideALineErasedWholesale) {
  Session run(GetParam(), {std::string("a"), std::string("b")});
  EXPECT_EQ(run.play([] {
    console::Console& screen = blueCanvas();
    screen.drawLine(0, 20, 639, 20, 11);
    for (int row = 5; row <= 24; ++row) {
      screen.locate(row, 1);
      screen.printText(std::string(80, 'x'));
    }
    waitForKey();
    for (int row = 5; row <= 24; ++row) {
      screen.locate(row, 1);
      screen.printText(std::string(80, ' '));
    }
    waitForKey();
  }),
            0);
  expectNoFaults(run);
}

// A new background value changes what every pixel of colour 0 shows, in the picture as in the
// text: nothing drawn changes, yet the whole screen must.
TEST_P(PopshiftEveryFrame, ANewBackgroundValue) {
  Session run(GetParam(), {std::string("a"), std::string("b")});
  EXPECT_EQ(run.play([] {
    console::Console& screen = blueCanvas();
    screen.drawLine(0, 20, 639, 300, 11);
    screen.locate(9, 34);
    screen.printText("delta = ");
    waitForKey();
    screen.setColour(7, 4);
    waitForKey();
  }),
            0);
  expectNoFaults(run);
}

TEST_P(PopshiftEveryFrame, AFatalStop) {
  Session run(GetParam(), {std::string("1E400\r"), std::string(" ")});
  EXPECT_EQ(run.play([] { popshift::runProgram(); }), 1);
  expectNoFaults(run);
}

TEST_P(PopshiftEveryFrame, AResizeSmallerAndBack) {
  const Terminal& t = GetParam();
  Session run(t, {std::string("0.9"), Resize{24, t.columns}, std::string("5"),
                  Resize{t.rows, t.columns}, std::string("\r0.3\r0.3\r"), Resize{24, t.columns},
                  Resize{t.rows, t.columns}, std::string("n")});
  EXPECT_EQ(run.play([] { popshift::runProgram(); }), 0);
  expectNoFaults(run);
}

TEST_P(PopshiftEveryFrame, AStopAndContinue) {
  Session run(GetParam(), {std::string("0.9\r"), StopAndContinue{}, std::string("0.3\r0.3\r"),
                           StopAndContinue{}, std::string("y0.5\r0\r0\rn")});
  EXPECT_EQ(run.play([] { popshift::runProgram(); }), 0);
  expectNoFaults(run);
}

TEST_P(PopshiftEveryFrame, AStartInAWindowTooSmall) {
  const Terminal& t = GetParam();
  Terminal small = t;
  small.rows = 24;
  Session run(small, {std::string("5"), Resize{t.rows, t.columns}, std::string("0.9\r0\r0.2\rn")});
  EXPECT_EQ(run.play([] { popshift::runProgram(); }), 0);
  expectNoFaults(run);
}

// The entry's cursor walked across the prompt's row (columns 42 to 80) in each shape, over blanks
// and over typed characters, and over the cell the frame's right side crosses (column 71) in the
// first run and, with insert on, in the second (a character typed there takes the line away):
// typing moves it a cell at a time, Ctrl+K (Home) brings it back, Ctrl+R switches insert and
// Ctrl+U empties the entry.
TEST_P(PopshiftEveryFrame, TheEntryCursorAcrossThePromptsRow) {
  const std::string across(38, '5');
  const std::string toTheChart =
      "\x15"
      "0.9\r0.3\r0.3\r";
  Session run(GetParam(), {across, "\x0b" + std::string(38, '3'), "\x15\x12" + across,
                           "\x0b" + across, "\x12" + toTheChart, std::string("y"), "\x12" + across,
                           toTheChart, std::string("n")});
  EXPECT_EQ(run.play([] { popshift::runProgram(); }), 0);
  expectNoFaults(run);
}

INSTANTIATE_TEST_SUITE_P(Terminals, PopshiftEveryFrame, ::testing::ValuesIn(graphicsTerminals()),
                         [](const auto& parameter) { return terminalName(parameter.param); });

class PairmatchEveryFrame : public ::testing::TestWithParam<Terminal> {};

TEST_P(PairmatchEveryFrame, TheWholeTournament) {
  Session run(GetParam(), {std::string(22, ' '), std::string("x")});
  EXPECT_EQ(run.play([] { pairmatch::runTournament(); }), 0);
  expectNoFaults(run);
}

TEST_P(PairmatchEveryFrame, AResizeAndAStopOnAPairing) {
  const Terminal& t = GetParam();
  Session run(t, {std::string("  "), Resize{24, t.columns}, Resize{t.rows, t.columns},
                  StopAndContinue{}, std::string(20, ' '), std::string("x")});
  EXPECT_EQ(run.play([] { pairmatch::runTournament(); }), 0);
  expectNoFaults(run);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, PairmatchEveryFrame,
    ::testing::Values(Terminal{"xterm", 25, 80, 8, 14}, Terminal{"xterm", 26, 80, 8, 14},
                      Terminal{"xterm", 40, 100, 8, 14}, Terminal{"plain", 25, 80, 8, 14},
                      Terminal{"screen", 25, 80, 8, 14}, Terminal{"screen", 40, 100, 8, 14}),
    [](const auto& parameter) { return terminalName(parameter.param); });

}  // namespace
