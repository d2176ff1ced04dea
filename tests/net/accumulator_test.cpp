// The output layer's rounding, refresh against the definition, and
// incremental updates agreeing with a refresh after every move.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dist/builtin_net.hpp"
#include "moves/movegen.hpp"
#include "net/accumulator.hpp"
#include "position/fen.hpp"
#include "support/board.hpp"
#include "support/random_network.hpp"

namespace tevo {
namespace {

using testing::fen;

// A network of zeros with the given output scale and bucket-0 bias.
Network zero_network(uint32_t scale, int32_t bias) {
  Network n;
  // The sizes hold one king bucket and one output bucket. The output weights have two halves: the
  // side to move's first, the other side's from HIDDEN_SIZE on.
  n.feature_weights.assign(FEATURE_COUNT * HIDDEN_SIZE, 0);
  n.feature_biases.assign(HIDDEN_SIZE, 0);
  n.output_weights.assign(2 * HIDDEN_SIZE, 0);
  n.output_biases.assign(1, bias);
  n.output_scale = scale;
  return n;
}

TEST(NetworkOutput, RoundsTowardZeroAndClampsHiddenValues) {
  struct Case {
    const char* what;
    int16_t us0, them0;  // hidden value 0 of each side
    int16_t w_us, w_them;
    int32_t bias;
    uint32_t scale;
    int64_t raw;
  };
  // The raw score is (S / 255 + bias) x 400 / (255 x scale), and both divisions drop the fraction.
  // For S = -300 the first gives -1, then -400 / 32640 gives 0. For one full value at weight 127,
  // 32385 x 400 / 32640 is 396, or 1587 with 8160 as divisor at scale 32. The largest bias times
  // 400 no longer fits in 32 bits, so that case needs 64-bit arithmetic.
  const Case cases[] = {
      {"S = -300 truncates to -1, then to 0", 10, 0, -3, 0, 0, 128, 0},
      {"above 255 counts as 255", 300, 0, 127, 0, 0, 128, 396},  // 255^2 x 127 / 255 x 400 / 32640
      {"exactly 255", 255, 0, 127, 0, 0, 128, 396},
      {"below 0 counts as 0", -5, 0, 127, 0, 0, 128, 0},
      {"other side's half", 0, 255, 0, -127, 0, 128, -396},
      {"other side below 0", 0, -32768, 0, -127, 0, 128, 0},
      {"bias alone", 0, 0, 0, 0, 1000, 128, 12},
      {"negative bias", 0, 0, 0, 0, -1000, 128, -12},
      {"scale 32", 255, 0, 127, 0, 0, 32, 1587},
      {"largest bias", 0, 0, 0, 0, INT32_MAX, 32, 105268806},
  };
  for (const Case& c : cases) {
    Network n = zero_network(c.scale, c.bias);
    // Only these two weights are nonzero, so hidden value 0 of each side alone decides the sum.
    n.output_weights[0] = c.w_us;
    n.output_weights[HIDDEN_SIZE] = c.w_them;
    // The halves go by side to move, not by colour, so swapping the colours together with their
    // values must leave the result unchanged.
    for (Colour stm : {WHITE, BLACK}) {
      Accumulator acc;
      acc[stm][0] = c.us0;
      acc[stm ^ 1][0] = c.them0;
      EXPECT_EQ(network_output(n, acc, stm, 20), c.raw) << c.what;
    }
  }
}

TEST(NetworkEvaluate, BuiltinStartPositionIsTheSameForEitherSide) {
  std::shared_ptr<const Network> net = builtin_network();
  Position white = start_position();
  Position black = fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1");
  Accumulator acc;
  refresh_accumulator(*net, white, acc);
  // The start position looks the same from both sides once black's view is flipped, so the two
  // perspectives have equal sums.
  EXPECT_EQ(acc[WHITE], acc[BLACK]);
  // With 8 buckets each spans 4 piece counts: (32 - 2) / 4 = 7.
  EXPECT_EQ(output_bucket(net->output_buckets, 32), 7u);
  EXPECT_EQ(network_evaluate(*net, white, 48), network_evaluate(*net, black, 48));
  EXPECT_EQ(network_evaluate(*net, white, 48),
            scale_network_score(network_output(*net, acc, WHITE, 32), 48));
}

// Plays moves on an accumulator stack, checking each new entry against a
// refresh of the position it belongs to.
struct StackChecker {
  // Held by reference, so the network must outlive the checker.
  const Network& net;
  AccumulatorStack stack = make_accumulator_stack(true);
  Position pos;
  // Index of the stack entry that belongs to pos. The two move together: play advances both, and a
  // new root sets this back to 0.
  int ply = 0;

