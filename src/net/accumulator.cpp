// Accumulator refresh and incremental update, and the output layer.
#include "net/accumulator.hpp"

#include "net/simd.hpp"

namespace tevo {

AccumulatorStack make_accumulator_stack(bool with_network) {
  AccumulatorStack stack;
  if (with_network) stack.entries.resize(MAX_PLY);
  return stack;
}

KingBucket king_bucket(const Network& net, const Position& pos, Colour perspective) {
  if (net.king_buckets <= 1) return KingBucket{};
  return king_bucket(net.king_buckets, perspective, king_square(pos, perspective));
}

void refresh_perspective(const Network& net, const Position& pos, Colour perspective, HiddenSums& destination) {
  KingBucket kb = king_bucket(net, pos, perspective);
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

void refresh_root(AccumulatorStack& stack, const Network& net, const Position& root) {
  if (stack.empty()) return;
  refresh_accumulator(net, root, stack[0]);
}

void update_accumulators(AccumulatorStack& stack, const Network& net, int ply, const Position& before, Move m,
                         const Position& after) {
  if (stack.empty()) return;
  const Accumulator& parent = stack[ply];
  Accumulator& child = stack[ply + 1];
  if (m == NO_MOVE) {
    child = parent;
    return;
  }
  const Square from = from_sq(m), to = to_sq(m);
  const uint32_t flag = flags_of(m);
  const Colour c = before.side_to_move;
  const Colour them = c ^ 1;
  const PieceKind t = kind_of(before.board[from]);
  const PieceKind moved_to = is_promotion(m) ? promotion_kind(m) : t;

  for (Colour p : {WHITE, BLACK}) {
    KingBucket kb = king_bucket(net, before, p);
    if (net.king_buckets > 1 && t == KING && p == c) {
      KingBucket next = king_bucket(net.king_buckets, p, to);
      if (next != kb) {
        refresh_perspective(net, after, p, child[p]);
        continue;
      }
    }
    auto row = [&](Colour colour, PieceKind kind, Square s) {
      return net.feature_row(kb.bucket, feature_index(p, kb.mirrored, colour, kind, s));
    };
    RowChanges changes;
    changes.add[changes.adds++] = row(c, moved_to, to);
    changes.sub[changes.subs++] = row(c, t, from);
    const Square back = c == WHITE ? 0 : 56;  // a1 or a8
    if (flag == KING_CASTLE) {
      changes.add[changes.adds++] = row(c, ROOK, back + 5);
      changes.sub[changes.subs++] = row(c, ROOK, back + 7);
    } else if (flag == QUEEN_CASTLE) {
      changes.add[changes.adds++] = row(c, ROOK, back + 3);
      changes.sub[changes.subs++] = row(c, ROOK, back + 0);
    } else if (flag == EN_PASSANT) {
      changes.sub[changes.subs++] = row(them, PAWN, c == WHITE ? to - 8 : to + 8);
    } else if (is_capture(m)) {
      changes.sub[changes.subs++] = row(them, kind_of(before.board[to]), to);
    }
    apply_row_changes(child[p].data(), parent[p].data(), changes);
  }
}

int64_t network_output(const Network& net, const Accumulator& acc, Colour side_to_move, int piece_count) {
  uint32_t bucket = output_bucket(net.output_buckets, piece_count);
  const int16_t* weights = net.output_weights.data() + static_cast<size_t>(bucket) * 2 * HIDDEN_SIZE;
  int64_t s = output_sum(acc[side_to_move].data(), acc[side_to_move ^ 1].data(), weights);
  return output_raw_score(s, net.output_biases[bucket], net.output_scale);
}

int32_t network_evaluate(const Network& net, const Position& pos, int32_t netscale) {
  Accumulator acc;
  refresh_accumulator(net, pos, acc);
  return scale_network_score(network_output(net, acc, pos.side_to_move, popcount(pos.occupied())),
                             netscale);
}

}  // namespace tevo
