#include "tests/support/x_display.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace console::testing {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string spawnErrorLog = "/dev/null";

namespace {

// What the waits know of the terminals, so that a wait gives up as soon as the window cannot
// change any more: it has not changed for stillLimit (stillLimitAgain once a wait of the test
// has given up) since the wait began or the last keys were sent, and meanwhile no terminal and
// no program in one has run.  Reset for each test by resetWindowWatch.
constexpr auto stillLimit = 5s;
constexpr auto stillLimitAgain = 1s;
struct WindowWatch {
  std::optional<RgbImage> lastShot;  // the last screenshot taken
  Clock::time_point changed;         // when a screenshot last differed from the one before
  std::vector<pid_t> typing;         // xdotool processes that may still be sending keys
  Clock::time_point typed;           // when the last of them was seen ending
  Clock::time_point ran;             // when a terminal or its program was last seen running
  std::deque<std::pair<Clock::time_point, long long>> used;  // their processor time, sampled
  bool gaveUp = false;
};
WindowWatch watch;

// The processes running, each as (pid, parent, name, state, processor ticks), from /proc.
struct ProcessEntry {
  pid_t pid, parent;
  std::string name;
  char state;
  long long ticks;
};
std::vector<ProcessEntry> processTable() {
  std::vector<ProcessEntry> table;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // Read with read(2): a process that ended after the listing makes the read fail (ESRCH),
    // which a stream would throw for.
    std::string stat;
    const int fd = open((entry.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buffer[1024];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    if (n <= 0) continue;
    stat.assign(buffer, static_cast<std::size_t>(n));
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    ProcessEntry process{std::stoi(name), 0, stat.substr(open + 1, close - open - 1), '?', 0};
    unsigned long long user = 0, system = 0;
    if (std::sscanf(stat.c_str() + close + 1,
                    " %c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &process.state,
                    &process.parent, &user, &system) != 4) {
      continue;
    }
    process.ticks = static_cast<long long>(user + system);
    table.push_back(process);
  }
  return table;
}

// The processor ticks the terminals and the programs in them have used (every process this
// process started but the X server and the tools that type and take screenshots), and whether one
// of them is running or waiting to run.  Nullopt when there is none.
std::optional<std::pair<long long, bool>> terminalsUse() {
  const std::vector<ProcessEntry> table = processTable();
  std::vector<pid_t> parents = {getpid()};
  long long ticks = 0;
  bool running = false, any = false;
  while (!parents.empty()) {
    const pid_t parent = parents.back();
    parents.pop_back();
    for (const ProcessEntry& process : table) {
      if (process.parent != parent || process.name == "Xvfb" || process.name == "xwd" ||
          process.name == "xdotool") {
        continue;
      }
      parents.push_back(process.pid);
      any = true;
      ticks += process.ticks;
      running = running || process.state == 'R';
    }
  }
  if (!any) return std::nullopt;
  return std::pair{ticks, running};
}

// Whether the wait begun at `start` is to give up (see WindowWatch); says so, and where the last
// screenshot is kept.
bool windowStandsStill(Clock::time_point start) {
  const auto now = Clock::now();
  std::erase_if(watch.typing, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
  if (!watch.typing.empty()) watch.typed = now;
  const auto use = terminalsUse();
  if (!use) return false;  // no terminal yet, or none any more: nothing to watch
  // Busy: running now, or more than a tenth of a processor's time in the last second.
  watch.used.emplace_back(now, use->first);
  while (watch.used.front().first < now - 1s) watch.used.pop_front();
  const long long ticksPerSecond = sysconf(_SC_CLK_TCK);
  if (use->second || (use->first - watch.used.front().second) * 10 > ticksPerSecond) {
    watch.ran = now;
  }
  const auto still = now - std::max({start, watch.changed, watch.typed, watch.ran});
  if (still < (watch.gaveUp ? stillLimitAgain : stillLimit)) return false;
  watch.gaveUp = true;
  const std::string kept = (std::filesystem::temp_directory_path() /
                            ("real_terminal_gave_up_" + std::to_string(getpid()) + ".png"))
                               .string();
  const bool written = watch.lastShot && writePng(*watch.lastShot, kept);
  std::printf(
      "[ gave up  ] the window has not changed for %lld ms and the terminal is idle%s%s\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(still).count()),
      written ? "; its last screenshot: " : "", written ? kept.c_str() : "");
  return true;
}

}  // namespace

void resetWindowWatch() { watch = WindowWatch{}; }

bool onPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

pid_t spawn(const std::vector<std::string>& arguments, const std::string& display) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    const int null = open("/dev/null", O_RDWR);
    const int errors = open(spawnErrorLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(null, 0);
    dup2(null, 1);
    dup2(errors >= 0 ? errors : null, 2);
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (arguments.front() == "xdotool") watch.typing.push_back(pid);
  return pid;
}

bool waitFor(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
  const auto start = Clock::now();
  const auto end = start + timeout;
  while (Clock::now() < end) {
    if (ready()) return true;
    if (windowStandsStill(start)) return false;
    std::this_thread::sleep_for(50ms);
  }
  return ready();
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::optional<RgbImage> readXwd(const std::string& bytes) {
  if (bytes.size() < 100) return std::nullopt;
  const auto field = [&](int n) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 4 * n;
    return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
  };
  const std::uint32_t headerSize = field(0), format = field(2), width = field(4), height = field(5),
                      byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12),
                      colours = field(19);
  if (format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24)) return std::nullopt;
  const std::size_t start = headerSize + 12 * static_cast<std::size_t>(colours);
  if (bytes.size() < start + static_cast<std::size_t>(bytesPerLine) * height) return std::nullopt;
  RgbImage image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  const std::size_t step = bitsPerPixel / 8;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + start +
                      static_cast<std::size_t>(y) * bytesPerLine + x * step;
      // Least significant byte first (byte order 0) puts blue first.
      image.pixels.push_back(byteOrder == 0 ? Rgb{p[2], p[1], p[0]}
                                            : Rgb{p[step - 3], p[step - 2], p[step - 1]});
    }
  }
  return image;
}

