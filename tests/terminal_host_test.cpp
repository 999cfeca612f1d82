// The terminal host end to end: the programs (and small programs of this test, run from its own
// executable) in a pseudo-terminal.  The terminal is given back after a normal end, a fatal stop,
// signals from outside, a crash and a stop; a missing terminal, a small one and a hang-up are
// handled; keys arrive decoded, split or in a burst; beeps and cursor shapes reach the terminal.
// The CPU used while waiting and the time to act on a key are reported, not asserted.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/graphics/kitty_encoder.h"
#include "console/model/text_screen.h"
#include "console/png/png_image.h"
#include "console/present/run_on_terminal.h"
#include "console/terminal/display_cell.h"
#include "console/terminal/screen_renderer.h"
#include "tests/harness/emulator.h"
#include "tests/harness/program_test.h"
#include "tests/harness/terminal_session.h"

namespace {

using harness::Key;
using harness::TerminalOptions;
using harness::TerminalSession;
using TerminalHost = harness::ProgramTest;
using namespace std::chrono_literals;

constexpr const char* childVariable = "TERMINAL_HOST_TEST_CHILD";

// ---- Programs this executable runs when started as a child ----------------------------------

// Recurses until the stack runs out (each frame keeps a page the compiler cannot drop).
[[gnu::noinline]] int overflowTheStack(int depth) {
  volatile char page[4096];
  page[0] = static_cast<char>(depth);
  // Far beyond any stack: the recursion ends by the overflow.
  if (depth > (1 << 30)) return page[0];
  return overflowTheStack(depth + 1) + page[0];
}

// Shows every key as its character codes on row 2 and the number of keys on row 3; some keys act:
// b beeps, u/i/h set the cursor shape, f stops fatally, c crashes, s overflows the stack, w writes
// screen after screen (each a frame of its own, in colours that change from cell to cell, so a
// frame is longer than a pty takes in one piece; far more than a pty holds), q ends.
void keyEcho() {
  using namespace console;
  theConsole().setColour(7, 1);
  theConsole().clearScreen();
  theConsole().printText("ready");
  int count = 0;
  for (;;) {
    const std::string key = theConsole().pollKey();
    if (key.empty()) continue;
    ++count;
    std::string codes = "key";
    for (const char c : key) codes += ' ' + std::to_string(static_cast<unsigned char>(c));
    theConsole().locate(2, 1);
    theConsole().printText(codes + spaces(40 - static_cast<int>(codes.size())));
    theConsole().locate(3, 1);
    theConsole().printText("keys " + std::to_string(count));
    if (key == "q") return;
    if (key == "b") theConsole().beep();
    if (key == "f") theConsole().fatalStop("Overflow");
    if (key == "c") std::abort();
    if (key == "s") overflowTheStack(1);
    if (key == "w") {
      for (int screen = 0; screen < 400; ++screen) {
        theConsole().setColour(screen % 2 ? 7 : 15, screen % 2 ? 1 : 4);
        theConsole().clearScreen();
        for (int row = 1; row <= 24; ++row) {
          for (int column = 1; column <= 80; ++column) {
            theConsole().setColour((screen + column) % 16, (row + column) % 8);
            theConsole().printText(std::string(1, static_cast<char>('A' + screen % 26)));
          }
        }
        // Longer than a frame period: the next change brings the whole screen out.
        std::this_thread::sleep_for(std::chrono::milliseconds(17));
        theConsole().locate(25, 1);
        theConsole().printText(std::to_string(screen));
      }
    }
    if (key == "u" || key == "i" || key == "h") {
      theConsole().locate(10, 5);
      theConsole().setCursorShape(key == "u"   ? CursorShape::overwrite
                                  : key == "i" ? CursorShape::insert
                                               : CursorShape::hidden);
    }
  }
}

// Runs before main: the test executable started by a test below becomes that program.
[[maybe_unused]] const bool runAsChild = [] {
  const char* child = std::getenv(childVariable);
  if (child == nullptr) return false;
  std::exit(console::runOnTerminal(keyEcho));
}();

std::string selfPath() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  return std::string(path, static_cast<std::size_t>(length));
}

TerminalOptions childOptions(TerminalOptions options = {}) {
  options.environment[childVariable] = "1";
  return options;
}

// Core dumps of the crash cases are of no use here.
std::vector<std::string> withoutCoreDump(const std::string& program) {
  return harness::shellCommand("ulimit -c 0; exec '" + program + "'");
}

// The terminal as a shell would find it again.
void expectTerminalGivenBack(const TerminalSession& session, const std::string& when) {
  EXPECT_FALSE(session.altScreen()) << when << "\n" << session.screenText();
  EXPECT_TRUE(session.cursorVisible()) << when;
  EXPECT_TRUE(session.echoOn()) << when;
  EXPECT_TRUE(session.canonicalOn()) << when;
  EXPECT_EQ(session.cursorShape(), harness::CursorShape::block) << when;
  const std::string& raw = session.rawOutput();
  // Each mode the host changed ends as the terminal had it: the last word on it is the undoing.
  struct Mode {
    const char* sequence;
    char last;
  };
  for (const Mode mode :
       {Mode{"\x1b[?1049", 'l'}, Mode{"\x1b[?25", 'h'}, Mode{"\x1b[?1036", 'l'}}) {
    const std::size_t set = raw.rfind(std::string(mode.sequence) + 'h');
    const std::size_t reset = raw.rfind(std::string(mode.sequence) + 'l');
    const std::size_t last = mode.last == 'h' ? set : reset;
    const std::size_t other = mode.last == 'h' ? reset : set;
    ASSERT_NE(last, std::string::npos) << when << ": " << mode.sequence + 1;
    if (other != std::string::npos) {
      EXPECT_GT(last, other) << when << ": " << mode.sequence + 1;
    }
  }
  EXPECT_NE(raw.rfind("\x1b[0m"), std::string::npos) << when;
}

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

bool waitForTitle(TerminalSession& session) { return session.waitForTextAnywhere("Press space"); }

// ---- Giving the terminal back ---------------------------------------------------------------

TEST_F(TerminalHost, GivesTheTerminalBackAfterTheProgramsNormalEnd) {
  ASSERT_TRUE(startPairmatch()) << program().screenText();
  TerminalSession& session = program();
  EXPECT_TRUE(session.altScreen());
  EXPECT_FALSE(session.cursorVisible());
  EXPECT_FALSE(session.echoOn());
  EXPECT_FALSE(session.canonicalOn());
  // The title, the 21 pairings and the results, all typed ahead.
  session.type(std::string(22, ' ') + "x");
  EXPECT_EQ(session.waitForExit(), 0) << session.screenText();
  expectTerminalGivenBack(session, "normal end");
  EXPECT_EQ(session.standardError(), "");
}

// Alt-as-Escape (1036) is saved before the program sets it and restored after, so a user who had
// it on keeps it, at a normal end and at a signal's.
TEST_F(TerminalHost, AltSendsEscapeEndsAsTheUserHadIt) {
  for (const bool before : {true, false}) {
    for (const bool bySignal : {false, true}) {
      SCOPED_TRACE(std::string(before ? "on" : "off") + (bySignal ? ", SIGTERM" : ", the end"));
      TerminalOptions options;
      options.metaSendsEscape = before;
      TerminalSession session(PAIRMATCH_PROGRAM, options);
      ASSERT_TRUE(waitForTitle(session)) << session.screenText();
      EXPECT_TRUE(session.metaSendsEscape()) << "while the program runs";
      if (bySignal) {
        session.sendSignal(SIGTERM);
        EXPECT_EQ(session.waitForExit(), 128 + SIGTERM);
      } else {
        session.type(std::string(22, ' ') + "x");
        EXPECT_EQ(session.waitForExit(), 0);
      }
      EXPECT_EQ(session.metaSendsEscape(), before);
    }
  }
}

// A red kitty picture of 2 x 2 cells at row 2, column 3 (of 8 x 14 cells), numbered `id`.
std::string redKittyPicture(int id) {
  console::RgbImage red{16, 28, std::vector<console::Rgb>(16 * 28, console::Rgb{255, 0, 0})};
  const std::vector<unsigned char> png = console::encodePng(red);
  std::string picture = "\x1b[2;3H\x1b_Ga=T,f=100,i=" + std::to_string(id) + ",c=2,r=2,q=2;";
  console::appendBase64(png.data(), png.size(), picture);
  return picture + "\x1b\\";
}

// The changes are undone newest first: kitty's pictures are deleted while the alternate screen,
// which they are on, still shows, so a picture the user had on the main screen stays.
TEST_F(TerminalHost, KittysPicturesGoWithTheAlternateScreenAndTheUsersStay) {
  // A red picture, written by the shell before the program.
  const std::string picture = redKittyPicture(4242);
  TerminalOptions options;
  options.graphics = harness::GraphicsAnswer::kitty;
  options.environment["USERS_PICTURE"] = picture;
  TerminalSession session(
      harness::shellCommand(std::string("printf '%s' \"$USERS_PICTURE\"; exec '") +
                            POPSHIFT_PROGRAM + "'"),
      options);
  // A pixel of the user's picture (row 2, column 3 of 8 x 14 cells) and one of the program's.
  const auto usersPixel = [](const TerminalSession& s) {
    return s.emulator().imagePixel(2 * 8 + 4, 14 + 7);
  };
  ASSERT_TRUE(session.waitUntil([](const TerminalSession& s) {
    return s.altScreen() && s.emulator().imagePixel(320, 300).has_value();
  })) << session.screenText();
  EXPECT_NE(usersPixel(session), (console::Rgb{255, 0, 0})) << "the main screen's picture shows";
  session.type("0.9\r0.3\r0.3\rn");
  EXPECT_EQ(session.waitForExit(), 0);
  EXPECT_FALSE(session.altScreen());
  EXPECT_EQ(usersPixel(session), (console::Rgb{255, 0, 0})) << "the user's picture was deleted";
  EXPECT_FALSE(session.emulator().imagePixel(320, 300).has_value()) << "the program's stays";
}

