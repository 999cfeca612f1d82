#include "tests/harness/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <stdexcept>

#include "tests/harness/emulator.h"
#include "tests/support/screens.h"

extern char** environ;

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

// Without a pidfd the end of the program is noticed by looking this often.
constexpr int exitPollMilliseconds = 20;
// How often waitUntil looks at its condition when nothing arrives.
constexpr auto recheckInterval = 50ms;
// Output read in one go before the caller's condition is looked at again.
constexpr std::size_t readLimitPerPump = 256 * 1024;
// After the program has ended, output still held by a process it left behind is waited for this
// long at most.
constexpr auto leftoverOutputWait = 2s;

// Variables by which a terminal (or a multiplexer) makes itself known to the programs in it: the
// program must see only the terminal the harness plays.
constexpr const char* terminalIdentityVariables[] = {
    "COLORTERM",       "TMUX",      "TMUX_PANE",  "TERM_PROGRAM",    "TERM_PROGRAM_VERSION",
    "KITTY_WINDOW_ID", "KITTY_PID", "WT_SESSION", "VTE_VERSION",     "STY",
    "LINES",           "COLUMNS",   "WINDOWID",   "KONSOLE_VERSION", "ALACRITTY_SOCKET",
    "WEZTERM_PANE",
};

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("terminal session: " + what + ": " + std::strerror(errno));
}

void setNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) fail("fcntl");
}

int codePointCount(std::string_view text) {
  int count = 0;
  for (unsigned char c : text) {
    if ((c & 0xc0) != 0x80) ++count;
  }
  return count;
}

std::string resolveProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = getenv("PATH");
  std::string_view directories = path ? path : "/usr/bin:/bin";
  while (true) {
    const std::size_t colon = directories.find(':');
    std::string directory(directories.substr(0, colon));
    if (directory.empty()) directory = ".";
    const std::string candidate = directory + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return name;
    directories.remove_prefix(colon + 1);
  }
}

std::vector<std::string> buildEnvironment(const TerminalOptions& options) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    variables[std::string(text.substr(0, equals))] = std::string(text.substr(equals + 1));
  }
  for (const char* name : terminalIdentityVariables) variables.erase(name);
  variables["TERM"] = "xterm-256color";
  // The emulator takes UTF-8, as most terminals do, whatever the locale of the tests.
  variables.erase("LC_ALL");
  variables.erase("LC_CTYPE");
  variables["LANG"] = "C.UTF-8";
  for (const auto& [name, value] : options.environment) {
    if (value.empty()) {
      variables.erase(name);
    } else {
      variables[name] = value;
    }
  }
  std::vector<std::string> result;
  for (const auto& [name, value] : variables) result.push_back(name + "=" + value);
  return result;
}

winsize windowSize(int rows, int columns, const TerminalOptions& options) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_xpixel = static_cast<unsigned short>(columns * options.cellWidth);
  size.ws_ypixel = static_cast<unsigned short>(rows * options.cellHeight);
  return size;
}

}  // namespace

int consoleColourOfTerminalIndex(int index) {
  // The terminal numbers red 1 and blue 4; the console the other way round (likewise cyan and
  // brown), and both add 8 for the bright half.
  static constexpr int order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return order[index % 8] + (index >= 8 ? 8 : 0);
}

int consoleColourNumber(const console::Rgb& colour) {
  for (std::size_t i = 0; i < console::paletteTable.size(); ++i) {
    if (console::paletteTable[i] == colour) return static_cast<int>(i);
  }
  return -1;
}

std::vector<std::string> shellCommand(const std::string& script) {
  return {"/bin/sh", "-c", script};
}

