// tevo-data: statistics, text, checks, merging and splitting of game-record
// files (plain or xz). `tevo-data --help` lists the commands.
#include <cstdio>
#include <string>
#include <vector>

#include "data/commands.hpp"

int main(int argc, char** argv) {
  return tevo::run_data_command(std::vector<std::string>(argv + 1, argv + argc), stdout, stderr);
}
