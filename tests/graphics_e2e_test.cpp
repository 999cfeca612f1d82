// The canvas on real terminals, end to end: popshift in a pseudo-terminal that answers as a sixel
// terminal (8x14 and 10x20 cells), as a kitty terminal, not at all, or from inside tmux.  The
// images the program sends are decoded and compared pixel for pixel with the console model after
// the same keys, the entry cursor included; the other terminals must get characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/model/graphics_canvas.h"
#include "console/png/png_image.h"
#include "popshift/run_loop.h"
#include "tests/harness/terminal_session.h"
#include "tests/support/graphics_decoding.h"
#include "tests/support/screens.h"
#include "tests/support/scripted_host.h"

namespace {

using console::Rgb;
using console::RgbImage;
using harness::GraphicsAnswer;
using harness::Key;
using harness::TerminalSession;

using console::testing::blue;
using console::testing::cyan;
using console::testing::lightGrey;

const std::string insertKey("\0R", 2);
const std::string homeKey("\0G", 2);

harness::TerminalOptions terminal(GraphicsAnswer graphics, int cellWidth = 8, int cellHeight = 14) {
  harness::TerminalOptions options;
  options.graphics = graphics;
  options.cellWidth = cellWidth;
  options.cellHeight = cellHeight;
  return options;
}

// What the terminal must show after `keys` (key texts as the console queues them): popshift run
// on the console model until it waits for a key that is not there, then its canvas in display
// colours with the entry cursor's cell inverted in the foreground colour (the lower half for the
// insert shape).
RgbImage expectedImage(const std::vector<std::string>& keys) {
  console::testing::ScriptedHost host(keys);
  console::Console model(&host);
  try {
    popshift::runProgram(model);
  } catch (const console::testing::KeysExhausted&) {
  }
  RgbImage image = console::canvasImage(model);
  if (model.cursorShape() == console::CursorShape::hidden) return image;
  const Rgb ink = model.canvas().displayColour(model.foreground());
  const Rgb paper = model.canvas().displayColour(0);
  const int left = (std::min(model.cursorColumn(), 80) - 1) * 8;
  const int top = (model.cursorRow() - 1) * 14;
  const int first = model.cursorShape() == console::CursorShape::insert ? 7 : 0;
  for (int y = top + first; y < top + 14; ++y) {
    for (int x = left; x < left + 8; ++x) {
      const bool empty = model.canvas().pixel(x, y) == 0;
      image.pixels[static_cast<std::size_t>(y * 640 + x)] = empty ? ink : paper;
    }
  }
  return image;
}

std::vector<std::string> keyTexts(const std::string& typed) {
  std::vector<std::string> keys;
  for (const char c : typed) keys.emplace_back(1, c);
  return keys;
}

// The last sixel image of the session, decoded again only when a new graphics string came.
class LastSixel {
 public:
  const std::optional<console::testing::SixelPicture>& get(const TerminalSession& s) {
    const auto& strings = s.graphicsStrings();
    if (strings.size() != seen_) {
      seen_ = strings.size();
      for (auto it = strings.rbegin(); it != strings.rend(); ++it) {
        if (console::testing::isSixelImage(*it)) {
          last_ = console::testing::decodeSixel(*it);
          break;
        }
      }
    }
    return last_;
  }

 private:
  std::size_t seen_ = 0;
  std::optional<console::testing::SixelPicture> last_;
};

// Pixels of the picture that do not show the expected image scaled by nearest neighbour to the
// picture's size (every pixel when the picture cannot be read or has another size).
int differentPixels(const console::testing::SixelPicture& picture, const RgbImage& expected,
                    int width, int height) {
  if (!picture.error.empty() || picture.width != width || picture.height != height) {
    return width * height;
  }
  int different = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto shown = picture.registers.find(picture.at(x, y));
      const Rgb& wanted = expected.at(x * 640 / width, y * 350 / height);
      if (shown == picture.registers.end() ||
          !console::testing::withinOneStep(shown->second, wanted)) {
        ++different;
      }
    }
  }
  return different;
}

