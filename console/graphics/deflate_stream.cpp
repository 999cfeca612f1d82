/*
 * Turns bytes into a zlib stream in one greedy pass. At each position it measures the repeat at
 * two fixed distances and emits the longer as a length and distance pair, or the byte itself when
 * neither is long enough. BitWriter packs these fields of varying width into the caller's string,
 * so they must be written in stream order, and flushed before the checksum bytes are appended
 * directly.
 */
#include "console/graphics/deflate_stream.h"

#include <algorithm>
#include <array>

namespace console {

namespace {

constexpr std::size_t minimumMatch = 3;
constexpr std::size_t maximumMatch = 258;
constexpr std::size_t window = 32768;

// Entry l belongs to symbol 257 + l: the shortest length it covers, and below it the number of
// extra bits that select a longer one. The distance tables work the same way.
constexpr std::array<int, 29> lengthBase{3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                         15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                         67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> lengthExtra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<int, 30> distanceBase{
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<int, 30> distanceExtra{0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Fewer than 8 bits wait in the buffer between calls. The string is held by reference and must
// outlive the writer.
class BitWriter {
 public:
  explicit BitWriter(std::string& out) : out_(out) {}
  // Data fields go least significant bit first.
  void bits(std::uint32_t value, int count) {
    // The value must fit in `count` bits; higher ones would be mixed into the fields that follow.
    buffer_ |= static_cast<std::uint64_t>(value) << filled_;
    filled_ += count;
    while (filled_ >= 8) {
      out_.push_back(static_cast<char>(buffer_ & 0xFF));
      buffer_ >>= 8;
      filled_ -= 8;
    }
  }
  // Huffman codes go most significant bit first.
  void code(std::uint32_t value, int length) {
    // Reversing lets bits() send the code's top bit first: 110 of length 3 becomes 011.
    std::uint32_t reversed = 0;
    for (int i = 0; i < length; ++i) reversed |= ((value >> i) & 1u) << (length - 1 - i);
    bits(reversed, length);
  }
  void flush() {
    // Zero bits fill up the last byte; on a byte boundary nothing is added.
    if (filled_ > 0) bits(0, 8 - filled_);
  }

 private:
  std::string& out_;
  std::uint64_t buffer_ = 0;
  int filled_ = 0;
};

// The fixed literal/length code of RFC 1951, 3.2.6.
void writeSymbol(BitWriter& writer, int symbol) {
  if (symbol < 144) {
    writer.code(static_cast<std::uint32_t>(0x30 + symbol), 8);
  } else if (symbol < 256) {
    writer.code(static_cast<std::uint32_t>(0x190 + symbol - 144), 9);
  } else if (symbol < 280) {
    writer.code(static_cast<std::uint32_t>(symbol - 256), 7);
  } else {
    writer.code(static_cast<std::uint32_t>(0xC0 + symbol - 280), 8);
  }
}

void writeMatch(BitWriter& writer, int length, int distance) {
  // Searching down from the top gives 258 its own entry without extra bits. Length 20 stops at
  // base 19, entry 12: symbol 269, then 1 in two extra bits. The search ends because a match is
  // never shorter than 3, the first base.
  int l = 28;
  while (lengthBase[static_cast<std::size_t>(l)] > length) --l;
  writeSymbol(writer, 257 + l);
  writer.bits(static_cast<std::uint32_t>(length - lengthBase[static_cast<std::size_t>(l)]),
              lengthExtra[static_cast<std::size_t>(l)]);
  // Distance 100 stops at base 97, entry 13: code 13, then 3 in five extra bits.
  int d = 29;
  while (distanceBase[static_cast<std::size_t>(d)] > distance) --d;
  writer.code(static_cast<std::uint32_t>(d), 5);
  writer.bits(static_cast<std::uint32_t>(distance - distanceBase[static_cast<std::size_t>(d)]),
              distanceExtra[static_cast<std::size_t>(d)]);
}

std::size_t matchLength(const std::uint8_t* data, std::size_t size, std::size_t at,
                        std::size_t distance) {
  // A distance reaching back before the first byte counts as no match, as for the row above while
  // still in the first row.
  if (distance == 0 || distance > at || distance > window) return 0;
  const std::size_t limit = std::min(maximumMatch, size - at);
  // The match may overlap its own source: in ten equal bytes, distance 1 from the second byte
  // gives length 9.
  std::size_t length = 0;
  while (length < limit && data[at + length] == data[at + length - distance]) ++length;
  return length;
}

std::uint32_t adler32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  while (size > 0) {
    // 5552 bytes is the most that can be summed before b may overflow 32 bits.
    const std::size_t block = std::min<std::size_t>(size, 5552);
    for (std::size_t i = 0; i < block; ++i) {
      a += data[i];
      b += a;
    }
    a %= 65521;
    b %= 65521;
    data += block;
    size -= block;
  }
  return (b << 16) | a;
}

}  // namespace

void appendZlibStream(const std::uint8_t* data, std::size_t size, std::size_t pixelBytes,
                      std::size_t rowBytes, std::string& out) {
  // CMF 0x78: deflate with a 32 KiB window; FLG 0x01 makes the pair a multiple of 31.
  out.push_back(static_cast<char>(0x78));
  out.push_back(static_cast<char>(0x01));
  BitWriter writer(out);
  writer.bits(1, 1);  // the final block
  writer.bits(1, 2);  // compressed with the fixed codes
  std::size_t at = 0;
  while (at < size) {
    const std::size_t besidePixel = matchLength(data, size, at, pixelBytes);
    const std::size_t abovePixel = matchLength(data, size, at, rowBytes);
    const std::size_t best = std::max(besidePixel, abovePixel);
    // Shorter repeats have no length symbol, so they go out as literals.
    if (best >= minimumMatch) {
      writeMatch(writer, static_cast<int>(best),
                 static_cast<int>(besidePixel >= abovePixel ? pixelBytes : rowBytes));
      at += best;
    } else {
      writeSymbol(writer, data[at]);
      ++at;
    }
  }
  // The end-of-block symbol is needed even when there was no input.
  writeSymbol(writer, 256);
  writer.flush();
  const std::uint32_t checksum = adler32(data, size);
  // The checksum covers the uncompressed bytes and goes high byte first, unlike the bit fields
  // before it.
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((checksum >> shift) & 0xFF));
  }
}

}  // namespace console
