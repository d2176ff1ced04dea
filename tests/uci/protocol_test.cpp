// The engine binary over pipes: answers, search control, errors and the
// output discipline, as a chess interface sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "dist/builtin_net.hpp"
#include "support/engine_session.hpp"

namespace tevo {
namespace {

using testing::EngineSession;
using Lines = std::vector<std::string>;

// With start 0, rfind can match at index 0 alone, so this tests the prefix without scanning the
// rest of a long line.
bool starts_with(const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; }

size_t count_prefix(const Lines& lines, const std::string& prefix) {
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return starts_with(l, prefix); }));
}

// Generous: these only catch a hang, never a slow machine.
constexpr int PATIENCE_MS = 20000;

// The output of a few commands, up to the "readyok" of a closing isready.
Lines answer(EngineSession& engine, const Lines& commands) {
  // The commands all go out before anything is read, so the result holds their output together, in
  // the order printed. A test that needs one command's answer by itself passes that command alone.
  for (const std::string& c : commands) engine.send(c);
  std::optional<Lines> lines = engine.sync(PATIENCE_MS);
  // A fatal ASSERT needs a void function, so a timeout is recorded here and an empty list goes
  // back. Without this line a hung engine would pass the tests that expect no output.
  EXPECT_TRUE(lines) << "no readyok";
  return lines.value_or(Lines{});
}

// The FEN line of "d".
std::string shown_fen(EngineSession& engine) {
  for (const std::string& l : answer(engine, {"d"}))
    if (starts_with(l, "FEN: ")) return l.substr(5);
  // No FEN line came. The empty string differs from the FENs the tests compare with, so the
  // caller's check fails as well.
  return "";
}

// Equality of the whole list pins the order, defaults and ranges as well as the wording, so a
// change to the engine's options must be matched here.
TEST(Protocol, UciAnswerIsExactlySevenLines) {
  EngineSession engine;
  EXPECT_EQ(answer(engine, {"uci"}), (Lines{"id name Tevo 4", "id author the Tevo developers",
                                           "option name Hash type spin default 256 min 1 max 4096",
                                           "option name Threads type spin default 1 min 1 max 1",
                                           "option name Move Overhead type spin default 30 min 0 max 5000",
                                           "option name MultiPV type spin default 1 min 1 max 64", "uciok"}));
  engine.send("quit");
  EXPECT_EQ(engine.wait_exit(PATIENCE_MS), 0);
}