// The harness's own picture of kitty's images: a picture shows until it is deleted or the screen
// it is on is left, and the screen's digest follows it each way.
TEST(EmulatorImages, AKittyPictureShowsUntilDeletedOrItsScreenIsLeft) {
  const std::string picture = redKittyPicture(7);
  struct Case {
    const char* name;
    const char* before;
    const char* gone;
  };
  const Case cases[] = {
      {"deleted", "", "\x1b_Ga=d,d=I,i=7\x1b\\"},
      {"its screen left", "\x1b[?1049h", "\x1b[?1049l"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalOptions options;
    options.graphics = harness::GraphicsAnswer::kitty;
    harness::Emulator emulator(options);
    emulator.feed(c.before);
    const std::uint64_t without = emulator.shownDigest();
    emulator.feed(picture);
    EXPECT_EQ(emulator.imagePixel(2 * 8 + 4, 14 + 7), (console::Rgb{255, 0, 0}));
    const std::uint64_t with = emulator.shownDigest();
    EXPECT_NE(with, without);
    emulator.feed(c.gone);
    EXPECT_FALSE(emulator.imagePixel(2 * 8 + 4, 14 + 7).has_value());
    EXPECT_NE(emulator.shownDigest(), with);
  }
}

TEST_F(TerminalHost, GivesTheTerminalBackOnSignalsFromOutside) {
  // Every signal whose default action ends the process: those that ask it to end, those that
  // dump core, and the rest of the standard and real-time set.
  std::vector<int> signals = {SIGTERM, SIGINT,  SIGHUP,  SIGQUIT,   SIGSEGV,  SIGABRT, SIGPIPE,
                              SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,  SIGXCPU, SIGXFSZ,
                              SIGTRAP, SIGSYS,  SIGIO,   SIGPWR,    SIGSTKFLT};
  for (const int realTime : {SIGRTMIN, SIGRTMIN + 5, SIGRTMAX}) signals.push_back(realTime);
  for (const int signalNumber : signals) {
    const std::string name = std::to_string(signalNumber) + " " + strsignal(signalNumber);
    TerminalSession session(withoutCoreDump(PAIRMATCH_PROGRAM));
    ASSERT_TRUE(waitForTitle(session)) << name << "\n" << session.screenText();
    session.sendSignal(signalNumber);
    // Ended by the signal itself, as the shell sees it.
    EXPECT_EQ(session.waitForExit(), 128 + signalNumber) << name;
    expectTerminalGivenBack(session, name);
  }
}

TEST_F(TerminalHost, GivesTheTerminalBackAfterACrashInside) {
  TerminalSession session(withoutCoreDump(selfPath()), childOptions());
  ASSERT_TRUE(session.waitForText(1, 1, "ready")) << session.screenText();
  session.type("c");
  EXPECT_EQ(session.waitForExit(), 128 + SIGABRT);
  expectTerminalGivenBack(session, "abort");
}

// A stack overflow: the crash handler runs on a stack of its own and gives the terminal back.
// And with a small stack (ulimit -s 192) both programs play to their end.
TEST_F(TerminalHost, AStackOverflowGivesTheTerminalBackAndASmallStackIsEnough) {
  TerminalSession overflow(
      harness::shellCommand("ulimit -c 0; ulimit -s 192; exec '" + selfPath() + "'"),
      childOptions());
  ASSERT_TRUE(overflow.waitForText(1, 1, "ready")) << overflow.screenText();
  overflow.type("s");
  EXPECT_EQ(overflow.waitForExit(), 128 + SIGSEGV);
  expectTerminalGivenBack(overflow, "stack overflow");

  TerminalOptions options;
  options.graphics = harness::GraphicsAnswer::sixel;
  options.cellWidth = 6;  // the text as the terminal's text, to be read back
  options.cellHeight = 13;
  TerminalSession popshift(
      harness::shellCommand(std::string("ulimit -s 192; exec '") + POPSHIFT_PROGRAM + "'"),
      options);
  ASSERT_TRUE(popshift.waitForText(9, 34, "delta = ")) << popshift.screenText();
  popshift.type("0.9\r0.2\r0.3\r");
  ASSERT_TRUE(popshift.waitForText(25, 32, "Continue (Y/N)?")) << popshift.screenText();
  popshift.type("n");
  EXPECT_EQ(popshift.waitForExit(), 0);

  TerminalSession pairmatch(
      harness::shellCommand(std::string("ulimit -s 192; exec '") + PAIRMATCH_PROGRAM + "'"));
  ASSERT_TRUE(waitForTitle(pairmatch)) << pairmatch.screenText();
  pairmatch.type(std::string(22, ' '));
  ASSERT_TRUE(pairmatch.waitForTextAnywhere("Press X")) << pairmatch.screenText();
  pairmatch.type("x");
  EXPECT_EQ(pairmatch.waitForExit(), 0);
}

TEST_F(TerminalHost, FatalStopFailsAndRepeatsItsMessageOnStandardError) {
  TerminalSession session(selfPath(), childOptions());
  ASSERT_TRUE(session.waitForText(1, 1, "ready")) << session.screenText();
  session.type("f");
  ASSERT_TRUE(session.waitForTextAnywhere("Hit any key to return to system"))
      << session.screenText();
  EXPECT_TRUE(session.running());
  session.type("z");
  const int status = session.waitForExit();
  EXPECT_NE(status, 0);
  EXPECT_NE(status, -1);
  expectTerminalGivenBack(session, "fatal stop");
  EXPECT_NE(session.standardError().find("Overflow"), std::string::npos) << session.standardError();
}

// The harness's program leads its own session, so the kernel does not really stop it (an
// orphaned process group ignores SIGTSTP): what shows is the terminal given back, then taken
// again with the screen redrawn.  SIGCONT alone (after a SIGSTOP) takes it again the same way.
TEST_F(TerminalHost, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  for (const int signalNumber : {SIGTSTP, SIGCONT}) {
    const std::string name = strsignal(signalNumber);
    TerminalSession session(PAIRMATCH_PROGRAM);
    ASSERT_TRUE(waitForTitle(session)) << session.screenText();
    const std::size_t before = session.rawOutput().size();
    session.sendSignal(signalNumber);
    ASSERT_TRUE(session.waitUntil([before](const TerminalSession& s) {
      const std::string after = s.rawOutput().substr(before);
      const std::size_t given = after.find("\x1b[?1049l");
      return given != std::string::npos && after.find("\x1b[?1049h", given) != std::string::npos &&
             s.screenText().find("Press space") != std::string::npos;
    })) << name
        << "\n"
        << session.screenText();
    const std::string after = session.rawOutput().substr(before);
    const std::size_t given = after.find("\x1b[?1049l");
    EXPECT_NE(after.find("\x1b[?25h"), std::string::npos) << name;
    // Everything is drawn again after the terminal is taken back.
    EXPECT_NE(after.find("Press space", given), std::string::npos) << name;
    EXPECT_TRUE(session.altScreen());
    EXPECT_FALSE(session.cursorVisible());
    EXPECT_FALSE(session.echoOn());
    // Still working: the space bar moves on to the first pairing.
    session.type(" ");
    EXPECT_TRUE(session.waitForTextAnywhere("vs.")) << name << "\n" << session.screenText();
  }
}

// The state letter of /proc/<pid>/stat: R running or runnable, S sleeping, T stopped, ...
char processState(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t end = text.rfind(')');
  return end == std::string::npos || end + 2 >= text.size() ? '?' : text[end + 2];
}

// The first child of a process (0 when it has none yet).
int firstChild(int pid) {
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                         "/children");
  int child = 0;
  return children >> child ? child : 0;
}

// Sampled 40 times while it waits (every 50 ms, as waitUntil looks): a sleeping program shows S,
// a spinning one R.  A few R samples are allowed for a loaded machine.
void expectSleeping(TerminalSession& session, int pid, const std::string& when) {
  int samples = 0;
  int sleeping = 0;
  session.waitUntil(
      [&](const TerminalSession&) {
        sleeping += processState(pid) == 'S';
        return ++samples == 40;
      },
      60s, TerminalSession::Quiet::waits);
  EXPECT_EQ(samples, 40) << when;
  EXPECT_GE(sleeping, 30) << when << ": asleep in " << sleeping << " of " << samples << " samples";
}

// Under a shell with job control the stop is real: the shell takes the terminal and `fg` hands it
// back.  The program must take it again, redraw, and go back to sleeping while it waits: a
// wake-up left over from the continue signal once made every later sleep return at once.
// The stop comes from Ctrl+Z typed at the program, as in every terminal program.
TEST_F(TerminalHost, CtrlZUnderAShellStopsAndFgBringsItBackWaitingWithoutSpinning) {
  TerminalOptions options;
  options.environment["PS1"] = "shell$ ";
  // The shell's prompt and job reports go to its standard error: onto the terminal with them.
  TerminalSession shell(harness::shellCommand("exec /bin/bash --norc --noprofile -i 2>&1"),
                        options);
  ASSERT_TRUE(shell.waitForTextAnywhere("shell$")) << shell.screenText();
  shell.type(std::string("'") + PAIRMATCH_PROGRAM + "'\r");
  ASSERT_TRUE(waitForTitle(shell)) << shell.screenText();
  const int program = firstChild(shell.pid());
  ASSERT_GT(program, 0);

  shell.type("\x1a");  // Ctrl+Z
  ASSERT_TRUE(shell.waitForTextAnywhere("Stopped")) << shell.screenText();
  EXPECT_FALSE(shell.altScreen());
  EXPECT_TRUE(shell.cursorVisible());
  shell.type("fg\r");
  ASSERT_TRUE(shell.waitUntil([](const TerminalSession& s) {
    return s.altScreen() && s.screenText().find("Press space") != std::string::npos;
  })) << shell.screenText();

  expectSleeping(shell, program, "waiting for the space bar after fg");

  shell.type(" ");
  EXPECT_TRUE(shell.waitForTextAnywhere("vs.")) << shell.screenText();
  ::kill(program, SIGTERM);
  EXPECT_TRUE(shell.waitForTextAnywhere("shell$")) << shell.screenText();
}

