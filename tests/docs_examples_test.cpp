// The worked examples of the README and the manual pages, computed with the programs' own model
// code: every screen line and figure the texts quote must be what the programs show, so that the
// documents cannot drift from the programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/model/text_screen.h"
#include "pairmatch/tournament_core.h"
#include "popshift/replicator_model.h"
#include "popshift/run_loop.h"
#include "tests/support/scripted_host.h"

namespace {

using console::testing::KeysExhausted;
using console::testing::ScriptedHost;

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The words of a roff request's arguments: quoted ones kept whole, the quotes dropped.
std::vector<std::string> roffArguments(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, inWord = false;
  for (const char c : text) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (c == ' ' && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

// A manual page as a reader sees its text: the font requests' words (joined with blanks for .B
// and .I, run together for .BR, .RB, .IR and .RI), other requests dropped but for the headings,
// the escapes of the quoted lines undone.
std::string roffText(const std::string& source) {
  std::stringstream lines(source);
  std::string line, out;
  while (std::getline(lines, line)) {
    if (line.starts_with(".")) {
      const std::size_t space = line.find(' ');
      const std::string request = line.substr(1, space == std::string::npos ? space : space - 1);
      const std::vector<std::string> words =
          roffArguments(space == std::string::npos ? "" : line.substr(space + 1));
      const bool runTogether =
          request == "BR" || request == "RB" || request == "IR" || request == "RI";
      if (request == "B" || request == "I" || request == "SH" || runTogether) {
        std::string joined;
        for (const std::string& word : words) {
          if (!joined.empty() && !runTogether) joined += ' ';
          joined += word;
        }
        line = joined;
      } else {
        continue;
      }
    }
    out += line + "\n";
  }
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"\\-", "-"},
                                 {"\\(mu", "\u00d7"},
                                 {"\\ ", " "},
                                 {"\\e", "\\"},
                                 {"\\&", ""}}) {
    for (std::size_t at = out.find(from); at != std::string::npos;
         at = out.find(from, at + to.size())) {
      out.replace(at, from.size(), to);
    }
  }
  return out;
}

// A document of the source tree as a reader sees its text.
std::string document(const std::string& name) {
  std::ifstream file(std::string(IPD_SOURCE_DIR) + "/" + name);
  std::stringstream text;
  text << file.rdbuf();
  return name.ends_with(".6") ? roffText(text.str()) : text.str();
}

// Runs of blanks and line ends as one blank, and no code marks: prose is compared whatever its line
// breaks and whether it sets an entry's text as code.
std::string prose(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '`') continue;
    const bool blank = c == ' ' || c == '\n';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  return out;
}

// Records the screen at every poll that finds no key waiting (a new one whenever it changed): each
// scripted key comes at a poll, so the recording before it shows the screen that waited for it.
class RecordingHost : public ScriptedHost {
 public:
  using ScriptedHost::ScriptedHost;
  void pollInput(console::Console& console, bool idle) override {
    if (console.waitingKeys() == 0) {
      std::vector<std::string> rows;
      for (int row = 1; row <= 25; ++row) rows.push_back(trimmed(console.rowText(row)));
      if (screens.empty() || screens.back() != rows) screens.push_back(rows);
    }
    ScriptedHost::pollInput(console, idle);
  }
  std::vector<std::vector<std::string>> screens;
};

std::vector<std::string> keysOf(const std::string& typed) {
  std::vector<std::string> keys;
  for (const char c : typed) keys.emplace_back(1, c);
  return keys;
}

// popshift's screen at its question after the entries.
std::vector<std::string> popshiftRows(const std::string& typed) {
  ScriptedHost host(keysOf(typed));
  console::Console console(&host);
  try {
    popshift::runProgram(console);
  } catch (const KeysExhausted&) {
  }
  std::vector<std::string> rows;
  for (int row = 1; row <= 25; ++row) rows.push_back(trimmed(console.rowText(row)));
  return rows;
}

