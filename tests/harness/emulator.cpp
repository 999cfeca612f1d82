#include "tests/harness/emulator.h"

#include <png.h>
#include <vterm.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <stdexcept>

#include "tests/harness/output_stream.h"
#include "tests/support/screens.h"

namespace harness {
namespace {

VTermColor vtermRgb(const console::Rgb& rgb) {
  VTermColor colour;
  vterm_color_rgb(&colour, rgb.red, rgb.green, rgb.blue);
  return colour;
}

// A kitty image as the terminal holds it: its pixels scaled to the cells it covers, with alpha.
struct KittyLayer {
  int id = 0;
  int x = 0, y = 0;
  int width = 0, height = 0;
  std::vector<console::Rgb> pixels;
  std::vector<std::uint8_t> alpha;
};

// PNG bytes as RGBA, or false.
bool decodeRgba(const std::string& bytes, KittyLayer& layer) {
  png_image info{};
  info.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&info, bytes.data(), bytes.size()) == 0) {
    png_image_free(&info);
    return false;
  }
  info.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> rgba(PNG_IMAGE_SIZE(info));
  if (png_image_finish_read(&info, nullptr, rgba.data(), 0, nullptr) == 0) {
    png_image_free(&info);
    return false;
  }
  layer.width = static_cast<int>(info.width);
  layer.height = static_cast<int>(info.height);
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    layer.pixels.push_back({rgba[i], rgba[i + 1], rgba[i + 2]});
    layer.alpha.push_back(rgba[i + 3]);
  }
  return true;
}

}  // namespace

struct Emulator::State {
  TerminalOptions options;
  VTerm* vterm = nullptr;
  VTermScreen* screen = nullptr;
  VTermState* vtermState = nullptr;
  bool cursorVisible = true;
  bool altScreen = false;
  bool cursorBlinking = true;
  CursorShape cursorShape = CursorShape::block;
  int bells = 0;
  std::string keyboardOutput;
  bool capturingKeyboard = false;

  OutputSplitter splitter;
  KittyAnswers kittyAnswers;
  std::string pendingAnswers;
  std::vector<std::string> answers;
  std::vector<std::string> graphics;
  std::vector<console::testing::PlacedGraphic> placed;

  // What sixel images painted, window pixel by pixel, and where they still show.
  int windowWidth = 0, windowHeight = 0;
  std::vector<console::Rgb> sixel;
  std::vector<bool> sixelShown;
  bool sixelPainted = false;      // whether a sixel image was painted since the window was sized
  std::vector<KittyLayer> kitty;  // oldest first, of the screen shown
  std::vector<KittyLayer> otherScreenKitty;  // those of the other screen
  bool metaSendsEscape = false;
  std::optional<bool> savedMetaSendsEscape;
  bool synchronizedOutput = false;
  // The kitty images composed, window pixel by pixel, made again after a change; kittyPixels is
  // read only where kittyShown says, and sized only while a layer is composed.
  bool kittyChanged = true;
  bool kittyComposed = false;  // whether a layer was composed the last time
  std::vector<console::Rgb> kittyPixels;
  std::vector<bool> kittyShown;
  std::vector<console::testing::KittyChunk> kittyPending;
  std::string imageError;
  // Counts the changes to the images' pixels; their digest is made again after one.
  std::uint64_t imageRevision = 0;
  std::uint64_t digestedRevision = ~std::uint64_t{0};
  std::uint64_t imageDigest = 0;

  void setUp();
  void sizeWindow();
  void take(const OutputPiece& piece);
  void answer(const std::string& reply);
  AnswerContext answerContext() const;
  void followCursorModes(const ParsedSequence& sequence);
  void writeControlSequence(const ParsedSequence& sequence, const std::string& bytes);
  void eraseSixelCells(const VTermRect& rect);
  void paintSixel(const std::string& bytes, int row, int column);
  void takeKitty(const std::string& bytes, int row, int column);
  void composeKitty();
  // Kitty keeps the images of each screen apart; those of the alternate screen go with it.
  void switchScreen(bool alternate) {
    if (alternate == altScreen) return;
    altScreen = alternate;
    kitty.swap(otherScreenKitty);
    if (alternate) kitty.clear();
    kittyChanged = true;
  }
  ~State() {
    if (vterm) vterm_free(vterm);
  }
};

