// The terminal the harness plays, with no pseudo-terminal: libvterm for the text cells, the
// replies to the programs' queries, and what the window shows of the images, kept as real
// terminals keep it: text written or erased over a sixel image takes its pixels away in those
// cells, a clear of the whole screen deletes kitty images, kitty images lie over the text and show
// it where they are transparent, and each screen (the main and the alternate) has images of its
// own, as in kitty.  The session feeds it what a program writes; in-process tests
// feed it what a presenter sends.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/harness/terminal_session.h"
#include "tests/support/graphics_decoding.h"

namespace harness {

class Emulator {
 public:
  explicit Emulator(const TerminalOptions& options);
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // What the program wrote, in any pieces.  Replies to its queries are kept for takeAnswers.
  void feed(std::string_view bytes);
  // The replies not taken yet, in order.
  std::string takeAnswers();
  // Every reply given, in order.
  const std::vector<std::string>& answersSent() const;

  void resize(int rows, int columns);
  // The bytes the keyboard sends for `key` (cursor keys follow the program's cursor-key mode).
  std::string keyBytes(Key key, KeyModifiers modifiers);

  ScreenCell cell(int row, int column) const;
  std::string textAt(int row, int column, int length) const;
  int cursorRow() const;
  int cursorColumn() const;
  bool cursorVisible() const;
  CursorShape cursorShape() const;
  bool cursorBlinking() const;
  bool altScreen() const;
  bool metaSendsEscape() const;
  bool synchronizedOutputOn() const;
  int bellCount() const;
  int rows() const;
  int columns() const;

  const std::vector<std::string>& graphicsStrings() const;
  const std::vector<console::testing::PlacedGraphic>& placedGraphics() const;

  // The colour an image shows at window pixel (x, y), or nothing where no image shows and the
  // cell's text does.
  std::optional<console::Rgb> imagePixel(int x, int y) const;
  // What the window shows at pixel (x, y) as far as a cell's look is plain: an image's pixel, or
  // else the background of a blank cell (a sixel image's unpainted pixels are transparent and
  // show it); nothing over a cell's character, underline or reversed colours.
  std::optional<console::Rgb> shownPixel(int x, int y) const;
  // An image that could not be decoded, or "".
  const std::string& imageError() const;
  // A digest of everything the window shows: the cells' characters, colours and attributes, the
  // cursor, the screen in use, the bells rung and the images' pixels.  The same digest, the same
  // window (for telling a program that redraws the same screen from one that changes it).
  std::uint64_t shownDigest() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace harness
