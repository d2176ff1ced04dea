// The built-in network: the image linked into the program, parsed on first use.
#include "dist/builtin_net.hpp"

#include <string>

#include "types/fatal.hpp"

#ifndef TEVO_NO_BUILTIN_NET
extern "C" {
extern const uint8_t tevo_builtin_net_begin[];
extern const uint8_t tevo_builtin_net_end[];
}
#endif

namespace tevo {

std::span<const uint8_t> builtin_network_image() {
#ifdef TEVO_NO_BUILTIN_NET
  return {};
#else
  return {tevo_builtin_net_begin, static_cast<size_t>(tevo_builtin_net_end - tevo_builtin_net_begin)};
#endif
}

std::shared_ptr<const Network> builtin_network() {
#ifdef TEVO_NO_BUILTIN_NET
  return nullptr;
#else
  // The record is immutable, so every caller can share the one parse.
  static const std::shared_ptr<const Network> net = [] {
    NetworkResult result = parse_network(builtin_network_image());
    if (!result.network) fatal("the built-in net: " + result.error);
    return result.network;
  }();
  return net;
#endif
}

const char* engine_name() {
#ifdef TEVO_NO_BUILTIN_NET
  return "Tevo 4 HCE";
#else
  return "Tevo 4";
#endif
}

}  // namespace tevo
