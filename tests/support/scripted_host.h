// A console host for tests: hands out a scripted list of key texts, one batch per poll, counts
// beeps, and turns the end of the program into a ProgramEnd exception.  When the script is used up
// and the program polls an empty queue again, it throws KeysExhausted, so a wait that never ends
// fails the test instead of hanging it.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "console/model/text_screen.h"

namespace console::testing {

struct KeysExhausted {};

class ScriptedHost : public ConsoleHost {
 public:
  ScriptedHost() = default;
  explicit ScriptedHost(std::vector<std::string> keys) { addKeys(std::move(keys)); }

  void addKeys(std::vector<std::string> keys) {
    for (auto& key : keys) script_.push_back(std::move(key));
  }
  // Each poll moves one scripted key into the queue, as if it had been typed just then.
  void pollInput(Console& console, bool idle) override {
    ++polls_;
    if (!script_.empty()) {
      console.pushKey(std::move(script_.front()));
      script_.pop_front();
    } else if (idle && console.waitingKeys() == 0) {
      throw KeysExhausted{};
    }
  }
  void beep() override { ++beeps_; }
  [[noreturn]] void endProgram(int status, std::string_view report) override {
    throw ProgramEnd{status, std::string(report)};
  }

  int beeps() const { return beeps_; }
  int polls() const { return polls_; }
  std::size_t keysLeft() const { return script_.size(); }

 private:
  std::deque<std::string> script_;
  int beeps_ = 0;
  int polls_ = 0;
};

}  // namespace console::testing