void Emulator::State::setUp() {
  vterm = vterm_new(options.rows, options.columns);
  if (!vterm) throw std::runtime_error("emulator: vterm_new failed");
  vterm_set_utf8(vterm, 1);
  vterm_output_set_callback(
      vterm,
      [](const char* bytes, size_t length, void* user) {
        auto* self = static_cast<State*>(user);
        if (self->capturingKeyboard) self->keyboardOutput.append(bytes, length);
      },
      this);
  screen = vterm_obtain_screen(vterm);
  vtermState = vterm_obtain_state(vterm);
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    // Every cell whose text is written or erased (scrolling included) loses the sixel pixels
    // over it, as in xterm and mlterm.
    c.damage = [](VTermRect rect, void* user) {
      static_cast<State*>(user)->eraseSixelCells(rect);
      return 1;
    };
    c.settermprop = [](VTermProp property, VTermValue* value, void* user) {
      if (property == VTERM_PROP_ALTSCREEN) static_cast<State*>(user)->switchScreen(value->boolean);
      return 1;
    };
    c.bell = [](void* user) {
      ++static_cast<State*>(user)->bells;
      return 1;
    };
    return c;
  }();
  vterm_screen_set_callbacks(screen, &callbacks, this);
  vterm_screen_enable_altscreen(screen, options.alternateScreen ? 1 : 0);
  vterm_screen_reset(screen, 1);
  for (int i = 0; i < 16; ++i) {
    const VTermColor colour =
        vtermRgb(console::paletteTable[static_cast<std::size_t>(consoleColourOfTerminalIndex(i))]);
    vterm_state_set_palette_color(vtermState, i, &colour);
  }
  const VTermColor foreground = vtermRgb(console::paletteTable[7]);
  const VTermColor background = vtermRgb(console::paletteTable[0]);
  vterm_state_set_default_colors(vtermState, &foreground, &background);
  sizeWindow();
}

void Emulator::State::sizeWindow() {
  int rows = 0, columns = 0;
  vterm_get_size(vterm, &rows, &columns);
  windowWidth = columns * options.cellWidth;
  windowHeight = rows * options.cellHeight;
  const auto size = static_cast<std::size_t>(windowWidth) * static_cast<std::size_t>(windowHeight);
  sixel.assign(size, {});
  sixelShown.assign(size, false);
  sixelPainted = false;
  kitty.clear();
  otherScreenKitty.clear();
  kittyShown.assign(size, false);
  kittyComposed = false;
  kittyChanged = true;
  ++imageRevision;
}

void Emulator::State::eraseSixelCells(const VTermRect& rect) {
  // With no sixel image painted there is nothing to erase: the rows are not searched.
  if (!sixelPainted) return;
  for (int y = rect.start_row * options.cellHeight;
       y < rect.end_row * options.cellHeight && y < windowHeight; ++y) {
    const int from = rect.start_col * options.cellWidth;
    const int to = std::min(rect.end_col * options.cellWidth, windowWidth);
    if (from >= to) continue;
    const auto start = sixelShown.begin() + static_cast<std::ptrdiff_t>(y) * windowWidth;
    if (std::find(start + from, start + to, true) == start + to) continue;
    std::fill(start + from, start + to, false);
    ++imageRevision;
  }
}

AnswerContext Emulator::State::answerContext() const {
  AnswerContext context;
  context.graphics = options.graphics;
  vterm_get_size(vterm, &context.rows, &context.columns);
  context.cellWidth = options.cellWidth;
  context.cellHeight = options.cellHeight;
  VTermPos cursor;
  vterm_state_get_cursorpos(vtermState, &cursor);
  context.cursorRow = cursor.row + 1;
  context.cursorColumn = cursor.col + 1;
  context.synchronizedOutput = options.synchronizedOutput;
  context.cursorStyle = options.cursorStyle;
  context.reportsRendition = options.reportsRendition;
  context.deviceAttributes = options.deviceAttributes;
  VTermValue background;
  if (vterm_state_get_penattr(vtermState, VTERM_ATTR_BACKGROUND, &background) &&
      VTERM_COLOR_IS_RGB(&background.color) && !VTERM_COLOR_IS_DEFAULT_BG(&background.color)) {
    context.directBackground = console::Rgb{background.color.rgb.red, background.color.rgb.green,
                                            background.color.rgb.blue};
  }
  return context;
}

void Emulator::State::answer(const std::string& reply) {
  if (reply.empty()) return;
  answers.push_back(reply);
  pendingAnswers += reply;
}

