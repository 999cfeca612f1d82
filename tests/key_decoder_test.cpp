// The key decoder: every key sequence of an xterm-like terminal, and the keys each real terminal
// sends, and their pollKey texts, fed whole, split in two at every byte and byte by byte; broken
// and unknown sequences followed by a key; the terminal's replies, long ones included, and the
// graphics probe reading real terminals' device attributes; and the time-outs on an injected
// clock.
#include "console/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "console/graphics/graphics_display.h"
#include "console/terminal/escape_sequences.h"

namespace console {
namespace {

using Clock = KeyDecoder::Clock;
using std::chrono::milliseconds;

DecodedInput key(std::string text) { return {DecodedInput::Kind::key, std::move(text)}; }
DecodedInput reply(std::string text) { return {DecodedInput::Kind::reply, std::move(text)}; }
// 0 followed by the scan code.
DecodedInput scan(int code) {
  std::string text(1, '\0');
  text += static_cast<char>(code);
  return key(text);
}

std::string describe(const std::vector<DecodedInput>& inputs) {
  std::string text;
  for (const DecodedInput& input : inputs) {
    text += input.kind == DecodedInput::Kind::key ? "key[" : "reply[";
    for (const char c : input.text) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte >= 32 && byte < 127) {
        text += c;
      } else {
        text += "\\" + std::to_string(byte);
      }
    }
    text += "] ";
  }
  return text;
}

// Feeds the chunks at one instant, then settles what is pending once its time is up.
std::vector<DecodedInput> decode(const std::vector<std::string>& chunks) {
  KeyDecoder decoder;
  const Clock::time_point start{};
  std::vector<DecodedInput> out;
  for (const std::string& chunk : chunks) decoder.feed(chunk, start, out);
  decoder.expire(start + std::chrono::hours(1), out);
  return out;
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::vector<DecodedInput> expected;
};

