// The built-in network: the image linked into the program, parsed on first use.
#include "dist/builtin_net.hpp"

#include <string>

#include "types/fatal.hpp"

extern "C" {
extern const uint8_t tevo_builtin_net_begin[];
extern const uint8_t tevo_builtin_net_end[];
}

namespace tevo {

std::span<const uint8_t> builtin_network_image() {
  return {tevo_builtin_net_begin, static_cast<size_t>(tevo_builtin_net_end - tevo_builtin_net_begin)};
}

std::shared_ptr<const Network> builtin_network() {
  // The record is immutable, so every caller can share the one parse.
  static const std::shared_ptr<const Network> net = [] {
    NetworkResult result = parse_network(builtin_network_image());
    if (!result.network) fatal("the built-in net: " + result.error);
    return result.network;
  }();
  return net;
}

}  // namespace tevo
