// The conversion of a typed line to a number, as a table: line, expected value or fault.
#include "console/model/number_reader.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

namespace console {
namespace {

// One line and what must come of it. A row without a third entry expects a reading without a
// fault; where a fault is expected, the value is not compared, so the 0 in those rows carries no
// meaning.
struct ReadingCase {
  std::string line;
  double value;
  NumberFault fault = NumberFault::none;
};

// Turns a fault into a word, so that a failing check prints names instead of raw values. The
// return after the switch covers a value outside the listed ones.
const char* faultName(NumberFault fault) {
  switch (fault) {
    case NumberFault::none:
      return "none";
    case NumberFault::overflow:
      return "Overflow";
    case NumberFault::typeMismatch:
      return "Type mismatch";
  }
  return "?";
}

// Compares the fault first and the value only when none is expected. The checks do not stop at a
// failure, so each row of a table gets its turn.
void checkTable(const std::vector<ReadingCase>& table) {
  for (const ReadingCase& row : table) {
    const NumberReading reading = readNumber(row.line);
    // One side is a std::string, which makes this a comparison of characters; two const char
    // pointers would be compared by address.
    EXPECT_EQ(faultName(reading.fault), std::string(faultName(row.fault)))
        << "line \"" << row.line << '"';
    if (row.fault == NumberFault::none) {
      // The comparison is exact, with no tolerance, so a result that is one double off fails. It
      // takes -0.0 as equal to 0, hence the separate test for the sign of zero.
      EXPECT_EQ(reading.value, row.value) << "line \"" << row.line << '"';
    }
  }
}

// The longest start of the line that makes a number counts and the rest is dropped: "1,5" stops at
// the comma, "1.2.3" at the second point. One sign is allowed, so "+-5" has no number after its
// plus and gives 0, which is no fault.
TEST(NumberReader, ReadsTheEverydayLines) {
  checkTable({
      {"", 0},       {"0.9", 0.9},      {".5", 0.5},      {"5.", 5},      {"-0.25", -0.25},
      {"+1", 1},     {"1 2 . 5", 12.5}, {"2.5e-1", 0.25}, {"1D2", 100},   {"1d2", 100},
      {"1E2", 100},  {"0.3abc", 0.3},   {"abc", 0},       {"1,5", 1},     {"1.2.3", 1.2},
      {"-", 0},      {"+", 0},          {".", 0},         {"-.", 0},      {"+-5", 0},
      {"-.5", -0.5}, {"0.05", 0.05},    {"00012", 12},    {"1000", 1000},
  });
}

// Blanks, tabs and line ends are skipped even between digits, so "1 .2 .3" is read as "1.2.3" and
// ends at the second point.
TEST(NumberReader, IgnoresBlanksBeforeAndInsideADecimalNumber) {
  checkTable({
      {"   7", 7},
      {"\t\n7", 7},
      {"    ", 0},
      {"- 5", -5},
      {"1\t2\n3\r4", 1234},
      {"1 E 2", 100},
      {"2 e - 1", 0.2},
      {"1 .2 .3", 1.2},
  });
}

// An exponent mark without digits counts as exponent 0. The range is judged on the whole number:
// "0.001E311" is 1e308 although 311 alone would be too large, and a zero stays zero with a huge
// exponent.
TEST(NumberReader, ReadsExponentsIncludingAMissingValue) {
  checkTable({
      {"1E", 1},
      {"1E+", 1},
      {"1E-", 1},
      {"3Ex", 3},
      {"1E+3", 1000},
      {"1.5E3", 1500},
      {"25E-2", 0.25},
      {"1E0", 1},
      {"1E308", 1e308},
      {"0.001E311", 1e308},
      {"1E-300", 1e-300},
      // Exponent digits far beyond any double's range neither wrap nor crash.
      {"0E99999999999999999999999", 0},
      {"1E-99999999999999999999999", 0},
      {"1E99999999999999999999999", 0, NumberFault::overflow},
  });
}

// Digits after the 18th are cut off, not rounded, but they still count for the size:
// "123456789012345678901234" keeps 123456789012345678 and scales it by a million for the six
// digits left over.
TEST(NumberReader, TakesEighteenSignificantDigitsAndScalesByTheRest) {
  checkTable({
      // 1e18 + 65 is nearer to 1e18 + 128; cut to 18 digits it is 1e18 + 60, nearer to 1e18.
      {"1000000000000000065", 1e18},
      {"1000000000000000070", 1000000000000000128.0},
      {"1000000000000000065.9", 1e18},
      {"100000000000000006.5", 1e17},
      // Leading zeros are not significant.
      {"0.0000000000000000001000000000000000070", 1.000000000000000070e-19},
      {"123456789012345678901234", 1.23456789012345678e23},
      {"0.1234567890123456789", 0.123456789012345678},
  });
}

// Overflow is decided after rounding, so a line slightly above DBL_MAX still reads as DBL_MAX. It
// also comes before the check of a type character: "1E400%" reports Overflow, not Type mismatch.
TEST(NumberReader, RoundsToTheNearestDoubleAtTheTopOfTheRange) {
  // The halfway point above the largest double is 1.797693134862315807937...E308.
  checkTable({
      {"1.7976931348623157E308", DBL_MAX},
      {"1.79769313486231580E308", DBL_MAX},
      {"-1.79769313486231580E308", -DBL_MAX},
      // The 19th digit would push it over the halfway point; only 18 count.
      {"1.797693134862315809E308", DBL_MAX},
      {"1.79769313486231581E308", 0, NumberFault::overflow},
      {"1.8E308", 0, NumberFault::overflow},
      {"-1.8E308", 0, NumberFault::overflow},
      {"1E309", 0, NumberFault::overflow},
      {"1E400", 0, NumberFault::overflow},
      {"1E400#", 0, NumberFault::overflow},
      {"1E400%", 0, NumberFault::overflow},
      {"1000000000000000000000000000000000000000E300", 0, NumberFault::overflow},
  });
}

// Too small is no fault. The smallest denormal is about 4.94E-324 and half of it about 2.47E-324,
// so 2.4E-324 falls to 0 and 2.5E-324 rises to the denormal.
TEST(NumberReader, GivesZeroOrTheNearestDenormalForTinyNumbers) {
  checkTable({
      {"1E-400", 0},
      {"-1E-400", 0},
      {"2.4E-324", 0},
      {"2.5E-324", 4.9406564584124654e-324},
      {"1E-323", 9.8813129168249309e-324},
      {"2.2250738585072014E-308", DBL_MIN},
  });
}

TEST(NumberReader, NeverGivesANegativeZero) {
  for (const char* line : {"-0", "-0.0", "-1E-400", "-0%", "-"}) {
    const NumberReading reading = readNumber(line);
    EXPECT_EQ(reading.value, 0.0) << line;
    // Negative zero compares equal to 0.0, so only the sign bit tells them apart.
    EXPECT_FALSE(std::signbit(reading.value)) << line;
  }
}

// Values up to 65535 are taken as signed 16-bit numbers, larger ones as signed 32-bit: FFFF gives
// -1, 10000 gives 65536 and FFFFFFFF gives -1 again. The value decides and not the number of
// digits, so leading zeros change nothing. Beyond 32 bits the reading overflows. The same holds
// for octal, where 177777 is 65535 and so gives -1.
TEST(NumberReader, ReadsHexadecimalAndOctalWholeNumbers) {
  checkTable({
      {"&H10", 16},
      {"&h10", 16},
      {"&Hff", 255},
      {"&HFFFF", -1},
      {"&H8000", -32768},
      {"&H7FFF", 32767},
      {"&H10000", 65536},
      {"&H7FFFFFFF", 2147483647},
      {"&H80000000", -2147483648.0},
      {"&HFFFFFFFF", -1},
      {"&H00000000FFFF", -1},
      {"&H100000000", 0, NumberFault::overflow},
      {"&HFFFFFFFFFFFFFFFFFFFFFFFF", 0, NumberFault::overflow},
      {"&O17", 15},
      {"&o17", 15},
      {"&17", 15},
      {"&177777", -1},
      {"&O100000", -32768},
      {"&O200000", 65536},
      {"&37777777777", -1},
      {"&40000000000", 0, NumberFault::overflow},
      {"  &H10", 16},
      // Blanks end such a number; other characters too.
      {"&H1 0", 1},
      {"&H1G", 1},
      {"&18", 1},
      {"&H", 0},
      {"&", 0},
      {"&O", 0},
      {"& H10", 0},
      {"&9", 0},
      {"-&H10", 0},
  });
}

// The percent sign demands a whole number in -32768 to 32767, the ampersand one in the signed
// 32-bit range. A point or an exponent rules a number out even when its value is whole, as in
// "5.0%". The range applies to the converted value, so "&HFFFF%" passes as -1. Whatever follows
// the first type character is dropped.
TEST(NumberReader, ChecksTypeCharacters) {
  checkTable({
      {"5%", 5},
      {"5 %", 5},
      {"-5%", -5},
      {"32767%", 32767},
      {"-32768%", -32768},
      {"32768%", 0, NumberFault::typeMismatch},
      {"-32769%", 0, NumberFault::typeMismatch},
      {"40000%", 0, NumberFault::typeMismatch},
      {"0.5%", 0, NumberFault::typeMismatch},
      {"5.0%", 0, NumberFault::typeMismatch},
      {"5.%", 0, NumberFault::typeMismatch},
      {"5E0%", 0, NumberFault::typeMismatch},
      {"5E%", 0, NumberFault::typeMismatch},
      {"2147483647&", 2147483647},
      {"-2147483648&", -2147483648.0},
      {"2147483648&", 0, NumberFault::typeMismatch},
      {"40000&", 40000},
      {"0.5&", 0, NumberFault::typeMismatch},
      {"1.5!", 1.5},
      {"1.5#", 1.5},
      {"1E2!", 100},
      {"5%abc", 5},
      {"5%%", 5},
      {"&HFFFF%", -1},
      {"&H10000%", 0, NumberFault::typeMismatch},
      {"&HFFFFFFFF&", -1},
      // A type character with no number before it has nothing to check.
      {"%", 0},
      {".%", 0},
      {"-%", 0},
  });
}

}  // namespace
}  // namespace console
