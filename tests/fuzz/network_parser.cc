// Fuzz target: the network image parser. Whatever it accepts must evaluate
// positions without faults.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "net/accumulator.hpp"
#include "net/network.hpp"
#include "position/fen.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tevo;
  const NetworkResult result = parse_network(std::span<const uint8_t>(data, size));
  if (!result.network) {
    if (result.error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  for (const char* fen : {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                          "8/8/4k3/3p4/3P4/4K3/8/8 b - - 0 1", "4k3/8/8/8/8/8/8/R3K3 w Q - 0 1"}) {
    const int32_t score = network_evaluate(*result.network, *parse_fen(fen).position, 48);
    if (score < -20000 || score > 20000) std::abort();
  }
  return 0;
}
