#include "console/present/presenting_host.h"

#include <algorithm>

#include "console/terminal/escape_sequences.h"

namespace console {

namespace {

// Reads of one poll, so a flood of input cannot keep the program from its work.
constexpr int readsPerPoll = 64;
// Ctrl+C, which a numeric entry takes for the break key.
const std::string interruptKey(1, '\x03');

}  // namespace

ProgramOutcome runAttached(ConsoleHost& host, void (*program)()) {
  Console& console = theConsole();
  console.reset();
  console.attachHost(&host);
  ProgramOutcome outcome;
  try {
    program();
  } catch (const ProgramEnd& end) {
    outcome.status = end.status;
    outcome.report = end.report;
  }
  console.attachHost(nullptr);
  if (!outcome.report.empty() && outcome.status == 0) outcome.status = 1;
  if (outcome.status == 0) outcome.lastScreen = console.lastShownLines();
  return outcome;
}

void PresentingHost::pollInput(Console& console, bool idle) {
  actOnEvents();
  readInput(console);
  if (console.waitingKeys() > 0) return;
  present(console);
  if (!idle) return;
  sleepOnInput(now() + longestSleep);
  readInput(console);
}

void PresentingHost::outputChanged(Console& console) {
  actOnEvents();
  if (!presenter_.outputChanged(now())) return;
  readInput(console);
  present(console);
}

void PresentingHost::endProgram(int status, std::string_view report) {
  throw ProgramEnd{status, std::string(report)};
}

// Brings the terminal up to date; while the presenter holds the program (probe, too small a
// window) it waits here for input and the presenter's time.
void PresentingHost::present(Console& console) {
  for (;;) {
    const Clock::time_point time = now();
    const std::string bytes = presenter_.present(console, time);
    for (const std::string& inverse : presenter_.takeInverses()) recordInverse(inverse);
    if (!bytes.empty()) write(bytes);
    if (!presenter_.holding(time)) return;
    sleepOnInput(presenter_.wakeTime().value_or(time + longestSleep));
    readInput(console);
  }
}

void PresentingHost::finish() {
  // Replies still owed would reach the shell after the end.  Terminals answer in order, and
  // every one answers DA1: one DA1 sent now is a fence, and everything up to its answer is read
  // and dropped.  Nothing is waited for when nothing is owed.
  if (presenter_.repliesOwed() == 0) return;
  // The answers to DA1 still to come: those of earlier fences (the graphics probe's), and this.
  int fences = presenter_.attributesOwed() + 1;
  write(deviceAttributesQuery);
  const Clock::time_point until = now() + fenceWait;
  for (;;) {
    if (now() >= until) return;
    waitForInput(until);
    decodeAvailable(until);
    for (const DecodedInput& input : decoded_) {
      if (input.kind != DecodedInput::Kind::reply) continue;
      presenter_.takeReply(input.text);
      if (isDeviceAttributesReply(input.text) && --fences == 0) {
        decoded_.clear();
        return;
      }
    }
    decoded_.clear();
  }
}

void PresentingHost::decodeAvailable(std::optional<Clock::time_point> replyDue) {
  char buffer[4096];
  for (int reads = 0; reads < readsPerPoll; ++reads) {
    const std::size_t count = readAvailable(buffer, sizeof buffer);
    if (count == 0) break;
    decoder_.expectReplyUntil(replyDue ? replyDue : presenter_.replyDeadline());
    decoder_.feed(std::string_view(buffer, count), now(), decoded_);
  }
  decoder_.expectReplyUntil(replyDue ? replyDue : presenter_.replyDeadline());
  decoder_.expire(now(), decoded_);
}

void PresentingHost::readInput(Console& console) {
  decodeAvailable();
  // While the notice of a small window shows, keys are dropped: the first key that counts is
  // one pressed on a screen the user can see.  Ctrl+C there ends the program as a break does, as
  // the notice says.
  const bool dropKeys = presenter_.tooSmall();
  bool interrupted = false;
  for (DecodedInput& input : decoded_) {
    if (input.kind == DecodedInput::Kind::reply) {
      presenter_.takeReply(input.text);
    } else if (!dropKeys) {
      console.pushKey(std::move(input.text));
    } else if (input.text == interruptKey) {
      interrupted = true;
    }
  }
  decoded_.clear();
  if (interrupted) endProgram(1, "*Break*");
}

void PresentingHost::sleepOnInput(Clock::time_point until) {
  // Earlier when an unfinished sequence is due.
  if (const auto due = decoder_.deadline()) until = std::min(until, *due);
  waitForInput(until);
}

}  // namespace console
