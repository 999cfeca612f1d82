// The run loop of popshift on the console model with scripted keys: the entries asked again until
// in range, the cap of ALL C, the lines on rows 22 and 23, the chart, the question and its answers,
// and a storm of keys at the prompts that must leave no trace.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console/model/graphics_canvas.h"
#include "console/model/text_screen.h"
#include "popshift/run_loop.h"
#include "tests/support/screens.h"
#include "tests/support/scripted_host.h"

namespace popshift {
namespace {

using console::testing::KeysExhausted;
using console::testing::ScriptedHost;

// Each character of `typed` as one key; "\r" is Enter.
std::vector<std::string> keys(const std::string& typed) {
  std::vector<std::string> result;
  for (const char c : typed) result.emplace_back(1, c);
  return result;
}

std::string row(int column, const std::string& text) {
  return console::testing::rowWith(column, text);
}

const std::string blankRow(80, ' ');

// Runs the program on a fresh console until the script runs out (the program then waits for a key
// that never comes) or until it ends.
struct ProgramRun {
  explicit ProgramRun(std::vector<std::string> script) : host(std::move(script)), console(&host) {
    try {
      runProgram(console);
      ended = true;
    } catch (const KeysExhausted&) {
    }
  }
  int pixel(int x, int y) const { return console.canvas().pixel(x, y); }
  std::string screen() const {
    std::string text;
    for (int r = 1; r <= 25; ++r) text += console.rowText(r) + "|\n";
    return text;
  }
  ScriptedHost host;
  console::Console console;
  bool ended = false;
};

ProgramRun runWith(const std::string& typed) { return ProgramRun(keys(typed)); }

// Which prompt the program waits at: the prompt's row shows the prompt alone and the cursor
// stands right after it.
std::optional<int> waitingPromptRow(const ProgramRun& run) {
  const struct {
    int row;
    const char* prompt;
  } prompts[] = {{9, "delta = "}, {12, "ALL D = "}, {14, "ALL C = "}};
  for (const auto& p : prompts) {
    if (run.console.cursorRow() == p.row && run.console.cursorColumn() == 42 &&
        run.console.rowText(p.row) == row(34, p.prompt)) {
      return p.row;
    }
  }
  return std::nullopt;
}

TEST(PopshiftRun, StartScreenBeforeTheFirstPrompt) {
  const ProgramRun run = runWith("");
  EXPECT_EQ(run.console.mode(), console::ScreenMode::graphics);
  EXPECT_EQ(run.console.foreground(), 7);
  EXPECT_EQ(run.console.canvas().backgroundValue(), 1);
  EXPECT_EQ(run.console.rowText(2), row(3, std::string(bannerText)));
  EXPECT_EQ(waitingPromptRow(run), 9) << run.screen();
  // The frame is complete before the prompt.
  for (int x = 60; x <= 560; ++x) {
    ASSERT_EQ(run.pixel(x, 35), 3) << x;
    ASSERT_EQ(run.pixel(x, 285), 3) << x;
  }
  for (int y = 35; y <= 285; ++y) {
    ASSERT_EQ(run.pixel(60, y), 3) << y;
    ASSERT_EQ(run.pixel(560, y), 3) << y;
  }
  for (const int r : {12, 14, 22, 23, 25}) EXPECT_EQ(run.console.rowText(r), blankRow) << r;
}

TEST(PopshiftRun, EntriesAreAskedAgainUntilInRange) {
  const struct {
    const char* typed;
    int waitingRow;
  } cases[] = {
      {"0\r", 9},
      {"1\r", 9},
      {"-0.5\r", 9},
      {"2\r", 9},
      {"\r", 9},  // an empty line is 0
      {"abc\r", 9},
      {"0\r1\r\r", 9},
      {"0.0001\r", 12},
      {"0.9999\r", 12},
      {"0.5\r-0.01\r", 12},
      {"0.5\r1.01\r", 12},
      {"0.5\r0\r", 14},
      {"0.5\r1\r", 14},
      {"0.5\r\r", 14},  // empty: ALL D 0
      {"0.5\r0\r-1\r", 14},
      {"0.5\r0\r-0.0001\r", 14},
      {"0\r0.5\r2\r0.3\r-1\r", 14},
  };
  for (const auto& c : cases) {
    const ProgramRun run = runWith(c.typed);
    EXPECT_EQ(waitingPromptRow(run), c.waitingRow) << "typed " << c.typed << "\n" << run.screen();
    // No prompt below the one waiting has been shown yet.
    for (const int later : {12, 14}) {
      if (later > c.waitingRow) {
        EXPECT_EQ(run.console.rowText(later), blankRow) << c.typed;
      }
    }
  }
}

TEST(PopshiftRun, ZeroIsAcceptedForBothShares) {
  const ProgramRun run = runWith("0.5\r\r\r");
  EXPECT_EQ(run.console.rowText(22),
            row(10, "delta=.500   ALL D:  0.0%   All C:  0.0%  TFT:100.0%   t=0"));
  EXPECT_EQ(run.console.rowText(23), row(29, "  0.0%           0.0%      100.0%   t=50"));
}

TEST(PopshiftRun, AllCIsCappedSilently) {
  const struct {
    const char* typed;
    const char* startLine;
  } cases[] = {
      {"0.9\r0.7\r0.6\r", "delta=.900   ALL D: 70.0%   All C: 30.0%  TFT:  0.0%   t=0"},
      {"0.9\r1\r5\r", "delta=.900   ALL D:100.0%   All C:  0.0%  TFT:  0.0%   t=0"},
      {"0.9\r0.2\r7\r", "delta=.900   ALL D: 20.0%   All C: 80.0%  TFT:  0.0%   t=0"},
      // A sum of exactly 1 is not above 1.
      {"0.9\r0.4\r0.6\r", "delta=.900   ALL D: 40.0%   All C: 60.0%  TFT:  0.0%   t=0"},
      {"0.9\r0.2\r0.3\r", "delta=.900   ALL D: 20.0%   All C: 30.0%  TFT: 50.0%   t=0"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = runWith(c.typed);
    EXPECT_EQ(run.console.rowText(22), row(10, c.startLine)) << c.typed << "\n" << run.screen();
    for (int r = 3; r <= 21; ++r) EXPECT_EQ(run.console.rowText(r), blankRow) << c.typed << r;
  }
}

TEST(PopshiftRun, AFinishedRun) {
  const ProgramRun run = runWith("0.9\r0.2\r0.3\r");
  ASSERT_FALSE(run.ended);
  std::vector<std::string> expected(25, blankRow);
  expected[1] = row(3, std::string(bannerText));
  expected[21] = row(10, "delta=.900   ALL D: 20.0%   All C: 30.0%  TFT: 50.0%   t=0");
  expected[22] = row(29, "  0.0%          25.2%       74.8%   t=50");
  expected[24] = row(32, "Continue (Y/N)?");
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(run.console.rowText(r), expected[static_cast<std::size_t>(r - 1)]) << "row " << r;
  }
  // The polylines end at x=560 on the rows of the final shares (0.0000021, 0.2523616, 0.7476363)
  // and start at x=60 on those of the starting shares (0.2, 0.3, 0.5).
  EXPECT_EQ(run.pixel(560, 285), 12);
  EXPECT_EQ(run.pixel(560, 222), 11);
  EXPECT_EQ(run.pixel(560, 98), 15);
  EXPECT_EQ(run.pixel(60, 235), 12);
  EXPECT_EQ(run.pixel(60, 210), 11);
  EXPECT_EQ(run.pixel(60, 160), 15);
  // Every column of the chart holds each colour somewhere: three connected polylines.
  for (int x = 60; x <= 560; ++x) {
    bool seen[16] = {};
    for (int y = 35; y <= 285; ++y) seen[run.pixel(x, y)] = true;
    ASSERT_TRUE(seen[12] && seen[15]) << "x=" << x;
  }
  // The question leaves the cursor hidden.
  EXPECT_EQ(run.console.cursorShape(), console::CursorShape::hidden);
}

TEST(PopshiftRun, AllDAloneRunsAlongTheEdges) {
  const ProgramRun run = runWith("0.5\r1\r0\r");
  for (int x = 60; x <= 560; ++x) {
    ASSERT_EQ(run.pixel(x, 35), 12) << "top edge, x=" << x;
    ASSERT_EQ(run.pixel(x, 285), 15) << "bottom edge, x=" << x;
  }
  // Nothing of the trajectories inside the frame; the side edges stay cyan.
  for (int y = 36; y <= 284; ++y) {
    for (int x = 61; x <= 559; ++x) {
      ASSERT_EQ(run.pixel(x, y), 0) << "x=" << x << " y=" << y;
    }
    ASSERT_EQ(run.pixel(60, y), 3);
    ASSERT_EQ(run.pixel(560, y), 3);
  }
  EXPECT_EQ(run.console.rowText(23), row(29, "100.0%           0.0%        0.0%   t=50"));
}

TEST(PopshiftRun, ALongRejectedEntryKeepsWhatLiesBeyondTheBlanking) {
  // The entry starts in column 42; only columns 34 to 53 are blanked, so what was typed from its
  // thirteenth character on (column 54) stays.
  const std::string typed = "2.00000000000000000000000000000000000000000000009";
  const ProgramRun run = runWith(typed + "\r");
  std::string expected = row(34, "delta = ");
  expected.replace(53, typed.size() - 12, typed.substr(12, 80 - 53));
  EXPECT_EQ(run.console.rowText(9), expected);
  // It wrapped onto row 10, which nothing blanks.
  EXPECT_EQ(run.console.rowText(10), row(1, typed.substr(39)));
  EXPECT_EQ(run.console.cursorRow(), 9);
  EXPECT_EQ(run.console.cursorColumn(), 42);
}

TEST(PopshiftRun, TheFrameIsWholeAgainAfterAnEntryWrappedOverIt) {
  // 60 characters from column 42 run over the frame's left edge (column 8, pixel 60) on row 10;
  // the run puts the edge back before it draws.
  const ProgramRun run =
      runWith("0.9000000000000000000000000000000000000000000000000000000000\r0.2\r0.3\r");
  for (int y = 35; y <= 285; ++y) {
    const int left = run.pixel(60, y);
    EXPECT_TRUE(left == 3 || left == 11 || left == 12 || left == 15) << "y=" << y;
  }
  EXPECT_EQ(run.pixel(60, 130), 3);  // text row 10 is pixel rows 126 to 139
}

TEST(PopshiftRun, TheQuestionWaitsForYOrN) {
  const struct {
    std::vector<std::string> answer;
    bool ends;
    bool newRun;
  } cases[] = {
      {{"N"}, true, false},
      {{"n"}, true, false},
      {{"Y"}, false, true},
      {{"y"}, false, true},
      {{"x", " ", "\r", "\x1b", std::string("\0H", 2), std::string("\0\x31", 2), "1"},
       false,
       false},
      {{"q", std::string("\0P", 2), "n"}, true, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> script = keys("0.9\r0.2\r0.3\r");
    script.insert(script.end(), c.answer.begin(), c.answer.end());
    const ProgramRun run(script);
    const std::string tag = c.answer.back();
    EXPECT_EQ(run.ended, c.ends) << tag;
    if (c.ends) {
      // The screen is cleared; the program returns, and its host ends with status 0.
      for (int r = 1; r <= 25; ++r) EXPECT_EQ(run.console.rowText(r), blankRow) << tag;
      for (const auto p : run.console.canvas().pixels()) ASSERT_EQ(p, 0) << tag;
    } else if (c.newRun) {
      EXPECT_EQ(waitingPromptRow(run), 9) << tag << "\n" << run.screen();
      EXPECT_EQ(run.console.rowText(2), row(3, std::string(bannerText)));
      for (const int r : {22, 23, 25}) EXPECT_EQ(run.console.rowText(r), blankRow) << tag;
      // An empty frame again, and 7 on 1 still in force.
      for (int y = 36; y <= 284; ++y) {
        for (int x = 61; x <= 559; ++x) {
          const int p = run.pixel(x, y);
          ASSERT_TRUE(p == 0 || p == 7) << "x=" << x << " y=" << y;
        }
      }
      EXPECT_EQ(run.console.foreground(), 7);
      EXPECT_EQ(run.console.canvas().backgroundValue(), 1);
    } else {
      EXPECT_EQ(run.console.rowText(25), row(32, "Continue (Y/N)?")) << tag;
      EXPECT_EQ(run.console.rowText(22),
                row(10, "delta=.900   ALL D: 20.0%   All C: 30.0%  TFT: 50.0%   t=0"));
    }
  }
}

TEST(PopshiftRun, ASecondRunShowsOnlyItsOwnChart) {
  std::vector<std::string> script = keys("0.9\r0.2\r0.3\rY0.5\r1\r0\r");
  const ProgramRun twice(script);
  const ProgramRun once = runWith("0.5\r1\r0\r");
  EXPECT_EQ(twice.screen(), once.screen());
  EXPECT_EQ(twice.console.canvas().pixels(), once.console.canvas().pixels());
}

TEST(ChooseKey, TakesTheFirstAllowedKeyInEitherCase) {
  const struct {
    std::vector<std::string> typed;
    std::string allowed, chosen;
    std::size_t left;
  } cases[] = {
      {{"y"}, "YN", "Y", 0},
      {{"a", "N", "Y"}, "YN", "N", 1},
      {{std::string("\0N", 2), "n"}, "YN", "N", 0},
      {{"1", "x", "X"}, "X", "X", 1},
  };
  for (const auto& c : cases) {
    ScriptedHost host(c.typed);
    console::Console console(&host);
    EXPECT_EQ(chooseKey(console, c.allowed), c.chosen);
    EXPECT_EQ(host.keysLeft() + console.waitingKeys(), c.left);
  }
}

// Random keys that neither end an entry nor break it: printable characters, control characters
// other than Enter and Ctrl+C, and the two-character texts of special keys.
std::vector<std::string> keyStorm(std::mt19937& random, int count) {
  const std::string specials = "HPKMGOIQRSstuvw;<=>?@ABCD\x85\x86\x10\x1e\x2c";
  std::vector<std::string> storm;
  std::uniform_int_distribution<int> kind(0, 9), printable(32, 126), control(1, 31),
      special(0, static_cast<int>(specials.size()) - 1);
  for (int i = 0; i < count; ++i) {
    const int k = kind(random);
    if (k < 6) {
      storm.emplace_back(1, static_cast<char>(printable(random)));
    } else if (k < 8) {
      int c = control(random);
      while (c == 3 || c == 13) c = control(random);
      storm.emplace_back(1, static_cast<char>(c));
    } else {
      storm.push_back(std::string(1, '\0') + specials[static_cast<std::size_t>(special(random))]);
    }
  }
  return storm;
}

TEST(PopshiftRun, AKeyStormAtThePromptsLeavesNoTrace) {
  const ProgramRun clean = runWith("0.9\r0.2\r0.3\r");
  for (const unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    std::mt19937 random(seed);
    std::vector<std::string> script;
    for (const char* entry : {"0.9\r", "0.2\r", "0.3\r"}) {
      const auto storm = keyStorm(random, 400);
      script.insert(script.end(), storm.begin(), storm.end());
      script.push_back("\x1b");
      const auto typed = keys(entry);
      script.insert(script.end(), typed.begin(), typed.end());
    }
    const ProgramRun stormy(script);
    ASSERT_FALSE(stormy.ended) << "seed " << seed;
    EXPECT_EQ(stormy.screen(), clean.screen()) << "seed " << seed;
    EXPECT_TRUE(stormy.console.canvas().pixels() == clean.console.canvas().pixels())
        << "seed " << seed;
  }
}

}  // namespace
}  // namespace popshift
