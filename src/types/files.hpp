// Writing a whole file so that a reader sees the old contents or the new,
// never half of them (network images, training state).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tevo {

// Writes the bytes to `path` + ".part" and renames that onto `path`.
// Returns "" on success, else "path: reason" with the system's text; on
// failure the part file is removed and `path` is left as it was.
std::string replace_file(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace tevo
