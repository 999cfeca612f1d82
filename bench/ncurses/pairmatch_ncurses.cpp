// The tournament's screens drawn through ncurses as an ordinary ncurses program would: white on
// blue through a colour pair and the window background, clear() between screens (erase() with
// --erase, which lets ncurses draw each screen over the last), and getch() loops for the same
// keys.  It plays the matches with pairmatch's own engine and shows the same
// texts in the same places, so the two programs' terminal traffic can be compared byte for byte.
#include <curses.h>

#include <cstdint>
#include <cstring>

#include "pairmatch/match_engine.h"
#include "pairmatch/tournament_core.h"

namespace {

using pairmatch::resultTable;
using pairmatch::strategyNames;

bool eraseBetweenScreens = false;

// Empties the screen for the next one.
void nextScreen() {
  if (eraseBetweenScreens) {
    erase();
  } else {
    clear();
  }
}

void waitForSpace() {
  while (getch() != ' ') {
  }
}

void showTitle() {
  mvaddstr(2, 4, "Orvanek");
  mvaddstr(4, 4, "KORVIST'S MINI-TOURNAMENT");
  mvaddstr(6, 4, "A Wrenfield program, 1998");
  mvaddstr(10, 4, "6 STRATEGIES");
  for (int k = 1; k <= 6; ++k) mvaddstr(12 + k - 1, 4, strategyNames[k].c_str());
  mvaddstr(22, 4, "Press space to play the tournament");
  waitForSpace();
  nextScreen();
}

void showPairing(std::int16_t a, std::int16_t b) {
  mvprintw(0, 2, "%s  vs. %s", strategyNames[a].c_str(), strategyNames[b].c_str());
  pairmatch::playMatch(console::theConsole(), a, b, pairmatch::roundsPerMatch);
  for (int r = 1; r <= pairmatch::roundsPerMatch; ++r) {
    mvprintw((r - 1) % 20 + 2, (r - 1) / 20 * 8, "%3d:%d%d  ", r, pairmatch::moveTable(1, r),
             pairmatch::moveTable(2, r));
  }
  mvprintw(23, 4, "%d:%4d  %d:%4d", a, resultTable(1, a, b), b, resultTable(2, a, b));
  mvaddstr(23, 34, "Press space");
  waitForSpace();
  nextScreen();
}

void showResults() {
  mvaddstr(1, 2, "Tournament results");
  for (int a = 1; a <= 6; ++a) mvaddstr(a + 3, 2, strategyNames[a].c_str());
  move(11, 0);
  addstr("     ");
  for (int b = 1; b <= 6; ++b) printw("---%d ---   ", b);
  addstr(" Mean");
  for (int a = 1; a <= 6; ++a) {
    move(12 + a, 0);
    printw("  %d ", a);
    int rowTotal = 0;
    for (int b = 1; b <= 6; ++b) {
      printw("%4d,%4d  ", resultTable(1, a, b), resultTable(2, a, b));
      rowTotal += resultTable(1, a, b);
    }
    printw("%7.1f", static_cast<double>(static_cast<float>(rowTotal) / 6.0f));
  }
  mvaddstr(23, 4, "Press X to exit");
  for (int key = 0; key != 'X' && key != 'x';) key = getch();
  nextScreen();
  refresh();
}

}  // namespace

int main(int argc, char** argv) {
  eraseBetweenScreens = argc > 1 && std::strcmp(argv[1], "--erase") == 0;
  pairmatch::setUpTournament();
  initscr();
  cbreak();
  noecho();
  keypad(stdscr, TRUE);
  curs_set(0);
  start_color();
  init_pair(1, COLOR_WHITE, COLOR_BLUE);
  bkgd(COLOR_PAIR(1));
  clear();
  showTitle();
  for (std::int16_t a = 1; a <= pairmatch::strategyCount; ++a) {
    for (std::int16_t b = a; b <= pairmatch::strategyCount; ++b) showPairing(a, b);
  }
  showResults();
  endwin();
  return 0;
}
