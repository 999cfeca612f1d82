// The presenting host's loop with a simulated clock: frames a frame period apart while output
// keeps changing, the key decoder's deadline ending a wait, the program held while the graphics
// probe is unanswered, and keys dropped while the notice of a small window shows.
#include "console/present/presenting_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/model/numeric_entry.h"
#include "console/model/text_screen.h"
#include "tests/support/simulated_shell.h"

namespace console {
namespace {

using namespace std::chrono_literals;
using testing::SimulatedShell;
using Clock = SimulatedShell::Clock;

Presenter plainPresenter(int rows = 25, int columns = 80) {
  return Presenter(ColourMode::sixteen, false, TerminalGeometry{rows, columns, {}});
}

bool contains(std::string_view bytes, std::string_view part) {
  return bytes.find(part) != std::string_view::npos;
}

// The keys a program read, and what it does: run on theConsole() through the shell.
std::vector<std::string> keysRead;

std::string waitForKey() {
  std::string key;
  while ((key = theConsole().pollKey()).empty()) {
  }
  keysRead.push_back(key);
  return key;
}

TEST(PresentingHost, OutputThatKeepsChangingGoesOutAFramePeriodApart) {
  SimulatedShell shell(plainPresenter());
  shell.setOutputCost(1ms);
  shell.arrive("x", 2s);
  const Clock::time_point start = shell.now();
  const ProgramOutcome outcome = runAttached(shell, [] {
    for (int n = 0; n < 80; ++n) {
      theConsole().locate(1 + n % 20, 1);
      theConsole().printText("line " + std::to_string(n));
    }
    waitForKey();
  });
  EXPECT_EQ(outcome.status, 0);
  // 80 changes a millisecond apart: a frame every 16 ms of them, then the rest at the wait.
  std::vector<Clock::time_point> frames;
  for (const auto& [time, bytes] : shell.writes()) frames.push_back(time);
  // About 160 ms of output (a locate and a print a line): ten frames.
  ASSERT_GE(frames.size(), 9u);
  EXPECT_LE(frames.size(), 11u);
  EXPECT_GE(frames.front() - start, Presenter::framePeriod);
  for (std::size_t n = 1; n + 1 < frames.size(); ++n) {
    EXPECT_GE(frames[n] - frames[n - 1], Presenter::framePeriod) << "frame " << n;
  }
  // The wait shows the rest at once, not a frame period after it.
  EXPECT_LT(frames.back() - frames[frames.size() - 2], Presenter::framePeriod);
}

// How many keys the program below waits for.
std::size_t keysWanted = 0;

TEST(PresentingHost, ALoneEscapeEndsTheWaitAtTheDecodersDeadline) {
  // An Escape that ends a read (alone or after another key), or an Escape and [, may begin a
  // sequence: it waits for the rest, and then is the key it was.
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> keys;
  } cases[] = {
      {"x and Escape", "x\x1b", {"x", "\x1b"}},
      {"Escape alone", "\x1b", {"\x1b"}},
      {"Alt+[", "\x1b[", {std::string("\0\x1a", 2)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keysRead.clear();
    keysWanted = c.keys.size();
    SimulatedShell shell(plainPresenter());
    shell.arrive(c.bytes, 1s);
    const Clock::time_point start = shell.now();
    runAttached(shell, [] {
      while (keysRead.size() < keysWanted) waitForKey();
    });
    ASSERT_EQ(keysRead, c.keys);
    // The wait after the Escape came ends when it may be taken for the key, not a whole idle
    // sleep later.
    const auto escape = start + 1s;
    bool sawDeadline = false;
    for (const Clock::time_point until : shell.waits()) {
      if (until > escape) {
        EXPECT_EQ(until, escape + KeyDecoder::escapeTimeout);
        sawDeadline = true;
        break;
      }
    }
    EXPECT_TRUE(sawDeadline);
  }
}

TEST(PresentingHost, TheProgramWaitsForTheGraphicsProbeUntilItsAnswerOrItsTime) {
  const struct {
    const char* name;
    std::string answer;  // to the device attributes query, 20 ms later ("" for none)
    GraphicsMethod method;
  } cases[] = {
      {"a sixel terminal", "\x1b[?62;4;22c", GraphicsMethod::sixel},
      {"plain xterm", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", GraphicsMethod::characters},
      {"no answer", "", GraphicsMethod::characters},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedShell shell(plainPresenter());
    const Clock::time_point start = shell.now();
    shell.onWrite = [&](std::string_view bytes) {
      if (!c.answer.empty() && contains(bytes, "\x1b[c")) shell.arrive(c.answer, 20ms);
    };
    shell.arrive("x", 5s);
    runAttached(shell, [] {
      theConsole().clearScreen();
      theConsole().enterGraphicsMode();
      theConsole().setColour(7, 1);
      theConsole().locate(2, 3);
      theConsole().printText("banner");
      waitForKey();
    });
    // Nothing of the canvas goes out before the probe is settled, and everything at once then.
    Clock::time_point firstImage{};
    for (const auto& [time, bytes] : shell.writes()) {
      if (contains(bytes, "\x1bP") || contains(bytes, "\u2800") || contains(bytes, "banner")) {
        firstImage = time;
        break;
      }
    }
    ASSERT_NE(firstImage, Clock::time_point{});
    EXPECT_EQ(firstImage, start + (c.answer.empty() ? Presenter::probeTime : 20ms));
    EXPECT_EQ(shell.presenter().graphicsMethod(), c.method);
  }
}

TEST(PresentingHost, KeysTypedWhileTheNoticeShowsAreDropped) {
  keysRead.clear();
  SimulatedShell shell(plainPresenter(24, 80));
  const Clock::time_point start = shell.now();
  shell.arrive(" ", 100ms);     // at the notice: dropped
  shell.arrive("\x1b", 150ms);  // Escape too
  bool enlarged = false;
  shell.onIdle = [&] {
    if (!enlarged && shell.now() >= start + 300ms) {
      enlarged = true;
      shell.presenter().resized(TerminalGeometry{25, 80, {}});
      shell.arrive("y", 100ms);
    }
  };
  runAttached(shell, [] {
    theConsole().printText("title");
    while (waitForKey() != "y") {
    }
  });
  EXPECT_EQ(keysRead, (std::vector<std::string>{"y"}));
  EXPECT_TRUE(contains(shell.writes().front().second, "needs a terminal"));
  bool titleShown = false;
  for (const auto& [time, bytes] : shell.writes()) {
    if (contains(bytes, "title")) {
      titleShown = true;
      EXPECT_GE(time, start + 300ms) << "the title only once the window is large enough";
    }
  }
  EXPECT_TRUE(titleShown);
}

// Ctrl+C at the notice ends the program as a break does, before it shows anything of its own.
TEST(PresentingHost, CtrlCAtTheNoticeEndsTheProgram) {
  keysRead.clear();
  SimulatedShell shell(plainPresenter(24, 80));
  shell.arrive("\x03", 100ms);
  const ProgramOutcome outcome = runAttached(shell, [] {
    theConsole().printText("title");
    while (waitForKey() != "y") {
    }
  });
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.report, "*Break*");
  EXPECT_TRUE(keysRead.empty());
  for (const auto& [time, bytes] : shell.writes()) EXPECT_FALSE(contains(bytes, "title"));
}

}  // namespace
}  // namespace console

namespace console {
namespace {

double entered = 0;

// The graphics probe's answer split right after its Escape, 30 ms apart, and unasked OSC reports
// in the middle of an entry: none of it is typed into the entry, and the probe finds the sixel
// terminal.
TEST(PresentingHost, SplitAndUnaskedRepliesTypeNothing) {
  SimulatedShell shell(plainPresenter());
  bool split = false;
  shell.onWrite = [&](std::string_view bytes) {
    if (!split && contains(bytes, "\x1b[c")) {
      split = true;
      shell.arrive("\x1b", 1ms);
      shell.arrive("[?62;4;22c", 31ms);
      shell.arrive("0.", 200ms);
      shell.arrive("\x1b]52;c;JChpZCk=\x07", 300ms);
      shell.arrive("\x1b]11;rgb:0000/0000/aaaa\x1b\\", 400ms);
      shell.arrive("9\r", 500ms);
    }
  };
  entered = 0;
  const ProgramOutcome outcome = runAttached(shell, [] {
    theConsole().clearScreen();
    theConsole().enterGraphicsMode();
    theConsole().setColour(7, 1);
    theConsole().locate(9, 34);
    entered = inputNumber(theConsole(), "delta = ");
  });
  EXPECT_EQ(outcome.status, 0) << outcome.report;
  EXPECT_EQ(entered, 0.9);
  EXPECT_EQ(shell.presenter().graphicsMethod(), GraphicsMethod::sixel);
}

// At the end the replies still owed are waited for and dropped: none is left for the shell.
TEST(PresentingHost, RepliesStillOwedAtTheEndAreTakenBeforeTheShellGetsThem) {
  SimulatedShell shell(plainPresenter());
  // A terminal answers in order: an answer to DA1 never comes before an earlier one.
  bool cellSizeOwed = false;
  int fences = 0;
  shell.onWrite = [&](std::string_view bytes) {
    if (contains(bytes, "\x1b[c")) {
      ++fences;
      shell.arrive("\x1b[?62;4;22c", cellSizeOwed ? 301ms : 1ms);
    }
    // The cell size asked after the resize is answered late, after the program has ended.
    if (contains(bytes, "\x1b[16t") &&
        shell.presenter().graphicsMethod() == GraphicsMethod::sixel) {
      cellSizeOwed = true;
      shell.arrive("n", 100ms);
      shell.arrive("\x1b[6;14;8t", 300ms);
    }
  };
  bool resized = false;
  shell.onIdle = [&] {
    if (resized || shell.presenter().graphicsMethod() != GraphicsMethod::sixel) return;
    resized = true;
    shell.presenter().resized(TerminalGeometry{26, 80, {}});
  };
  runAttached(shell, [] {
    theConsole().clearScreen();
    theConsole().enterGraphicsMode();
    while (theConsole().pollKey() != "n") {
    }
    theConsole().printText("end");
  });
  ASSERT_TRUE(resized);
  ASSERT_TRUE(shell.presenter().replyDeadline().has_value()) << "the cell size is owed";
  shell.finish();
  EXPECT_EQ(fences, 2) << "the probe's DA1 and the fence at the end";
  EXPECT_FALSE(shell.presenter().replyDeadline().has_value());
  EXPECT_EQ(shell.presenter().repliesOwed(), 0);
  EXPECT_EQ(shell.pendingInput(), 0u) << "the late reply was left for the shell";
}

// The end takes what is the program's and no more: what the terminal sent while the program ran
// (keys it did not read, replies), and with replies owed everything up to the fence's answer.
// What comes after, in the same piece as the answer included, is left for the shell.
TEST(PresentingHost, TheEndLeavesTheShellWhatComesAfterIt) {
  const struct {
    const char* name;
    bool owed;                  // the start's queries go unanswered until the fence
    std::string beforeTheEnd;   // keys typed while the program ran, never read
    std::string withTheAnswer;  // in the same piece as the answer to the fence
    std::string afterTheEnd;    // arriving 10 ms after the end
  } cases[] = {
      {"nothing owed", false, "ab", "", "ls\r"},
      {"the fence answered with a command after it", true, "ab", "ls\r", ""},
      {"the fence answered, a command after", true, "", "", "ls\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedShell shell(plainPresenter());
    int queries = 0;
    shell.onWrite = [&](std::string_view bytes) {
      if (!contains(bytes, "\x1b[c") || ++queries == 1) return;
      // The fence: the start's answers (DA1 among them), then the fence's own.
      shell.arrive("\x1b[?62;22c\x1b[?62;22c" + c.withTheAnswer, 1ms);
      if (!c.afterTheEnd.empty()) shell.arrive(c.afterTheEnd, 10ms);
    };
    if (c.owed) shell.start();
    shell.arrive(c.beforeTheEnd);
    runAttached(shell, [] { theConsole().printText("end"); });
    if (!c.owed) shell.arrive(c.afterTheEnd, 10ms);
    shell.finish();
    EXPECT_EQ(shell.presenter().repliesOwed(), 0);
    EXPECT_EQ(queries, c.owed ? 2 : 0) << "a fence only when replies are owed";
    EXPECT_EQ(shell.pendingInput(), 3u) << "the shell gets only \"ls\\r\"";
  }
}

SimulatedShell* pasted = nullptr;
std::size_t keysTaken = 0;
std::size_t unreadAtTheFirstKey = 0;

// A paste far longer than the key queue: the host reads only as much as the queue has room for,
// the terminal keeps the rest, and every key arrives in order.
TEST(PresentingHost, APasteLongerThanTheKeyQueueLosesNoKeyAndIsReadAsTheQueueDrains) {
  SimulatedShell shell(plainPresenter());
  pasted = &shell;
  keysTaken = 0;
  const std::size_t length = 5 * keyQueueCapacity;
  shell.arrive(std::string(length, '1') + "x", 10ms);
  const ProgramOutcome outcome = runAttached(shell, [] {
    for (std::string key = waitForKey(); key != "x"; key = waitForKey()) {
      if (key != "1") throw std::runtime_error("a key out of order: " + key);
      if (keysTaken++ == 0) unreadAtTheFirstKey = pasted->pendingInput();
    }
  });
  EXPECT_EQ(outcome.status, 0) << outcome.report;
  EXPECT_EQ(keysTaken, length);
  // At most the queue's room was read before the first key was taken.
  EXPECT_GE(unreadAtTheFirstKey, length + 1 - keyQueueCapacity);
  keysRead.clear();
}

}  // namespace
}  // namespace console
