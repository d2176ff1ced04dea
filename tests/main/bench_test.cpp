// The benchmark: its entries, its exact line formats, its determinism and its
// command-line arguments.
#include "main/bench.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>

#include "dist/builtin_net.hpp"
#include "position/fen.hpp"
#include "support/process.hpp"

namespace tevo {
namespace {

using testing::run_engine;

TEST(BenchEntries, NineFixedPositions) {
  const std::vector<BenchEntry> entries = bench_entries();
  ASSERT_EQ(entries.size(), 9u);
  for (size_t i = 0; i < 8; i++) {
    EXPECT_EQ(to_fen(entries[i].position), entries[i].label);
    EXPECT_TRUE(entries[i].key_history.empty());
  }
  EXPECT_EQ(entries[3].label, "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10");
  // The last one: the start position reached again by knight moves, so the
  // root repeats the oldest position of its history.
  const BenchEntry& last = entries[8];
  EXPECT_EQ(last.label, "startpos moves g1f3 g8f6 f3g1 f6g8");
  EXPECT_EQ(to_fen(last.position), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 4 3");
  ASSERT_EQ(last.key_history.size(), 4u);
  EXPECT_EQ(last.key_history[0], start_position().key);
  EXPECT_EQ(last.key_history[0], last.position.key);
  EXPECT_NE(last.key_history[1], last.key_history[3]);
}

TEST(BenchEntries, LineFormat) {
  EXPECT_EQ(bench_entry_line(345, "e2e4", "x y"), "       345 nodes    e2e4  x y");
  EXPECT_EQ(bench_entry_line(12345678901ull, "e7e8q", "l"), "12345678901 nodes   e7e8q  l");
  EXPECT_EQ(bench_entry_line(0, "0000", "l"), "         0 nodes    0000  l");
}

const std::regex ENTRY_LINE(R"( *\d+ nodes  [ a-h1-8qrbn0]{6}  .+)");
const std::regex TOTAL_LINE(R"((\d+) nodes, \d+\.\d\d s, \d+ thousand nodes a second)");

// The lines of a benchmark run, checked for their form; the node counts.
struct BenchRun {
  std::vector<uint64_t> nodes;  // per entry
  uint64_t total = 0;
  std::string entries_text;     // the nine entry lines, without the timing
  std::string extra;            // lines before the entries (setoption messages)
};

BenchRun run_bench_binary(const std::vector<std::string>& args) {
  std::vector<std::string> full{"bench"};
  full.insert(full.end(), args.begin(), args.end());
  const auto r = run_engine(full, "", 120000);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(r.out.substr(start, end - start));
  EXPECT_EQ(start, r.out.size()) << "output ends without a line break";
  BenchRun run;
  if (lines.size() < 10) {
    ADD_FAILURE() << r.out;
    return run;
  }
  for (size_t i = 0; i + 10 < lines.size(); i++) run.extra += lines[i] + "\n";
  const size_t first = lines.size() - 10;
  for (size_t i = first; i < first + 9; i++) {
    EXPECT_TRUE(std::regex_match(lines[i], ENTRY_LINE)) << lines[i];
    run.nodes.push_back(std::stoull(lines[i]));
    run.entries_text += lines[i] + "\n";
  }
  std::smatch total;
  EXPECT_TRUE(std::regex_match(lines.back(), total, TOTAL_LINE)) << lines.back();
  if (!total.empty()) run.total = std::stoull(total[1]);
  uint64_t sum = 0;
  for (uint64_t n : run.nodes) sum += n;
  EXPECT_EQ(sum, run.total);
  return run;
}

TEST(Bench, PrintsNineEntriesAndTheTotalTheSameEveryTime) {
  const BenchRun first = run_bench_binary({"4"});
  const BenchRun second = run_bench_binary({"4"});
  EXPECT_EQ(first.extra, "");
  EXPECT_EQ(first.entries_text, second.entries_text);
  EXPECT_EQ(first.total, second.total);
  EXPECT_GT(first.total, 0u);
  const std::vector<std::string> labels = {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                                           "startpos moves g1f3 g8f6 f3g1 f6g8"};
  EXPECT_NE(first.entries_text.find("  " + labels[0] + "\n"), std::string::npos);
  EXPECT_TRUE(first.entries_text.ends_with("  " + labels[1] + "\n"));
}

TEST(Bench, SmallestDepthForZeroAndNegativeDepths) {
  const BenchRun one = run_bench_binary({"1"});
  EXPECT_EQ(run_bench_binary({"0"}).entries_text, one.entries_text);
  EXPECT_EQ(run_bench_binary({"-7"}).entries_text, one.entries_text);
  EXPECT_NE(run_bench_binary({"2"}).total, one.total);
}

// Writes the built-in image to a file, as a user's network would be.
class BenchWithNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto image = builtin_network_image();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                static_cast<std::streamsize>(image.size()));
  }
  void TearDown() override { std::remove(path.c_str()); }
  const std::string path = ::testing::TempDir() + "tevo-bench-net.bin";
};

