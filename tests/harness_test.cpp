// The end-to-end harness against small shell programs: what it reads off the emulated screen, how
// it answers the terminal queries, what it keeps from the emulator, and how it ends programs.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness/output_stream.h"
#include "tests/harness/terminal_session.h"

namespace harness {
namespace {

using Kind = OutputPiece::Kind;

// A shell program that prints `output` with printf and then waits for a key, so the screen can be
// read while it runs.
TerminalSession printAndWait(const std::string& printfArguments, TerminalOptions options = {}) {
  return TerminalSession(
      shellCommand("stty raw -echo; printf " + printfArguments + "; dd bs=1 count=1 2>/dev/null"),
      std::move(options));
}

TEST(TerminalSessionTest, ReadsTextAtItsPositionAndTheCursor) {
  TerminalSession session = printAndWait(R"('\033[3;5HHello\033[10;70Hend')");
  ASSERT_TRUE(session.waitForText(10, 70, "end")) << session.screenText();
  EXPECT_TRUE(session.waitForText(3, 5, "Hello"));
  EXPECT_EQ(session.rowText(3), "    Hello" + std::string(71, ' '));
  EXPECT_EQ(session.textAt(3, 4, 3), " He");
  EXPECT_EQ(session.cell(3, 5).text, "H");
  EXPECT_EQ(session.cell(1, 1).text, "");
  EXPECT_EQ(session.cursorRow(), 10);
  EXPECT_EQ(session.cursorColumn(), 73);
  EXPECT_FALSE(session.waitForText(3, 6, "Hello", 200ms));
  session.type("x");
  EXPECT_EQ(session.waitForExit(), 0);
}

TEST(TerminalSessionTest, ReadsACharacterWrittenInParts) {
  TerminalSession session =
      printAndWait(R"('a\342'; sleep 0.2; printf '\240\200b\342\240'; sleep 0.2; printf '\201c')");
  ASSERT_TRUE(session.waitForText(1, 5, "c")) << session.screenText();
  EXPECT_EQ(session.textAt(1, 1, 4), "a\u2800b\u2801");
  session.type("x");
  EXPECT_EQ(session.waitForExit(), 0);
}

TEST(TerminalSessionTest, ReadsColoursAsTheConsolePaletteAndAsTwentyFourBit) {
  // 16-colour cells by SGR 30-37/40-47, 90-97/100-107 and 38;5, then a 24-bit cell and a default.
  TerminalSession session = printAndWait(
      R"('\033[37;44mA\033[91;40mB\033[38;5;11;48;5;3mC\033[38;2;1;2;3;48;2;250;251;252mD)"
      R"(\033[0mE\033[5;7mF\033[0m|')");
  ASSERT_TRUE(session.waitForText(1, 1, "ABCDEF|")) << session.screenText();
  struct Expected {
    int column;
    console::Rgb foreground, background;
    int foregroundIndex, backgroundIndex;
  };
  const Expected table[] = {
      {1, {0xAA, 0xAA, 0xAA}, {0x00, 0x00, 0xAA}, 7, 4},   // white on blue
      {2, {0xFF, 0x55, 0x55}, {0x00, 0x00, 0x00}, 9, 0},   // light red on black
      {3, {0xFF, 0xFF, 0x55}, {0xAA, 0x55, 0x00}, 11, 3},  // yellow on brown
      {4, {1, 2, 3}, {250, 251, 252}, -1, -1},
  };
  for (const Expected& e : table) {
    const ScreenCell cell = session.cell(1, e.column);
    SCOPED_TRACE("column " + std::to_string(e.column));
    EXPECT_EQ(cell.foreground, e.foreground);
    EXPECT_EQ(cell.background, e.background);
    EXPECT_EQ(cell.foregroundIndex, e.foregroundIndex);
    EXPECT_EQ(cell.backgroundIndex, e.backgroundIndex);
    EXPECT_FALSE(cell.defaultForeground);
    EXPECT_FALSE(cell.blink);
  }
  EXPECT_EQ(consoleColourNumber(session.cell(1, 1).background), 1);
  EXPECT_EQ(consoleColourNumber(session.cell(1, 3).background), 6);
  EXPECT_EQ(consoleColourNumber(session.cell(1, 4).foreground), -1);
  const ScreenCell plain = session.cell(1, 5);
  EXPECT_TRUE(plain.defaultForeground);
  EXPECT_TRUE(plain.defaultBackground);
  const ScreenCell blinking = session.cell(1, 6);
  EXPECT_TRUE(blinking.blink);
  EXPECT_TRUE(blinking.reverse);
  session.type("x");
  EXPECT_EQ(session.waitForExit(), 0);
}

TEST(TerminalSessionTest, FollowsCursorVisibilityShapeAlternateScreenAndBell) {
  TerminalSession session = printAndWait(R"('before\033[?1049h\033[?25l\033[4 q\007\007ready')");
  ASSERT_TRUE(session.waitForTextAnywhere("ready")) << session.screenText();
  EXPECT_TRUE(session.altScreen());
  EXPECT_FALSE(session.cursorVisible());
  EXPECT_EQ(session.cursorShape(), CursorShape::underline);
  EXPECT_FALSE(session.cursorBlinking());
  EXPECT_EQ(session.bellCount(), 2);
  EXPECT_EQ(session.rowText(1).find("before"), std::string::npos);
  session.type("x");
  ASSERT_EQ(session.waitForExit(), 0);

  // A cursor saved and restored while hidden (as around an image) and the return from the
  // alternate screen leave visibility and shape as last set, as xterm does.
  TerminalSession leaving = printAndWait(
      R"('before\033[?1049h\033[?25l\033[4 q\0337in\033[2 q\0338\033[?25h\033[?1049l.')");
  ASSERT_TRUE(leaving.waitForText(1, 1, "before.")) << leaving.screenText();
  EXPECT_FALSE(leaving.altScreen());
  EXPECT_TRUE(leaving.cursorVisible());
  EXPECT_EQ(leaving.cursorShape(), CursorShape::block);
  EXPECT_FALSE(leaving.cursorBlinking());
  leaving.type("x");
}

// A script that asks the terminal with `query`, reads the reply up to its final character and
// prints it back in visible form (ESC as "^[").
std::vector<std::string> askScript(const std::string& query, const std::string& replyEnd) {
  return shellCommand(
      "stty raw -echo; printf '" + query +
      "'; reply=''; while :; do c=$(dd bs=1 count=1 2>/dev/null); reply=\"$reply$c\"; case "
      "\"$c\" in " +
      replyEnd + ") break;; esac; done; printf '%s' \"$reply\" | sed 's/\\x1b/^[/g'; printf '|'");
}

TEST(TerminalSessionTest, AnswersTheQueriesAsTheTerminalItPlays) {
  struct Case {
    const char* name;
    GraphicsAnswer graphics;
    std::string query, replyEnd, reply;
  };
  const Case table[] = {
      {"DA1 plain", GraphicsAnswer::none, R"(\033[c)", "c", "^[[?62;22c"},
      {"DA1 with 0, sixel", GraphicsAnswer::sixel, R"(\033[0c)", "c", "^[[?62;4;22c"},
      {"DA1 kitty", GraphicsAnswer::kitty, R"(\033[c)", "c", "^[[?62;22c"},
      {"cell size sixel", GraphicsAnswer::sixel, R"(\033[16t)", "t", "^[[6;14;8t"},
      {"cell size kitty", GraphicsAnswer::kitty, R"(\033[16t)", "t", "^[[6;14;8t"},
      {"window pixels", GraphicsAnswer::sixel, R"(\033[14t)", "t", "^[[4;350;640t"},
      {"kitty query", GraphicsAnswer::kitty, R"(\033_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\033\\)",
       "\\\\", "^[_Gi=31;OK^[\\"},
      // The cell-size and kitty queries go unanswered where the terminal cannot; DA1 then shows
      // that the earlier query was ignored.
      {"cell size none", GraphicsAnswer::none, R"(\033[16t\033[c)", "c", "^[[?62;22c"},
      {"kitty query sixel", GraphicsAnswer::sixel, R"(\033_Gi=31,a=q;AAAA\033\\\033[c)", "c",
       "^[[?62;4;22c"},
      {"cursor position", GraphicsAnswer::none, R"(\033[5;9Hab\033[6n)", "R", "^[[5;11R"},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    TerminalOptions options;
    options.graphics = c.graphics;
    TerminalSession session(askScript(c.query, c.replyEnd), options);
    EXPECT_TRUE(session.waitForTextAnywhere(c.reply + "|")) << session.screenText();
    EXPECT_EQ(session.waitForExit(), 0);
  }
}

TEST(TerminalSessionTest, AWaitOnOneSessionServesTheOthers) {
  // `other` asks for DA1, then writes more than a pty holds: while the test waits on `waited`
  // alone, `other` is answered and read, so it gets to its end.
  TerminalSession other(
      shellCommand("stty raw -echo; printf '\\033[c'; dd bs=1 count=6 2>/dev/null >/dev/null; "
                   "i=0; while [ $i -lt 3000 ]; do printf 'filler %d\\r\\n' $i; i=$((i+1)); done; "
                   "printf 'done'; dd bs=1 count=1 2>/dev/null"));
  TerminalSession waited(shellCommand("dd bs=1 count=1 2>/dev/null"));
  // `waited` writes nothing meanwhile: its wait must not give up on that.
  EXPECT_TRUE(waited.waitUntil(
      [&](const TerminalSession&) { return other.rowText(other.cursorRow()).find("done") == 0; },
      harness::defaultTimeout, TerminalSession::Quiet::waits))
      << other.screenText();
  EXPECT_EQ(other.answersSent(), std::vector<std::string>{"\033[?62;22c"});
  other.type("x");
  waited.type("x\r");
  EXPECT_EQ(other.waitForExit(), 0);
  EXPECT_EQ(waited.waitForExit(), 0);
}

TEST(TerminalSessionTest, SilentTerminalAnswersNothing) {
  TerminalOptions options;
  options.graphics = GraphicsAnswer::silent;
  TerminalSession session(
      shellCommand(R"(stty raw -echo; printf '\033[c\033[16t\033[6n\033_Gi=1,a=q;\033\\ready';)"
                   "dd bs=1 count=1 2>/dev/null | od -An -c"),
      options);
  ASSERT_TRUE(session.waitForTextAnywhere("ready")) << session.screenText();
  session.settle(300ms);
  EXPECT_TRUE(session.answersSent().empty());
  session.type("k");
  EXPECT_TRUE(session.waitForTextAnywhere("k")) << session.screenText();
  EXPECT_EQ(session.waitForExit(), 0);
}

TEST(TerminalSessionTest, KeepsGraphicsStringsWholeAndFromTheScreen) {
  // A sixel image and a kitty command split across writes (and a sleep between them).
  TerminalSession session = printAndWait(
      R"('A\033Pq#0;2;0;0;0~~'; sleep 0.2; printf '~~-~~\033'; sleep 0.2; printf '\\B';)"
      R"( printf '\033_Ga=T,f=24;AAAA\033\\C')");
  ASSERT_TRUE(session.waitForText(1, 1, "ABC")) << session.screenText();
  EXPECT_EQ(session.rowText(1).substr(0, 4), "ABC ");
  const std::vector<std::string> expected = {"\033Pq#0;2;0;0;0~~~~-~~\033\\",
                                             "\033_Ga=T,f=24;AAAA\033\\"};
  EXPECT_EQ(session.graphicsStrings(), expected);
  EXPECT_NE(session.rawOutput().find(expected[0]), std::string::npos);
  session.type("x");
  EXPECT_EQ(session.waitForExit(), 0);
}

// Whether every UTF-8 character in `text` is complete.
bool wholeUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t length = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

TEST(OutputSplitterTest, CutsTheStreamWhereverTheChunksEnd) {
  // Braille (three bytes in UTF-8) and a two-byte character among the sequences.
  const std::string stream =
      "\u2801\u00e9ab\033[1;2Hc\033Pq~~\033\\d\033]0;title\007e\033_Gi=1\033\\\033[?25l\033(Bf";
  const std::vector<OutputPiece> expected = {
      {Kind::text, "\u2801\u00e9ab"},
      {Kind::controlSequence, "\033[1;2H"},
      {Kind::text, "c"},
      {Kind::string, "\033Pq~~\033\\"},
      {Kind::text, "d\033]0;title\007e"},
      {Kind::string, "\033_Gi=1\033\\"},
      {Kind::controlSequence, "\033[?25l"},
      {Kind::text, "\033(Bf"},
  };
  for (std::size_t chunk = 1; chunk <= stream.size(); ++chunk) {
    SCOPED_TRACE("chunks of " + std::to_string(chunk));
    OutputSplitter splitter;
    std::vector<OutputPiece> pieces;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
      std::vector<OutputPiece> fed;  // what one chunk gives, as the emulator gets it
      splitter.feed(std::string_view(stream).substr(at, chunk), fed);
      pieces.insert(pieces.end(), fed.begin(), fed.end());
    }
    // Text may come in several pieces, each of whole characters; joined, they must be the same.
    std::vector<OutputPiece> joined;
    for (const OutputPiece& piece : pieces) {
      if (piece.kind == Kind::text) {
        EXPECT_TRUE(wholeUtf8(piece.bytes)) << piece.bytes;
      }
      if (!joined.empty() && joined.back().kind == Kind::text && piece.kind == Kind::text) {
        joined.back().bytes += piece.bytes;
      } else {
        joined.push_back(piece);
      }
    }
    EXPECT_EQ(joined, expected);
  }
}

TEST(OutputSplitterTest, AnInterruptedStringIsDroppedAndWhatFollowsIsRead) {
  OutputSplitter splitter;
  std::vector<OutputPiece> pieces;
  splitter.feed("\033Pq~~\033[2Jx\033_G\030y", pieces);
  const std::vector<OutputPiece> expected = {
      {Kind::controlSequence, "\033[2J"},
      {Kind::text, "xy"},
  };
  EXPECT_EQ(pieces, expected);
}

TEST(KittyAnswersTest, AcknowledgesAsKittyDoes) {
  struct Case {
    const char* name;
    GraphicsAnswer graphics;
    std::vector<std::string> commands;  // sent in order; only the last one's reply is checked
    std::string reply;
  };
  const Case table[] = {
      {"query",
       GraphicsAnswer::kitty,
       {"\033_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\033\\"},
       "\033_Gi=31;OK\033\\"},
      {"query, not kitty", GraphicsAnswer::sixel, {"\033_Gi=31,a=q;AAAA\033\\"}, ""},
      {"query without id", GraphicsAnswer::kitty, {"\033_Ga=q;AAAA\033\\"}, ""},
      {"quiet transmission", GraphicsAnswer::kitty, {"\033_Ga=T,i=2,q=2;AAAA\033\\"}, ""},
      {"loud transmission",
       GraphicsAnswer::kitty,
       {"\033_Ga=T,i=2;AAAA\033\\"},
       "\033_Gi=2;OK\033\\"},
      {"deletion", GraphicsAnswer::kitty, {"\033_Ga=d,d=I,i=2\033\\"}, ""},
      {"chunks, first", GraphicsAnswer::kitty, {"\033_Ga=T,i=5,m=1;AAAA\033\\"}, ""},
      {"chunks, last",
       GraphicsAnswer::kitty,
       {"\033_Ga=T,i=5,m=1;AAAA\033\\", "\033_Gm=1;AAAA\033\\", "\033_Gm=0;AAAA\033\\"},
       "\033_Gi=5;OK\033\\"},
      {"quiet chunks, last",
       GraphicsAnswer::kitty,
       {"\033_Ga=T,i=5,q=2,m=1;AAAA\033\\", "\033_Gm=0;AAAA\033\\"},
       ""},
      {"a sixel image", GraphicsAnswer::kitty, {"\033Pq#0~\033\\"}, ""},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    KittyAnswers answers;
    std::string reply;
    for (const std::string& command : c.commands) reply = answers.answer(command, c.graphics);
    EXPECT_EQ(reply, c.reply);
  }
}

TEST(TerminalSessionTest, ReportsExitStatusSignalAndStandardError) {
  TerminalSession failing(shellCommand("printf 'out'; printf 'oops' >&2; exit 3"));
  EXPECT_EQ(failing.waitForExit(), 3);
  EXPECT_FALSE(failing.running());
  EXPECT_EQ(failing.standardError(), "oops");
  EXPECT_EQ(failing.rowText(1).substr(0, 3), "out");

  TerminalSession killed(shellCommand("printf 'waiting'; exec sleep 60"));
  ASSERT_TRUE(killed.waitForText(1, 1, "waiting"));
  EXPECT_TRUE(killed.running());
  killed.sendSignal(SIGTERM);
  EXPECT_EQ(killed.waitForExit(), 128 + SIGTERM);

  TerminalSession missing(std::vector<std::string>{"/nonexistent/program"});
  EXPECT_EQ(missing.waitForExit(), 127);
  EXPECT_NE(missing.standardError().find("cannot run"), std::string::npos);
}

TEST(TerminalSessionTest, SignalsFromTheTerminalReachTheProgram) {
  // Ctrl+C in cooked mode: the program is the terminal's foreground process group.
  TerminalSession interrupted(shellCommand("printf 'up'; exec sleep 60"));
  ASSERT_TRUE(interrupted.waitForText(1, 1, "up"));
  interrupted.type("\003");
  EXPECT_EQ(interrupted.waitForExit(), 128 + SIGINT);

  // Closing the terminal hangs up on the session it controls.
  TerminalSession hungUp(shellCommand("printf 'up'; exec sleep 60"));
  ASSERT_TRUE(hungUp.waitForText(1, 1, "up"));
  hungUp.hangUp();
  EXPECT_EQ(hungUp.waitForExit(), 128 + SIGHUP);
  EXPECT_EQ(hungUp.rowText(1).substr(0, 2), "up");
}

TEST(TerminalSessionTest, SettleTellsQuietFromBusyOutput) {
  TerminalSession chatty(shellCommand("while :; do printf '.'; sleep 0.05; done"));
  EXPECT_FALSE(chatty.settle(500ms, 1500ms));
  EXPECT_FALSE(chatty.takeNewOutput().empty());
  TerminalSession quiet(shellCommand("printf 'once'; exec sleep 60"));
  ASSERT_TRUE(quiet.waitForText(1, 1, "once"));
  quiet.takeNewOutput();
  EXPECT_TRUE(quiet.settle(300ms, 10s));
  EXPECT_EQ(quiet.takeNewOutput(), "");
}

TEST(TerminalSessionTest, TellsAWaitingProgramFromASpinningOne) {
  TerminalSession spinning(shellCommand("printf 'up'; while :; do :; done"));
  EXPECT_TRUE(spinning.waitUntil([](const TerminalSession& s) { return s.cpuTime() >= 200ms; },
                                 harness::defaultTimeout, TerminalSession::Quiet::waits));

  TerminalSession waiting(shellCommand("printf 'up'; exec sleep 60"));
  ASSERT_TRUE(waiting.waitForText(1, 1, "up"));
  EXPECT_TRUE(waiting.settle(500ms));
  EXPECT_LT(waiting.cpuTime(), 100ms);

  // After the end, the kernel's account of it.
  spinning.sendSignal(SIGKILL);
  EXPECT_EQ(spinning.waitForExit(), 128 + SIGKILL);
  EXPECT_GE(spinning.cpuTime(), 200ms);
}

TEST(TerminalSessionTest, ReadsAllOutputOfAProgramThatEndsAtOnce) {
  // Far more than the pty holds: the harness must read while the program writes, and nothing
  // written just before the end may be lost.
  TerminalSession session(
      shellCommand("i=0; while [ $i -lt 2000 ]; do printf 'line %d\\n' $i; i=$((i+1)); done; "
                   "printf '\\033[25;1Hlast'"));
  EXPECT_EQ(session.waitForExit(), 0);
  EXPECT_EQ(session.rowText(25).substr(0, 4), "last");
  EXPECT_NE(session.rawOutput().find("line 1999\r\n"), std::string::npos);
  EXPECT_EQ(session.takeNewOutput(), session.rawOutput());
  EXPECT_EQ(session.takeNewOutput(), "");
  // After the end the screen stays as it was and waiting fails at once.
  EXPECT_FALSE(session.waitForTextAnywhere("never there", 10s));
}

TEST(TerminalSessionTest, ReadsTheModesTheProgramSet) {
  TerminalSession session(
      shellCommand("printf 'cooked '; dd bs=1 count=1 2>/dev/null; "
                   "stty raw -echo; printf 'raw'; dd bs=1 count=1 2>/dev/null"));
  ASSERT_TRUE(session.waitForText(1, 1, "cooked"));
  EXPECT_TRUE(session.echoOn());
  EXPECT_TRUE(session.canonicalOn());
  session.type("a\r");
  ASSERT_TRUE(session.waitForTextAnywhere("raw")) << session.screenText();
  EXPECT_FALSE(session.echoOn());
  EXPECT_FALSE(session.canonicalOn());
  session.type("b");
  EXPECT_EQ(session.waitForExit(), 0);
}

TEST(TerminalSessionTest, SizeEnvironmentAndResize) {
  TerminalOptions options;
  options.rows = 30;
  options.columns = 100;
  options.environment = {{"HARNESS_TEST_VALUE", "42"}, {"HOME", ""}};
  setenv("COLORTERM", "truecolor", 1);
  TerminalSession session(
      shellCommand("stty raw -echo; trap 'printf \"[%s]\" \"$(stty size)\"' WINCH; "
                   "printf '%s %s %s <%s%s> ' \"$(stty size)\" \"$TERM\" \"$HARNESS_TEST_VALUE\" "
                   "\"${COLORTERM:-}\" \"${HOME:-}\"; "
                   "while :; do c=$(dd bs=1 count=1 2>/dev/null); [ \"$c\" = q ] && break; done"),
      options);
  unsetenv("COLORTERM");
  ASSERT_TRUE(session.waitForTextAnywhere("30 100 xterm-256color 42 <> ")) << session.screenText();
  EXPECT_EQ(session.rows(), 30);
  EXPECT_EQ(session.columns(), 100);
  session.resize(20, 60);
  EXPECT_EQ(session.rows(), 20);
  EXPECT_EQ(session.columns(), 60);
  // The trap runs once the shell's dd is done: a key lets it through.
  session.type(" ");
  EXPECT_TRUE(session.waitForTextAnywhere("[20 60]")) << session.screenText();
  session.type("q");
  EXPECT_EQ(session.waitForExit(), 0);
}

std::string hex(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// A program that reads `count` bytes in raw mode and shows them in hex between brackets; before
// reading it sets the application cursor-key mode when `application` is set.
std::vector<std::string> keyReader(std::size_t count, bool application) {
  return shellCommand(
      std::string("stty raw -echo; printf '") + (application ? "\\033[?1h" : "") +
      "go'; printf '[%s]' \"$(dd bs=1 count=" + std::to_string(count) +
      " 2>/dev/null | od -An -v -tx1 | tr -d ' \\n')\"; dd bs=1 count=1 2>/dev/null");
}

TEST(TerminalSessionTest, TypesKeysAsTheKeyboardSendsThem) {
  struct Case {
    Key key;
    KeyModifiers modifiers;
    std::string normal, application;  // the bytes with the cursor keys in normal, application mode
  };
  const Case table[] = {
      {Key::up, {}, "\033[A", "\033OA"},
      {Key::left, {}, "\033[D", "\033OD"},
      {Key::home, {}, "\033[H", "\033OH"},
      {Key::end, {.ctrl = true}, "\033[1;5F", "\033[1;5F"},
      {Key::right, {.ctrl = true}, "\033[1;5C", "\033[1;5C"},
      {Key::up, {.alt = true}, "\033[1;3A", "\033[1;3A"},
      {Key::insert, {}, "\033[2~", "\033[2~"},
      {Key::pageDown, {}, "\033[6~", "\033[6~"},
      {Key::f1, {}, "\033OP", "\033OP"},
      {Key::f12, {}, "\033[24~", "\033[24~"},
      {Key::tab, {.shift = true}, "\033[Z", "\033[Z"},
      {Key::enter, {}, "\r", "\r"},
      {Key::backspace, {}, "\177", "\177"},
      {Key::escape, {}, "\033", "\033"},
  };
  for (const bool application : {false, true}) {
    SCOPED_TRACE(application ? "application cursor keys" : "normal cursor keys");
    std::string expected;
    for (const Case& c : table) expected += application ? c.application : c.normal;
    TerminalSession session(keyReader(expected.size(), application));
    ASSERT_TRUE(session.waitForText(1, 1, "go")) << session.screenText();
    for (const Case& c : table) session.pressKey(c.key, c.modifiers);
    // The hex runs over into the next rows.
    const std::string shown = "go[" + hex(expected) + "]";
    EXPECT_TRUE(session.waitUntil([&](const TerminalSession& s) {
      return (s.rowText(1) + s.rowText(2) + s.rowText(3)).starts_with(shown);
    })) << session.screenText();
    session.type("x");
    EXPECT_EQ(session.waitForExit(), 0);
  }
}

// Runs `script`, which prints "up" and then leaves its screen as it is, and waits on it with each
// of `waits` in turn, all to come to nothing: each must give up long before its time-out, say so
// with the screen and `said`, the first after quietLimit, every later one after quietLimitAgain.
void expectWaitsGiveUp(
    const std::string& script, const std::string& said,
    const std::vector<std::pair<const char*, bool (*)(TerminalSession&)>>& waits) {
  TerminalSession session(shellCommand(script));
  ASSERT_TRUE(session.waitForText(1, 1, "up"));
  for (std::size_t i = 0; i < waits.size(); ++i) {
    SCOPED_TRACE(waits[i].first);
    ::testing::internal::CaptureStderr();
    const auto began = std::chrono::steady_clock::now();
    EXPECT_TRUE(waits[i].second(session)) << "the wait did not come to nothing";
    const auto took = std::chrono::steady_clock::now() - began;
    const std::string written = ::testing::internal::GetCapturedStderr();
    if (i == 0) {
      EXPECT_GE(took, quietLimit);
      EXPECT_LT(took, 30s) << "ran into the time-out (120 s)";
    } else {
      EXPECT_GE(took, quietLimitAgain);
      EXPECT_LT(took, quietLimit) << "gave up no sooner than the first wait";
    }
    EXPECT_NE(written.find("gave up waiting for "), std::string::npos) << written;
    EXPECT_NE(written.find(said), std::string::npos) << written;
    EXPECT_NE(written.find("\nup  "), std::string::npos) << "no screen in: " << written;
  }
  EXPECT_TRUE(session.running());
}

constexpr auto giveUpTimeout = 120s;
bool waitForNever(TerminalSession& session) {
  return !session.waitForTextAnywhere("never", giveUpTimeout);
}
bool waitForTheEnd(TerminalSession& session) { return session.waitForExit(giveUpTimeout) == -1; }
bool settleDown(TerminalSession& session) { return !session.settle(300ms, giveUpTimeout); }

// A program waiting for a key that never comes: no wait, the one for its end included, can bring
// anything.
TEST(TerminalSessionTest, WaitsGiveUpOnAProgramWaitingForAKey) {
  expectWaitsGiveUp("stty raw -echo; printf 'up'; dd bs=1 count=1 2>/dev/null",
                    "the program wrote nothing",
                    {{"waitUntil", waitForNever}, {"waitForExit", waitForTheEnd}});
}

// A program redrawing the same screen for ever writes all the time, yet nothing changes.
TEST(TerminalSessionTest, WaitsGiveUpOnAProgramRedrawingTheSameScreen) {
  expectWaitsGiveUp(
      "printf 'up'; while :; do printf '\\033[Hup'; sleep 0.05; done",
      "the program kept writing, the same screen",
      {{"waitUntil", waitForNever}, {"settle", settleDown}, {"waitForExit", waitForTheEnd}});
}

// `changing` changes the screen every 0.4 s for 6.4 s, longer than quietLimit, then prints "done",
// pauses 2 s without a change (less than quietLimit) and ends with status 4: every wait is
// waited to its end.
void expectWaitedToTheEnd(const std::string& changing) {
  TerminalSession session(
      shellCommand("i=0; while [ $i -lt 16 ]; do " + changing +
                   "; sleep 0.4; i=$((i+1)); done; printf 'done'; sleep 2; exit 4"));
  EXPECT_TRUE(session.waitForTextAnywhere("done")) << session.screenText();
  EXPECT_EQ(session.waitForExit(), 4);
}

TEST(TerminalSessionTest, AWaitKeepsWaitingWhileTheTextChanges) {
  expectWaitedToTheEnd("printf '\\r%d ' $i");
}

// A sixel picture in red and black by turns at the top left, the text the same all the while.
TEST(TerminalSessionTest, AWaitKeepsWaitingWhileOnlyThePictureChanges) {
  expectWaitedToTheEnd(R"(printf '\033Pq#0;2;%d;0;0#0~~~~\033\\' $((i % 2 * 100)))");
}

TEST(TerminalSessionTest, EndsAStillRunningProgramWithoutLeavingAnything) {
  auto openDescriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator{});
  };
  const auto before = openDescriptors();
  pid_t pid = 0;
  {
    TerminalSession session(shellCommand("printf 'up'; exec sleep 60"));
    ASSERT_TRUE(session.waitForText(1, 1, "up"));
    pid = session.pid();
  }
  EXPECT_EQ(kill(pid, 0), -1) << "the program is still there (or a zombie)";
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
}  // namespace harness
