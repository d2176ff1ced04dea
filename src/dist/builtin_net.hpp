// The network image carried inside the program. A testing build made
// without one (make NET=none) has an empty image and no built-in network:
// its searches fall back to the hand-crafted evaluation.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "net/network.hpp"

namespace tevo {

// The raw bytes of the built-in image (empty in a build without one).
std::span<const uint8_t> builtin_network_image();

// The parsed built-in image, shared by every caller; null in a build without one.
std::shared_ptr<const Network> builtin_network();

// The name the engine gives in "id name".
const char* engine_name();

}  // namespace tevo