// An interactive bash in a pty, at its prompt.
std::unique_ptr<TerminalSession> interactiveShell(TerminalOptions options = {}) {
  options.environment["PS1"] = "shell$ ";
  auto shell = std::make_unique<TerminalSession>(
      harness::shellCommand("exec /bin/bash --norc --noprofile -i 2>&1"), options);
  EXPECT_TRUE(shell->waitForTextAnywhere("shell$")) << shell->screenText();
  // Jobs that stop in the background are reported at once, not at the next prompt.
  shell->type("set -b\r");
  return shell;
}

// Plays pairmatch's tournament from its title to the end in `shell`, then asks the shell for the
// status.
void playTournamentToTheEnd(TerminalSession& shell) {
  ASSERT_TRUE(waitForTitle(shell)) << shell.screenText();
  for (int n = 0; n < 22; ++n) shell.type(" ");
  ASSERT_TRUE(shell.waitForTextAnywhere("Press X")) << shell.screenText();
  shell.type("x");
  // The shell's fresh prompt, not the end of the alternate screen: until the program has ended,
  // what is typed is still its unread input, which it drops with the terminal.
  ASSERT_TRUE(shell.waitUntil([](const TerminalSession& s) {
    return !s.altScreen() && s.rowText(s.cursorRow()).starts_with("shell$ ") &&
           s.cursorColumn() == 8 &&
           s.rowText(s.cursorRow()).find_first_not_of(' ', 7) == std::string::npos;
  })) << shell.screenText();
  shell.type("echo status=$?\r");
  EXPECT_TRUE(shell.waitForTextAnywhere("status=0")) << shell.screenText();
}

// Job control as in any terminal program: stopped, sent to the background, brought back; or
// started in the background, where it waits stopped until brought to the foreground.
TEST_F(TerminalHost, StoppedSentToTheBackgroundAndBroughtBackPlaysOn) {
  auto shell = interactiveShell();
  shell->type(std::string("'") + PAIRMATCH_PROGRAM + "'\r");
  ASSERT_TRUE(waitForTitle(*shell)) << shell->screenText();
  shell->type("\x1a");  // Ctrl+Z
  ASSERT_TRUE(shell->waitForTextAnywhere("Stopped")) << shell->screenText();
  shell->type("bg\r");
  // In the background it cannot take the terminal: it stops again, the terminal left alone.
  ASSERT_TRUE(shell->waitUntil([](const TerminalSession& s) {
    const std::string text = s.screenText();
    const std::size_t first = text.find("Stopped");
    return first != std::string::npos && text.find("Stopped", first + 1) != std::string::npos;
  })) << shell->screenText();
  EXPECT_FALSE(shell->altScreen());
  shell->type("fg\r");
  playTournamentToTheEnd(*shell);
}

TEST_F(TerminalHost, StartedInTheBackgroundWaitsForTheForeground) {
  auto shell = interactiveShell();
  shell->type(std::string("'") + PAIRMATCH_PROGRAM + "' &\r");
  ASSERT_TRUE(shell->waitForTextAnywhere("Stopped")) << shell->screenText();
  EXPECT_FALSE(shell->altScreen());
  EXPECT_EQ(shell->screenText().find("cannot use the terminal"), std::string::npos);
  EXPECT_EQ(shell->screenText().find("Press space"), std::string::npos);
  shell->type("fg\r");
  playTournamentToTheEnd(*shell);
}

// Answers late (a slow link) when Ctrl+Z comes: they are taken before the stop, so none reaches
// the shell meanwhile, and the colours they told of are kept after fg.
TEST_F(TerminalHost, AStopTakesTheAnswersOwedAndKeepsTheColoursTheyTold) {
  TerminalOptions options;
  options.replyDelay = 400ms;
  options.synchronizedOutput = 2;
  options.cursorStyle = 2;
  options.reportsRendition = true;
  auto shell = interactiveShell(options);
  shell->type(std::string("'") + PAIRMATCH_PROGRAM + "'\r");
  ASSERT_TRUE(shell->waitUntil([](const TerminalSession& s) {
    return s.rawOutput().find("\x1b[?2026$p") != std::string::npos;
  })) << shell->screenText();
  shell->type("\x1a");  // Ctrl+Z, before any answer
  ASSERT_TRUE(shell->waitForTextAnywhere("Stopped")) << shell->screenText();
  ASSERT_TRUE(shell->waitUntil([](const TerminalSession& s) { return !s.answersHeldBack(); },
                               harness::defaultTimeout, TerminalSession::Quiet::waits));
  ASSERT_TRUE(shell->settle());
  EXPECT_EQ(shell->screenText().find("2026"), std::string::npos) << shell->screenText();
  shell->type("fg\r");
  ASSERT_TRUE(waitForTitle(*shell)) << shell->screenText();
  ASSERT_TRUE(shell->waitForText(23, 5, "Press space")) << shell->screenText();
  EXPECT_LT(shell->cell(23, 5).backgroundIndex, 0) << "the sixteen colours after fg";
  shell->type(std::string(22, ' ') + "x");
  ASSERT_TRUE(shell->waitForTextAnywhere("shell$ ")) << shell->screenText();
}

// SIGTTOU and SIGTTIN stop the program as the suspend key does: the terminal given back while
// it is stopped, taken again when it is continued.
TEST_F(TerminalHost, TtouAndTtinGiveTheTerminalBackWhileStopped) {
  for (const int signalNumber : {SIGTTOU, SIGTTIN}) {
    SCOPED_TRACE(strsignal(signalNumber));
    auto shell = interactiveShell();
    shell->type(std::string("'") + PAIRMATCH_PROGRAM + "'\r");
    ASSERT_TRUE(waitForTitle(*shell)) << shell->screenText();
    const int program = firstChild(shell->pid());
    ASSERT_GT(program, 0);
    ::kill(program, signalNumber);
    ASSERT_TRUE(shell->waitForTextAnywhere("Stopped")) << shell->screenText();
    // (bash sets the keyboard modes for its own line editing at its prompt.)
    EXPECT_FALSE(shell->altScreen());
    EXPECT_TRUE(shell->cursorVisible());
    shell->type("fg\r");
    playTournamentToTheEnd(*shell);
  }
}

TEST_F(TerminalHost, HangUpEndsTheProgram) {
  ASSERT_TRUE(startPairmatch()) << program().screenText();
  TerminalSession& session = program();
  session.hangUp();
  EXPECT_EQ(session.waitForExit(), 128 + SIGHUP);
}

// ---- No terminal, small terminal --------------------------------------------------------------

TEST_F(TerminalHost, WithoutATerminalSaysSoInOneLineAndFails) {
  for (const char* redirect : {" </dev/null", " >/dev/null"}) {
    TerminalSession session(
        harness::shellCommand(std::string("exec '") + PAIRMATCH_PROGRAM + "'" + redirect));
    const int status = session.waitForExit();
    EXPECT_NE(status, 0) << redirect;
    EXPECT_NE(status, -1) << redirect;
    const std::string error = session.standardError();
    ASSERT_FALSE(error.empty()) << redirect;
    EXPECT_EQ(error.find('\n'), error.size() - 1) << redirect << ": " << error;
    EXPECT_NE(error.find("terminal"), std::string::npos) << error;
    EXPECT_TRUE(session.echoOn()) << redirect;
  }
}

TEST_F(TerminalHost, SmallTerminalGetsANoticeUntilItIsEnlarged) {
  TerminalOptions options;
  options.rows = 24;
  options.columns = 80;
  TerminalSession session(PAIRMATCH_PROGRAM, options);
  ASSERT_TRUE(session.waitForTextAnywhere("80 x 24.")) << session.screenText();
  EXPECT_TRUE(session.waitForTextAnywhere("Please enlarge it."));
  // Still too small the other way: the notice follows.
  session.resize(30, 60);
  ASSERT_TRUE(session.waitForTextAnywhere("60 x 30")) << session.screenText();
  // Waiting for room sleeps.
  expectSleeping(session, session.pid(), "showing the small-terminal notice");

  session.resize(25, 80);
  ASSERT_TRUE(waitForTitle(session)) << session.screenText();
  EXPECT_EQ(session.screenText().find("enlarge"), std::string::npos) << session.screenText();
  session.type(" ");
  EXPECT_TRUE(session.waitForTextAnywhere("vs.")) << session.screenText();
}

// The notice is the program's own screen: Ctrl+C there ends the program as a break does, with
// the terminal given back and status 1, as the notice says; other keys do nothing.
TEST_F(TerminalHost, CtrlCEndsTheProgramAtTheSmallTerminalNotice) {
  for (const char* program : {PAIRMATCH_PROGRAM, POPSHIFT_PROGRAM}) {
    SCOPED_TRACE(program);
    TerminalOptions options;
    options.rows = 24;
    TerminalSession session(program, options);
    ASSERT_TRUE(session.waitForTextAnywhere("Ctrl+C ends the program.")) << session.screenText();
    session.type("q\x1b");
    ASSERT_TRUE(session.settle());
    ASSERT_TRUE(session.running()) << "q and Escape are no keys of the notice";
    session.type("\x03");
    EXPECT_EQ(session.waitForExit(), 1) << session.screenText();
    expectTerminalGivenBack(session, "after Ctrl+C at the notice");
    EXPECT_NE(session.standardError().find("*Break*"), std::string::npos);
  }
}

// A size with a 0 in it (0 x 0 as serial lines tell, or half of one) is no size.
TEST_F(TerminalHost, TerminalThatTellsNoSizeIsTakenToFit) {
  for (const char* size : {"rows 0 cols 0", "rows 25 cols 0", "rows 0 cols 80"}) {
    TerminalSession session(
        harness::shellCommand(std::string("stty ") + size + "; exec '" + PAIRMATCH_PROGRAM + "'"));
    EXPECT_TRUE(waitForTitle(session)) << size << "\n" << session.screenText();
  }
}

