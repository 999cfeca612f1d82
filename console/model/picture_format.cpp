#include "console/model/picture_format.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace console {

namespace {

// One numeric field: picture[start, end), `before` positions before the point, `after` behind it.
struct Field {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t before = 0;
  std::size_t after = 0;
  bool point = false;
};

std::size_t skipHashes(std::string_view picture, std::size_t from) {
  while (from < picture.size() && picture[from] == '#') ++from;
  return from;
}

// The first numeric field that starts at or after `from`.
std::optional<Field> findField(std::string_view picture, std::size_t from) {
  for (std::size_t i = from; i < picture.size(); ++i) {
    if (picture[i] == '#') {
      Field field;
      field.start = i;
      std::size_t j = skipHashes(picture, i);
      field.before = j - i;
      if (j < picture.size() && picture[j] == '.') {
        field.point = true;
        const std::size_t decimalsEnd = skipHashes(picture, j + 1);
        field.after = decimalsEnd - (j + 1);
        j = decimalsEnd;
      }
      field.end = j;
      return field;
    }
    if (picture[i] == '.' && i + 1 < picture.size() && picture[i + 1] == '#') {
      Field field;
      field.start = i;
      field.point = true;
      field.end = skipHashes(picture, i + 1);
      field.after = field.end - (i + 1);
      return field;
    }
  }
  return std::nullopt;
}

// A non-negative decimal number 0.d1d2...dn x 10^pointAt, its digits as characters, the first one
// not '0'; count 0 is zero.  The largest double has 309 integer digits; one more for a carry.
struct Decimal {
  std::array<char, 320> digits;
  int count = 0;
  int pointAt = 0;

