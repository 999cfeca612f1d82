// Numbers printed through pictures such as ":###.#%" or "#:####  #:####": the field rules, the
// decimal rounding of the 16-digit form, the leading zero, the sign, the "%" of a number too wide,
// a picture that starts over and the fields left without a value.  Pure text building plus the two
// calls that write the text at a console's cursor; the character writing itself is the console's.
//
// A numeric field is a run of "#" optionally followed by "." and more "#", or a "." directly
// followed by "#".  Everything else is a literal.  A value too wide for its field by one to four
// positions is printed whole behind a "%"; five or more positions too wide it is printed as "%",
// an optional "-" and a scientific form of the value as rounded for the field: at most seven
// significant digits rounded half up, trailing zeros dropped, "E", the exponent's sign and at least
// two exponent digits ("%1.234568E+10", "%-1E+20").  Infinities and NaN, which the programs never
// print, come out as "%INF", "%-INF" and "%NAN" in place of the whole field.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "console/model/text_screen.h"

namespace console {

// True when `picture` holds at least one numeric field.
bool hasNumericField(std::string_view picture);

// The characters that printing `values` through `picture` writes.  A picture without a numeric
// field yields its literals once, whatever the values.
std::string formatUsing(std::string_view picture, std::span<const double> values);
// formatUsing, appended to `out` (lets a caller reuse one buffer).
void appendUsing(std::string& out, std::string_view picture, std::span<const double> values);

// Writes formatUsing(...) at the cursor, character by character, without the fit rule.  A picture
// without a numeric field is a programming error: "Illegal function call" through fatalStop.
void printUsingValues(Console& console, std::string_view picture, std::span<const double> values);
// printUsingValues, then one line break.
void printUsingLineValues(Console& console, std::string_view picture,
                          std::span<const double> values);

// The programs' form: any integer or real values, each widened to double.
template <class... Values>
void printUsing(Console& console, std::string_view picture, Values... values) {
  const std::array<double, sizeof...(Values)> list{static_cast<double>(values)...};
  printUsingValues(console, picture, list);
}
template <class... Values>
void printUsingLine(Console& console, std::string_view picture, Values... values) {
  const std::array<double, sizeof...(Values)> list{static_cast<double>(values)...};
  printUsingLineValues(console, picture, list);
}

}  // namespace console
