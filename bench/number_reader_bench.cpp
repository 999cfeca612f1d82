// How long the conversion of a typed line takes: the lines popshift's users type, and the longest
// lines the entry accepts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "console/model/number_reader.h"

namespace {

void readLine(benchmark::State& state, const std::string& line) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(console::readNumber(line));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(line.size()));
}

BENCHMARK_CAPTURE(readLine, typicalDelta, std::string("0.9"));
BENCHMARK_CAPTURE(readLine, share, std::string(".25"));
BENCHMARK_CAPTURE(readLine, withBlanksAndExponent, std::string(" 1 2 . 5 E - 1 "));
BENCHMARK_CAPTURE(readLine, hexadecimal, std::string("&HFFFF"));
BENCHMARK_CAPTURE(readLine, eighteenDigits, std::string("0.123456789012345678"));
BENCHMARK_CAPTURE(readLine, fullBuffer255Digits, std::string(255, '7'));
BENCHMARK_CAPTURE(readLine, notANumber, std::string("abc"));

}  // namespace
