#include "types/files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tevo {

std::string replace_file(const std::string& path, std::span<const uint8_t> bytes) {
  const std::string part = path + ".part";
  errno = 0;
  std::FILE* file = std::fopen(part.c_str(), "wb");
  if (!file) return path + ": " + std::strerror(errno != 0 ? errno : EACCES);
  // An empty file is written by opening it alone: fwrite takes no null buffer.
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  int code = ok ? 0 : errno;
  if (std::fclose(file) != 0 && ok) ok = false, code = errno;
  if (ok && std::rename(part.c_str(), path.c_str()) != 0) ok = false, code = errno;
  if (ok) return {};
  std::remove(part.c_str());
  return path + ": " + std::strerror(code != 0 ? code : EIO);
}

}  // namespace tevo
