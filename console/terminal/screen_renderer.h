// The bytes that bring an xterm-like terminal from what it shows to a new 80x25 DisplayGrid: the
// changed cells only, with the cheapest cursor moves and colour changes, and the text cursor; and
// the notice shown while the terminal is too small.  Pure: the presenter decides when to update
// and the host writes the bytes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/model/text_screen.h"
#include "console/terminal/display_cell.h"
#include "console/terminal/terminal_view.h"

namespace console {

enum class ColourMode {
  trueColour,  // SGR 38;2 and 48;2 with the exact display values
  sixteen,     // SGR 30-37/90-97 and 40-47/100-107, the nearest of the sixteen colours
};

// True colour when COLORTERM (the value passed, may be null) says "truecolor" or "24bit".
ColourMode colourModeFromEnvironment(const char* colourTerm);

// What a text-screen cell shows: the palette colours, foregrounds 16..31 blinking, backgrounds
// 8..15 as background - 8, and a visible stand-in for codes outside 32..126.
DisplayCell displayCellFor(const Cell& cell);
// Every cell of the text screen through displayCellFor.
void textScreenGrid(const Console& console, DisplayGrid& grid);
// The palette index of a display colour: the exact one, or else the nearest.
int nearestPaletteIndex(Rgb colour);

// Where the text cursor is shown after an update.
struct CursorView {
  CursorShape shape = CursorShape::hidden;
  int row = 1;
  int column = 1;  // 1..81; 81 (wrap pending) shows in column 80
  friend bool operator==(const CursorView&, const CursorView&) = default;
};

class ScreenRenderer {
 public:
  // `terminalColumns`: the width of the terminal (at least 80), which decides where writing a
  // cell leaves the terminal's own wrap pending.
  explicit ScreenRenderer(ColourMode mode, int terminalColumns = screenColumns);

  // Appends to `out` the bytes that make the terminal show `next` and `cursor`, and takes them
  // as what it shows.  Cells of `next` whose glyph is pictureGlyph are left as they are.
  void update(const DisplayGrid& next, const CursorView& cursor, std::string& out);
  // The two halves of update: the cells, then the cursor.  Between them the caller may send an
  // image (and say where with coverWithImage).
  void updateCells(const DisplayGrid& next, std::string& out);
  void updateCursor(const CursorView& cursor, std::string& out);

  // What the terminal shows as far as the bytes given tell, shared with what sends images.
  TerminalView& view() { return buffers_->view; }
  // The terminal's contents, cursor position and colours are unknown (after a resize or other
  // output): the next update clears and redraws everything.  How the cursor is shown is kept.
  void invalidate();
  // The terminal's cursor is hidden (the host hid it when it took the terminal).
  void assumeCursorHidden();
  void setTerminalColumns(int columns);
  // Whether the terminal takes DECSCUSR; without it the cursor keeps the terminal's own shape.
  void setCursorStyles(bool supported) { cursorStyles_ = supported; }
  // Only ASCII reaches the terminal (a locale that is not UTF-8): any other glyph goes as '?'.
  void setAsciiOnly(bool asciiOnly) { asciiOnly_ = asciiOnly; }
  // Whether an erase paints the pen's background.  Without it every cell is written in its
  // colours, and a clear of the screen is taken to leave the terminal's own background.
  void setBackgroundColourErase(bool erases) { backgroundColourErase_ = erases; }

  ColourMode colourMode() const { return mode_; }

