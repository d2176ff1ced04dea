// Hand-crafted evaluations per second over positions from random games, in
// the normal and the quick form, and the feature counting alone.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "eval/hce.hpp"
#include "eval/hce_params.hpp"
#include "moves/movegen.hpp"
#include "position/position.hpp"

namespace {

using namespace tevo;

// 2000 positions from 20 random games of up to 100 plies, fixed seed.
const std::vector<Position>& positions() {
  // The static is filled once, on the first call. Both callers fetch the list before their timed
  // loop, so playing the games is never part of a measurement.
  static const std::vector<Position> list = [] {
    std::mt19937 rng(1);
    std::vector<Position> out;
    for (int g = 0; g < 20; ++g) {
      Position pos = start_position();
      for (int ply = 0; ply < 100; ++ply) {
        MoveList moves = legal_moves(pos);
        // Mate or stalemate ends a game early, so the list can hold fewer than 20 * 100 positions;
        // it also keeps the modulo below from dividing by zero.
        if (moves.count == 0) break;
        pos = make_move(pos, moves[rng() % moves.count]);
        out.push_back(pos);
      }
    }
    return out;
  }();
  return list;
}

void run(benchmark::State& state, bool quick) {
  const std::vector<Position>& list = positions();
  // The same quick flag must go into the parameters and into the evaluation call, so that both use
  // one form.
  const EvalParameters params = make_parameters(quick, 100);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(evaluate_hand_crafted(list[i], params, quick));
    // A compare and reset wraps the index without putting a division into the timed loop.
    if (++i == list.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_HandCraftedNormal(benchmark::State& state) { run(state, false); }
void BM_HandCraftedQuick(benchmark::State& state) { run(state, true); }

void BM_CountFeatures(benchmark::State& state) {
  const std::vector<Position>& list = positions();
  size_t i = 0;
  for (auto _ : state) {
    FeatureCounts fc = count_features(list[i], false);
    benchmark::DoNotOptimize(fc);
    if (++i == list.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_HandCraftedNormal);
BENCHMARK(BM_HandCraftedQuick);
BENCHMARK(BM_CountFeatures);

}  // namespace

BENCHMARK_MAIN();
