// A shell under the presenting host for tests, with a simulated clock: input arrives at set
// times, a wait moves the clock to the next input or the wait's end, every write is recorded (and
// handed to a terminal model when one is given), and output work can cost time, so frames fall
// due inside a run as they would on a machine.  No sleeps, no terminal.
#pragma once

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/present/presenting_host.h"

namespace console::testing {

class SimulatedShell : public PresentingHost {
 public:
  using Clock = PresentingHost::Clock;
  // A program that waits this long with nothing to come, or works this long on the clock with no
  // key to come, is taken for one stuck for ever: the screen cannot change any more.  No step of
  // a program is nearly as long (its longest wait, for replies at its end, is 2 s); a run stuck
  // this long is over in well under a second of the tests' time.
  static constexpr auto longestIdle = std::chrono::seconds(30);
  // As many waits in a row that end at once, reading nothing, are a program looping on a time
  // already past: it would never let the clock move.
  static constexpr int longestWaitsInPlace = 100000;

  explicit SimulatedShell(Presenter presenter) : PresentingHost(std::move(presenter)) {}

  // The start of the session: the presenter's queries, as a terminal host sends them.
  void start() { write(presenter().startQueries(now())); }
  // `bytes` arrive from the terminal at `at` (now at the earliest).
  void arrive(std::string bytes, Clock::duration after = Clock::duration::zero()) {
    if (!bytes.empty()) pending_.emplace(now_ + after, std::move(bytes));
  }
  // Each call of outputChanged costs `cost` of the clock (the program's own work).
  void setOutputCost(Clock::duration cost) { outputCost_ = cost; }

  // Called with every write; and when the program waits with no input to come (a person about
  // to type, who may arrive() the next keys).
  std::function<void(std::string_view)> onWrite;
  std::function<void()> onIdle;

  Clock::time_point now() const override { return now_; }
  Presenter& presenter() { return PresentingHost::presenter(); }
  using PresentingHost::write;

  // The end of every wait, and every write with its time, oldest first.
  const std::vector<Clock::time_point>& waits() const { return waits_; }
  const std::vector<std::pair<Clock::time_point, std::string>>& writes() const { return writes_; }
  const std::vector<std::string>& inverses() const { return inverses_; }
  // The bytes that arrived or are to arrive and have not been read.
  std::size_t pendingInput() const {
    std::size_t bytes = 0;
    for (const auto& [time, piece] : pending_) bytes += piece.size();
    return bytes;
  }

  void outputChanged(Console& console) override {
    now_ += outputCost_;
    if (pending_.empty() && now_ - lastInput_ > longestIdle) {
      throw std::runtime_error("the program keeps changing the screen with no key to come");
    }
    PresentingHost::outputChanged(console);
  }

 protected:
  std::size_t readAvailable(char* buffer, std::size_t capacity) override {
    std::size_t count = 0;
    while (!pending_.empty() && pending_.begin()->first <= now_ && count < capacity) {
      std::string& bytes = pending_.begin()->second;
      const std::size_t taken = std::min(capacity - count, bytes.size());
      std::memcpy(buffer + count, bytes.data(), taken);
      count += taken;
      lastInput_ = now_;
      waitsInPlace_ = 0;
      if (taken == bytes.size()) {
        pending_.erase(pending_.begin());
      } else {
        bytes.erase(0, taken);
      }
    }
    return count;
  }
  void write(std::string_view bytes) override {
    if (bytes.empty()) return;
    writes_.emplace_back(now_, std::string(bytes));
    if (onWrite) onWrite(bytes);
  }
  void waitForInput(Clock::time_point until) override {
    waits_.push_back(until);
    if (pending_.empty() && onIdle) onIdle();
    Clock::time_point next = until;
    if (!pending_.empty()) next = std::min(next, pending_.begin()->first);
    if (next > now_) {
      now_ = next;
      waitsInPlace_ = 0;
    } else if (++waitsInPlace_ > longestWaitsInPlace) {
      throw std::runtime_error("the program waits again and again for a time already past");
    }
    if (!pending_.empty()) {
      lastInput_ = now_;
    } else if (now_ - lastInput_ > longestIdle) {
      throw std::runtime_error("the program waits for input that never comes");
    }
  }
  void recordInverse(const std::string& inverse) override { inverses_.push_back(inverse); }

 private:
  Clock::time_point now_ = Clock::time_point{} + std::chrono::hours(24);
  Clock::time_point lastInput_ = now_;
  int waitsInPlace_ = 0;  // waits in a row that moved the clock no further and read nothing
  Clock::duration outputCost_{};
  std::multimap<Clock::time_point, std::string> pending_;
  std::vector<Clock::time_point> waits_;
  std::vector<std::pair<Clock::time_point, std::string>> writes_;
  std::vector<std::string> inverses_;
};

}  // namespace console::testing