void Emulator::State::followCursorModes(const ParsedSequence& sequence) {
  // The emulator would restore the cursor's visibility and shape with a saved cursor (DECRC, or
  // leaving the alternate screen); xterm keeps them out of the saved state, so they are followed
  // here, with the modes the emulator does not know (1036, 2026).
  if (sequence.prefix == '?' && sequence.intermediates.empty() &&
      (sequence.final == 'h' || sequence.final == 'l')) {
    for (int mode : sequence.numbers()) {
      if (mode == 25) cursorVisible = sequence.final == 'h';
      if (mode == 12) cursorBlinking = sequence.final == 'h';
      if (mode == 1036) metaSendsEscape = sequence.final == 'h';
      if (mode == 2026) synchronizedOutput = sequence.final == 'h';
    }
  } else if (sequence.prefix == '?' && sequence.intermediates.empty() &&
             (sequence.final == 's' || sequence.final == 'r')) {
    // XTSAVE and XTRESTORE, as xterm keeps them: one saved value a mode.
    for (int mode : sequence.numbers()) {
      if (mode != 1036) continue;
      if (sequence.final == 's') {
        savedMetaSendsEscape = metaSendsEscape;
      } else if (savedMetaSendsEscape) {
        metaSendsEscape = *savedMetaSendsEscape;
      }
    }
  } else if (sequence.prefix == 0 && sequence.intermediates == " " && sequence.final == 'q') {
    const int style = sequence.numbers().front();
    cursorShape = style <= 2   ? CursorShape::block
                  : style <= 4 ? CursorShape::underline
                               : CursorShape::bar;
    cursorBlinking = style <= 1 || style % 2 == 1;
  } else if (sequence.prefix == 0 && sequence.intermediates == "!" && sequence.final == 'p') {
    cursorVisible = true;  // a soft reset shows the cursor
  }
}

void Emulator::State::writeControlSequence(const ParsedSequence& sequence,
                                           const std::string& bytes) {
  const bool erases = sequence.prefix == 0 && sequence.intermediates.empty() &&
                      std::string_view("JKXLM@ST").find(sequence.final) != std::string_view::npos;
  VTermValue background;
  if (options.backgroundColourErase || !erases ||
      !vterm_state_get_penattr(vtermState, VTERM_ATTR_BACKGROUND, &background)) {
    vterm_input_write(vterm, bytes.data(), bytes.size());
    return;
  }
  // Without background colour erase the erase takes the default background; the pen is then
  // given back as it was.
  std::string around = "\x1b[49m" + bytes;
  const VTermColor& colour = background.color;
  if (VTERM_COLOR_IS_INDEXED(&colour)) {
    around += "\x1b[48;5;" + std::to_string(colour.indexed.idx) + "m";
  } else if (VTERM_COLOR_IS_RGB(&colour) && !VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    around += "\x1b[48;2;" + std::to_string(colour.rgb.red) + ";" +
              std::to_string(colour.rgb.green) + ";" + std::to_string(colour.rgb.blue) + "m";
  }
  vterm_input_write(vterm, around.data(), around.size());
}

void Emulator::State::paintSixel(const std::string& bytes, int row, int column) {
  const console::testing::SixelPicture picture = console::testing::decodeSixel(bytes);
  if (!picture.error.empty()) {
    imageError = picture.error;
    return;
  }
  const int left = (column - 1) * options.cellWidth;
  const int top = (row - 1) * options.cellHeight;
  // Pixels no sixel painted leave what was there.
  for (int y = 0; y < picture.height && top + y < windowHeight; ++y) {
    for (int x = 0; x < picture.width && left + x < windowWidth; ++x) {
      const auto found = picture.registers.find(picture.at(x, y));
      if (found == picture.registers.end()) continue;
      const auto at = static_cast<std::size_t>((top + y) * windowWidth + left + x);
      sixel[at] = found->second;
      sixelShown[at] = true;
      sixelPainted = true;
    }
  }
  ++imageRevision;
}

