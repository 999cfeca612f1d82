// The bytes a whole run of the tournament writes to the terminal (title, 21 pairings, results),
// against a plain ncurses program that draws the same 23 screens in the same colours and waits for
// the same keys.  Each program runs in the harness's pseudo-terminal; a space is typed once each
// "Press space" screen is complete, X at the end.  The counters split the bytes by kind of
// sequence, to show where they go.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "pairmatch/tournament_core.h"
#include "tests/harness/terminal_session.h"

namespace {

struct Traffic {
  double total = 0, text = 0, cursorMoves = 0, colours = 0, erases = 0, other = 0;
  bool complete = false;
};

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

// Plays the whole tournament through `program` and returns what it wrote.
Traffic runTournament(const std::string& program) {
  harness::TerminalSession session(program);
  if (!session.waitForText(23, 5, "Press space to play the tournament")) return {};
  session.type(" ");
  pairmatch::setUpTournament();
  for (int a = 1; a <= 6; ++a) {
    for (int b = a; b <= 6; ++b) {
      std::string header =
          "  " + pairmatch::strategyNames[a] + "  vs. " + pairmatch::strategyNames[b];
      header.resize(80, ' ');
      // The prompt of row 24 is drawn last; round 200 proves the grid is complete.
      const bool shown = session.waitUntil([&](const harness::TerminalSession& s) {
        return s.rowText(1) == header && s.textAt(22, 73, 4) == "200:" &&
               s.textAt(24, 35, 11) == "Press space";
      });
      if (!shown) return {};
      session.type(" ");
    }
  }
  if (!session.waitForText(24, 5, "Press X to exit")) return {};
  session.type("X");
  if (session.waitForExit() != 0) return {};
  Traffic traffic = classify(session.rawOutput());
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
}

void wholeRunTraffic(benchmark::State& state) {
  const std::string reference = std::string(BENCH_BINARY_DIR) + "/ncurses/pairmatch_ncurses";
  if (!std::filesystem::exists(reference)) {
    state.SkipWithError("the ncurses reference program is not built");
    return;
  }
  Traffic ours, theirs;
  for (auto _ : state) {
    ours = runTournament(PAIRMATCH_PROGRAM);
    theirs = runTournament(reference);
  }
  if (!ours.complete || !theirs.complete) {
    state.SkipWithError("a program did not show its screens or end with status 0");
    return;
  }
  report(state, "pairmatch", ours);
  report(state, "ncurses", theirs);
  state.counters["ratio"] = ours.total / theirs.total;
  if (ours.total > 1.1 * theirs.total) {
    std::fprintf(stderr, "pairmatch writes %.0f bytes, more than 1.1 times ncurses' %.0f\n",
                 ours.total, theirs.total);
  }
}
BENCHMARK(wholeRunTraffic)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
