// Start-up of the engine binary as an interface sees it: launch to "uciok",
// and the resident memory once it has answered. The binary is the "tevo"
// next to this program (or the path in TEVO_ENGINE).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "../tests/support/engine_session.hpp"

namespace {

using tevo::testing::EngineSession;

std::string engine_path() {
  if (const char* path = std::getenv("TEVO_ENGINE")) return path;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string("./x");
  return dir.substr(0, dir.rfind('/') + 1) + "tevo";
}

// VmRSS of a process in KiB, 0 when it cannot be read.
double resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6);
  return 0;
}

void BM_LaunchToUciok(benchmark::State& state) {
  const std::string path = engine_path();
  double rss = 0;
  for (auto _ : state) {
    EngineSession engine(path);
    engine.send("uci");
    if (!engine.read_until([](const std::string& l) { return l == "uciok"; })) {
      state.SkipWithError("no uciok");
      break;
    }
    state.PauseTiming();
    rss = resident_kib(engine.pid());
    engine.send("quit");
    engine.wait_exit();
    state.ResumeTiming();
  }
  state.counters["rss_KiB"] = rss;
}
BENCHMARK(BM_LaunchToUciok)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
