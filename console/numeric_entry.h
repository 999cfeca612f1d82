// Prompted entry of a number: the line editor with its keys and insert flag, the echo of the
// buffer from the entry position, and the conversion of the finished line to a double.
#pragma once

#include <string>
#include <string_view>

#include "console/text_screen.h"

namespace console {

// Shows `prompt` at the cursor (no fit rule), lets the user edit a line until Enter and returns its
// value.  Stops the program with "Overflow", "Type mismatch" or the break report where the line
// or the keys call for it.
double inputNumber(Console& console, std::string_view prompt);
double inputNumber(std::string_view prompt);

}  // namespace console