TEST_F(TerminalHost, LargerTerminalShowsTheScreenAtTheTopLeft) {
  TerminalOptions options;
  options.rows = 40;
  options.columns = 120;
  TerminalSession session(PAIRMATCH_PROGRAM, options);
  ASSERT_TRUE(waitForTitle(session)) << session.screenText();
  session.type(" ");
  const auto pairingShown = [](const TerminalSession& s) {
    return s.rowText(24).find("Press space") != std::string::npos;
  };
  ASSERT_TRUE(session.waitUntil(pairingShown)) << session.screenText();
  EXPECT_EQ(session.textAt(1, 1, 30), "  1: ALWAYS D  vs. 1: ALWAYS D");
  EXPECT_EQ(session.textAt(3, 1, 14), "  1:22   21:22");
  // Nothing of the screen beyond its 80 columns and 25 rows.
  EXPECT_EQ(session.textAt(3, 81, 40), std::string(40, ' '));
  EXPECT_EQ(session.rowText(26), std::string(120, ' '));
  // A resize redraws the whole screen: cleared, then every cell written again.
  const std::size_t before = session.rawOutput().size();
  session.resize(30, 100);
  EXPECT_TRUE(session.waitUntil([before](const TerminalSession& s) {
    const std::string after = s.rawOutput().substr(before);
    const std::size_t clear = after.find("\x1b[2J");
    return clear != std::string::npos && after.find("Press space", clear) != std::string::npos;
  })) << session.screenText();
  EXPECT_EQ(session.textAt(1, 1, 30), "  1: ALWAYS D  vs. 1: ALWAYS D");
  EXPECT_TRUE(pairingShown(session));
}

// ---- Keys --------------------------------------------------------------------------------------

TEST_F(TerminalHost, KeysArriveDecodedAsTheTerminalSendsThem) {
  TerminalSession session(selfPath(), childOptions());
  ASSERT_TRUE(session.waitForText(1, 1, "ready")) << session.screenText();
  struct Case {
    Key key;
    bool alt;
    const char* shown;
  };
  const std::vector<Case> cases = {
      {Key::up, false, "key 0 72"},     {Key::down, false, "key 0 80"},
      {Key::left, false, "key 0 75"},   {Key::right, false, "key 0 77"},
      {Key::home, false, "key 0 71"},   {Key::end, false, "key 0 79"},
      {Key::insert, false, "key 0 82"}, {Key::del, false, "key 0 83"},
      {Key::pageUp, false, "key 0 73"}, {Key::pageDown, false, "key 0 81"},
      {Key::f1, false, "key 0 59"},     {Key::f4, false, "key 0 62"},
      {Key::f5, false, "key 0 63"},     {Key::f10, false, "key 0 68"},
      {Key::f11, false, "key 0 133"},   {Key::f12, false, "key 0 134"},
      {Key::enter, false, "key 13"},    {Key::tab, false, "key 9"},
      {Key::backspace, false, "key 8"}, {Key::escape, false, "key 27"},
  };
  int count = 0;
  for (const Case& c : cases) {
    session.pressKey(c.key, c.alt);
    ++count;
    EXPECT_TRUE(session.waitForText(3, 1, "keys " + std::to_string(count) + " "))
        << c.shown << "\n"
        << session.screenText();
    EXPECT_EQ(session.textAt(2, 1, 12),
              std::string(c.shown) + std::string(12 - strlen(c.shown), ' '))
        << c.shown;
  }
  // Typed bytes, each step waited for: Alt+letters, Ctrl+C, sequences split across reads (the
  // first part goes with a key, so it has been read once that key shows), an unknown sequence
  // and a UTF-8 character followed by a key.
  struct Typed {
    std::string bytes;
    const char* shown;
  };
  const std::vector<Typed> typed = {
      {"\x1bq", "key 0 16"},
      {"\x1bM", "key 0 50"},
      {"\x03", "key 3"},
      {"a\x1b[1;", "key 97"},
      {"5D", "key 0 115"},
      {"b\x1b[", "key 98"},
      {"1;5F", "key 0 117"},
      {"\x1b[99~A", "key 65"},
      {"\xc3\xa9"
       "B",
       "key 66"},
      // The control keys that a terminal's line settings would take for themselves reach the
      // program as keys: Ctrl+S and Ctrl+Q (flow control would stop and start the output),
      // Ctrl+\ (quit), Ctrl+O (discard), Ctrl+V (literal next), Ctrl+R (reprint), Ctrl+W (word
      // erase).
      {"\x13", "key 19"},
      {"\x11", "key 17"},
      {"\x1c", "key 28"},
      {"\x0f", "key 15"},
      {"\x16", "key 22"},
      {"\x12", "key 18"},
      {"\x17", "key 23"},
  };
  for (const Typed& t : typed) {
    session.type(t.bytes);
    ++count;
    EXPECT_TRUE(session.waitForText(3, 1, "keys " + std::to_string(count) + " "))
        << t.shown << "\n"
        << session.screenText();
    EXPECT_EQ(session.textAt(2, 1, 12),
              std::string(t.shown) + std::string(12 - strlen(t.shown), ' '))
        << t.shown;
  }
  // Left split after its Escape, the rest 3 ms later as a slow link delivers it: still Left, not
  // the Escape key and two typed keys.  A try whose two writes a loaded machine kept further
  // apart than the escape time proves nothing and is made again.
  for (int attempt = 0;; ++attempt) {
    ASSERT_LT(attempt, 10) << "the two writes never came within the escape time";
    const auto before = std::chrono::steady_clock::now();
    session.type("\x1b");
    std::this_thread::sleep_for(3ms);  // the link's delay, not a wait for the program
    session.type("[D");
    const bool inTime = std::chrono::steady_clock::now() - before < 30ms;
    const auto keysShown = [](const TerminalSession& t) {
      return std::stoi(t.rowText(3).substr(5));
    };
    ASSERT_TRUE(session.waitUntil([&](const TerminalSession& t) { return keysShown(t) > count; }))
        << session.screenText();
    ASSERT_TRUE(session.settle()) << session.screenText();
    const int shown = keysShown(session);
    if (!inTime) {
      count = shown;
      continue;
    }
    EXPECT_EQ(shown, count + 1) << session.screenText();
    EXPECT_EQ(session.textAt(2, 1, 12), "key 0 75    ") << session.screenText();
    count = shown;
    break;
  }
  session.type("q");
  EXPECT_EQ(session.waitForExit(), 0);
}

// A paste longer than the key queue (4096 keys): the terminal keeps what the queue has no room
// for until the program takes keys, so none is lost.
TEST_F(TerminalHost, BurstOfKeysLosesNone) {
  TerminalSession session(selfPath(), childOptions());
  ASSERT_TRUE(session.waitForText(1, 1, "ready")) << session.screenText();
  session.type(std::string(5000, 'x') + "\x1b[A");
  EXPECT_TRUE(session.waitForText(3, 1, "keys 5001 ")) << session.screenText();
  EXPECT_EQ(session.textAt(2, 1, 9), "key 0 72 ");
  session.type("q");
  EXPECT_EQ(session.waitForExit(), 0);

  // 5000 spaces and X end pairmatch.
  TerminalSession pairmatch(PAIRMATCH_PROGRAM);
  ASSERT_TRUE(waitForTitle(pairmatch)) << pairmatch.screenText();
  pairmatch.type(std::string(5000, ' ') + "x");
  EXPECT_EQ(pairmatch.waitForExit(), 0) << pairmatch.screenText();
}

TEST_F(TerminalHost, BeepAndCursorShapesReachTheTerminal) {
  TerminalSession session(selfPath(), childOptions());
  ASSERT_TRUE(session.waitForText(1, 1, "ready")) << session.screenText();
  EXPECT_FALSE(session.cursorVisible());
  session.type("b");
  EXPECT_TRUE(session.waitUntil([](const TerminalSession& s) { return s.bellCount() == 1; }));

  session.type("u");
  ASSERT_TRUE(session.waitUntil([](const TerminalSession& s) { return s.cursorVisible(); }));
  EXPECT_EQ(session.cursorShape(), harness::CursorShape::underline);
  EXPECT_FALSE(session.cursorBlinking());
  EXPECT_EQ(session.cursorRow(), 10);
  EXPECT_EQ(session.cursorColumn(), 5);

  session.type("i");
  EXPECT_TRUE(session.waitUntil(
      [](const TerminalSession& s) { return s.cursorShape() == harness::CursorShape::block; }));
  EXPECT_FALSE(session.cursorBlinking());
  EXPECT_TRUE(session.cursorVisible());

  session.type("u");
  ASSERT_TRUE(session.waitUntil(
      [](const TerminalSession& s) { return s.cursorShape() == harness::CursorShape::underline; }));
  session.type("q");
  EXPECT_EQ(session.waitForExit(), 0);
  // The terminal's own cursor again.
  expectTerminalGivenBack(session, "after cursor shapes");
  EXPECT_NE(session.rawOutput().rfind("\x1b[0 q"), std::string::npos);
}

// The style the terminal reported is the one it gets back; a program that never shows the cursor
// sends no style at all, so a terminal's own (xterm: blinking or not) is left as it was.
TEST_F(TerminalHost, TheCursorStyleEndsAsTheTerminalHadIt) {
  TerminalOptions options = childOptions();
  options.cursorStyle = 2;
  TerminalSession shapes(selfPath(), options);
  ASSERT_TRUE(shapes.waitForText(1, 1, "ready")) << shapes.screenText();
  shapes.type("u");
  ASSERT_TRUE(shapes.waitUntil([](const TerminalSession& s) { return s.cursorVisible(); }));
  shapes.type("q");
  EXPECT_EQ(shapes.waitForExit(), 0);
  const std::string& raw = shapes.rawOutput();
  EXPECT_EQ(raw.rfind(" q"), raw.rfind("\x1b[2 q") + 3) << "the last style sent is the found one";

  for (const int style : {-1, 1}) {
    TerminalOptions plain;
    plain.cursorStyle = style;
    TerminalSession session(PAIRMATCH_PROGRAM, plain);
    ASSERT_TRUE(waitForTitle(session)) << session.screenText();
    session.type(" ");
    ASSERT_TRUE(session.waitForTextAnywhere("vs.")) << session.screenText();
    session.sendSignal(SIGTERM);
    session.waitForExit();
    const std::string& output = session.rawOutput();
    for (std::size_t at = output.find(" q"); at != std::string::npos;
         at = output.find(" q", at + 1)) {
      // Only the query itself (ESC P $ q SP q) may hold " q".
      EXPECT_EQ(output.compare(at - 3, 3, "P$q"), 0) << "a cursor style was sent";
    }
  }
}

