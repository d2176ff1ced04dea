// "position", "ucinewgame", "d" and "go perft" on the engine record.
#include "uci/position_commands.hpp"

#include <gtest/gtest.h>

#include "moves/movegen.hpp"
#include "position/fen.hpp"
#include "types/text.hpp"

namespace tevo {
namespace {

// The engine lives as long as one test, so successive position calls act on the state left by the
// earlier ones.
class PositionCommands : public ::testing::Test {
 protected:
  // Runs a "position" line and returns what it printed.
  std::string position(const std::string& line) {
    // Capture has to start before the command runs, and reading the text also ends it, so calls
    // can follow one another.
    testing::internal::CaptureStdout();
    set_position(engine, split_words(line));
    return testing::internal::GetCapturedStdout();
  }
  Engine engine = make_engine(1);
};

TEST_F(PositionCommands, MovesFromTheStartPosition) {
  EXPECT_EQ(position("position startpos moves e2e4 e7e5"), "");
  EXPECT_EQ(to_fen(engine.position), "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2");
  const Position start = start_position();
  const Position after_e4 = make_move(start, find_legal_move(start, "e2e4"));
  // The history holds the key of each position that was left, oldest first, but not the current
  // one: two moves give two keys.
  EXPECT_EQ(engine.key_history, (std::vector<uint64_t>{start.key, after_e4.key}));
}

TEST_F(PositionCommands, FenWithMoves) {
  position("position fen 8/8/8/8/8/8/8/K6k w - - 0 1 moves a1a2 h1h2");
  // Two king moves raise the halfmove clock from 0 to 2, and Black's move raises the move number
  // to 2.
  EXPECT_EQ(to_fen(engine.position), "8/8/8/8/8/8/K6k/8 w - - 2 2");
  EXPECT_EQ(engine.key_history.size(), 2u);
  // "startpos" ignores further base words.
  position("position startpos whatever moves g1f3");
  EXPECT_EQ(to_fen(engine.position), "rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b KQkq - 1 1");
  // "moves" with nothing after it.
  position("position startpos moves");
  EXPECT_EQ(engine.position.key, start_position().key);
  // Each successful command rebuilds the history, so the keys from the g1f3 line are gone.
  EXPECT_TRUE(engine.key_history.empty());
}

TEST_F(PositionCommands, FailuresLeaveEverythingAsItWas) {
  // A state unlike the start position, so that a failed command which reset the engine would be
  // noticed.
  position("position startpos moves d2d4");
  const uint64_t key = engine.position.key;
  const std::vector<uint64_t> history = engine.key_history;
  struct Case {
    const char* line;
    const char* output;
  };
  // Legal moves ahead of a bad one must not stick: in the first row e2e4 and e7e6 are played, e4e6
  // fails, and the engine still stands after d2d4. The message gives the position in which the
  // move failed, not the one the line began with.
  const Case cases[] = {
      {"position startpos moves e2e4 e7e6 e4e6",
       "info string illegal move e4e6 in rnbqkbnr/pppp1ppp/4p3/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2\n"},
      {"position moves e2e4", "info string position needs startpos or fen\n"},
      {"position e2e4", "info string position needs startpos or fen\n"},
      {"position Startpos", "info string position needs startpos or fen\n"},
      {"position fen 8/8/8/8/8/8/8/K6k w - - 0 1 moves a1a2 a2a4",
       "info string illegal move a2a4 in 8/8/8/8/8/8/K7/7k b - - 1 1\n"},
      // A promotion needs its letter.
      {"position fen 8/4P3/8/8/8/8/8/K6k w - - 0 1 moves e7e8", "info string illegal move e7e8 in 8/4P3/8/8/8/8/8/K6k w - - 0 1\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(position(c.line), c.output) << c.line;
    EXPECT_EQ(engine.position.key, key) << c.line;
    EXPECT_EQ(engine.key_history, history) << c.line;
  }
  // A FEN the reader refuses prints its message.
  const std::string bad = position("position fen nonsense");
  // The expected text comes from parse_fen itself, so its wording can change without touching this
  // test.
  EXPECT_EQ(bad, "info string " + parse_fen("nonsense").error + "\n");
  EXPECT_EQ(engine.position.key, key);
  EXPECT_EQ(position("position fen"), "info string " + parse_fen("").error + "\n");
  // Nothing at all after "position" does nothing.
  EXPECT_EQ(position("position"), "");
  EXPECT_EQ(engine.position.key, key);
}

TEST_F(PositionCommands, PromotionWithItsLetter) {
  position("position fen 8/4P3/8/8/8/8/8/K6k w - - 0 1 moves e7e8q");
  // The queen replaces the pawn on e8, and the pawn move leaves the halfmove clock at 0.
  EXPECT_EQ(to_fen(engine.position), "4Q3/8/8/8/8/8/8/K6k b - - 0 1");
}

TEST_F(PositionCommands, NewGameForgetsTheGame) {
  position("position startpos moves e2e4");
  // Gives new_game something to clear: a table entry, a later generation and the memory_kept flag,
  // besides the move played above.
  store(*engine.table, 0x1234567890abcdefull, NO_MOVE, 10, 10, 5, BOUND_EXACT);
  new_search(*engine.table);
  engine.memory_kept = true;
  new_game(engine);
  EXPECT_EQ(engine.position.key, start_position().key);
  EXPECT_TRUE(engine.key_history.empty());
  EXPECT_FALSE(engine.memory_kept);
  EXPECT_FALSE(probe(*engine.table, 0x1234567890abcdefull));
  // The entry is gone, yet the generation is 1 and not the 0 of a newly made table.
  EXPECT_EQ(engine.table->generation, 1u);
}

TEST_F(PositionCommands, BoardDisplay) {
  // Rank 8 comes first and White's pieces are capitals. The last line pins the start position's
  // key as 16 hex digits, so any change to how keys are computed must update it.
  EXPECT_EQ(board_display(start_position()),
            " 8  r n b q k b n r\n"
            " 7  p p p p p p p p\n"
            " 6  . . . . . . . .\n"
            " 5  . . . . . . . .\n"
            " 4  . . . . . . . .\n"
            " 3  . . . . . . . .\n"
            " 2  P P P P P P P P\n"
            " 1  R N B Q K B N R\n"
            "    a b c d e f g h\n"
            "\n"
            "FEN: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n"
            "Hash: f5a4e7e4590f6e72\n");
}

TEST_F(PositionCommands, GoPerftDepths) {
  struct Case {
    const char* line;
    const char* total;
  };
  // A missing, zero, negative or unreadable depth counts as 1, which gives the 20 first moves;
  // "+3" is read as 3. No position command is needed, as a new engine stands at the start
  // position.
  const Case cases[] = {
      {"go perft", "Nodes searched: 20\n"},
      {"go perft 0", "Nodes searched: 20\n"},
      {"go perft x", "Nodes searched: 20\n"},
      {"go perft -2", "Nodes searched: 20\n"},
      {"go perft +3", "Nodes searched: 8902\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    go_perft(engine, split_words(c.line));
    const std::string out = testing::internal::GetCapturedStdout();
    // Only the end is compared: a blank line and then the total. What is printed before that is
    // left open.
    EXPECT_TRUE(out.ends_with(std::string("\n\n") + c.total)) << c.line << "\n" << out;
  }
}

}  // namespace
}  // namespace tevo
