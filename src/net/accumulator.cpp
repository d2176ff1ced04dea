// Accumulator refresh and incremental update, and the output layer.
#include "net/accumulator.hpp"

#include "net/simd.hpp"

namespace tevo {

AccumulatorStack make_accumulator_stack(bool with_network) {
  AccumulatorStack stack;
  // Left empty, the stack turns refresh_root and update_accumulators into no-ops, so their callers
  // need no test of their own.
  if (with_network) stack.entries.resize(MAX_PLY);
  return stack;
}

KingBucket king_bucket(const Network& net, const Position& pos, Colour perspective) {
  // With one bucket the king's square does not matter, so it is not looked up, and the board is
  // never mirrored.
  if (net.king_buckets <= 1) return KingBucket{};
  return king_bucket(net.king_buckets, perspective, king_square(pos, perspective));
}

void refresh_perspective(const Network& net, const Position& pos, Colour perspective, HiddenSums& destination) {
  KingBucket kb = king_bucket(net, pos, perspective);
  // One row per piece and one piece per square, so 64 entries are enough for any board.
  const int16_t* rows[64];
  int count = 0;
  for (Colour c : {WHITE, BLACK})
    for (PieceKind t = PAWN; t <= KING; ++t)
      for (Bitboard b = pos.pieces_of(c, t); b;) {
        Square s = pop_lsb(b);
        rows[count++] = net.feature_row(kb.bucket, feature_index(perspective, kb.mirrored, c, t, s));
      }
  sum_rows(destination.data(), net.feature_biases.data(), rows, count);
}

void refresh_accumulator(const Network& net, const Position& pos, Accumulator& acc) {
  refresh_perspective(net, pos, WHITE, acc[WHITE]);
  refresh_perspective(net, pos, BLACK, acc[BLACK]);
}

// Must run before the first update at ply 0, which reads entry 0 as its parent.
void refresh_root(AccumulatorStack& stack, const Network& net, const Position& root) {
  if (stack.empty()) return;
  refresh_accumulator(net, root, stack[0]);
}

namespace {

// The features a move adds and removes, by colour, kind and square.
struct FeatureChange {
  Colour colour;
  PieceKind kind;
  Square square;
};
// Two slots each are enough: castling fills all four, a capture uses one add and two subs, and a
// quiet move or plain promotion one of each.
struct MoveFeatures {
  FeatureChange add[2];
  FeatureChange sub[2];
  int adds = 0;
  int subs = 0;
};

// Needs the position before the move, where the moving piece still stands on its from square and a
// captured one on its to square. A capturing promotion adds the new piece on to and removes both
// the pawn on from and the victim on to.
MoveFeatures move_features(const Position& before, Move m) {
  const Square from = from_sq(m), to = to_sq(m);
  const uint32_t flag = flags_of(m);
  const Colour c = before.side_to_move;
  const PieceKind t = kind_of(before.board[from]);
  MoveFeatures f;
  f.add[f.adds++] = {c, is_promotion(m) ? promotion_kind(m) : t, to};
  f.sub[f.subs++] = {c, t, from};
  const Square back = c == WHITE ? 0 : 56;  // a1 or a8
  if (flag == KING_CASTLE) {
    f.add[f.adds++] = {c, ROOK, back + 5};
    // The king's step is already in the first two entries, so only the rook is left: for white
    // from 7 to 5.
    f.sub[f.subs++] = {c, ROOK, back + 7};
  } else if (flag == QUEEN_CASTLE) {
    f.add[f.adds++] = {c, ROOK, back + 3};
    f.sub[f.subs++] = {c, ROOK, back};
  } else if (flag == EN_PASSANT) {
    // Kept apart from other captures because the square moved to is empty: a white pawn landing on
    // 43 takes the pawn on 35.
    f.sub[f.subs++] = {c ^ 1, PAWN, c == WHITE ? to - 8 : to + 8};
  } else if (is_capture(m)) {
    f.sub[f.subs++] = {c ^ 1, kind_of(before.board[to]), to};
  }
  return f;
}

// child = parent + the rows row_of gives for the added features - those of
// the removed ones, in one pass.
template <typename Changes, typename RowOf>
void apply_rows(const MoveFeatures& f, RowOf row_of, const HiddenSums& parent, HiddenSums& child) {
  Changes changes;
  for (int i = 0; i < f.adds; i++) changes.add[changes.adds++] = row_of(f.add[i]);
  for (int i = 0; i < f.subs; i++) changes.sub[changes.subs++] = row_of(f.sub[i]);
  apply_row_changes(child.data(), parent.data(), changes);
}

// One perspective's update for a move, from the 8-bit rows when the network
// keeps them.
void apply_move_features(const Network& net, const MoveFeatures& f, Colour p, KingBucket kb,
                         const HiddenSums& parent, HiddenSums& child) {
  // The mirror and the bucket must be the ones the parent's sums were built with, or the
  // subtracted rows would not cancel those added earlier.
  auto index = [&](const FeatureChange& x) { return feature_index(p, kb.mirrored, x.colour, x.kind, x.square); };
  if (!net.narrow_feature_weights.empty())
    apply_rows<NarrowRowChanges>(
        f, [&](const FeatureChange& x) { return net.narrow_feature_row(kb.bucket, index(x)); }, parent, child);
  else
    apply_rows<RowChanges>(
        f, [&](const FeatureChange& x) { return net.feature_row(kb.bucket, index(x)); }, parent, child);
}

// Both perspectives' rows for a move, then one pass over both: the two
// perspectives' sums lie one after the other.
static_assert(sizeof(Accumulator) == 2 * sizeof(HiddenSums));
template <typename Rows, typename RowOf>
void apply_both(const MoveFeatures& f, const KingBucket (&kb)[2], RowOf row_of, const Accumulator& parent,
                Accumulator& child) {
  Rows rows;
  // The sides are filled by colour index, the same order in which Accumulator stores its sums,
  // because the single pass below relies on that match.
  for (Colour p : {WHITE, BLACK}) {
    auto& side = rows.side[p];
    for (int i = 0; i < f.adds; i++) side.add[side.adds++] = row_of(p, kb[p], f.add[i]);
    for (int i = 0; i < f.subs; i++) side.sub[side.subs++] = row_of(p, kb[p], f.sub[i]);
  }
  apply_move_rows(child[WHITE].data(), parent[WHITE].data(), rows);
}

}  // namespace

// Entry ply must already hold the sums for `before`. It is only read, so every sibling move can
// start from it, and going back a ply needs no work.
void update_accumulators(AccumulatorStack& stack, const Network& net, int ply, const Position& before, Move m,
                         const Position& after) {
  if (stack.empty()) return;
  const Accumulator& parent = stack[ply];
  Accumulator& child = stack[ply + 1];
  // A null move shifts no piece, and the sums are kept by colour rather than by side to move, so a
  // copy is exact. This comes before move_features, which would take squares from a move that has
  // none.
  if (m == NO_MOVE) {
    child = parent;
    return;
  }
  const MoveFeatures features = move_features(before, m);
  const KingBucket kb[2] = {king_bucket(net, before, WHITE), king_bucket(net, before, BLACK)};
  // A king that moves into another bucket or mirror changes every input of
  // its own perspective: that one is computed again from the new position.
  const Colour c = before.side_to_move;
  // Castling from 4 to 2 drops the mirror and so forces a refresh. From 4 to 6 the mirror stays;
  // with two buckets the bucket stays 0 as well and the update is incremental, but with four it
  // goes from 1 to 0 and refreshes.
  if (net.king_buckets > 1 && kind_of(before.board[from_sq(m)]) == KING &&
      king_bucket(net.king_buckets, c, to_sq(m)) != kb[c]) {
    refresh_perspective(net, after, c, child[c]);
    // The other side's king has not moved, so its bucket and mirror from `before` still hold and
    // the cheap update is enough.
    apply_move_features(net, features, c ^ 1, kb[c ^ 1], parent[c ^ 1], child[c ^ 1]);
    return;
  }
  auto index = [](Colour p, KingBucket k, const FeatureChange& x) {
    return feature_index(p, k.mirrored, x.colour, x.kind, x.square);
  };
  if (!net.narrow_feature_weights.empty())
    apply_both<NarrowMoveRows>(
        features, kb,
        [&](Colour p, KingBucket k, const FeatureChange& x) { return net.narrow_feature_row(k.bucket, index(p, k, x)); },
        parent, child);
  else
    apply_both<MoveRows>(
        features, kb,
        [&](Colour p, KingBucket k, const FeatureChange& x) { return net.feature_row(k.bucket, index(p, k, x)); },
        parent, child);
}

int64_t network_output(const Network& net, const Accumulator& acc, Colour side_to_move, int piece_count) {
  uint32_t bucket = output_bucket(net.output_buckets, piece_count);
  // Each bucket owns 1024 weights, 512 for the side to move followed by 512 for its opponent, so
  // bucket 3 starts at 3072. The sums passed below must keep that order.
  const int16_t* weights = net.output_weights.data() + static_cast<size_t>(bucket) * 2 * HIDDEN_SIZE;
  int64_t s = output_sum(acc[side_to_move].data(), acc[side_to_move ^ 1].data(), weights);
  return output_raw_score(s, net.output_biases[bucket], net.output_scale);
}

// Works without a stack. Since 16-bit wrapping addition does not depend on order, the sums built
// here equal those reached by incremental updates to the same position.
int32_t network_evaluate(const Network& net, const Position& pos, int32_t netscale) {
  Accumulator acc;
  refresh_accumulator(net, pos, acc);
  return scale_network_score(network_output(net, acc, pos.side_to_move, popcount(pos.occupied())),
                             netscale);
}

}  // namespace tevo