const std::vector<DecodeCase>& decodeCases() {
  static const std::vector<DecodeCase> cases = {
      {"letters keep their case", "aZ", {key("a"), key("Z")}},
      {"digits, space and punctuation", "7 ~.", {key("7"), key(" "), key("~"), key(".")}},
      {"Enter as CR", "\r", {key("\r")}},
      {"LF is Enter too", "\n", {key("\r")}},
      {"Tab", "\t", {key("\t")}},
      {"Backspace as DEL", "\x7f", {key("\x08")}},
      {"Backspace as BS", "\x08", {key("\x08")}},
      {"Ctrl+A and Ctrl+Z", std::string("\x01\x1a"), {key("\x01"), key("\x1a")}},
      {"Ctrl+C is character 3", "\x03", {key("\x03")}},
      {"Escape alone", "\x1b", {key("\x1b")}},
      {"Up CSI", "\x1b[A", {scan(72)}},
      {"Down CSI", "\x1b[B", {scan(80)}},
      {"Right CSI", "\x1b[C", {scan(77)}},
      {"Left CSI", "\x1b[D", {scan(75)}},
      {"Up SS3", "\x1bOA", {scan(72)}},
      {"Down SS3", "\x1bOB", {scan(80)}},
      {"Right SS3", "\x1bOC", {scan(77)}},
      {"Left SS3", "\x1bOD", {scan(75)}},
      {"Home CSI H", "\x1b[H", {scan(71)}},
      {"Home SS3 H", "\x1bOH", {scan(71)}},
      {"Home 1~", "\x1b[1~", {scan(71)}},
      {"Home 7~", "\x1b[7~", {scan(71)}},
      {"End CSI F", "\x1b[F", {scan(79)}},
      {"End SS3 F", "\x1bOF", {scan(79)}},
      {"End 4~", "\x1b[4~", {scan(79)}},
      {"End 8~", "\x1b[8~", {scan(79)}},
      {"Insert", "\x1b[2~", {scan(82)}},
      {"Delete", "\x1b[3~", {scan(83)}},
      {"Page Up", "\x1b[5~", {scan(73)}},
      {"Page Down", "\x1b[6~", {scan(81)}},
      {"F1 to F4 as SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {scan(59), scan(60), scan(61), scan(62)}},
      {"F1 to F4 as CSI n~",
       "\x1b[11~\x1b[12~\x1b[13~\x1b[14~",
       {scan(59), scan(60), scan(61), scan(62)}},
      {"F5 to F10",
       "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
       {scan(63), scan(64), scan(65), scan(66), scan(67), scan(68)}},
      {"F11 and F12", "\x1b[23~\x1b[24~", {scan(133), scan(134)}},
      {"F1 and F5 of the Linux console", "\x1b[[A\x1b[[E", {scan(59), scan(63)}},
      {"Ctrl+Left", "\x1b[1;5D", {scan(115)}},
      {"Ctrl+Right", "\x1b[1;5C", {scan(116)}},
      {"Ctrl+End as CSI 1;5F", "\x1b[1;5F", {scan(117)}},
      {"Ctrl+End as CSI 4;5~", "\x1b[4;5~", {scan(117)}},
      {"Ctrl+Left as SS3 with the modifier", "\x1bO5D", {scan(115)}},
      {"Shift+Tab", "\x1b[Z", {scan(15)}},
      {"Alt+Q and Alt+P, the ends of the top letter row", "\x1bq\x1bp", {scan(16), scan(25)}},
      {"Alt+A and Alt+L",
       "\x1b"
       "a\x1bl",
       {scan(30), scan(38)}},
      {"Alt+Z and Alt+M", "\x1bz\x1bm", {scan(44), scan(50)}},
      {"Alt with capital letters, P and X included", "\x1bX\x1bP", {scan(45), scan(25)}},
      {"keys around a sequence", "ab\x1b[Acd", {key("a"), key("b"), scan(72), key("c"), key("d")}},
      {"Escape twice, then a sequence", "\x1b\x1b\x1b[B", {key("\x1b"), key("\x1b"), scan(80)}},
      {"Alt+Enter has no scan code: Escape and Enter",
       "\x1b\rv",
       {key("\x1b"), key("\r"), key("v")}},

      {"device attributes reply", "\x1b[?62;4;22c", {reply("\x1b[?62;4;22c")}},
      {"cell size reply", "\x1b[6;14;8t", {reply("\x1b[6;14;8t")}},
      {"window size reply", "\x1b[4;350;640t", {reply("\x1b[4;350;640t")}},
      {"kitty reply string", "\x1b_Gi=31;OK\x1b\\", {reply("\x1b_Gi=31;OK\x1b\\")}},
      {"mode report", "\x1b[?2026;2$y", {reply("\x1b[?2026;2$y")}},
      {"cursor style report", "\x1bP1$r2 q\x1b\\", {reply("\x1bP1$r2 q\x1b\\")}},
      {"Alt+P before a letter", "\x1bPa", {scan(25), key("a")}},
      {"Alt+P before Enter", "\x1bP\r", {scan(25), key("\r")}},
      {"reply between keys", "x\x1b[?1;2cy", {key("x"), reply("\x1b[?1;2c"), key("y")}},

      {"unknown tilde key dropped", "\x1b[99~x", {key("x")}},
      {"unknown modifier dropped", "\x1b[1;3Ab", {key("b")}},
      {"unknown SS3 dropped", "\x1bOZc", {key("c")}},
      {"sequence with an intermediate dropped", "\x1b[2 qd", {key("d")}},
      {"sequence with other bytes in its parameters dropped", "\x1b[1:2Ae", {key("e")}},
      {"ESC ] and a digit begins an OSC string, ESC ^ a PM string; broken by an Escape they go",
       "\x1b]1\x1b^2\x1b_3",
       {key("\x1b"), key("_"), key("3")}},
      {"Alt+] and Alt+^ alone, or before a key that begins no string, are Escape and the key",
       "\x1b]a\x1b^\x01",
       {key("\x1b"), key("]"), key("a"), key("\x1b"), key("^"), key("\x01")}},
      {"Alt+[ alone", "\x1b[", {scan(26)}},
      {"Alt+] alone", "\x1b]", {scan(27)}},
      {"Alt+_ alone", "\x1b_", {scan(130)}},
      {"Alt+^ alone", "\x1b^", {scan(125)}},
      {"Alt+[ twice, then Alt+] and Alt+_ before another key's Escape",
       "\x1b[\x1b[\x1b]\x1b_\x1bO\x1b[A",
       {scan(26), scan(26), scan(27), scan(130), scan(24), scan(72)}},
      {"Escape, [ and a letter that no sequence ends with",
       "\x1b[x",
       {key("\x1b"), key("["), key("x")}},
      {"Enter ends a kitty-like string typed by hand",
       "\x1b_Gab\rc",
       {key("\x1b"), key("_"), key("G"), key("a"), key("b"), key("\r"), key("c")}},
      {"an OSC report nobody asked for is taken whole and dropped (BEL)",
       "\x1b]11;rgb:0/0/0\x07g",
       {key("g")}},
      {"an OSC report ended by ST", "\x1b]52;c;JChpZCk=\x1b\\x", {key("x")}},
      {"a PM string and a DCS report of another shape",
       "\x1b^note\x1b\\\x1bP>|term 1\x1b\\y",
       {reply("\x1bP>|term 1\x1b\\"), key("y")}},
      {"overlong sequence dropped whole", "\x1b[" + std::string(5000, '1') + "~i", {key("i")}},
      {"overlong sequence broken by Enter: dropped, never typed",
       "\x1b[" + std::string(5000, '2') + "\rk",
       {key("\r"), key("k")}},
      {"overlong reply broken by an Escape: dropped, the next key read",
       "\x1b[?" + std::string(5000, '3') + "\x1b[Cl",
       {scan(77), key("l")}},
      {"an old mouse report (ESC [ M and three bytes) dropped whole",
       "1\x1b[M !!2\x1b[M#\xff\xff 3",
       {key("1"), key("2"), key(" "), key("3")}},
      {"st's Ctrl+Delete (ESC [ M) before Enter: no report, Enter kept", "\x1b[M\r", {key("\r")}},
      {"a mouse report cut by another key's Escape", "\x1b[M \x1b[D", {scan(75)}},
      {"overlong kitty string dropped whole",
       "\x1b_G" + std::string(5000, 'A') + "\x1b\\j",
       {key("j")}},
      {"Enter ends a sequence typed by hand: all are keys",
       "\x1b[1\rk",
       {key("\x1b"), key("["), key("1"), key("\r"), key("k")}},
      {"Escape ends a sequence typed by hand and starts the next",
       "\x1b[1\x1b[Al",
       {key("\x1b"), key("["), key("1"), scan(72), key("l")}},
      {"Escape inside a string starts the next", "\x1b_Gi=1\x1b[Bm", {scan(80), key("m")}},
      {"two-byte UTF-8 dropped", "\xc3\xa9n", {key("n")}},
      {"three-byte UTF-8 dropped", "\xe2\x82\xaco", {key("o")}},
      {"four-byte UTF-8 dropped", "\xf0\x9f\x98\x80p", {key("p")}},
      {"stray continuation byte dropped", "\x80q", {key("q")}},
      {"broken UTF-8 dropped, the key kept", "\xc3r", {key("r")}},
      {"Alt with a UTF-8 character: the Escape kept", "\x1b\xc3\xa9s", {key("\x1b"), key("s")}},
      {"NUL dropped", std::string("\0t", 2), {key("t")}},
  };
  return cases;
}

// The keys of the entry (Left, Right, Home, End, Insert, Delete, Backspace, Enter, Escape and the
// Ctrl keys it takes) as each terminal sends them, measured with its default settings under Xvfb
// (xdotool typing into a recorder): xterm 379 plain and as a VT340, st 0.9, rxvt-unicode 9.30,
// kitty 0.26, mlterm 3.9, Konsole 22.12, and GNU screen 4.9 and tmux 3.3 inside xterm; the others
// (the Linux console, VTE, alacritty, PuTTY) from their terminfo entries.  Each in the modes a
// program before may have left: normal or application cursor keys, numeric or application keypad.
const std::vector<DecodeCase>& terminalKeyCases() {
  const auto left = scan(75), right = scan(77), home = scan(71), end = scan(79), insert = scan(82),
             del = scan(83), backspace = key("\x08"), enter = key("\r"), escape = key("\x1b");
  const auto up = scan(72), down = scan(80), pageUp = scan(73), pageDown = scan(81);
  const auto ctrlLeft = scan(115), ctrlRight = scan(116), ctrlEnd = scan(117);
  static const std::vector<DecodeCase> cases = {
      {"xterm, kitty, mlterm, Konsole: Left Right Home End Insert Delete Backspace Ctrl+H Enter "
       "Escape",
       "\x1b[D\x1b[C\x1b[H\x1b[F\x1b[2~\x1b[3~\x7f\x08\r\x1b",
       {left, right, home, end, insert, del, backspace, backspace, enter, escape}},
      {"xterm: Ctrl+Left, Ctrl+Right, Ctrl+End, Tab, Shift+Tab",
       "\x1b[1;5D\x1b[1;5C\x1b[1;5F\t\x1b[Z",
       {ctrlLeft, ctrlRight, ctrlEnd, key("\t"), scan(15)}},
      {"xterm, screen, tmux, VTE, Konsole, alacritty: application cursor keys",
       "\x1bOD\x1bOC\x1bOH\x1bOF",
       {left, right, home, end}},
      {"xterm: application keypad with Num Lock off (Enter + - * /, arrows, Page Up)",
       "\x1bOM\x1bOk\x1bOm\x1bOj\x1bOo\x1b[A\x1b[5~",
       {enter, key("+"), key("-"), key("*"), key("/"), up, pageUp}},
      {"st: Home End Insert Delete outside keypad mode, Ctrl+End",
       "\x1b[H\x1b[4~\x1b[4h\x1b[P\x1b[J",
       {home, end, insert, del, ctrlEnd}},
      {"st: application cursor keys (Home is ESC [ 1 ~)",
       "\x1bOD\x1bOC\x1b[1~\x1b[4~",
       {left, right, home, end}},
      {"st: keypad mode (Insert, Delete, the keypad's arrows)",
       "\x1b[2~\x1b[3~\x1bOt\x1bOx\x1bOr\x1bOv",
       {insert, del, left, up, down, right}},
      {"rxvt-unicode: Home End Insert Delete, Ctrl+Left, Ctrl+Right, Ctrl+End",
       "\x1b[7~\x1b[8~\x1b[2~\x1b[3~\x1bOd\x1bOc\x1b[8^",
       {home, end, insert, del, ctrlLeft, ctrlRight, ctrlEnd}},
      {"rxvt-unicode: application keypad, Num Lock off (Home End Insert Delete Left Page Up/Down "
       "Right Up Down, 5, Enter)",
       "\x1bOw\x1bOq\x1bOp\x1bOn\x1bOt\x1bOy\x1bOs\x1bOv\x1bOx\x1bOr\x1bOu\x1bOM",
       {home, end, insert, del, left, pageUp, pageDown, right, up, down, enter}},
      {"the Linux console, GNU screen, tmux, PuTTY: Home End Insert Delete, F1",
       "\x1b[1~\x1b[4~\x1b[2~\x1b[3~\x1b[[A",
       {home, end, insert, del, scan(59)}},
      {"GNU screen and tmux: Ctrl+Left, Ctrl+Right, Ctrl+End",
       "\x1b[1;5D\x1b[1;5C\x1b[1;5F",
       {ctrlLeft, ctrlRight, ctrlEnd}},
      {"rxvt-unicode's Shift and an arrow: no key, and nothing typed", "\x1b[d\x1b[c1", {key("1")}},
      {"Page Down as each sends it", "\x1b[6~\x1bOs", {pageDown, pageDown}},
  };
  return cases;
}

// Replies as the terminals send them to the programs' queries, long ones included: each is one
// reply, whole, however long its parameters or its string.
const std::vector<DecodeCase>& longReplyCases() {
  std::string manyAttributes = "\x1b[?65";
  for (int n = 1; n < 300; ++n) manyAttributes += ";" + std::to_string(n);
  manyAttributes += "c";
  const std::string kittyError = "\x1b_Gi=31;EINVAL:" + std::string(900, 'x') + "\x1b\\";
  const std::string rendition =
      "\x1bP1$r0;1;4;5;7;38:2::170:170:170;48:2::0:0:170" + std::string(600, ';') + "m\x1b\\";
  static const std::vector<DecodeCase> cases = {
      {"xterm plain (35 bytes)",
       "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
       {reply("\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c")}},
      {"xterm as a VT340",
       "\x1b[?63;1;2;4;6;9;15;16;22;28c",
       {reply("\x1b[?63;1;2;4;6;9;15;16;22;28c")}},
      {"mlterm", "\x1b[?63;1;2;3;4;6;7;15;18;22;29c", {reply("\x1b[?63;1;2;3;4;6;7;15;18;22;29c")}},
      {"a terminal listing 300 attributes (over 1 KB)", manyAttributes, {reply(manyAttributes)}},
      {"a kitty error of 900 characters", kittyError, {reply(kittyError)}},
      {"a colour rendition of 650 bytes", rendition, {reply(rendition)}},
      {"a cell size with zeros before its numbers",
       "\x1b[6;" + std::string(200, '0') + "14;" + std::string(200, '0') + "8t",
       {reply("\x1b[6;" + std::string(200, '0') + "14;" + std::string(200, '0') + "8t")}},
      {"a mode report with zeros before its numbers",
       "\x1b[?" + std::string(100, '0') + "2026;" + std::string(100, '0') + "2$y",
       {reply("\x1b[?" + std::string(100, '0') + "2026;" + std::string(100, '0') + "2$y")}},
  };
  return cases;
}

// Every table of whole byte streams and what they decode to.
std::vector<DecodeCase> allCases() {
  std::vector<DecodeCase> cases = decodeCases();
  cases.insert(cases.end(), terminalKeyCases().begin(), terminalKeyCases().end());
  cases.insert(cases.end(), longReplyCases().begin(), longReplyCases().end());
  return cases;
}

TEST(KeyDecoder, DecodesEachSequenceWhole) {
  for (const DecodeCase& c : allCases()) {
    EXPECT_EQ(describe(decode({c.bytes})), describe(c.expected)) << c.name;
  }
}

TEST(KeyDecoder, DecodesEachSequenceSplitAtEveryByte) {
  for (const DecodeCase& c : allCases()) {
    for (std::size_t split = 1; split < c.bytes.size(); ++split) {
      EXPECT_EQ(describe(decode({c.bytes.substr(0, split), c.bytes.substr(split)})),
                describe(c.expected))
          << c.name << ", split after byte " << split;
    }
  }
}

TEST(KeyDecoder, DecodesEachSequenceByteByByte) {
  for (const DecodeCase& c : allCases()) {
    std::vector<std::string> bytes;
    for (const char byte : c.bytes) bytes.emplace_back(1, byte);
    EXPECT_EQ(describe(decode(bytes)), describe(c.expected)) << c.name;
  }
}

// Whatever the bytes, how the reads cut them does not change what they decode to.  The bytes are
// drawn (with a fixed seed) mostly from those that make up sequences, so that broken, unknown and
// overlong ones of every kind occur.
TEST(KeyDecoder, SplittingNeverChangesTheResult) {
  const std::string alphabet =
      std::string("\x1b\x1b\x1b[[O_]^\\;;0123456789~ABCDFHPQRSZtc?>q\x07\r\x7f") +
      "\xc3\xa9\x80\xe2\xf0";
  std::uint32_t state = 12345;
  const auto next = [&state](std::uint32_t limit) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % limit;
  };
  for (int trial = 0; trial < 2000; ++trial) {
    std::string bytes;
    const std::uint32_t length = 1 + next(40);
    for (std::uint32_t i = 0; i < length; ++i)
      bytes += alphabet[next(static_cast<std::uint32_t>(alphabet.size()))];
    // An Escape and a digit or punctuation key are Alt and that key only where the two end a
    // read: that one pairing depends on the cut (the test below).  It is left out here.
    for (std::size_t i = 1; i < bytes.size(); ++i) {
      if (bytes[i - 1] == '\x1b' &&
          std::string_view("0123456789;\\~?>").find(bytes[i]) != std::string_view::npos) {
        bytes[i] = '[';
      }
    }
    const std::string whole = describe(decode({bytes}));
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t size = std::min<std::size_t>(1 + next(5), bytes.size() - at);
      pieces.push_back(bytes.substr(at, size));
      at += size;
    }
    ASSERT_EQ(describe(decode(pieces)), whole) << "trial " << trial;
  }
}

