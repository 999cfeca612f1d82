#include "tests/support/x_display.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace console::testing {

using Clock = std::chrono::steady_clock;

std::string spawnErrorLog = "/dev/null";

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
  return pid;
}

bool waitFor(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (Clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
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
  return readXwd(readFile(scratchFile));
}

void xdotool(const std::string& display, const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {"xdotool"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const pid_t pid = spawn(command, display);
  waitpid(pid, nullptr, 0);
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
