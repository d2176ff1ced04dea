#include "dist/engine.hpp"

namespace tevo {

Engine make_engine() {
  Engine engine;
  engine.position = start_position();
  return engine;
}

}  // namespace tevo
