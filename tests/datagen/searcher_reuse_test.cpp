// Each worker keeps one searcher for all its games and resets it before every
// search: the games are those a new searcher for every move played. The
// hashes below are of the files that the generator of commit 88bea6f, the
// last to build a new searcher for each move, writes with these arguments
// (built from that commit and run again: the same two hashes); a change to
// what the search or the evaluation does changes them, as it changes the
// bench signature.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "datagen/selfplay.hpp"
#include "support/files.hpp"
#include "support/process.hpp"

namespace tevo {
namespace {

std::string temp(const std::string& name) { return tevo::testing::temp_path("reuse", name); }

// FNV-1a (64-bit) of a file's bytes.
uint64_t file_hash(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  uint64_t h = 0xCBF29CE484222325ull;
  for (const uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
  return h;
}

TEST(SearcherReuse, SameBytesAsASearcherPerMove) {
  struct Case {
    std::vector<std::string> args;
    uint64_t hash;
  };
  const std::string net = std::string(TEVO_SOURCE_DIR) + "/networks/gen3/gen3.net";
  const Case cases[] = {
      // A network, two workers, games cut at 80 plies.
      {{"--games", "4", "--nodes", "1000", "--max-plies", "80", "--seed", "11", "--threads", "2", "--net", net},
       0x54430EDEF5CB0A00ull},
      // The hand-crafted evaluation, one worker playing every game.
      {{"--games", "6", "--nodes", "1000", "--seed", "5", "--threads", "1", "--eval", "hce"}, 0xA06D96F629AFB0A6ull},
  };
  for (const Case& c : cases) {
    const std::string out = temp("games.bin");
    std::remove(out.c_str());
    std::vector<std::string> args = {"--out", out, "--report", "600"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = tevo::testing::run_process(TEVO_DATAGEN_EXE, args, "", 120000);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file_hash(out), c.hash) << c.args.back();
  }
}

TEST(SearcherReuse, AWorkerPlaysEachGameAsANewOneWould) {
  SelfPlaySettings settings;
  settings.seed = 3;
  settings.nodes = 600;
  settings.adjudication.max_plies = 50;
  const auto stop = std::make_shared<std::atomic<bool>>(false);
  SelfPlayWorker kept = make_worker(settings);
  for (uint64_t index = 0; index < 4; index++) {
    SelfPlayWorker fresh = make_worker(settings);
    const SelfPlayGame a = play_game(settings, index, kept, stop);
    const SelfPlayGame b = play_game(settings, index, fresh, stop);
    std::vector<uint8_t> bytes_a, bytes_b;
    append_game(bytes_a, a.record);
    append_game(bytes_b, b.record);
    EXPECT_EQ(bytes_a, bytes_b) << "game " << index;
    EXPECT_GT(a.record.plies.size(), 8u);
  }
}

}  // namespace
}  // namespace tevo