void Emulator::State::composeKitty() {
  if (!kittyChanged) return;
  kittyChanged = false;
  // No layer before and none now (a change of screens without images): nothing shown changed,
  // and the window's worth of pixels is neither filled nor digested again.
  if (kitty.empty() && !kittyComposed) return;
  ++imageRevision;
  kittyComposed = !kitty.empty();
  kittyShown.assign(sixel.size(), false);
  if (!kittyComposed) return;
  kittyPixels.assign(sixel.size(), {});
  for (const KittyLayer& layer : kitty) {
    for (int y = 0; y < layer.height; ++y) {
      for (int x = 0; x < layer.width; ++x) {
        const int wx = layer.x + x, wy = layer.y + y;
        if (wx >= windowWidth || wy >= windowHeight) continue;
        const auto from = static_cast<std::size_t>(y * layer.width + x);
        if (layer.alpha[from] < 128) continue;
        const auto at = static_cast<std::size_t>(wy * windowWidth + wx);
        kittyPixels[at] = layer.pixels[from];
        kittyShown[at] = true;
      }
    }
  }
}

void Emulator::State::takeKitty(const std::string& bytes, int row, int column) {
  using console::testing::kittyKeys;
  for (const console::testing::KittyChunk& chunk : console::testing::kittyChunks(bytes)) {
    const auto keys = kittyKeys(chunk.keys);
    const auto value = [](const std::map<char, std::string>& from, char key) {
      const auto found = from.find(key);
      return found == from.end() ? std::string() : found->second;
    };
    const std::string action = value(keys, 'a');
    if (kittyPending.empty() && action == "d") {
      const std::string what = value(keys, 'd');
      kittyChanged = true;
      if (what == "A" || what == "a") {
        kitty.clear();
      } else if (!value(keys, 'i').empty()) {
        const int id = std::atoi(value(keys, 'i').c_str());
        std::erase_if(kitty, [id](const KittyLayer& layer) { return layer.id == id; });
      }
      continue;
    }
    if (kittyPending.empty() && action != "T") continue;
    kittyPending.push_back(chunk);
    if (value(keys, 'm') == "1") continue;
    const auto first = kittyKeys(kittyPending.front().keys);
    std::string payload;
    for (const auto& piece : kittyPending) payload += piece.payload;
    kittyPending.clear();
    const auto png = console::testing::decodeBase64(payload);
    KittyLayer decoded;
    if (value(first, 'f') != "100" || !png || !decodeRgba(*png, decoded)) {
      imageError = "a kitty image that does not decode";
      continue;
    }
    // The terminal scales the picture to the cells it is to cover, nearest neighbour here.
    const int columns = std::atoi(value(first, 'c').c_str());
    const int rows = std::atoi(value(first, 'r').c_str());
    KittyLayer layer;
    layer.id = std::atoi(value(first, 'i').c_str());
    layer.x = (column - 1) * options.cellWidth;
    layer.y = (row - 1) * options.cellHeight;
    layer.width = columns > 0 ? columns * options.cellWidth : decoded.width;
    layer.height = rows > 0 ? rows * options.cellHeight : decoded.height;
    for (int y = 0; y < layer.height; ++y) {
      for (int x = 0; x < layer.width; ++x) {
        const auto from = static_cast<std::size_t>(
            y * decoded.height / layer.height * decoded.width + x * decoded.width / layer.width);
        layer.pixels.push_back(decoded.pixels[from]);
        layer.alpha.push_back(decoded.alpha[from]);
      }
    }
    std::erase_if(kitty, [&](const KittyLayer& old) { return old.id == layer.id; });
    kitty.push_back(std::move(layer));
    kittyChanged = true;
  }
}

void Emulator::State::take(const OutputPiece& piece) {
  switch (piece.kind) {
    case OutputPiece::Kind::text:
      vterm_input_write(vterm, piece.bytes.data(), piece.bytes.size());
      break;
    case OutputPiece::Kind::controlSequence: {
      const ParsedSequence sequence = parseControlSequence(piece.bytes);
      // A clear of the whole screen deletes kitty's images with the text.
      if (sequence.prefix == 0 && sequence.final == 'J' && sequence.numbers().front() >= 2) {
        kitty.clear();
        kittyChanged = true;
      }
      writeControlSequence(sequence, piece.bytes);
      followCursorModes(sequence);
      answer(answerControlSequence(piece.bytes, answerContext()));
      break;
    }
    case OutputPiece::Kind::string:
      if (piece.bytes[1] == 'P' || piece.bytes[1] == '_') {
        graphics.push_back(piece.bytes);
        VTermPos cursor;
        vterm_state_get_cursorpos(vtermState, &cursor);
        placed.push_back({piece.bytes, cursor.row + 1, cursor.col + 1});
        if (console::testing::isSixelImage(piece.bytes)) {
          paintSixel(piece.bytes, cursor.row + 1, cursor.col + 1);
        } else if (piece.bytes[1] == '_') {
          takeKitty(piece.bytes, cursor.row + 1, cursor.col + 1);
        }
      }
      answer(kittyAnswers.answer(piece.bytes, options.graphics));
      answer(answerDeviceControlString(piece.bytes, answerContext()));
      break;
  }
}