// What the program reports when an entry ends it (its fatal stop's message).
std::string popshiftStopReport(const std::string& typed) {
  ScriptedHost host(keysOf(typed));
  console::Console console(&host);
  try {
    popshift::runProgram(console);
  } catch (const console::ProgramEnd& end) {
    return end.report;
  } catch (const KeysExhausted&) {
  }
  return "(no stop)";
}

// Each of the texts is in the document: `quoted` exactly, line ends included; `phrases` with
// their blanks and line ends taken as one blank.
void expectIn(const std::string& name, const std::vector<std::string>& quoted,
              const std::vector<std::string>& phrases) {
  const std::string text = document(name);
  ASSERT_FALSE(text.empty()) << name;
  for (const std::string& line : quoted) {
    EXPECT_NE(text.find(line), std::string::npos) << name << " lacks the screen's\n" << line;
  }
  const std::string flowing = prose(text);
  for (const std::string& phrase : phrases) {
    EXPECT_NE(flowing.find(prose(phrase)), std::string::npos) << name << " lacks: " << phrase;
  }
}

// Every screen of a whole tournament that waited for a key, the results last.
std::vector<std::vector<std::string>> pairmatchScreens() {
  RecordingHost host(keysOf(std::string(22, ' ') + "x"));
  console::theConsole().reset();
  console::theConsole().attachHost(&host);
  try {
    pairmatch::setUpTournament();
    pairmatch::runTournament();
  } catch (const KeysExhausted&) {
  }
  console::theConsole().attachHost(nullptr);
  return host.screens;
}

TEST(WorkedExamples, PairmatchAlwaysDAgainstTitForTat) {
  const std::vector<std::vector<std::string>> screens = pairmatchScreens();
  const std::vector<std::string>* pairing = nullptr;
  for (const auto& screen : screens) {
    if (screen[0] == "  1: ALWAYS D  vs. 2: TIT FOR TAT") pairing = &screen;
  }
  ASSERT_NE(pairing, nullptr) << screens.size() << " screens recorded";
  const std::vector<std::string>& results = screens.back();
  ASSERT_EQ(results[1], "  Tournament results");

  const std::string scoreLine = (*pairing)[23].substr(4, 14);
  const std::string firstCell = (*pairing)[2].substr(0, 6);
  const std::string secondCell = (*pairing)[3].substr(0, 6);
  const std::string lastCell = (*pairing)[21].substr(72, 6);
  // ALWAYS D's row, and the sum behind its mean: the first score of each cell.
  const std::string row = results[13];
  std::string sum = "(";
  for (int cell = 0; cell < 6; ++cell) {
    const std::string first = row.substr(static_cast<std::size_t>(4 + 11 * cell), 4);
    sum += (cell > 0 ? " + " : "") + first.substr(first.find_first_not_of(' '));
  }
  sum += ") / 6";
  const int first = std::stoi(scoreLine.substr(2, 4));
  const int second = std::stoi(scoreLine.substr(10, 4));
  const std::string scores = "5 + " + std::to_string(first - 5) + " = " + std::to_string(first) +
                             " and 0 + " + std::to_string(second) + " = " + std::to_string(second);
  EXPECT_EQ(first - 5, second) << "199 rounds of mutual defection after the first";
  for (const char* name : {"README.md", "docs/man/pairmatch.6"}) {
    expectIn(name, {scoreLine, row, firstCell, secondCell, lastCell}, {sum, scores});
  }
  expectIn("README.md", {results[11]}, {});
}