std::string startXServer(pid_t& server) {
  int pipeEnds[2];
  server = -1;
  if (pipe(pipeEnds) != 0) return {};
  // -noreset: the server otherwise resets as its last client leaves, and a terminal started
  // in the moment of the reset cannot open the display.  Each test starts several in turn.
  server = spawn({"sh", "-c",
                  "exec Xvfb -displayfd 9 -noreset -screen 0 1280x1024x24 -nolisten tcp 9>&" +
                      std::to_string(pipeEnds[1])},
                 "");
  close(pipeEnds[1]);
  std::string number;
  fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
  waitFor(
      [&] {
        char buffer[16];
        const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
        if (n > 0) number.append(buffer, static_cast<std::size_t>(n));
        return number.find('\n') != std::string::npos;
      },
      std::chrono::seconds(20));
  close(pipeEnds[0]);
  if (number.find('\n') == std::string::npos) return {};
  return ":" + number.substr(0, number.find('\n'));
}

std::optional<RgbImage> windowScreenshot(const std::string& display, const std::string& window,
                                         const std::string& scratchFile) {
  const pid_t xwd = spawn({"xwd", "-silent", "-id", window, "-out", scratchFile}, display);
  int status = 0;
  waitpid(xwd, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  std::optional<RgbImage> shot = readXwd(readFile(scratchFile));
  if (shot && shot != watch.lastShot) {
    watch.lastShot = shot;
    watch.changed = Clock::now();
  }
  return shot;
}

void xdotool(const std::string& display, const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {"xdotool"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const pid_t pid = spawn(command, display);
  waitpid(pid, nullptr, 0);
  watch.typed = Clock::now();
}

bool shellRuns(const std::string& display, const std::string& directory) {
  const std::string ready = directory + "/ready";
  for (int attempt = 0; attempt < 10; ++attempt) {
    xdotool(display, {"type", "--delay", "30", "touch ready\r"});
    if (waitFor([&] { return std::filesystem::exists(ready); }, std::chrono::seconds(1))) {
      std::filesystem::remove(ready);
      return true;
    }
  }
  return false;
}

bool paperBlue(const Rgb& pixel) { return pixel.red < 60 && pixel.green < 60 && pixel.blue > 140; }

int bluePixels(const RgbImage& shot) {
  return static_cast<int>(std::count_if(shot.pixels.begin(), shot.pixels.end(), paperBlue));
}

}  // namespace console::testing
