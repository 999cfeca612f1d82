// Feeds arbitrary terminal bytes to the key decoder, cut into reads at places the input chooses,
// and checks that every key it gives is a text pollKey may return (one character, or 0 and a
// scan code) and that the same bytes decode the same whether they come whole or cut.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "console/terminal/key_decoder.h"

namespace {

using console::DecodedInput;
using console::KeyDecoder;

std::vector<DecodedInput> decode(std::string_view bytes, const std::vector<std::size_t>& cuts,
                                 bool replyOwed) {
  KeyDecoder decoder;
  std::vector<DecodedInput> out;
  // All reads arrive within one millisecond of each other, so no time-out splits a sequence.
  const KeyDecoder::Clock::time_point start{};
  if (replyOwed) decoder.expectReplyUntil(start + std::chrono::milliseconds(500));
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    decoder.feed(bytes.substr(from, cut - from), start, out);
    from = cut;
  }
  decoder.feed(bytes.substr(from), start, out);
  decoder.expire(start + std::chrono::seconds(5), out);
  return out;
}

// Whether an Escape is followed by a byte that Alt with it makes one key when the two end a read.
bool escapeBeforeAnAltKey(std::string_view bytes) {
  static constexpr std::string_view altKeys = "1234567890-=!@#$%&*()+{};:'\"`~\\|,<.>/?";
  for (std::size_t at = 1; at < bytes.size(); ++at) {
    if (bytes[at - 1] == '\x1b' && altKeys.find(bytes[at]) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses where the reads are cut, and (its top bit) whether a reply is owed.
  const unsigned step = (data[0] & 0x7f) % 7 + 1;
  const bool replyOwed = (data[0] & 0x80) != 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::size_t> cuts;
  for (std::size_t cut = step; cut < bytes.size(); cut += step) cuts.push_back(cut);

  const auto whole = decode(bytes, {}, replyOwed);
  for (const auto& input : whole) {
    if (input.kind != DecodedInput::Kind::key) continue;
    const bool character = input.text.size() == 1 && input.text[0] != '\0';
    const bool special = input.text.size() == 2 && input.text[0] == '\0';
    if (!character && !special) std::abort();
  }
  // Where the reads are cut changes nothing, but for the one pairing that depends on it: an
  // Escape and a digit or punctuation key are Alt and that key only where the two end a read.
  if (!escapeBeforeAnAltKey(bytes) && decode(bytes, cuts, replyOwed) != whole) std::abort();
  return 0;
}