// Waits until the last sixel image shows `expected` at `width` x `height`.
void expectSixelShows(TerminalSession& s, LastSixel& last, const RgbImage& expected,
                      const char* stage, int width = 640, int height = 350) {
  int different = -1;
  const bool shown = s.waitUntil([&](const TerminalSession& t) {
    const auto& picture = last.get(t);
    if (!picture) return false;
    different = differentPixels(*picture, expected, width, height);
    return different == 0;
  });
  EXPECT_TRUE(shown) << stage << ": the last image differs in " << different << " pixels";
}

TEST(GraphicsSixel, EntryCursorMovesAndChangesShapeInTheImage) {
  TerminalSession s(POPSHIFT_PROGRAM, terminal(GraphicsAnswer::sixel));
  LastSixel last;
  // The first prompt with the overwrite cursor, a whole inverted cell, right after it.
  expectSixelShows(s, last, expectedImage({}), "first prompt");
  s.type("12");
  expectSixelShows(s, last, expectedImage({"1", "2"}), "after 12");
  s.pressKey(Key::insert);
  expectSixelShows(s, last, expectedImage({"1", "2", insertKey}), "insert shape");
  s.pressKey(Key::home);
  expectSixelShows(s, last, expectedImage({"1", "2", insertKey, homeKey}), "insert over the 1");

  // Through the entries to the question: no cursor left in the image, the chart drawn.
  s.type("\x15");  // Ctrl+U empties the entry, as Escape would, without an escape byte
  s.type("0.9\r0.3\r0.3\r");
  expectSixelShows(s, last, expectedImage(keyTexts("0.9\r0.3\r0.3\r")), "question");
  s.type("N");
  EXPECT_EQ(s.waitForExit(), 0);
  // The images left the terminal's saved cursor alone: leaving the alternate screen shows it.
  EXPECT_TRUE(s.cursorVisible());

  // Sixel display mode is on before the first image, so no image scrolls the screen, and off
  // after the last one.
  const std::string& raw = s.rawOutput();
  const std::size_t on = raw.find("\x1b[?80h");
  const std::size_t off = raw.rfind("\x1b[?80l");
  ASSERT_NE(on, std::string::npos);
  ASSERT_NE(off, std::string::npos);
  EXPECT_LT(on, console::testing::findSixelImage(raw));
  EXPECT_GT(off, console::testing::rfindSixelImage(raw));
}

TEST(GraphicsSixel, ImageIsScaledToTheReportedCellSize) {
  TerminalSession s(POPSHIFT_PROGRAM, terminal(GraphicsAnswer::sixel, 10, 20));
  LastSixel last;
  expectSixelShows(s, last, expectedImage({}), "first prompt at 10x20 cells", 800, 500);
  s.type("0.9\r0.3\r0.3\r");
  expectSixelShows(s, last, expectedImage(keyTexts("0.9\r0.3\r0.3\r")), "question at 10x20 cells",
                   800, 500);
  s.type("N");
  EXPECT_EQ(s.waitForExit(), 0);
}

// How many pixels of the image differ from the expected ones (kitty takes the colours exactly).
int differentPixels(const RgbImage& image, const RgbImage& expected) {
  if (image.width != expected.width || image.height != expected.height) {
    return expected.width * expected.height;
  }
  int different = 0;
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    different += image.pixels[i] != expected.pixels[i];
  }
  return different;
}

void expectKittyShows(TerminalSession& s, const RgbImage& expected, const char* stage) {
  int different = -1;
  std::size_t stringsSeen = 0;
  const bool shown = s.waitUntil([&](const TerminalSession& t) {
    // Look again only when a new graphics string has arrived: decoding at every look would make
    // the waits slow under the sanitizers.
    if (t.graphicsStrings().size() == stringsSeen) return false;
    stringsSeen = t.graphicsStrings().size();
    const auto image = console::testing::lastKittyImage(t.graphicsStrings());
    if (!image) return false;
    different = differentPixels(*image, expected);
    return different == 0;
  });
  EXPECT_TRUE(shown) << stage << ": the last image differs in " << different << " pixels";
}

