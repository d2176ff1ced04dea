// The network's costs with the built-in image: one incremental update plus
// the output (what the search pays per node), each part alone, and a full
// evaluation from scratch. The vector path is the one the build selected;
// the *Scalar benchmarks run the plain reference loops for comparison.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "dist/builtin_net.hpp"
#include "moves/movegen.hpp"
#include "net/accumulator.hpp"
#include "net/simd.hpp"

namespace {

using namespace tevo;

struct Step {
  Position before;
  Move move;
  Position after;
};

// Games of up to 120 plies from the start, random moves with a fixed seed;
// every game starts at ply 0 of the stack.
const std::vector<std::vector<Step>>& games() {
  static const std::vector<std::vector<Step>> list = [] {
    std::mt19937 rng(5);
    std::vector<std::vector<Step>> out;
    for (int g = 0; g < 16; ++g) {
      std::vector<Step> game;
      Position pos = start_position();
      for (int ply = 0; ply < MAX_PLY - 2; ++ply) {
        MoveList moves = legal_moves(pos);
        if (moves.count == 0) break;
        Move m = moves[rng() % moves.count];
        Position next = make_move(pos, m);
        game.push_back({pos, m, next});
        pos = next;
      }
      out.push_back(game);
    }
    return out;
  }();
  return list;
}

size_t total_steps() {
  size_t n = 0;
  for (const auto& g : games()) n += g.size();
  return n;
}

void BM_UpdateAndOutput(benchmark::State& state) {
  const Network& net = *builtin_network();
  AccumulatorStack stack = make_accumulator_stack(true);
  for (auto _ : state) {
    for (const auto& game : games()) {
      refresh_root(stack, net, game.front().before);
      for (size_t ply = 0; ply < game.size(); ++ply) {
        const Step& s = game[ply];
        update_accumulators(stack, net, static_cast<int>(ply), s.before, s.move, s.after);
        benchmark::DoNotOptimize(network_output(net, stack[static_cast<int>(ply) + 1], s.after.side_to_move,
                                                popcount(s.after.occupied())));
      }
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * total_steps()));
}
BENCHMARK(BM_UpdateAndOutput);

void BM_Update(benchmark::State& state) {
  const Network& net = *builtin_network();
  AccumulatorStack stack = make_accumulator_stack(true);
  for (auto _ : state) {
    for (const auto& game : games()) {
      refresh_root(stack, net, game.front().before);
      for (size_t ply = 0; ply < game.size(); ++ply) {
        const Step& s = game[ply];
        update_accumulators(stack, net, static_cast<int>(ply), s.before, s.move, s.after);
      }
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * total_steps()));
}
BENCHMARK(BM_Update);

// The same two kernels through the plain loops: one add and one subtract
// row, then the output sum.
template <bool Scalar>
void kernels(benchmark::State& state) {
  const Network& net = *builtin_network();
  Accumulator a, b;
  refresh_accumulator(net, start_position(), a);
  RowChanges c;
  c.add[0] = net.feature_row(0, 12 + 8);  // a pawn from e2 to e3
  c.sub[0] = net.feature_row(0, 12);
  c.adds = c.subs = 1;
  const int16_t* w = net.output_weights.data() + 7 * 2 * HIDDEN_SIZE;
  for (auto _ : state) {
    for (Colour p : {WHITE, BLACK}) {
      if constexpr (Scalar) apply_row_changes_scalar(b[p].data(), a[p].data(), c);
      else apply_row_changes(b[p].data(), a[p].data(), c);
    }
    int64_t s = Scalar ? output_sum_scalar(b[WHITE].data(), b[BLACK].data(), w)
                       : output_sum(b[WHITE].data(), b[BLACK].data(), w);
    benchmark::DoNotOptimize(s);
    benchmark::ClobberMemory();
  }
  state.SetLabel(Scalar ? "scalar" : simd_path_name());
}
void BM_QuietMoveKernels(benchmark::State& state) { kernels<false>(state); }
void BM_QuietMoveKernelsScalar(benchmark::State& state) { kernels<true>(state); }
BENCHMARK(BM_QuietMoveKernels);
BENCHMARK(BM_QuietMoveKernelsScalar);

void BM_Output(benchmark::State& state) {
  const Network& net = *builtin_network();
  Accumulator acc;
  refresh_accumulator(net, start_position(), acc);
  for (auto _ : state) {
    benchmark::DoNotOptimize(network_output(net, acc, WHITE, 32));
    benchmark::ClobberMemory();
  }
  state.SetLabel(simd_path_name());
}
BENCHMARK(BM_Output);

void BM_EvaluateFromScratch(benchmark::State& state) {
  const Network& net = *builtin_network();
  for (auto _ : state) {
    for (const auto& game : games())
      for (const Step& s : game) benchmark::DoNotOptimize(network_evaluate(net, s.after, 48));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * total_steps()));
}
BENCHMARK(BM_EvaluateFromScratch);

}  // namespace

BENCHMARK_MAIN();
