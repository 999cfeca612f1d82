// The presenter's decisions with a fake clock: when a frame goes out and what it holds, the bell,
// synchronized output, the notice of a small terminal, the graphics probe, the cursor's style and
// a terminal taken again.
#include "console/present/presenter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "console/model/text_screen.h"

namespace console {
namespace {

using namespace std::chrono_literals;
using Clock = Presenter::Clock;

const Clock::time_point start{};

bool contains(const std::string& bytes, std::string_view part) {
  return bytes.find(part) != std::string::npos;
}

// A presenter on a plain 80x25 terminal in 16 colours, past its first frame of `console`.
class PresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console.setColour(7, 1);
    console.clearScreen();
    console.printText("first screen");
    ASSERT_FALSE(presenter.present(console, start).empty());
  }

  Console console;
  Presenter presenter{ColourMode::sixteen, false, TerminalGeometry{}};
};

TEST_F(PresenterTest, AFrameIsDueAFramePeriodAfterTheFirstChangeNotYetShown) {
  // The program answered a key long after the last frame: its first change (the clear) is not
  // due alone, only once output has been changing for a whole frame period.
  const Clock::time_point key = start + 2s;
  console.clearScreen();
  EXPECT_FALSE(presenter.outputChanged(key));
  console.printText("second screen");
  EXPECT_FALSE(presenter.outputChanged(key + 5ms));
  EXPECT_FALSE(presenter.outputChanged(key + 15ms));
  EXPECT_TRUE(presenter.outputChanged(key + 16ms));
  const std::string frame = presenter.present(console, key + 16ms);
  EXPECT_TRUE(contains(frame, "second screen"));
  // After a frame the period counts from the next change, not from the frame.
  console.printText("!");
  EXPECT_FALSE(presenter.outputChanged(key + 40ms));
  EXPECT_FALSE(presenter.outputChanged(key + 55ms));
  EXPECT_TRUE(presenter.outputChanged(key + 56ms));
}

TEST_F(PresenterTest, AWaitShowsTheWholeScreenInOneFrame) {
  console.clearScreen();
  presenter.outputChanged(start + 1s);
  console.locate(5, 1);
  console.printText("whole");
  presenter.outputChanged(start + 1s + 1ms);
  // The program waits for a key: everything since the last frame goes out together, the clear
  // and the new text, with no frame of a blank screen before it.
  const std::string frame = presenter.present(console, start + 1s + 2ms);
  EXPECT_TRUE(contains(frame, "whole"));
  EXPECT_FALSE(contains(frame, "first screen"));
  EXPECT_EQ(presenter.present(console, start + 1s + 3ms), "") << "nothing changed since";
}

TEST_F(PresenterTest, ABellAloneIsSentAlone) {
  presenter.beep();
  EXPECT_EQ(presenter.present(console, start + 1s), "\a");
  EXPECT_EQ(presenter.present(console, start + 2s), "");
}

