// Feeds arbitrary lines to the number reader.  Besides not crashing, every reading must be a
// finite double without a negative zero (0 on a fault), and a plain decimal number of at most 18
// significant digits must read exactly as strtod reads it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/model/number_reader.h"

namespace {

// Whether `text` is [+-]digits[.digits][E[+-]digits] with a short exponent and at most 18
// significant digits, so that strtod and the reader must agree.
bool isPlainDecimal(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  int digits = 0;
  int significant = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      ++digits;
      if (significant > 0 || c != '0') ++significant;
    } else {
      break;
    }
  }
  if (digits == 0 || significant > console::significantDigits) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponentStart = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == exponentStart || i - exponentStart > 4) return false;
  }
  return i == text.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const console::NumberReading reading = console::readNumber(text);
  if (!std::isfinite(reading.value)) std::abort();
  if (reading.value == 0.0 && std::signbit(reading.value)) std::abort();
  if (reading.fault != console::NumberFault::none && reading.value != 0.0) std::abort();

  if (isPlainDecimal(text)) {
    const std::string copy(text);
    const double expected = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(expected)) {
      if (reading.fault != console::NumberFault::overflow) std::abort();
    } else if (reading.fault != console::NumberFault::none || reading.value != expected) {
      std::abort();
    }
  }
  return 0;
}
