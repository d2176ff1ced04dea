// First-layer sums of the network (one array per perspective), their refresh
// and incremental update, and the output layer.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "net/features.hpp"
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

// Bucket and mirror of perspective p in this position.
KingBucket king_bucket(const Network& net, const Position& pos, Colour perspective);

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

// Score of a position from scratch, for the side to move.
int32_t network_evaluate(const Network& net, const Position& pos, int32_t netscale);

}  // namespace tevo