Emulator::Emulator(const TerminalOptions& options) : state_(std::make_unique<State>()) {
  state_->options = options;
  state_->metaSendsEscape = options.metaSendsEscape;
  state_->setUp();
}

Emulator::~Emulator() = default;

void Emulator::feed(std::string_view bytes) {
  std::vector<OutputPiece> pieces;
  state_->splitter.feed(bytes, pieces);
  for (const OutputPiece& piece : pieces) state_->take(piece);
}

std::string Emulator::takeAnswers() {
  std::string taken;
  taken.swap(state_->pendingAnswers);
  return taken;
}

const std::vector<std::string>& Emulator::answersSent() const { return state_->answers; }

void Emulator::resize(int rows, int columns) {
  vterm_set_size(state_->vterm, rows, columns);
  state_->sizeWindow();
}

std::string Emulator::keyBytes(Key key, KeyModifiers modifiers) {
  // Key lists the named keys first, then F1 to F12.
  static constexpr VTermKey namedKeys[] = {
      VTERM_KEY_ENTER, VTERM_KEY_TAB,  VTERM_KEY_BACKSPACE, VTERM_KEY_ESCAPE,   VTERM_KEY_UP,
      VTERM_KEY_DOWN,  VTERM_KEY_LEFT, VTERM_KEY_RIGHT,     VTERM_KEY_INS,      VTERM_KEY_DEL,
      VTERM_KEY_HOME,  VTERM_KEY_END,  VTERM_KEY_PAGEUP,    VTERM_KEY_PAGEDOWN,
  };
  constexpr int namedCount = static_cast<int>(std::size(namedKeys));
  const int index = static_cast<int>(key);
  const VTermKey vtermKey = index < namedCount
                                ? namedKeys[index]
                                : static_cast<VTermKey>(VTERM_KEY_FUNCTION(index - namedCount + 1));
  state_->keyboardOutput.clear();
  state_->capturingKeyboard = true;
  const int mask = (modifiers.shift ? VTERM_MOD_SHIFT : 0) | (modifiers.alt ? VTERM_MOD_ALT : 0) |
                   (modifiers.ctrl ? VTERM_MOD_CTRL : 0);
  vterm_keyboard_key(state_->vterm, vtermKey, static_cast<VTermModifier>(mask));
  state_->capturingKeyboard = false;
  return state_->keyboardOutput;
}

ScreenCell Emulator::cell(int row, int column) const {
  ScreenCell result;
  if (row < 1 || row > rows() || column < 1 || column > columns()) return result;
  VTermScreenCell c;
  if (!vterm_screen_get_cell(state_->screen, VTermPos{row - 1, column - 1}, &c)) return result;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) {
    if (c.chars[i] == static_cast<uint32_t>(-1)) break;  // the right half of a wide character
    result.text += console::testing::utf8(c.chars[i]);
  }
  auto convert = [this](VTermColor colour, int& index, bool& isDefault) {
    isDefault = VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour);
    index = VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : -1;
    vterm_screen_convert_color_to_rgb(state_->screen, &colour);
    return console::Rgb{colour.rgb.red, colour.rgb.green, colour.rgb.blue};
  };
  result.foreground = convert(c.fg, result.foregroundIndex, result.defaultForeground);
  result.background = convert(c.bg, result.backgroundIndex, result.defaultBackground);
  result.blink = c.attrs.blink;
  result.reverse = c.attrs.reverse;
  result.bold = c.attrs.bold;
  result.underline = c.attrs.underline != 0;
  return result;
}

std::string Emulator::textAt(int row, int column, int length) const {
  std::string text;
  for (int i = 0; i < length; ++i) {
    const int c = column + i;
    if (c < 1 || c > columns()) break;
    std::string cellText = cell(row, c).text;
    text += cellText.empty() ? " " : cellText;
  }
  return text;
}

int Emulator::cursorRow() const {
  VTermPos cursor;
  vterm_state_get_cursorpos(state_->vtermState, &cursor);
  return cursor.row + 1;
}

int Emulator::cursorColumn() const {
  VTermPos cursor;
  vterm_state_get_cursorpos(state_->vtermState, &cursor);
  return cursor.col + 1;
}

