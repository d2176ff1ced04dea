/*
 * Pins the arithmetic by which the search learns how far the static evaluation is off and adds
 * that back. Entries count 1/256 centipawn: update_correction moves them toward the gap between
 * searched and raw score, and apply_correction turns their weighted average into an offset. The
 * tests write and read a Searcher's tables directly, first around each function alone, then
 * through static_eval_for_node, and last around pvs calls that must or must not teach.
 */
#include <gtest/gtest.h>

#include "search/correction.hpp"
#include "search/pvs.hpp"
#include "search_fixture.hpp"
#include "settings_guard.hpp"

namespace tevo {
namespace {

using testing::fen;
using testing::SearchSetup;
using testing::SettingsGuard;

constexpr const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Returns a reference, so a test can plant a value as well as read one. The mask takes the low
// bits of the key, which relies on CORRECTION_SIZE being a power of two; positions that agree in
// those bits and in the side to move share an entry.
int32_t& pawn_entry(Searcher& s, const Position& pos) {
  return (*s.memory.pawn_correction)[pos.side_to_move][pos.pawn_key & (CORRECTION_SIZE - 1)];
}

TEST(PieceSetHash, KnownValuesAndPawnsLeftOut) {
  const Position start = fen(START);
  EXPECT_EQ(piece_set_hash(start, WHITE), 0x9d9eb9f467e1d696ull);
  EXPECT_EQ(piece_set_hash(start, BLACK), 0x11dec403c0cf1958ull);
  // Only kings: knights, bishops, rooks and queens empty.
  EXPECT_EQ(piece_set_hash(fen("4k3/8/8/8/8/8/8/4K3 w - - 0 1"), WHITE), 0x4bec79a76091a8ceull);
  // Pawn moves leave the hash alone, piece moves change it.
  const Position after_e4 = make_move(start, testing::move_of(start, "e2e4"));
  EXPECT_EQ(piece_set_hash(after_e4, WHITE), piece_set_hash(start, WHITE));
  const Position after_nf3 = make_move(start, testing::move_of(start, "g1f3"));
  EXPECT_NE(piece_set_hash(after_nf3, WHITE), piece_set_hash(start, WHITE));
  // Each colour is hashed on its own, so a white knight move must leave black's hash as it was.
  EXPECT_EQ(piece_set_hash(after_nf3, BLACK), piece_set_hash(start, BLACK));
}

TEST(ApplyCorrection, ZeroTablesStillClamp) {
  SearchSetup setup(START);
  Searcher s = setup.searcher();
  EXPECT_EQ(apply_correction(s, setup.position, 123, 0), 123);
  EXPECT_EQ(apply_correction(s, setup.position, 30500, 0), 29999);
  EXPECT_EQ(apply_correction(s, setup.position, -30500, 0), -29999);
  // The clamp belongs to the correction step: with the option off, the same 30500 comes back
  // untouched.
  s.options.correction = false;
  EXPECT_EQ(apply_correction(s, setup.position, 30500, 0), 30500);
}

TEST(ApplyCorrection, WeightedAverageOfTheEntries) {
  SettingsGuard guard;
  search_settings().corrlast = true;
  SearchSetup setup(START);
  Searcher s = setup.searcher();
  const Position& pos = setup.position;
  pawn_entry(s, pos) = 2560;  // 10 cp
  (*s.piece_correction)[WHITE][WHITE][piece_set_hash(pos, WHITE) & (CORRECTION_SIZE - 1)] = 1280;
  (*s.piece_correction)[WHITE][BLACK][piece_set_hash(pos, BLACK) & (CORRECTION_SIZE - 1)] = -3840;
  // (2 x 2560 + 1280 - 3840) / 4 = 640 -> 2 cp
  EXPECT_EQ(apply_correction(s, pos, 100, 0), 102);
  // The last-move entry joins when the previous move exists.
  s.plies->ply_moves[0] = {make_piece(BLACK, PAWN), 36};
  (*s.last_move_correction)[WHITE][make_piece(BLACK, PAWN)][36] = 25600;
  // (2560 + 25600) / 5 = 5632 -> 22 cp
  EXPECT_EQ(apply_correction(s, pos, 100, 1), 122);
  // The planted last-move entry is still in the table, but ply 0 has no previous move to select
  // it, so the divisor is 4 again.
  EXPECT_EQ(apply_correction(s, pos, 100, 0), 102);
  // Truncation toward zero on both divisions.
  pawn_entry(s, pos) = -700;
  (*s.piece_correction)[WHITE][WHITE][piece_set_hash(pos, WHITE) & (CORRECTION_SIZE - 1)] = 0;
  (*s.piece_correction)[WHITE][BLACK][piece_set_hash(pos, BLACK) & (CORRECTION_SIZE - 1)] = 0;
  // Rounding down instead would give -2 and a result of 98.
  EXPECT_EQ(apply_correction(s, pos, 100, 0), 99);  // -1400 / 4 = -350 -> -1
}

TEST(UpdateCorrection, MovesTowardTheSearchedScore) {
  SettingsGuard guard;
  search_settings().corrpieces = false;
  SearchSetup setup(START);
  Searcher s = setup.searcher();
  const Position& pos = setup.position;
  // The new entry is (old x (256 - weight) + diff x 256 x weight) / 256, with weight depth + 1 up
  // to 16. From 0 this gives 1000 x 16 = 16000.
  update_correction(s, pos, 0, 5000, 15, 0);  // diff clamped to 1000, weight 16
  EXPECT_EQ(pawn_entry(s, pos), 16000);
  update_correction(s, pos, 0, 5000, 15, 0);  // 31000 clamped
  EXPECT_EQ(pawn_entry(s, pos), 16384);
  // The old entry fades by 240/256 to 15360 and the clamped diff takes off 16000, leaving -640:
  // one deep result can turn the sign of a full entry.
  update_correction(s, pos, 0, -1000, 100, 0);  // weight stays 16
  EXPECT_EQ(pawn_entry(s, pos), (16384 * 240 - 1000 * 16 * 256) / 256);
  pawn_entry(s, pos) = 0;
  update_correction(s, pos, 40, 30, 2, 0);  // diff -10, weight 3: -7680 / 256
  EXPECT_EQ(pawn_entry(s, pos), -30);
  // The other side to move has an entry of its own.
  Position black = pos;
  // Only the side changes; the copied pawn_key still picks the same slot, so a 0 here shows that
  // the sides are kept apart.
  black.side_to_move = BLACK;
  EXPECT_EQ(pawn_entry(s, black), 0);
}

TEST(StaticEvalForNode, TableScoreRefinesTheEvaluation) {
  struct Case {
    Bound bound;
    int32_t score;
    bool tteval;
    int32_t expected;
  };
  // Against the stored evaluation of 50, an upper bound may only lower the value and a lower bound
  // only raise it, while an exact score replaces it either way. The exact 30000 is ignored
  // although -29999 is taken, so scores from 30000 up never pose as an evaluation. The last case
  // has the option off.
  const Case cases[] = {
      {BOUND_UPPER, 30, true, 30},     {BOUND_UPPER, 80, true, 50},   {BOUND_LOWER, 80, true, 80},
      {BOUND_LOWER, 30, true, 50},     {BOUND_EXACT, 10, true, 10},   {BOUND_EXACT, 30000, true, 50},
      {BOUND_EXACT, -29999, true, -29999}, {BOUND_EXACT, 10, false, 50},
  };
  for (const Case& c : cases) {
    SearchSetup setup(START);
    Searcher s = setup.searcher();
    s.options.tteval = c.tteval;
    const TtHit hit{NO_MOVE, c.score, 50, 3, c.bound};
    const NodeEval e = static_eval_for_node(s, setup.position, 0, hit);
    EXPECT_EQ(e.raw, 50);  // the stored evaluation
    EXPECT_EQ(e.scaled, 50);
    EXPECT_EQ(e.eval, c.expected) << int(c.bound) << " " << c.score;
  }
}

TEST(StaticEvalForNode, RawFromTheNetworkWithoutAHit) {
  SearchSetup setup(START, testing::small_random_network());
  Searcher s = setup.searcher();
  // The accumulators must match the position before the node is evaluated; the expected value
  // comes from network_evaluate, which is not handed them.
  refresh_root(s.accumulators, *s.network, setup.position);
  const NodeEval e = static_eval_for_node(s, setup.position, 0, std::nullopt);
  EXPECT_EQ(e.raw, network_evaluate(*s.network, setup.position, setup.eval.netscale));
}

// Positions without pawns: in these searches the root is the only node with
// white to move that updates the pawn table's entry 0.
TEST(CorrectionInSearch, CaptureFailHighLeavesTablesAlone) {
  // White wins a queen: the root fails high by a capture.
  SearchSetup setup("4k3/8/8/3q4/8/8/3R4/4K3 w - - 0 1");
  Searcher s = setup.searcher();
  // Beta is 100, far below the worth of a queen, so taking on d5 is enough to fail high.
  const int32_t score = pvs(s, setup.position, -1000, 100, 2, 0, false, false, false);
  EXPECT_GE(score, 100);
  EXPECT_EQ(pawn_entry(s, setup.position), 0);
}

TEST(CorrectionInSearch, QuietBestMoveTeaches) {
  SearchSetup setup("4k3/8/8/8/8/8/3R4/4K3 w - - 0 1");
  Searcher s = setup.searcher();
  const int32_t raw = evaluate(setup.position, setup.eval);
  const int32_t score = pvs(s, setup.position, -SCORE_INFINITE, SCORE_INFINITE, 1, 0, false, false, false);
  // With equal scores the diff would be 0, and the check below would pass even if nothing had been
  // learned.
  ASSERT_NE(score, raw);
  // Depth 1 gives weight 2, and from an empty entry the 256 cancels out, leaving twice the clamped
  // diff.
  EXPECT_EQ(pawn_entry(s, setup.position), std::clamp(score - raw, -1000, 1000) * 2);
}

}  // namespace
}  // namespace tevo