  StackChecker(const Network& n, const Position& root) : net(n), pos(root) { refresh_root(stack, net, pos); }

  ::testing::AssertionResult play(Move m) {
    if (ply + 1 >= MAX_PLY) {  // start a new root where the stack ends
      ply = 0;
      refresh_root(stack, net, pos);
    }
    // NO_MOVE stands for a null move. The update needs the position before and after the move, so
    // pos is replaced only once it has run.
    Position next = m == NO_MOVE ? make_null_move(pos) : make_move(pos, m);
    // Fills entry ply + 1 from entry ply, which is why the check above keeps ply + 1 below
    // MAX_PLY.
    update_accumulators(stack, net, ply, pos, m, next);
    pos = next;
    ++ply;
    Accumulator fresh;
    refresh_accumulator(net, pos, fresh);
    // Both perspectives are compared bit for bit, so even a difference that clamping would hide in
    // the output is caught here.
    for (Colour p : {WHITE, BLACK})
      if (std::memcmp(fresh[p].data(), stack[ply][p].data(), sizeof(HiddenSums)) != 0)
        return ::testing::AssertionFailure() << "perspective " << p << " differs after " << move_text(m)
                                             << " reaching " << to_fen(pos);
    // The piece count selects the output bucket, so it is taken after the move, when a capture has
    // already lowered it.
    int n = popcount(pos.occupied());
    if (network_output(net, stack[ply], pos.side_to_move, n) != network_output(net, fresh, pos.side_to_move, n))
      return ::testing::AssertionFailure() << "outputs differ at " << to_fen(pos);
    return ::testing::AssertionSuccess();
  }
};

// Looks up a move by its text. An unknown or illegal one is reported as a failure, but NO_MOVE is
// still returned and the test goes on.
Move legal(const Position& pos, const char* text) {
  Move m = find_legal_move(pos, text);
  EXPECT_NE(m, NO_MOVE) << text << " in " << to_fen(pos);
  return m;
}

TEST(UpdateAccumulators, SpecialMovesMatchARefresh) {
  struct Line {
    const char* what;
    const char* fen;
    std::vector<const char*> moves;
  };
  // Each line is played in full from its own position, both sides moving in turn; the text "0000"
  // is a null move. The lines aim at moves that change more than one piece's square, and at king
  // moves that alter how a perspective numbers its features.
  const std::vector<Line> lines = {
      {"castling both ways, both colours", "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1",
       {"e1g1", "e8c8", "g1h1", "c8b8"}},
      {"queen side then king side", "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1", {"e1c1", "e8g8"}},
      {"en passant both colours", "4k3/3p4/8/4P3/5p2/8/6P1/4K3 w - - 0 1", {"g2g4", "f4g3", "e1f1", "d7d5", "e5d6"}},
      {"promotions with and without capture", "r1n1k3/1P6/8/8/8/8/1p6/R1N1K3 w - - 0 1",
       {"b7b8q", "b2a1n", "c1d3", "a1c2", "e1d2", "e8e7"}},
      {"capture promotions to rook and bishop", "r1n1k3/1P6/8/8/8/8/1p6/R1N1K3 w - - 0 1", {"b7a8r", "b2c1b"}},
      {"quiet promotions to knight and queen", "r1n1k3/1P6/8/8/8/8/1p6/R1N1K3 w - - 0 1", {"b7b8n", "b2b1q"}},
      {"king walks across buckets and files", "4k3/8/8/8/8/8/8/4K3 w - - 0 1",
       {"e1d1", "e8f8", "d1c2", "f8g7", "c2d3", "g7h8", "d3e4", "h8g8", "e4f3", "g8f8", "f3g2", "f8e8", "g2g1"}},
      {"null moves", START_FEN, {"0000", "e7e5", "0000", "0000", "g1f3"}},
  };
  // One bucket never mirrors, while two and four do, so the same king move may need a plain update
  // in one network and a new bucket or mirror in another.
  for (uint32_t kings : {1u, 2u, 4u}) {
    std::shared_ptr<const Network> net = testing::random_network(kings, 8, 128, 1000 + kings);
    for (const Line& line : lines) {
      StackChecker checker(*net, fen(line.fen));
      for (const char* text : line.moves) {
        Move m = std::string(text) == "0000" ? NO_MOVE : legal(checker.pos, text);
        ASSERT_TRUE(checker.play(m)) << line.what << ", " << kings << " king buckets, move " << text;
      }
    }
  }
}

TEST(UpdateAccumulators, NullMoveCopiesTheEntry) {
  std::shared_ptr<const Network> net = testing::random_network(4, 8, 64, 7);
  AccumulatorStack stack = make_accumulator_stack(true);
  Position pos = fen("r3k2r/pPppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  refresh_root(stack, *net, pos);
  stack[1][WHITE].fill(12345);  // stale contents must be overwritten
  update_accumulators(stack, *net, 0, pos, NO_MOVE, make_null_move(pos));
  // A null move changes no piece, so both perspectives must come out identical to the entry
  // before.
  EXPECT_EQ(stack[1].values, stack[0].values);
}

TEST(AccumulatorStack, EmptyWithoutANetwork) {
  AccumulatorStack none = make_accumulator_stack(false);
  EXPECT_TRUE(none.empty());
  std::shared_ptr<const Network> net = testing::random_network(1, 1, 64, 3);
  Position pos = start_position();
  refresh_root(none, *net, pos);  // skipped, no crash
  update_accumulators(none, *net, 0, pos, find_legal_move(pos, "e2e4"), make_move(pos, find_legal_move(pos, "e2e4")));
  EXPECT_TRUE(none.empty());
  AccumulatorStack some = make_accumulator_stack(true);
  ASSERT_EQ(some.entries.size(), static_cast<size_t>(MAX_PLY));
  // Entry 1 is tested rather than entry 0, so the size of an entry must keep the 64-byte alignment
  // as well as the start of the storage.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&some[1]) % 64, 0u);
  // A new stack starts zeroed; the last entry shows that this reaches the end.
  for (int16_t v : some[MAX_PLY - 1][BLACK]) EXPECT_EQ(v, 0);
}

// The sums of one perspective straight from their definition, square by
// square, with plain int arithmetic wrapped at the end.
HiddenSums reference_sums(const Network& net, const Position& pos, Colour p) {
  Square king = king_square(pos, p);
  // XOR with 56 flips the rank, so each side sees its own back rank as the first: e8 (60) becomes
  // e1 (4).
  Square k = p == BLACK ? king ^ 56 : king;
  // With more than one bucket, a king on files e to h is reflected onto d to a. The same
  // reflection must then be applied to every piece, as below.
  bool mirrored = net.king_buckets > 1 && (k & 7) >= 4;
  if (mirrored) k ^= 7;
  uint32_t bucket = 0;
  if (net.king_buckets == 2) bucket = k >= 8;
  // The file is already 0 to 3 here. On the first rank a and b give bucket 0, c and d give 1; the
  // second rank gives 2 and all higher ranks 3. A white king on g1 mirrors to b1 and lands in
  // bucket 0.
  if (net.king_buckets == 4) bucket = k < 8 ? ((k & 7) == 2 || (k & 7) == 3) : k < 16 ? 2 : 3;
  std::array<int, HIDDEN_SIZE> sum{};
  for (uint32_t i = 0; i < HIDDEN_SIZE; ++i) sum[i] = net.feature_biases[i];
  for (Square s = 0; s < 64; ++s) {
    if (pos.board[s] == EMPTY) continue;
    Square v = (p == BLACK ? s ^ 56 : s) ^ (mirrored ? 7 : 0);
    // Own pieces take indices 0 to 383 and the other side's 384 to 767, each as six kinds of 64
    // squares. A white pawn on e2 is 12 for white and 384 + 52 for black.
    uint32_t f = (colour_of(pos.board[s]) == p ? 0 : 384) + kind_of(pos.board[s]) * 64 + v;
    for (uint32_t i = 0; i < HIDDEN_SIZE; ++i)
      sum[i] += net.feature_weights[(static_cast<size_t>(bucket) * 768 + f) * 512 + i];
  }
  HiddenSums out;
  // Keeping the low 16 bits once equals wrapping after each addition, since both work modulo
  // 65536: 32767 + 1 becomes -32768 either way. The int sums of at most 64 rows and a bias cannot
  // overflow.
  for (uint32_t i = 0; i < HIDDEN_SIZE; ++i) out[i] = static_cast<int16_t>(static_cast<uint16_t>(sum[i] & 0xFFFF));
  return out;
}

// The output layer written out plainly: clamp each hidden value to 0..255, square it, weight it
// and add it up. It takes the accumulator as given, so it tests the output step apart from the
// sums.
int64_t reference_output(const Network& net, const Accumulator& acc, Colour stm, int pieces) {
  uint32_t b = output_bucket(net.output_buckets, pieces);
  // Each output bucket owns 1024 weights, 512 for either side.
  const int16_t* w = net.output_weights.data() + b * 1024;
  int64_t s = 0;
  for (uint32_t i = 0; i < HIDDEN_SIZE; ++i) {
    int64_t u = std::clamp<int64_t>(acc[stm][i], 0, 255), v = std::clamp<int64_t>(acc[stm ^ 1][i], 0, 255);
    s += u * u * w[i] + v * v * w[HIDDEN_SIZE + i];
  }
  // The order matters: the sum is divided by 255 before the bias is added, and each division
  // truncates toward zero.
  return (s / 255 + net.output_biases[b]) * 400 / (255 * static_cast<int64_t>(net.output_scale));
}

TEST(Refresh, MatchesTheDefinitionOnRandomPositions) {
  std::mt19937_64 rng(77);
  for (uint32_t kings : {1u, 2u, 4u}) {
    // Small weights keep many hidden values inside 0..255; full ones make them wrap.
    for (int16_t range : {int16_t{40}, int16_t{32767}}) {
      std::shared_ptr<const Network> net = testing::random_network(kings, 8, 64, rng(), range);
      for (const Position& pos : testing::random_game_positions(rng, start_position(), 2, 150)) {
        Accumulator acc;
        refresh_accumulator(*net, pos, acc);
        ASSERT_EQ(acc[WHITE], reference_sums(*net, pos, WHITE)) << to_fen(pos);
        ASSERT_EQ(acc[BLACK], reference_sums(*net, pos, BLACK)) << to_fen(pos);
        int n = popcount(pos.occupied());
        // The accumulator has just matched the definition, so a failure here points at the output
        // layer and not at the refresh.
        ASSERT_EQ(network_output(*net, acc, pos.side_to_move, n), reference_output(*net, acc, pos.side_to_move, n));
        ASSERT_EQ(network_evaluate(*net, pos, 48),
                  scale_network_score(reference_output(*net, acc, pos.side_to_move, n), 48));
      }
    }
  }
}

// What kind of moves the random games went through.
struct Coverage {
  int king_castles = 0, queen_castles = 0, en_passants = 0, quiet_promotions = 0, capture_promotions = 0;
  // King moves that change the bucket or the mirror. Either one gives that perspective's features
  // new indices, so its old sums cannot be adjusted for the moved piece alone.
  int bucket_changes = 0;
};

TEST(UpdateAccumulators, RandomGamesMatchARefreshAfterEveryMove) {
  const char* roots[] = {
      START_FEN,
      "r3k2r/pPppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "r3k2r/1P4P1/8/3pP3/8/8/1p4p1/R3K2R w KQkq d6 0 1",
      "r3k2r/p1pp1pp1/8/1P2P2P/1p2p2p/8/P1PP1PP1/R3K2R b KQkq - 0 1",
  };
  // Full-range weights update from the 16-bit rows; weights within 8 bits
  // (as trained networks are) from their 8-bit copy.
  struct Shape {
    uint32_t kings, outputs, scale;
    // Shapes that leave this out get full 16-bit weights; the last two set 127.
    int16_t weight_range = 32767;
  };
  const Shape shapes[] = {{1, 8, 128}, {2, 1, 32}, {4, 32, 256}, {2, 4, 64}, {4, 16, 128}, {1, 8, 128, 127}, {4, 8, 64, 127}};
  std::mt19937_64 rng(20261216);
  Coverage seen;
  for (const Shape& shape : shapes) {
    std::shared_ptr<const Network> net =
        testing::random_network(shape.kings, shape.outputs, shape.scale, rng(), shape.weight_range);
    // Confirms that the shape really exercises the intended path: the 8-bit copy exists only when
    // the weights fit it.
    ASSERT_EQ(net->narrow_feature_weights.empty(), shape.weight_range > 127);
    for (const char* root : roots) {
      for (int game = 0; game < 6; ++game) {
        StackChecker checker(*net, fen(root));
        for (int move = 0; move < 300; ++move) {
          MoveList moves = legal_moves(checker.pos);
          // The first test also protects the remainder below from a zero count.
          if (moves.count == 0 || checker.pos.halfmove_clock >= 100) break;
          Move m = moves[rng() % moves.count];
          // The counters read the position before the move, so they must run before play replaces
          // it.
          uint32_t flag = flags_of(m);
          seen.king_castles += flag == KING_CASTLE;
          seen.queen_castles += flag == QUEEN_CASTLE;
          seen.en_passants += flag == EN_PASSANT;
          seen.quiet_promotions += is_promotion(m) && !is_capture(m);
          seen.capture_promotions += is_promotion(m) && is_capture(m);
          if (shape.kings > 1 && kind_of(checker.pos.board[from_sq(m)]) == KING) {
            Colour c = checker.pos.side_to_move;
            // Both squares are seen from the mover's own side. With four buckets, white castling
            // from e1 to g1 goes from bucket 1 to bucket 0 and so counts as a change.
            KingBucket a = king_bucket(shape.kings, c, from_sq(m)), b = king_bucket(shape.kings, c, to_sq(m));
            seen.bucket_changes += a.bucket != b.bucket || a.mirrored != b.mirrored;
          }
          ASSERT_TRUE(checker.play(m)) << shape.kings << " king buckets, from " << root;
        }
      }
    }
  }
  // Agreement would say nothing about a kind of move that never came up, so each kind must have
  // been played at least once.
  EXPECT_GT(seen.king_castles, 0);
  EXPECT_GT(seen.queen_castles, 0);
  EXPECT_GT(seen.en_passants, 0);
  EXPECT_GT(seen.quiet_promotions, 0);
  EXPECT_GT(seen.capture_promotions, 0);
  EXPECT_GT(seen.bucket_changes, 0);
}

}  // namespace
}  // namespace tevo