// Alt with a digit or punctuation key comes as Escape and the key in one read, from a terminal that
// sends Alt as Escape: one Alt combination (0 and the PC's scan code), which an entry refuses
// without touching what was typed.  An Escape typed ahead of more keys stays the Escape key.
TEST(KeyDecoder, AltWithADigitOrPunctuationKeyEndingItsReadIsOneKey) {
  const struct {
    const char* name;
    std::vector<std::string> reads;
    std::vector<DecodedInput> expected;
  } cases[] = {
      {"Alt+5",
       {"\x1b"
        "5"},
       {scan(124)}},
      {"Alt+0",
       {"\x1b"
        "0"},
       {scan(129)}},
      {"Alt+-", {"\x1b-"}, {scan(130)}},
      {"Alt++ (Alt+Shift+=)", {"\x1b+"}, {scan(131)}},
      {"Alt+.", {"\x1b."}, {scan(52)}},
      {"Alt+5, Alt+. and Alt+0 in one read",
       {"\x1b"
        "5\x1b.\x1b"
        "0"},
       {scan(124), scan(52), scan(129)}},
      {"keys and then Alt+5",
       {"0.25\x1b"
        "5"},
       {key("0"), key("."), key("2"), key("5"), scan(124)}},
      {"an Escape typed ahead of keys",
       {"9\x1b"
        "0.5"},
       {key("9"), key("\x1b"), key("0"), key("."), key("5")}},
      {"an Escape typed ahead of a digit and a letter",
       {"\x1b"
        "1f"},
       {key("\x1b"), key("1"), key("f")}},
      {"an Escape alone in its read, then 5", {"\x1b", "5"}, {key("\x1b"), key("5")}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(decode(c.reads)), describe(c.expected)) << c.name;
  }
}

