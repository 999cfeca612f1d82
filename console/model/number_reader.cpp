#include "console/model/number_reader.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace console {

namespace {

constexpr int endOfText = -1;

bool isLeadingBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool isInnerBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
int upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// Walks the text; `peek` skips the blanks that a decimal number ignores wherever they stand.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  int peek() {
    while (position_ < text_.size() && isInnerBlank(text_[position_])) ++position_;
    return raw();
  }
  // The character at the position, blanks included.
  int raw() const {
    return position_ < text_.size() ? static_cast<unsigned char>(text_[position_]) : endOfText;
  }
  void advance() { ++position_; }
  void skipLeadingBlanks() {
    while (position_ < text_.size() && isLeadingBlank(text_[position_])) ++position_;
  }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

NumberReading fault(NumberFault kind) { return NumberReading{0.0, kind}; }

// A type character after the number (blanks before it ignored): "%" and "&" demand a number
// written with digits only inside the 16- or 32-bit range; "!" and "#" change nothing.
NumberReading applyTypeCharacter(Scanner& scanner, double value, bool digitsOnly) {
  const int type = scanner.peek();
  if (type == '%' && (!digitsOnly || value < -32768.0 || value > 32767.0)) {
    return fault(NumberFault::typeMismatch);
  }
  if (type == '&' && (!digitsOnly || value < -2147483648.0 || value > 2147483647.0)) {
    return fault(NumberFault::typeMismatch);
  }
  return NumberReading{value == 0.0 ? 0.0 : value, NumberFault::none};
}

int digitValue(int c, int base) {
  int value = base;
  if (isDigit(c)) {
    value = c - '0';
  } else if (upper(c) >= 'A' && upper(c) <= 'F') {
    value = upper(c) - 'A' + 10;
  }
  return value < base ? value : -1;
}

// After "&": "H" and hexadecimal digits, "O" and octal digits, or octal digits directly.  Blanks
// end the number.
NumberReading readBasedNumber(Scanner& scanner) {
  int base = 8;
  if (upper(scanner.raw()) == 'H') {
    base = 16;
    scanner.advance();
  } else if (upper(scanner.raw()) == 'O') {
    scanner.advance();
  }
  constexpr std::uint64_t largest32 = 0xFFFFFFFFu;
  std::uint64_t magnitude = 0;
  bool tooLarge = false;
  for (int digit = digitValue(scanner.raw(), base); digit >= 0;
       digit = digitValue(scanner.raw(), base)) {
    // Once past 32 bits the number can only be an overflow; stop growing so nothing wraps.
    if (!tooLarge) magnitude = magnitude * static_cast<std::uint64_t>(base) + digit;
    if (magnitude > largest32) tooLarge = true;
    scanner.advance();
  }
  if (tooLarge) return fault(NumberFault::overflow);
  std::int64_t value = static_cast<std::int64_t>(magnitude);
  if (magnitude <= 0xFFFF) {
    if (value >= 0x8000) value -= 0x10000;
  } else if (value >= 0x80000000LL) {
    value -= 0x100000000LL;
  }
  return applyTypeCharacter(scanner, static_cast<double>(value), true);
}

// A '+' or '-' where the scanner stands, taken: whether it was '-'.
bool takeSign(Scanner& scanner) {
  if (scanner.peek() != '+' && scanner.peek() != '-') return false;
  const bool negative = scanner.peek() == '-';
  scanner.advance();
  return negative;
}

// A decimal number's mantissa: digits x 10^exponent, `digits` holding the first significant ones.
struct Mantissa {
  std::string digits;
  std::int64_t exponent = 0;
  bool anyDigit = false;
  bool point = false;
};

Mantissa readMantissa(Scanner& scanner) {
  Mantissa m;
  for (int c = scanner.peek(); isDigit(c) || (c == '.' && !m.point); c = scanner.peek()) {
    scanner.advance();
    if (c == '.') {
      m.point = true;
      continue;
    }
    m.anyDigit = true;
    if (m.digits.empty() && c == '0') {
      if (m.point) --m.exponent;
    } else if (m.digits.size() < static_cast<std::size_t>(significantDigits)) {
      m.digits += static_cast<char>(c);
      if (m.point) --m.exponent;
    } else if (!m.point) {
      ++m.exponent;
    }
  }
  return m;
}

// The exponent after E or D (sign and digits), once the letter is taken.
std::int64_t readExponent(Scanner& scanner) {
  const bool negative = takeSign(scanner);
  // Far beyond any double's range the exact figure no longer matters; capping it keeps a long run
  // of exponent digits from overflowing the count.
  constexpr std::int64_t exponentCap = 1'000'000;
  std::int64_t written = 0;
  for (int c = scanner.peek(); isDigit(c); c = scanner.peek()) {
    scanner.advance();
    if (written < exponentCap) written = written * 10 + (c - '0');
  }
  return negative ? -written : written;
}

NumberReading readDecimalNumber(Scanner& scanner) {
  const bool negative = takeSign(scanner);
  Mantissa m = readMantissa(scanner);
  // A lone sign or point is no number.
  if (!m.anyDigit) return NumberReading{};

  bool exponentWritten = false;
  if (const int letter = upper(scanner.peek()); letter == 'E' || letter == 'D') {
    exponentWritten = true;
    scanner.advance();
    m.exponent += readExponent(scanner);
  }

  double value = 0.0;
  if (!m.digits.empty()) {
    const std::int64_t leadingExponent =
        m.exponent + static_cast<std::int64_t>(m.digits.size()) - 1;
    if (leadingExponent > 400) return fault(NumberFault::overflow);
    if (leadingExponent >= -400) {
      // Digits without a point are read the same in every locale; strtod rounds correctly.
      const std::string decimal = m.digits + "e" + std::to_string(m.exponent);
      value = std::strtod(decimal.c_str(), nullptr);
      if (std::isinf(value)) return fault(NumberFault::overflow);
    }
  }
  if (negative) value = -value;
  return applyTypeCharacter(scanner, value, !m.point && !exponentWritten);
}

}  // namespace

NumberReading readNumber(std::string_view text) {
  Scanner scanner(text);
  scanner.skipLeadingBlanks();
  if (scanner.raw() == '&') {
    scanner.advance();
    return readBasedNumber(scanner);
  }
  return readDecimalNumber(scanner);
}

}  // namespace console
