// The console host that every shell is: the terminal's input through the key decoder into the
// console (keys, read only as fast as the key queue takes them) and the presenter (replies), the
// presenter's frames out, the waits between, holding the program while the presenter asks, and
// at an end or a stop the replies still owed taken before the shell could get them.  The I/O
// itself (reading, writing, sleeping, and whatever else must be acted on meanwhile, such as
// signals) is the shell's, through the hooks.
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
  // The longest the end (or a stop) takes the terminal's input: what it sent by then, and up to
  // the answer to the fence (DA1) sent when replies are owed.
  static constexpr auto fenceWait = std::chrono::seconds(2);
  // What finish does with the keys it reads: the end drops them, a stop keeps them for after (as
  // many as the key queue holds).
  enum class KeysRead { dropped, kept };
  // Before the terminal is given back (after the program, or before a stop): reads what the
  // terminal has sent by now, which is the program's (keys typed while it ran, replies), and when
  // the terminal still owes replies sends DA1 and reads up to its answer, one byte at a time so
  // that nothing after the answer is read.  At most fenceWait; what comes after is the shell's.
  void finish(KeysRead keys = KeysRead::dropped);

 protected:
  Presenter& presenter() { return presenter_; }
  // While finish runs: the time by which it gives up (a write should wait no longer).
  std::optional<Clock::time_point> finishDeadline() const { return finishUntil_; }
  // The terminal was given back and taken again: nothing it shows is known.
  void terminalRetaken(TerminalGeometry geometry);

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
  // What the terminal sent, read (a poll's worth, `limit` bytes at most) and decoded into `out`.
  // A lone Escape waits for the rest of a reply until `replyDue`, or by default while the
  // presenter owes one.
  void decodeAvailable(std::size_t limit, std::vector<DecodedInput>& out,
                       std::optional<Clock::time_point> replyDue = std::nullopt);
  void readInput(Console& console);
  // The decoded input in order into the presenter (replies) and the key queue, as far as it has
  // room.
  void deliver(Console& console);
  // Whether the terminal is left unread for now: the key queue is more than half full, or keys
  // wait for room in it.  The terminal's own buffer holds what is typed meanwhile.
  bool inputHeldBack(const Console& console) const;
  // finish's parts: what the terminal sent by now, and the fence.
  void takeSentInput(KeysRead keys, Clock::time_point until);
  void awaitFence(KeysRead keys, Clock::time_point until);
  // Takes freshly decoded input at an end or a stop: replies settle, keys are kept or dropped.
  // True once `fences` answers to DA1 have come.
  bool takeFinished(std::vector<DecodedInput>& fresh, KeysRead keys, int& fences);
  void present(Console& console);
  void sleepOnInput(Clock::time_point until);

  Presenter presenter_;
  KeyDecoder decoder_;
  // Decoded and not yet delivered from nextInput_ on: keys wait here for room in the queue.
  std::vector<DecodedInput> decoded_;
  std::size_t nextInput_ = 0;
  std::optional<Clock::time_point> finishUntil_;
  // Whether the restore ends a synchronized frame (recorded once the frames are wrapped).
  bool frameEndRecorded_ = false;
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
// The last screen's lines as a shell leaves them below the user's earlier lines: each ended by a
// line feed, each character as the PC character set shows it (UTF-8, or ASCII with '?' above
// 126 where the terminal takes no UTF-8).
std::string lastScreenText(const std::vector<std::string>& lines, bool utf8);

}  // namespace console
