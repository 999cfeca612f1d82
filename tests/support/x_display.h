// What the real-terminal tests and benchmarks do with an X server: start Xvfb, start programs on
// it, type through xdotool, and read a window's pixels through xwd.  No terminal of its own: the
// callers start the terminals they look at.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/png/png_image.h"

namespace console::testing {

bool onPath(const std::string& program);

// Forgets what the waits have seen of the windows and the terminals: for each test.
void resetWindowWatch();

// Where the programs started write their errors (/dev/null unless set).
extern std::string spawnErrorLog;

// Runs `arguments` (looked up in PATH) with DISPLAY set to `display` where it is not empty, its
// input and output on /dev/null; returns the child's pid.
pid_t spawn(const std::vector<std::string>& arguments, const std::string& display);

// Checks `ready` every 50 ms until it holds, `timeout` passes, or the window cannot change any
// more: no screenshot taken has differed from the one before for 5 s (1 s once a wait has given
// up) since the wait began or the last keys went out, and meanwhile no terminal and no program in
// one has run.  A wait that gives up says so and keeps the last screenshot in a PNG.
bool waitFor(const std::function<bool()>& ready,
             std::chrono::milliseconds timeout = std::chrono::seconds(30));

std::string readFile(const std::string& path);

// The pixels of an XWD screenshot of a 24- or 32-bit TrueColor window; nullopt otherwise.
std::optional<RgbImage> readXwd(const std::string& bytes);

// Starts Xvfb (1280x1024, 24 bits, no TCP) and returns its display (":N"), or "" when none
// starts within 20 s; `server` gets its pid (to end with SIGTERM), -1 when none started.
std::string startXServer(pid_t& server);

// A screenshot of the window `window` (an X window id) through xwd, written to `scratchFile`.
std::optional<RgbImage> windowScreenshot(const std::string& display, const std::string& window,
                                         const std::string& scratchFile);

// Runs xdotool with `arguments` and waits for it, so that keys go out in order.  Without --window
// xdotool types through XTEST into the window under the pointer, as a keyboard does.
void xdotool(const std::string& display, const std::vector<std::string>& arguments);

// Waits until the shell in the terminal under the pointer, started in `directory`, runs what is
// typed: keys typed while it starts (GNU screen among them) may be dropped, so a command that
// makes a file there is typed again until the file comes.
bool shellRuns(const std::string& display, const std::string& directory);

// The blues a screen's paper shows in: the canvas's own (a direct colour) or a terminal's blue for
// SGR 44 (xterm's is 0,0,238).  No line or text colour of the programs is near them.
bool paperBlue(const Rgb& pixel);
int bluePixels(const RgbImage& shot);

}  // namespace console::testing