// Real terminals' answers to DA1: each is read as one reply, whole, with its attributes, and the
// graphics probe ends on it and takes sixel pictures where attribute 4 is listed.
TEST(KeyDecoder, RealTerminalsDeviceAttributesReachTheProbe) {
  const struct {
    const char* terminal;
    std::string answer;
    std::vector<int> attributes;
    bool sixel;
  } table[] = {
      {"xterm 379 plain (a VT420)",
       "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
       {64, 1, 2, 6, 9, 15, 16, 17, 18, 21, 22, 28},
       false},
      {"xterm 379 as a VT340",
       "\x1b[?63;1;2;4;6;9;15;16;22;28c",
       {63, 1, 2, 4, 6, 9, 15, 16, 22, 28},
       true},
      {"mlterm 3.9",
       "\x1b[?63;1;2;3;4;6;7;15;18;22;29c",
       {63, 1, 2, 3, 4, 6, 7, 15, 18, 22, 29},
       true},
      {"Konsole 22.12", "\x1b[?62;1;4c", {62, 1, 4}, true},
      {"VTE 0.70 (GNOME Terminal, xfce4-terminal)", "\x1b[?65;1;9c", {65, 1, 9}, false},
      {"kitty 0.26 (an empty last field)", "\x1b[?62;c", {62, -1}, false},
      {"rxvt-unicode 9.30, GNU screen 4.9, tmux", "\x1b[?1;2c", {1, 2}, false},
      {"st 0.9", "\x1b[?6c", {6}, false},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.terminal);
    const std::vector<DecodedInput> decoded = decode({"x" + row.answer + "y"});
    ASSERT_EQ(describe(decoded), describe({key("x"), reply(row.answer), key("y")}));
    EXPECT_EQ(parseDeviceAttributes(decoded[1].text), row.attributes);
    GraphicsDisplay display(false, {}, 25, 80);
    EXPECT_TRUE(display.takeReply(decoded[1].text)) << "the probe ends on DA1";
    EXPECT_EQ(display.method(), row.sixel ? GraphicsMethod::sixel : GraphicsMethod::characters);
  }
}

