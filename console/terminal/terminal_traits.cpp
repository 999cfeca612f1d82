#include "console/terminal/terminal_traits.h"

#include <string_view>

namespace console {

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
  return traits;
}

}  // namespace console
