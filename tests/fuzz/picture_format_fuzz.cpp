// Prints arbitrary values through arbitrary pictures.  Besides not crashing: a picture without a
// numeric field gives its literals alone, whatever the values, and one with a field never gives
// an empty text for a value (every field prints something).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "console/model/picture_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte: how many values (0 to 3), each the next 8 bytes as a double; then the picture.
  if (size == 0) return 0;
  std::size_t count = data[0] % 4;
  std::size_t at = 1;
  std::vector<double> values;
  for (; count > 0 && at + sizeof(double) <= size; --count, at += sizeof(double)) {
    double value = 0;
    std::memcpy(&value, data + at, sizeof value);
    values.push_back(value);
  }
  const std::string_view picture(reinterpret_cast<const char*>(data + at), size - at);
  const std::string text = console::formatUsing(picture, std::span<const double>(values));
  if (!console::hasNumericField(picture)) {
    if (text != console::formatUsing(picture, {})) std::abort();
  } else if (!values.empty() && text.empty()) {
    std::abort();
  }
  return 0;
}
