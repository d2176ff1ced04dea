#include "types/output.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace tevo {

namespace {
std::mutex output_lock;
}

void write_out(std::string_view text) {
  std::lock_guard guard(output_lock);
  std::fwrite(text.data(), 1, text.size(), stdout);
#ifdef _WIN32
  // Windows' C library buffers a line-buffered stream fully, so an interface
  // would see "info" lines in batches: each write leaves at once instead.
  std::fflush(stdout);
#endif
}

void write_line(std::string_view line) {
  std::string text(line);
  text += '\n';
  write_out(text);
}

void info_string(std::string_view message) {
  std::string text = "info string ";
  text += message;
  text += '\n';
  write_out(text);
}

void flush_out() {
  std::lock_guard guard(output_lock);
  std::fflush(stdout);
}

}  // namespace tevo
