// The generator and the data tool run as programs: the same seed gives the
// same bytes with any number of threads, a cut file continues into the same
// games, interrupted runs leave whole games, re-scored games keep their moves,
// bad input writes nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "position/fen.hpp"
#include "records/record_file.hpp"
#include "support/files.hpp"
#include "support/process.hpp"

namespace tevo {
namespace {

using tevo::testing::run_process;

// Equal names must give equal paths: reference() builds its path anew on each call, and the tests
// then read the file that the suite's setup wrote.
std::string temp(const std::string& name) { return tevo::testing::temp_path("datagen", name); }

using tevo::testing::read_bytes;

// False whenever stat fails, so a path that cannot be reached counts as absent too.
bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Small, quick games: few nodes a move and a short ply cap.
std::vector<std::string> quick(const std::string& out, std::vector<std::string> more) {
  // The fixed seed and limits make runs comparable byte for byte, so changing a value here changes
  // the reference and every run compared with it. No game or position target is set; callers add
  // one where they need it. Their extras go last, so a repeated option, such as the interrupted
  // run's --nodes 2000, follows the default 300.
  std::vector<std::string> args = {"--out", out, "--nodes", "300", "--max-plies", "60", "--seed", "9", "--report", "60"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

tevo::testing::ProcessResult datagen(const std::vector<std::string>& args) {
  return run_process(TEVO_DATAGEN_EXE, args, "", 120000);
}

tevo::testing::ProcessResult data(const std::vector<std::string>& args) {
  return run_process(TEVO_DATA_EXE, args, "", 60000);
}

// GoogleTest runs the suite setup once, before the first test, so the tests share one reference
// file. They treat it as read-only: a test that changed it would break the comparisons in those
// that run later.
class Datagen : public ::testing::Test {
 protected:
  // Six games with one thread: the reference run.
  static void SetUpTestSuite() {
    // The generator refuses an existing output without --append, so a file left by an earlier run
    // would make the setup fail.
    std::remove(reference().c_str());
    const auto r = datagen(quick(reference(), {"--games", "6", "--threads", "1"}));
    ASSERT_EQ(r.status, 0) << r.err;
  }
  static std::string reference() { return temp("reference.bin"); }
};

TEST_F(Datagen, SameSeedSameBytesWithOneOrTwoThreads) {
  const std::string path = temp("two_threads.bin");
  std::remove(path.c_str());
  const auto r = datagen(quick(path, {"--games", "6", "--threads", "2"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("done: 6 games"), std::string::npos) << r.err;
  // Games may finish in another order with two threads, so equal bytes also mean that they were
  // written in game order.
  EXPECT_EQ(read_bytes(path), read_bytes(reference()));
  const auto checked = data({"check", path});
  EXPECT_EQ(checked.status, 0) << checked.err;
  // rfind with position 0 can match only at the very start, which makes this a test for a prefix.
  EXPECT_EQ(checked.out.rfind("ok: 6 games", 0), 0u) << checked.out;
}

TEST_F(Datagen, AppendAfterAKilledRunGivesTheSameGames) {
  const std::vector<uint8_t> full = read_bytes(reference());
  const ParsedRecords games = parse_records(full);
  ASSERT_EQ(games.games.size(), 6u);
  // The bytes of the first three games and a piece of the fourth, as a run
  // killed while writing would leave them.
  std::vector<uint8_t> first_three;
  // Writing the parsed games out again gives the byte length of the first three, which is where
  // the fourth begins in the full file.
  for (int g = 0; g < 3; g++) append_game(first_three, games.games[g]);
  const std::string path = temp("append.bin");
  {
    std::ofstream out(path, std::ios::binary);
    // The 37 extra bytes end inside the fourth game, so the file holds three whole games and a
    // fragment. The stream's block closes it, which flushes the bytes before the generator opens
    // the file.
    out.write(reinterpret_cast<const char*>(full.data()), static_cast<long>(first_three.size() + 37));
  }
  // With --append, --games is the total for the file, not the number to add: three whole games are
  // kept and three more are played to reach 6.
  const auto r = datagen(quick(path, {"--games", "6", "--threads", "2", "--append"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("dropping a partial game"), std::string::npos) << r.err;
  EXPECT_EQ(read_bytes(path), full);
  // A file that is already complete is left as it is.
  const auto again = datagen(quick(path, {"--games", "6", "--append"}));
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(read_bytes(path), full);
}

TEST_F(Datagen, PositionTargetStopsAtTheShortestPrefixOfGames) {
  const ParsedRecords games = parse_records(read_bytes(reference()));
  ASSERT_EQ(games.games.size(), 6u);
  const uint64_t two = games.games[0].plies.size() + games.games[1].plies.size();
  const std::string path = temp("positions.bin");
  std::remove(path.c_str());
  // The target is one position more than the first two games hold. If they had 50 and 60 plies, it
  // would be 111: two games give 110, so a third is needed, and it is kept whole rather than cut
  // at the target.
  const auto r = datagen(quick(path, {"--positions", std::to_string(two + 1), "--threads", "2"}));
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<uint8_t> first_three;
  for (int g = 0; g < 3; g++) append_game(first_three, games.games[g]);
  EXPECT_EQ(read_bytes(path), first_three);
}

TEST_F(Datagen, InterruptedRunKeepsWholeGames) {
  const std::string path = temp("interrupted.bin");
  std::remove(path.c_str());
  // timeout sends SIGINT after 3 seconds, and --preserve-status passes on the generator's own
  // status instead of timeout's 124. The run has to be still going at that moment, hence no game
  // target and more nodes per move.
  std::vector<std::string> args = {"-s", "INT", "--preserve-status", "3", TEVO_DATAGEN_EXE};
  for (const std::string& a : quick(path, {"--threads", "2", "--nodes", "2000"})) args.push_back(a);
  const auto r = run_process("/usr/bin/timeout", args, "", 60000);
  // 130 is 128 plus SIGINT's number 2. A process killed outright by the signal would give the same
  // status through timeout, so the message checked next is what shows that the generator ended the
  // run itself.
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_NE(r.err.find("interrupted: " + path + " holds "), std::string::npos) << r.err;
  const ParsedRecords parsed = parse_records(read_bytes(path));
  EXPECT_EQ(parsed.error, "");
}

TEST_F(Datagen, BookLinesAreTheStartPositions) {
  const std::string book = temp("book.epd");
  {
    std::ofstream out(book);
    // The book mixes three kinds of line: a comment, a FEN with all six fields, and an EPD line
    // with four fields followed by operations.
    out << "# two openings\n"
        << "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2\n"
        << "rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - hmvc 0; fmvn 2;\n";
  }
  const std::string path = temp("book.bin");
  std::remove(path.c_str());
  const auto r = datagen(quick(path, {"--games", "3", "--book", book}));
  ASSERT_EQ(r.status, 0) << r.err;
  const ParsedRecords parsed = parse_records(read_bytes(path));
  ASSERT_EQ(parsed.games.size(), 3u);
  EXPECT_EQ(to_fen(parsed.games[0].start), "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2");
  // The EPD operations do not reach the start position: fmvn 2 is given, yet the move number is 1.
  EXPECT_EQ(to_fen(parsed.games[1].start), "rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 1");
  // Three games on two openings: the third game wraps round to the first line.
  EXPECT_EQ(to_fen(parsed.games[2].start), to_fen(parsed.games[0].start));
}

// The reference games searched again: with the settings that played them
// the same bytes come back; with more nodes the same moves and results under
// new scores, the same bytes with one or two threads, and a run cut inside
// a game continues into them.
TEST_F(Datagen, RescoringKeepsTheMovesAndReplacesTheScores) {
  const std::string same = temp("rescored_same.bin"), deeper = temp("rescored_deeper.bin"),
                    deeper_two = temp("rescored_deeper_two.bin"), cut = temp("rescored_cut.bin");
  for (const std::string& p : {same, deeper, deeper_two, cut}) std::remove(p.c_str());
  // No seed, ply cap or game count is passed, as the games come from the reference file.
  auto rescore = [&](const std::string& out, const std::string& nodes, const std::string& threads,
                     std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--out", out, "--rescore", reference(), "--nodes", nodes, "--threads", threads,
                                     "--report", "60"};
    args.insert(args.end(), more.begin(), more.end());
    return datagen(args);
  };
  auto r = rescore(same, "300", "2");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("done: 6 games"), std::string::npos) << r.err;
  // 300 is the node count that quick() played the reference with, so searching again must
  // reproduce each score.
  EXPECT_EQ(read_bytes(same), read_bytes(reference()));

  r = rescore(deeper, "900", "1");
  ASSERT_EQ(r.status, 0) << r.err;
  const ParsedRecords played = parse_records(read_bytes(reference()));
  const ParsedRecords rescored = parse_records(read_bytes(deeper));
  ASSERT_EQ(rescored.error, "");
  ASSERT_EQ(rescored.games.size(), 6u);
  size_t plies = 0, changed = 0;
  for (size_t g = 0; g < 6; g++) {
    const GameRecord &a = played.games[g], &b = rescored.games[g];
    EXPECT_EQ(to_fen(b.start), to_fen(a.start)) << "game " << g;
    EXPECT_EQ(b.result, a.result) << "game " << g;
    // This has to stop the test on a mismatch, because the loop below indexes both games with the
    // same ply number.
    ASSERT_EQ(b.plies.size(), a.plies.size()) << "game " << g;
    for (size_t i = 0; i < a.plies.size(); i++) {
      EXPECT_EQ(b.plies[i].move, a.plies[i].move) << "game " << g << " ply " << i;
      // The comparison adds 1 for a changed score and 0 for an equal one.
      changed += b.plies[i].score != a.plies[i].score;
    }
    plies += a.plies.size();
  }
  // Shows that the scores were really searched anew and not copied. Some may come out equal at 900
  // nodes, so more than a quarter is enough: with 240 plies, at least 61.
  EXPECT_GT(changed, plies / 4) << changed << " of " << plies << " scores changed";
  const auto checked = data({"check", deeper});
  EXPECT_EQ(checked.status, 0) << checked.err;

  r = rescore(deeper_two, "900", "2");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_bytes(deeper_two), read_bytes(deeper));

  std::vector<uint8_t> first_three;
  for (int g = 0; g < 3; g++) append_game(first_three, rescored.games[g]);
  const std::vector<uint8_t> full = read_bytes(deeper);
  {
    std::ofstream out(cut, std::ios::binary);
    out.write(reinterpret_cast<const char*>(full.data()), static_cast<long>(first_three.size() + 37));
  }
  r = rescore(cut, "900", "2", {"--append"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("dropping a partial game"), std::string::npos) << r.err;
  EXPECT_EQ(read_bytes(cut), full);
}

TEST_F(Datagen, BadInputIsOneLineAndWritesNothing) {
  const std::string out = temp("never.bin");
  // The reference cut inside its last game: a file the reader refuses.
  const std::string cut_games = temp("cut_games.bin");
  {
    const std::vector<uint8_t> bytes = read_bytes(reference());
    std::ofstream cut(cut_games, std::ios::binary);
    cut.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size() - 9));
  }
  const std::string bad_book = temp("bad_book.epd");
  {
    std::ofstream book(bad_book);
    // The first line is a good position, so the book has to be refused for a later line even
    // though it starts well.
    book << "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n"
         << "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 extra\n"
         << "this is no position\n";
  }
  // The rows cover unknown options, missing or unreadable values, options that exclude each other,
  // files that cannot be read or created, and an output that is also the rescoring input.
  const std::vector<std::vector<std::string>> cases = {
      {"--out", out, "--bogus"},
      {"--games", "3"},
      {"--out", out, "--nodes", "lots"},
      {"--out", out, "--threads", "0"},
      {"--out", out, "--games", "2", "--positions", "9"},
      {"--out", out, "--eval", "magic"},
      {"--out", out, "--eval", "hce", "--net", "x.net"},
      {"--out", out, "--net", temp("no-such.net")},
      {"--out", out, "--book", bad_book},
      {"--out", out, "--book", temp("no-such.epd")},
      {"--out", out, "--games"},
      {"--out", "/no-such-folder/games.bin", "--games", "1"},
      {"--out", out, "--rescore", reference(), "--games", "2"},
      {"--out", out, "--rescore", reference(), "--book", bad_book},
      {"--out", reference(), "--rescore", reference()},
      {"--out", out, "--rescore", temp("no-such.bin")},
      {"--out", out, "--rescore", cut_games},
  };
  for (const auto& args : cases) {
    // Removed before each case, so that a file written by one case cannot be blamed on the next.
    std::remove(out.c_str());
    const auto r = datagen(args);
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_NE(r.status, 0) << joined;
    // One line feed means one complete line of error output, without a usage text after it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << joined << "\n" << r.err;
    EXPECT_FALSE(exists(out)) << joined;
  }
  // An existing file is never overwritten without --append.
  const auto r = datagen(quick(reference(), {"--games", "1"}));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("exists"), std::string::npos);
  // A run that had started the file over would have left one game here.
  EXPECT_EQ(parse_records(read_bytes(reference())).games.size(), 6u);
}

TEST_F(Datagen, DataToolReadsChecksSplitsAndMerges) {
  const std::string ref = reference();
  const uint64_t positions = [&] {
    uint64_t n = 0;
    // The parsed records are a temporary, but the loop's reference to their games member keeps
    // them alive until the loop ends.
    for (const GameRecord& g : parse_records(read_bytes(ref)).games) n += g.plies.size();
    return n;
  }();
  const auto stats = data({"stats", ref});
  ASSERT_EQ(stats.status, 0) << stats.err;
  EXPECT_NE(stats.out.find("games       6\n"), std::string::npos) << stats.out;
  // The space after the number keeps a longer one from matching: 24 would otherwise be found in
  // 240.
  EXPECT_NE(stats.out.find("positions   " + std::to_string(positions) + " "), std::string::npos) << stats.out;

  const auto text = data({"text", ref});
  ASSERT_EQ(text.status, 0) << text.err;
  // The text form has one line for each position.
  EXPECT_EQ(static_cast<uint64_t>(std::count(text.out.begin(), text.out.end(), '\n')), positions);
  const std::string first_line = text.out.substr(0, text.out.find('\n'));
  EXPECT_NE(first_line.find(" | "), std::string::npos);
  const auto filtered = data({"text", ref, "--filter"});
  EXPECT_LT(std::count(filtered.out.begin(), filtered.out.end(), '\n'), std::count(text.out.begin(), text.out.end(), '\n'));

  const std::string train = temp("train.bin"), val = temp("val.bin"), merged = temp("merged.bin");
  for (const std::string& p : {train, val, merged}) std::remove(p.c_str());
  const auto split = data({"split", ref, "--train", train, "--val", val, "--fraction", "0.5", "--seed", "3"});
  ASSERT_EQ(split.status, 0) << split.err;
  const size_t in_train = parse_records(read_bytes(train)).games.size();
  const size_t in_val = parse_records(read_bytes(val)).games.size();
  // How the six games divide depends on the seed, so only their sum is fixed: none lost and none
  // doubled.
  EXPECT_EQ(in_train + in_val, 6u);
  const auto merge = data({"merge", merged, train, val});
  ASSERT_EQ(merge.status, 0) << merge.err;
  // Sizes are compared, not bytes, since merging puts the training games before the validation
  // games and may change the order.
  EXPECT_EQ(read_bytes(merged).size(), read_bytes(ref).size());
  EXPECT_NE(data({"merge", merged, train}).status, 0);  // never overwrites

  // A corrupt copy: check names the game and the byte.
  std::vector<uint8_t> bytes = read_bytes(ref);
  // Flipping the six low bits turns a square number n into 63 - n, 12 into 51 for example, so the
  // value always changes while the file keeps its length.
  bytes[32] ^= 0x3F;  // the first move's from-square
  const std::string bad = temp("bad.bin");
  {
    std::ofstream out(bad, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  }
  const auto checked = data({"check", bad});
  EXPECT_EQ(checked.status, 1);
  // Games and plies are counted from 1 in the message, bytes from 0.
  EXPECT_NE(checked.err.find("game 1 (from byte 0): ply 1: illegal move"), std::string::npos) << checked.err;
  EXPECT_NE(checked.err.find("at byte 32"), std::string::npos) << checked.err;
  EXPECT_NE(data({"frobnicate"}).status, 0);
  EXPECT_NE(data({"stats", temp("no-such.bin")}).status, 0);
}

}  // namespace
}  // namespace tevo
