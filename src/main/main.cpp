// The program entry: UCI mode, the benchmark or a perft count, chosen by the
// first argument.
#include <string>
#include <vector>

#include "main/command_line.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return tevo::run_command_line(args);
}