// The first frame waits for the terminal's answer on direct colour; the canvas's own colours go
// to a terminal that keeps an extended colour, the sixteen to any other.
TEST(PresenterColours, FollowTheTerminalsAnswer) {
  struct Case {
    const char* terminal;
    std::vector<std::string> replies;
    bool direct;
  };
  const std::string attributes = "\x1b[?62;1;4c";
  const Case table[] = {
      {"xterm", {"\x1bP1$r2 q\x1b\\", "\x1bP1$r0;48:2::1:2:3m\x1b\\", attributes}, true},
      {"kitty", {"\x1bP1$r48:2:1:2:3m\x1b\\", attributes}, true},
      {"256 colours", {"\x1bP1$r0;48;5;16m\x1b\\", attributes}, true},
      {"rendition without the colour", {"\x1bP1$r0;1;2;3m\x1b\\", attributes}, false},
      {"not valid, then DA1", {"\x1bP0$r\x1b\\", "\x1bP0$r\x1b\\", attributes}, false},
      {"DA1 only", {attributes}, false},
      {"no answer", {}, false},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.terminal);
    Console console;
    console.setColour(14, 1);
    console.printText("colours");
    Presenter presenter(ColourMode::sixteen, false, TerminalGeometry{});
    presenter.startQueries(start);
    EXPECT_TRUE(presenter.holding(start + 1ms));
    EXPECT_EQ(presenter.present(console, start + 1ms), "") << "drawn before the answer";
    for (const std::string& reply : c.replies) presenter.takeReply(reply);
    const auto at = c.replies.empty() ? start + Presenter::probeTime : start + 2ms;
    EXPECT_FALSE(presenter.holding(at));
    const std::string frame = presenter.present(console, at);
    EXPECT_TRUE(contains(frame, "colours"));
    EXPECT_EQ(contains(frame, "38;2;255;255;85"), c.direct) << frame;
    EXPECT_EQ(contains(frame, "48;2;"), c.direct) << frame;
  }
  // Colours known from the environment ask nothing and wait for nothing.
  Presenter direct(ColourMode::trueColour, false, TerminalGeometry{});
  EXPECT_EQ(direct.startQueries(start), "\x1b[?2026$p\x1bP$q q\x1b\\");
  EXPECT_FALSE(direct.holding(start));
}

// A host may send the start's queries with its first changes to the terminal, before it makes
// the presenter: told when they went out, that presenter owes and waits as one that sent them.
TEST(PresenterColours, QueriesSentBeforeThePresenterIsMadeAreWaitedForAlike) {
  for (const ColourMode colours : {ColourMode::sixteen, ColourMode::trueColour}) {
    for (const bool reportsModes : {true, false}) {
      SCOPED_TRACE(std::string(colours == ColourMode::sixteen ? "sixteen" : "direct") +
                   (reportsModes ? ", reports modes" : ", reports nothing"));
      TerminalTraits traits;
      traits.reportsModes = reportsModes;
      Presenter asking(colours, false, TerminalGeometry{}, traits);
      const std::string asked = asking.startQueries(start);
      const std::string bytes = Presenter::startQueryBytes(colours, traits);
      Presenter told(colours, false, TerminalGeometry{}, traits);
      told.startQueriesSent(start);
      EXPECT_EQ(bytes, asked);
      EXPECT_EQ(told.repliesOwed(), asking.repliesOwed());
      EXPECT_EQ(told.attributesOwed(), asking.attributesOwed());
      EXPECT_EQ(told.replyDeadline(), asking.replyDeadline());
      EXPECT_EQ(told.holding(start + 1ms), asking.holding(start + 1ms));
      EXPECT_EQ(told.holding(start + 1ms), reportsModes && colours == ColourMode::sixteen);
      // The answer releases the first frame.
      Console console;
      console.printText("first");
      told.takeReply("\x1b[?62;1;4c");
      EXPECT_FALSE(told.holding(start + 2ms));
      EXPECT_TRUE(contains(told.present(console, start + 2ms), "first"));
    }
  }
}

TEST_F(PresenterTest, FramesAreWrappedInSynchronizedOutputWhereTheTerminalHasIt) {
  EXPECT_EQ(presenter.startQueries(start),
            "\x1b[?2026$p\x1bP$q q\x1b\\\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[m\x1b[c");
  struct Case {
    const char* reply;
    bool wrapped;
  };
  const Case table[] = {
      {"\x1b[?2026;0$y", false},  // not recognised
      {"\x1b[?2026;4$y", false},  // permanently reset
      {"\x1b[?2026;2$y", true},   // reset, can be set
      {"\x1b[?2026;1$y", true},
  };
  int n = 0;
  for (const Case& c : table) {
    presenter.takeReply(c.reply);
    console.printText(std::to_string(++n));
    const std::string frame = presenter.present(console, start + 1s);
    EXPECT_EQ(frame.starts_with("\x1b[?2026h"), c.wrapped) << c.reply + 1;
    EXPECT_EQ(frame.ends_with("\x1b[?2026l"), c.wrapped) << c.reply + 1;
    EXPECT_TRUE(contains(frame, std::to_string(n))) << c.reply + 1;
  }
  // An unchanged screen sends nothing, not even an empty wrap.
  EXPECT_EQ(presenter.present(console, start + 2s), "");
}