struct TerminalSession::State {
  TerminalOptions options;
  pid_t pid = -1;
  int master = -1;
  int errorPipe = -1;
  int pidfd = -1;
  bool masterEnded = false;
  bool readingPaused = false;  // the terminal takes nothing the program writes
  bool errorEnded = false;
  bool reaped = false;
  int exitStatus = -1;
  std::chrono::milliseconds cpuAtExit{0};
  std::vector<State*>* registry = nullptr;  // the sessions of the thread that started it
  Clock::time_point reapedAt;
  Clock::time_point lastOutput = Clock::now();
  // When a key was last typed, a window resized or a signal sent: the program's answer to it is
  // due from then.
  Clock::time_point lastTyped = Clock::now();
  bool gaveUpQuiet = false;  // a wait gave up on a screen that stood still
  // When what the terminal shows last changed (cells, cursor, images), and its digest then;
  // output since the digest was made may have changed it.
  Clock::time_point lastChange = Clock::now();
  std::uint64_t shownDigest = 0;
  bool digestStale = true;

  std::unique_ptr<Emulator> emulator;
  std::string raw;
  std::size_t rawTaken = 0;
  std::string standardError;
  std::string typedPending;
  // Answers held back by options.replyDelay, each with the time it is due, in order.
  std::deque<std::pair<Clock::time_point, std::string>> delayedAnswers;

  void start(const std::vector<std::string>& arguments);
  // Waits up to `timeout` for something from any session of this thread and deals with it.
  void pump(Clock::duration timeout);
  void serviceAfterPoll(bool masterReady, bool errorReady);
  static std::vector<State*>& sessions();
  void readMaster(std::size_t limit = SIZE_MAX);
  void readErrorPipe();
  void writeTyped();
  // Moves the held-back answers that are due to what is typed, and writes.
  void releaseAnswers();
  void checkExit();
  void process(std::string_view bytes);
  bool finished() const { return reaped && masterEnded && errorEnded; }
  // Notes whether the output since the last look changed the screen.
  void watchScreen();
  // Whether a wait begun at `start` is to give up: the screen has not changed for quietLimit
  // (quietLimitAgain after an earlier give-up) since then, the last key typed or the last change,
  // with nothing still to be written to the program and the terminal reading.  It cannot change
  // any more then, whether the program writes nothing or keeps writing the same screen.  Says so
  // on standard error, with the screen, naming what was waited for.
  bool screenStandsStill(Clock::time_point start, const char* waitedFor);
  ~State();
};

