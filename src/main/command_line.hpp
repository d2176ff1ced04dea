// Mode selection from the command-line arguments.
#pragma once

#include <string>
#include <vector>

namespace tevo {

constexpr const char* USAGE =
    "usage: tevo                 speak UCI\n"
    "       tevo bench [depth]   search a fixed set of positions (the node count is the signature)\n";

// Runs the mode the arguments (without the program name) select and returns
// the exit status.
int run_command_line(const std::vector<std::string>& args);

// `tevo perft [depth] [FEN fields ...]`: per-move counts, the total and the speed.
int run_perft_command(const std::vector<std::string>& args);

}  // namespace tevo
