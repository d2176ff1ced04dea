// tevo-train: trains the engine's network on the CPU from game records and
// writes it as an engine image. `tevo-train --help` lists the commands.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "train/commands.hpp"

namespace {

std::atomic<bool> interrupted{false};

void on_signal(int) { interrupted.store(true); }

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  return tevo::run_train_command(std::vector<std::string>(argv + 1, argv + argc), stdout, stderr, &interrupted);
}