  void dropTrailingZeros() {
    while (count > 0 && digits[count - 1] == '0') --count;
  }
  // Keeps the first `keep` digits (0 <= keep < count) and rounds half up on the digit behind them.
  void roundToDigits(int keep) {
    const bool up = digits[keep] >= '5';
    count = keep;
    if (up) {
      int i = count - 1;
      while (i >= 0 && digits[i] == '9') --i;
      if (i < 0) {
        // All nines (or nothing kept): the carry makes a new leading 1.
        digits[0] = '1';
        count = 1;
        ++pointAt;
        return;
      }
      ++digits[i];
      count = i + 1;
    }
    dropTrailingZeros();
  }
  char digitAt(long long index) const {
    return index >= 0 && index < count ? digits[static_cast<std::size_t>(index)] : '0';
  }
};

// std::to_chars of a double in scientific or fixed notation with `precision` digits.  Where the
// standard library lacks it (some WebAssembly builds), the C library's printf, which prints the
// exact decimal digits too.
char* formatDouble(char* first, char* last, double value, bool scientific, int precision) {
#if defined(__cpp_lib_to_chars)
  return std::to_chars(first, last, value,
                       scientific ? std::chars_format::scientific : std::chars_format::fixed,
                       precision)
      .ptr;
#else
  const int written = std::snprintf(first, static_cast<std::size_t>(last - first),
                                    scientific ? "%.*e" : "%.*f", precision, value);
  return first + std::min<std::ptrdiff_t>(written, last - first - 1);
#endif
}

constexpr double twoTo64 = 18446744073709551616.0;

// Whether the exact value of `magnitude` is at least the tie point formed by its first 16
// significant digits and a 5, given that its 17-digit rounding ends in that 5.  The 17-digit
// rounding leaves the value within half a unit of the tie point, so the exact 17th digit is 5 at or
// above the tie and 4 below it.  Precision 780 prints every double exactly (at most 767
// significant digits), so nothing is rounded on the way.
bool exactValueReachesTie(double magnitude) {
  std::array<char, 800> text;
  formatDouble(text.data(), text.data() + text.size(), magnitude, true, 780);
  // text: d '.' d2..d781 'e' ...; the 17th significant digit is text[17].
  return text[17] >= '5';
}

// |value| as the 16-digit form: 16 significant digits rounded half up on the exact decimal
// digits; integers exactly, whatever their length.  `magnitude` is finite and positive.
void sixteenDigitForm(double magnitude, Decimal& decimal) {
  if (magnitude < twoTo64 && magnitude == std::floor(magnitude)) {
    const auto whole = static_cast<std::uint64_t>(magnitude);
    const auto result =
        std::to_chars(decimal.digits.data(), decimal.digits.data() + decimal.digits.size(), whole);
    decimal.count = static_cast<int>(result.ptr - decimal.digits.data());
    decimal.pointAt = decimal.count;
    decimal.dropTrailingZeros();
    return;
  }
  if (magnitude >= twoTo64) {
    // Every double this large is an integer; fixed notation without decimals is exact.
    const char* end = formatDouble(
        decimal.digits.data(), decimal.digits.data() + decimal.digits.size(), magnitude, false, 0);
    decimal.count = static_cast<int>(end - decimal.digits.data());
    decimal.pointAt = decimal.count;
    decimal.dropTrailingZeros();
    return;
  }
  // 17 significant digits, correctly rounded: "d.dddddddddddddddde-XX".
  std::array<char, 32> text;
  const char* textEnd = formatDouble(text.data(), text.data() + text.size(), magnitude, true, 16);
  decimal.digits[0] = text[0];
  for (int i = 1; i < 17; ++i) decimal.digits[static_cast<std::size_t>(i)] = text[i + 1];
  int exponent = 0;
  const char* exponentText = text.data() + 19;  // the sign behind "e"
  const bool negativeExponent = *exponentText == '-';
  std::from_chars(exponentText + 1, textEnd, exponent);
  if (negativeExponent) exponent = -exponent;
  decimal.count = 17;
  decimal.pointAt = exponent + 1;
  // The 17-digit rounding decides the 16th digit unless it produced exactly the tie digit 5;
  // then the exact value decides, and a true tie goes up.
  if (decimal.digits[16] == '5') {
    decimal.digits[16] = exactValueReachesTie(magnitude) ? '5' : '4';
  }
  decimal.roundToDigits(16);
}

// Rounds half up to `decimals` places behind the point.
void roundToDecimals(Decimal& decimal, std::size_t decimals) {
  const long long keep = static_cast<long long>(decimal.pointAt) + static_cast<long long>(decimals);
  if (keep >= decimal.count) return;
  if (keep < 0) {
    // The first digit dropped is an implicit 0: the number rounds to zero.
    decimal.count = 0;
    decimal.pointAt = 0;
    return;
  }
  decimal.roundToDigits(static_cast<int>(keep));
  if (decimal.count == 0) decimal.pointAt = 0;
}

void appendExponentForm(std::string& out, Decimal decimal) {
  constexpr int significantDigits = 7;
  if (decimal.count > significantDigits) decimal.roundToDigits(significantDigits);
  out += decimal.digits[0];
  if (decimal.count > 1) {
    out += '.';
    out.append(decimal.digits.data() + 1, static_cast<std::size_t>(decimal.count - 1));
  }
  const int exponent = decimal.pointAt - 1;
  out += 'E';
  out += exponent < 0 ? '-' : '+';
  const int size = exponent < 0 ? -exponent : exponent;
  if (size < 10) out += '0';
  std::array<char, 8> text;
  const auto result = std::to_chars(text.data(), text.data() + text.size(), size);
  out.append(text.data(), result.ptr);
}

void appendValue(std::string& out, double value, const Field& field) {
  if (std::isnan(value)) {
    out += "%NAN";
    return;
  }
  const bool negative = value < 0;  // a negative zero counts as zero
  if (std::isinf(value)) {
    out += negative ? "%-INF" : "%INF";
    return;
  }
  Decimal decimal;
  const double magnitude = std::fabs(value);
  if (magnitude != 0) {
    sixteenDigitForm(magnitude, decimal);
    roundToDecimals(decimal, field.after);
  }
  const long long k = decimal.count > 0 && decimal.pointAt > 0 ? decimal.pointAt : 0;
  const long long s = negative ? 1 : 0;
  const long long before = static_cast<long long>(field.before);
  const long long excess = k + s - before;

  if (excess >= 5) {
    out += '%';
    if (negative) out += '-';
    appendExponentForm(out, decimal);
    return;
  }
  if (excess > 0) {
    out += '%';
    if (negative) out += '-';
  } else {
    long long blanks = before - k - s;
    const bool leadingZero = k == 0 && blanks >= 1;
    if (leadingZero) --blanks;
    out.append(static_cast<std::size_t>(blanks), ' ');
    if (negative) out += '-';
    if (leadingZero) out += '0';
  }
  for (long long i = 0; i < k; ++i) out += decimal.digitAt(i);
  if (field.point) {
    out += '.';
    for (std::size_t j = 0; j < field.after; ++j) {
      out += decimal.digitAt(static_cast<long long>(decimal.pointAt) + static_cast<long long>(j));
    }
  }
}

}  // namespace

bool hasNumericField(std::string_view picture) { return findField(picture, 0).has_value(); }

void appendUsing(std::string& out, std::string_view picture, std::span<const double> values) {
  const std::optional<Field> first = findField(picture, 0);
  if (!first) {
    // Nothing to put a value in; starting over would never end.
    out += picture;
    return;
  }
  out.append(picture.substr(0, first->start));
  Field field = *first;
  for (std::size_t i = 0; i < values.size(); ++i) {
    appendValue(out, values[i], field);
    const std::optional<Field> next = findField(picture, field.end);
    if (next) {
      out.append(picture.substr(field.end, next->start - field.end));
      field = *next;
    } else {
      out.append(picture.substr(field.end));
      if (i + 1 < values.size()) {
        out.append(picture.substr(0, first->start));
        field = *first;
      }
    }
  }
}

std::string formatUsing(std::string_view picture, std::span<const double> values) {
  std::string out;
  appendUsing(out, picture, values);
  return out;
}

void printUsingValues(Console& console, std::string_view picture, std::span<const double> values) {
  if (!hasNumericField(picture)) console.fatalStop("Illegal function call", "printUsing");
  // One buffer for the thread: the programs print pictures in tight loops.
  thread_local std::string buffer;
  buffer.clear();
  appendUsing(buffer, picture, values);
  console.writeCharacters(buffer);
}

void printUsingLineValues(Console& console, std::string_view picture,
                          std::span<const double> values) {
  printUsingValues(console, picture, values);
  console.lineBreak();
}

}  // namespace console
