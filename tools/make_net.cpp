// Builds the built-in network image from the hand-crafted material and
// piece-square values, deterministically, and reports how closely its score
// follows them on positions from random games.
//
//   make_net <output image>
//
// Construction. Two neurons with the same bias c and opposite weights +x and
// -x give, after the squared clipped activation, (c + x)^2 - (c - x)^2 = 4cx:
// exactly linear in x while c - x and c + x stay within 0..255. The hidden
// layer is 256 such pairs: 128 carry the middlegame sum, 128 the endgame sum,
// each pair a 1/128 share of every feature's value (one unit per centipawn),
// so a pair's x stays far inside +-126 in any game. Each perspective's sums
// are the score from its own side, so the side to move's half and the other
// half (with opposite signs) add up to twice the score. The eight output
// buckets blend the middlegame and endgame pairs by the phase typical of
// their piece count.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "eval/hce.hpp"
#include "eval/hce_params.hpp"
#include "moves/movegen.hpp"
#include "net/accumulator.hpp"
#include "net/network.hpp"

using namespace tevo;

namespace {

constexpr uint32_t OUTPUT_BUCKETS = 8;
constexpr uint32_t OUTPUT_SCALE = 128;
constexpr uint32_t PAIRS = HIDDEN_SIZE / 2;
constexpr uint32_t PHASE_PAIRS = PAIRS / 2;  // pairs per phase (middlegame, endgame)
constexpr int32_t PAIR_BIAS = 126;
// The raw output of one centipawn of x in a pair is 8 c w / (255 x 255 x
// OUTPUT_SCALE / 400) before netscale 48/100; c = 126 and w = 43 make one
// centipawn of the sums one centipawn of score (8 x 126 x 43 = 43,344, the
// target is 43,350).
constexpr int32_t OUTPUT_WEIGHT = 43;

// Middlegame weight of output bucket b: the phase typical of its piece
// count, taking pieces and pawns to leave the board at the same rate.
int32_t middlegame_weight(uint32_t bucket) {
  int32_t first = 2 + 4 * static_cast<int32_t>(bucket);
  int32_t last = bucket == OUTPUT_BUCKETS - 1 ? 32 : first + 3;
  // OUTPUT_WEIGHT x (middle piece count - 2) / 30, rounded to the nearest.
  return (OUTPUT_WEIGHT * (first + last - 4) + 30) / 60;
}

// Value in centipawns of input feature f from its perspective (middlegame or
// endgame): own pieces count for the perspective, the other side's against.
int32_t feature_value(uint32_t f, bool middlegame) {
  uint32_t side = f / 384, kind = (f / 64) % 6, square = f % 64;
  // The perspective always looks from its own first rank, like white.
  Square s = side == 0 ? square : square ^ 56;
  PhaseValue m = material_value(kind), q = square_value(WHITE, kind, s);
  int32_t v = middlegame ? m.middlegame + q.middlegame : m.endgame + q.endgame;
  return side == 0 ? v : -v;
}

Network build_network() {
  // Pair j uses neurons 2j (+x) and 2j + 1 (-x); pairs 0..127 carry the
  // middlegame, 128..255 the endgame.
  Network net;
  net.output_buckets = OUTPUT_BUCKETS;
  net.king_buckets = 1;
  net.output_scale = OUTPUT_SCALE;
  net.feature_weights.assign(static_cast<size_t>(FEATURE_COUNT) * HIDDEN_SIZE, 0);
  for (uint32_t f = 0; f < FEATURE_COUNT; ++f) {
    for (int phase = 0; phase < 2; ++phase) {
      int32_t value = feature_value(f, phase == 0);
      int32_t share = value / static_cast<int32_t>(PHASE_PAIRS);
      int32_t rest = value - share * static_cast<int32_t>(PHASE_PAIRS);
      // The leftover centipawns go one each to consecutive pairs, starting
      // at a different pair for every feature so that no pair collects them.
      uint32_t start = (f * 37) % PHASE_PAIRS;
      int16_t* row = net.feature_weights.data() + feature_offset(0, f);
      for (uint32_t k = 0; k < PHASE_PAIRS; ++k) {
        uint32_t pair = phase * PHASE_PAIRS + k;
        uint32_t turn = (k + PHASE_PAIRS - start) % PHASE_PAIRS;
        int32_t x = share + (turn < static_cast<uint32_t>(std::abs(rest)) ? (rest > 0 ? 1 : -1) : 0);
        row[2 * pair] = static_cast<int16_t>(x);
        row[2 * pair + 1] = static_cast<int16_t>(-x);
      }
    }
  }
  net.feature_biases.assign(HIDDEN_SIZE, PAIR_BIAS);
  for (uint32_t b = 0; b < OUTPUT_BUCKETS; ++b) {
    int32_t mg = middlegame_weight(b), eg = OUTPUT_WEIGHT - mg;
    for (int half = 0; half < 2; ++half) {  // side to move, then the other side
      int32_t sign = half == 0 ? 1 : -1;
      for (uint32_t i = 0; i < HIDDEN_SIZE; ++i) {
        int32_t w = (i / 2) < PHASE_PAIRS ? mg : eg;
        net.output_weights.push_back(static_cast<int16_t>(sign * (i % 2 == 0 ? w : -w)));
      }
    }
  }
  net.output_biases.assign(OUTPUT_BUCKETS, 0);
  return net;
}

// A fixed-seed generator, the same on every machine.
struct XorShift {
  uint64_t state;
  uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
};

// Positions from random games: each game runs a random number of plies.
std::vector<Position> random_positions(int count, uint64_t seed) {
  XorShift rng{seed};
  std::vector<Position> positions;
  while (static_cast<int>(positions.size()) < count) {
    Position pos = start_position();
    int plies = static_cast<int>(rng.next() % 240);
    bool ended = false;
    for (int p = 0; p < plies && !ended; ++p) {
      MoveList moves = legal_moves(pos);
      if (moves.count == 0) ended = true;
      else pos = make_move(pos, moves[rng.next() % moves.count]);
    }
    if (!ended && legal_moves(pos).count > 0) positions.push_back(pos);
  }
  return positions;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
  double n = static_cast<double>(a.size()), sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    sa += a[i], sb += b[i], saa += a[i] * a[i], sbb += b[i] * b[i], sab += a[i] * b[i];
  }
  return (n * sab - sa * sb) / std::sqrt((n * saa - sa * sa) * (n * sbb - sb * sb));
}

