#include "console/graphics/kitty_encoder.h"

#include <algorithm>
#include <optional>

#include "console/terminal/escape_sequences.h"

namespace console {

namespace {

constexpr char base64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

void appendBase64(const std::uint8_t* data, std::size_t size, std::string& out) {
  out.reserve(out.size() + (size + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const std::uint32_t group = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) |
                                std::uint32_t{data[i + 2]};
    out.push_back(base64Alphabet[(group >> 18) & 63]);
    out.push_back(base64Alphabet[(group >> 12) & 63]);
    out.push_back(base64Alphabet[(group >> 6) & 63]);
    out.push_back(base64Alphabet[group & 63]);
  }
  const std::size_t left = size - i;
  if (left > 0) {
    std::uint32_t group = std::uint32_t{data[i]} << 16;
    if (left == 2) group |= std::uint32_t{data[i + 1]} << 8;
    out.push_back(base64Alphabet[(group >> 18) & 63]);
    out.push_back(base64Alphabet[(group >> 12) & 63]);
    out.push_back(left == 2 ? base64Alphabet[(group >> 6) & 63] : '=');
    out.push_back('=');
  }
}

void appendKittyPng(const std::string& png, const KittyPlacement& placement, std::string& out) {
  std::string payload;
  appendBase64(reinterpret_cast<const std::uint8_t*>(png.data()), png.size(), payload);
  std::string control = "a=T,f=100,i=" + std::to_string(placement.imageId) + ",p=1,q=2,C=1";
  if (placement.columns > 0 && placement.rows > 0) {
    control += ",c=" + std::to_string(placement.columns) + ",r=" + std::to_string(placement.rows);
  }
  // Every chunk but the last carries a multiple of four characters, as base64 requires; only the
  // first carries the keys, the others just m.  A transmission of one chunk leaves m out, as its
  // default 0 means the last chunk.
  std::size_t at = 0;
  bool first = true;
  do {
    const std::size_t length = std::min(kittyChunkBytes, payload.size() - at);
    const bool more = at + length < payload.size();
    std::string keys = first ? control : std::string();
    if (!first || more) {
      if (first) keys += ',';
      keys += more ? "m=1" : "m=0";
    }
    out += kittyGraphicsCommand(keys, std::string_view(payload).substr(at, length));
    at += length;
    first = false;
  } while (at < payload.size());
}

std::string kittyDeleteImage(int imageId) {
  return kittyGraphicsCommand("a=d,d=I,i=" + std::to_string(imageId) + ",q=2");
}

std::string kittyDeleteAllImages() { return kittyGraphicsCommand("a=d,d=A,q=2"); }

std::string kittyQuery(int imageId) {
  return kittyGraphicsCommand("i=" + std::to_string(imageId) + ",s=1,v=1,a=q,t=d,f=24", "AAAA");
}

bool isKittyQueryOk(std::string_view reply, int imageId) {
  // ESC _ G i=<id>[,...] ; OK ESC \  (an error carries a code instead of OK).
  const std::optional<KittyReply> parsed = parseKittyReply(reply);
  if (!parsed) return false;
  const std::string_view keys = parsed->keys;
  const std::string_view message = parsed->message;
  const std::string idKey = "i=" + std::to_string(imageId);
  bool idMatches = false;
  std::size_t start = 0;
  while (start <= keys.size()) {
    std::size_t comma = keys.find(',', start);
    if (comma == std::string_view::npos) comma = keys.size();
    if (keys.substr(start, comma - start) == idKey) idMatches = true;
    start = comma + 1;
  }
  return idMatches && message == "OK";
}

}  // namespace console
