// The protocol's command table: one input line in, the command carried out.
#pragma once

#include <string_view>

#include "dist/engine.hpp"

namespace tevo {

// Carries out one line; false when the line was "quit". Standard output is
// flushed after every other command.
bool handle_command(Engine& engine, std::string_view line);

// Reads standard input line by line and dispatches each line until "quit",
// end of input, a read error or a line that is not UTF-8.
void uci_loop(Engine& engine);

}  // namespace tevo