// How the texts read the results table: the best and the worst mean, who never scores less and
// who never more than its opponent, and the scores of cooperation and of defection throughout.
TEST(WorkedExamples, PairmatchResultsAsTheTextsReadThem) {
  const std::vector<std::string> results = pairmatchScreens().back();
  ASSERT_EQ(results[1], "  Tournament results");
  // Strategy a's row: its score against b (side 0) and b's (side 1), its mean, its name.
  const auto score = [&](int a, int b, int side) {
    return std::stoi(results[static_cast<std::size_t>(12 + a)].substr(
        static_cast<std::size_t>(4 + 11 * (b - 1) + 5 * side), 4));
  };
  const auto mean = [&](int a) {
    const std::string shown = results[static_cast<std::size_t>(12 + a)].substr(70, 7);
    return shown.substr(shown.find_first_not_of(' '));
  };
  const auto name = [&](int a) { return results[static_cast<std::size_t>(3 + a)].substr(5); };
  int best = 1, worst = 1;
  for (int a = 2; a <= 6; ++a) {
    if (std::stod(mean(a)) > std::stod(mean(best))) best = a;
    if (std::stod(mean(a)) < std::stod(mean(worst))) worst = a;
  }
  for (int b = 1; b <= 6; ++b) {
    EXPECT_GE(score(worst, b, 0), score(worst, b, 1)) << name(worst) << " against " << name(b);
    EXPECT_LE(score(best, b, 0), score(best, b, 1)) << name(best) << " against " << name(b);
  }
  // TIT FOR TAT against itself cooperates throughout, ALWAYS D against itself defects throughout.
  const int cooperation = score(2, 2, 0), defection = score(1, 1, 0);
  const std::string reading =
      name(best) + " has the best mean, " + mean(best) + ", and " + name(worst) + " the worst, " +
      mean(worst) + ", though " + name(worst) +
      " never scores less than its opponent in a match, and " + name(best) + " never more";
  const std::string anchors =
      std::to_string(cooperation) + " is cooperation throughout on both sides (" +
      std::to_string(cooperation / 200) + " a round), " + std::to_string(defection) +
      " defection throughout (" + std::to_string(defection / 200) + " a round)";
  for (const char* text : {"README.md", "docs/man/pairmatch.6"}) {
    expectIn(text, {}, {reading, anchors});
  }
}

// The matrix in whole numbers, in the order ALL D, TFT, ALL C, as the texts give it.
std::string wholeMatrixText(double delta) {
  const popshift::PayoffMatrix matrix = popshift::payoffMatrix(delta);
  const auto whole = [&](int i, int j) {
    const double value = matrix.at(i, j);
    EXPECT_NEAR(value, std::round(value), 1e-9) << delta;
    return std::to_string(static_cast<int>(std::round(value)));
  };
  return "ALL D: " + whole(1, 1) + ", " + whole(1, 2) + ", " + whole(1, 3) +
         " against ALL D, TFT and ALL C; TFT: " + whole(2, 1) + ", " + whole(2, 2) + ", " +
         whole(2, 3) + "; ALL C: " + whole(3, 1) + ", " + whole(3, 2) + ", " + whole(3, 3);
}

