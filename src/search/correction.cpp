/*
 * Turns a raw evaluation into the one the search uses, and learns from how far that was from the
 * searched result. static_eval_for_node takes the raw value, scales it, adds the correction and
 * then lets a stored search score tighten it. update_correction later moves the same table entries
 * that apply_correction read, since both find them through entries_of. Entries hold errors
 * multiplied by CORRECTION_GRAIN, which keeps fractions that whole scores would lose.
 */
#include "search/correction.hpp"

#include <algorithm>

#include "eval/evaluate.hpp"
#include "search/tuning.hpp"

namespace tevo {

namespace {

constexpr uint64_t HASH_MULTIPLIER = 0xFF51AFD7ED558CCDull;
constexpr uint64_t WHITE_SEED = 0x9E3779B97F4A7C15ull;
// The seeds differ in the lowest bit, so the same squares occupied by white or by black hash
// differently.
constexpr uint64_t BLACK_SEED = 0x9E3779B97F4A7C14ull;

// The table entries a position reads; null where a table is absent or unused.
struct CorrectionEntries {
  // Never null, unlike the others, so it is read without a test.
  int32_t* pawn;
  int32_t* piece_white = nullptr;
  int32_t* piece_black = nullptr;
  int32_t* last_move = nullptr;
};

CorrectionEntries entries_of(const Searcher& s, const Position& pos, int ply) {
  const Colour us = pos.side_to_move;
  // The mask keeps the index inside the table; different pawn structures may share an entry.
  CorrectionEntries e{&(*s.memory.pawn_correction)[us][pos.pawn_key & (CORRECTION_SIZE - 1)]};
  if (s.piece_correction) {
    // The first index is the side to move, the second the colour whose pieces are hashed.
    auto& side = (*s.piece_correction)[us];
    e.piece_white = &side[WHITE][piece_set_hash(pos, WHITE) & (CORRECTION_SIZE - 1)];
    e.piece_black = &side[BLACK][piece_set_hash(pos, BLACK) & (CORRECTION_SIZE - 1)];
  }
  if (s.last_move_correction) {
    // At ply 0 there is no earlier move to look up, and an EMPTY piece marks a ply whose move
    // gives no entry.
    if (const PlyMove* prev = ply > 0 && s.plies->ply_moves[ply - 1].piece != EMPTY ? &s.plies->ply_moves[ply - 1]
                                                                                     : nullptr)
      e.last_move = &(*s.last_move_correction)[us][prev->piece][prev->to];
  }
  return e;
}

// An exponential moving average: the entry keeps (CORRECTION_GRAIN - weight)
// parts of itself and takes weight parts of the new error.
void move_toward(int32_t* entry, int32_t diff, int32_t weight) {
  // With entry 0, diff 10 and weight 4 the new entry is 40; repeated errors of 10 pull it toward
  // 10 * CORRECTION_GRAIN, unless the limit stops it first.
  if (!entry) return;
  *entry = std::clamp((*entry * (CORRECTION_GRAIN - weight) + diff * weight * CORRECTION_GRAIN) / CORRECTION_GRAIN,
                      -CORRECTION_LIMIT, CORRECTION_LIMIT);
}

}  // namespace

uint64_t piece_set_hash(const Position& pos, Colour c) {
  const Bitboard mine = pos.colours[c];
  uint64_t h = ((mine & pos.pieces[KNIGHT]) ^ (c == WHITE ? WHITE_SEED : BLACK_SEED)) * HASH_MULTIPLIER;
  for (PieceKind k : {BISHOP, ROOK, QUEEN, KING}) {
    const uint64_t x = mine & pos.pieces[k];
    // Multiplying between kinds makes the result depend on which kind stands where: swapping a
    // bishop and a rook changes the hash.
    h = (h ^ x ^ (h >> 29)) * HASH_MULTIPLIER;
  }
  return h ^ (h >> 29);
}

void prefetch_correction(const Searcher& s, const Position& pos) {
  if (!s.options.correction) return;
  const Colour us = pos.side_to_move;
  // These indexes must match those in entries_of, or the wrong memory is fetched.
  __builtin_prefetch(&(*s.memory.pawn_correction)[us][pos.pawn_key & (CORRECTION_SIZE - 1)]);
  if (s.piece_correction) {
    auto& side = (*s.piece_correction)[us];
    __builtin_prefetch(&side[WHITE][piece_set_hash(pos, WHITE) & (CORRECTION_SIZE - 1)]);
    __builtin_prefetch(&side[BLACK][piece_set_hash(pos, BLACK) & (CORRECTION_SIZE - 1)]);
  }
}

int32_t raw_evaluation(const Searcher& s, const Position& pos, int ply, const std::optional<TtHit>& hit) {
  // The stored value is the raw one, so scaling and correction are still to be applied by the
  // caller.
  if (hit) return hit->eval;
  if (s.network)
    return scale_network_score(network_output(*s.network, s.accumulators[ply], pos.side_to_move, popcount(pos.occupied())),
                               s.eval->netscale);
  return evaluate(pos, *s.eval);
}

int32_t apply_correction(const Searcher& s, const Position& pos, int32_t value, int ply) {
  if (!s.options.correction) return value;
  const CorrectionEntries e = entries_of(s, pos, ply);
  // The pawn structure is the surest guide, so its entry counts double.
  int32_t sum = PAWN_CORRECTION_WEIGHT * *e.pawn;
  // Both piece pointers are set together, so testing one covers the other.
  if (e.piece_white) sum += *e.piece_white + *e.piece_black;
  if (e.last_move) sum += *e.last_move;
  // The average over the weights of the entries read, each case dividing by
  // a constant (a multiplication) rather than by a counted weight.
  constexpr int32_t W = PAWN_CORRECTION_WEIGHT;
  // The divisor is the sum of the weights read: if all four entries equal e, the sum is (W + 3) *
  // e and the value shifts by e / CORRECTION_GRAIN, truncated toward zero.
  if (e.piece_white)
    value += e.last_move ? sum / (W + 3) / CORRECTION_GRAIN : sum / (W + 2) / CORRECTION_GRAIN;
  else
    value += e.last_move ? sum / (W + 1) / CORRECTION_GRAIN : sum / W / CORRECTION_GRAIN;
  return std::clamp(value, -CORRECTED_LIMIT, CORRECTED_LIMIT);
}

void update_correction(Searcher& s, const Position& pos, int32_t scaled, int32_t best, int32_t depth, int ply) {
  // Deeper results are surer and weigh more; one wild score cannot swamp an entry.
  const int32_t diff = std::clamp(best - scaled, -CORRECTION_MAX_ERROR, CORRECTION_MAX_ERROR);
  // The added 1 gives a depth 0 result some weight.
  const int32_t weight = std::min(depth + 1, CORRECTION_MAX_WEIGHT);
  const CorrectionEntries e = entries_of(s, pos, ply);
  move_toward(e.pawn, diff, weight);
  move_toward(e.piece_white, diff, weight);
  move_toward(e.piece_black, diff, weight);
  move_toward(e.last_move, diff, weight);
}

NodeEval static_eval_for_node(const Searcher& s, const Position& pos, int ply, const std::optional<TtHit>& hit) {
  NodeEval r;
  r.raw = raw_evaluation(s, pos, ply, hit);
  // Raw is kept apart because the scaling depends on this position, and a later hit has to scale
  // it anew.
  r.scaled = fifty_scale(pos, *s.eval, r.raw);
  r.eval = apply_correction(s, pos, r.scaled, ply);
  // A bound only moves the evaluation in the direction it proves: with 50, an upper bound of 30
  // gives 30, while a lower bound of 30 leaves 50. Scores outside the corrected range are ignored.
  if (s.options.tteval && hit && hit->score >= -CORRECTED_LIMIT && hit->score <= CORRECTED_LIMIT) {
    if (hit->bound == BOUND_UPPER)
      r.eval = std::min(r.eval, hit->score);
    else if (hit->bound == BOUND_LOWER)
      r.eval = std::max(r.eval, hit->score);
    else if (hit->bound == BOUND_EXACT)
      r.eval = hit->score;
  }
  return r;
}

}  // namespace tevo