TEST(Protocol, LinesThatAreNotCommandsPrintNothing) {
  EngineSession engine;
  // The capital P matters: the move in that line must not be played, which the FEN check below
  // confirms. Blank lines and words that merely begin like a command ("uci2") must be silent too.
  EXPECT_EQ(answer(engine, {"", "   ", "\t", "Position startpos moves e2e4", "uci2", "debug on", "ponderhit",
                            "register later", "abcdefghijklmnop", "xyzzy"}),
            Lines{});
  EXPECT_EQ(shown_fen(engine), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
}

TEST(Protocol, CarriageReturnLineFeedEndings) {
  EngineSession engine;
  // A carriage return left on the word would turn the command into an unknown one, which prints
  // nothing, and the read would time out.
  engine.send_raw("isready\r\n");
  EXPECT_EQ(engine.read_line(PATIENCE_MS), "readyok");
  engine.send_raw("position startpos moves e2e4\r\nd\r\n");
  // "d" prints its Hash line last, so reading up to it gathers the whole display, FEN line
  // included.
  std::optional<Lines> board = engine.read_until_prefix("Hash: ", PATIENCE_MS);
  ASSERT_TRUE(board);
  EXPECT_EQ(count_prefix(*board, "FEN: rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"), 1u);
  // A last line without a line feed is still a line.
  engine.send_raw("isready");
  // Closing the pipe is what ends the unfinished line. The engine must still answer it and then
  // exit with status 0.
  engine.close_input();
  EXPECT_EQ(engine.read_line(PATIENCE_MS), "readyok");
  EXPECT_EQ(engine.wait_exit(PATIENCE_MS), 0);
}

TEST(Protocol, DisplayRightAfterStartUp) {
  EngineSession engine;
  EXPECT_EQ(answer(engine, {"d"}),
            (Lines{" 8  r n b q k b n r", " 7  p p p p p p p p", " 6  . . . . . . . .", " 5  . . . . . . . .",
                   " 4  . . . . . . . .", " 3  . . . . . . . .", " 2  P P P P P P P P", " 1  R N B Q K B N R",
                   "    a b c d e f g h", "", "FEN: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                   "Hash: f5a4e7e4590f6e72"}));
}

TEST(Protocol, PositionFailuresKeepThePreviousPosition) {
  EngineSession engine;
  // The starting point is two plies into a game, so a failed command that fell back to the start
  // position would show.
  answer(engine, {"position startpos moves e2e4 e7e5"});
  const std::string fen = "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2";
  EXPECT_EQ(shown_fen(engine), fen);
  struct Case {
    const char* line;
    const char* message;
  };
  // The first case fails on its third move. Its message quotes the FEN after e2e4 e7e6, so the
  // earlier moves were worked out, yet the engine's own position must not take them over.
  const Case cases[] = {
      {"position startpos moves e2e4 e7e6 e4e6",
       "info string illegal move e4e6 in rnbqkbnr/pppp1ppp/4p3/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"},
      {"position moves e2e4", "info string position needs startpos or fen"},
      {"position e2e4", "info string position needs startpos or fen"},
      {"position fen 8/8/8/8/8/8/8/K6k w - - 0 1 moves e7e8", "info string illegal move e7e8 in 8/8/8/8/8/8/8/K6k w - - 0 1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answer(engine, {c.line}), Lines{c.message}) << c.line;
    // Checked after each case because they share one engine: a position changed by one case would
    // distort the next.
    EXPECT_EQ(shown_fen(engine), fen) << c.line;
  }
  // The first rank counts nine files. The test compares just the "info string " prefix, so it does
  // not depend on the wording of FEN errors.
  const Lines bad_fen = answer(engine, {"position fen 9/8/8/8/8/8/8/8 w - - 0 1"});
  ASSERT_EQ(bad_fen.size(), 1u);
  EXPECT_TRUE(starts_with(bad_fen[0], "info string ")) << bad_fen[0];
  EXPECT_EQ(shown_fen(engine), fen);
  // A bare "position" is silent, unlike the cases above with wrong words after it, and changes
  // nothing.
  EXPECT_EQ(answer(engine, {"position"}), Lines{});
  EXPECT_EQ(shown_fen(engine), fen);
  // A valid FEN without moves is adopted. It also gives ucinewgame a position other than the start
  // to reset.
  answer(engine, {"position fen 8/8/8/8/8/8/8/K6k w - - 0 1"});
  EXPECT_EQ(shown_fen(engine), "8/8/8/8/8/8/8/K6k w - - 0 1");
  answer(engine, {"ucinewgame"});
  EXPECT_EQ(shown_fen(engine), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
}

TEST(Protocol, GoPerft) {
  EngineSession engine;
  const Lines lines = answer(engine, {"go perft 3"});
  // The 20 root moves, a blank line and the total make 22 lines. 8902 is the number of move
  // sequences three plies deep from the start position, 380 of them beginning with a2a3.
  ASSERT_EQ(lines.size(), 22u);
  EXPECT_EQ(lines[0], "a2a3: 380");
  EXPECT_EQ(lines[20], "");
  EXPECT_EQ(lines[21], "Nodes searched: 8902");
  EXPECT_EQ(count_prefix(lines, "bestmove"), 0u);
  // Without a depth, perft counts a single ply: the 20 first moves.
  EXPECT_EQ(answer(engine, {"go perft"}).back(), "Nodes searched: 20");
}

TEST(Protocol, OptionsThatShowInTheOutput) {
  EngineSession engine;
  // The name comes back in lower case and with both words, so a name runs up to "value" and its
  // case does not matter.
  EXPECT_EQ(answer(engine, {"setoption name Foo Bar value 1"}), Lines{"info string unknown option foo bar"});
  // Silence here covers a value above the stated range (Threads 4, where the maximum is 1), names
  // that the uci answer does not list, such as probcut, and an option given without a value.
  EXPECT_EQ(answer(engine, {"setoption name Threads value 4", "setoption name Hash value 8",
                            "setoption name Move Overhead value 10", "setoption name probcut value false",
                            "setoption name evalfile value <empty>", "setoption name EvalFile"}),
            Lines{});
  EXPECT_EQ(answer(engine, {"setoption name evalfile value /no/such/net.bin"}),
            Lines{"info string /no/such/net.bin: No such file or directory"});
}

// Writes bytes to a fresh file under the test's temporary directory.
std::string write_temp_file(const std::string& name, const std::string& bytes) {
  const std::string path = ::testing::TempDir() + name;
  // The stream is a temporary, destroyed at the end of this statement. That flushes and closes the
  // file before its path goes to another process. Binary mode keeps the bytes as they are.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(Protocol, EvalfileLoadsAndRejectsFiles) {
  const auto image = builtin_network_image();
  // The spaces in this name check that a value runs to the end of the line. The string is built
  // from a range, so zero bytes in the image do not cut it short.
  const std::string good = write_temp_file("tevo net copy.bin", std::string(image.begin(), image.end()));
  const std::string bad = write_temp_file("tevo-not-a-net.bin", "hello, this is no network");
  EngineSession engine;
  EXPECT_EQ(answer(engine, {"setoption name evalfile value " + good}),
            Lines{"info string the learned judgement from " + good});
  const Lines rejected = answer(engine, {"setoption name evalfile value " + bad});
  ASSERT_EQ(rejected.size(), 1u);
  EXPECT_TRUE(starts_with(rejected[0], "info string ")) << rejected[0];
  // The loaded network is still in use: a search works.
  engine.send("go depth 2");
  EXPECT_TRUE(engine.read_until_prefix("bestmove", PATIENCE_MS));
  std::remove(good.c_str());
  std::remove(bad.c_str());
}

TEST(Protocol, MultiPvPrintsOneLinePerVariation) {
  EngineSession engine;
  answer(engine, {"setoption name MultiPV value 3"});
  engine.send("go depth 4");
  std::optional<Lines> lines = engine.read_until_prefix("bestmove", PATIENCE_MS);
  ASSERT_TRUE(lines);
  Lines infos;
  for (const std::string& l : *lines)
    if (starts_with(l, "info depth")) infos.push_back(l);
  // Four depths with three variations each give 12 lines.
  ASSERT_EQ(infos.size(), 12u);
  for (size_t i = 0; i < infos.size(); i++) {
    // Lines are grouped by depth. For i = 7, 7 / 3 + 1 = 3 and 7 % 3 + 1 = 2, so the eighth line
    // must be depth 3, multipv 2. The closing spaces keep 1 from matching 10.
    const std::string expected = "info depth " + std::to_string(i / 3 + 1) + " ";
    EXPECT_TRUE(starts_with(infos[i], expected)) << infos[i];
    EXPECT_NE(infos[i].find(" multipv " + std::to_string(i % 3 + 1) + " "), std::string::npos) << infos[i];
  }
  // Back at one variation, the field must vanish from the output rather than read "multipv 1".
  answer(engine, {"setoption name MultiPV value 1"});
  engine.send("go depth 2");
  lines = engine.read_until_prefix("bestmove", PATIENCE_MS);
  ASSERT_TRUE(lines);
  for (const std::string& l : *lines) EXPECT_EQ(l.find("multipv"), std::string::npos) << l;
}

TEST(Protocol, EvalOnTheStartPosition) {
  EngineSession engine;
  const Lines lines = answer(engine, {"eval"});
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "phase 24/24 (24 = every piece on the board)");
  EXPECT_EQ(lines[1], "               tempo    1      12");
  EXPECT_TRUE(starts_with(lines[2], "               total       ")) << lines[2];
  EXPECT_TRUE(lines[2].ends_with(" (for the side to move)")) << lines[2];
  // The same board with Black to move: the tempo row changes sign, so it is given from White's
  // side, while the total is marked as for the side to move. The position command prints nothing,
  // so three lines remain.
  const Lines black = answer(engine, {"position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1", "eval"});
  ASSERT_EQ(black.size(), 3u);
  EXPECT_EQ(black[1], "               tempo   -1     -12");
}

TEST(Protocol, IsreadyDuringAnInfiniteSearchAndOneBestmoveAfterStop) {
  EngineSession engine;
  engine.send("go infinite");
  EXPECT_TRUE(engine.sync(PATIENCE_MS));
  // eval answers during a search; the search's own info lines may come in
  // between its lines (they did under the sanitizers, at the low depths).
  Lines report = answer(engine, {"eval"});
  // The report's own lines start with "phase" or with spaces, so this removes the search's lines
  // and leaves the report whole.
  std::erase_if(report, [](const std::string& l) { return starts_with(l, "info "); });
  EXPECT_EQ(report.size(), 3u);
  engine.send("stop");
  std::optional<Lines> lines = engine.read_until_prefix("bestmove", PATIENCE_MS);
  ASSERT_TRUE(lines);
  // A second stop only raises the flag: no second bestmove.
  const Lines after = answer(engine, {"stop", "isready"});
  EXPECT_EQ(count_prefix(after, "bestmove"), 0u);
  engine.send("quit");
  EXPECT_EQ(engine.wait_exit(PATIENCE_MS), 0);
  EXPECT_EQ(count_prefix(engine.transcript(), "bestmove"), 1u);
}

TEST(Protocol, InfoLinesArriveWhileTheSearchRuns) {
  EngineSession engine;
  engine.send("go infinite");
  // No further command: the lines must not wait in a buffer for one.
  EXPECT_TRUE(engine.read_until_prefix("info depth 2 ", PATIENCE_MS));
  engine.send("stop");
  EXPECT_TRUE(engine.read_until_prefix("bestmove ", PATIENCE_MS));
}

TEST(Protocol, QuitDuringASearchPrintsBestmoveFirst) {
  EngineSession engine;
  engine.send("go infinite");
  // The answer to isready shows that the go line has been read before quit is sent.
  ASSERT_TRUE(engine.sync(PATIENCE_MS));
  engine.send("quit");
  const Lines rest = engine.drain(PATIENCE_MS);
  EXPECT_EQ(engine.wait_exit(PATIENCE_MS), 0);
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(count_prefix(rest, "bestmove"), 1u);
  // Nothing may follow the bestmove, not even a late info line.
  EXPECT_TRUE(starts_with(rest.back(), "bestmove ")) << rest.back();
}

TEST(Protocol, EndOfInputDuringASearchExitsAtOnce) {
  EngineSession engine;
  engine.send("go infinite");
  ASSERT_TRUE(engine.sync(PATIENCE_MS));
  engine.close_input();
  // The search has no limit: only an exit that does not wait for it ends here.
  EXPECT_EQ(engine.wait_exit(PATIENCE_MS), 0);
}

// Searches that end by themselves: a mate found, a mate against the side to
// move, no legal move at all, a depth limit and a node limit. `best` is the
// move each must choose, where it is forced.
struct Analysis {
  const char* name;
  const char* position;
  const char* limits;  // after "go" or "go infinite"
  const char* best;    // "" where the search decides
};
constexpr Analysis ANALYSES[] = {
    {"mate in one", "position fen 6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", "", "bestmove d1d8"},
    {"mated in one", "position fen k7/8/1K6/8/8/8/8/7R b - - 0 1", "", "bestmove a8b8"},
    {"checkmated", "position startpos moves f2f3 e7e5 g2g4 d8h4", "", "bestmove 0000"},
    {"depth 3", "position startpos", " depth 3", ""},
    {"nodes 5000", "position startpos", " nodes 5000", ""},
};

// Long enough for a search that printed its last iteration to have printed
// its bestmove as well, had it not been held.
constexpr int HOLD_PAUSE_MS = 300;

// An output line without the figures that depend on the clock.
std::string without_clock(const std::string& line) {
  static const std::regex clock(" (nps|time) [0-9]+");
  return std::regex_replace(line, clock, "");
}

// The analysis's search without "infinite" in a fresh engine: its lines up
// to its bestmove, which comes without any further command.
Lines bounded_search(const Analysis& a) {
  EngineSession engine;
  engine.send(a.position);
  engine.send(std::string("go") + a.limits);
  std::optional<Lines> lines = engine.read_until_prefix("bestmove", PATIENCE_MS);
  EXPECT_TRUE(lines) << a.name;
  if (!lines) return Lines{"no bestmove"};
  Lines out;
  for (const std::string& l : *lines) out.push_back(without_clock(l));
  if (*a.best) {
    EXPECT_EQ(out.back(), a.best) << a.name;
  }
  return out;
}

// Starts the analysis under "go infinite" and checks that its search runs as
// the bounded one did (the same info lines) and then keeps its bestmove back,
// through "d", "eval", "uci", "isready" and a pause.
void expect_held(EngineSession& engine, const Analysis& a, const Lines& bounded) {
  engine.send(a.position);
  engine.send(std::string("go infinite") + a.limits);
  Lines infos;
  for (size_t i = 0; i + 1 < bounded.size(); i++) {
    std::optional<std::string> line = engine.read_line(PATIENCE_MS);
    ASSERT_TRUE(line) << a.name;
    infos.push_back(without_clock(*line));
  }
  EXPECT_EQ(infos, Lines(bounded.begin(), bounded.end() - 1)) << a.name;
  const Lines answers = answer(engine, {"d", "eval", "uci"});
  EXPECT_EQ(count_prefix(answers, "bestmove"), 0u) << a.name;
  EXPECT_EQ(engine.read_line(HOLD_PAUSE_MS), std::nullopt) << a.name;
}

TEST(Protocol, InfiniteAnalysisHoldsItsBestmoveUntilStop) {
  for (const Analysis& a : ANALYSES) {
    const Lines bounded = bounded_search(a);
    EngineSession engine;
    expect_held(engine, a, bounded);
    engine.send("stop");
    // The finished search's move, and nothing searched anew before it.
    EXPECT_EQ(engine.read_until_prefix("bestmove", PATIENCE_MS), Lines{bounded.back()}) << a.name;
    EXPECT_EQ(count_prefix(answer(engine, {"stop"}), "bestmove"), 0u) << a.name;
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(PATIENCE_MS), 0) << a.name;
    EXPECT_EQ(count_prefix(engine.transcript(), "bestmove"), 1u) << a.name;
  }
}

// Each joining command on a held result, each on another of the analyses.
TEST(Protocol, EveryJoiningCommandReleasesAHeldBestmove) {
  struct Release {
    const char* command;
    size_t later_bestmoves;  // those of a search the command starts itself
    bool ends;               // the program ends after it
  };
  const Release releases[] = {
      {"position startpos moves e2e4", 0, false}, {"go depth 1", 1, false},
      {"go perft 1", 0, false},                   {"ucinewgame", 0, false},
      {"setoption name Hash value 8", 0, false},  {"quit", 0, true},
  };
  for (size_t i = 0; i < std::size(releases); i++) {
    const Release& r = releases[i];
    const Analysis& a = ANALYSES[i % std::size(ANALYSES)];
    const Lines bounded = bounded_search(a);
    EngineSession engine;
    expect_held(engine, a, bounded);
    engine.send(r.command);
    EXPECT_EQ(engine.read_until_prefix("bestmove", PATIENCE_MS), Lines{bounded.back()}) << a.name << ", " << r.command;
    for (size_t k = 0; k < r.later_bestmoves; k++) EXPECT_TRUE(engine.read_until_prefix("bestmove", PATIENCE_MS));
    if (r.ends) {
      EXPECT_EQ(engine.drain(PATIENCE_MS), Lines{}) << a.name;
      EXPECT_EQ(engine.wait_exit(PATIENCE_MS), 0) << a.name;
    } else {
      EXPECT_EQ(count_prefix(answer(engine, {"isready"}), "bestmove"), 0u) << a.name << ", " << r.command;
    }
  }
}

TEST(Protocol, EndOfInputWhileABestmoveIsHeldExitsAtOnce) {
  const Analysis& mate = ANALYSES[0];
  const Lines bounded = bounded_search(mate);
  EngineSession engine;
  expect_held(engine, mate, bounded);
  engine.close_input();
  EXPECT_EQ(engine.wait_exit(PATIENCE_MS), 0);
  EXPECT_EQ(engine.drain(PATIENCE_MS), Lines{});
}

TEST(Protocol, InputThatIsNotUtf8EndsTheLoop) {
  EngineSession engine;
  engine.send("isready");
  EXPECT_EQ(engine.read_line(PATIENCE_MS), "readyok");
  // 0xC3 opens a two-byte UTF-8 sequence and needs a byte from 0x80 to 0xBF after it. 0x28 is
  // outside that range, so the line is malformed.
  engine.send("\xC3\x28");
  // This one must go unanswered: the bad line ends the loop, with status 0 rather than an error.
  engine.send("isready");
  EXPECT_EQ(engine.wait_exit(PATIENCE_MS), 0);
  EXPECT_TRUE(engine.drain(PATIENCE_MS).empty());
}

TEST(Protocol, JoiningCommandsWaitForATimedSearch) {
  EngineSession engine;
  engine.send("go movetime 300");
  engine.send("ucinewgame");
  engine.send("position startpos moves d2d4");
  // The bestmove of the search comes before the answer to isready.
  std::optional<Lines> lines = engine.sync(PATIENCE_MS);
  ASSERT_TRUE(lines);
  EXPECT_EQ(count_prefix(*lines, "bestmove"), 1u);
  EXPECT_EQ(shown_fen(engine), "rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq - 0 1");
}

TEST(Protocol, JoiningCommandStopsASearchWithoutLimits) {
  EngineSession engine;
  engine.send("go infinite");
  ASSERT_TRUE(engine.sync(PATIENCE_MS));
  // Nothing in "go infinite" ends the search by itself, so waiting for it as in the timed case
  // would hang. The position command has to stop it first.
  engine.send("position startpos moves e2e4");
  std::optional<Lines> lines = engine.sync(PATIENCE_MS);
  ASSERT_TRUE(lines);
  EXPECT_EQ(count_prefix(*lines, "bestmove"), 1u);
  EXPECT_EQ(shown_fen(engine), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
}

TEST(Protocol, BestmoveRespectsSearchmovesAndMates) {
  EngineSession engine;
  // With a single root move allowed, the result is certain whatever the search thinks of it.
  engine.send("go depth 3 searchmoves a2a3");
  std::optional<Lines> lines = engine.read_until_prefix("bestmove", PATIENCE_MS);
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->back(), "bestmove a2a3");
  // Checkmated at the root: no move, no info line.
  answer(engine, {"position startpos moves f2f3 e7e5 g2g4 d8h4"});
  engine.send("go depth 5");
  lines = engine.read_until_prefix("bestmove", PATIENCE_MS);
  ASSERT_TRUE(lines);
  // 0000 is the null move of the UCI protocol, printed here because the side to move has no legal
  // one.
  EXPECT_EQ(*lines, Lines{"bestmove 0000"});
  // Mate in one is found and reported as such.
  answer(engine, {"position startpos moves f2f3 e7e5 g2g4"});
  engine.send("go depth 3");
  lines = engine.read_until_prefix("bestmove", PATIENCE_MS);
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->back(), "bestmove d8h4");
  // The list ends with the bestmove line, so size - 2 is the line just before it. The space after
  // the 1 keeps out mate 10 and above.
  EXPECT_NE((*lines)[lines->size() - 2].find(" score mate 1 "), std::string::npos) << (*lines)[lines->size() - 2];
}

}  // namespace
}  // namespace tevo
