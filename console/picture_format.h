// Numbers printed through pictures such as ":###.#%" or "#:####  #:####": the field rules, the
// decimal rounding of the 16-digit form, the leading zero, the sign, the "%" of a number too wide,
// a picture that starts over and the fields left without a value.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "console/text_screen.h"

namespace console {

// The characters that printing `values` through `picture` writes.
std::string formatUsing(std::string_view picture, std::span<const double> values);

// Writes formatUsing(...) at the cursor, character by character, without the fit rule.
void printUsingValues(Console& console, std::string_view picture, std::span<const double> values);
// printUsingValues, then one line break.
void printUsingLineValues(Console& console, std::string_view picture,
                          std::span<const double> values);

// The programs' form: any integer or real values, each widened to double.
template <class... Values>
void printUsing(std::string_view picture, Values... values) {
  const double list[] = {static_cast<double>(values)...};
  printUsingValues(theConsole(), picture, list);
}
template <class... Values>
void printUsingLine(std::string_view picture, Values... values) {
  const double list[] = {static_cast<double>(values)...};
  printUsingLineValues(theConsole(), picture, list);
}

}  // namespace console
