#include "console/present/presenting_host.h"

#include <algorithm>

#include "console/graphics/braille_fallback.h"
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

std::string lastScreenText(const std::vector<std::string>& lines, bool utf8) {
  std::string out;
  for (const std::string& line : lines) {
    for (const char c : line) {
      const auto code = static_cast<unsigned char>(c);
      if (code >= 32 && code < 127) {
        out += c;
      } else if (!utf8) {
        out += '?';
      } else {
        appendUtf8(out, pcCharacter(code));
      }
    }
    out += '\n';
  }
  return out;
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
    if (!frameEndRecorded_ && presenter_.synchronizedOutput()) {
      // A frame the write of which is cut short (a signal while the terminal reads nothing) is
      // ended by the restore, or the terminal would show nothing more.
      recordInverse(privateMode(synchronizedOutputMode, false));
      frameEndRecorded_ = true;
    }
    if (!bytes.empty()) write(bytes);
    if (!presenter_.holding(time)) return;
    // Keys wait for the program first: a wait on input that is not read would not sleep.
    if (inputHeldBack(console)) return;
    sleepOnInput(presenter_.wakeTime().value_or(time + longestSleep));
    readInput(console);
  }
}

void PresentingHost::terminalRetaken(TerminalGeometry geometry) {
  frameEndRecorded_ = false;
  presenter_.terminalRetaken(geometry);
}

void PresentingHost::finish(KeysRead keys) {
  // Replies still owed would reach the shell after the end.  Terminals answer in order, and
  // every one answers DA1: one DA1 sent now is a fence, and everything up to its answer is read.
  // Nothing is waited for when nothing is owed.
  const Clock::time_point until = now() + fenceWait;
  finishUntil_ = until;
  takeSentInput(keys, until);
  if (presenter_.repliesOwed() > 0) awaitFence(keys, until);
  finishUntil_.reset();
}

void PresentingHost::takeSentInput(KeysRead keys, Clock::time_point until) {
  std::vector<DecodedInput> fresh;
  int noFence = 0;
  char buffer[4096];
  while (now() < until) {
    const std::size_t count = readAvailable(buffer, sizeof buffer);
    if (count == 0) return;
    decoder_.expectReplyUntil(presenter_.replyDeadline());
    decoder_.feed(std::string_view(buffer, count), now(), fresh);
    takeFinished(fresh, keys, noFence);
  }
}

void PresentingHost::awaitFence(KeysRead keys, Clock::time_point until) {
  // The answers to DA1 still to come: those of earlier fences (the graphics probe's), and this.
  int fences = presenter_.attributesOwed() + 1;
  write(deviceAttributesQuery);
  std::vector<DecodedInput> fresh;
  while (now() < until) {
    waitForInput(until);
    char byte = 0;
    while (readAvailable(&byte, 1) == 1) {
      decoder_.expectReplyUntil(until);
      decoder_.feed(std::string_view(&byte, 1), now(), fresh);
      if (takeFinished(fresh, keys, fences)) return;
    }
    decoder_.expire(now(), fresh);
    if (takeFinished(fresh, keys, fences)) return;
  }
}

bool PresentingHost::takeFinished(std::vector<DecodedInput>& fresh, KeysRead keys, int& fences) {
  bool fenceAnswered = false;
  for (DecodedInput& input : fresh) {
    if (input.kind == DecodedInput::Kind::reply) {
      presenter_.takeReply(input.text);
      if (isDeviceAttributesReply(input.text) && --fences == 0) fenceAnswered = true;
    } else if (keys == KeysRead::kept && decoded_.size() - nextInput_ < keyQueueCapacity) {
      decoded_.push_back(std::move(input));
    }
  }
  fresh.clear();
  return fenceAnswered;
}

void PresentingHost::decodeAvailable(std::size_t limit, std::vector<DecodedInput>& out,
                                     std::optional<Clock::time_point> replyDue) {
  char buffer[4096];
  for (int reads = 0; reads < readsPerPoll && limit > 0; ++reads) {
    const std::size_t count = readAvailable(buffer, std::min(limit, sizeof buffer));
    if (count == 0) break;
    limit -= count;
    decoder_.expectReplyUntil(replyDue ? replyDue : presenter_.replyDeadline());
    decoder_.feed(std::string_view(buffer, count), now(), out);
  }
  decoder_.expectReplyUntil(replyDue ? replyDue : presenter_.replyDeadline());
  decoder_.expire(now(), out);
}

void PresentingHost::readInput(Console& console) {
  deliver(console);
  if (inputHeldBack(console)) return;
  // A key takes a byte at least: no more is read than the queue has room for.  While the notice
  // shows keys are dropped, so nothing needs room.
  const std::size_t limit = presenter_.tooSmall() ? std::size_t{readsPerPoll} * 4096
                                                  : keyQueueCapacity - console.waitingKeys();
  decodeAvailable(limit, decoded_);
  deliver(console);
}

bool PresentingHost::inputHeldBack(const Console& console) const {
  if (presenter_.tooSmall()) return false;
  return nextInput_ < decoded_.size() || console.waitingKeys() > keyQueueCapacity / 2;
}

void PresentingHost::deliver(Console& console) {
  // While the notice of a small window shows, keys are dropped: the first key that counts is
  // one pressed on a screen the user can see.  Ctrl+C there ends the program as a break does, as
  // the notice says.
  const bool dropKeys = presenter_.tooSmall();
  bool interrupted = false;
  for (; nextInput_ < decoded_.size(); ++nextInput_) {
    DecodedInput& input = decoded_[nextInput_];
    if (input.kind == DecodedInput::Kind::reply) {
      presenter_.takeReply(input.text);
    } else if (dropKeys) {
      interrupted = interrupted || input.text == interruptKey;
    } else if (console.waitingKeys() < keyQueueCapacity) {
      console.pushKey(std::move(input.text));
    } else {
      break;
    }
  }
  if (nextInput_ == decoded_.size()) {
    decoded_.clear();
    nextInput_ = 0;
  }
  if (interrupted) endProgram(1, "*Break*");
}

void PresentingHost::sleepOnInput(Clock::time_point until) {
  // Earlier when an unfinished sequence is due.
  if (const auto due = decoder_.deadline()) until = std::min(until, *due);
  waitForInput(until);
}

}  // namespace console