std::string shortest(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Rows 22 and 23 from column 10, where the starting line begins.
std::string summaryRows(const std::vector<std::string>& rows) {
  return rows[21].substr(9) + "\n" + rows[22].substr(9);
}

struct PopshiftExample {
  double delta, allD, allC;
  double fD, fT, fC, mean;  // the first generation's fitnesses and mean as the texts give them
};

TEST(WorkedExamples, PopshiftRunsAtNinetyAndFiftyPercent) {
  const PopshiftExample examples[] = {{0.9, 0.2, 0.3, 24, 25.8, 24, 24.9},
                                      {0.5, 0.2, 0.3, 6.4, 5, 4.8, 5.22}};
  for (const PopshiftExample& example : examples) {
    const popshift::PayoffMatrix matrix = popshift::payoffMatrix(example.delta);
    // Each new share is the old one times its fitness over the mean.
    const popshift::ShareVector next =
        popshift::replicatorStep(matrix, popshift::startShares(example.allD, example.allC));
    const double allT = 1 - example.allD - example.allC;
    EXPECT_NEAR(next.allD, example.fD * example.allD / example.mean, 1e-12) << example.delta;
    EXPECT_NEAR(next.tft, example.fT * allT / example.mean, 1e-12) << example.delta;
    EXPECT_NEAR(next.allC, example.fC * example.allC / example.mean, 1e-12) << example.delta;
    const std::string fitness = "ALL D " + shortest(example.fD) + ", TFT " + shortest(example.fT) +
                                " and ALL C " + shortest(example.fC) + ", with the mean " +
                                shortest(example.mean);
    char typed[64];
    std::snprintf(typed, sizeof typed, "%g\r%g\r%g\r", example.delta, example.allD, example.allC);
    const std::string rows = summaryRows(popshiftRows(typed));
    for (const char* name : {"README.md", "docs/man/popshift.6"}) {
      expectIn(name, {rows}, {wholeMatrixText(example.delta), fitness});
    }
  }
  // Where delta decides: against TFT, ALL D makes as much as TFT itself at 0.5, less above.
  const popshift::PayoffMatrix half = popshift::payoffMatrix(0.5),
                               ninety = popshift::payoffMatrix(0.9);
  EXPECT_NEAR(half.at(1, 2), half.at(2, 2), 1e-12);
  EXPECT_LT(popshift::payoffMatrix(0.51).at(1, 2), popshift::payoffMatrix(0.51).at(2, 2));
  EXPECT_GT(popshift::payoffMatrix(0.49).at(1, 2), popshift::payoffMatrix(0.49).at(2, 2));
  const std::string comparison = "(" + shortest(half.at(1, 2)) + " and " + shortest(half.at(2, 2)) +
                                 ", where at 0.9 it was " + shortest(ninety.at(1, 2)) +
                                 " against " + shortest(ninety.at(2, 2)) + ")";
  for (const char* name : {"README.md", "docs/man/popshift.6"}) {
    expectIn(name, {}, {comparison, "only when delta is above 1/2"});
  }
}

// How an entry reads its line: the number it begins with, blanks inside it skipped, the rest
// dropped.
TEST(WorkedExamples, PopshiftEntriesAsTheTextsReadThem) {
  const std::vector<std::string> rows = popshiftRows("0.3abc\r0. 2\r0,5\r");
  EXPECT_EQ(rows[21].substr(9), "delta=.300   ALL D: 20.0%   All C:  0.0%  TFT: 80.0%   t=0");
  for (const char* name : {"README.md", "docs/man/popshift.6"}) {
    expectIn(name, {}, {"0.3abc is 0.3", "0,5 is 0", "0. 2 is 0.2"});
  }
}

TEST(WorkedExamples, PopshiftOddities) {
  const std::string start = popshiftRows("0.9\r0.2\r0.3\r")[21].substr(9);
  const std::string negativeZero = popshiftRows("0.9\r0.07\r0.93\r")[21].substr(9);
  const std::string wideDelta = popshiftRows("0.9995\r0.2\r0.3\r")[21].substr(9);
  EXPECT_NE(negativeZero.find("-0.0%"), std::string::npos) << negativeZero;
  const std::size_t shift = wideDelta.find("ALL D") - start.find("ALL D");
  const char* const shifts[] = {"no", "one", "two", "three"};
  ASSERT_LT(shift, 4u);

  const std::string overflow = popshiftStopReport("1E400\raaa");
  const std::string mismatch = popshiftStopReport("0.5%\raaa");
  EXPECT_TRUE(overflow.starts_with("Overflow")) << overflow;
  EXPECT_TRUE(mismatch.starts_with("Type mismatch")) << mismatch;
  for (const char* name : {"README.md", "docs/man/popshift.6"}) {
    expectIn(name, {negativeZero, wideDelta},
             {std::string("moves ") + shifts[shift] + " columns right", "1E400: ", overflow,
              "0.5%: ", mismatch});
  }
}

}  // namespace
