#include "console/model/line_editor.h"

namespace console {

namespace {

// Control characters of the keys that edit.
constexpr char ctrlB = 0x02;
constexpr char ctrlC = 0x03;
constexpr char ctrlE = 0x05;
constexpr char ctrlF = 0x06;
constexpr char backspace = 0x08;
constexpr char tabKey = 0x09;
constexpr char ctrlK = 0x0b;
constexpr char enterKey = 0x0d;
constexpr char ctrlN = 0x0e;
constexpr char ctrlR = 0x12;
constexpr char ctrlU = 0x15;
constexpr char escapeKey = 0x1b;

// Scan codes that follow the character 0.
constexpr unsigned char scanHome = 71, scanUp = 72, scanPageUp = 73, scanLeft = 75, scanRight = 77,
                        scanEnd = 79, scanDown = 80, scanPageDown = 81, scanInsert = 82,
                        scanDelete = 83, scanCtrlLeft = 115, scanCtrlRight = 116, scanCtrlEnd = 117;

bool isWordCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Alt+letter: the scan codes of the three letter rows.
bool isAltLetter(unsigned char code) {
  return (code >= 16 && code <= 25) || (code >= 30 && code <= 38) || (code >= 44 && code <= 50);
}

// F1..F10 and F11, F12, alone or with Shift, Ctrl or Alt.
bool isFunctionKey(unsigned char code) {
  return (code >= 59 && code <= 68) || (code >= 84 && code <= 113) || (code >= 133 && code <= 140);
}

constexpr KeyResult refused{KeyOutcome::nothing, true};
constexpr KeyResult ignored{KeyOutcome::nothing, false};

}  // namespace

KeyResult LineEditor::press(std::string_view key) {
  if (key.size() == 2 && key[0] == '\0') return extendedKey(static_cast<unsigned char>(key[1]));
  if (key.size() != 1) return ignored;
  const char c = key[0];
  if (c >= ' ' && c <= '~') return type(c);
  switch (c) {
    case enterKey:
      return {KeyOutcome::enter, false};
    case ctrlC:
      return {KeyOutcome::interrupt, false};
    case backspace:
      // At position 0 there is nothing to the left: the character under the cursor goes.
      if (cursor_ == 0) return deleteAt(0);
      --cursor_;
      return deleteAt(cursor_);
    case tabKey:
      return tab();
    case ctrlK:
      return moveTo(0);
    case ctrlN:
      return moveTo(text_.size());
    case ctrlB:
      return extendedKey(scanCtrlLeft);
    case ctrlF:
      return extendedKey(scanCtrlRight);
    case ctrlE:
      return truncate();
    case ctrlR:
      return extendedKey(scanInsert);
    case escapeKey:
    case ctrlU:
      if (text_.empty()) return moveTo(0);
      text_.clear();
      cursor_ = 0;
      return {KeyOutcome::edited, false};
    default:
      // The other control keys and the characters above 126 have no use in a number.
      return refused;
  }
}

KeyResult LineEditor::type(char c) {
  if (cursor_ < text_.size() && !insert_) {
    text_[cursor_++] = c;
    return {KeyOutcome::edited, false};
  }
  if (text_.size() >= capacity) return refused;
  text_.insert(cursor_++, 1, c);
  return {KeyOutcome::edited, false};
}

KeyResult LineEditor::tab() {
  // Blanks are typed up to the next entry position that is a multiple of 8.
  const std::size_t stop = (cursor_ / 8 + 1) * 8;
  KeyResult result = ignored;
  while (cursor_ < stop) {
    const KeyResult typed = type(' ');
    if (typed.beep) {
      result.beep = true;
      break;
    }
    result.outcome = KeyOutcome::edited;
  }
  return result;
}

KeyResult LineEditor::deleteAt(std::size_t position) {
  if (position >= text_.size()) return ignored;
  text_.erase(position, 1);
  return {KeyOutcome::edited, false};
}

KeyResult LineEditor::moveTo(std::size_t position) {
  if (position == cursor_) return ignored;
  cursor_ = position;
  return {KeyOutcome::moved, false};
}

KeyResult LineEditor::truncate() {
  if (cursor_ >= text_.size()) return ignored;
  text_.erase(cursor_);
  return {KeyOutcome::edited, false};
}

KeyResult LineEditor::extendedKey(unsigned char scanCode) {
  switch (scanCode) {
    case scanLeft:
      return cursor_ == 0 ? ignored : moveTo(cursor_ - 1);
    case scanRight:
      if (cursor_ < text_.size()) return moveTo(cursor_ + 1);
      // At the end the line grows by a blank.
      if (text_.size() >= capacity) return refused;
      text_ += ' ';
      ++cursor_;
      return {KeyOutcome::edited, false};
    case scanHome:
      return moveTo(0);
    case scanEnd:
      return moveTo(text_.size());
    case scanCtrlLeft: {
      std::size_t position = cursor_;
      while (position > 0 && !isWordCharacter(text_[position - 1])) --position;
      while (position > 0 && isWordCharacter(text_[position - 1])) --position;
      return moveTo(position);
    }
    case scanCtrlRight: {
      std::size_t position = cursor_;
      while (position < text_.size() && isWordCharacter(text_[position])) ++position;
      while (position < text_.size() && !isWordCharacter(text_[position])) ++position;
      return moveTo(position);
    }
    case scanCtrlEnd:
      return truncate();
    case scanDelete:
      return deleteAt(cursor_);
    case scanInsert:
      insert_ = !insert_;
      return {KeyOutcome::insertToggled, false};
    case scanUp:
    case scanDown:
    case scanPageUp:
    case scanPageDown:
      return refused;
    default:
      if (isAltLetter(scanCode)) return refused;
      if (isFunctionKey(scanCode)) return ignored;
      // Other special keys (Shift+Tab, Ctrl+Home, Alt+digits, ...) do nothing here either; the
      // beep tells the user so.
      return refused;
  }
}

}  // namespace console
