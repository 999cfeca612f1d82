// The bytes a whole run of the tournament writes to the terminal (title, 21 pairings, results),
// against a plain ncurses program that draws the same 23 screens in the same colours and waits for
// the same keys.  Each program runs in the harness's pseudo-terminal; a space is typed once each
// "Press space" screen is complete, X at the end, at two paces: at once (a script), and `pace`
// milliseconds after the screen is complete (a person, whose keys come 100 ms or more apart); and
// in the sixteen colour codes and in direct colour (COLORTERM=truecolor, which ncurses ignores).
// And the time from the start of each program to its title screen waiting for the space bar.
// The counters split the bytes by kind of sequence, give the median time from a key to its
// finished pairing screen, and the write calls per pairing screen (from /proc/<pid>/io).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pairmatch/tournament_core.h"
#include "tests/harness/terminal_session.h"

namespace {

struct Traffic {
  double total = 0, text = 0, cursorMoves = 0, colours = 0, erases = 0, other = 0;
  double medianKeyToScreenMs = 0;
  double writesPerPairing = 0;
  bool complete = false;
};

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Splits the output into printable text, cursor positioning (CSI H/f and the relative moves),
// colour settings (SGR), erasing (CSI J/K/X) and everything else (modes, queries, the rest).
Traffic classify(const std::string& bytes) {
  Traffic traffic;
  traffic.total = static_cast<double>(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) ++end;
      const char final = end < bytes.size() ? bytes[end] : '\0';
      const double length = static_cast<double>(end - i + 1);
      if (final == 'H' || final == 'f' || final == 'A' || final == 'B' || final == 'C' ||
          final == 'D' || final == 'G' || final == 'd') {
        traffic.cursorMoves += length;
      } else if (final == 'm') {
        traffic.colours += length;
      } else if (final == 'J' || final == 'K' || final == 'X') {
        traffic.erases += length;
      } else {
        traffic.other += length;
      }
      i = end + 1;
    } else if (c >= 0x20 && c != 0x7f) {
      traffic.text += 1;
      ++i;
    } else {
      traffic.other += 1;
      ++i;
    }
  }
  return traffic;
}

// Plays the whole tournament through `program`, typing each key `pace` after its screen is
// complete, and returns what it wrote.
Traffic runTournament(const std::vector<std::string>& program, std::chrono::milliseconds pace,
                      bool directColour) {
  using Clock = std::chrono::steady_clock;
  harness::TerminalOptions options;
  if (directColour) options.environment["COLORTERM"] = "truecolor";
  harness::TerminalSession session(program, options);
  if (!session.waitForText(23, 5, "Press space to play the tournament")) return {};
  // A person's pause: the harness keeps reading meanwhile, and nothing is expected to happen.
  const auto pause = [&] {
    if (pace.count() > 0)
      session.waitUntil([](const harness::TerminalSession&) { return false; }, pace);
  };
  std::vector<double> keyToScreen;
  std::vector<long> writes;
  pause();
  pairmatch::setUpTournament();
  for (int a = 1; a <= 6; ++a) {
    for (int b = a; b <= 6; ++b) {
      std::string header =
          "  " + pairmatch::strategyNames[a] + "  vs. " + pairmatch::strategyNames[b];
      header.resize(80, ' ');
      const long writesBefore = session.writeCalls();
      const Clock::time_point typed = Clock::now();
      session.type(" ");
      // The prompt of row 24 is drawn last; round 200 proves the grid is complete.
      const bool shown = session.waitUntil([&](const harness::TerminalSession& s) {
        return s.rowText(1) == header && s.textAt(22, 73, 4) == "200:" &&
               s.textAt(24, 35, 11) == "Press space";
      });
      if (!shown) return {};
      keyToScreen.push_back(
          std::chrono::duration<double, std::milli>(Clock::now() - typed).count());
      pause();
      writes.push_back(session.writeCalls() - writesBefore);
    }
  }
  session.type(" ");
  if (!session.waitForText(24, 5, "Press X to exit")) return {};
  pause();
  session.type("X");
  if (session.waitForExit() != 0) return {};
  Traffic traffic = classify(session.rawOutput());
  traffic.medianKeyToScreenMs = median(keyToScreen);
  double totalWrites = 0;
  for (const long count : writes) totalWrites += static_cast<double>(count);
  traffic.writesPerPairing = totalWrites / static_cast<double>(writes.size());
  traffic.complete = true;
  return traffic;
}

