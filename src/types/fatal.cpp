/*
 * Reports a message on standard error, then exits without running atexit handlers.
 */
#include "types/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace tevo {

void fatal(std::string_view what) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace tevo
