// The control sequences as strings, and the parsing of the terminal's reports.
#include "console/terminal/escape_sequences.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace console {
namespace {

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
  ASSERT_TRUE(set);
  EXPECT_EQ(set->mode, 2026);
  EXPECT_EQ(set->state, 1);
  EXPECT_TRUE(modeSwitchable(*set));
  const auto reset = parseModeReport("\x1b[?2026;2$y");
  ASSERT_TRUE(reset);
  EXPECT_TRUE(modeSwitchable(*reset));
  for (const char* unknown : {"\x1b[?2026;0$y", "\x1b[?2026;4$y"}) {
    const auto report = parseModeReport(unknown);
    ASSERT_TRUE(report) << unknown + 1;
    EXPECT_FALSE(modeSwitchable(*report)) << unknown + 1;
  }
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

}  // namespace
}  // namespace console
