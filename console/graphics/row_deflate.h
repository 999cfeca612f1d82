// The zlib stream of a picture's rows: deflate blocks whose matches are chosen for the fewest
// bits under the blocks' own Huffman codes, the row above always among the matches tried.
// Pictures of a few colours repeat the row above for long stretches and compress far tighter so
// than under zlib's greedy matching.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace console {

// The zlib stream (deflate, with its header and Adler-32 check) of `size` bytes that hold rows of
// `rowLength` bytes each; rowLength only guides the search for matches.
std::string rowDeflate(const std::uint8_t* data, std::size_t size, std::size_t rowLength);

}  // namespace console