void TerminalSession::State::start(const std::vector<std::string>& arguments) {
  if (arguments.empty()) throw std::invalid_argument("terminal session: no program");
  emulator = std::make_unique<Emulator>(options);

  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) fail("posix_openpt");
  if (grantpt(master) != 0 || unlockpt(master) != 0) fail("grantpt");
  char slaveName[128];
  if (ptsname_r(master, slaveName, sizeof slaveName) != 0) fail("ptsname");
  const winsize size = windowSize(options.rows, options.columns, options);
  if (ioctl(master, TIOCSWINSZ, &size) != 0) fail("TIOCSWINSZ");
  {
    // A fresh terminal's modes, with UTF-8 input as the emulator sends it.
    termios modes{};
    if (tcgetattr(master, &modes) == 0) {
      modes.c_iflag |= IUTF8;
      tcsetattr(master, TCSANOW, &modes);
    }
  }
  // The parent holds the slave open until the child has its own copy, so the master never sees
  // the other side closed before the program starts.
  const int slave = open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) fail("open slave");
  int errorPipeEnds[2];
  if (pipe2(errorPipeEnds, O_CLOEXEC) != 0) {
    close(slave);
    fail("pipe2");
  }

  // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
  const std::string path = resolveProgram(arguments[0]);
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const std::vector<std::string> environment = buildEnvironment(options);
  std::vector<char*> envp;
  for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  pid = fork();
  if (pid < 0) {
    close(slave);
    close(errorPipeEnds[0]);
    close(errorPipeEnds[1]);
    fail("fork");
  }
  if (pid == 0) {
    // The child: its own session with the pty as controlling terminal, default signal handling.
    setsid();
    if (ioctl(slave, TIOCSCTTY, 0) != 0) _exit(126);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(errorPipeEnds[1], 2);
    close_range(3, ~0U, 0);
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
      sigaction(signalNumber, &defaultAction, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(path.c_str(), argv.data(), envp.data());
    const char message[] = "terminal session: cannot run the program\n";
    (void)!write(2, message, sizeof message - 1);
    _exit(127);
  }
  close(slave);
  close(errorPipeEnds[1]);
  errorPipe = errorPipeEnds[0];
  setNonBlocking(master);
  setNonBlocking(errorPipe);
  // -1 on an old kernel: the end of the program is then polled for.
  pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

TerminalSession::State::~State() {
  if (registry)
    registry->erase(std::remove(registry->begin(), registry->end(), this), registry->end());
  if (pid > 0 && !reaped) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  for (int fd : {master, errorPipe, pidfd}) {
    if (fd >= 0) close(fd);
  }
}

void TerminalSession::State::process(std::string_view bytes) {
  raw.append(bytes);
  lastOutput = Clock::now();
  digestStale = true;
  emulator->feed(bytes);
  std::string answers = emulator->takeAnswers();
  if (options.replyDelay.count() > 0 && !answers.empty()) {
    delayedAnswers.emplace_back(lastOutput + options.replyDelay, std::move(answers));
  } else {
    typedPending += answers;
  }
  releaseAnswers();
}

void TerminalSession::State::releaseAnswers() {
  while (!delayedAnswers.empty() && delayedAnswers.front().first <= Clock::now()) {
    typedPending += delayedAnswers.front().second;
    delayedAnswers.pop_front();
  }
  writeTyped();
}

void TerminalSession::State::readMaster(std::size_t limit) {
  if (masterEnded) return;
  char buffer[65536];
  std::size_t total = 0;
  while (total < limit) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      process(std::string_view(buffer, static_cast<std::size_t>(n)));
      total += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    // EIO (or end of file): no process holds the terminal's other side any more.
    masterEnded = true;
    return;
  }
}