// Compares the network with the hand-crafted material and piece-square score.
void report(const Network& net) {
  std::vector<Position> positions = random_positions(500, 0x7E0B17ull);
  std::vector<double> nn, hce, full;
  double abs_error = 0;
  int32_t worst_error = 0, widest_pair = 0;
  EvalParameters params = make_parameters(false, 100);
  for (const Position& pos : positions) {
    int32_t reference = material_square_score(pos);
    if (pos.side_to_move == BLACK) reference = -reference;
    int32_t score = network_evaluate(net, pos, 48);
    nn.push_back(score);
    hce.push_back(reference);
    full.push_back(evaluate_hand_crafted(pos, params, false));
    abs_error += std::abs(score - reference);
    worst_error = std::max(worst_error, std::abs(score - reference));
    Accumulator acc;
    refresh_accumulator(net, pos, acc);
    for (Colour p : {WHITE, BLACK})
      for (int16_t v : acc[p]) widest_pair = std::max(widest_pair, std::abs(v - PAIR_BIAS));
  }
  Position start = start_position();
  std::printf("positions from random games: %zu\n", positions.size());
  std::printf("correlation with material + piece-square score: %.4f\n", correlation(nn, hce));
  std::printf("mean absolute difference: %.1f centipawns\n", abs_error / static_cast<double>(positions.size()));
  std::printf("largest difference: %d centipawns\n", worst_error);
  std::printf("largest pair input |x|: %d (linear up to %d)\n", widest_pair, std::min(PAIR_BIAS, 255 - PAIR_BIAS));
  std::printf("correlation with the whole hand-crafted evaluation: %.4f\n", correlation(nn, full));
  std::printf("start position: %d\n", network_evaluate(net, start, 48));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_net <output image>\n");
    return 2;
  }
  const Network net = build_network();
  const std::string error = save_network_file(net, argv[1]);
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("%s: %zu bytes\n", argv[1], static_cast<size_t>(std::filesystem::file_size(argv[1])));
  report(net);
  return 0;
}