// Long replies, read whole, say to the parsers that read them what they said.
TEST(KeyDecoder, LongRepliesReadWholeAreUnderstood) {
  const auto readWhole = [](const std::string& bytes) {
    const std::vector<DecodedInput> out = decode({bytes});
    return out.size() == 1 && out[0].kind == DecodedInput::Kind::reply ? out[0].text
                                                                       : std::string();
  };
  const std::string zeros(200, '0');
  EXPECT_EQ(parseCellSizeReport(readWhole("\x1b[6;" + zeros + "14;" + zeros + "8t")),
            (std::pair{8, 14}));
  const auto mode = parseModeReport(readWhole("\x1b[?" + zeros + "2026;" + zeros + "2$y"));
  ASSERT_TRUE(mode.has_value());
  EXPECT_EQ(mode->mode, 2026);
  EXPECT_EQ(mode->state, 2);
  const std::string message = "EINVAL:" + std::string(900, 'x');
  const std::string kittyReply = readWhole("\x1b_Gi=31;" + message + "\x1b\\");
  const auto kitty = parseKittyReply(kittyReply);
  ASSERT_TRUE(kitty.has_value());
  EXPECT_EQ(kitty->keys, "i=31");
  EXPECT_EQ(kitty->message, message);
  EXPECT_EQ(parseColourRenditionReport(readWhole("\x1bP1$r0;1;4;38:2::170:170:170" +
                                                 std::string(600, ';') + "48:2::0:0:170m\x1b\\")),
            true);
}