void TerminalSession::State::readErrorPipe() {
  if (errorEnded) return;
  char buffer[4096];
  while (true) {
    const ssize_t n = read(errorPipe, buffer, sizeof buffer);
    if (n > 0) {
      standardError.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    errorEnded = true;
    return;
  }
}

void TerminalSession::State::writeTyped() {
  while (!typedPending.empty() && !masterEnded) {
    const ssize_t n = write(master, typedPending.data(), typedPending.size());
    if (n > 0) {
      typedPending.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    typedPending.clear();  // the program has gone: nobody reads the keys
    return;
  }
}

void TerminalSession::State::checkExit() {
  if (reaped) return;
  int status = 0;
  rusage usage{};
  const pid_t result = wait4(pid, &status, WNOHANG, &usage);
  if (result == 0 || (result < 0 && errno != ECHILD)) return;
  const auto toDuration = [](const timeval& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
  };
  cpuAtExit = std::chrono::duration_cast<std::chrono::milliseconds>(toDuration(usage.ru_utime) +
                                                                    toDuration(usage.ru_stime));
  reaped = true;
  reapedAt = Clock::now();
  if (result < 0) {
    exitStatus = -1;  // reaped elsewhere (SIGCHLD ignored): the status is lost
  } else {
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
}

std::vector<TerminalSession::State*>& TerminalSession::State::sessions() {
  thread_local std::vector<State*> live;
  return live;
}

void TerminalSession::State::serviceAfterPoll(bool masterReady, bool errorReady) {
  releaseAnswers();
  if (masterReady) {
    // A program that writes without pause must not keep the caller from looking at the screen.
    if (!readingPaused) readMaster(readLimitPerPump);
    writeTyped();
  }
  if (errorReady) readErrorPipe();
  checkExit();
  if (reaped) {
    // What the program wrote before it ended is all in the pty by now; read it, and give up on
    // the ends that a process left behind keeps open for too long.
    readMaster();
    readErrorPipe();
    if (Clock::now() - reapedAt > leftoverOutputWait) masterEnded = errorEnded = true;
  }
}

void TerminalSession::State::pump(Clock::duration timeout) {
  // Every session of this thread is served, not only the one waited on: the others' programs
  // must not stall on a full terminal or wait in vain for an answer to their queries meanwhile.
  struct Watched {
    State* session;
    int master = -1, error = -1;  // indexes into fds
  };
  std::vector<pollfd> fds;
  std::vector<Watched> watched;
  bool exitPolled = false;
  for (State* session : sessions()) {
    Watched w{session};
    const bool reading = !session->readingPaused || session->reaped;
    const short events =
        static_cast<short>((reading ? POLLIN : 0) | (session->typedPending.empty() ? 0 : POLLOUT));
    if (!session->masterEnded && events != 0) {
      w.master = static_cast<int>(fds.size());
      fds.push_back({session->master, events, 0});
    }
    if (!session->errorEnded) {
      w.error = static_cast<int>(fds.size());
      fds.push_back({session->errorPipe, POLLIN, 0});
    }
    if (!session->reaped) {
      if (session->pidfd >= 0) {
        fds.push_back({session->pidfd, POLLIN, 0});
      } else {
        exitPolled = true;
      }
    }
    watched.push_back(w);
  }
  for (State* session : sessions()) {
    if (!session->delayedAnswers.empty()) {
      timeout = std::min<Clock::duration>(
          timeout, std::max<Clock::duration>(Clock::duration::zero(),
                                             session->delayedAnswers.front().first - Clock::now()));
    }
  }
  if (fds.empty() && !exitPolled) return;
  auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
  milliseconds = std::clamp<decltype(milliseconds)>(milliseconds, 0, 1 << 30);
  if (exitPolled)
    milliseconds = std::min<decltype(milliseconds)>(milliseconds, exitPollMilliseconds);
  const int ready = poll(fds.data(), fds.size(), static_cast<int>(milliseconds));
  if (ready < 0 && errno != EINTR) fail("poll");
  for (const Watched& w : watched) {
    w.session->serviceAfterPoll(w.master >= 0 && fds[static_cast<std::size_t>(w.master)].revents,
                                w.error >= 0 && fds[static_cast<std::size_t>(w.error)].revents);
  }
}

void TerminalSession::State::watchScreen() {
  if (!digestStale) return;
  digestStale = false;
  const std::uint64_t digest = emulator->shownDigest();
  if (digest == shownDigest) return;
  shownDigest = digest;
  lastChange = Clock::now();
}

bool TerminalSession::State::screenStandsStill(Clock::time_point start, const char* waitedFor) {
  watchScreen();
  const bool busy = !typedPending.empty() || !delayedAnswers.empty() || readingPaused;
  const auto now = Clock::now();
  const auto still = now - std::max({start, lastChange, lastTyped});
  if (busy || still < (gaveUpQuiet ? quietLimitAgain : quietLimit)) return false;
  gaveUpQuiet = true;
  const bool wrote = lastOutput > std::max({start, lastChange, lastTyped});
  std::string screen;
  for (int row = 1; row <= emulator->rows(); ++row) {
    screen += emulator->textAt(row, 1, emulator->columns()) + "\n";
  }
  std::fprintf(
      stderr,
      "harness: gave up waiting for %s: the screen has not changed for %lld ms (the "
      "program %s); the screen:\n%s",
      waitedFor,
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(still).count()),
      wrote ? "kept writing, the same screen" : "wrote nothing", screen.c_str());
  return true;
}

TerminalSession::TerminalSession(const std::string& program, TerminalOptions options)
    : TerminalSession(std::vector<std::string>{program}, std::move(options)) {}

TerminalSession::TerminalSession(const std::vector<std::string>& arguments, TerminalOptions options)
    : state_(new State) {
  state_->options = std::move(options);
  try {
    state_->start(arguments);
  } catch (...) {
    delete state_;
    throw;
  }
  state_->registry = &State::sessions();
  state_->registry->push_back(state_);
}

TerminalSession::~TerminalSession() { delete state_; }

void TerminalSession::pauseReading(bool paused) { state_->readingPaused = paused; }

void TerminalSession::type(std::string_view bytes) {
  state_->lastTyped = Clock::now();
  state_->typedPending.append(bytes);
  state_->writeTyped();
}

void TerminalSession::pressKey(Key key, bool alt) { pressKey(key, KeyModifiers{.alt = alt}); }

void TerminalSession::pressKey(Key key, KeyModifiers modifiers) {
  type(state_->emulator->keyBytes(key, modifiers));
}

bool TerminalSession::waitUntil(const std::function<bool(const TerminalSession&)>& ready,
                                std::chrono::milliseconds timeout, Quiet quiet) {
  const auto start = Clock::now();
  const auto deadline = start + timeout;
  while (true) {
    if (ready(*this)) return true;
    if (state_->finished()) return false;  // nothing can change the screen any more
    const auto now = Clock::now();
    const auto left = deadline - now;
    if (left <= Clock::duration::zero()) return false;
    if (quiet == Quiet::givesUp &&
        state_->screenStandsStill(start, "what the screen was to show")) {
      return false;
    }
    // Looked at again now and then without output too, for conditions on more than the screen.
    state_->pump(std::min<Clock::duration>(left, recheckInterval));
  }
}

bool TerminalSession::waitForText(int row, int column, std::string_view text,
                                  std::chrono::milliseconds timeout) {
  const int length = codePointCount(text);
  return waitUntil(
      [&](const TerminalSession& session) {
        return row >= 1 && row <= session.rows() && session.textAt(row, column, length) == text;
      },
      timeout);
}

bool TerminalSession::waitForTextAnywhere(std::string_view text,
                                          std::chrono::milliseconds timeout) {
  return waitUntil(
      [&](const TerminalSession& session) {
        for (int row = 1; row <= session.rows(); ++row) {
          if (session.rowText(row).find(text) != std::string::npos) return true;
        }
        return false;
      },
      timeout);
}

bool TerminalSession::settle(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
  const auto start = Clock::now();
  const auto deadline = start + timeout;
  // Whatever arrived before this call counts as old: the quiet time starts now at the earliest.
  state_->lastOutput = start;
  while (!state_->finished()) {
    const auto now = Clock::now();
    const auto quietEnds = state_->lastOutput + quiet;
    if (now >= quietEnds) return true;
    if (now >= deadline) return false;
    // Still writing, but the same screen over and over: it will not fall quiet.
    if (state_->screenStandsStill(start, "the program to fall quiet")) return false;
    state_->pump(std::min({quietEnds, deadline, now + recheckInterval}) - now);
  }
  return true;
}

int TerminalSession::waitForExit(std::chrono::milliseconds timeout) {
  const auto start = Clock::now();
  const auto deadline = start + timeout;
  while (!state_->finished()) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) break;
    // Once it has ended only its last output is read (leftoverOutputWait at most).
    state_->checkExit();
    if (!state_->reaped && state_->screenStandsStill(start, "the program's end")) break;
    state_->pump(std::min<Clock::duration>(left, recheckInterval));
  }
  return state_->reaped ? state_->exitStatus : -1;
}

