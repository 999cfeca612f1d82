// A small zlib-format compressor for pictures: one deflate block with the fixed codes, matching
// only against the previous pixel and the pixel above.  Enough for flat-coloured charts, where
// nearly every byte repeats one of the two; not a general-purpose compressor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace console {

// Appends the zlib stream (RFC 1950 around RFC 1951) of `size` bytes at `data` to `out`.
// `pixelBytes` and `rowBytes` are the distances a match may reach back (one pixel, one row);
// any values from 1 to 32768 give a valid stream.
void appendZlibStream(const std::uint8_t* data, std::size_t size, std::size_t pixelBytes,
                      std::size_t rowBytes, std::string& out);

}  // namespace console
