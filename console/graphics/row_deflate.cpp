#include "console/graphics/row_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

namespace console {

namespace {

constexpr int minMatch = 3;
constexpr int maxMatch = 258;
constexpr std::size_t window = 32768;
constexpr int endOfBlock = 256;
constexpr int literalLengthCodes = 286;
constexpr int distanceCodes = 30;
// The earlier strings of the same three bytes tried at each position, and the match length past
// which no other is looked for.  Text in a picture repeats its glyphs' rows far back along chains
// of mostly blank strings, which take many steps to reach.
constexpr int chainSteps = 48;
constexpr int niceLength = 32;
// The parse is chosen again this often, each time under the costs of the one before.
constexpr int passes = 2;
// Match lengths tried at every position up to this; longer ones only where they end at the start
// of another match or at the end of their own.
constexpr std::size_t everyLengthUpTo = 3;
// The steps are cut into blocks with codes of their own where that saves bits: tried every few
// rows, and again inside each part, to at most four blocks.
constexpr std::size_t rowsBetweenCuts = 8;
constexpr int deepestSplit = 2;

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
// The order in which the code lengths of the code-length code are sent.
constexpr std::array<int, 19> codeLengthOrder{16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                              11, 4,  12, 3, 13, 2, 14, 1, 15};

// The code of each match length, and of each distance as zlib finds it: distances up to 256
// directly, longer ones by their bits past the seventh.
struct CodeTables {
  std::array<std::uint8_t, maxMatch + 1> length{};
  std::array<std::uint8_t, 512> distance{};
};

constexpr CodeTables codeTables() {
  CodeTables tables;
  for (std::size_t code = 0; code < lengthBase.size(); ++code) {
    for (int length = lengthBase[code]; length <= maxMatch; ++length) {
      tables.length[static_cast<std::size_t>(length)] = static_cast<std::uint8_t>(code);
    }
  }
  for (std::size_t code = 0; code < distanceBase.size(); ++code) {
    for (int d = distanceBase[code]; d <= 256; ++d) {
      tables.distance[static_cast<std::size_t>(d - 1)] = static_cast<std::uint8_t>(code);
    }
    for (int d = std::max(distanceBase[code], 257); d <= 32768; d += 128) {
      tables.distance[256 + static_cast<std::size_t>((d - 1) >> 7)] =
          static_cast<std::uint8_t>(code);
    }
  }
  return tables;
}

constexpr CodeTables codeTable = codeTables();

int lengthCode(int length) { return codeTable.length[static_cast<std::size_t>(length)]; }

int distanceCode(int distance) {
  const auto d = static_cast<std::size_t>(distance - 1);
  return codeTable.distance[d < 256 ? d : 256 + (d >> 7)];
}

// A step of the parse: a literal (length 1, distance 0) or a match.
struct Step {
  std::uint16_t length = 0;
  std::uint16_t distance = 0;
};

// The matches tried at each position: the row above, the byte before, and the nearest earlier
// string of each greater length; matches[first[i]] up to matches[first[i + 1]] start at i.
struct MatchTable {
  std::vector<std::uint32_t> first;
  std::vector<Step> matches;
  std::vector<std::uint8_t> distanceCodes;  // of each match
  // The first position from each on where a parse may best change from one match to another:
  // where a match starts that goes on none at the position before, or from where a longest
  // match of the row above or the byte before reaches the end of its repeat.
  std::vector<std::uint32_t> nextStart;
};

// How far the bytes from each position repeat those `distance` before, up to maxMatch.
void findRepeats(const std::uint8_t* data, std::size_t size, std::size_t distance,
                 std::vector<std::uint16_t>& lengths) {
  lengths.assign(size + 1, 0);
  for (std::size_t i = size; i-- > distance;) {
    if (data[i] == data[i - distance]) {
      lengths[i] = static_cast<std::uint16_t>(std::min(maxMatch, lengths[i + 1] + 1));
    }
  }
}

// The cheapest known way to a position: its cost and its last step.
struct Way {
  float cost = std::numeric_limits<float>::infinity();
  Step last;
};

// Room for the work on one picture, kept from one to the next (a thread's own), so that each
// picture does not fault in megabytes of fresh memory.
struct Workspace {
  std::vector<std::uint16_t> run;      // repeat lengths of the byte before
  std::vector<std::uint16_t> up;       // and of the row above
  std::vector<std::int32_t> head;      // the last position of each hash of three bytes
  std::vector<std::int32_t> previous;  // the position before each with the same hash
  std::vector<std::uint8_t> turns;     // the positions nextStart finds
  MatchTable table;
  std::vector<Way> ways;
};

std::size_t commonLength(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
  std::size_t n = 0;
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// Whether a match at i of these repeat lengths (one distance) is where a parse may best change
// to it: where the repeat starts, or the first place from which a longest match reaches its end.
bool repeatTurns(const std::vector<std::uint16_t>& lengths, std::size_t i) {
  if (lengths[i] < minMatch) return false;
  return i == 0 || lengths[i - 1] == 0 || (lengths[i] == maxMatch && lengths[i + 1] < maxMatch);
}

// Whether the match at i of this distance goes on one at i - 1 that the search found.
bool foundBefore(const MatchTable& table, std::size_t i, std::uint16_t distance) {
  for (std::uint32_t k = table.first[i - 1]; k < table.first[i]; ++k) {
    if (table.matches[k].distance == distance) return true;
  }
  return false;
}

constexpr std::size_t hashSize = 1 << 15;

// Adds the matches at i found on the chain of earlier positions with the same hash, the
// nearest of each length past `longest`, and marks where one goes on none at i - 1.
void searchChain(const std::uint8_t* data, std::size_t size, std::size_t i, int longest,
                 Workspace& room) {
  MatchTable& table = room.table;
  const std::size_t hash =
      ((std::size_t{data[i]} << 10) ^ (std::size_t{data[i + 1]} << 5) ^ data[i + 2]) &
      (hashSize - 1);
  const std::size_t limit = std::min<std::size_t>(maxMatch, size - i);
  std::int32_t candidate = room.head[hash];
  for (int steps = 0; steps < chainSteps && candidate >= 0 && longest < niceLength; ++steps) {
    const auto from = static_cast<std::size_t>(candidate);
    const std::size_t distance = i - from;
    if (distance > window) break;
    // Only a longer match counts: one that differs at the length reached so far is none.
    const auto reached = static_cast<std::size_t>(longest);
    const int length = reached < limit && data[from + reached] != data[i + reached]
                           ? 0
                           : static_cast<int>(commonLength(data + i, data + from, limit));
    if (length > longest && length >= minMatch) {
      longest = length;
      const auto at = static_cast<std::uint16_t>(distance);
      table.matches.push_back({static_cast<std::uint16_t>(length), at});
      if (i == 0 || !foundBefore(table, i, at)) room.turns[i] = 1;
    }
    candidate = room.previous[from];
  }
  room.previous[i] = room.head[hash];
  room.head[hash] = static_cast<std::int32_t>(i);
}

void findMatches(const std::uint8_t* data, std::size_t size, std::size_t rowLength,
                 Workspace& room) {
  const std::vector<std::uint16_t>& run = room.run;
  const std::vector<std::uint16_t>& up = room.up;
  findRepeats(data, size, 1, room.run);
  findRepeats(data, size, rowLength, room.up);
  room.head.assign(hashSize, -1);
  room.previous.assign(size, -1);
  room.turns.assign(size + 1, 0);
  MatchTable& table = room.table;
  table.first.clear();
  table.matches.clear();
  table.first.reserve(size + 1);
  table.matches.reserve(3 * size);
  const bool rowsInWindow = rowLength <= window;
  for (std::size_t i = 0; i < size; ++i) {
    table.first.push_back(static_cast<std::uint32_t>(table.matches.size()));
    room.turns[i] = repeatTurns(run, i) || (rowsInWindow && repeatTurns(up, i)) ? 1 : 0;
    if (run[i] >= minMatch) table.matches.push_back({run[i], 1});
    if (up[i] >= minMatch && rowsInWindow) {
      table.matches.push_back({up[i], static_cast<std::uint16_t>(rowLength)});
    }
    if (i + minMatch <= size) searchChain(data, size, i, std::max(run[i], up[i]), room);
  }
  table.first.push_back(static_cast<std::uint32_t>(table.matches.size()));
  table.distanceCodes.clear();
  table.distanceCodes.reserve(table.matches.size());
  for (const Step& match : table.matches) {
    table.distanceCodes.push_back(static_cast<std::uint8_t>(distanceCode(match.distance)));
  }
  table.nextStart.assign(size + 1, static_cast<std::uint32_t>(size));
  for (std::size_t i = size; i-- > 0;) {
    table.nextStart[i] =
        room.turns[i] != 0 ? static_cast<std::uint32_t>(i) : table.nextStart[i + 1];
  }
}

// The bits of each symbol of a code, with its extra bits.
struct Costs {
  std::array<float, literalLengthCodes> literalLength{};
  std::array<float, distanceCodes> distance{};
  std::array<float, maxMatch + 1> length{};  // the whole cost of a match length
};

// Costs of -log2 of each symbol's share, as the last parse used them; symbols it did not use
// cost a little more than the rarest.
template <std::size_t N>
void entropyCosts(const std::array<std::uint32_t, N>& counts, std::array<float, N>& costs) {
  const double total = std::accumulate(counts.begin(), counts.end(), 0.0);
  const double whole = std::log2(std::max(total, 1.0));
  for (std::size_t s = 0; s < N; ++s) {
    costs[s] = static_cast<float>(counts[s] > 0 ? whole - std::log2(counts[s]) : whole + 2.0);
  }
}

// The costs the first parse goes by: those of deflate's fixed codes, but distances priced by
// their share of the matches found, so that the row above and the byte before are cheap at once.
Costs firstCosts(const MatchTable& table) {
  Costs costs;
  for (int s = 0; s < literalLengthCodes; ++s) {
    costs.literalLength[static_cast<std::size_t>(s)] = s < 144   ? 8.0F
                                                       : s < 256 ? 9.0F
                                                       : s < 280 ? 7.0F
                                                                 : 8.0F;
  }
  std::array<std::uint32_t, distanceCodes> found{};
  for (const std::uint8_t code : table.distanceCodes) ++found[code];
  entropyCosts(found, costs.distance);
  return costs;
}

void fillLengthCosts(Costs& costs) {
  for (int length = minMatch; length <= maxMatch; ++length) {
    const int code = lengthCode(length);
    costs.length[static_cast<std::size_t>(length)] =
        costs.literalLength[static_cast<std::size_t>(257 + code)] +
        static_cast<float>(lengthExtra[static_cast<std::size_t>(code)]);
  }
}

// The steps from the start to the end of the data whose costs add up to the least; `ways` is
// room for the way to each position.
std::vector<Step> cheapestParse(const std::uint8_t* data, std::size_t size, const MatchTable& table,
                                const Costs& costs, std::vector<Way>& ways) {
  ways.assign(size + 1, Way{});
  ways[0].cost = 0;
  const auto relax = [&ways](std::size_t to, float cost, Step step) {
    if (cost < ways[to].cost) ways[to] = {cost, step};
  };
  for (std::size_t i = 0; i < size; ++i) {
    const float here = ways[i].cost;
    relax(i + 1, here + costs.literalLength[data[i]], {1, 0});
    Step tried;
    float triedBits = 0;
    for (std::uint32_t m = table.first[i]; m < table.first[i + 1]; ++m) {
      const Step match = table.matches[m];
      const std::size_t code = table.distanceCodes[m];
      const float distanceBits = costs.distance[code] + static_cast<float>(distanceExtra[code]);
      // A match as long as the one before but dearer reaches nothing cheaper.
      if (match.length == tried.length && distanceBits >= triedBits) continue;
      tried = match;
      triedBits = distanceBits;
      const auto tryLength = [&](std::size_t length) {
        relax(i + length, here + costs.length[length] + distanceBits,
              {static_cast<std::uint16_t>(length), match.distance});
      };
      const std::size_t shortest = std::min<std::size_t>(match.length, everyLengthUpTo);
      for (std::size_t length = minMatch; length <= shortest; ++length) tryLength(length);
      if (match.length > shortest) {
        for (std::size_t at = table.nextStart[i + shortest + 1]; at < i + match.length;
             at = table.nextStart[at + 1]) {
          tryLength(at - i);
        }
        tryLength(match.length);
      }
    }
  }
  std::vector<Step> steps;
  for (std::size_t at = size; at > 0; at -= ways[at].last.length) steps.push_back(ways[at].last);
  std::reverse(steps.begin(), steps.end());
  return steps;
}

struct Counts {
  std::array<std::uint32_t, literalLengthCodes> literalLength{};
  std::array<std::uint32_t, distanceCodes> distance{};
};

// Steps begin to end of a parse, which stand for the bytes from `offset` on.
struct Range {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t offset = 0;
};

void countStep(Counts& counts, std::uint8_t byte, Step step, int times) {
  const auto add = [times](std::uint32_t& count) {
    count = static_cast<std::uint32_t>(static_cast<int>(count) + times);
  };
  if (step.distance == 0) {
    add(counts.literalLength[byte]);
  } else {
    add(counts.literalLength[static_cast<std::size_t>(257 + lengthCode(step.length))]);
    add(counts.distance[static_cast<std::size_t>(distanceCode(step.distance))]);
  }
}

// The symbols of a block of these steps, its end included.
Counts countSymbols(const std::uint8_t* data, const std::vector<Step>& steps, Range range) {
  Counts counts;
  for (std::size_t k = range.begin, at = range.offset; k < range.end; at += steps[k++].length) {
    countStep(counts, data[at], steps[k], 1);
  }
  ++counts.literalLength[endOfBlock];
  return counts;
}

// The depth of each leaf of a Huffman tree over `weights`, which ascend.
std::vector<int> treeDepths(const std::vector<std::uint64_t>& weights) {
  const std::size_t leaves = weights.size();
  std::vector<std::uint64_t> weight(weights);
  weight.resize(2 * leaves - 1);
  std::vector<std::size_t> parent(2 * leaves - 1, 0);
  std::size_t nextLeaf = 0;
  std::size_t nextJoined = leaves;
  const auto lightest = [&](std::size_t created) {
    if (nextLeaf < leaves && (nextJoined >= created || weight[nextLeaf] <= weight[nextJoined])) {
      return nextLeaf++;
    }
    return nextJoined++;
  };
  for (std::size_t node = leaves; node < 2 * leaves - 1; ++node) {
    const std::size_t a = lightest(node);
    const std::size_t b = lightest(node);
    weight[node] = weight[a] + weight[b];
    parent[a] = node;
    parent[b] = node;
  }
  std::vector<int> depth(2 * leaves - 1, 0);
  for (std::size_t node = 2 * leaves - 1; node-- > 0;) {
    if (node != 2 * leaves - 2) depth[node] = depth[parent[node]] + 1;
  }
  depth.resize(leaves);
  return depth;
}

// Huffman code lengths of at most `limit` bits for symbols counted so; at least two symbols get
// a code, so that every code is complete.  Where the tree grows too deep the counts are halved
// (none to zero) until it fits.
std::vector<std::uint8_t> huffmanLengths(const std::uint32_t* counts, std::size_t symbols,
                                         int limit) {
  std::vector<std::uint64_t> weights(counts, counts + symbols);
  auto coded = static_cast<std::size_t>(
      std::count_if(weights.begin(), weights.end(), [](std::uint64_t w) { return w > 0; }));
  for (std::size_t s = 0; s < symbols && coded < 2; ++s) {
    if (weights[s] == 0) {
      weights[s] = 1;
      ++coded;
    }
  }
  // The symbols coded, lightest first (ties by symbol, so that the codes do not depend on the
  // sort).
  std::vector<std::pair<std::uint64_t, std::size_t>> used;
  for (std::size_t s = 0; s < symbols; ++s) {
    if (weights[s] > 0) used.emplace_back(weights[s], s);
  }
  std::vector<std::uint8_t> lengths(symbols, 0);
  std::vector<std::uint64_t> sorted(used.size());
  for (;;) {
    std::sort(used.begin(), used.end());
    for (std::size_t k = 0; k < used.size(); ++k) sorted[k] = used[k].first;
    const std::vector<int> depths = treeDepths(sorted);
    if (*std::max_element(depths.begin(), depths.end()) <= limit) {
      for (std::size_t k = 0; k < used.size(); ++k) {
        lengths[used[k].second] = static_cast<std::uint8_t>(depths[k]);
      }
      return lengths;
    }
    for (auto& symbol : used) symbol.first = (symbol.first + 1) / 2;
  }
}

// The canonical codes of these lengths, their bits reversed as deflate sends them.
std::vector<std::uint16_t> canonicalCodes(const std::vector<std::uint8_t>& lengths) {
  std::array<int, 16> perLength{};
  for (const std::uint8_t length : lengths) ++perLength[length];
  perLength[0] = 0;
  std::array<int, 16> next{};
  int code = 0;
  for (std::size_t bits = 1; bits < 16; ++bits) {
    code = (code + perLength[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<std::uint16_t> codes(lengths.size(), 0);
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    const int length = lengths[s];
    if (length == 0) continue;
    int value = next[static_cast<std::size_t>(length)]++;
    int reversed = 0;
    for (int b = 0; b < length; ++b, value >>= 1) reversed = (reversed << 1) | (value & 1);
    codes[s] = static_cast<std::uint16_t>(reversed);
  }
  return codes;
}

class BitWriter {
 public:
  explicit BitWriter(std::string& out) : out_(out) {}
  void put(std::uint32_t bits, int count) {
    pending_ |= std::uint64_t{bits} << count_;
    count_ += count;
    while (count_ >= 8) {
      out_.push_back(static_cast<char>(pending_ & 255));
      pending_ >>= 8;
      count_ -= 8;
    }
  }
  void flush() {
    if (count_ > 0) out_.push_back(static_cast<char>(pending_ & 255));
    pending_ = 0;
    count_ = 0;
  }

 private:
  std::string& out_;
  std::uint64_t pending_ = 0;
  int count_ = 0;
};

// A code length (0..15) or a repeat: 16 repeats the last length 3..6 times, 17 and 18 give 3..10
// and 11..138 zeros; `extra` is the count past the least.
struct LengthSymbol {
  int symbol = 0;
  int extra = 0;
};

constexpr std::array<int, 19> repeatBits{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};

std::vector<LengthSymbol> runLengthCoded(const std::vector<std::uint8_t>& lengths) {
  std::vector<LengthSymbol> out;
  for (std::size_t i = 0; i < lengths.size();) {
    const int value = lengths[i];
    std::size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == value) ++run;
    i += run;
    if (value != 0) {
      out.push_back({value, 0});
      --run;
      for (; run >= 3; run -= std::min<std::size_t>(run, 6)) {
        out.push_back({16, static_cast<int>(std::min<std::size_t>(run, 6)) - 3});
      }
    } else {
      for (; run >= 11; run -= std::min<std::size_t>(run, 138)) {
        out.push_back({18, static_cast<int>(std::min<std::size_t>(run, 138)) - 11});
      }
      if (run >= 3) {
        out.push_back({17, static_cast<int>(run) - 3});
        run = 0;
      }
    }
    for (; run > 0; --run) out.push_back({value, 0});
  }
  return out;
}

// The block's header: the code lengths of both codes, themselves Huffman coded.
void writeCodes(BitWriter& bits, const std::vector<std::uint8_t>& literalLengths,
                const std::vector<std::uint8_t>& distanceLengths) {
  std::size_t literals = literalLengthCodes;
  while (literals > 257 && literalLengths[literals - 1] == 0) --literals;
  std::size_t distances = distanceCodes;
  while (distances > 1 && distanceLengths[distances - 1] == 0) --distances;
  std::vector<std::uint8_t> all(literalLengths.begin(),
                                literalLengths.begin() + static_cast<std::ptrdiff_t>(literals));
  all.insert(all.end(), distanceLengths.begin(),
             distanceLengths.begin() + static_cast<std::ptrdiff_t>(distances));
  const std::vector<LengthSymbol> coded = runLengthCoded(all);
  std::array<std::uint32_t, 19> counts{};
  for (const LengthSymbol& s : coded) ++counts[static_cast<std::size_t>(s.symbol)];
  const std::vector<std::uint8_t> lengths = huffmanLengths(counts.data(), counts.size(), 7);
  const std::vector<std::uint16_t> codes = canonicalCodes(lengths);
  std::size_t sent = codeLengthOrder.size();
  while (sent > 4 && lengths[static_cast<std::size_t>(codeLengthOrder[sent - 1])] == 0) --sent;
  bits.put(static_cast<std::uint32_t>(literals - 257), 5);
  bits.put(static_cast<std::uint32_t>(distances - 1), 5);
  bits.put(static_cast<std::uint32_t>(sent - 4), 4);
  for (std::size_t k = 0; k < sent; ++k) {
    bits.put(lengths[static_cast<std::size_t>(codeLengthOrder[k])], 3);
  }
  for (const LengthSymbol& s : coded) {
    const auto symbol = static_cast<std::size_t>(s.symbol);
    bits.put(codes[symbol], lengths[symbol]);
    bits.put(static_cast<std::uint32_t>(s.extra), repeatBits[symbol]);
  }
}

// A block with dynamic Huffman codes of these steps; `last` marks the final block.
void writeBlock(BitWriter& bits, const std::uint8_t* data, const std::vector<Step>& steps,
                Range range, bool last) {
  const Counts counts = countSymbols(data, steps, range);
  const std::vector<std::uint8_t> literalLengths =
      huffmanLengths(counts.literalLength.data(), counts.literalLength.size(), 15);
  const std::vector<std::uint8_t> distanceLengths =
      huffmanLengths(counts.distance.data(), counts.distance.size(), 15);
  const std::vector<std::uint16_t> literalCodes = canonicalCodes(literalLengths);
  const std::vector<std::uint16_t> distanceCodesOf = canonicalCodes(distanceLengths);
  bits.put(last ? 1 : 0, 1);
  bits.put(2, 2);  // dynamic Huffman codes
  writeCodes(bits, literalLengths, distanceLengths);
  for (std::size_t k = range.begin, at = range.offset; k < range.end; at += steps[k++].length) {
    const Step step = steps[k];
    if (step.distance == 0) {
      bits.put(literalCodes[data[at]], literalLengths[data[at]]);
      continue;
    }
    const auto code = static_cast<std::size_t>(lengthCode(step.length));
    bits.put(literalCodes[257 + code], literalLengths[257 + code]);
    bits.put(static_cast<std::uint32_t>(step.length - lengthBase[code]), lengthExtra[code]);
    const auto distance = static_cast<std::size_t>(distanceCode(step.distance));
    bits.put(distanceCodesOf[distance], distanceLengths[distance]);
    bits.put(static_cast<std::uint32_t>(step.distance - distanceBase[distance]),
             distanceExtra[distance]);
  }
  bits.put(literalCodes[endOfBlock], literalLengths[endOfBlock]);
}

// The bits a block of symbols counted so takes, but for the extra bits of lengths and
// distances, which are the same however the steps are cut into blocks.
double blockBits(const Counts& counts) {
  const std::vector<std::uint8_t> literalLengths =
      huffmanLengths(counts.literalLength.data(), counts.literalLength.size(), 15);
  const std::vector<std::uint8_t> distanceLengths =
      huffmanLengths(counts.distance.data(), counts.distance.size(), 15);
  std::string header;
  BitWriter bits(header);
  writeCodes(bits, literalLengths, distanceLengths);
  double total = 8.0 * static_cast<double>(header.size()) + 3;
  for (std::size_t s = 0; s < counts.literalLength.size(); ++s) {
    total += static_cast<double>(counts.literalLength[s]) * literalLengths[s];
  }
  for (std::size_t s = 0; s < counts.distance.size(); ++s) {
    total += static_cast<double>(counts.distance[s]) * distanceLengths[s];
  }
  return total;
}

// Where the steps of `range` are best cut in two, tried every `spacing` bytes, and again inside
// each part; the blocks join `blocks` in order.
void findCuts(const std::uint8_t* data, const std::vector<Step>& steps, Range range,
              std::size_t spacing, int depth, std::vector<Range>& blocks) {
  Counts right = countSymbols(data, steps, range);
  Counts left;
  ++left.literalLength[endOfBlock];
  double best = blockBits(right);
  Range first;
  std::size_t at = range.offset;
  std::size_t nextTry = range.offset + spacing;
  for (std::size_t k = range.begin; k + 1 < range.end && depth < deepestSplit; ++k) {
    countStep(left, data[at], steps[k], 1);
    countStep(right, data[at], steps[k], -1);
    at += steps[k].length;
    if (at < nextTry) continue;
    nextTry = at + spacing;
    const double bits = blockBits(left) + blockBits(right);
    if (bits < best) {
      best = bits;
      first = {range.begin, k + 1, range.offset};
    }
  }
  if (first.end == 0) {
    blocks.push_back(range);
    return;
  }
  std::size_t rest = range.offset;
  for (std::size_t k = first.begin; k < first.end; ++k) rest += steps[k].length;
  findCuts(data, steps, first, spacing, depth + 1, blocks);
  findCuts(data, steps, {first.end, range.end, rest}, spacing, depth + 1, blocks);
}

std::string deflateBlocks(const std::uint8_t* data, const std::vector<Step>& steps,
                          const std::vector<Range>& blocks) {
  std::string out;
  BitWriter bits(out);
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    writeBlock(bits, data, steps, blocks[b], b + 1 == blocks.size());
  }
  bits.flush();
  return out;
}

}  // namespace

std::string rowDeflate(const std::uint8_t* data, std::size_t size, std::size_t rowLength) {
  rowLength = std::max<std::size_t>(rowLength, 1);
  thread_local Workspace room;
  findMatches(data, size, rowLength, room);
  const MatchTable& table = room.table;
  Costs costs = firstCosts(table);
  std::vector<Step> steps;
  double bits = 0;
  for (int pass = 0; pass < passes; ++pass) {
    fillLengthCosts(costs);
    std::vector<Step> parse = cheapestParse(data, size, table, costs, room.ways);
    const Counts counts = countSymbols(data, parse, {0, parse.size(), 0});
    const auto parseBits =
        static_cast<double>(deflateBlocks(data, parse, {{0, parse.size(), 0}}).size());
    if (steps.empty() || parseBits < bits) {
      steps = std::move(parse);
      bits = parseBits;
    }
    entropyCosts(counts.literalLength, costs.literalLength);
    entropyCosts(counts.distance, costs.distance);
  }
  std::vector<Range> blocks;
  findCuts(data, steps, {0, steps.size(), 0}, rowsBetweenCuts * rowLength, 0, blocks);
  const std::string best = deflateBlocks(data, steps, blocks);
  // The zlib header (deflate, a 32K window, the best compression) and the Adler-32 check.
  std::string out = "\x78\xda";
  out += best;
  const auto check = static_cast<std::uint32_t>(adler32(1, data, static_cast<uInt>(size)));
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((check >> shift) & 255));
  return out;
}

}  // namespace console
