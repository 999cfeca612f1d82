// The fixture of the end-to-end tests: one of the real programs started in a pseudo-terminal and
// followed to its first screen, waiting for its first key (pairmatch's title, popshift's first
// prompt).  The session ends with the test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "tests/harness/terminal_session.h"

namespace harness {

class ProgramTest : public ::testing::Test {
 protected:
  // pairmatch up to its title screen's "Press space to play the tournament" (row 23, column 5).
  bool startPairmatch(TerminalOptions options = {}) {
    session_ = std::make_unique<TerminalSession>(PAIRMATCH_PROGRAM, options);
    return session_->waitForText(23, 5, "Press space to play the tournament");
  }
  // popshift up to its banner (row 2) and its first prompt, "delta = " at row 9, column 34.
  bool startPopshift(TerminalOptions options = {}) {
    session_ = std::make_unique<TerminalSession>(POPSHIFT_PROGRAM, options);
    return session_->waitForText(2, 3, "Orvanek. June 2005.") &&
           session_->waitForText(9, 34, "delta = ");
  }
  TerminalSession& program() { return *session_; }

 private:
  std::unique_ptr<TerminalSession> session_;
};

// What a session's graphics terminal shows of the images, kept up to date as strings arrive.
class WatchedPicture {
 public:
  WatchedPicture(int cellWidth, int cellHeight, int rows = 25, int columns = 80)
      : picture_(columns, rows, cellWidth, cellHeight) {}
  // Takes the strings that came since the last call; true when an image came among them.
  bool update(const TerminalSession& session) {
    const auto& placed = session.placedGraphics();
    const int before = picture_.imagesAdded();
    for (; seen_ < placed.size(); ++seen_) picture_.add(placed[seen_]);
    return picture_.imagesAdded() != before;
  }
  console::RgbImage image() const { return picture_.image(); }
  int images() const { return picture_.imagesAdded(); }
  std::string error() const { return picture_.error(); }

 private:
  console::testing::ShownPicture picture_;
  std::size_t seen_ = 0;
};

}  // namespace harness
