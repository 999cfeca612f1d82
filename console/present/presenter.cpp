#include "console/present/presenter.h"

#include "console/graphics/braille_fallback.h"
#include "console/terminal/escape_sequences.h"

namespace console {

Presenter::Presenter(ColourMode colours, bool insideTmux, TerminalGeometry geometry,
                     TerminalTraits traits)
    : insideTmux_(insideTmux),
      traits_(traits),
      geometry_(geometry),
      renderer_(colours, geometry.columns) {
  // The host hides the cursor when it takes the terminal.
  renderer_.assumeCursorHidden();
  renderer_.setCursorStyles(traits_.cursorStyles);
  renderer_.setAsciiOnly(!traits_.utf8);
  renderer_.setBackgroundColourErase(traits_.backgroundColourErase);
}

std::string Presenter::startQueries(Clock::time_point now) {
  startQueriesSent(now);
  return startQueryBytes(renderer_.colourMode(), traits_);
}

std::string Presenter::startQueryBytes(ColourMode colours, const TerminalTraits& traits) {
  if (!traits.reportsModes) return {};
  std::string queries = requestPrivateMode(synchronizedOutputMode) + requestCursorStyle();
  if (colours != ColourMode::trueColour) {
    // DA1 after the question bounds the wait where the terminal does not know it.
    queries += requestColourRendition();
    queries += deviceAttributesQuery;
  }
  return queries;
}

void Presenter::startQueriesSent(Clock::time_point sent) {
  if (!traits_.reportsModes) return;
  owe(2, false);
  if (renderer_.colourMode() != ColourMode::trueColour) {
    owe(2, true);
    colourDue_ = sent + probeTime;
  }
}

void Presenter::owe(int queries, bool endsWithAttributes) {
  if (queries > 0) owed_.push_back(QueryBatch{queries, endsWithAttributes});
}

void Presenter::settleOne(std::string_view reply) {
  if (isDeviceAttributesReply(reply)) {
    // Every query before this DA1 has had its answer, or will have none.
    while (!owed_.empty()) {
      const bool fence = owed_.front().endsWithAttributes;
      owed_.pop_front();
      if (fence) return;
    }
    return;
  }
  if (owed_.empty()) return;
  QueryBatch& oldest = owed_.front();
  if (oldest.unanswered > (oldest.endsWithAttributes ? 1 : 0)) --oldest.unanswered;
  if (oldest.unanswered == 0) owed_.pop_front();
}

int Presenter::repliesOwed() const {
  int owed = 0;
  for (const QueryBatch& batch : owed_) owed += batch.unanswered;
  return owed;
}

int Presenter::attributesOwed() const {
  int owed = 0;
  for (const QueryBatch& batch : owed_) owed += batch.endsWithAttributes ? 1 : 0;
  return owed;
}

void Presenter::takeReply(std::string_view reply) {
  settleOne(reply);
  if (const auto report = parseModeReport(reply)) {
    if (report->mode == synchronizedOutputMode) synchronized_ = modeSwitchable(*report);
    return;
  }
  if (const auto style = parseCursorStyleReport(reply)) {
    foundStyle_ = *style;
    return;
  }
  if (const auto direct = parseColourRenditionReport(reply)) {
    // Nothing is shown yet: the first frame goes out in the colours chosen here.
    if (colourDue_ && *direct) startRenderer(ColourMode::trueColour);
    colourDue_.reset();
    return;
  }
  // DA1 comes after the answer on colour, from a terminal that gave one.
  if (isDeviceAttributesReply(reply)) colourDue_.reset();
  if (reply.ends_with('t')) cellSizeDue_.reset();
  if (!graphics_) return;
  const PixelSize before = graphics_->cellSize();
  graphics_->takeReply(reply);
  // New cells (the answer to the question a resize asked): the picture again, at their size.
  if (graphicsEntered_ && graphics_->cellSize() != before) renderer_.invalidate();
}

std::optional<Presenter::Clock::time_point> Presenter::replyDeadline() const {
  if (colourDue_) return colourDue_;
  if (graphics_ && graphics_->method() == GraphicsMethod::probing) return probeDeadline_;
  return cellSizeDue_;
}

bool Presenter::outputChanged(Clock::time_point now) {
  if (!firstUnshown_) firstUnshown_ = now;
  return now - *firstUnshown_ >= framePeriod;
}

void Presenter::resized(TerminalGeometry geometry) {
  geometry_ = geometry;
  renderer_.setTerminalColumns(geometry.columns);
  if (graphics_) {
    graphics_->resized(geometry.window, geometry.rows, geometry.columns);
    // A terminal that reports its cell size may have a new one.
    const std::string query = graphics_->cellSizeQuery();
    pendingQueries_ += query;
    if (!query.empty()) ++pendingQueryCount_;
  }
  renderer_.invalidate();
  noticeShown_ = false;
}

void Presenter::startRenderer(ColourMode colours) {
  renderer_ = ScreenRenderer(colours, geometry_.columns);
  renderer_.assumeCursorHidden();
  renderer_.setCursorStyles(traits_.cursorStyles);
  renderer_.setAsciiOnly(!traits_.utf8);
  renderer_.setBackgroundColourErase(traits_.backgroundColourErase);
}

void Presenter::terminalRetaken(TerminalGeometry geometry) {
  geometry_ = geometry;
  startRenderer(renderer_.colourMode());
  noticeShown_ = false;
  // Giving the terminal back undid the graphics modes and the cursor's style with everything
  // else: they are made again, with their inverses, by the next frame that needs them.
  graphicsEntered_ = false;
  styleChanged_ = false;
  if (graphics_) graphics_->resized(geometry.window, geometry.rows, geometry.columns);
}

bool Presenter::tooSmall() const {
  return geometry_.rows < screenRows || geometry_.columns < screenColumns;
}

bool Presenter::holding(Clock::time_point now) const {
  if (tooSmall() || colourPending(now)) return true;
  return graphics_ && graphics_->method() == GraphicsMethod::probing && now < probeDeadline_;
}

std::optional<Presenter::Clock::time_point> Presenter::wakeTime() const {
  if (colourDue_) return colourDue_;
  if (!tooSmall() && graphics_ && graphics_->method() == GraphicsMethod::probing) {
    return probeDeadline_;
  }
  return std::nullopt;
}

std::optional<GraphicsMethod> Presenter::graphicsMethod() const {
  if (!graphics_) return std::nullopt;
  return graphics_->method();
}

std::vector<std::string> Presenter::takeInverses() {
  std::vector<std::string> taken;
  taken.swap(inverses_);
  return taken;
}

void Presenter::startGraphics(Clock::time_point now) {
  graphics_.emplace(insideTmux_, geometry_.window, geometry_.rows, geometry_.columns);
  if (graphics_->method() == GraphicsMethod::probing) {
    out_ += graphics_->probeQuery();
    // The kitty query, the cell size and DA1.
    owe(3, true);
    probeDeadline_ = now + probeTime;
  }
}

void Presenter::noteCursorStyle(const CursorView& cursor) {
  if (styleChanged_ || cursor.shape == CursorShape::hidden || !traits_.cursorStyles) return;
  // The renderer is about to set a style of its own: at the end the terminal gets back the one
  // it reported, or its default when it did not say.
  styleChanged_ = true;
  inverses_.push_back(cursorStyle(foundStyle_.value_or(0)));
}

std::string Presenter::present(const Console& console, Clock::time_point now) {
  out_.clear();
  firstUnshown_.reset();
  if (!pendingQueries_.empty()) cellSizeDue_ = now + probeTime;
  out_ += pendingQueries_;
  owe(pendingQueryCount_, false);
  pendingQueries_.clear();
  pendingQueryCount_ = 0;
  if (colourPending(now)) return out_;
  colourDue_.reset();
  if (tooSmall()) {
    showNotice();
    return out_;
  }
  noticeShown_ = false;

  const CursorView cursor{console.cursorShape(), console.cursorRow(), console.cursorColumn()};
  const ConsoleState state{console.revision(), cursor.shape, cursor.row, cursor.column};
  // Whether the terminal is behind the console (asked once the graphics mode is entered, which
  // may have made it so).
  const auto changed = [&] { return !renderer_.view().shows(state); };
  std::string frame;
  if (console.mode() == ScreenMode::graphics) {
    if (!graphics_) startGraphics(now);
    if (graphics_->method() == GraphicsMethod::probing) {
      if (now < probeDeadline_) return out_;
      graphics_->probeTimedOut();
    }
    if (!graphicsEntered_) enterGraphics();
    if (changed() && imagesShown()) {
      imageFrame(console, frame);
    } else if (changed()) {
      characterFallback(console, *grid_, traits_.utf8);
      renderer_.update(*grid_, CursorView{}, frame);
    }
  } else if (changed()) {
    noteCursorStyle(cursor);
    textScreenGrid(console, *grid_);
    renderer_.update(*grid_, cursor, frame);
  }
  if (bellPending_) frame += bell;
  bellPending_ = false;
  renderer_.view().showed(state);
  appendFrame(frame);
  return out_;
}

void Presenter::showNotice() {
  if (noticeShown_) return;
  out_ += smallTerminalNotice(geometry_.rows, geometry_.columns);
  renderer_.invalidate();
  renderer_.assumeCursorHidden();
  noticeShown_ = true;
}

bool Presenter::imagesShown() const {
  const GraphicsMethod method = graphics_->method();
  return method == GraphicsMethod::kitty || method == GraphicsMethod::sixel;
}

void Presenter::enterGraphics() {
  out_ += graphics_->enterBytes();
  if (const std::string leave = graphics_->leaveBytes(); !leave.empty()) {
    inverses_.push_back(leave);
  }
  graphicsEntered_ = true;
  renderer_.invalidate();
}

void Presenter::imageGrid(const Console& console) {
  // Below a picture of 24 rows, row 25 goes out as text, as it does in characters.
  characterFallback(console, *grid_, traits_.utf8);
  const GraphicsCanvas& canvas = console.canvas();
  const Rgb paper = canvas.displayColour(0);
  const bool sixel = graphics_->method() == GraphicsMethod::sixel;
  for (int row = 1; row <= graphics_->imageRows(); ++row) {
    for (int column = 1; column <= screenColumns; ++column) {
      DisplayCell& cell = displayCellAt(*grid_, row, column);
      if (graphics_->textCell(console, row, column)) {
        const Cell& printed = console.cell(row, column);
        cell = DisplayCell{
            traits_.utf8 || printed.character < 127 ? pcCharacter(printed.character) : U'?',
            canvas.displayColour(printed.foreground & 15), paper, false};
      } else {
        // A sixel image shows the cell over whatever text is there, and text written into it
        // would take its pixels away; a kitty image under the text needs a blank above it.
        cell = DisplayCell{sixel ? pictureGlyph : U' ', paper, paper, false};
      }
    }
  }
  // The entry's cursor in a cell that goes out as text is drawn into that cell (the terminal's
  // own cursor stays hidden: its shapes cannot show a lower half); in a cell of the picture the
  // graphics display draws it into the picture's pixels.  Below the picture characterFallback has
  // drawn it already.
  const int row = console.cursorRow();
  const int column = std::min(console.cursorColumn(), screenColumns);
  if (row <= graphics_->imageRows() && graphics_->textCell(console, row, column)) {
    drawCursorCell(console, *grid_, traits_.utf8);
  }
}

void Presenter::imageFrame(const Console& console, std::string& frame) {
  imageGrid(console);
  // The text first; then the image of the cells the terminal does not show as the canvas has
  // them (some of which the text may just have erased); then the text again where the image
  // covered it.  Each records in the one view what its bytes do.  The text cells carry the
  // cursor, drawn, when the picture does not draw it.
  renderer_.updateCells(*grid_, frame);
  const std::string image = graphics_->encodeImage(console, renderer_.view());
  if (!image.empty()) {
    frame += image;
    renderer_.updateCells(*grid_, frame);
  }
  // The cursor is drawn in its cell, by the picture or as text: the terminal's stays hidden.
  renderer_.updateCursor(CursorView{}, frame);
}

void Presenter::appendFrame(const std::string& frame) {
  if (frame.empty()) return;
  if (synchronized_) {
    out_ += privateMode(synchronizedOutputMode, true);
    out_ += frame;
    out_ += privateMode(synchronizedOutputMode, false);
  } else {
    out_ += frame;
  }
}

}  // namespace console