// Where the terminal reports synchronized output, every frame is wrapped in it, so that no
// terminal shows a screen half-drawn.  Nothing waits for the report: the title screen may go out
// before it arrives, the frames after it are wrapped.
TEST_F(TerminalHost, FramesAreWrappedInSynchronizedOutput) {
  TerminalOptions options;
  options.synchronizedOutput = 2;
  TerminalSession session(PAIRMATCH_PROGRAM, options);
  ASSERT_TRUE(waitForTitle(session)) << session.screenText();
  const std::size_t title = session.rawOutput().size();
  for (const char* header : {"1: ALWAYS D  vs. 1: ALWAYS D", "1: ALWAYS D  vs. 2: TIT FOR TAT"}) {
    session.type(" ");
    ASSERT_TRUE(session.waitUntil([header](const TerminalSession& s) {
      return s.rowText(1).find(header) != std::string::npos &&
             s.textAt(24, 35, 11) == "Press space";
    })) << session.screenText();
  }
  session.sendSignal(SIGTERM);
  session.waitForExit();
  const std::string raw = session.rawOutput().substr(title);
  const std::string begin = "\x1b[?2026h", end = "\x1b[?2026l";
  std::string outside;
  int frames = 0;
  std::size_t at = 0;
  while (true) {
    const std::size_t open = raw.find(begin, at);
    outside += raw.substr(at, open == std::string::npos ? std::string::npos : open - at);
    if (open == std::string::npos) break;
    const std::size_t close = raw.find(end, open);
    ASSERT_NE(close, std::string::npos) << "a frame left open";
    EXPECT_EQ(raw.find(begin, open + 1) > close, true) << "frames nested";
    ++frames;
    at = close + end.size();
  }
  EXPECT_GE(frames, 2);
  for (const char* text : {"Press space", "vs.", "ALWAYS D", "200:"}) {
    EXPECT_EQ(outside.find(text), std::string::npos) << text << " sent outside a frame";
  }
}

// The sanitizers' runtime makes write calls of its own (it probes memory through a pipe): a
// program's write calls are its own only in a build without them.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool writeCallsAreTheProgramsOwn = false;
#elif defined(__has_feature)
constexpr bool writeCallsAreTheProgramsOwn =
    !__has_feature(address_sanitizer) && !__has_feature(undefined_behavior_sanitizer);
#else
constexpr bool writeCallsAreTheProgramsOwn = true;
#endif

// The terminal is taken and asked its questions in one write, so that it reads them at once and
// answers while the program makes its first screen; the title comes whole in the next write.
TEST_F(TerminalHost, TheStartTakesTheTerminalAndAsksInOneWriteAndTheTitleComesInTheNext) {
  TerminalSession session(PAIRMATCH_PROGRAM);
  ASSERT_TRUE(waitForTitle(session)) << session.screenText();
  if (writeCallsAreTheProgramsOwn) {
    EXPECT_EQ(session.writeCalls(), 2);
  }
  const std::string raw = session.rawOutput();
  const std::size_t taken = raw.find("\x1b[?1049h"), asked = raw.find("\x1b[c");
  ASSERT_NE(asked, std::string::npos);
  EXPECT_LT(taken, asked);
  EXPECT_LT(asked, raw.find("Press space"));
  session.sendSignal(SIGTERM);
  EXPECT_EQ(session.waitForExit(), 128 + SIGTERM);
  expectTerminalGivenBack(session, "after the start");
}

// A signal the program was started with ignored (as under nohup) stays ignored.
TEST_F(TerminalHost, SignalsIgnoredAtStartStayIgnored) {
  TerminalSession session(
      harness::shellCommand(std::string("trap '' HUP USR1; exec '") + PAIRMATCH_PROGRAM + "'"));
  ASSERT_TRUE(waitForTitle(session)) << session.screenText();
  session.sendSignal(SIGHUP);
  session.sendSignal(SIGUSR1);
  session.type(" ");
  ASSERT_TRUE(session.waitForTextAnywhere("vs.")) << session.screenText();
  EXPECT_TRUE(session.running());
  session.sendSignal(SIGTERM);
  EXPECT_EQ(session.waitForExit(), 128 + SIGTERM);
  expectTerminalGivenBack(session, "after ignored signals");
}

// Whether a process waits on output that its terminal does not take: blocked in write (x86-64
// system call 1), or in poll (7) with no time limit, as the host waits for room.  A wait for a
// key always has a time limit.
bool waitsForRoom(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  std::string number, fds, count, timeout;
  if (!(file >> number >> fds >> count >> timeout)) return false;
  return number == "1" ||
         (number == "7" && (timeout == "0xffffffff" || timeout == "0xffffffffffffffff"));
}

// A terminal that stops reading fills the pty: the program blocks in write.  A signal to end must
// still end it, within the time the restore may take, with the keyboard modes given back.
TEST_F(TerminalHost, ATerminalThatStopsReadingCannotKeepTheProgramFromEnding) {
  for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    const std::string name = strsignal(signalNumber);
    TerminalSession session(selfPath(), childOptions());
    ASSERT_TRUE(session.waitForText(1, 1, "ready")) << session.screenText();
    session.pauseReading(true);
    session.type("w");
    const bool blocked =
        session.waitUntil([&](const TerminalSession& s) { return waitsForRoom(s.pid()); });
    ASSERT_TRUE(blocked) << name << ": never waited for the terminal";
    session.sendSignal(signalNumber);
    // Not read meanwhile: the time-out passes only if the program is stuck.
    const auto ended = session.waitUntil([](const TerminalSession& s) { return !s.running(); });
    EXPECT_TRUE(ended) << name << ": still running";
    session.pauseReading(false);
    EXPECT_EQ(session.waitForExit(), 128 + signalNumber) << name;
    EXPECT_TRUE(session.echoOn()) << name;
    EXPECT_TRUE(session.canonicalOn()) << name;
  }
}

// A frame in synchronized output cut short by a signal (the terminal stopped reading in its
// middle) is ended by the restore: a terminal left in the mode would show nothing more.
TEST_F(TerminalHost, AFrameCutShortByASignalIsEndedByTheRestore) {
  TerminalOptions options = childOptions();
  options.synchronizedOutput = 2;
  TerminalSession session(selfPath(), options);
  ASSERT_TRUE(session.waitForText(1, 1, "ready")) << session.screenText();
  // The answer on the mode has come once a frame is wrapped.
  session.type("b");
  ASSERT_TRUE(session.waitUntil([](const TerminalSession& s) { return s.bellCount() == 1; }));
  ASSERT_NE(session.rawOutput().find("\x1b[?2026h"), std::string::npos) << "no frame was wrapped";
  session.pauseReading(true);
  session.type("w");
  ASSERT_TRUE(session.waitUntil([&](const TerminalSession& s) { return waitsForRoom(s.pid()); }))
      << "never waited for the terminal";
  session.sendSignal(SIGTERM);
  // Not read until the program has ended: the frame stays cut.
  EXPECT_TRUE(session.waitUntil([](const TerminalSession& s) { return !s.running(); }));
  session.pauseReading(false);
  EXPECT_EQ(session.waitForExit(), 128 + SIGTERM);
  EXPECT_FALSE(session.synchronizedOutputOn());
  expectTerminalGivenBack(session, "a frame cut short");
}

// Resizes while the terminal reads nothing: the program waits for room asleep, using no CPU,
// and takes the new size once the terminal reads again.
TEST_F(TerminalHost, ResizesWhileTheTerminalReadsNothingCostNoCpu) {
  TerminalSession session(selfPath(), childOptions());
  ASSERT_TRUE(session.waitForText(1, 1, "ready")) << session.screenText();
  session.pauseReading(true);
  session.type("w");
  ASSERT_TRUE(session.waitUntil([&](const TerminalSession& s) { return waitsForRoom(s.pid()); }));
  for (int n = 0; n < 150; ++n) session.sendSignal(SIGWINCH);
  const auto before = session.cpuTime();
  session.waitUntil([](const TerminalSession&) { return false; }, 2s);
  const auto used = session.cpuTime() - before;
  std::cout << "[ figure   ] CPU in 2 s blocked after 150 resizes: " << used.count() << " ms\n";
  EXPECT_LT(used, 200ms);
  session.pauseReading(false);
  session.sendSignal(SIGTERM);
  EXPECT_EQ(session.waitForExit(), 128 + SIGTERM);
}

// Window-size signals by the thousand: each is taken in turn, and the program sleeps afterwards
// (a wake-up byte left in the signal pipe without its signal once made every sleep return at
// once).
TEST_F(TerminalHost, ASignalStormLeavesTheProgramAsleep) {
  ASSERT_TRUE(startPairmatch()) << program().screenText();
  TerminalSession& session = program();
  const int pid = session.pid();
  for (int round = 0; round < 2; ++round) {
    // Senders on several threads, so that signals land at every point of the program's loop.
    std::vector<std::thread> senders;
    for (int t = 0; t < 6; ++t) {
      senders.emplace_back([pid] {
        for (int n = 0; n < 5000; ++n) ::kill(pid, n % 2 ? SIGWINCH : SIGCONT);
      });
    }
    for (std::thread& sender : senders) sender.join();
    ASSERT_TRUE(session.settle(300ms)) << "still drawing after the storm";
    expectSleeping(session, session.pid(), "after storm " + std::to_string(round + 1));
    if (HasFailure()) return;
  }
}

