// What the terminal is sent, and when: the frame rule (a screen is never shown half-drawn), the
// graphics probe, the notice of a terminal too small, the bell, the cursor's style and the
// synchronized output that wraps each frame.  No I/O: it takes the console, the time and what the
// terminal said, and returns the bytes of one write; a host shell does the reading and writing.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/graphics/graphics_display.h"
#include "console/model/text_screen.h"
#include "console/terminal/display_cell.h"
#include "console/terminal/screen_renderer.h"
#include "console/terminal/terminal_traits.h"

namespace console {

// What is known of the terminal's window.
struct TerminalGeometry {
  int rows = screenRows;
  int columns = screenColumns;
  PixelSize window;  // in pixels; 0 x 0 when the terminal does not say
};

class Presenter {
 public:
  using Clock = std::chrono::steady_clock;
  // Output that keeps changing is shown once a frame period after its first change not yet shown.
  static constexpr auto framePeriod = std::chrono::milliseconds(16);
  // How long the terminal may take to answer the graphics probe.
  static constexpr auto probeTime = std::chrono::milliseconds(500);

  Presenter(ColourMode colours, bool insideTmux, TerminalGeometry geometry,
            TerminalTraits traits = {});

  // The queries sent once the terminal is taken at `now`: synchronized output (DECRQM 2026) and
  // the cursor's style (DECRQSS), which nothing waits for but which count as owed; and, unless
  // the colours are direct already, whether the terminal keeps a direct colour (DECRQSS of the
  // rendition, then DA1).  The first frame waits for that answer (probeTime at most): a
  // terminal that keeps one is sent the canvas's own colours, any other the sixteen.
  std::string startQueries(Clock::time_point now);
  // The same queries in two parts, for a host that sends them with the terminal's first changes,
  // before it makes the presenter: their bytes, for a presenter of these colours and traits, and
  // then, made, the presenter told when they went out.
  static std::string startQueryBytes(ColourMode colours, const TerminalTraits& traits);
  void startQueriesSent(Clock::time_point sent);
  // One reply the key decoder recognised (CSI ... y, CSI ... t, CSI ? ... c, DCS, APC).
  void takeReply(std::string_view reply);

  // The program changed the console at `now`; true when a frame is due (the first change not yet
  // shown is a frame period old).
  bool outputChanged(Clock::time_point now);
  // A beep, sent with the next frame.
  void beep() { bellPending_ = true; }
  // The window changed size.
  void resized(TerminalGeometry geometry);
  // The terminal was given back and taken again (a stop and continue): nothing it shows is known.
  void terminalRetaken(TerminalGeometry geometry);

  // The bytes that bring the terminal up to date with `console` at `now`, for one write; empty
  // when it shows the console already.  Inverses of what they change join takeInverses().
  std::string present(const Console& console, Clock::time_point now);
  // True while the program must wait (the graphics probe is unanswered, or the terminal is too
  // small): the host sleeps on input until wakeTime(), passes on what arrives, and presents
  // again.
  bool holding(Clock::time_point now) const;
  // Until when the terminal owes a reply to a query sent (the graphics probe, the cell size asked
  // after a resize); nothing when none is owed.
  std::optional<Clock::time_point> replyDeadline() const;
  // How many of the queries sent are still unanswered, as far as the answers tell: each answer
  // settles one, and an answer to DA1 (device attributes) every query sent before it, as
  // terminals answer in order.  A query the terminal ignores stays owed.
  int repliesOwed() const;
  // How many of the owed answers are answers to DA1.
  int attributesOwed() const;
  // When present should be called again without new input; nothing when only input can help.
  std::optional<Clock::time_point> wakeTime() const;
  // The inverses of the changes the bytes given so far make, oldest first, to be undone when the
  // terminal is given back; each is handed out once.
  std::vector<std::string> takeInverses();

  // The window is smaller than the screen: the notice shows instead.
  bool tooSmall() const;
  bool synchronizedOutput() const { return synchronized_; }
  std::optional<int> foundCursorStyle() const { return foundStyle_; }
  std::optional<GraphicsMethod> graphicsMethod() const;

 private:
  // Whether the first frame still waits for the answer on direct colour.
  bool colourPending(Clock::time_point now) const { return colourDue_ && now < *colourDue_; }
  // A renderer that knows nothing of the terminal but the hidden cursor.
  void startRenderer(ColourMode colours);
  void startGraphics(Clock::time_point now);
  void noteCursorStyle(const CursorView& cursor);
  // The notice of a terminal too small, once until something else is shown.
  void showNotice();
  // Whether the canvas goes out as images (kitty or sixel) rather than in characters.
  bool imagesShown() const;
  // The graphics mode's own bytes and their inverses, once the method is known.
  void enterGraphics();
  // What the text cells show with images: the text cells' text, blanks or pictures elsewhere.
  void imageGrid(const Console& console);
  // One frame of the canvas as images with text over them.
  void imageFrame(const Console& console, std::string& frame);
  // The frame into out_, wrapped in synchronized output where the terminal has it.
  void appendFrame(const std::string& frame);

  bool insideTmux_;
  TerminalTraits traits_;
  TerminalGeometry geometry_;
  ScreenRenderer renderer_;
  std::unique_ptr<DisplayGrid> grid_ = std::make_unique<DisplayGrid>();
  std::string out_;
  std::vector<std::string> inverses_;

  bool synchronized_ = false;
  std::optional<int> foundStyle_;
  bool styleChanged_ = false;

  std::optional<Clock::time_point> firstUnshown_;
  bool bellPending_ = false;
  bool noticeShown_ = false;

  std::optional<GraphicsDisplay> graphics_;
  Clock::time_point probeDeadline_{};
  bool graphicsEntered_ = false;
  std::string pendingQueries_;
  int pendingQueryCount_ = 0;
  std::optional<Clock::time_point> cellSizeDue_;
  // Until when the answer on direct colour may come; nothing once it came or none was asked.
  std::optional<Clock::time_point> colourDue_;

  // The queries sent and not yet answered, in batches as sent; a batch that ends with DA1 is
  // settled whole by its answer.
  struct QueryBatch {
    int unanswered;
    bool endsWithAttributes;
  };
  void owe(int queries, bool endsWithAttributes);
  void settleOne(std::string_view reply);
  std::deque<QueryBatch> owed_;
};

}  // namespace console
