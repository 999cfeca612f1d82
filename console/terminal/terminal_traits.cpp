#include "console/terminal/terminal_traits.h"

#include <string_view>

namespace console {

namespace {

// `family` itself, or one of its variants (family-..., family....).
bool isFamily(std::string_view name, std::string_view family) {
  if (!name.starts_with(family)) return false;
  return name.size() == family.size() || name[family.size()] == '-' || name[family.size()] == '.';
}

// The terminal descriptions that lack `bce`: GNU screen's (screen, screen-256color,
// screen.xterm-256color, ...) but its -bce variants, tmux's, kitty's (xterm-kitty), xterm-color,
// and the plain VT names and ansi.  Taking one away where the terminal has it costs bytes only.
bool lacksBackgroundColourErase(std::string_view name) {
  if (isFamily(name, "screen")) return name.find("bce") == std::string_view::npos;
  return isFamily(name, "tmux") || isFamily(name, "kitty") || name == "xterm-kitty" ||
         name == "xterm-color" || name.starts_with("vt") || isFamily(name, "ansi");
}

}  // namespace

TerminalTraits terminalTraits(const char* term) {
  TerminalTraits traits;
  const std::string_view name = term == nullptr ? std::string_view{} : std::string_view(term);
  if (name.empty() || name == "dumb" || name.starts_with("dumb-")) {
    traits.usable = false;
    return traits;
  }
  const bool core = name.starts_with("vt") || name == "ansi" || name.starts_with("ansi-") ||
                    name == "linux" || name.starts_with("linux-");
  if (core) {
    traits.alternateScreen = false;
    traits.metaSendsEscape = false;
    traits.cursorStyles = false;
    traits.reportsModes = false;
  }
  traits.backgroundColourErase = !lacksBackgroundColourErase(name);
  return traits;
}

}  // namespace console