TEST_F(BenchWithNetwork, SettingsArguments) {
  // Deep enough for ProbCut to change the tree.
  const BenchRun plain = run_bench_binary({"6"});
  const BenchRun from_file = run_bench_binary({"6", path});
  EXPECT_EQ(from_file.entries_text, plain.entries_text);
  // Hash and the engine's own options do not reach the benchmark's searches.
  const BenchRun hash = run_bench_binary({"6", path, "hash=64", "multipv=3", "netscale=100", "style=quick"});
  EXPECT_EQ(hash.extra, "");
  EXPECT_EQ(hash.entries_text, plain.entries_text);
  // A search setting does; a misspelt one is reported and changes nothing.
  const BenchRun probcut = run_bench_binary({"6", path, "probcut=false", "nosuch=1", "skipped"});
  EXPECT_EQ(probcut.extra, "info string unknown option nosuch\n");
  EXPECT_NE(probcut.total, plain.total);
}

TEST(Bench, NetworkFileThatCannotBeLoaded) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"bench", "3", "/no/such/net.bin"}, {"bench", "3", "probcut=false"}}) {
    const auto r = run_engine(args);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, args[2] + ": No such file or directory\n");
  }
}

// The signature: the total of the default benchmark, recorded once in
// tests/data/bench_signature. Anything that changes which nodes the search
// visits (move generation, evaluation, the network, pruning, ordering) moves
// it; such a change records the new total there and in the README together.
uint64_t recorded_signature() {
  std::ifstream in(std::string(TEVO_SOURCE_DIR) + "/tests/data/bench_signature");
  uint64_t signature = 0;
  in >> signature;
  return signature;
}

TEST(BenchSignature, DefaultBenchCountsTheRecordedTotal) {
  const uint64_t signature = recorded_signature();
  ASSERT_GT(signature, 0u) << "tests/data/bench_signature holds no node count";
  EXPECT_EQ(run_bench_binary({}).total, signature);
}

TEST(BenchSignature, ReadmeShowsTheRecordedTotal) {
  const uint64_t signature = recorded_signature();
  ASSERT_GT(signature, 0u);
  std::ifstream in(std::string(TEVO_SOURCE_DIR) + "/README.md");
  ASSERT_TRUE(in);
  const std::string readme{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The README's sample of the total line.
  const std::string total_line = std::string("\n").append(std::to_string(signature)).append(" nodes, ");
  EXPECT_NE(readme.find(total_line), std::string::npos)
      << "README.md does not show the benchmark total " << signature;
}

TEST(BenchSlow, DefaultDepthForNoOrUnreadableDepth) {
  const BenchRun ten = run_bench_binary({"10"});
  EXPECT_EQ(run_bench_binary({}).entries_text, ten.entries_text);
  EXPECT_EQ(run_bench_binary({"x"}).entries_text, ten.entries_text);
}

}  // namespace
}  // namespace tevo
