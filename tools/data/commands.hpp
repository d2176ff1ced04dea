// The commands of tevo-data: looking at, checking, joining and splitting
// game-record files. Each prints to the given streams and returns the exit
// status.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace tevo {

std::string data_usage();

// Runs one command line (without the program name).
int run_data_command(std::vector<std::string> args, FILE* out, FILE* err);

}  // namespace tevo
