#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "search/ordering.hpp"
#include "search/tuning.hpp"
#include "search_fixture.hpp"
#include "settings_guard.hpp"

namespace tevo {
namespace {

using testing::fen;
using testing::move_of;
using testing::SearchSetup;
using testing::SettingsGuard;

// A move of the pseudo-legal list by its text (it may leave the king attacked).
Move pseudo_move(const Position& pos, const std::string& text) {
  MoveList list;
  generate_moves(pos, list);
  for (const Move m : list)
    if (move_text(m) == text) return m;
  ADD_FAILURE() << text;
  return NO_MOVE;
}

TEST(ScoreMove, RulesInOrder) {
  struct Case {
    const char* fen;
    const char* move;
    const char* table_move;  // "" for none
    int32_t expected;
  };
  const Case cases[] = {
      // Queen takes a pawn defended by a pawn: a losing capture...
      {"4k3/8/3p4/4p3/8/8/4Q3/4K3 w - - 0 1", "e2e5", "", 0 * 8 - 4 + BAD_CAPTURE_SCORE},
      // ...still comes first as the table move.
      {"4k3/8/3p4/4p3/8/8/4Q3/4K3 w - - 0 1", "e2e5", "e2e5", TABLE_MOVE_SCORE},
      // An equal trade is not exchange-tested: a good capture.
      {"4k3/8/4p3/3n4/8/2N5/8/4K3 w - - 0 1", "c3d5", "", 8 * 1 - 1 + GOOD_CAPTURE_SCORE},
      // A bishop taking a knight defended by a pawn loses 10.
      {"4k3/8/4p3/3n4/8/1B6/8/4K3 w - - 0 1", "b3d5", "", 8 * 1 - 2 + BAD_CAPTURE_SCORE},
      // The same bishop taking an undefended knight.
      {"4k3/8/8/3n4/8/1B6/8/4K3 w - - 0 1", "b3d5", "", 8 * 1 - 2 + GOOD_CAPTURE_SCORE},
      // A king capture is always tested; here the pawn is defended (so the move is not even legal).
      {"4k3/8/8/8/2p5/3p4/4K3/8 w - - 0 1", "e2d3", "", 8 * 0 - 5 + BAD_CAPTURE_SCORE},
      // A pawn taking a queen.
      {"4k3/8/8/3q4/4P3/8/8/4K3 w - - 0 1", "e4d5", "", 8 * 4 - 0 + GOOD_CAPTURE_SCORE},
      // En passant takes a pawn.
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", "", 8 * 0 - 0 + GOOD_CAPTURE_SCORE},
      // Capture-promotions are never exchange-tested.
      {"3rk3/4P3/8/8/8/8/8/3RK3 w - - 0 1", "e7d8n", "", 8 * 3 - 0 + GOOD_CAPTURE_SCORE},
      {"3r4/4P3/2k5/8/8/8/8/4K3 w - - 0 1", "e7d8q", "", 8 * 3 - 0 + GOOD_CAPTURE_SCORE},
      // Promotions without capture.
      {"8/4P3/8/8/8/8/k7/4K3 w - - 0 1", "e7e8q", "", QUEEN_PROMOTION_SCORE},
      {"8/4P3/8/8/8/8/k7/4K3 w - - 0 1", "e7e8r", "", UNDER_PROMOTION_SCORE},
      {"8/4P3/8/8/8/8/k7/4K3 w - - 0 1", "e7e8n", "", UNDER_PROMOTION_SCORE},
      // A quiet move with empty histories.
      {"8/4P3/8/8/8/8/k7/4K3 w - - 0 1", "e1d1", "", 0},
  };
  for (const Case& c : cases) {
    SearchSetup setup(c.fen);
    Searcher s = setup.searcher();
    const Position& pos = setup.position;
    const Move table_move = *c.table_move ? move_of(pos, c.table_move) : NO_MOVE;
    EXPECT_EQ(score_move(s, pos, pseudo_move(pos, c.move), table_move, 0), c.expected) << c.fen << " " << c.move;
  }
}

TEST(MvvLva, BiggerVictimFirstThenCheaperAttacker) {
  struct Case {
    const char* fen;
    const char* move;
    int32_t expected;
  };
  const Case cases[] = {
      {"4k3/8/8/3q4/4P3/8/8/4K3 w - - 0 1", "e4d5", 8 * 4 - 0},         // pawn takes queen
      {"4k3/8/8/3q4/8/8/8/3QK3 w - - 0 1", "d1d5", 8 * 4 - 4},          // queen takes queen
      {"4k3/8/8/3n4/8/2N5/8/4K3 w - - 0 1", "c3d5", 8 * 1 - 1},         // knight takes knight
      {"4k3/8/8/8/8/8/3p4/4K3 w - - 0 1", "e1d2", 8 * 0 - 5},           // king takes pawn
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 0},                 // en passant takes a pawn
      {"3rk3/4P3/8/8/8/8/8/3RK3 w - - 0 1", "e7d8q", 8 * 3 - 0},        // capture-promotion: the pawn
  };
  for (const Case& c : cases) {
    const Position pos = fen(c.fen);
    EXPECT_EQ(mvv_lva(pos, pseudo_move(pos, c.move)), c.expected) << c.fen << " " << c.move;
  }
}

TEST(ScoreMove, KillersCountermoveAndHistories) {
  SettingsGuard guard;
  search_settings().followup2 = true;
  SearchSetup setup("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  Searcher s = setup.searcher();
  const Position& pos = setup.position;
  const Move e4 = move_of(pos, "e2e4"), d4 = move_of(pos, "d2d4"), nf3 = move_of(pos, "g1f3"),
             c4 = move_of(pos, "c2c4"), a3 = move_of(pos, "a2a3");
  const int ply = 2;
  s.plies->killers[ply] = {e4, d4};
  s.plies->ply_moves[1] = {make_piece(BLACK, KNIGHT), 42};  // ...Nc6 one ply back
  s.plies->ply_moves[0] = {make_piece(WHITE, PAWN), 28};    // e4 two plies back
  (*s.memory.countermoves)[make_piece(BLACK, KNIGHT)][42] = nf3;
  (*s.memory.main_history)[WHITE][from_sq(c4)][to_sq(c4)] = 100;
  (*s.memory.continuation_history)[make_piece(BLACK, KNIGHT)][42][make_piece(WHITE, PAWN)][to_sq(c4)] = 20;
  (*s.memory.continuation_history2)[make_piece(WHITE, PAWN)][28][make_piece(WHITE, PAWN)][to_sq(c4)] = 3;

  EXPECT_EQ(score_move(s, pos, e4, NO_MOVE, ply), FIRST_KILLER_SCORE);
  EXPECT_EQ(score_move(s, pos, d4, NO_MOVE, ply), SECOND_KILLER_SCORE);
  EXPECT_EQ(score_move(s, pos, nf3, NO_MOVE, ply), COUNTERMOVE_SCORE);
  EXPECT_EQ(score_move(s, pos, c4, NO_MOVE, ply), 123);
  EXPECT_EQ(score_move(s, pos, a3, NO_MOVE, ply), 0);

  // Without followup the countermove and the first continuation history are not used.
  s.options.followup = false;
  EXPECT_EQ(score_move(s, pos, nf3, NO_MOVE, ply), 0);
  EXPECT_EQ(quiet_score(s, pos, c4, ply), 103);
  s.options.followup = true;

  // After a null move there is no previous move.
  s.plies->ply_moves[1] = {EMPTY, 0};
  EXPECT_EQ(score_move(s, pos, nf3, NO_MOVE, ply), 0);
  EXPECT_EQ(quiet_score(s, pos, c4, ply), 103);
  // At ply 1 the move two plies back does not exist.
  s.plies->ply_moves[0] = {make_piece(BLACK, KNIGHT), 42};
  EXPECT_EQ(quiet_score(s, pos, c4, 1), 120);
  // At the root neither exists.
  EXPECT_EQ(quiet_score(s, pos, c4, 0), 100);
}

// Scoring a whole list gives every move the score score_move gives it,
// with killers, a countermove, continuation histories and a table move set.
TEST(ScoreMoves, ListAgreesWithScoreMove) {
  SettingsGuard guard;
  search_settings().followup2 = true;
  SearchSetup setup("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  Searcher s = setup.searcher();
  const Position& pos = setup.position;
  const int ply = 4;
  s.plies->ply_moves[3] = {make_piece(BLACK, BISHOP), 40};
  s.plies->ply_moves[2] = {make_piece(WHITE, KNIGHT), 36};
  s.plies->killers[ply] = {pseudo_move(pos, "a2a3"), pseudo_move(pos, "g2g3")};
  (*s.memory.countermoves)[make_piece(BLACK, BISHOP)][40] = pseudo_move(pos, "e2d1");
  std::mt19937 rng(5);
  for (auto& side : *s.memory.main_history)
    for (auto& row : side)
      for (HistoryEntry& h : row) h = static_cast<HistoryEntry>(static_cast<int32_t>(rng() % 2001) - 1000);
  for (HistoryEntry& h : (*s.memory.continuation_history)[make_piece(BLACK, BISHOP)][40][make_piece(WHITE, BISHOP)])
    h = static_cast<HistoryEntry>(static_cast<int32_t>(rng() % 501) - 250);
  for (HistoryEntry& h : (*s.memory.continuation_history2)[make_piece(WHITE, KNIGHT)][36][make_piece(WHITE, QUEEN)])
    h = static_cast<HistoryEntry>(static_cast<int32_t>(rng() % 501) - 250);
  MoveList list;
  generate_moves(pos, list);
  for (const char* table : {"", "e2a6", "f3f6"}) {
    const Move table_move = *table ? pseudo_move(pos, table) : NO_MOVE;
    ScoreList scores{};
    EXPECT_FALSE(score_moves(s, pos, list, scores, table_move, ply));
    for (uint64_t i = 0; i < list.count; i++)
      EXPECT_EQ(scores[i], score_move(s, pos, list[i], table_move, ply)) << move_text(list[i]);
  }
}

// Picking from score_moves (which puts the table move first without a scan)
// gives the order of plain selection over score_move's scores, move for
// move, with and without staged scoring, for no table move, a quiet, a
// capture, and a table move the list does not hold.
TEST(PickNextMove, TableMoveFirstKeepsTheOrderOfAFullScan) {
  for (const bool staged_scoring : {false, true}) {
    SettingsGuard guard;
    search_settings().staged = staged_scoring;
    SearchSetup setup("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    Searcher s = setup.searcher();
    const Position& pos = setup.position;
    const int ply = 4;
    s.plies->ply_moves[3] = {make_piece(BLACK, BISHOP), 40};
    s.plies->killers[ply] = {pseudo_move(pos, "a2a3"), pseudo_move(pos, "g2g3")};
    std::mt19937 rng(9);
    for (auto& side : *s.memory.main_history)
      for (auto& row : side)
        for (HistoryEntry& h : row) h = static_cast<HistoryEntry>(static_cast<int32_t>(rng() % 61) - 30);
    // h1h2 (onto our own pawn) is a table move from a colliding key.
    const Move table_moves[] = {NO_MOVE, pseudo_move(pos, "e2a6"), pseudo_move(pos, "a1b1"),
                                pseudo_move(pos, "f3f6"), pseudo_move(pos, "d5e6"), make_move(7, 15, QUIET)};
    for (const Move table_move : table_moves) {
      const std::string table = move_text(table_move);
      MoveList reference;
      generate_moves(pos, reference);
      ScoreList reference_scores{};
      for (uint64_t i = 0; i < reference.count; i++)
        reference_scores[i] = score_move(s, pos, reference[i], table_move, ply);
      MoveList list;
      generate_moves(pos, list);
      ScoreList scores{};
      bool staged = score_moves(s, pos, list, scores, table_move, ply);
      for (uint64_t i = 0; i < list.count; i++) {
        pick_best(reference, reference_scores, i);
        pick_next_move(s, pos, list, scores, i, staged, ply);
        ASSERT_EQ(list[i], reference[i]) << table << " staged " << staged_scoring << " pick " << i;
        ASSERT_EQ(scores[i], reference_scores[i]) << table << " pick " << i;
      }
    }
  }
}

TEST(ScoreMove, CaptureHistoryValues) {
  SettingsGuard guard;
  search_settings().capturehistory = true;
  SearchSetup setup("4k3/8/4p3/3n4/8/1B6/8/4K3 w - - 0 1");
  Searcher s = setup.searcher();
  const Move bxd5 = move_of(setup.position, "b3d5");
  (*s.memory.capture_history)[make_piece(WHITE, BISHOP)][to_sq(bxd5)][KNIGHT] = -801;
  // 8 x 320 + (-801 / 8 = -100), and the exchange loses.
  EXPECT_EQ(score_move(s, setup.position, bxd5, NO_MOVE, 0), 2560 - 100 + BAD_CAPTURE_SCORE);
}

TEST(History, GravityAndBonus) {
  struct Case {
    int32_t h, bonus, rewarded, penalised;
  };
  const Case cases[] = {
      {16384, 1600, 16384, 16384 - 1600 - 1600},
      {-16384, 1600, -16384 + 1600 + 1600, -16384},
      {0, 1600, 1600, -1600},
      {8000, 1000, 8512, 6512},
      {-8000, 1000, -6512, -8512},
      {16383, 1600, 16384, 13184},
  };
  for (const Case& c : cases) {
    HistoryEntry r = static_cast<HistoryEntry>(c.h), p = static_cast<HistoryEntry>(c.h);
    history_reward(r, c.bonus);
    history_penalty(p, c.bonus);
    EXPECT_EQ(r, c.rewarded) << c.h << " " << c.bonus;
    EXPECT_EQ(p, c.penalised) << c.h << " " << c.bonus;
  }
  EXPECT_EQ(history_bonus(100, 3), 300);
  EXPECT_EQ(history_bonus(100, 17), 1600);
  EXPECT_EQ(history_bonus(150, 10), 1500);
  EXPECT_EQ(history_bonus(0, 3), 9);
  EXPECT_EQ(history_bonus(0, 35), 1200);
}

// The tables hold 16-bit entries: from every value within the gravity's
// bounds, every bonus a cutoff can give lands within the bounds again, with
// the value the same update gives in 32 bits.
TEST(History, SixteenBitEntriesHoldEveryUpdate) {
  for (int32_t bonus = 0; bonus <= std::max(HISTORY_BONUS_MAX, HISTORY_BONUS_SQUARED_MAX); bonus++) {
    for (int32_t h = -HISTORY_LIMIT; h <= HISTORY_LIMIT; h++) {
      const int32_t wide_reward = h + bonus - h * bonus / HISTORY_LIMIT;
      const int32_t wide_penalty = h - bonus - h * bonus / HISTORY_LIMIT;
      HistoryEntry r = static_cast<HistoryEntry>(h), p = static_cast<HistoryEntry>(h);
      history_reward(r, bonus);
      history_penalty(p, bonus);
      if (r != wide_reward || p != wide_penalty || std::abs(wide_reward) > HISTORY_LIMIT ||
          std::abs(wide_penalty) > HISTORY_LIMIT)
        FAIL() << "h " << h << " bonus " << bonus << ": " << wide_reward << " " << wide_penalty;
    }
  }
}

TEST(PickNextMove, HighestFirstTiesToTheEarlier) {
  MoveList list;
  ScoreList scores{};
  const int32_t given[] = {5, 9, 9, 1, 9};
  for (int i = 0; i < 5; i++) {
    list.push(static_cast<Move>(100 + i));
    scores[i] = given[i];
  }
  const Move expected[] = {101, 102, 104, 100, 103};
  for (uint64_t i = 0; i < 5; i++) {
    pick_best(list, scores, i);
    EXPECT_EQ(list[i], expected[i]) << i;
  }
}

TEST(PickNextMove, StagedScoresQuietsWhenOnlyWeakerMovesRemain) {
  SettingsGuard guard;
  search_settings().staged = true;
  SearchSetup setup("4k3/8/8/3n4/8/1B6/8/4K3 w - - 0 1");
  Searcher s = setup.searcher();
  const Position& pos = setup.position;
  MoveList list;
  generate_moves(pos, list);
  const Move capture = move_of(pos, "b3d5"), killer = move_of(pos, "e1d1"), good = move_of(pos, "e1f1");
  s.plies->killers[3] = {killer, NO_MOVE};
  (*s.memory.main_history)[WHITE][from_sq(good)][to_sq(good)] = 50;
  ScoreList scores{};
  bool staged = score_moves(s, pos, list, scores, NO_MOVE, 3);
  ASSERT_TRUE(staged);
  for (uint64_t i = 0; i < list.count; i++) {
    if (list[i] == capture || list[i] == killer)
      EXPECT_NE(scores[i], UNSCORED);
    else
      EXPECT_EQ(scores[i], UNSCORED);
  }
  // The history changes after generation: the lazy score sees the new value.
  (*s.memory.main_history)[WHITE][from_sq(good)][to_sq(good)] = 70;
  pick_next_move(s, pos, list, scores, 0, staged, 3);
  EXPECT_EQ(list[0], capture);
  EXPECT_TRUE(staged);
  pick_next_move(s, pos, list, scores, 1, staged, 3);
  EXPECT_EQ(list[1], killer);
  EXPECT_TRUE(staged);
  pick_next_move(s, pos, list, scores, 2, staged, 3);
  EXPECT_FALSE(staged);
  EXPECT_EQ(list[2], good);
  EXPECT_EQ(scores[2], 70);
  for (uint64_t i = 3; i < list.count; i++) EXPECT_EQ(scores[i], 0);
}

TEST(UpdateQuietStats, KillersCountermoveAndHistories) {
  SearchSetup setup("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  Searcher s = setup.searcher();
  const Position& pos = setup.position;
  const Move e4 = move_of(pos, "e2e4"), d4 = move_of(pos, "d2d4"), nf3 = move_of(pos, "g1f3");
  const int ply = 1;
  const PlyMove prev{make_piece(BLACK, PAWN), 36};
  s.plies->ply_moves[0] = prev;
  const Move tried[] = {d4, nf3};
  update_quiet_stats(s, pos, e4, 4, ply, tried, 2);
  EXPECT_EQ(s.plies->killers[ply][0], e4);
  EXPECT_EQ(s.plies->killers[ply][1], NO_MOVE);
  EXPECT_EQ((*s.memory.main_history)[WHITE][from_sq(e4)][to_sq(e4)], 400);
  EXPECT_EQ((*s.memory.main_history)[WHITE][from_sq(d4)][to_sq(d4)], -400);
  EXPECT_EQ((*s.memory.main_history)[WHITE][from_sq(nf3)][to_sq(nf3)], -400);
  EXPECT_EQ((*s.memory.countermoves)[prev.piece][prev.to], e4);
  const auto& row = (*s.memory.continuation_history)[prev.piece][prev.to];
  EXPECT_EQ(row[make_piece(WHITE, PAWN)][to_sq(e4)], 400);
  EXPECT_EQ(row[make_piece(WHITE, KNIGHT)][to_sq(nf3)], -400);

  // The same killer again changes nothing; a new one pushes it to the second slot.
  update_quiet_stats(s, pos, e4, 1, ply, nullptr, 0);
  EXPECT_EQ(s.plies->killers[ply][1], NO_MOVE);
  update_quiet_stats(s, pos, d4, 1, ply, nullptr, 0);
  EXPECT_EQ(s.plies->killers[ply][0], d4);
  EXPECT_EQ(s.plies->killers[ply][1], e4);

  // At the root there is no previous move: no countermove, no continuation.
  update_quiet_stats(s, pos, nf3, 2, 0, nullptr, 0);
  EXPECT_EQ((*s.memory.countermoves)[prev.piece][prev.to], d4);
}

TEST(UpdateCaptureHistory, RewardsTheCutoffAndPenalisesEarlierCaptures) {
  SettingsGuard guard;
  search_settings().capturehistory = true;
  SearchSetup setup("4k3/8/8/3n4/2P5/5B2/8/4K3 w - - 0 1");
  Searcher s = setup.searcher();
  const Position& pos = setup.position;
  const Move bxd5 = move_of(pos, "f3d5"), cxd5 = move_of(pos, "c4d5"), quiet = move_of(pos, "e1d1");
  update_capture_history(s, pos, cxd5, 5, &bxd5, 1);
  EXPECT_EQ((*s.memory.capture_history)[make_piece(WHITE, PAWN)][to_sq(cxd5)][KNIGHT], 25);
  EXPECT_EQ((*s.memory.capture_history)[make_piece(WHITE, BISHOP)][to_sq(bxd5)][KNIGHT], -25);
  // A quiet cutoff still penalises the captures tried before it; depth 40 caps the bonus at 1200.
  update_capture_history(s, pos, quiet, 40, &bxd5, 1);
  EXPECT_EQ((*s.memory.capture_history)[make_piece(WHITE, BISHOP)][to_sq(bxd5)][KNIGHT], -25 - 1200 - (-25 * 1200 / 16384));
}

}  // namespace
}  // namespace tevo
