// The console host that every shell is: the terminal's input through the key decoder into the
// console (keys) and the presenter (replies), the presenter's frames out, and the waits between,
// holding the program while the presenter asks.  The I/O itself (reading, writing, sleeping, and
// whatever else must be acted on meanwhile, such as signals) is the shell's, through the hooks.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/model/text_screen.h"
#include "console/present/presenter.h"
#include "console/terminal/key_decoder.h"

namespace console {

class PresentingHost : public ConsoleHost {
 public:
  using Clock = std::chrono::steady_clock;
  // The longest wait for a key: input ends it sooner.
  static constexpr auto longestSleep = std::chrono::milliseconds(250);

  explicit PresentingHost(Presenter presenter) : presenter_(std::move(presenter)) {}

  void pollInput(Console& console, bool idle) override;
  void outputChanged(Console& console) override;
  void beep() override { presenter_.beep(); }
  [[noreturn]] void endProgram(int status, std::string_view report) override;
  // The longest wait at the end for the answer to the fence (DA1) sent when replies are owed.
  static constexpr auto fenceWait = std::chrono::seconds(2);
  // After the program: when the terminal still owes replies, sends DA1 and reads and drops
  // everything up to its answer (at most fenceWait), so that no reply is left for the shell.
  void finish();

 protected:
  Presenter& presenter() { return presenter_; }

  // What the terminal sent and is waiting to be read, at most `capacity` bytes; 0 for none.
  // Never waits.
  virtual std::size_t readAvailable(char* buffer, std::size_t capacity) = 0;
  // All of `bytes` to the terminal, in one write where it takes them.
  virtual void write(std::string_view bytes) = 0;
  // Sleeps until the terminal sends something or `until` comes.
  virtual void waitForInput(Clock::time_point until) = 0;
  // Called before input is read and after output changed: what happened meanwhile (signals).
  virtual void actOnEvents() {}
  // The time now, by which frames, the probe and the decoder's time-outs are kept.
  virtual Clock::time_point now() const { return Clock::now(); }
  // One change the presenter made to the terminal, as its inverse, for the end.
  virtual void recordInverse(const std::string& inverse) = 0;

 private:
  // What the terminal sent, read (a poll's worth) and decoded into decoded_.  A lone Escape waits
  // for the rest of a reply until `replyDue`, or by default while the presenter owes one.
  void decodeAvailable(std::optional<Clock::time_point> replyDue = std::nullopt);
  void readInput(Console& console);
  void present(Console& console);
  void sleepOnInput(Clock::time_point until);

  Presenter presenter_;
  KeyDecoder decoder_;
  std::vector<DecodedInput> decoded_;
};

// How a program run through a host ended: its status, and the report of a fatal stop (empty at a
// normal end), which always comes with a failure status.
struct ProgramOutcome {
  int status = 0;
  std::string report;
  // After a normal end on the text screen, what it last showed (Console::lastShownLines), for
  // the shell to leave below the user's earlier lines once the terminal is given back.
  std::vector<std::string> lastScreen;
};
// Runs `program` on theConsole() with `host` attached, from a fresh console, until it returns or
// ends through the host; the host is detached afterwards.
ProgramOutcome runAttached(ConsoleHost& host, void (*program)());

}  // namespace console
