// The network image carried inside the program.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "net/network.hpp"

namespace tevo {

// The raw bytes of the built-in image.
std::span<const uint8_t> builtin_network_image();

// The built-in network, parsed once; fatal ("the built-in net: ...") if the
// image does not parse.
std::shared_ptr<const Network> builtin_network();

}  // namespace tevo
