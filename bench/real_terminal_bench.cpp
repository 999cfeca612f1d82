// The start and the end of both programs in real terminals under Xvfb, started as people start
// them: plain xterm (a VT420 that answers the device attributes with 35 bytes), xterm as a VT340
// (sixel pictures), and GNU screen at Debian's settings inside plain xterm.  The start is the time
// from the Enter that runs the program in the terminal's shell to the first screenshot showing its
// screen; the end the time from the last key (N, X) to the first screenshot without it.  Both are
// counters in milliseconds, the mean of the iterations; the iteration time is their sum.  Needs
// Xvfb, xterm, xdotool, xwd and screen; skips a setup whose programs are missing.  The programs
// measured are those of this build, or those that IPD_POPSHIFT and IPD_PAIRMATCH name (another
// build's, to compare).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/x_display.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace x = console::testing;

// One X server for all the runs, started at the first.
struct Server {
  pid_t pid = -1;
  std::string display;
  std::filesystem::path directory;
  Server() {
    directory = std::filesystem::temp_directory_path() /
                ("real_terminal_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    if (x::onPath("Xvfb") && x::onPath("xdotool") && x::onPath("xwd") && x::onPath("xterm")) {
      display = x::startXServer(pid);
    }
  }
  ~Server() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    std::filesystem::remove_all(directory);
  }
};

Server& server() {
  static Server shared;
  return shared;
}

// The time from now until `holds` is true of a screenshot of `window`, screenshots taken one
// after the other; a negative time when it never holds within 30 s.
double millisecondsUntil(const std::string& window, bool (*holds)(const console::RgbImage&)) {
  const std::string scratch = (server().directory / "shot.xwd").string();
  const auto start = Clock::now();
  while (Clock::now() - start < 30s) {
    const auto shot = x::windowScreenshot(server().display, window, scratch);
    if (shot && holds(*shot)) {
      return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
  }
  return -1;
}

bool programShown(const console::RgbImage& shot) {
  return x::bluePixels(shot) > static_cast<int>(shot.pixels.size()) / 20;
}
bool programGone(const console::RgbImage& shot) { return x::bluePixels(shot) == 0; }

struct Times {
  double start = -1, end = -1;
};

// One run: the terminal (with `inner` run by its shell: a shell, or GNU screen), the program
// started by typing its path, the keys up to its last screen, the last key; then the terminal
// is ended.
Times oneRun(const std::vector<std::string>& terminal, const std::string& inner,
             const std::string& program, const std::string& keys, const std::string& lastKey) {
  Server& s = server();
  const std::filesystem::path windowFile = s.directory / "window";
  std::filesystem::remove(windowFile);
  std::vector<std::string> command = terminal;
  command.insert(command.end(), {"-e", "sh", "-c",
                                 "echo $WINDOWID > " + windowFile.string() + "; cd '" +
                                     s.directory.string() + "'; PS1='$ ' SHELL=/bin/sh " + inner});
  const pid_t pid = x::spawn(command, s.display);
  Times times;
  std::string window;
  if (x::waitFor([&] { return x::readFile(windowFile).size() > 1; })) {
    window = x::readFile(windowFile);
    window.erase(window.find_last_not_of("\n ") + 1);
    x::xdotool(s.display, {"mousemove", "--sync", "100", "100"});
    const bool shell = x::shellRuns(s.display, s.directory.string());
    if (shell) {
      x::xdotool(s.display, {"type", "--delay", "30", program});
      x::xdotool(s.display, {"key", "Return"});
      times.start = millisecondsUntil(window, programShown);
      x::xdotool(s.display, {"type", "--delay", "30", keys});
      // The last screen is the one that stays: no change for half a second.
      std::optional<console::RgbImage> previous, shot;
      auto unchangedSince = Clock::now();
      x::waitFor([&] {
        previous = shot;
        shot = x::windowScreenshot(s.display, window, (s.directory / "shot.xwd").string());
        if (!shot || !previous || shot->pixels != previous->pixels) unchangedSince = Clock::now();
        return Clock::now() - unchangedSince >= 500ms;
      });
      x::xdotool(s.display, {"type", lastKey});
      times.end = millisecondsUntil(window, programGone);
    }
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return times;
}

enum class Setup { plainXterm, xtermVt340, gnuScreen };

// The program of this build, or the one the environment variable `variable` names.
std::string programPath(const char* variable, const char* built) {
  const char* named = std::getenv(variable);
  return named != nullptr && *named != '\0' ? named : built;
}

void BM_StartAndEnd(benchmark::State& state, Setup setup, const char* program) {
  if (server().display.empty()) {
    state.SkipWithError("no X server, xterm, xdotool or xwd");
    return;
  }
  if (setup == Setup::gnuScreen && !x::onPath("screen")) {
    state.SkipWithError("GNU screen is not installed");
    return;
  }
  std::vector<std::string> terminal = {"xterm", "-geometry", "80x25+0+0"};
  if (setup == Setup::xtermVt340) terminal.insert(terminal.begin() + 1, {"-ti", "vt340"});
  const bool popshift = std::string(program) == POPSHIFT_PROGRAM;
  const std::string path = popshift ? programPath("IPD_POPSHIFT", POPSHIFT_PROGRAM)
                                    : programPath("IPD_PAIRMATCH", PAIRMATCH_PROGRAM);
  const std::string keys = popshift ? "0.9\r0.3\r0.3\r" : std::string(22, ' ');
  double starts = 0, ends = 0;
  for (auto _ : state) {
    const Times times = oneRun(terminal, setup == Setup::gnuScreen ? "exec screen" : "exec sh",
                               path, keys, popshift ? "n" : "x");
    if (times.start < 0 || times.end < 0) {
      state.SkipWithError("the program's screen did not come or did not go");
      return;
    }
    starts += times.start;
    ends += times.end;
    state.SetIterationTime((times.start + times.end) / 1000);
  }
  state.counters["start_ms"] = benchmark::Counter(starts, benchmark::Counter::kAvgIterations);
  state.counters["end_ms"] = benchmark::Counter(ends, benchmark::Counter::kAvgIterations);
}

#define REAL_TERMINAL_BENCH(name, setup, program)         \
  BENCHMARK_CAPTURE(BM_StartAndEnd, name, setup, program) \
      ->UseManualTime()                                   \
      ->Iterations(3)                                     \
      ->Unit(benchmark::kMillisecond)
REAL_TERMINAL_BENCH(popshift_plain_xterm, Setup::plainXterm, POPSHIFT_PROGRAM);
REAL_TERMINAL_BENCH(pairmatch_plain_xterm, Setup::plainXterm, PAIRMATCH_PROGRAM);
REAL_TERMINAL_BENCH(popshift_xterm_vt340, Setup::xtermVt340, POPSHIFT_PROGRAM);
REAL_TERMINAL_BENCH(pairmatch_xterm_vt340, Setup::xtermVt340, PAIRMATCH_PROGRAM);
REAL_TERMINAL_BENCH(popshift_gnu_screen, Setup::gnuScreen, POPSHIFT_PROGRAM);
REAL_TERMINAL_BENCH(pairmatch_gnu_screen, Setup::gnuScreen, PAIRMATCH_PROGRAM);

}  // namespace