bool TerminalSession::running() const {
  state_->checkExit();
  return !state_->reaped;
}

void TerminalSession::resize(int rows, int columns) {
  state_->lastTyped = Clock::now();
  // Output already written was meant for the old size.
  state_->readMaster();
  state_->emulator->resize(rows, columns);
  const winsize size = windowSize(rows, columns, state_->options);
  if (state_->master >= 0 && ioctl(state_->master, TIOCSWINSZ, &size) != 0) fail("TIOCSWINSZ");
}

void TerminalSession::sendSignal(int signalNumber) {
  state_->lastTyped = Clock::now();
  if (!state_->reaped) kill(state_->pid, signalNumber);
}

void TerminalSession::hangUp() {
  state_->lastTyped = Clock::now();
  state_->readMaster();
  if (state_->master >= 0) close(state_->master);
  state_->master = -1;
  state_->masterEnded = true;
  state_->typedPending.clear();
}

std::chrono::milliseconds TerminalSession::cpuTime() const {
  if (state_->reaped) return state_->cpuAtExit;
  // Fields 14 and 15 of /proc/<pid>/stat, after the command name in parentheses.
  const std::string path = "/proc/" + std::to_string(state_->pid) + "/stat";
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return state_->cpuAtExit;
  char buffer[1024];
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  buffer[n] = '\0';
  const char* after = std::strrchr(buffer, ')');
  unsigned long long user = 0, system = 0;
  if (!after || std::sscanf(after + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu",
                            &user, &system) != 2) {
    return state_->cpuAtExit;
  }
  const long ticks = sysconf(_SC_CLK_TCK);
  return std::chrono::milliseconds(static_cast<long long>((user + system) * 1000 / ticks));
}

