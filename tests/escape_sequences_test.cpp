// The control sequences as strings, and the parsing of the terminal's reports.
#include "console/terminal/escape_sequences.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace console {
namespace {

// Pins down the exact bytes that the sequence builders write and what the parsers make of a
// terminal's replies. Builder results are compared as whole strings, so a parameter written out
// where it could be left empty fails as surely as a wrong one. The parsers answer with an
// optional: a reply of another kind, or a malformed one, must give nullopt and not a default
// value.
TEST(EscapeSequences, BuildersWriteTheSequences) {
  struct Case {
    std::string built;
    const char* expected;
  };
  const Case table[] = {
      {cursorPosition(1, 1), "\x1b[H"},
      {cursorPosition(5, 1), "\x1b[5H"},
      {cursorPosition(1, 7), "\x1b[;7H"},
      {cursorPosition(25, 80), "\x1b[25;80H"},
      {cursorMove(1, 'B'), "\x1b[B"},
      {cursorMove(12, 'D'), "\x1b[12D"},
      {cursorMove(40, 'G'), "\x1b[40G"},
      {selectGraphicRendition("0;44"), "\x1b[0;44m"},
      {cursorStyle(4), "\x1b[4 q"},
      {cursorStyle(0), "\x1b[0 q"},
      {cursorVisibility(true), "\x1b[?25h"},
      {cursorVisibility(false), "\x1b[?25l"},
      {privateMode(alternateScreenMode, true), "\x1b[?1049h"},
      {privateMode(sixelDisplayMode, false), "\x1b[?80l"},
      {savePrivateMode(metaSendsEscapeMode), "\x1b[?1036s"},
      {restorePrivateMode(metaSendsEscapeMode), "\x1b[?1036r"},
      {requestPrivateMode(synchronizedOutputMode), "\x1b[?2026$p"},
      {requestCursorStyle(), "\x1bP$q q\x1b\\"},
  };
  for (const Case& c : table) EXPECT_EQ(c.built, c.expected);
}

TEST(EscapeSequences, ParametersWithTheCallersEmptyField) {
  struct Case {
    const char* text;
    int emptyField;
    std::optional<std::vector<int>> expected;
  };
  // Empty text gives no fields at all, yet a lone ";" gives two, so ";" with 7 becomes {7, 7}. A
  // caller passing -1 can tell a missing field from a written one. Five digits are the longest
  // number taken, and one bad character refuses the whole text.
  const Case table[] = {
      {"", 1, std::vector<int>{}},
      {"6;14;8", -1, std::vector<int>{6, 14, 8}},
      {"1;5", 1, std::vector<int>{1, 5}},
      {";5", 1, std::vector<int>{1, 5}},
      {";5", -1, std::vector<int>{-1, 5}},
      {"4;", 0, std::vector<int>{4, 0}},
      {";", 7, std::vector<int>{7, 7}},
      {"99999", 0, std::vector<int>{99999}},
      {"100000", 0, std::nullopt},
      {"1:2", 0, std::nullopt},
      {"?1", 0, std::nullopt},
  };
  for (const Case& c : table) EXPECT_EQ(csiParameters(c.text, c.emptyField), c.expected) << c.text;
}

TEST(EscapeSequences, ModeReports) {
  const auto set = parseModeReport("\x1b[?2026;1$y");
  // The ASSERT stops the test here on nullopt, since the lines below dereference the result.
  ASSERT_TRUE(set);
  EXPECT_EQ(set->mode, 2026);
  EXPECT_EQ(set->state, 1);
  EXPECT_TRUE(modeSwitchable(*set));
  const auto reset = parseModeReport("\x1b[?2026;2$y");
  ASSERT_TRUE(reset);
  EXPECT_TRUE(modeSwitchable(*reset));
  // These replies parse well, but states 0 and 4 do not count as switchable. Printing from unknown
  // + 1 leaves the escape character out of the failure message.
  for (const char* unknown : {"\x1b[?2026;0$y", "\x1b[?2026;4$y"}) {
    const auto report = parseModeReport(unknown);
    ASSERT_TRUE(report) << unknown + 1;
    EXPECT_FALSE(modeSwitchable(*report)) << unknown + 1;
  }
  // Each differs from a good report in its form: no state, no '?', another kind of reply, no '$'.
  for (const char* other : {"\x1b[?2026$y", "\x1b[2026;1$y", "\x1b[?62;4c", "\x1b[?2026;1y"}) {
    EXPECT_FALSE(parseModeReport(other)) << other + 1;
  }
}

TEST(EscapeSequences, CursorStyleReports) {
  EXPECT_EQ(parseCursorStyleReport("\x1bP1$r2 q\x1b\\"), 2);
  EXPECT_EQ(parseCursorStyleReport("\x1bP1$r q\x1b\\"), 0);             // no number: the default
  EXPECT_EQ(parseCursorStyleReport("\x1bP0$r\x1b\\"), std::nullopt);    // not valid
  EXPECT_EQ(parseCursorStyleReport("\x1bP1$r0m\x1b\\"), std::nullopt);  // another setting
  EXPECT_EQ(parseCursorStyleReport("\x1b_Gi=31;OK\x1b\\"), std::nullopt);
}

// The rendition as terminals report it: an extended background (direct or of 256, with ':' or
// ';') or none; another setting's report or another reply is no rendition at all.
TEST(EscapeSequences, ColourRenditionReports) {
  // Three outcomes: false is a valid report without an extended background, nullopt no rendition
  // report. A 48 counts only with its colour following, so "0;2;48" is false although a 2 stands
  // before it.
  const struct {
    const char* reply;
    std::optional<bool> extended;
  } table[] = {
      {"\x1bP1$r0;48:2::1:2:3m\x1b\\", true},  // xterm
      {"\x1bP1$r48:2:1:2:3m\x1b\\", true},     // kitty
      {"\x1bP1$r0;48;5;16m\x1b\\", true},      // mlterm, its nearest of 256
      {"\x1bP1$r0;38;2;1;2;3m\x1b\\", false},  // a foreground only
      {"\x1bP1$r0;1;2;3m\x1b\\", false},
      {"\x1bP1$r0;48m\x1b\\", false},
      {"\x1bP1$r0;2;48m\x1b\\", false},
      {"\x1bP0$r\x1b\\", std::nullopt},  // not valid: DA1 settles it
      {"\x1bP1$r2 q\x1b\\", std::nullopt},
      {"\x1b[?62;4c", std::nullopt},
  };
  for (const auto& row : table) {
    EXPECT_EQ(parseColourRenditionReport(row.reply), row.extended) << row.reply + 1;
  }
}

TEST(EscapeSequences, CellSizesAndDeviceAttributes) {
  // The reply gives height before width, so 14;8 comes back as {8, 14}. The extra parentheses keep
  // the macro from splitting at the comma.
  EXPECT_EQ(parseCellSizeReport("\x1b[6;14;8t"), (std::pair{8, 14}));
  for (const char* other : {"\x1b[4;350;640t", "\x1b[6;14t", "\x1b[6;x;8t", "\x1b[?62;4c"}) {
    EXPECT_EQ(parseCellSizeReport(other), std::nullopt) << other + 1;
  }
  EXPECT_EQ(parseDeviceAttributes("\x1b[?62;4;22c"), (std::vector<int>{62, 4, 22}));
  EXPECT_EQ(parseDeviceAttributes("\x1b[6;14;8t"), std::nullopt);
  // Only the opening of the image is built, with no terminator, unlike the kitty commands below,
  // which are complete.
  EXPECT_EQ(sixelImageStart(640, 350), "\x1bP0;1q\"1;1;640;350");
  // Without a payload the ';' is left out too.
  EXPECT_EQ(kittyGraphicsCommand("a=d,d=A,q=2"), "\x1b_Ga=d,d=A,q=2\x1b\\");
  EXPECT_EQ(kittyGraphicsCommand("i=31,a=q", "AAAA"), "\x1b_Gi=31,a=q;AAAA\x1b\\");
}

}  // namespace
}  // namespace console