TEST(GraphicsKitty, TheCanvasIsOneImageReplacedInPlace) {
  TerminalSession s(POPSHIFT_PROGRAM, terminal(GraphicsAnswer::kitty));
  expectKittyShows(s, expectedImage({}), "first prompt");
  s.type("0.9\r0.3\r0.3\r");
  expectKittyShows(s, expectedImage(keyTexts("0.9\r0.3\r0.3\r")), "question");

  // Every image is image 31 over the 80x25 cells, quiet, leaving the cursor where it is.
  int transmissions = 0;
  for (const std::string& string : s.graphicsStrings()) {
    EXPECT_FALSE(console::testing::isSixelImage(string))
        << "a sixel image sent to a kitty terminal";
    for (const auto& chunk : console::testing::kittyChunks(string)) {
      EXPECT_LE(chunk.payload.size(), 4096u);
      if (chunk.keys.find("a=T") == std::string::npos) continue;
      ++transmissions;
      for (const char* key : {"i=31", "q=2", "C=1", "c=80", "r=25", "f=24", "s=640", "v=350"}) {
        EXPECT_NE(("," + chunk.keys + ",").find(std::string(",") + key + ","), std::string::npos)
            << key << " missing in " << chunk.keys;
      }
    }
  }
  EXPECT_GE(transmissions, 2);

  s.type("N");
  EXPECT_EQ(s.waitForExit(), 0);
  EXPECT_TRUE(s.cursorVisible());
  // The image is deleted before the terminal is given back.
  const auto& strings = s.graphicsStrings();
  ASSERT_FALSE(strings.empty());
  EXPECT_EQ(strings.back(), "\x1b_Ga=d,d=I,i=31,q=2\x1b\\");
}

// A terminal that shows the canvas as characters: the prompt as text, the frame's top-left
// corner and top edge as braille dots in cyan, the entry cursor as an inverted cell.
bool charactersShown(const TerminalSession& s) {
  const harness::ScreenCell corner = s.cell(3, 8);
  const harness::ScreenCell edge = s.cell(3, 9);
  const harness::ScreenCell cursor = s.cell(9, 42);
  return s.textAt(9, 34, 8) == "delta = " && corner.text == "\u28A0" && edge.text == "\u2824" &&
         corner.foreground == cyan && corner.background == blue && cursor.background == lightGrey;
}

TEST(GraphicsFallback, SilentTerminalGetsCharactersAfterTheProbeTimesOut) {
  TerminalSession s(POPSHIFT_PROGRAM, terminal(GraphicsAnswer::silent));
  EXPECT_TRUE(s.waitUntil(charactersShown)) << s.screenText();
  for (const std::string& string : s.graphicsStrings()) {
    EXPECT_FALSE(console::testing::isSixelImage(string)) << "a sixel image sent";
    EXPECT_EQ(string.find("a=T"), std::string::npos) << "a kitty image sent";
  }
  s.type("0.9\r0.3\r0.3\rN");
  EXPECT_EQ(s.waitForExit(), 0);
}

TEST(GraphicsFallback, InsideTmuxNothingIsProbed) {
  harness::TerminalOptions options = terminal(GraphicsAnswer::sixel);
  options.environment["TMUX"] = "/tmp/tmux-1000/default,4242,0";
  options.environment["TERM"] = "tmux-256color";
  TerminalSession s(POPSHIFT_PROGRAM, options);
  EXPECT_TRUE(s.waitUntil(charactersShown)) << s.screenText();
  EXPECT_EQ(s.rawOutput().find("\x1b_G"), std::string::npos) << "kitty query sent";
  EXPECT_EQ(s.rawOutput().find("\x1b[16t"), std::string::npos) << "cell size asked";
  EXPECT_EQ(console::testing::findSixelImage(s.rawOutput()), std::string::npos)
      << "a sixel image sent";
  s.type("0.9\r0.3\r0.3\rN");
  EXPECT_EQ(s.waitForExit(), 0);
}

}  // namespace
