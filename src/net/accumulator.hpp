// First-layer sums of the network (one array per perspective), their refresh
// and incremental update, and the output layer.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "net/network.hpp"
#include "position/position.hpp"
#include "types/move.hpp"
#include "types/score.hpp"

namespace tevo {

// The 512 pre-activation sums of one perspective.
using HiddenSums = std::array<int16_t, HIDDEN_SIZE>;

// Both perspectives' sums, white's first. All arithmetic on them wraps in 16 bits.
struct alignas(64) Accumulator {
  std::array<HiddenSums, 2> values{};

  HiddenSums& operator[](Colour perspective) { return values[perspective]; }
  const HiddenSums& operator[](Colour perspective) const { return values[perspective]; }
};

// One accumulator per ply 0..MAX_PLY-1; empty when no network is in use.
struct AccumulatorStack {
  std::vector<Accumulator> entries;

  bool empty() const { return entries.empty(); }
  Accumulator& operator[](int ply) { return entries[static_cast<size_t>(ply)]; }
  const Accumulator& operator[](int ply) const { return entries[static_cast<size_t>(ply)]; }
};

// MAX_PLY zeroed accumulators when with_network, else an empty stack.
AccumulatorStack make_accumulator_stack(bool with_network);

// A perspective's king bucket and whether its board is mirrored left to right.
struct KingBucket {
  uint32_t bucket = 0;
  bool mirrored = false;
};

// Bucket and mirror of perspective p whose own king stands on king_square,
// for a network with 1, 2 or 4 king buckets.
KingBucket king_bucket(uint32_t king_buckets, Colour perspective, Square king_square);

// Bucket and mirror of perspective p in this position.
KingBucket king_bucket(const Network& net, const Position& pos, Colour perspective);

// Square s as seen from perspective p: flipped vertically for black, then
// mirrored when the perspective is mirrored.
constexpr Square view_square(Square s, Colour perspective, bool mirrored) {
  return (perspective == BLACK ? s ^ 56 : s) ^ (mirrored ? 7 : 0);
}

// Input index 0..767 of a piece of colour c and kind t on s for perspective p.
constexpr uint32_t feature_index(Colour perspective, bool mirrored, Colour c, PieceKind t, Square s) {
  return (c != perspective ? 384 : 0) + t * 64 + view_square(s, perspective, mirrored);
}

// Output bucket for n occupied squares (kings included).
constexpr uint32_t output_bucket(uint32_t output_buckets, int piece_count) {
  uint32_t over = piece_count > 2 ? static_cast<uint32_t>(piece_count - 2) : 0;
  uint32_t bucket = over / (32 / output_buckets);
  return bucket < output_buckets - 1 ? bucket : output_buckets - 1;
}

// destination = biases + the weight row of every piece, for perspective p.
void refresh_perspective(const Network& net, const Position& pos, Colour perspective, HiddenSums& destination);

// Both perspectives of one accumulator from scratch, white first.
void refresh_accumulator(const Network& net, const Position& pos, Accumulator& acc);

// Refreshes entry 0 from the root position.
void refresh_root(AccumulatorStack& stack, const Network& net, const Position& root);

// Writes entry ply + 1 from entry ply for the move (0 = null move) that led
// from `before` to `after`; refreshes a perspective whose king bucket or mirror
// changes. Needs ply + 1 < MAX_PLY.
void update_accumulators(AccumulatorStack& stack, const Network& net, int ply, const Position& before, Move m,
                         const Position& after);

// The raw score for the side to move: exact integer arithmetic.
int64_t network_output(const Network& net, const Accumulator& acc, Colour side_to_move, int piece_count);

// raw x netscale / 100, truncated toward zero, clamped to +-EVAL_LIMIT.
int32_t scale_network_score(int64_t raw, int32_t netscale);

// Score of a position from scratch, for the side to move.
int32_t network_evaluate(const Network& net, const Position& pos, int32_t netscale);

}  // namespace tevo