// TERM tells what the terminal understands: none at all for dumb (and an unset TERM), the
// VT100 family's common core for the plain names.
TEST_F(TerminalHost, TermDecidesWhatIsSent) {
  for (const char* term : {"dumb", ""}) {
    TerminalOptions options;
    options.environment["TERM"] = term;
    TerminalSession session(PAIRMATCH_PROGRAM, options);
    EXPECT_EQ(session.waitForExit(), 1) << "TERM=" << term;
    EXPECT_NE(
        session.standardError().find("needs a terminal that understands cursor and colour control"),
        std::string::npos)
        << session.standardError();
    EXPECT_EQ(session.rawOutput(), "") << "TERM=" << term << ": the terminal was touched";
    EXPECT_TRUE(session.echoOn());
  }
  struct Case {
    const char* term;
    std::vector<const char*> absent;
  };
  const Case table[] = {
      {"vt100", {"\x1b[?1049", "\x1b[?1036", "\x1b[?2026$p", "\x1bP$q"}},
      {"vt220", {"\x1b[?1049", "\x1b[?1036", "\x1b[?2026$p", "\x1bP$q"}},
      {"linux", {"\x1b[?1049", "\x1b[?1036", "\x1b[?2026$p", "\x1bP$q"}},
      {"xterm-256color", {}},
  };
  for (const Case& c : table) {
    TerminalOptions options;
    options.environment["TERM"] = c.term;
    TerminalSession session(PAIRMATCH_PROGRAM, options);
    ASSERT_TRUE(waitForTitle(session)) << c.term << "\n" << session.screenText();
    session.type(" ");
    ASSERT_TRUE(session.waitForTextAnywhere("vs.")) << c.term << "\n" << session.screenText();
    session.type(std::string(21, ' ') + "x");
    EXPECT_EQ(session.waitForExit(), 0) << c.term;
    for (const char* sequence : c.absent) {
      EXPECT_EQ(session.rawOutput().find(sequence), std::string::npos)
          << c.term << " was sent " << sequence + 1;
    }
    EXPECT_TRUE(session.cursorVisible()) << c.term;
    EXPECT_TRUE(session.echoOn()) << c.term;
  }
}

// Both programs send the same colours to the same terminal: the canvas's own where the terminal
// says it keeps a direct colour (its answer on the rendition, or COLORTERM), the sixteen
// elsewhere; popshift's picture changes nothing.  Seen in a cell the screen shows: pairmatch's
// title, the blank row 25 below popshift's picture.
TEST_F(TerminalHost, BothProgramsChooseTheColoursByWhatTheTerminalSays) {
  struct Case {
    const char* terminal;
    bool reportsRendition;
    std::map<std::string, std::string> environment;
    bool direct;
  };
  const Case table[] = {
      {"answers on the rendition", true, {}, true},
      {"COLORTERM=truecolor", false, {{"COLORTERM", "truecolor"}}, true},
      {"says nothing", false, {}, false},
      {"COLORTERM=yes", false, {{"COLORTERM", "yes"}}, false},
  };
  for (const Case& c : table) {
    for (const bool popshift : {false, true}) {
      SCOPED_TRACE(std::string(c.terminal) + (popshift ? ", popshift" : ", pairmatch"));
      TerminalOptions options;
      options.graphics = harness::GraphicsAnswer::sixel;
      options.reportsRendition = c.reportsRendition;
      options.environment = c.environment;
      TerminalSession session(popshift ? POPSHIFT_PROGRAM : PAIRMATCH_PROGRAM, options);
      const int row = popshift ? 25 : 23, column = popshift ? 1 : 5;
      if (popshift) {
        ASSERT_TRUE(session.waitUntil([](const TerminalSession& s) {
          return !s.graphicsStrings().empty() &&
                 s.graphicsStrings().back().starts_with("\x1bP0;1q");
        })) << session.screenText();
      } else {
        ASSERT_TRUE(waitForTitle(session)) << session.screenText();
      }
      const harness::ScreenCell shown = session.cell(row, column);
      EXPECT_EQ(shown.backgroundIndex < 0, c.direct)
          << "background index " << shown.backgroundIndex;
      EXPECT_FALSE(shown.defaultBackground);
      EXPECT_EQ(shown.background, console::paletteTable[1]);
      session.type(popshift ? "0.9\r0.3\r0.3\rn" : std::string(23, ' ') + "x");
      EXPECT_EQ(session.waitForExit(), 0);
    }
  }
}

// ---- Figures -----------------------------------------------------------------------------------

TEST_F(TerminalHost, WaitingForAKeySleeps) {
  ASSERT_TRUE(startPairmatch()) << program().screenText();
  TerminalSession& session = program();
  expectSleeping(session, session.pid(), "waiting on the title screen");
  session.type(" ");
  ASSERT_TRUE(session.waitForTextAnywhere("vs.")) << session.screenText();
  expectSleeping(session, session.pid(), "waiting on the first pairing");
}

// ---- The renderer's bytes in a terminal emulator ----------------------------------------------

// A terminal emulator fed the renderer's bytes must show exactly the grids asked for, update after
// update: this checks the renderer's belief about the cursor, the pen and the cells (moves over
// written cells, the wrap pending after the last column, EL and ED with the background) against
// what a terminal really does.
class Emulator {
 public:
  Emulator(int rows, int columns) : terminal_(vterm_new(rows, columns)) {
    vterm_set_utf8(terminal_, 1);
    screen_ = vterm_obtain_screen(terminal_);
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(terminal_); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void feed(const std::string& bytes) { vterm_input_write(terminal_, bytes.data(), bytes.size()); }
  VTermScreenCell cell(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return cell;
  }
  std::pair<int, int> cursor() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(terminal_), &position);
    return {position.row + 1, position.col + 1};
  }

 private:
  VTerm* terminal_;
  VTermScreen* screen_;
};

// The terminal's colour number of a palette colour in the sixteen-colour mode: its colours count
// black, red, green, yellow, blue, magenta, cyan, white, where the PC palette counts blue first.
int terminalColourOf(int paletteIndex) {
  static constexpr int terminalNumber[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return terminalNumber[paletteIndex & 7] + (paletteIndex & 8);
}

// Where the emulator's cell differs from the grid's, or "" where it does not.
std::string cellDifference(const Emulator& emulator, const console::DisplayGrid& grid, int row,
                           int column, console::ColourMode mode) {
  const console::DisplayCell& wanted = console::displayCellAt(grid, row, column);
  const VTermScreenCell shown = emulator.cell(row, column);
  const char32_t glyph = shown.chars[0] == 0 ? U' ' : static_cast<char32_t>(shown.chars[0]);
  std::ostringstream where;
  where << "row " << row << " column " << column << ": ";
  if (glyph != wanted.glyph) {
    return where.str() + "glyph " + std::to_string(glyph) + " for " + std::to_string(wanted.glyph);
  }
  const auto sameColour = [mode](const VTermColor& colour, console::Rgb rgb) {
    if (mode == console::ColourMode::trueColour) {
      return VTERM_COLOR_IS_RGB(&colour) && colour.rgb.red == rgb.red &&
             colour.rgb.green == rgb.green && colour.rgb.blue == rgb.blue;
    }
    return VTERM_COLOR_IS_INDEXED(&colour) &&
           colour.indexed.idx == terminalColourOf(console::nearestPaletteIndex(rgb));
  };
  if (!sameColour(shown.bg, wanted.background)) return where.str() + "background";
  if (wanted.glyph != U' ') {
    if (!sameColour(shown.fg, wanted.foreground)) return where.str() + "foreground";
    if (static_cast<bool>(shown.attrs.blink) != wanted.blink) return where.str() + "blink";
  }
  return {};
}

TEST(ScreenRendererInAnEmulator, EveryUpdateShowsTheGridAskedFor) {
  using console::DisplayCell;
  using console::Rgb;
  const std::vector<Rgb> colours = {console::paletteTable[0],  console::paletteTable[1],
                                    console::paletteTable[2],  console::paletteTable[7],
                                    console::paletteTable[12], console::paletteTable[15]};
  const std::u32string glyphs = U"abcXYZ019:.#  \u2800\u28ff\u2847";
  for (const console::ColourMode mode :
       {console::ColourMode::sixteen, console::ColourMode::trueColour}) {
    for (const int width : {80, 100}) {
      std::uint32_t state = 2024;
      const auto next = [&state](std::size_t limit) {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 8) % limit);
      };
      const auto randomCell = [&] {
        return DisplayCell{glyphs[static_cast<std::size_t>(next(glyphs.size()))],
                           colours[static_cast<std::size_t>(next(colours.size()))],
                           colours[static_cast<std::size_t>(next(colours.size()))], next(8) == 0};
      };
      Emulator emulator(25, width);
      console::ScreenRenderer renderer(mode, width);
      console::DisplayGrid grid;
      grid.fill(DisplayCell{U' ', colours[3], colours[1], false});
      console::CursorView cursor;
      for (int step = 0; step < 600; ++step) {
        const int row = 1 + next(25);
        const int column = 1 + next(80);
        switch (next(8)) {
          case 0:
          case 1:
          case 2: {  // a run of text in one pen
            DisplayCell pen = randomCell();
            for (int c = column; c <= std::min(80, column + next(15)); ++c) {
              pen.glyph = glyphs[static_cast<std::size_t>(next(glyphs.size()))];
              console::displayCellAt(grid, row, c) = pen;
            }
            break;
          }
          case 3: {  // the tail of a row blanked
            const Rgb background = colours[static_cast<std::size_t>(next(colours.size()))];
            for (int c = column; c <= 80; ++c) {
              console::displayCellAt(grid, row, c) =
                  DisplayCell{U' ', colours[3], background, false};
            }
            break;
          }
          case 4:  // a few single cells
            for (int n = next(4); n >= 0; --n) {
              console::displayCellAt(grid, 1 + next(25), 1 + next(80)) = randomCell();
            }
            break;
          case 5:  // the cursor moved, shown or hidden
            cursor = {static_cast<console::CursorShape>(next(3)), row, 1 + next(81)};
            break;
          case 6:
            if (next(4) == 0) {  // most of the screen blank
              grid.fill(DisplayCell{U' ', colours[3],
                                    colours[static_cast<std::size_t>(next(colours.size()))],
                                    false});
            }
            break;
          default:  // the last column, where the terminal's wrap waits
            console::displayCellAt(grid, row, 80) = randomCell();
            break;
        }
        std::string out;
        renderer.update(grid, cursor, out);
        emulator.feed(out);
        for (int r = 1; r <= 25; ++r) {
          for (int c = 1; c <= 80; ++c) {
            const std::string difference = cellDifference(emulator, grid, r, c, mode);
            ASSERT_EQ(difference, "") << "step " << step << ", width " << width;
          }
        }
        if (cursor.shape != console::CursorShape::hidden) {
          const std::pair<int, int> expected{cursor.row, std::min(cursor.column, 80)};
          ASSERT_EQ(emulator.cursor(), expected) << "step " << step << ", width " << width;
        }
      }
    }
  }
}

