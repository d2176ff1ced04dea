// The program entry: UCI mode, the benchmark or a perft count, chosen by the
// first argument.
#include <string>
#include <vector>

#include "main/command_line.hpp"
#include "main/cpu_check.hpp"

int main(int argc, char** argv) {
  // A processor without this build's instruction set gets one line saying
  // which build to take instead of an illegal instruction.
  tevo::check_processor();
  std::vector<std::string> args(argv + 1, argv + argc);
  return tevo::run_command_line(args);
}