// What reads cut at which times decode to: each read fed at its time (a read of no bytes only
// lets the time pass), and what is pending settled after each.
struct TimedRead {
  int at;  // milliseconds
  std::string bytes;
};

std::vector<DecodedInput> decodeTimed(const std::vector<TimedRead>& reads) {
  KeyDecoder decoder;
  std::vector<DecodedInput> out;
  for (const TimedRead& read : reads) {
    const Clock::time_point at = Clock::time_point{} + milliseconds(read.at);
    decoder.feed(read.bytes, at, out);
    decoder.expire(at, out);
  }
  return out;
}

struct TimedCase {
  const char* name;
  std::vector<TimedRead> reads;
  std::vector<DecodedInput> expected;
};

// An Escape at the end of a read waits the escape time for the rest of its sequence, which a slow
// link may bring a few milliseconds later; an Escape and [, ], _, ^, O or P with nothing after
// them in that time are Alt and that key.
TEST(KeyDecoder, AnEscapeEndingAReadWaitsTheEscapeTimeForTheRest) {
  const TimedCase cases[] = {
      {"Escape alone: nothing before its time", {{0, "\x1b"}, {49, ""}}, {}},
      {"Escape alone: the Escape key at its time", {{0, "\x1b"}, {50, ""}}, {key("\x1b")}},
      {"Left after 123, split after its Escape",
       {{0, "123\x1b"}, {3, "[D"}},
       {key("1"), key("2"), key("3"), scan(75)}},
      {"Left split, the Escape alone in its read", {{0, "\x1b"}, {2, "[D"}}, {scan(75)}},
      {"SS3 Left split after its Escape", {{0, "\x1b"}, {3, "OD"}}, {scan(75)}},
      {"Delete split after its Escape", {{0, "\x1b"}, {3, "[3~"}}, {scan(83)}},
      {"Delete split after ESC [", {{0, "\x1b["}, {3, "3~"}}, {scan(83)}},
      {"a reply split after ESC _",
       {{0, "\x1b_"}, {20, "Gi=31;OK\x1b\\"}},
       {reply("\x1b_Gi=31;OK\x1b\\")}},
      {"Alt+[: nothing before the escape time", {{0, "\x1b["}, {49, ""}}, {}},
      {"Alt+[ at the escape time", {{0, "\x1b["}, {50, ""}}, {scan(26)}},
      {"Alt+] at the escape time", {{0, "\x1b]"}, {50, ""}}, {scan(27)}},
      {"Alt+_ at the escape time", {{0, "\x1b_"}, {50, ""}}, {scan(130)}},
      {"Alt+^ at the escape time", {{0, "\x1b^"}, {50, ""}}, {scan(125)}},
      {"Alt+P and Alt+O at the escape time",
       {{0, "\x1bP"}, {50, ""}, {100, "\x1bO"}, {150, ""}},
       {scan(25), scan(24)}},
      {"Alt+[ split after its Escape", {{0, "\x1b"}, {3, "["}, {53, ""}}, {scan(26)}},
      {"Alt+[ and keys typed after it",
       {{0, "\x1b["}, {50, ""}, {200, "1"}, {400, "\r"}},
       {scan(26), key("1"), key("\r")}},
      {"Alt+5 in one read is one key at once",
       {{0,
         "\x1b"
         "5"}},
       {scan(124)}},
      {"an Escape and, in the next read, 5: Escape and 5",
       {{0, "\x1b"}, {3, "5"}},
       {key("\x1b"), key("5")}},
      {"Escape, then 5 typed later", {{0, "\x1b"}, {50, ""}, {150, "5"}}, {key("\x1b"), key("5")}},
  };
  for (const TimedCase& c : cases) {
    EXPECT_EQ(describe(decodeTimed(c.reads)), describe(c.expected)) << c.name;
  }
}

