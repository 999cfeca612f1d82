/*
 * Builds the control sequences sent to a terminal as strings and picks apart the replies that come
 * back, with no state kept between calls. The private-mode builders share one helper and differ in
 * the characters that end the sequence. A parser first matches the fixed start and end of a reply,
 * then reads what lies between; numeric reports go through csiParameters, which also limits the
 * size of their numbers. A reply of another shape gives nullopt, so one reply can be tried against
 * several parsers.
 */
#include "console/terminal/escape_sequences.h"

#include <algorithm>

namespace console {

namespace {

void appendNumber(std::string& out, int value) { out += std::to_string(value); }

std::string privateModeSequence(int mode, char final) {
  std::string out = "\x1b[?";
  appendNumber(out, mode);
  out += final;
  return out;
}

}  // namespace

std::string cursorPosition(int row, int column) {
  std::string out = "\x1b[";
  if (row != 1) appendNumber(out, row);
  // The separator goes out only with a column: (3,1) gives ESC [ 3 H, while (1,7) gives ESC [ ; 7
  // H, since without the ';' the 7 would be read as the row.
  if (column != 1) {
    out += ';';
    appendNumber(out, column);
  }
  out += 'H';
  return out;
}

// The count must be at least 1: a 0 is written out, and terminals take it as 1.
std::string cursorMove(int count, char direction) {
  std::string out = "\x1b[";
  if (count != 1) appendNumber(out, count);
  out += direction;
  return out;
}

std::string selectGraphicRendition(std::string_view parameters) {
  std::string out = "\x1b[";
  out += parameters;
  out += 'm';
  return out;
}

std::string cursorStyle(int style) {
  std::string out = "\x1b[";
  appendNumber(out, style);
  out += " q";
  return out;
}

std::string cursorVisibility(bool visible) { return privateMode(cursorVisibleMode, visible); }

std::string privateMode(int mode, bool set) { return privateModeSequence(mode, set ? 'h' : 'l'); }

std::string savePrivateMode(int mode) { return privateModeSequence(mode, 's'); }

std::string restorePrivateMode(int mode) { return privateModeSequence(mode, 'r'); }

// The helper takes a single final character, so the '$' goes through it and the closing 'p' is
// added here.
std::string requestPrivateMode(int mode) { return privateModeSequence(mode, '$') + "p"; }

std::string requestCursorStyle() { return "\x1bP$q q\x1b\\"; }

std::string requestColourRendition() { return "\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[m"; }

std::optional<std::vector<int>> csiParameters(std::string_view text, int emptyField) {
  std::vector<int> values;
  if (text.empty()) return values;
  int value = 0;
  bool empty = true;
  for (const char c : text) {
    if (c == ';') {
      values.push_back(empty ? emptyField : value);
      value = 0;
      empty = true;
    } else if (c >= '0' && c <= '9') {
      // Tested before the next digit is added, so 9999 may still grow to 99999 but 10000 takes no
      // further digit; the int cannot overflow.
      if (value > 9999) return std::nullopt;
      value = value * 10 + (c - '0');
      empty = false;
    } else {
      return std::nullopt;
    }
  }
  // The last field has no ';' after it, so it is stored here; "5;" therefore gives two values, 5
  // and emptyField.
  values.push_back(empty ? emptyField : value);
  return values;
}

std::optional<ModeReport> parseModeReport(std::string_view reply) {
  if (!reply.starts_with("\x1b[?") || !reply.ends_with("$y")) return std::nullopt;
  // The 5 is the three bytes of the start plus the two of the end: ESC [ ? 2026 ; 2 $ y leaves
  // "2026;2".
  const auto values = csiParameters(reply.substr(3, reply.size() - 5), 0);
  if (!values || values->size() != 2) return std::nullopt;
  return ModeReport{(*values)[0], (*values)[1]};
}

std::optional<int> parseCursorStyleReport(std::string_view reply) {
  // "1 $ r" marks a valid request; a terminal that does not know the setting answers "0 $ r".
  if (!reply.starts_with("\x1bP1$r") || !reply.ends_with(" q\x1b\\")) return std::nullopt;
  const auto values = csiParameters(reply.substr(5, reply.size() - 9), 0);
  if (!values || values->size() > 1) return std::nullopt;
  // A report without a number means style 0, the terminal's default.
  return values->empty() ? 0 : (*values)[0];
}

std::string sixelImageStart(int width, int height) {
  std::string out(deviceControlString);
  out += "0;1q\"1;1;";
  appendNumber(out, width);
  out += ';';
  appendNumber(out, height);
  return out;
}

std::string kittyGraphicsCommand(std::string_view keys, std::string_view payload) {
  std::string out(applicationProgramCommand);
  out += 'G';
  out += keys;
  if (!payload.empty()) {
    out += ';';
    out += payload;
  }
  out += stringTerminator;
  return out;
}

// The result holds views into the reply, so the reply's bytes must outlive it.
std::optional<KittyReply> parseKittyReply(std::string_view reply) {
  const std::string_view start = "\x1b_G";
  if (!reply.starts_with(start) || !reply.ends_with(stringTerminator)) return std::nullopt;
  const std::string_view body =
      reply.substr(start.size(), reply.size() - start.size() - stringTerminator.size());
  // Only the first ';' divides, so a message may hold more of them.
  const std::size_t semicolon = body.find(';');
  if (semicolon == std::string_view::npos) return KittyReply{body, {}};
  return KittyReply{body.substr(0, semicolon), body.substr(semicolon + 1)};
}

std::optional<std::pair<int, int>> parseCellSizeReport(std::string_view reply) {
  if (!reply.starts_with("\x1b[") || !reply.ends_with('t')) return std::nullopt;
  const auto values = csiParameters(reply.substr(2, reply.size() - 3), -1);
  if (!values || values->size() != 3 || (*values)[0] != 6) return std::nullopt;
  // The report gives height before width: 6;20;10 becomes {10, 20}.
  return std::pair{(*values)[2], (*values)[1]};
}

std::optional<std::vector<int>> parseDeviceAttributes(std::string_view reply) {
  if (!isDeviceAttributesReply(reply)) return std::nullopt;
  // A reply of the right shape with unreadable parameters still counts as an answer: it gives
  // {-1}, which matches no real attribute, rather than nullopt.
  return csiParameters(reply.substr(3, reply.size() - 4), -1).value_or(std::vector<int>{-1});
}

std::optional<bool> parseColourRenditionReport(std::string_view reply) {
  // The "not valid" answer (ESC P 0 $ r ESC \) names no setting: DA1 settles that case.
  if (!reply.starts_with("\x1bP1$r") || !reply.ends_with("m\x1b\\")) return std::nullopt;
  // The fields of the rendition, ':' and ';' alike: 48 followed by 2 or 5 is an extended colour.
  const std::string_view fields = reply.substr(5, reply.size() - 8);
  // csiParameters would refuse the ':', so the fields are split by hand. In "0;48:2::1:2:3" the
  // third field, "2", follows "48" and settles it.
  std::string_view previous;
  std::size_t start = 0;
  // With <=, an empty rendition or a trailing separator still yields one empty field; after the
  // last field, start is past the size and the loop ends.
  while (start <= fields.size()) {
    const std::size_t end = std::min(fields.find_first_of(";:", start), fields.size());
    const std::string_view field = fields.substr(start, end - start);
    if (previous == "48" && (field == "2" || field == "5")) return true;
    previous = field;
    start = end + 1;
  }
  return false;
}

// The glyph is taken to be a valid code point. For example, U+2588 takes the three-byte branch and
// gives E2 96 88.
void appendUtf8(std::string& out, char32_t glyph) {
  const auto code = static_cast<std::uint32_t>(glyph);
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xc0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xe0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  }
}

}  // namespace console
