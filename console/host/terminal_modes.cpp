#include "console/host/terminal_modes.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "console/host/job_control.h"
#include "console/terminal/escape_sequences.h"

namespace console::terminal {

namespace {

// What the crash path writes must be ready before the crash: the inverses, newest first, are
// kept in one of two buffers, and the handler reads the one published last.
struct RestoreBuffer {
  char bytes[8192];
  std::size_t length = 0;
};
RestoreBuffer restoreBuffers[2];
std::atomic<int> publishedBuffer{0};

std::atomic<bool> taken{false};
int inputFd = -1;
int outputFd = -1;
termios foundModes{};
bool modesChanged = false;
std::vector<std::string> inverses;

// How long the restore may wait for a terminal that does not read.
constexpr int restoreMilliseconds = 1000;

void publishRestore() {
  const int next = 1 - publishedBuffer.load();
  RestoreBuffer& buffer = restoreBuffers[next];
  buffer.length = 0;
  for (auto inverse = inverses.rbegin(); inverse != inverses.rend(); ++inverse) {
    const std::size_t room = sizeof buffer.bytes - buffer.length;
    const std::size_t size = std::min(room, inverse->size());
    std::memcpy(buffer.bytes + buffer.length, inverse->data(), size);
    buffer.length += size;
  }
  publishedBuffer.store(next);
}

// tcsetattr that waits for the foreground: a background process is refused (EINTR, with a
// SIGTTOU that is its own and not the user's).
int setModes(int fd, const termios& modes) {
  for (;;) {
    if (!waitForForeground(fd)) return ::tcsetattr(fd, TCSANOW, &modes);
    if (::tcsetattr(fd, TCSANOW, &modes) == 0) return 0;
    if (errno != EINTR) return -1;
    forgetOwnStop();
  }
}

// A descriptor of the terminal of `output` of our own, opened non-blocking: a write to it never
// hangs on a terminal that does not read, and its flags are not those of the descriptor the
// shell shares.  `output` itself where the terminal cannot be opened again.
int openOwnOutput(int output) {
  const char* name = ::ttyname(output);
  if (name != nullptr) {
    const int fd = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return fd;
  }
  return output;
}

// Every key as it is typed: no echo, no line editing, no flow control, no translation of CR and
// NL, and output as written.  Of the signal keys only the suspend key (Ctrl+Z) stays, so the
// program can be stopped at any point as every terminal program can; Ctrl+C and Ctrl+\ are keys
// of the program.
termios rawModes(const termios& found) {
  termios raw = found;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  raw.c_lflag |= ISIG;
  raw.c_cc[VINTR] = _POSIX_VDISABLE;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

struct Change {
  std::string set;
  std::string inverse;
};

// What taking the terminal changes, in this order; given back in the reverse one.  1036 (Alt sends
// Escape) is saved first and restored after, so a terminal that keeps saved modes gets back
// exactly what it had.  The cursor's style is left alone here: the presenter changes it only when
// a program shows the cursor, and records its own inverse then.
std::vector<Change> startChanges(const TerminalTraits& traits) {
  std::vector<Change> changes;
  // What the program drew is cleared away in the terminal's own colours before the alternate
  // screen is left: a terminal that ignores that screen (GNU screen at its default settings)
  // would keep it under the shell's prompt, and on one that honours it the clear shows nothing.
  std::string clear =
      std::string(resetAttributes) + std::string(eraseDisplay) + std::string(cursorHome);
  if (traits.alternateScreen) {
    changes.push_back(
        {privateMode(alternateScreenMode, true), clear + privateMode(alternateScreenMode, false)});
  } else {
    changes.push_back({"", std::move(clear)});
  }
  changes.push_back({"", std::string(resetAttributes)});  // colours the program sets
  changes.push_back({cursorVisibility(false), cursorVisibility(true)});
  if (traits.metaSendsEscape) {
    changes.push_back(
        {savePrivateMode(metaSendsEscapeMode) + privateMode(metaSendsEscapeMode, true),
         privateMode(metaSendsEscapeMode, false) + restorePrivateMode(metaSendsEscapeMode)});
  }
  return changes;
}

// Only async-signal-safe calls (fcntl, poll, write, tcflush, tcsetattr, clock_gettime): this runs
// inside signal handlers.  A terminal that does not read gets restoreMilliseconds to take the
// bytes; the output is made non-blocking meanwhile, so no write can hang, and the keyboard modes
// are given back at once (TCSANOW) rather than after the output drains, which it may never do.
// With `dropInput` what the terminal sent and the program did not read is dropped.
void restore(bool dropInput) {
  if (!taken.exchange(false)) return;
  const RestoreBuffer& buffer = restoreBuffers[publishedBuffer.load()];
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  const int flags = ::fcntl(outputFd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) ::fcntl(outputFd, F_SETFL, flags | O_NONBLOCK);
  std::size_t done = 0;
  while (done < buffer.length) {
    const ssize_t written = ::write(outputFd, buffer.bytes + done, buffer.length - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN) break;
    const int left = restoreMilliseconds - millisecondsSince(start);
    if (left <= 0) break;
    pollfd out{outputFd, POLLOUT, 0};
    ::poll(&out, 1, left);
  }
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) ::fcntl(outputFd, F_SETFL, flags);
  if (modesChanged) {
    if (dropInput) ::tcflush(inputFd, TCIFLUSH);
    ::tcsetattr(inputFd, TCSANOW, &foundModes);
  }
}

}  // namespace

// A crash or an exit past the host: what the program did not read (keys for it, replies to its
// queries) is not the shell's, and nothing can read it now.
void giveBackFromSignalHandler() { restore(true); }

int outputDescriptor() { return outputFd; }

bool takeTerminal(int input, int output, const TerminalTraits& traits, std::string_view queries,
                  std::string& error) {
  if (taken.load()) return true;
  inputFd = input;
  if (outputFd >= 0 && outputFd != output) ::close(outputFd);
  outputFd = openOwnOutput(output);
  inverses.clear();
  modesChanged = false;
  if (::tcgetattr(input, &foundModes) != 0) {
    error = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
    return false;
  }
  if (setModes(input, rawModes(foundModes)) != 0) {
    error = std::string("cannot set the terminal's modes: ") + std::strerror(errno);
    return false;
  }
  modesChanged = true;
  publishRestore();
  taken.store(true);

  // Every change and the queries in one write; a change is undone at the end once its bytes
  // have gone out whole.
  const std::vector<Change> changes = startChanges(traits);
  std::string bytes;
  for (const Change& change : changes) bytes += change.set;
  bytes += queries;
  std::size_t written = 0;
  const WriteResult result = writeAll(outputFd, bytes, -1, written);
  const int writeError = errno;
  std::size_t end = 0;
  for (const Change& change : changes) {
    end += change.set.size();
    if (end <= written) recordChange(change.inverse);
  }
  if (result != WriteResult::written) {
    error = std::string("cannot write to the terminal: ") + std::strerror(writeError);
    giveBackTerminal();
    return false;
  }
  return true;
}

void recordChange(std::string_view inverseBytes) {
  inverses.emplace_back(inverseBytes);
  publishRestore();
}

void giveBackTerminal() {
  // What the terminal sent by now the host has read; what comes from now on is the shell's.
  restore(false);
  inverses.clear();
  modesChanged = false;
}

TerminalSize terminalSize(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return {};
  return {size.ws_row, size.ws_col, size.ws_xpixel, size.ws_ypixel};
}

}  // namespace console::terminal