long TerminalSession::writeCalls() const {
  std::ifstream io("/proc/" + std::to_string(state_->pid) + "/io");
  std::string name;
  long value = 0;
  while (io >> name >> value) {
    if (name == "syscw:") return value;
  }
  return -1;
}

int TerminalSession::pid() const { return state_->pid; }

ScreenCell TerminalSession::cell(int row, int column) const {
  return state_->emulator->cell(row, column);
}

std::string TerminalSession::textAt(int row, int column, int length) const {
  return state_->emulator->textAt(row, column, length);
}

std::string TerminalSession::rowText(int row) const { return textAt(row, 1, columns()); }

std::string TerminalSession::screenText() const {
  std::string text;
  for (int row = 1; row <= rows(); ++row) text += rowText(row) + "\n";
  return text;
}

int TerminalSession::cursorRow() const { return state_->emulator->cursorRow(); }
int TerminalSession::cursorColumn() const { return state_->emulator->cursorColumn(); }
bool TerminalSession::cursorVisible() const { return state_->emulator->cursorVisible(); }
CursorShape TerminalSession::cursorShape() const { return state_->emulator->cursorShape(); }
bool TerminalSession::cursorBlinking() const { return state_->emulator->cursorBlinking(); }
bool TerminalSession::altScreen() const { return state_->emulator->altScreen(); }
bool TerminalSession::metaSendsEscape() const { return state_->emulator->metaSendsEscape(); }
bool TerminalSession::synchronizedOutputOn() const {
  return state_->emulator->synchronizedOutputOn();
}
int TerminalSession::bellCount() const { return state_->emulator->bellCount(); }
int TerminalSession::rows() const { return state_->emulator->rows(); }
int TerminalSession::columns() const { return state_->emulator->columns(); }
const Emulator& TerminalSession::emulator() const { return *state_->emulator; }

const std::string& TerminalSession::rawOutput() const { return state_->raw; }

std::string TerminalSession::takeNewOutput() {
  std::string fresh = state_->raw.substr(state_->rawTaken);
  state_->rawTaken = state_->raw.size();
  return fresh;
}

const std::vector<std::string>& TerminalSession::graphicsStrings() const {
  return state_->emulator->graphicsStrings();
}
const std::vector<console::testing::PlacedGraphic>& TerminalSession::placedGraphics() const {
  return state_->emulator->placedGraphics();
}
std::string TerminalSession::standardError() const { return state_->standardError; }
bool TerminalSession::answersHeldBack() const { return !state_->delayedAnswers.empty(); }

const std::vector<std::string>& TerminalSession::answersSent() const {
  return state_->emulator->answersSent();
}

bool TerminalSession::echoOn() const {
  termios modes{};
  if (tcgetattr(state_->master, &modes) != 0) fail("tcgetattr (after hangUp?)");
  return (modes.c_lflag & ECHO) != 0;
}

bool TerminalSession::canonicalOn() const {
  termios modes{};
  if (tcgetattr(state_->master, &modes) != 0) fail("tcgetattr (after hangUp?)");
  return (modes.c_lflag & ICANON) != 0;
}

}  // namespace harness