TEST_F(PresenterTest, ASmallTerminalGetsTheNoticeAndHoldsTheProgramUntilResized) {
  presenter.resized({24, 80, {}});
  EXPECT_TRUE(presenter.holding(start + 1s));
  EXPECT_EQ(presenter.wakeTime(), std::nullopt) << "only a resize can help";
  const std::string notice = presenter.present(console, start + 1s);
  EXPECT_TRUE(contains(notice, "80 x 24.")) << notice;
  EXPECT_FALSE(contains(notice, "first screen"));
  EXPECT_EQ(presenter.present(console, start + 2s), "") << "the notice is sent once";
  presenter.resized({30, 60, {}});
  EXPECT_TRUE(contains(presenter.present(console, start + 3s), "60 x 30."));

  presenter.resized({25, 80, {}});
  EXPECT_FALSE(presenter.holding(start + 4s));
  const std::string screen = presenter.present(console, start + 4s);
  EXPECT_TRUE(contains(screen, "\x1b[2J")) << "the notice is cleared away";
  EXPECT_TRUE(contains(screen, "first screen"));
}

TEST_F(PresenterTest, AResizeRedrawsTheWholeScreen) {
  presenter.resized({40, 120, {}});
  const std::string frame = presenter.present(console, start + 1s);
  EXPECT_TRUE(contains(frame, "\x1b[2J"));
  EXPECT_TRUE(contains(frame, "first screen"));
}

TEST_F(PresenterTest, TheCursorStyleIsGivenBackAsTheTerminalReportedIt) {
  struct Case {
    const char* reply;  // nullptr: no answer
    const char* inverse;
  };
  const Case table[] = {{nullptr, "\x1b[0 q"}, {"\x1bP1$r2 q\x1b\\", "\x1b[2 q"}};
  for (const Case& c : table) {
    Console entry;
    Presenter shown(ColourMode::sixteen, false, TerminalGeometry{});
    if (c.reply) shown.takeReply(c.reply);
    // Hidden, the cursor needs no style: nothing to give back.
    EXPECT_FALSE(contains(shown.present(entry, start), " q"));
    EXPECT_TRUE(shown.takeInverses().empty());
    entry.setCursorShape(CursorShape::overwrite);
    EXPECT_TRUE(contains(shown.present(entry, start + 1s), "\x1b[4 q"));
    EXPECT_EQ(shown.takeInverses(), std::vector<std::string>{c.inverse});
    entry.setCursorShape(CursorShape::insert);
    EXPECT_TRUE(contains(shown.present(entry, start + 2s), "\x1b[2 q"));
    EXPECT_TRUE(shown.takeInverses().empty()) << "one inverse for every change of shape";
  }
}

TEST_F(PresenterTest, ATerminalTakenAgainIsRedrawnFromNothing) {
  console.setCursorShape(CursorShape::overwrite);
  presenter.present(console, start + 1s);
  EXPECT_EQ(presenter.takeInverses().size(), 1u);
  presenter.terminalRetaken({});
  const std::string frame = presenter.present(console, start + 2s);
  EXPECT_TRUE(contains(frame, "\x1b[2J"));
  EXPECT_TRUE(contains(frame, "first screen"));
  EXPECT_TRUE(contains(frame, "\x1b[4 q")) << "the style is set again";
  EXPECT_EQ(presenter.takeInverses().size(), 1u) << "and undone again";
}

