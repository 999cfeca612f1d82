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

}  // namespace harness
