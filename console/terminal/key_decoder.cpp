#include "console/terminal/key_decoder.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "console/terminal/escape_sequences.h"

namespace console {

namespace {

constexpr unsigned char escape = 0x1b;
// A bound for memory only: no reply or key sequence a terminal sends comes near it, however many
// attributes it lists.  A longer sequence or string is taken to its end and dropped whole.
constexpr std::size_t longestSequence = 4096;

constexpr int scanUp = 72, scanDown = 80, scanLeft = 75, scanRight = 77;
constexpr int scanHome = 71, scanEnd = 79, scanPageUp = 73, scanPageDown = 81;
constexpr int scanInsert = 82, scanDelete = 83, scanF1 = 59, scanF6 = 64;
constexpr int scanF11 = 133, scanF12 = 134, scanShiftTab = 15;
constexpr int scanCtrlLeft = 115, scanCtrlRight = 116, scanCtrlEnd = 117;
// xterm's modifier parameter: 1 + (shift 1, alt 2, ctrl 4).
constexpr int noModifier = 1, ctrlModifier = 5;

// The PC scan code of a letter key, whatever its case.
int letterScanCode(unsigned char letter) {
  static constexpr int codes[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  const int index = (letter | 0x20) - 'a';
  return codes[index];
}

bool isLetter(unsigned char byte) { return (byte | 0x20) >= 'a' && (byte | 0x20) <= 'z'; }

// The PC scan code that Alt gives with a digit or punctuation key (a shifted character counts as
// its key: Alt++ is Alt+=), or 0 for a byte of no such key.  '[', ']', '^', 'O', 'P' and '_' begin
// sequences and are settled apart.
int altKeyScanCode(unsigned char byte) {
  static constexpr std::string_view digitRow = "1234567890-=";
  static constexpr std::string_view shiftedDigitRow = "!@#$%^&*()_+";
  if (const auto at = digitRow.find(static_cast<char>(byte)); at != std::string_view::npos) {
    return 120 + static_cast<int>(at);
  }
  if (const auto at = shiftedDigitRow.find(static_cast<char>(byte)); at != std::string_view::npos) {
    return 120 + static_cast<int>(at);
  }
  static constexpr struct {
    char plain, shifted;
    int code;
  } others[] = {{'[', '{', 26},  {']', '}', 27}, {';', ':', 39}, {'\'', '"', 40}, {'`', '~', 41},
                {'\\', '|', 43}, {',', '<', 51}, {'.', '>', 52}, {'/', '?', 53}};
  for (const auto& key : others) {
    if (byte == static_cast<unsigned char>(key.plain) ||
        byte == static_cast<unsigned char>(key.shifted)) {
      return key.code;
    }
  }
  return 0;
}

// The scan code Alt gives with the key of `byte`: a letter (Alt+O, Alt+P) or another key (Alt+[,
// Alt+_); 0 for a byte of no such key.
int altScanCode(unsigned char byte) {
  return isLetter(byte) ? letterScanCode(byte) : altKeyScanCode(byte);
}

// The numbers of "1;5" and the like; empty fields count as 1, as in xterm's own defaults.
// Returns false for anything but digits and semicolons.
bool parseParameters(std::string_view text, std::vector<int>& values) {
  auto parsed = csiParameters(text, 1);
  if (!parsed) return false;
  values = std::move(*parsed);
  return true;
}

// The modifier of a key sequence (noModifier when absent); 0 for a shape we do not know.
int modifierOf(const std::vector<int>& values, std::size_t keyFields) {
  if (values.size() <= keyFields) return noModifier;
  if (values.size() == keyFields + 1) return values.back();
  return 0;
}

// Cursor keys, Home and End as CSI or SS3 with the final letter; 0 when not one of them.
int cursorKeyCode(unsigned char final, int modifier) {
  if (modifier == noModifier) {
    switch (final) {
      case 'A':
        return scanUp;
      case 'B':
        return scanDown;
      case 'C':
        return scanRight;
      case 'D':
        return scanLeft;
      case 'H':
        return scanHome;
      case 'F':
        return scanEnd;
      case 'P':
      case 'Q':
      case 'R':
      case 'S':
        return scanF1 + (final - 'P');
      default:
        return 0;
    }
  }
  if (modifier == ctrlModifier) {
    switch (final) {
      case 'C':
        return scanCtrlRight;
      case 'D':
        return scanCtrlLeft;
      case 'F':
        return scanCtrlEnd;
      default:
        return 0;
    }
  }
  return 0;
}

// The keys of the "CSI n ~" form; 0 when unknown.
int tildeKeyCode(int number, int modifier) {
  if (modifier == ctrlModifier) return number == 4 || number == 8 ? scanCtrlEnd : 0;
  if (modifier != noModifier) return 0;
  switch (number) {
    case 1:
    case 7:
      return scanHome;
    case 2:
      return scanInsert;
    case 3:
      return scanDelete;
    case 4:
    case 8:
      return scanEnd;
    case 5:
      return scanPageUp;
    case 6:
      return scanPageDown;
    case 23:
      return scanF11;
    case 24:
      return scanF12;
    default:
      break;
  }
  if (number >= 11 && number <= 15) return scanF1 + (number - 11);
  if (number >= 17 && number <= 21) return scanF6 + (number - 17);
  return 0;
}

// The scan code of a key sent as ESC [ body final; 0 for none the console has.
int csiKeyCode(std::string_view body, unsigned char final) {
  if (body == "[") return final >= 'A' && final <= 'E' ? scanF1 + (final - 'A') : 0;
  // st outside keypad mode: Delete is ESC [ P, Ctrl+End ESC [ J.
  if (body.empty() && final == 'P') return scanDelete;
  if (body.empty() && final == 'J') return scanCtrlEnd;
  std::vector<int> values;
  if (!parseParameters(body, values)) return 0;
  if (final == '~') return values.empty() ? 0 : tildeKeyCode(values[0], modifierOf(values, 1));
  // rxvt's keys of the ~ form with Ctrl end in ^ instead (Ctrl+End is ESC [ 8 ^).
  if (final == '^') return values.size() == 1 ? tildeKeyCode(values[0], ctrlModifier) : 0;
  // st's Insert outside keypad mode.
  if (final == 'h') return values == std::vector<int>{4} ? scanInsert : 0;
  if (final == 'Z') return values.empty() ? scanShiftTab : 0;
  // CSI A or CSI 1;5D: the first number, when present, is 1.
  if (!values.empty() && values[0] != 1) return 0;
  return cursorKeyCode(final, modifierOf(values, 1));
}

// The key text of ESC O and a lower-case letter or M: the keypad in application mode, each key as
// the PC's keypad gives it with Num Lock off (with Num Lock on the terminals send the digits
// themselves), and rxvt's Ctrl+Left and Ctrl+Right.  Empty for none of these.
std::string keypadKey(unsigned char final) {
  static constexpr std::string_view characters = "M\rk+m-j*o/l,X=";
  for (std::size_t at = 0; at < characters.size(); at += 2) {
    if (final == static_cast<unsigned char>(characters[at])) return {characters[at + 1]};
  }
  static constexpr struct {
    char final;
    int code;
  } keys[] = {{'p', scanInsert},   {'n', scanDelete}, {'q', scanEnd},      {'r', scanDown},
              {'s', scanPageDown}, {'t', scanLeft},   {'v', scanRight},    {'w', scanHome},
              {'x', scanUp},       {'y', scanPageUp}, {'d', scanCtrlLeft}, {'c', scanCtrlRight}};
  for (const auto& key : keys) {
    if (final == static_cast<unsigned char>(key.final)) return scanCodeKey(key.code);
  }
  return {};
}

void pushKey(std::vector<DecodedInput>& out, std::string text) {
  out.push_back({DecodedInput::Kind::key, std::move(text)});
}

}  // namespace

std::string scanCodeKey(int code) {
  std::string text(2, '\0');
  text[1] = static_cast<char>(code);
  return text;
}

void KeyDecoder::reset() {
  state_ = State::ground;
  sequence_.clear();
  overlong_ = false;
  reportString_ = false;
  bytesLeft_ = 0;
}

bool KeyDecoder::introducerOnly() const {
  return (state_ == State::csi || state_ == State::ss3 || state_ == State::stringStart) &&
         sequence_.size() == 2;
}

bool KeyDecoder::pastIntroducer() const {
  return state_ == State::string || state_ == State::stringEscape ||
         (state_ == State::csi && sequence_.size() > 2);
}

void KeyDecoder::introducerAsAltKey(std::vector<DecodedInput>& out) {
  const int code = altScanCode(static_cast<unsigned char>(sequence_[1]));
  reset();
  if (code != 0) pushKey(out, scanCodeKey(code));
}

void KeyDecoder::feed(std::string_view bytes, Clock::time_point now,
                      std::vector<DecodedInput>& out) {
  if (bytes.empty()) return;
  // A sequence past its introducer whose time ran out before these bytes came is settled first:
  // they cannot finish it.  (An Escape, alone or with an introducer, is not: the rest of its
  // sequence may have come right after it and be read only now.)
  if (pastIntroducer()) expire(now, out);
  now_ = now;
  escapeInThisRead_ = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    endsAKey_ = i + 1 == bytes.size() || bytes[i + 1] == static_cast<char>(escape);
    take(static_cast<unsigned char>(bytes[i]), out);
  }
  lastByte_ = now;
}

void KeyDecoder::deliverAsKeys(std::vector<DecodedInput>& out) {
  const std::string sequence = sequence_;
  const bool overlong = overlong_;
  reset();
  // One too long for any we know was sent, not typed: it goes whole.
  if (sequence.empty() || overlong) return;
  pushKey(out, "\x1b");
  for (std::size_t i = 1; i < sequence.size(); ++i) {
    ground(static_cast<unsigned char>(sequence[i]), out);
  }
}

void KeyDecoder::expire(Clock::time_point now, std::vector<DecodedInput>& out) {
  const std::optional<Clock::time_point> due = deadline();
  if (!due || now < *due) return;
  if (state_ == State::escape) {
    pushKey(out, "\x1b");
  } else if (introducerOnly()) {
    // An Escape and one key with nothing after it in time: Alt and that key (Alt+[, Alt+O).
    introducerAsAltKey(out);
    return;
  }
  // Anything else unfinished whose time is up is dropped: a reply or key sequence that a slow
  // link cut short, a mouse report or UTF-8 character missing bytes.  Its bytes are none the
  // user typed (Alt+[ alone has settled by now), and typed they would put the digits and
  // semicolons of a reply into an entry.
  reset();
}

std::optional<KeyDecoder::Clock::time_point> KeyDecoder::deadline() const {
  if (state_ == State::ground) return std::nullopt;
  // From the sequence's first byte: keys typed one by one after it cannot keep it open.
  if (pastIntroducer()) return firstByte_ + sequenceTimeout;
  const Clock::time_point own = lastByte_ + escapeTimeout;
  // An Escape, alone or with an introducer, while a reply is owed may be the reply's first
  // bytes, the rest in a later read: it waits until the reply is due.
  const bool mayBeAReply = state_ == State::escape || (introducerOnly() && state_ != State::ss3);
  if (mayBeAReply && replyDue_ && *replyDue_ > lastByte_) return std::max(*replyDue_, own);
  return own;
}

void KeyDecoder::ground(unsigned char byte, std::vector<DecodedInput>& out) {
  if (byte == escape) {
    state_ = State::escape;
    sequence_.assign(1, static_cast<char>(escape));
    firstByte_ = now_;
    escapeInThisRead_ = true;
    return;
  }
  if (byte >= 0x80) {
    // A UTF-8 character is no key of the PC set: its bytes are skipped whole.
    if (byte >= 0xc2 && byte <= 0xdf) {
      bytesLeft_ = 1;
    } else if (byte >= 0xe0 && byte <= 0xef) {
      bytesLeft_ = 2;
    } else if (byte >= 0xf0 && byte <= 0xf4) {
      bytesLeft_ = 3;
    } else {
      return;
    }
    state_ = State::utf8;
    return;
  }
  switch (byte) {
    case 0x7f:
    case 0x08:
      pushKey(out, "\x08");
      return;
    case '\n':
    case '\r':
      pushKey(out, "\r");
      return;
    case 0x00:
      return;
    default:
      pushKey(out, std::string(1, static_cast<char>(byte)));
  }
}

// The string introducers after an Escape, and how the byte after one tells a string the terminal
// sends from Alt and the key typed before another key.
struct KeyDecoder::StringIntroducer {
  unsigned char introducer;
  bool (*begins)(unsigned char byte);  // whether the byte begins one of the terminal's strings
  bool reported;                       // a reply (APC, DCS), not a report that is dropped
  bool altLetter;  // no string after it: Alt and the letter, not Escape and the introducer
};

namespace {

// kitty's replies: ESC _ G ...
bool beginsKittyReply(unsigned char byte) { return byte == 'G'; }
// Reports begin with a digit or a private marker (ESC P 1 $ r ..., ESC P > | ...).
bool beginsDeviceReport(unsigned char byte) {
  return (byte >= '0' && byte <= '9') || byte == '>' || byte == '=' || byte == '<' || byte == '?' ||
         byte == '!' || byte == '$' || byte == '+';
}
// OSC reports (a colour or the clipboard: ESC ] 11 ; rgb:... ST) begin with their number.
bool beginsOperatingReport(unsigned char byte) { return byte >= '0' && byte <= '9'; }
// A PM string with anything printable.
bool beginsPrivateMessage(unsigned char byte) { return byte >= 0x20 && byte < 0x7f; }

}  // namespace

const KeyDecoder::StringIntroducer* KeyDecoder::introducerOf(unsigned char byte) {
  static constexpr StringIntroducer table[] = {
      {'_', beginsKittyReply, true, false},
      {'P', beginsDeviceReport, true, true},
      {']', beginsOperatingReport, false, false},
      {'^', beginsPrivateMessage, false, false},
  };
  for (const StringIntroducer& introducer : table) {
    if (introducer.introducer == byte) return &introducer;
  }
  return nullptr;
}

void KeyDecoder::take(unsigned char byte, std::vector<DecodedInput>& out) {
  if (byte == escape && introducerOnly()) {
    // Another key's Escape right after an Escape and a key: the two were Alt and that key, as
    // with Alt and a digit.
    introducerAsAltKey(out);
    ground(byte, out);
    return;
  }
  switch (state_) {
    case State::ground:
      ground(byte, out);
      return;
    case State::utf8:
      if (byte >= 0x80 && byte <= 0xbf) {
        if (--bytesLeft_ == 0) reset();
        return;
      }
      reset();
      ground(byte, out);
      return;
    case State::mouse:
      takeInMouseReport(byte, out);
      return;
    case State::escape:
      takeAfterEscape(byte, out);
      return;
    case State::csi:
      takeInCsi(byte, out);
      return;
    case State::ss3:
      takeInSs3(byte, out);
      return;
    case State::stringStart:
      takeStringStart(byte, out);
      return;
    case State::string:
    case State::stringEscape:
      takeInString(byte, out);
      return;
  }
}

// A mouse report's button and position bytes are 32 and more (0 for a position too far): a
// control such as Enter or Escape is none of them, so the report was none and the byte is a key.
void KeyDecoder::takeInMouseReport(unsigned char byte, std::vector<DecodedInput>& out) {
  if (byte < 0x20 && byte != 0x00) {
    reset();
    ground(byte, out);
  } else if (--bytesLeft_ == 0) {
    reset();
  }
}

void KeyDecoder::takeInCsi(unsigned char byte, std::vector<DecodedInput>& out) {
  if (byte >= 0x20 && byte <= 0x7e) {
    if (sequence_.size() < longestSequence) {
      sequence_ += static_cast<char>(byte);
    } else {
      overlong_ = true;
    }
    // The Linux console's F1 to F5 are ESC [ [ A to ESC [ [ E: the second '[' is no final.
    const bool linuxPrefix = byte == '[' && sequence_ == "\x1b[[";
    if (byte >= 0x40 && !linuxPrefix) finishCsi(byte, out);
    return;
  }
  // No sequence holds any other byte (Enter, say): what came so far was typed, as keys.
  deliverAsKeys(out);
  ground(byte, out);
}

void KeyDecoder::takeInSs3(unsigned char byte, std::vector<DecodedInput>& out) {
  if (byte >= 0x30 && byte <= 0x3f && sequence_.size() < longestSequence) {
    sequence_ += static_cast<char>(byte);
  } else if (byte >= 0x40 && byte <= 0x7e) {
    finishSs3(byte, out);
  } else {
    reset();
    ground(byte, out);
  }
}

void KeyDecoder::takeStringStart(unsigned char byte, std::vector<DecodedInput>& out) {
  if (introducer_->begins(byte)) {
    state_ = State::string;
    reportString_ = introducer_->reported;
    sequence_ += static_cast<char>(byte);
    return;
  }
  // No string begins so: what came was typed, and the byte is a key of its own.
  stringStartAsKeys(out);
  ground(byte, out);
}

void KeyDecoder::stringStartAsKeys(std::vector<DecodedInput>& out) {
  if (introducer_->altLetter) {
    pushKey(out, scanCodeKey(letterScanCode(introducer_->introducer)));
    reset();
  } else {
    // Escape typed ahead of _, ] or ^ and another key, as an Escape typed ahead of keys stays
    // the Escape key: Escape and the keys.
    deliverAsKeys(out);
  }
}

// The byte after an Escape: what it begins (a sequence, a string, an Alt key) or the keys it was.
void KeyDecoder::takeAfterEscape(unsigned char byte, std::vector<DecodedInput>& out) {
  if (byte == '[') {
    state_ = State::csi;
    sequence_ += '[';
  } else if (byte == 'O') {
    state_ = State::ss3;
    sequence_ += 'O';
  } else if (const StringIntroducer* introducer = introducerOf(byte)) {
    // A string (an APC, DCS, OSC or PM) or Alt and a key: the next byte tells.
    state_ = State::stringStart;
    introducer_ = introducer;
    sequence_ += static_cast<char>(byte);
  } else if (byte == escape) {
    // Escape typed twice: the first is a key, the second may start a sequence.
    pushKey(out, "\x1b");
  } else if (isLetter(byte)) {
    pushKey(out, scanCodeKey(letterScanCode(byte)));
    reset();
  } else if (const int code = altKeyScanCode(byte); code != 0 && endsAKey_ && escapeInThisRead_) {
    // Alt with a digit or punctuation key, as a terminal that sends Alt as Escape sends it: the
    // two bytes in one read that they end, or that another key's Escape goes on.  (An Escape
    // typed ahead of more typed keys, or alone in its read, stays the Escape key.)
    pushKey(out, scanCodeKey(code));
    reset();
  } else {
    // An Escape typed ahead of the next key, or Alt with a key the PC has no code for: the
    // Escape and the key, as typed.
    pushKey(out, "\x1b");
    reset();
    ground(byte, out);
  }
}

// A byte inside a string (OSC, DCS, APC, PM) or right after an Escape in one: to its end (BEL or
// ST), or broken.
void KeyDecoder::takeInString(unsigned char byte, std::vector<DecodedInput>& out) {
  if (state_ == State::stringEscape) {
    if (byte == '\\') {
      finishString(out);
      return;
    }
    // An Escape inside a string that does not end it: the string is broken; the Escape starts
    // something new.
    reset();
    state_ = State::escape;
    sequence_.assign(1, static_cast<char>(escape));
    escapeInThisRead_ = true;
    take(byte, out);
    return;
  }
  if (byte == escape) {
    state_ = State::stringEscape;
  } else if (byte == 0x07) {
    finishString(out);
  } else if (byte < 0x20 || byte == 0x7f) {
    // No report holds Enter or another control: the string was typed, as keys.
    deliverAsKeys(out);
    ground(byte, out);
  } else if (sequence_.size() < longestSequence) {
    sequence_ += static_cast<char>(byte);
  } else {
    overlong_ = true;
  }
}

void KeyDecoder::finishString(std::vector<DecodedInput>& out) {
  if (reportString_ && !overlong_) {
    out.push_back({DecodedInput::Kind::reply, sequence_ + "\x1b\\"});
  }
  reset();
}

void KeyDecoder::finishCsi(unsigned char final, std::vector<DecodedInput>& out) {
  const std::string sequence = sequence_;
  const bool overlong = overlong_;
  reset();
  if (overlong) return;
  // Parameters and intermediates, between "ESC [" and the final byte.
  const std::string_view body = std::string_view(sequence).substr(2, sequence.size() - 3);

  // Replies to queries: device attributes (CSI ? ... c, CSI > ... c), window and cell sizes
  // (CSI 4;h;w t, CSI 6;h;w t) and every other private report.
  if (final == 't' || (!body.empty() && (body[0] == '?' || body[0] == '>'))) {
    out.push_back({DecodedInput::Kind::reply, sequence});
    return;
  }
  if (body.empty() && final == 'M') {
    // A mouse report of the oldest kind: its button and position follow as three bytes, which
    // go with it.
    state_ = State::mouse;
    bytesLeft_ = 3;
    return;
  }
  if (body.empty() && final >= 'e' && final <= 'z') {
    // ESC [ and a lower-case letter is no key and no report: Escape, [ and the letter, typed.
    // (ESC [ a to ESC [ d are rxvt's Shift and an arrow, dropped as xterm's ESC [ 1 ; 2 A are.)
    // Sequences of a terminal's shape that the console has no key for (ESC [ 25 ~, ESC [ 1 ; 3 A)
    // are dropped whole.
    sequence_ = sequence;
    deliverAsKeys(out);
    return;
  }
  if (const int code = csiKeyCode(body, final); code != 0) pushKey(out, scanCodeKey(code));
}

void KeyDecoder::finishSs3(unsigned char final, std::vector<DecodedInput>& out) {
  const std::string sequence = sequence_;
  reset();
  const std::string_view body = std::string_view(sequence).substr(2);
  if (std::string keypad = keypadKey(final); body.empty() && !keypad.empty()) {
    pushKey(out, std::move(keypad));
    return;
  }
  std::vector<int> values;
  if (!parseParameters(body, values)) return;
  // Some terminals send the modifier alone: ESC O 5 D.
  const int modifier = values.empty() ? noModifier : values.size() == 1 ? values[0] : 0;
  const int code = cursorKeyCode(final, modifier);
  if (code != 0) pushKey(out, scanCodeKey(code));
}

}  // namespace console
