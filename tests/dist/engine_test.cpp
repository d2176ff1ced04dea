// The engine record at start-up and the evaluation settings drawn from it.
#include "dist/engine.hpp"

#include <gtest/gtest.h>

#include "dist/builtin_net.hpp"
#include "position/fen.hpp"

namespace tevo {
namespace {

// Pins the defaults, so a changed default has to be changed here as well.
TEST(Engine, StartUpState) {
  const Engine engine = make_engine();
  EXPECT_EQ(to_fen(engine.position), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  EXPECT_TRUE(engine.key_history.empty());
  // This must be an ASSERT, since the next lines read through the table pointer; stop_flag below
  // is handled the same way.
  ASSERT_TRUE(engine.table);
  EXPECT_EQ(engine.table->cluster_count, 4194304u);
  EXPECT_EQ(engine.table->generation, 0u);
  // The first cluster has to start on a 64-byte boundary.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(engine.table->clusters.get()) % 64, 0u);
  EXPECT_FALSE(engine.searcher);
  EXPECT_FALSE(engine.memory_kept);
  EXPECT_FALSE(engine.search_thread);
  ASSERT_TRUE(engine.stop_flag);
  EXPECT_FALSE(engine.stop_flag->load());
  // This compares pointers, so the engine must hold the built-in network itself and not an equal
  // copy.
  EXPECT_EQ(engine.network, builtin_network());
  EXPECT_EQ(engine.move_overhead, 30u);
  EXPECT_EQ(engine.multipv, 1u);
  EXPECT_EQ(engine.middlegamematerial, 100);
  EXPECT_EQ(engine.netscale, 48);
  EXPECT_EQ(engine.fiftymovefrom, 0);
  EXPECT_FALSE(engine.quick);
  EXPECT_FALSE(engine.fiftymovescaling);
  // The argument sets the table size: 1 gives 1/256 of the default cluster count, which keeps the
  // other tests here small.
  EXPECT_EQ(make_engine(1).table->cluster_count, 16384u);
}

// Scaled values are cut to whole numbers: at 150 percent the bishop's 349 gives 523.5 and becomes
// 523, and at 10 percent the pawn's 76 gives 7.
TEST(Engine, EvalSettingsScaleTheMiddlegameMaterial) {
  struct Case {
    int32_t percent;
    std::array<int32_t, 5> material;  // pawn, knight, bishop, rook, queen
  };
  const Case cases[] = {
      {100, {76, 318, 349, 498, 1121}},
      {10, {7, 31, 34, 49, 112}},
      {150, {114, 477, 523, 747, 1681}},
      {300, {228, 954, 1047, 1494, 3363}},
  };
  Engine engine = make_engine(1);
  for (const Case& c : cases) {
    engine.middlegamematerial = c.percent;
    for (bool quick : {false, true}) {
      engine.quick = quick;
      const EvalSettings settings = make_eval_settings(engine);
      EXPECT_EQ(settings.quick, quick);
      const int rows[] = {ROW_PAWN, ROW_KNIGHT, ROW_BISHOP, ROW_ROOK, ROW_QUEEN};
      for (int k = 0; k < 5; k++) {
        EXPECT_EQ(settings.parameters.middlegame(rows[k]), c.material[k]) << c.percent << " row " << k;
        // The endgame half must not follow the percentage, so it is compared with the parameters
        // made at 100.
        EXPECT_EQ(settings.parameters.endgame(rows[k]), make_parameters(quick, 100).endgame(rows[k]));
      }
    }
  }
}

TEST(Engine, EvalSettingsShareTheNetwork) {
  Engine engine = make_engine(1);
  engine.netscale = 200;
  engine.fiftymovefrom = 7;
  engine.fiftymovescaling = true;
  const EvalSettings settings = make_eval_settings(engine);
  EXPECT_EQ(settings.network.get(), engine.network.get());
  EXPECT_EQ(settings.netscale, 200);
  EXPECT_EQ(settings.fiftymovefrom, 7);
  EXPECT_TRUE(settings.fiftymovescaling);
  // Dropping the engine's network must show in settings made afterwards, which then carry none.
  engine.network.reset();
  EXPECT_FALSE(make_eval_settings(engine).network);
}

}  // namespace
}  // namespace tevo
