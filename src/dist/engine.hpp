// The engine state kept between two protocol lines.
#pragma once

#include <cstdint>
#include <vector>

#include "position/position.hpp"

namespace tevo {

struct Engine {
  std::vector<uint64_t> key_history;  // keys of the positions before `position`, oldest first
  Position position;                  // what the next "go", "eval" or "d" works on
};

// The start-up state: the start position, nothing in the key history.
Engine make_engine();

}  // namespace tevo