void report(benchmark::State& state, const std::string& prefix, const Traffic& traffic) {
  state.counters[prefix + "_bytes"] = traffic.total;
  state.counters[prefix + "_text"] = traffic.text;
  state.counters[prefix + "_moves"] = traffic.cursorMoves;
  state.counters[prefix + "_sgr"] = traffic.colours;
  state.counters[prefix + "_erase"] = traffic.erases;
  state.counters[prefix + "_other"] = traffic.other;
  state.counters[prefix + "_key_to_screen_ms"] = traffic.medianKeyToScreenMs;
  state.counters[prefix + "_writes_per_pairing"] = traffic.writesPerPairing;
}

// state.range(0): the pause in milliseconds between a finished screen and the next key;
// state.range(1): 1 for direct colour.
void wholeRunTraffic(benchmark::State& state) {
  const std::chrono::milliseconds pace(state.range(0));
  const bool directColour = state.range(1) == 1;
  const std::string reference = std::string(BENCH_BINARY_DIR) + "/ncurses/pairmatch_ncurses";
  if (!std::filesystem::exists(reference)) {
    state.SkipWithError("the ncurses reference program is not built");
    return;
  }
  Traffic ours, cleared, erased;
  for (auto _ : state) {
    ours = runTournament({PAIRMATCH_PROGRAM}, pace, directColour);
    cleared = runTournament({reference}, pace, directColour);
    erased = runTournament({reference, "--erase"}, pace, directColour);
  }
  if (!ours.complete || !cleared.complete || !erased.complete) {
    state.SkipWithError("a program did not show its screens or end with status 0");
    return;
  }
  report(state, "pairmatch", ours);
  report(state, "ncurses_clear", cleared);
  report(state, "ncurses_erase", erased);
  state.counters["ratio_clear"] = ours.total / cleared.total;
  state.counters["ratio_erase"] = ours.total / erased.total;
  if (ours.total > 0.7 * erased.total) {
    std::fprintf(stderr, "pairmatch writes %.0f bytes, more than 0.7 times ncurses' %.0f\n",
                 ours.total, erased.total);
  }
}
// At once, and at a person's pace of 150 ms; in sixteen colours and in direct colour.
BENCHMARK(wholeRunTraffic)
    ->ArgNames({"pace_ms", "direct_colour"})
    ->ArgsProduct({{0, 150}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Milliseconds from starting `program` to its title screen shown whole (the question of row 23
// is drawn last); the program is then ended with SIGTERM.  -1 when the title does not come.
double startToTitle(const std::vector<std::string>& program) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  harness::TerminalSession session(program);
  if (!session.waitForText(23, 5, "Press space to play the tournament")) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The median start of pairmatch and of the ncurses program, started in turn 61 times each.
void startToTitleScreen(benchmark::State& state) {
  const std::string reference = std::string(BENCH_BINARY_DIR) + "/ncurses/pairmatch_ncurses";
  std::vector<double> ours, theirs;
  for (auto _ : state) {
    for (int run = 0; run < 61; ++run) {
      ours.push_back(startToTitle({PAIRMATCH_PROGRAM}));
      theirs.push_back(startToTitle({reference, "--erase"}));
    }
  }
  if (std::count(ours.begin(), ours.end(), -1.0) + std::count(theirs.begin(), theirs.end(), -1.0)) {
    state.SkipWithError("a program did not show its title");
    return;
  }
  state.counters["pairmatch_ms"] = median(ours);
  state.counters["ncurses_ms"] = median(theirs);
  state.counters["ratio"] = median(ours) / median(theirs);
}
BENCHMARK(startToTitleScreen)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