// ---- Graphics --------------------------------------------------------------------------------

TEST_F(TerminalHost, CanvasAsKittyOrSixelImagesWithTheirModesUndone) {
  struct Case {
    harness::GraphicsAnswer answer;
    const char* name;
    std::string imageStart;  // how each image begins
    std::string leave;       // what undoes the method at the end
  };
  const std::vector<Case> cases = {
      {harness::GraphicsAnswer::kitty, "kitty", "\x1b_Ga=T", "\x1b_Ga=d,d=A"},
      {harness::GraphicsAnswer::sixel, "sixel", "\x1bP0;1q", "\x1b[?1049l"},
  };
  for (const Case& c : cases) {
    TerminalOptions options;
    options.graphics = c.answer;
    TerminalSession session(POPSHIFT_PROGRAM, options);
    const std::string imageStart = c.imageStart;
    ASSERT_TRUE(session.waitUntil([&imageStart](const TerminalSession& s) {
      for (const std::string& string : s.graphicsStrings()) {
        if (string.starts_with(imageStart)) return true;
      }
      return false;
    })) << c.name;
    // A whole run typed ahead, then N: the program ends after drawing it.
    session.type("0.9\r0.3\r0.3\rn");
    EXPECT_EQ(session.waitForExit(), 0) << c.name;
    expectTerminalGivenBack(session, c.name);
    const std::string& raw = session.rawOutput();
    const std::size_t lastImage = raw.rfind(c.imageStart);
    const std::size_t leave = raw.rfind(c.leave);
    ASSERT_NE(leave, std::string::npos) << c.name;
    EXPECT_GT(leave, lastImage) << c.name;
    // Images are sent at most once per update: far fewer than the lines drawn (150 segments).
    EXPECT_LT(countOf(raw, c.imageStart), 100u) << c.name;
  }
}

TEST_F(TerminalHost, CanvasInCharactersWhenTheTerminalShowsNoImagesOrSaysNothing) {
  for (const harness::GraphicsAnswer answer :
       {harness::GraphicsAnswer::none, harness::GraphicsAnswer::silent}) {
    const bool silent = answer == harness::GraphicsAnswer::silent;
    TerminalOptions options;
    options.graphics = answer;
    TerminalSession session(POPSHIFT_PROGRAM, options);
    // Typed while the probe waits for an answer: the keys are kept, in order.
    ASSERT_TRUE(session.waitUntil([](const TerminalSession& s) {
      return s.rawOutput().find("\x1b[c") != std::string::npos;
    }));
    session.type("0.9\r0.3\r0.3\r");
    ASSERT_TRUE(session.waitForTextAnywhere("Continue (Y/N)?"))
        << (silent ? "silent" : "none") << "\n"
        << session.screenText();
    EXPECT_TRUE(session.waitForTextAnywhere("t=50")) << session.screenText();
    // The chart's frame in braille dots.
    EXPECT_NE(session.screenText().find("\xe2\xa0"), std::string::npos) << session.screenText();
    EXPECT_TRUE(session.graphicsStrings().empty() ||
                session.graphicsStrings().back().find("a=q") != std::string::npos);
    session.type("n");
    EXPECT_EQ(session.waitForExit(), 0);
    expectTerminalGivenBack(session, silent ? "silent" : "none");
  }
}

// Where the alternate screen is honoured, the end's clear is the alternate screen's: the shell's
// lines are there as they were.
TEST_F(TerminalHost, TheShellsLinesStayWhereTheAlternateScreenIsHonoured) {
  TerminalSession session(harness::shellCommand(
      std::string("printf 'the shell says hello\\n'; exec '") + POPSHIFT_PROGRAM + "'"));
  ASSERT_TRUE(session.waitForTextAnywhere("delta =")) << session.screenText();
  session.type("0.9\r0.3\r0.3\rn");
  EXPECT_EQ(session.waitForExit(), 0);
  EXPECT_EQ(session.rowText(1).substr(0, 20), "the shell says hello") << session.screenText();
}

// GNU screen at its default settings (TERM=screen): no background colour erase and no alternate
// screen.  The chart's blue shows in every cell, and after the end nothing of the program's
// screens stays but what it prints: popshift nothing, pairmatch its results from the top row.
TEST_F(TerminalHost, GnuScreenAtItsDefaultsShowsTheColoursAndKeepsNothingAfterTheEnd) {
  TerminalOptions options;
  options.environment["TERM"] = "screen";
  options.backgroundColourErase = false;
  options.alternateScreen = false;
  const auto coloured = [](const TerminalSession& s) {
    std::string found;
    for (int row = 1; row <= s.rows() && found.empty(); ++row) {
      for (int column = 1; column <= s.columns() && found.empty(); ++column) {
        if (!s.cell(row, column).defaultBackground) {
          found = "(" + std::to_string(row) + ", " + std::to_string(column) + ")";
        }
      }
    }
    return found;
  };
  {
    TerminalSession session(POPSHIFT_PROGRAM, options);
    session.type("0.9\r0.3\r0.3\r");
    ASSERT_TRUE(session.waitForTextAnywhere("t=50")) << session.screenText();
    ASSERT_TRUE(session.waitForTextAnywhere("Continue (Y/N)?")) << session.screenText();
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        ASSERT_EQ(session.cell(row, column).background, console::paletteTable[1])
            << "(" << row << ", " << column << ")\n"
            << session.screenText();
      }
    }
    session.type("n");
    EXPECT_EQ(session.waitForExit(), 0);
    std::string blank;
    for (int row = 1; row <= 25; ++row) blank += std::string(80, ' ') + "\n";
    EXPECT_EQ(session.screenText(), blank) << "nothing stays";
    EXPECT_EQ(coloured(session), "");
  }
  {
    TerminalSession session(PAIRMATCH_PROGRAM, options);
    session.type(std::string(22, ' ') + "x");
    EXPECT_EQ(session.waitForExit(), 0) << session.screenText();
    EXPECT_EQ(coloured(session), "") << session.screenText();
    const std::string top = session.rowText(1);
    EXPECT_EQ(top.find_first_not_of(' '), top.find("Tournament results"))
        << "the results are printed from the top\n"
        << session.screenText();
  }
  {
    // A fatal stop: its message goes to standard error, and the screen is left empty.
    TerminalSession session(POPSHIFT_PROGRAM, options);
    session.type("1E400\r");
    ASSERT_TRUE(session.waitForTextAnywhere("Hit any key")) << session.screenText();
    session.type(" ");
    EXPECT_EQ(session.waitForExit(), 1);
    EXPECT_EQ(coloured(session), "") << session.screenText();
    EXPECT_EQ(session.screenText().find("Hit any key"), std::string::npos) << session.screenText();
  }
}

}  // namespace

// ---- Replies owed at the end ------------------------------------------------------------------

// Runs `command` (a program with its keys typed ahead), then reads, as a shell would a second
// later, whatever the terminal sent after the program ended, and shows its bytes in hex on the
// line "LEFT[...]".
std::vector<std::string> thenWhatTheShellGets(const std::string& command) {
  return harness::shellCommand(command +
                               "; sleep 1; stty -icanon -echo min 0 time 0;"
                               " printf 'LEFT[%s]' \"$(dd bs=4096 count=1 2>/dev/null |"
                               " od -An -tx1 | tr -d ' \\n')\"");
}

