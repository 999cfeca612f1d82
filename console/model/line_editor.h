// The editing of one typed line: the buffer of up to 255 characters, the entry cursor, the insert
// flag and what every key does to them.  Pure: it shows nothing and reads no keys; the numeric
// entry feeds it key texts and echoes the buffer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace console {

// What a key did to the line.
enum class KeyOutcome {
  nothing,        // ignored, refused, or nothing to do where the cursor stands
  edited,         // the buffer changed (the cursor may have moved too)
  moved,          // only the entry cursor moved
  insertToggled,  // the insert flag switched
  enter,          // the line is finished
  interrupt,      // the break key (Ctrl+C)
};

struct KeyResult {
  KeyOutcome outcome = KeyOutcome::nothing;
  // The key, or part of it, was refused: the caller gives a short beep.
  bool beep = false;
  friend bool operator==(const KeyResult&, const KeyResult&) = default;
};

class LineEditor {
 public:
  static constexpr std::size_t capacity = 255;

  // Applies one key as pollKey gives it: a one-character text, or the character 0 followed by the
  // key's scan code.  Unknown texts change nothing.
  KeyResult press(std::string_view key);

  const std::string& text() const { return text_; }
  // 0 (before the first character) to text().size() (after the last).
  std::size_t cursor() const { return cursor_; }
  bool insertMode() const { return insert_; }

 private:
  KeyResult type(char c);
  KeyResult tab();
  KeyResult extendedKey(unsigned char scanCode);
  KeyResult deleteAt(std::size_t position);
  KeyResult moveTo(std::size_t position);
  KeyResult truncate();

  std::string text_;
  std::size_t cursor_ = 0;
  bool insert_ = false;
};

}  // namespace console