TEST(PresenterGraphics, TheProbeHoldsTheProgramUntilTheTerminalAnswers) {
  Console console;
  console.enterGraphicsMode();
  Presenter presenter(ColourMode::sixteen, false, TerminalGeometry{});
  const std::string query = presenter.present(console, start);
  EXPECT_TRUE(contains(query, "\x1b[c")) << "the probe ends with device attributes";
  EXPECT_TRUE(presenter.holding(start));
  EXPECT_EQ(presenter.wakeTime(), start + Presenter::probeTime);
  EXPECT_EQ(presenter.present(console, start + 100ms), "") << "asked once";

  presenter.takeReply("\x1b[6;14;8t");
  presenter.takeReply("\x1b[?62;4;22c");
  EXPECT_FALSE(presenter.holding(start + 150ms));
  EXPECT_EQ(presenter.graphicsMethod(), GraphicsMethod::sixel);
  const std::string image = presenter.present(console, start + 150ms);
  EXPECT_TRUE(image.starts_with("\x1b[?80l")) << "images at the cursor first";
  EXPECT_TRUE(contains(image, "\x1bP0;1q"));
  EXPECT_TRUE(presenter.takeInverses().empty()) << "the terminal's default mode is left";
  EXPECT_EQ(presenter.present(console, start + 200ms), "");

  // A resize asks for the cell size again with the next frame; new cells in the answer bring the
  // whole picture again, at their size (the window's pixels were not told).
  presenter.resized({25, 80, {}});
  EXPECT_TRUE(presenter.present(console, start + 300ms).starts_with("\x1b[16t"));
  EXPECT_EQ(presenter.present(console, start + 310ms), "") << "the same cells: nothing new";
  presenter.takeReply("\x1b[6;20;10t");
  const std::string again = presenter.present(console, start + 320ms);
  EXPECT_TRUE(contains(again, "\x1bP0;1q\"1;1;800;480")) << "the picture at 10x20 cells";
}

// At exactly 25 rows a sixel picture covers rows 1 to 24, and row 25 goes out as text in the
// canvas's colours, exactly, on a terminal of direct colours; with more rows the picture covers
// row 25 too.
TEST(PresenterGraphics, Row25IsTextBelowASixelPictureOf24Rows) {
  for (const int rows : {25, 26}) {
    Console console;
    console.enterGraphicsMode();
    console.setColour(7, 1);
    console.locate(25, 32);
    console.printText("Continue (Y/N)?");
    Presenter presenter(ColourMode::trueColour, false, TerminalGeometry{rows, 80, {}});
    presenter.present(console, start);
    presenter.takeReply("\x1b[6;14;8t");
    presenter.takeReply("\x1b[?62;4;22c");
    const std::string frame = presenter.present(console, start + 10ms);
    EXPECT_EQ(contains(frame, "Continue"), rows == 25) << rows << " rows";
    EXPECT_EQ(contains(frame, "38;2;170;170;170"), rows == 25) << rows << " rows";
    // The cells around the picture in the canvas's blue, so a larger window is blue too.
    EXPECT_TRUE(contains(frame, "48;2;0;0;170")) << rows << " rows";
  }
}

TEST(PresenterGraphics, ASilentTerminalGetsCharactersOnceTheProbeTimesOut) {
  Console console;
  console.enterGraphicsMode();
  console.setColour(7, 1);
  console.printText("delta = ");
  Presenter presenter(ColourMode::sixteen, false, TerminalGeometry{});
  presenter.present(console, start);
  EXPECT_TRUE(presenter.holding(start + Presenter::probeTime - 1ms));
  EXPECT_FALSE(presenter.holding(start + Presenter::probeTime));
  const std::string frame = presenter.present(console, start + Presenter::probeTime);
  EXPECT_EQ(presenter.graphicsMethod(), GraphicsMethod::characters);
  EXPECT_TRUE(contains(frame, "delta"));
  EXPECT_FALSE(contains(frame, "\x1bP0;1q"));
}

TEST(PresenterGraphics, InsideTmuxNothingIsAsked) {
  Console console;
  console.enterGraphicsMode();
  Presenter presenter(ColourMode::sixteen, true, TerminalGeometry{});
  const std::string frame = presenter.present(console, start);
  EXPECT_FALSE(presenter.holding(start));
  EXPECT_FALSE(contains(frame, "\x1b[c"));
  EXPECT_EQ(presenter.graphicsMethod(), GraphicsMethod::characters);
}

}  // namespace
}  // namespace console
