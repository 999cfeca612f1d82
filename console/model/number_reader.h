// Turning a typed line into a number: leading blanks, the "&H", "&O" and "&" whole numbers, decimal
// numbers with blanks anywhere and E or D exponents, and the type characters % & ! #.  Pure: it
// reads no keys and stops nothing; the numeric entry decides what a failed reading does.
#pragma once

#include <string_view>

namespace console {

// Why a line has no value: its magnitude is beyond the largest double, or a type character
// contradicts the number written before it.
enum class NumberFault { none, overflow, typeMismatch };

struct NumberReading {
  double value = 0.0;
  NumberFault fault = NumberFault::none;
  friend bool operator==(const NumberReading&, const NumberReading&) = default;
};

// Maximum significant digits of a decimal number that count; further digits only scale it.
constexpr int significantDigits = 18;

// The value of the number at the start of `text` (0 when there is none; never a negative zero),
// or the fault that stops it (value 0).  A decimal number gives the double nearest to its first
// significantDigits digits; one that rounds beyond the largest double is an overflow, one too small
// for a double gives 0.  "&H"/"&O"/"&" numbers up to 65535 read as 16-bit two's complement, up to
// 4294967295 as 32-bit two's complement, and larger ones are an overflow.
NumberReading readNumber(std::string_view text);

}  // namespace console