// Past its introducer, a sequence or string unfinished when its second is up is dropped: a reply
// or key sequence a slow link cut short, whose digits and semicolons typed would go into an entry.
// (Alt+[ typed alone has settled long before, as Alt+[.)  The key after it is read.
TEST(KeyDecoder, AnUnfinishedSequenceIsDroppedWhenItsTimeIsUp) {
  const TimedCase cases[] = {
      {"ESC [ 1 ; before its second", {{0, "\x1b[1;"}, {999, ""}}, {}},
      {"ESC [ 1 ; after its second, then A", {{0, "\x1b[1;"}, {1000, ""}, {1001, "A"}}, {key("A")}},
      {"a DA1 answer cut short", {{0, "\x1b[?64;1;2;6"}, {1000, ""}, {1200, "7"}}, {key("7")}},
      {"a kitty answer cut short", {{0, "\x1b_Gi=31;"}, {1000, ""}, {1001, "u"}}, {key("u")}},
      {"ESC O 5 cut short", {{0, "\x1bO5"}, {50, ""}, {60, "x"}}, {key("x")}},
      {"a mouse report cut short", {{0, "\x1b[M !"}, {50, ""}, {200, "x"}}, {key("x")}},
      {"a long sequence cut short",
       {{0, "\x1b[" + std::string(3000, '9')}, {1000, ""}, {1001, "z"}},
       {key("z")}},
  };
  for (const TimedCase& c : cases) {
    EXPECT_EQ(describe(decodeTimed(c.reads)), describe(c.expected)) << c.name;
  }
}

TEST(KeyDecoder, EscapeAtTheEndOfALongerReadWaitsFiftyMilliseconds) {
  KeyDecoder decoder;
  const Clock::time_point start{};
  std::vector<DecodedInput> out;
  decoder.feed("a\x1b", start, out);
  EXPECT_EQ(describe(out), describe({key("a")}));
  decoder.expire(start + milliseconds(49), out);
  EXPECT_EQ(describe(out), describe({key("a")}));
  ASSERT_TRUE(decoder.deadline().has_value());
  EXPECT_EQ(*decoder.deadline(), start + milliseconds(50));
  decoder.expire(start + milliseconds(50), out);
  EXPECT_EQ(describe(out), describe({key("a"), key("\x1b")}));
}

TEST(KeyDecoder, RestOfASequenceInTimeCompletesIt) {
  KeyDecoder decoder;
  const Clock::time_point start{};
  std::vector<DecodedInput> out;
  decoder.feed("a\x1b", start, out);
  decoder.expire(start + milliseconds(20), out);
  decoder.feed("[1;", start + milliseconds(30), out);
  // Past its introducer a sequence may take longer to arrive than a lone Escape.
  decoder.expire(start + milliseconds(900), out);
  decoder.feed("5D", start + milliseconds(950), out);
  EXPECT_EQ(describe(out), describe({key("a"), scan(115)}));
}

