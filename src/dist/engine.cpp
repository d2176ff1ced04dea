/*
 * Sets up the engine's start-up state and turns its current option values into the settings record
 * for one search or evaluation.
 */
#include "dist/engine.hpp"

#include "dist/builtin_net.hpp"
#include "eval/hce_params.hpp"

namespace tevo {

Engine make_engine(uint64_t table_mib) {
  Engine engine;
  engine.position = start_position();
  engine.network = builtin_network();
  engine.table = make_table(table_mib);
  engine.stop_flag = std::make_shared<std::atomic<bool>>(false);
  return engine;
}

EvalSettings make_eval_settings(const Engine& engine) {
  EvalSettings settings;
  // The quick flag is used here to choose the parameters and again below as a setting; both must
  // agree.
  settings.parameters = make_parameters(engine.quick, engine.middlegamematerial);
  settings.network = engine.network;
  settings.fiftymovefrom = engine.fiftymovefrom;
  settings.netscale = engine.netscale;
  settings.quick = engine.quick;
  settings.fiftymovescaling = engine.fiftymovescaling;
  return settings;
}

}  // namespace tevo