// The terminal's answers arrive late (a slow link): those the program still owes at its end are
// waited for behind a DA1 fence and dropped, so that none reaches the shell; with nothing owed
// the end waits for nothing.  The times the ends took are figures.
TEST(RepliesAtTheEnd, NoneReachesTheShell) {
  const struct {
    const char* name;
    std::string command;
    std::string typed;
    std::chrono::milliseconds delay;
    std::vector<std::pair<int, int>> resizes;  // before the last key
    int signal = 0;  // sent to end the program (once its queries have gone out, or the resizes)
  } cases[] = {
      {"pairmatch, the whole session typed ahead, replies 120 ms late",
       std::string("'") + PAIRMATCH_PROGRAM + "'",
       std::string(22, ' ') + "x",
       120ms,
       {}},
      {"popshift in characters, typed ahead, replies 40 ms late",
       std::string("'") + POPSHIFT_PROGRAM + "'",
       "0.9\r0.2\r0.3\rn",
       40ms,
       {}},
      {"popshift as sixel, three resizes at the question, replies 450 ms late",
       std::string("'") + POPSHIFT_PROGRAM + "'",
       "0.9\r0.2\r0.3\r",
       450ms,
       {{26, 81}, {27, 82}, {25, 80}}},
      {"popshift, the probe answered 1.5 s late, Ctrl+C and a key",
       std::string("'") + POPSHIFT_PROGRAM + "'",
       "",
       1500ms,
       {}},
      {"pairmatch, SIGTERM before the start's answers, replies 400 ms late",
       std::string("'") + PAIRMATCH_PROGRAM + "'",
       "",
       400ms,
       {},
       SIGTERM},
      {"pairmatch, SIGINT before the start's answers, replies 400 ms late",
       std::string("'") + PAIRMATCH_PROGRAM + "'",
       "",
       400ms,
       {},
       SIGINT},
      {"pairmatch, SIGHUP before the start's answers, replies 400 ms late",
       std::string("'") + PAIRMATCH_PROGRAM + "'",
       "",
       400ms,
       {},
       SIGHUP},
      {"popshift as sixel, three resizes at the question, SIGTERM, replies 450 ms late",
       std::string("'") + POPSHIFT_PROGRAM + "'",
       "0.9\r0.2\r0.3\r",
       450ms,
       {{26, 81}, {27, 82}, {25, 80}},
       SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalOptions options;
    options.graphics =
        c.resizes.empty() ? harness::GraphicsAnswer::none : harness::GraphicsAnswer::sixel;
    options.synchronizedOutput = 2;
    options.cursorStyle = 2;
    options.reportsRendition = true;
    options.replyDelay = c.delay;
    TerminalSession session(thenWhatTheShellGets(c.command), options);
    session.type(c.typed);
    if (c.signal != 0 && c.resizes.empty()) {
      ASSERT_TRUE(session.waitUntil([](const TerminalSession& s) {
        return s.rawOutput().find("\x1b[c") != std::string::npos;
      }));
    } else if (c.typed.empty()) {
      // At the first prompt, once the probe's time is up: the break key, then any key.
      ASSERT_TRUE(session.waitForText(9, 34, "delta = ")) << session.screenText();
      session.type("\x03");
      ASSERT_TRUE(session.waitForTextAnywhere("Hit any key")) << session.screenText();
      session.type("a");
    }
    if (!c.resizes.empty()) {
      ASSERT_TRUE(session.waitForText(25, 32, "Continue (Y/N)?")) << session.screenText();
      for (const auto& [rows, columns] : c.resizes) {
        session.resize(rows, columns);
        ASSERT_TRUE(session.settle(50ms));
      }
      if (c.signal == 0) session.type("n");
    }
    if (c.signal != 0) {
      const int program = firstChild(session.pid());
      ASSERT_GT(program, 0);
      ::kill(program, c.signal);
    }
    ASSERT_TRUE(session.waitForTextAnywhere("LEFT[", 20s)) << session.screenText();
    ASSERT_TRUE(session.waitForTextAnywhere("]", 5s));
    const std::string screen = session.screenText();
    const std::size_t left = screen.find("LEFT[");
    EXPECT_EQ(screen.substr(left, screen.find(']', left) - left + 1), "LEFT[]") << screen;
  }
}

// A signal to end takes the answers owed as the end does (up to PresentingHost::fenceWait, here
// from a terminal that answers nothing); a second signal meanwhile ends the program at once.
TEST(RepliesAtTheEnd, ASecondSignalEndsAtOnce) {
  TerminalOptions options;
  options.graphics = harness::GraphicsAnswer::silent;
  TerminalSession session(PAIRMATCH_PROGRAM, options);
  ASSERT_TRUE(session.waitForTextAnywhere("Press space")) << session.screenText();
  const std::size_t queries = countOf(session.rawOutput(), "\x1b[c");
  session.sendSignal(SIGTERM);
  ASSERT_TRUE(session.waitUntil([queries](const TerminalSession& s) {
    return countOf(s.rawOutput(), "\x1b[c") > queries;
  })) << "no fence after the signal";
  EXPECT_TRUE(session.running()) << "the fence is not waited for";
  session.sendSignal(SIGINT);
  // Well within the wait for the fence's answer, which is two seconds.
  EXPECT_EQ(session.waitForExit(1500ms), 128 + SIGTERM);
  expectTerminalGivenBack(session, "a second signal");
}

// What is typed after the end reaches the shell: here a command typed the moment the terminal has
// answered the fence (xterm as a VT340 leaves the cell size asked after a resize unanswered).
TEST(RepliesAtTheEnd, ACommandTypedAfterTheEndReachesTheShell) {
  TerminalOptions options;
  options.deviceAttributes = "?63;1;2;4;6;9;15;16;22;28c";
  options.cellWidth = 6;  // the text as the terminal's text, to be read back
  options.cellHeight = 13;
  TerminalSession session(thenWhatTheShellGets(std::string("'") + POPSHIFT_PROGRAM + "'"), options);
  session.type("0.9\r0.2\r0.3\r");
  ASSERT_TRUE(session.waitForText(25, 32, "Continue (Y/N)?")) << session.screenText();
  const std::size_t asked = countOf(session.rawOutput(), "\x1b[16t");
  session.resize(26, 80);
  ASSERT_TRUE(session.waitUntil([asked](const TerminalSession& s) {
    return countOf(s.rawOutput(), "\x1b[16t") > asked;
  })) << "no cell size asked after the resize";
  const std::size_t attributes = countOf(session.rawOutput(), "\x1b[c");
  session.type("n");
  // The answer goes out as the fence is read; the command right behind it.
  bool typed = false;
  ASSERT_TRUE(session.waitUntil([&](const TerminalSession& s) {
    if (!typed && countOf(s.rawOutput(), "\x1b[c") > attributes) {
      session.type("echo typed\r");
      typed = true;
    }
    return typed;
  })) << "no fence at the end";
  ASSERT_TRUE(session.waitForTextAnywhere("LEFT[", 20s)) << session.screenText();
  ASSERT_TRUE(session.waitForTextAnywhere("]", 5s));
  // "echo typed" and Enter, as typed in the program's keyboard modes (CR) or after (NL).
  const std::string screen = session.screenText();
  EXPECT_TRUE(screen.find("LEFT[6563686f2074797065640d]") != std::string::npos ||
              screen.find("LEFT[6563686f2074797065640a]") != std::string::npos)
      << screen;
}

// The fence is sent only when an answer is owed; the time from the last key to the end is a
// figure, with and without answers owed.  The first frame waits for the start's answers up to
// half a second: answers 2 s late are still owed at the end.
TEST(RepliesAtTheEnd, TheEndWaitsOnlyWhenAnswersAreOwed) {
  for (const auto delay : {0ms, 2000ms}) {
    TerminalOptions options;
    options.synchronizedOutput = 2;
    options.cursorStyle = 2;
    options.replyDelay = delay;
    TerminalSession session(PAIRMATCH_PROGRAM, options);
    ASSERT_TRUE(session.waitForText(23, 5, "Press space to play the tournament"));
    // Answered at once, nothing is owed by the end; late, all of the start's answers are.
    const auto typed = std::chrono::steady_clock::now();
    session.type(std::string(22, ' ') + "x");
    ASSERT_EQ(session.waitForExit(), 0);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - typed);
    const std::string& raw = session.rawOutput();
    // The start's queries end with one DA1; the fence is a second.
    const bool fenced = raw.find("\x1b[c") != raw.rfind("\x1b[c");
    EXPECT_EQ(fenced, delay > 0ms) << "answers " << delay.count() << " ms late";
    std::printf("[ figure   ] answers %lld ms late: the last key to the end %lld ms%s\n",
                static_cast<long long>(delay.count()), static_cast<long long>(took.count()),
                fenced ? " (with the fence)" : "");
  }
}

// Keys typed while the program is stopped are the program's: when it ends without reading them
// (here by SIGTERM, sent while it is stopped, then SIGCONT), they are dropped with the terminal's
// unread input when it is given back, instead of reaching the shell.
TEST(RepliesAtTheEnd, KeysLeftUnreadAtAnEndNeverReachTheShell) {
  TerminalSession session(thenWhatTheShellGets("'" + selfPath() + "'"), childOptions());
  ASSERT_TRUE(session.waitForText(1, 1, "ready")) << session.screenText();
  int program = 0;
  ASSERT_TRUE(session.waitUntil(
      [&](const TerminalSession& s) {
        program = firstChild(s.pid());
        return program != 0;
      },
      harness::defaultTimeout, TerminalSession::Quiet::waits));
  // Stopped from outside (a shell without job control would not let a stop key stop it).
  kill(program, SIGSTOP);
  ASSERT_TRUE(
      session.waitUntil([&](const TerminalSession&) { return processState(program) == 'T'; },
                        harness::defaultTimeout, TerminalSession::Quiet::waits))
      << "stopped";
  session.type("abc");
  ASSERT_TRUE(session.settle(100ms));
  kill(program, SIGTERM);
  kill(program, SIGCONT);
  ASSERT_TRUE(session.waitForTextAnywhere("LEFT[", 20s)) << session.screenText();
  ASSERT_TRUE(session.waitForTextAnywhere("]", 5s));
  const std::string screen = session.screenText();
  const std::size_t left = screen.find("LEFT[");
  EXPECT_EQ(screen.substr(left, screen.find(']', left) - left + 1), "LEFT[]") << screen;
}

// ---- A terminal that answers as plain xterm does ------------------------------------------------

namespace {

// xterm started with no options: a long device attributes answer, mode 2026 not recognised, the
// cursor's style and the rendition answered, nothing to the cell size or the kitty query.
TerminalOptions plainXterm() {
  TerminalOptions options;
  options.deviceAttributes = "?64;1;2;6;9;15;16;17;18;21;22;28c";
  options.synchronizedOutput = 0;
  options.cursorStyle = 2;
  options.reportsRendition = true;
  return options;
}

long long millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// Once the answers have come, the first screen goes out and the end waits for nothing: every
// answer settled, no fence is sent at the end.  The times are figures.
TEST(PlainXterm, TheFirstScreenComesWithTheAnswersAndTheEndWaitsForNothing) {
  struct Case {
    const char* name;
    const char* program;
    int row, column;
    const char* firstScreen;
    std::string beforeTheEnd;
    const char* lastScreen;
    const char* lastKey;
    std::size_t attributeQueries;  // the start's, and the graphics probe's
  };
  const Case cases[] = {
      {"popshift", POPSHIFT_PROGRAM, 9, 34, "delta = ", "0.9\r0.2\r0.3\r", "Continue (Y/N)?", "n",
       2},
      {"pairmatch", PAIRMATCH_PROGRAM, 23, 5, "Press space", std::string(22, ' '), "Press X", "x",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto started = std::chrono::steady_clock::now();
    TerminalSession session(c.program, plainXterm());
    ASSERT_TRUE(session.waitForText(c.row, c.column, c.firstScreen)) << session.screenText();
    const long long first = millisecondsSince(started);
    session.type(c.beforeTheEnd);
    ASSERT_TRUE(session.waitForTextAnywhere(c.lastScreen)) << session.screenText();
    const auto typed = std::chrono::steady_clock::now();
    session.type(c.lastKey);
    ASSERT_EQ(session.waitForExit(), 0);
    const long long end = millisecondsSince(typed);
    EXPECT_EQ(countOf(session.rawOutput(), "\x1b[c"), c.attributeQueries)
        << "a fence at the end, though every answer has come";
    std::printf(
        "[ figure   ] plain xterm, %s: the first screen %lld ms after the start, the end "
        "%lld ms after the last key\n",
        c.name, first, end);
  }
}

}  // namespace
