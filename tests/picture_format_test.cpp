// Pictures: one table row per case with the picture, the values and the exact characters printed,
// then the output through a console (no fit rule, wrapping at column 80, the line break).
#include "console/model/picture_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "console/model/text_screen.h"

namespace {

using console::formatUsing;

// One table row. `values` are handed to the picture's fields in turn, and `printed` must match to
// the last blank, since padding is part of the result.
struct PictureCase {
  const char* tag;
  const char* picture;
  std::vector<double> values;
  const char* printed;
};

// EXPECT lets the remaining rows run after a failure, and the tag and picture in the message tell
// which row it was.
void expectRows(const std::vector<PictureCase>& rows) {
  for (const PictureCase& row : rows) {
    EXPECT_EQ(formatUsing(row.picture, row.values), row.printed)
        << "case: " << row.tag << "  picture: \"" << row.picture << "\"";
  }
}

// Widening a float to double is exact, so the value keeps the error of its single precision. This
// feeds formatUsing the digits a single would have, not those of the nearest double.
double single(float value) { return static_cast<double>(value); }

// A leading % in the result marks a number wider than its field, while the % in ":###.#%" is an
// ordinary literal. 1000 therefore prints as ":%1000.0%", with the first % from the overflow and
// the last from the picture. 0.9995 in ".###" overflows only after rounding: 1.000 needs five
// characters where the field has four.
TEST(PictureFormat, ProgramPicturesAtTheirEdges) {
  expectRows({
      {"point field 0.9 has no leading 0", "delta=.###", {0.9}, "delta=.900"},
      {"16-digit form 0.1235 rounds up", "delta=.###", {0.1235}, "delta=.124"},
      {"0.0004 rounds to zero", "delta=.###", {0.0004}, "delta=.000"},
      {"0.9995 carries one too wide", "delta=.###", {0.9995}, "delta=%1.000"},
      {"50 with one blank", ":###.#%", {50}, ": 50.0%"},
      {"100 fits exactly", ":###.#%", {100}, ":100.0%"},
      {"a third", ":###.#%", {100.0 / 3}, ": 33.3%"},
      {"0.5 gets the leading 0", ":###.#%", {0.5}, ":  0.5%"},
      {"zero", ":###.#%", {0}, ":  0.0%"},
      {"tiny negative keeps its sign", ":###.#%", {-0.0000000000001}, ": -0.0%"},
      {"12.35 stored below the tie", ":###.#%", {12.35}, ": 12.4%"},
      {"99.96 carries, still fits", ":###.#%", {99.96}, ":100.0%"},
      {"1000 one too wide", ":###.#%", {1000}, ":%1000.0%"},
      {"integer 0 in one position", ":###.#%   t=#", {25, 0}, ": 25.0%   t=0"},
      {"final shares, single precision",
       "###.#%         ###.#%      ###.#%   t=##",
       {single(33.33333f), single(16.66667f), single(50.0f), 50},
       " 33.3%          16.7%       50.0%   t=50"},
      {"round cell 7:1", "###:#", {7, 1}, "  7:1"},
      {"round cell 200:2", "###:#", {200, 2}, "200:2"},
      {"move digit", "#  ", {2}, "2  "},
      {"score line", "#:####  #:####", {1, 204, 2, 199}, "1: 204  2: 199"},
      {"score line stops at the third field", "#:####  #:####", {1, 204}, "1: 204  "},
      {"hyphens are literals", "---# ---   ", {3}, "---3 ---   "},
      {"blanks around", "  # ", {4}, "  4 "},
      {"600 in four", "####", {600}, " 600"},
      {"0 in four", "####", {0}, "   0"},
      {"10000 one too wide", "####", {10000}, "%10000"},
      {"433.5", "#####.#", {433.5}, "  433.5"},
      {"433.25 half up, not half even", "#####.#", {433.25}, "  433.3"},
      {"2600/6 single precision", "#####.#", {single(2600.0f / 6.0f)}, "  433.3"},
      {"picture starts over", "#", {5, 6}, "56"},
  });
}

// The width is checked after rounding, so a carry can push a number out of its field: 9.5 becomes
// 10, which fits "##" but not "#". A number that is too wide is still printed in full behind the
// %, never cut. The row with 99999999 needs eight characters in four positions, the widest excess
// in this table.
TEST(PictureFormat, DigitCountChangesAndFieldWidth) {
  expectRows({
      {"9", "####", {9}, "   9"},
      {"10", "####", {10}, "  10"},
      {"99", "####", {99}, "  99"},
      {"100", "####", {100}, " 100"},
      {"999", "####", {999}, " 999"},
      {"9999 fills the field", "####", {9999}, "9999"},
      {"9 in one position", "#", {9}, "9"},
      {"10 in one position", "#", {10}, "%10"},
      {"9.5 rounds to 10, too wide", "#", {9.5}, "%10"},
      {"9.5 rounds to 10, fits", "##", {9.5}, "10"},
      {"0.96 carries into a point field", ".#", {0.96}, "%1.0"},
      {"99.96 carry one too wide", "##.#", {99.96}, "%100.0"},
      {"999.95 carries to four digits", "###.#", {999.95}, "%1000.0"},
      {"four too wide", "####", {99999999}, "%99999999"},
      {"integer with many decimals", "#.###", {7}, "7.000"},
      {"point field without decimals", "##.", {12}, "12."},
  });
}

// A minus sign takes one position of the field, so -999 fills "####" and -1000 overflows it. The
// sign comes from the value before rounding: -0.04 prints as -0.0, while a negative zero passed in
// prints without a sign. The 0 before the point is optional and gives way when the sign needs its
// place: -0.4 in "#" leaves only "-". In ".###" there is no position before the point at all, so
// -0.5 overflows.
TEST(PictureFormat, LeadingZeroAndSign) {
  expectRows({
      {"negative zero is zero", ":###.#%", {-0.0}, ":  0.0%"},
      {"negative zero in four", "####", {-0.0}, "   0"},
      {"negative integer", "####", {-5}, "  -5"},
      {"negative fills the field", "####", {-999}, "-999"},
      {"sign makes it one too wide", "####", {-1000}, "%-1000"},
      {"-1 in one position", "#", {-1}, "%-1"},
      {"-0.05 rounds to -0.1", "###.#", {-0.05}, " -0.1"},
      {"-0.04 rounds to -0.0", "###.#", {-0.04}, " -0.0"},
      {"-0.49 rounds to -0 with its 0", "##", {-0.49}, "-0"},
      {"-0.5 rounds half up to -1", "##", {-0.5}, "-1"},
      {"-0.4 in one position: sign only", "#", {-0.4}, "-"},
      {"-0.04 in one position and a point", "#.#", {-0.04}, "-.0"},
      {"negative point field", ".###", {-0.5}, "%-.500"},
      {"0.49 rounds to 0", "##", {0.49}, " 0"},
      {"0.5 rounds to 1", "##", {0.5}, " 1"},
      {"zero in a point field", ".###", {0}, ".000"},
      {"smallest subnormal", "#.#", {std::numeric_limits<double>::denorm_min()}, "0.0"},
      {"tiny negative", "###.#", {-1e-300}, " -0.0"},
  });
}

// Both roundings act on decimal digits: first 16 significant digits, half up on the exact value,
// then half up to the field's decimals.
TEST(PictureFormat, DecimalRoundingOfTheSixteenDigitForm) {
  // The two steps can differ from a single rounding. 2.4999999999999996 has 17 digits; cut to 16
  // it is 2.500000000000000, which then goes up to 3, though the value itself is below 2.5.
  // 0.49999999999999994 becomes 0.4999999999999999 in the first step and so still goes down to 0.
  // The same first step turns 1.005, stored slightly below the tie, into exactly 1.005 and then
  // 1.01. Positions beyond the 16 digits are filled with zeros, as the two-thirds row shows.
  expectRows({
      {"2.4999999999999996 has the 16-digit form 2.5", "#", {2.4999999999999996}, "3"},
      {"0.49999999999999994 stays below one half", "#", {0.49999999999999994}, "0"},
      {"1.005 stored below the tie", "#.##", {1.005}, "1.01"},
      {"0.015 stored below the tie", "#.##", {0.015}, "0.02"},
      {"0.005 stored above the tie", "#.##", {0.005}, "0.01"},
      {"exact tie at the field goes up", ".##", {0.125}, ".13"},
      {"2.5 goes up", "#", {2.5}, "3"},
      {"3.5 goes up", "#", {3.5}, "4"},
      // The exact value is 1234567890123456.5: a true tie at the 17th digit rounds up.
      {"tie at the 17th digit", "################", {1234567890123456.5}, "1234567890123457"},
      {"below a 17th-digit tie", "################", {1234567890123456.25}, "1234567890123456"},
      // Exact 0.61698133923280384927...: its 17-digit rounding ends in 5, the exact digit is 4.
      {"17-digit rounding reaches 5 from below",
       "#.################",
       {0.6169813392328038},
       "0.6169813392328038"},
      // Exact 0.14192441255598065019...: just above the tie.
      {"just above a 17th-digit tie",
       "#.################",
       {0.14192441255598065},
       "0.1419244125559807"},
      {"16 digits of two thirds, then zeros",
       ".####################",
       {2.0 / 3.0},
       ".66666666666666660000"},
      {"0.1 is 0.1 to any length", ".####################", {0.1}, ".10000000000000000000"},
  });
}

// Whole numbers skip the rounding to 16 digits and print every digit of the stored double. Doubles
// of the size of 12345678901234567890 lie 2048 apart, so that literal is stored as, and prints as,
// 12345678901234567168.
TEST(PictureFormat, IntegersAreWrittenExactly) {
  expectRows({
      {"2^60", "###################", {1152921504606846976.0}, "1152921504606846976"},
      {"the double next to 12345678901234567890",
       "####################",
       {12345678901234567890.0},
       "12345678901234567168"},
      {"16-bit extremes", "######  ######", {-32768, 32767}, "-32768   32767"},
  });
}

// The excess is the length of the fixed form, with sign and decimals, minus the field width. 12345
// in "#" is four too wide and stays whole; 100000000 in "####" is five too wide and switches to an
// exponent. In ".###", -1234 would be "-1234.000", nine characters for four positions. The
// mantissa has at most seven significant digits without trailing zeros. It is made from the value
// already rounded for the field: 123456.5 becomes 123457 and then 1.23457E+05, not 1.234565E+05.
TEST(PictureFormat, FiveOrMorePositionsTooWideIsScientific) {
  expectRows({
      {"five too wide", "####", {100000000}, "%1E+08"},
      {"seven significant digits", "####", {123456789}, "%1.234568E+08"},
      {"mantissa carry", "###", {99999995}, "%1E+08"},
      {"one position", "#", {123456}, "%1.23456E+05"},
      {"four too wide stays whole", "#", {12345}, "%12345"},
      {"the sign makes five", ".###", {-1234}, "%-1.234E+03"},
      {"decimals of the field are not printed", "#####.#", {1e10}, "%1E+10"},
      {"rounded for the field first", "#", {123456.5}, "%1.23457E+05"},
      {"negative huge", "####", {-1e300}, "%-1E+300"},
      {"largest double", "#", {std::numeric_limits<double>::max()}, "%1.797693E+308"},
      {"literals stay around it", "[####]", {12345678901.0}, "[%1.234568E+10]"},
  });
}

// Infinity and NaN have no digits to lay out, so they print as a word behind the overflow mark
// whatever the field. In the first row the closing % is again the picture's own literal.
TEST(PictureFormat, NonFiniteValuesAreReadable) {
  const double infinity = std::numeric_limits<double>::infinity();
  expectRows({
      {"infinity", ":###.#%", {infinity}, ":%INF%"},
      {"minus infinity", "####", {-infinity}, "%-INF"},
      {"NaN", "#.#", {std::numeric_limits<double>::quiet_NaN()}, "%NAN"},
  });
}

// While values remain, the picture restarts from its beginning. After the last value, literals
// still print up to the next field and output stops there: "#-#-#/" with four values ends in "4-".
// In "#.#.#" the second field is ".#", because the first one has taken the first point and digit,
// so 2 does not fit. A picture without a field must stop after one pass, as no pass would ever use
// up a value.
TEST(PictureFormat, WalkingThePicture) {
  expectRows({
      {"starts over with its leading literals", "[#]", {1, 2, 3}, "[1][2][3]"},
      {"starts over after trailing literals", "x=# ", {1, 2}, "x=1 x=2 "},
      {"dropped fields drop their literals", "a#b#c", {1}, "a1b"},
      {"two of three fields, then over", "#-#-#/", {1, 2, 3, 4}, "1-2-3/4-"},
      {"no values prints the lead", "ab#cd", {}, "ab"},
      {"a point without # is a literal", "a.b#", {3}, "a.b3"},
      {"adjacent fields", "#.#.#", {1, 2}, "1.0%2.0"},
      {"no field prints its literals once", "abc", {1, 2}, "abc"},
  });
}

// A console whose rows are compared as text.
class PictureConsole : public ::testing::Test {
 protected:
  // A new console for each test, so the cursor and colours start fresh and no test depends on
  // another's output.
  console::Console screen;
};

TEST_F(PictureConsole, OutputWrapsAtColumn80WithoutTheFitRule) {
  screen.setColour(7, 1);
  // Only columns 78 to 80 are left on the row. "200" fills them and ":2" goes on in columns 1 and
  // 2 of row 4, which puts the cursor in column 3.
  screen.locate(3, 78);
  const double values[] = {200, 2};
  console::printUsingValues(screen, "###:#", values);
  // The fit rule would have moved all five characters to row 4.
  EXPECT_EQ(screen.rowText(3).substr(77), "200");
  EXPECT_EQ(screen.rowText(4).substr(0, 3), ":2 ");
  EXPECT_EQ(screen.cursorRow(), 4);
  EXPECT_EQ(screen.cursorColumn(), 3);
  // The characters after the wrap must keep the colours set before it.
  EXPECT_EQ(screen.cell(4, 2).foreground, 7);
  EXPECT_EQ(screen.cell(4, 2).background, 1);
}

// Five characters from column 76 end exactly in column 80. The cursor then reports column 81,
// still on row 2: the move to the next row waits until another character is printed.
TEST_F(PictureConsole, EndingInColumn80LeavesTheWrapPending) {
  screen.locate(2, 76);
  const double values[] = {200, 2};
  console::printUsingValues(screen, "###:#", values);
  EXPECT_EQ(screen.rowText(2).substr(75), "200:2");
  EXPECT_EQ(screen.cursorRow(), 2);
  EXPECT_EQ(screen.cursorColumn(), 81);
  // The pending wrap and the line break must not be merged or doubled. The 2 goes to row 3, and
  // the break then moves to row 4, leaving no blank row between.
  console::printUsingLineValues(screen, "#", std::span<const double>(values + 1, 1));
  EXPECT_EQ(screen.rowText(3).substr(0, 2), "2 ");
  EXPECT_EQ(screen.cursorRow(), 4);
  EXPECT_EQ(screen.cursorColumn(), 1);
}

// 25 numbers of four characters make 100: 80 fill row 1 and the other 20 end on row 2, with the
// cursor in column 21. The picture restarts for each value.
TEST_F(PictureConsole, LongOutputContinuesOnTheNextRows) {
  std::vector<double> values;
  for (int i = 1; i <= 25; ++i) values.push_back(i);
  screen.locate(1, 1);
  console::printUsingValues(screen, "####", values);
  EXPECT_EQ(screen.rowText(1),
            "   1   2   3   4   5   6   7   8   9  10  11  12  13  14  15  16  17  18  19  20");
  EXPECT_EQ(screen.rowText(2).substr(0, 24), "  21  22  23  24  25    ");
  EXPECT_EQ(screen.cursorRow(), 2);
  EXPECT_EQ(screen.cursorColumn(), 21);
}

TEST_F(PictureConsole, PrintUsingLineBreaksAndScrolls) {
  const double values[] = {7, 1};
  screen.locate(5, 1);
  console::printUsingLineValues(screen, "###:#", values);
  EXPECT_EQ(screen.rowText(5).substr(0, 6), "  7:1 ");
  EXPECT_EQ(screen.cursorRow(), 6);
  EXPECT_EQ(screen.cursorColumn(), 1);

  // A line break on row 24 scrolls instead of moving down. The text just printed rises to row 23,
  // row 24 is blank again, and the cursor stays on it in column 1.
  screen.locate(24, 1);
  console::printUsingLineValues(screen, "###:#", values);
  EXPECT_EQ(screen.rowText(23).substr(0, 6), "  7:1 ");
  EXPECT_EQ(screen.rowText(24), std::string(80, ' '));
  EXPECT_EQ(screen.rowText(4).substr(0, 6), "  7:1 ");  // row 5 moved up too
  EXPECT_EQ(screen.cursorRow(), 24);
  EXPECT_EQ(screen.cursorColumn(), 1);
}

// Unlike formatUsing, which returns the literals, printing values through a picture without a
// field ends the program. That arrives as a thrown ProgramEnd, so reaching FAIL means that the
// call returned normally.
TEST_F(PictureConsole, PictureWithoutAFieldIsAnIllegalFunctionCall) {
  const double values[] = {1};
  try {
    console::printUsingValues(screen, "abc", values);
    FAIL() << "printUsing of a picture without a field returned";
  } catch (const console::ProgramEnd& end) {
    EXPECT_NE(end.status, 0);
    EXPECT_NE(end.report.find("Illegal function call"), std::string::npos) << end.report;
  }
}

TEST(PictureFormatPrograms, PrintUsingTakesIntegersAndSinglesOnTheProgramConsole) {
  console::Console& screen = console::theConsole();
  screen.reset();
  screen.locate(24, 1);
  const std::int16_t slot = 1;
  const std::int16_t score = 204;
  // The arguments mix 16-bit, int and long values, and each must reach its field as the same
  // number. There is no line break after it, so the text stays on row 24 instead of scrolling up.
  console::printUsing(screen, "#:####  #:####", slot, score, 2, 199L);
  EXPECT_EQ(screen.rowText(24).substr(0, 15), "1: 204  2: 199 ");
  screen.locate(25, 1);
  console::printUsing(screen, "#####.#", 2600.0f / 6.0f);
  EXPECT_EQ(screen.rowText(25).substr(0, 8), "  433.3 ");
  // "  433.3" is seven characters long, so the cursor stands in column 8.
  EXPECT_EQ(screen.cursorColumn(), 8);
  // This console is shared by the whole process, so the test leaves it reset for the next one.
  screen.reset();
}

}  // namespace
