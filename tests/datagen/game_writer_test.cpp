// The generator under faults: a write that fails (a full device, a file that
// reaches its size limit) or a game that cannot be played ends the run with
// status 1 and a message naming the file and the cause, and the file keeps
// whole games only, which --append then continues into the same games.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "records/record_file.hpp"
#include "support/files.hpp"
#include "support/process.hpp"

namespace tevo {
namespace {

using tevo::testing::ProcessResult;
using tevo::testing::run_process;

std::string temp(const std::string& name) { return tevo::testing::temp_path("game_writer", name); }

using tevo::testing::read_bytes;

// Six quick games with two threads; the same arguments give the same bytes.
std::vector<std::string> six_games(const std::string& out, std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"--out", out, "--games", "6", "--nodes", "300", "--max-plies", "60",
                                   "--seed", "9", "--threads", "2", "--report", "60"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

ProcessResult datagen(const std::vector<std::string>& args) { return run_process(TEVO_DATAGEN_EXE, args, "", 120000); }

// Runs the generator with a file size limit of `bytes` (as `ulimit -f`
// would set it) and SIGXFSZ ignored, so a write past the limit fails with
// EFBIG. The child inherits both; this process gets its own back.
ProcessResult datagen_with_size_limit(const std::vector<std::string>& args, rlim_t bytes) {
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit limited = old;
  limited.rlim_cur = bytes;
  struct sigaction ignore{}, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  ProcessResult r = datagen(args);
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &previous, nullptr);
  return r;
}

TEST(DatagenFaults, FullDeviceEndsTheRunWithTheCause) {
  const ProcessResult r = datagen(six_games("/dev/full"));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("/dev/full: write failed: No space left on device"), std::string::npos) << r.err;
}

TEST(DatagenFaults, FileThatFillsUpKeepsWholeGamesAndAppendContinuesIt) {
  const std::string reference = temp("reference.bin"), path = temp("limited.bin");
  std::remove(reference.c_str());
  std::remove(path.c_str());
  const ProcessResult whole = datagen(six_games(reference));
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::vector<uint8_t> full = read_bytes(reference);
  const ParsedRecords games = parse_records(full);
  ASSERT_EQ(games.games.size(), 6u);
  std::vector<uint8_t> first_three;
  for (int g = 0; g < 3; g++) append_game(first_three, games.games[g]);

  // The limit falls inside the fourth game: that write is cut short, then fails.
  const ProcessResult cut = datagen_with_size_limit(six_games(path), first_three.size() + 100);
  EXPECT_EQ(cut.status, 1) << cut.err;
  EXPECT_NE(cut.err.find(path + ": write failed: File too large; cut back to its whole games (" +
                         std::to_string(first_three.size()) + " bytes)"),
            std::string::npos)
      << cut.err;
  EXPECT_EQ(read_bytes(path), first_three);
  const ProcessResult checked = run_process(TEVO_DATA_EXE, {"check", path}, "", 60000);
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_EQ(checked.out.rfind("ok: 3 games", 0), 0u) << checked.out;

  const ProcessResult continued = datagen(six_games(path, {"--append"}));
  EXPECT_EQ(continued.status, 0) << continued.err;
  EXPECT_EQ(read_bytes(path), full);
  std::remove(reference.c_str());
  std::remove(path.c_str());
}

TEST(DatagenFaults, GameWithoutAPlayableOpeningEndsTheRunAfterTheGamesBeforeIt) {
  // Book line 1 is won for white whatever random ply follows, so game 1
  // never gets an opening within the score limit; game 0 is played and kept.
  const std::string book = temp("won.epd"), path = temp("opening.bin");
  {
    std::ofstream out(book);
    out << "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n"
        << "7k/8/8/8/8/8/8/1QQ1K1R1 w - - 0 1\n";
  }
  std::remove(path.c_str());
  const ProcessResult r = datagen(six_games(path, {"--book", book, "--random-plies", "1", "--hash", "1"}));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("game 1: no playable opening in 1000 attempts"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(path + " holds 1 whole games"), std::string::npos) << r.err;
  const ParsedRecords parsed = parse_records(read_bytes(path));
  EXPECT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.games.size(), 1u);
  std::remove(book.c_str());
  std::remove(path.c_str());
}

}  // namespace
}  // namespace tevo