 private:
  // Where the terminal's cursor stands, as far as the bytes sent tell.
  struct CursorSpot {
    bool known = false;
    int row = 1;
    int column = 1;
    bool columnKnown = false;
  };
  static CursorSpot spotOf(const TerminalView& view);
  // The pen of every cell of `next` into buffers_->pens.
  void computePens(const DisplayGrid& next);
  // Which cells of `next` change what `view` shows, into buffers_->changed; how many.
  int markChanged(const TerminalView& view, const DisplayGrid& next);
  // The changed cells of `next` (as markChanged found them over `view`) drawn over `view`,
  // stretch by stretch.
  void drawCells(TerminalView& view, const DisplayGrid& next, std::string& out);
  // The screen cleared in `background` and the cells of `next` drawn.
  void clearAndDraw(TerminalView& view, std::uint32_t background, const DisplayGrid& next,
                    std::string& out);
  // A row's changed cells start..end, written; or with `erase` its tail from start, erased.
  struct Stretch {
    int row = 1;
    int start = 1;
    int end = 1;
    bool erase = false;
    bool done = false;
  };
  // How many unchanged cells after column `last` of `row` a stretch takes in, written again, to
  // reach the next changed cell before `limit`; 0 when it stops at `last`.
  int bridgedGap(const DisplayGrid& next, int row, int last, int limit,
                 const std::array<bool, screenColumns + 1>& changed) const;
  // The stretches of every row of the changed cells into stretches_, in order, and each row's
  // range of them.
  void findStretches(const DisplayGrid& next);
  // The bytes to reach a stretch and set the pen of its first cell.
  int stretchCost(const TerminalView& view, const DisplayGrid& next, const Stretch& stretch) const;
  // The stretch not yet drawn that is cheapest to reach from the view's cursor.
  std::size_t nextStretch(const TerminalView& view, const DisplayGrid& next) const;
  // Where the cursor stands once a stretch is drawn.
  CursorSpot afterStretch(const Stretch& stretch) const;
  // A move from one stretch (or the start, node stretches_.size()) to another.
  struct Move {
    std::uint32_t from, to;
  };
  // The dearest cost a move is sorted by: a CUP to row and column 99.
  static constexpr int dearestMove = 8;
  // The most moves findMoves finds from one node: three in each of four rows.
  static constexpr std::size_t movesPerNode = 12;
  // The moves worth linking into chains, by cost in the order found, in chains_.movesByCost.
  void findMoves(const CursorSpot& start);
  // The cheapest moves between the stretches (and from `start`) linked into chains without
  // loops: each node's next and previous stretch, or none, in chains_.
  void linkChains(const CursorSpot& start);
  // An order of all the stretches, drawn from `start`: the chains of linkChains, nearest first.
  void chainOrder(const CursorSpot& start, std::vector<std::size_t>& order);
  void drawStretch(TerminalView& view, const DisplayGrid& next, const Stretch& stretch,
                   std::string& out) const;
  // What the next grid holds against the view: the cells that change (marked as markChanged
  // does), the blanks of the most common background (the one a clear would use) and the rest.
  struct Survey {
    int changed = 0;
    int nonBlank = 0;  // pictures included
    int dominantBlanks = 0;
    std::uint32_t clearBackground = 0;
    bool pictures = false;
  };
  Survey survey(const DisplayGrid& next);
  // The cells drawn over what is shown, or after a clear, whichever takes fewer bytes.
  void drawCheaperOfDiffAndClear(const DisplayGrid& next, std::uint32_t clearBackground,
                                 std::string& out);
  // The cheapest way from the view's cursor to `column`, and its cost in bytes.
  struct HorizontalMove {
    enum Kind { none, carriageReturn, absolute, right, left, backspaces, overwrite };
    Kind kind = none;
    int cost = 0;
  };
  // The cheapest of the moves that need only the cursor's place (CR, CHA, CUF, CUB, BS).
  static constexpr HorizontalMove positionalHorizontal(const CursorSpot& from, int column);
  // Its cost, from a table for the screen's columns.
  static int positionalCost(const CursorSpot& from, int column);
  // The same, or writing the cells between over again where that costs less.
  HorizontalMove cheapestHorizontal(const TerminalView& view, int row, int column) const;
  void writeHorizontal(TerminalView& view, HorizontalMove::Kind kind, int row, int column,
                       std::string& out) const;
  // The cheapest way from the view's cursor to (row, column): CUP, or a vertical move (LFs, RI,
  // CUU or CUD) and a horizontal one.
  struct PlannedMove {
    int cost = 0;
    bool absolute = false;
    int down = 0;
    bool lineFeeds = false;
    HorizontalMove horizontal;
  };
  PlannedMove planMove(const CursorSpot& from, int row, int column,
                       const HorizontalMove& horizontal) const;
  PlannedMove planMove(const TerminalView& view, int row, int column) const;
  // The bytes of the cheapest move that needs only the cursor's place.
  int moveCost(const CursorSpot& from, int row, int column) const;
  void moveTo(TerminalView& view, int row, int column, std::string& out) const;
  // The SGR that sets `pen` over the view's (for a blank only its background), "" for none.
  std::string penChange(const TerminalView& view, const Pen& pen, bool blankOnly) const;
  int penChangeCost(const TerminalView& view, const Pen& pen, bool blankOnly) const;
  void setPen(TerminalView& view, const Pen& pen, bool blankOnly, std::string& out) const;
  void putGlyph(TerminalView& view, int row, int column, char32_t glyph, std::string& out) const;
  void clearAll(TerminalView& view, std::uint32_t background, std::string& out) const;

  ColourMode mode_;
  int terminalColumns_;
  bool cursorStyles_ = true;
  bool asciiOnly_ = false;
  bool backgroundColourErase_ = true;
  // Views of the whole screen are large: on the heap, so that no stack (a small one included)
  // has to hold them.
  struct Buffers {
    TerminalView view;
    std::array<TerminalView, 2> trials;  // a diff and a clear, priced against each other
    std::array<Pen, screenCells> pens{};
    std::array<bool, screenCells> changed{};
  };
  std::unique_ptr<Buffers> buffers_ = std::make_unique<Buffers>();
  std::vector<std::pair<std::uint32_t, int>> blankCounts_;
  std::vector<Stretch> stretches_;
  std::vector<std::size_t> order_;  // the chained order of the stretches
  // What chainOrder works in, kept from one update to the next so that it allocates no more.
  struct Chains {
    std::array<std::vector<Move>, dearestMove + 1> movesByCost;  // the first movesFound
    std::array<std::size_t, dearestMove + 1> movesFound{};
    std::vector<std::size_t> successor, predecessor, chainOf, heads;
  };
  Chains chains_;
  std::array<std::pair<std::size_t, std::size_t>, screenRows> rowStretches_{};
};

// The notice shown instead of the screen while the terminal is smaller than 80x25: the screen
// cleared in the terminal's own colours and the words centred, wrapped to the width.
std::string smallTerminalNotice(int rows, int columns);

}  // namespace console