bool Emulator::cursorVisible() const { return state_->cursorVisible; }
CursorShape Emulator::cursorShape() const { return state_->cursorShape; }
bool Emulator::cursorBlinking() const { return state_->cursorBlinking; }
bool Emulator::altScreen() const { return state_->altScreen; }
bool Emulator::metaSendsEscape() const { return state_->metaSendsEscape; }
bool Emulator::synchronizedOutputOn() const { return state_->synchronizedOutput; }
int Emulator::bellCount() const { return state_->bells; }

int Emulator::rows() const {
  int rows = 0, columns = 0;
  vterm_get_size(state_->vterm, &rows, &columns);
  return rows;
}

int Emulator::columns() const {
  int rows = 0, columns = 0;
  vterm_get_size(state_->vterm, &rows, &columns);
  return columns;
}

const std::vector<std::string>& Emulator::graphicsStrings() const { return state_->graphics; }
const std::vector<console::testing::PlacedGraphic>& Emulator::placedGraphics() const {
  return state_->placed;
}

std::optional<console::Rgb> Emulator::imagePixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= state_->windowWidth || y >= state_->windowHeight) return std::nullopt;
  state_->composeKitty();
  // Kitty images lie over the text and over any sixel pixels.
  const auto at = static_cast<std::size_t>(y * state_->windowWidth + x);
  if (state_->kittyShown[at]) return state_->kittyPixels[at];
  if (state_->sixelShown[at]) return state_->sixel[at];
  return std::nullopt;
}

std::optional<console::Rgb> Emulator::shownPixel(int x, int y) const {
  if (const auto image = imagePixel(x, y)) return image;
  if (x < 0 || y < 0 || x >= state_->windowWidth || y >= state_->windowHeight) return std::nullopt;
  const ScreenCell shown =
      cell(y / state_->options.cellHeight + 1, x / state_->options.cellWidth + 1);
  if ((!shown.text.empty() && shown.text != " ") || shown.underline || shown.reverse) {
    return std::nullopt;
  }
  return shown.background;
}

const std::string& Emulator::imageError() const { return state_->imageError; }

namespace {

// FNV-1a, 64 bits.
class Digest {
 public:
  template <class T>
  void add(const T& value) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    for (std::size_t i = 0; i < sizeof value; ++i) take(bytes[i]);
  }
  void add(const std::string& text) {
    for (const char c : text) take(static_cast<unsigned char>(c));
    take(0);
  }
  void add(const console::Rgb& colour) {
    take(colour.red);
    take(colour.green);
    take(colour.blue);
  }
  std::uint64_t value() const { return value_; }

 private:
  void take(unsigned char byte) { value_ = (value_ ^ byte) * 0x100000001b3ULL; }
  std::uint64_t value_ = 0xcbf29ce484222325ULL;
};

}  // namespace

std::uint64_t Emulator::shownDigest() const {
  State& s = *state_;
  s.composeKitty();
  if (s.digestedRevision != s.imageRevision) {
    Digest pixels;
    // Without a kitty layer or a sixel image painted no pixel can show: the window's worth of them
    // is not gone through.
    for (std::size_t i = 0; (s.kittyComposed || s.sixelPainted) && i < s.sixel.size(); ++i) {
      const bool kitty = s.kittyShown[i], sixel = s.sixelShown[i];
      pixels.add(static_cast<unsigned char>(kitty << 1 | sixel));
      if (kitty || sixel) pixels.add(kitty ? s.kittyPixels[i] : s.sixel[i]);
    }
    s.imageDigest = pixels.value();
    s.digestedRevision = s.imageRevision;
  }
  Digest digest;
  digest.add(s.imageDigest);
  digest.add(rows());
  digest.add(columns());
  for (int row = 1; row <= rows(); ++row) {
    for (int column = 1; column <= columns(); ++column) {
      const ScreenCell c = cell(row, column);
      digest.add(c.text);
      digest.add(c.foreground);
      digest.add(c.background);
      digest.add(
          static_cast<unsigned char>(c.blink | c.reverse << 1 | c.bold << 2 | c.underline << 3));
    }
  }
  digest.add(cursorRow());
  digest.add(cursorColumn());
  digest.add(
      static_cast<unsigned char>(s.cursorVisible | s.cursorBlinking << 1 | s.altScreen << 2));
  digest.add(static_cast<int>(s.cursorShape));
  digest.add(s.bells);
  return digest.value();
}

}  // namespace harness
