#include "tests/harness/output_stream.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "tests/support/graphics_decoding.h"

namespace harness {
namespace {

constexpr char escape = '\x1b';
constexpr char cancel = '\x18';
constexpr char substitute = '\x1a';
constexpr char bell = '\x07';
// A control sequence longer than this is not one a program means; it goes to the emulator as it is.
constexpr std::size_t longestControlSequence = 256;

bool isFinalByte(char c) { return c >= 0x40 && c <= 0x7e; }

std::string csi(std::string_view body) { return std::string("\x1b[") + std::string(body); }

int toInt(const std::string& text) {
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

ParsedSequence parseControlSequence(std::string_view sequence) {
  ParsedSequence parsed;
  std::string_view body = sequence.substr(2);
  if (!body.empty() && body.front() >= '<' && body.front() <= '?') {
    parsed.prefix = body.front();
    body.remove_prefix(1);
  }
  std::size_t i = 0;
  while (i < body.size() && body[i] >= 0x30 && body[i] <= 0x3f) parsed.parameters += body[i++];
  while (i < body.size() && body[i] >= 0x20 && body[i] <= 0x2f) parsed.intermediates += body[i++];
  if (i + 1 == body.size()) parsed.final = body[i];
  return parsed;
}

std::vector<int> ParsedSequence::numbers() const {
  std::vector<int> values;
  std::size_t start = 0;
  while (start <= parameters.size()) {
    std::size_t end = parameters.find(';', start);
    if (end == std::string::npos) end = parameters.size();
    int value = 0;
    std::from_chars(parameters.data() + start, parameters.data() + end, value);
    values.push_back(value);
    start = end + 1;
  }
  return values;
}

void OutputSplitter::feed(std::string_view bytes, std::vector<OutputPiece>& pieces) {
  for (char byte : bytes) take(byte, pieces);
  // The emulator takes the start of a UTF-8 character without its end for a broken character:
  // the start waits for the rest.
  flushText(pieces, incompleteUtf8Tail(text_));
}

std::size_t OutputSplitter::incompleteUtf8Tail(const std::string& text) {
  const std::size_t longest = std::min<std::size_t>(3, text.size());
  for (std::size_t back = 1; back <= longest; ++back) {
    const auto c = static_cast<unsigned char>(text[text.size() - back]);
    if ((c & 0xc0) == 0x80) continue;  // a continuation byte: look further back for the start
    const std::size_t length = (c & 0xe0) == 0xc0   ? 2
                               : (c & 0xf0) == 0xe0 ? 3
                               : (c & 0xf8) == 0xf0 ? 4
                                                    : 1;
    return length > back ? back : 0;
  }
  return 0;
}

void OutputSplitter::flushText(std::vector<OutputPiece>& pieces, std::size_t keep) {
  if (text_.size() <= keep) return;
  const std::size_t length = text_.size() - keep;
  if (!pieces.empty() && pieces.back().kind == OutputPiece::Kind::text) {
    pieces.back().bytes.append(text_, 0, length);
  } else {
    pieces.push_back({OutputPiece::Kind::text, text_.substr(0, length)});
  }
  text_.erase(0, length);
}

void OutputSplitter::take(char byte, std::vector<OutputPiece>& pieces) {
  switch (mode_) {
    case Mode::ground:
      if (byte == escape) {
        mode_ = Mode::escape;
      } else {
        text_ += byte;
      }
      return;
    case Mode::escape:
      if (byte == '[') {
        pending_ = "\x1b[";
        mode_ = Mode::controlSequence;
      } else if (byte == 'P' || byte == '_' || byte == '^' || byte == 'X') {
        pending_ = std::string{escape, byte};
        mode_ = Mode::string;
      } else if (byte == ']') {
        // Operating system commands go to the emulator; they are followed only so that their
        // terminator is not read as the start of something else.
        text_ += "\x1b]";
        mode_ = Mode::osc;
      } else if (byte == escape) {
        text_ += escape;
      } else {
        text_ += escape;
        text_ += byte;
        mode_ = Mode::ground;
      }
      return;
    case Mode::controlSequence:
      if (byte == escape || byte == cancel || byte == substitute ||
          pending_.size() >= longestControlSequence) {
        // An interrupted sequence: the emulator deals with the remains as a terminal would.
        text_ += pending_;
        pending_.clear();
        mode_ = Mode::ground;
        take(byte, pieces);
        return;
      }
      pending_ += byte;
      if (isFinalByte(byte)) {
        flushText(pieces);
        pieces.push_back({OutputPiece::Kind::controlSequence, pending_});
        pending_.clear();
        mode_ = Mode::ground;
      }
      return;
    case Mode::osc:
      if (byte == escape) {
        mode_ = Mode::oscEscape;
        return;
      }
      text_ += byte;
      if (byte == bell || byte == cancel || byte == substitute) mode_ = Mode::ground;
      return;
    case Mode::oscEscape:
      if (byte == '\\') {
        text_ += "\x1b\\";
        mode_ = Mode::ground;
      } else {
        mode_ = Mode::escape;
        take(byte, pieces);
      }
      return;
    case Mode::string:
      if (byte == escape) {
        mode_ = Mode::stringEscape;
      } else if (byte == cancel || byte == substitute) {
        pending_.clear();  // an aborted string shows nothing
        mode_ = Mode::ground;
      } else {
        pending_ += byte;
      }
      return;
    case Mode::stringEscape:
      if (byte == '\\') {
        pending_ += "\x1b\\";
        flushText(pieces);
        pieces.push_back({OutputPiece::Kind::string, pending_});
        pending_.clear();
        mode_ = Mode::ground;
      } else {
        // ESC followed by anything but '\' ends the string unfinished and starts a new sequence.
        pending_.clear();
        mode_ = Mode::escape;
        take(byte, pieces);
      }
      return;
  }
}

std::string answerControlSequence(std::string_view sequence, const AnswerContext& context) {
  if (context.graphics == GraphicsAnswer::silent) return {};
  const ParsedSequence parsed = parseControlSequence(sequence);
  if (parsed.prefix == '?' && parsed.intermediates == "$" && parsed.final == 'p' &&
      parsed.parameters == "2026" && context.synchronizedOutput >= 0) {
    return csi("?2026;" + std::to_string(context.synchronizedOutput) + "$y");
  }
  if (!parsed.intermediates.empty()) return {};
  const bool graphicsTerminal =
      context.graphics == GraphicsAnswer::sixel || context.graphics == GraphicsAnswer::kitty;
  if (parsed.prefix == 0 && parsed.final == 'c' &&
      (parsed.parameters.empty() || parsed.parameters == "0")) {
    if (!context.deviceAttributes.empty()) return csi(context.deviceAttributes);
    return csi(context.graphics == GraphicsAnswer::sixel ? "?62;4;22c" : "?62;22c");
  }
  if (parsed.prefix == 0 && parsed.final == 't' && graphicsTerminal) {
    if (parsed.parameters == "16") {
      return csi("6;" + std::to_string(context.cellHeight) + ";" +
                 std::to_string(context.cellWidth) + "t");
    }
    if (parsed.parameters == "14") {
      return csi("4;" + std::to_string(context.rows * context.cellHeight) + ";" +
                 std::to_string(context.columns * context.cellWidth) + "t");
    }
  }
  if (parsed.prefix == 0 && parsed.final == 't' && parsed.parameters == "18") {
    return csi("8;" + std::to_string(context.rows) + ";" + std::to_string(context.columns) + "t");
  }
  if (parsed.prefix == 0 && parsed.final == 'n') {
    if (parsed.parameters == "5") return csi("0n");
    if (parsed.parameters == "6") {
      return csi(std::to_string(context.cursorRow) + ";" + std::to_string(context.cursorColumn) +
                 "R");
    }
  }
  return {};
}

std::string answerDeviceControlString(std::string_view string, const AnswerContext& context) {
  if (string == "\x1bP$q q\x1b\\" && context.cursorStyle >= 0) {
    return "\x1bP1$r" + std::to_string(context.cursorStyle) + " q\x1b\\";
  }
  if (string == "\x1bP$qm\x1b\\" && context.reportsRendition) {
    std::string rendition = "0";
    if (const auto& rgb = context.directBackground) {
      rendition += ";48:2::" + std::to_string(rgb->red) + ':' + std::to_string(rgb->green) + ':' +
                   std::to_string(rgb->blue);
    }
    return "\x1bP1$r" + rendition + "m\x1b\\";
  }
  return {};
}

std::string KittyAnswers::answer(std::string_view string, GraphicsAnswer graphics) {
  if (string.size() < 5 || string.substr(0, 3) != "\x1b_G") return {};
  const std::string_view body = string.substr(3, string.size() - 5);
  std::map<char, std::string> keys = console::testing::kittyKeys(body.substr(0, body.find(';')));
  const auto more = keys.find('m');
  const bool lastChunk = more == keys.end() || more->second != "1";
  if (inChunks_) {
    // Later chunks carry only m: the command is the first chunk's.
    if (!lastChunk) return {};
    keys = chunkKeys_;
    inChunks_ = false;
  } else if (!lastChunk) {
    chunkKeys_ = keys;
    inChunks_ = true;
    return {};
  }
  if (graphics != GraphicsAnswer::kitty) return {};
  const auto id = keys.find('i');
  if (id == keys.end() || toInt(id->second) == 0) return {};
  const auto action = keys.find('a');
  const std::string a = action == keys.end() ? "t" : action->second;
  const auto quiet = keys.find('q');
  const int q = quiet == keys.end() ? 0 : toInt(quiet->second);
  // A query, a transmission and a placement are acknowledged unless q suppresses it; a deletion
  // never is.
  if (a != "q" && a != "t" && a != "T" && a != "p") return {};
  if (q >= 1) return {};
  return "\x1b_Gi=" + id->second + ";OK\x1b\\";
}

}  // namespace harness
