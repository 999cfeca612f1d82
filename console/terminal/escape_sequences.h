// Every control sequence the console sends to a terminal, built as a string, and the parsing of
// the terminal's reports that answer them (mode reports, the cursor style).  One parser of CSI
// parameters serves the key decoder and the replies alike.  Pure: nothing here writes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace console {

// The private modes the console sets, asks about or undoes.
constexpr int cursorVisibleMode = 25;
constexpr int sixelDisplayMode = 80;       // sixel images at the top-left, no scrolling
constexpr int metaSendsEscapeMode = 1036;  // Alt+key sends ESC key
constexpr int alternateScreenMode = 1049;
constexpr int synchronizedOutputMode = 2026;  // the terminal shows a frame only once it is whole

inline constexpr std::string_view resetAttributes = "\x1b[0m";  // SGR 0
inline constexpr std::string_view eraseDisplay = "\x1b[2J";
inline constexpr std::string_view eraseToEndOfLine = "\x1b[K";
inline constexpr std::string_view cursorHome = "\x1b[H";
// RI: up one row in the same column (scrolling down only at the top margin).
inline constexpr std::string_view reverseIndex = "\x1bM";
inline constexpr std::string_view bell = "\a";
// Primary device attributes (DA1): every terminal answers, so it closes a probe.
inline constexpr std::string_view deviceAttributesQuery = "\x1b[c";
// The cell size in pixels (CSI 16 t), answered by CSI 6 ; height ; width t.
inline constexpr std::string_view cellSizeQuery = "\x1b[16t";
// The framing of the strings sent and answered: DCS and APC begin one, ST ends it.
inline constexpr std::string_view deviceControlString = "\x1bP";
inline constexpr std::string_view applicationProgramCommand = "\x1b_";
inline constexpr std::string_view stringTerminator = "\x1b\\";

// What begins a sixel image of `width` x `height` pixels: DCS 0;1 q (pixels left out keep what is
// under them) and raster attributes of square pixels and the exact size.  The sixel data and
// stringTerminator follow.
std::string sixelImageStart(int width, int height);
// One of kitty's graphics commands: APC G `keys` ; `payload` ST, without the ';' when there is
// no payload.
std::string kittyGraphicsCommand(std::string_view keys, std::string_view payload = {});

// CUP with the defaults left out: ESC [ H for (1,1), ESC [ r H for column 1, ESC [ ; c H for row 1.
std::string cursorPosition(int row, int column);
// A move by `count` (CUU, CUD, CUF, CUB as 'A' to 'D', CHA as 'G') with a count of 1 left out:
// ESC [ B, ESC [ 3 B.
std::string cursorMove(int count, char direction);
// SGR with its parameters as given ("0;38;2;0;0;170").
std::string selectGraphicRendition(std::string_view parameters);
// DECSCUSR: 0 the terminal's default, 1 blinking block, 2 steady block, 4 steady underline...
std::string cursorStyle(int style);
// ESC [ ? 25 h or l.
std::string cursorVisibility(bool visible);
// DECSET / DECRST of a private mode: ESC [ ? n h or l.
std::string privateMode(int mode, bool set);
// XTSAVE / XTRESTORE of a private mode: ESC [ ? n s or r.
std::string savePrivateMode(int mode);
std::string restorePrivateMode(int mode);
// DECRQM for a private mode: ESC [ ? n $ p, answered by ESC [ ? n ; state $ y.
std::string requestPrivateMode(int mode);
// DECRQSS for the cursor style: ESC P $ q SP q ESC \, answered by ESC P 1 $ r n SP q ESC \.
std::string requestCursorStyle();

// Whether the terminal keeps a direct colour: a background of 1,2,3 set, DECRQSS for the graphic
// rendition (ESC P $ q m ESC \), the rendition reset.  A terminal that takes direct colours
// answers with it (ESC P 1 $ r 0;48:2::1:2:3 m ESC \) or with its nearest of 256 (48;5;16).
std::string requestColourRendition();

// The numbers of a parameter string such as "6;14;8": digits and ';' only, an empty field read
// as `emptyField`; nullopt for any other character or a number above 99999.  "" gives {}.
std::optional<std::vector<int>> csiParameters(std::string_view text, int emptyField);

// A DECRPM report (ESC [ ? mode ; state $ y): state 1 set, 2 reset, 3 permanently set,
// 4 permanently reset, 0 not recognised.
struct ModeReport {
  int mode = 0;
  int state = 0;
};
std::optional<ModeReport> parseModeReport(std::string_view reply);
// Whether a mode in that state can be switched, so that setting it has an effect.
inline bool modeSwitchable(const ModeReport& report) {
  return report.state == 1 || report.state == 2;
}
// The DECSCUSR style of a DECRQSS report (ESC P 1 $ r n SP q ESC \); nullopt for any other reply
// and for the terminal's "not valid" answer.
std::optional<int> parseCursorStyleReport(std::string_view reply);
// Whether a DECRQSS report of the graphic rendition (ESC P 1 $ r ... m ESC \) holds an extended
// background colour (48;2 direct or 48;5 indexed, with ';' or ':'); nullopt for any other reply.
std::optional<bool> parseColourRenditionReport(std::string_view reply);
// The keys and the message of a kitty graphics reply (APC G keys ; message ST); nullopt for any
// other reply.
struct KittyReply {
  std::string_view keys;
  std::string_view message;
};
std::optional<KittyReply> parseKittyReply(std::string_view reply);
// The cell size of a CSI 6 ; height ; width t report, as {width, height}; nullopt for any other
// reply, or one with a field that is no number.
std::optional<std::pair<int, int>> parseCellSizeReport(std::string_view reply);
// The attributes of a DA1 answer (ESC [ ? 62 ; 4 c gives {62, 4}); nullopt for any other reply.
std::optional<std::vector<int>> parseDeviceAttributes(std::string_view reply);
// Whether a reply is the terminal's primary device attributes (ESC [ ? ... c), the answer to
// deviceAttributesQuery.
inline bool isDeviceAttributesReply(std::string_view reply) {
  return reply.starts_with("\x1b[?") && reply.ends_with('c');
}

// Appends the UTF-8 bytes of `glyph` to `out`.
void appendUtf8(std::string& out, char32_t glyph);

}  // namespace console