// Keys typed slowly after Alt+[ (or after a sequence begun, whose second counts from its first
// byte) cannot keep it open, and none of them is lost.
TEST(KeyDecoder, KeysTypedSlowlyAfterAltBracketAreAllKept) {
  KeyDecoder decoder;
  const Clock::time_point start{};
  std::vector<DecodedInput> out;
  decoder.feed("\x1b[", start, out);
  // The host wakes at the decoder's deadline: Alt+[ alone.
  decoder.expire(*decoder.deadline(), out);
  std::vector<DecodedInput> expected = {scan(26)};
  for (int n = 0; n < 20; ++n) {
    const std::string digit(1, static_cast<char>('0' + n % 10));
    const Clock::time_point at = start + milliseconds(500 * (n + 1));
    decoder.feed(digit, at, out);
    decoder.expire(at, out);
    expected.push_back(key(digit));
  }
  decoder.feed("\r", start + milliseconds(10500), out);
  expected.push_back(key("\r"));
  EXPECT_EQ(describe(out), describe(expected));
}

TEST(KeyDecoder, UnfinishedReplyStringIsGivenASecond) {
  KeyDecoder decoder;
  const Clock::time_point start{};
  std::vector<DecodedInput> out;
  decoder.feed("\x1b_Gi=31;", start, out);
  decoder.expire(start + milliseconds(500), out);
  decoder.feed("OK\x1b\\", start + milliseconds(600), out);
  EXPECT_EQ(describe(out), describe({reply("\x1b_Gi=31;OK\x1b\\")}));

  // Past its second it is dropped; the key after it is read.
  out.clear();
  decoder.feed("\x1b_Gi", start, out);
  decoder.expire(start + milliseconds(1000), out);
  decoder.feed("u", start + milliseconds(1001), out);
  EXPECT_EQ(describe(out), describe({key("u")}));
}

TEST(KeyDecoder, ShiftedAltOTimedOutIsAltO) {
  KeyDecoder decoder;
  const Clock::time_point start{};
  std::vector<DecodedInput> out;
  decoder.feed("\x1bO", start, out);
  decoder.expire(start + milliseconds(50), out);
  EXPECT_EQ(describe(out), describe({scan(24)}));
}

TEST(KeyDecoder, NothingPendingHasNoDeadline) {
  KeyDecoder decoder;
  std::vector<DecodedInput> out;
  EXPECT_FALSE(decoder.deadline().has_value());
  decoder.feed("abc", Clock::time_point{}, out);
  EXPECT_FALSE(decoder.deadline().has_value());
}

}  // namespace
}  // namespace console

namespace console {
namespace {

// A reply split right after its Escape, 60 ms apart: while a reply is owed the Escape waits for
// the rest (up to the reply's time) instead of counting as the Escape key at its escape time.
TEST(KeyDecoderReplies, AnEscapeAloneWaitsForTheRestOfAnOwedReply) {
  using namespace std::chrono_literals;
  const Clock::time_point start{};
  for (const bool owed : {true, false}) {
    SCOPED_TRACE(owed ? "a reply owed" : "none owed");
    KeyDecoder decoder;
    if (owed) decoder.expectReplyUntil(start + 500ms);
    std::vector<DecodedInput> out;
    decoder.feed("\x1b", start, out);
    decoder.expire(start + 60ms, out);
    if (!owed) {
      EXPECT_EQ(out, std::vector<DecodedInput>{key("\x1b")}) << "the Escape key at its time";
      continue;
    }
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(decoder.deadline(), start + 500ms);
    decoder.feed("[?62;4;22c", start + 60ms, out);
    decoder.expire(start + 60ms, out);
    EXPECT_EQ(out, std::vector<DecodedInput>{reply("\x1b[?62;4;22c")});
    // A reply split after ESC [ waits the same way.
    decoder.feed("\x1b[", start + 100ms, out);
    decoder.expire(start + 200ms, out);
    decoder.feed("?62;4;22c", start + 200ms, out);
    EXPECT_EQ(out.back(), reply("\x1b[?62;4;22c"));
    // Once nothing is owed, an Escape alone is the key at its escape time again.
    decoder.expectReplyUntil(std::nullopt);
    decoder.feed("\x1b", start + 300ms, out);
    decoder.expire(start + 350ms, out);
    EXPECT_EQ(out.back(), key("\x1b"));
  }
}

// A reply owed only a little longer than the Escape came (until 10 ms after it): the Escape still
// waits its own 50 ms for the rest, which comes at 30 ms.
TEST(KeyDecoderReplies, AnEscapeWaitsTheLongerOfItsOwnTimeAndTheReplysDue) {
  using namespace std::chrono_literals;
  const Clock::time_point start{};
  KeyDecoder decoder;
  decoder.expectReplyUntil(start + 10ms);
  std::vector<DecodedInput> out;
  decoder.feed("\x1b", start, out);
  EXPECT_EQ(decoder.deadline(), start + KeyDecoder::escapeTimeout);
  decoder.expire(start + 10ms, out);
  EXPECT_TRUE(out.empty()) << describe(out);
  decoder.feed("[A", start + 30ms, out);
  decoder.expire(start + 30ms, out);
  EXPECT_EQ(describe(out), describe({scan(72)}));
}

}  // namespace
}  // namespace console
