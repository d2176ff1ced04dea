// The process's single output lock: every line the engine prints, from the
// input thread or the search thread, goes through here whole.
#pragma once

#include <string_view>

namespace tevo {

// Writes the text (one or more complete lines, each ending in '\n') to
// standard output under the output lock.
void write_out(std::string_view text);

// Writes one line: the text and a line break.
void write_line(std::string_view line);

// Writes "info string " + message as one line.
void info_string(std::string_view message);

// Flushes standard output under the output lock.
void flush_out();

}  // namespace tevo
