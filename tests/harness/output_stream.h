// The harness's reading of what a program writes to its terminal: splitting the byte stream into
// plain text, control sequences and DCS/APC strings (which the emulator must not see), and the
// replies a terminal gives to the queries among them.  Pure: the session does the I/O.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/harness/terminal_session.h"

namespace harness {

struct OutputPiece {
  enum class Kind {
    text,             // bytes for the emulator as they are (escape sequences other than CSI too)
    controlSequence,  // one complete CSI sequence, ESC [ ... final byte
    string,           // one complete DCS, APC, PM or SOS string, ESC P/_/^/X ... ESC backslash
  };
  Kind kind;
  std::string bytes;
  friend bool operator==(const OutputPiece&, const OutputPiece&) = default;
};

// Cuts a stream that arrives in arbitrary chunks into pieces.  A control sequence or string is
// given out only once it is complete, however many chunks it spans; text as soon as it arrives,
// but never the first bytes of a UTF-8 character without its last.
class OutputSplitter {
 public:
  // Appends the pieces that `bytes` completes to `pieces`.
  void feed(std::string_view bytes, std::vector<OutputPiece>& pieces);

 private:
  enum class Mode { ground, escape, controlSequence, osc, oscEscape, string, stringEscape };
  void take(char byte, std::vector<OutputPiece>& pieces);
  // Gives out the text but its last `keep` bytes.
  void flushText(std::vector<OutputPiece>& pieces, std::size_t keep = 0);
  // How many bytes at the end of `text` begin a UTF-8 character that is not complete yet.
  static std::size_t incompleteUtf8Tail(const std::string& text);

  Mode mode_ = Mode::ground;
  std::string text_;     // text not given out yet
  std::string pending_;  // the control sequence or string being collected
};

// The parts of one complete CSI sequence.
struct ParsedSequence {
  char prefix = 0;  // one of < = > ? or 0
  std::string parameters;
  std::string intermediates;
  char final = 0;
  // The parameters as numbers, an empty one as 0 ("" gives {0}).
  std::vector<int> numbers() const;
};
ParsedSequence parseControlSequence(std::string_view sequence);

// What the terminal knows when it answers.
struct AnswerContext {
  GraphicsAnswer graphics = GraphicsAnswer::none;
  int rows = 25;
  int columns = 80;
  int cellWidth = 8;
  int cellHeight = 14;
  int cursorRow = 1;  // 1-based
  int cursorColumn = 1;
  int synchronizedOutput = -1;  // as in TerminalOptions
  int cursorStyle = -1;
  bool reportsRendition = false;
  std::string deviceAttributes;  // as in TerminalOptions
  // The pen's background when it is a direct colour.
  std::optional<console::Rgb> directBackground;
};

// The reply to one complete CSI sequence, or "" when the terminal gives none.
std::string answerControlSequence(std::string_view sequence, const AnswerContext& context);
// The reply to one complete DCS string (a DECRQSS for the cursor style or the rendition), or "".
std::string answerDeviceControlString(std::string_view string, const AnswerContext& context);
// The replies to kitty graphics commands.  A transmission sent in chunks (m=1 ... m=0) is
// answered after its last chunk with the keys of its first, as kitty does.
class KittyAnswers {
 public:
  // The reply to one complete DCS/APC string, or "" when the terminal gives none.
  std::string answer(std::string_view string, GraphicsAnswer graphics);

 private:
  std::map<char, std::string> chunkKeys_;  // the first chunk's keys while chunks are coming
  bool inChunks_ = false;
};

}  // namespace harness
