/*
 * Runs whole searches and checks what they return and print. Tests of results build a SearchSetup,
 * get a searcher from it and call iterative_deepening, or pvs directly for the draw rules. Tests
 * of output send a SearchJob through search_thread_main and take the captured text apart with
 * lines_of and field. Settings are process-wide and read when a setup builds its searcher, so a
 * test must change them first. Many expected values rest on a mate score being 31000 minus the
 * plies to mate, and on a search repeating exactly when it starts from an empty table.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "search/iterative.hpp"
#include "search/pvs.hpp"
#include "search/search_job.hpp"
#include "search_fixture.hpp"
#include "settings_guard.hpp"

namespace tevo {
namespace {

using testing::fen;
using testing::move_of;
using testing::SearchSetup;
using testing::SettingsGuard;

constexpr const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
constexpr const char* KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

// Runs the search thread's body on a job and returns what it printed.
std::string run_thread(const std::string& fen_text, SearchLimits limits, uint64_t multipv = 1,
                       std::shared_ptr<const Network> network = nullptr, bool raise_stop = false) {
  SearchJob job;
  job.limits = std::move(limits);
  job.table = make_table(4);
  job.position = fen(fen_text);
  job.eval.network = std::move(network);
  job.stop_flag = std::make_shared<std::atomic<bool>>(raise_stop);
  job.move_overhead = 0;
  job.multipv = multipv;
  ::testing::internal::CaptureStdout();
  // The thread's body runs on the calling thread, so its output is complete when the capture ends.
  // The capture must already be running when this call is made.
  SearchHandback back = search_thread_main(std::move(job));
  return ::testing::internal::GetCapturedStdout();
}

// The newline that ends the text adds no empty line: "a\nb\n" gives two entries, so the tests can
// count printed lines exactly.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The value after a keyword of an info line ("score" gives "cp 12" or "mate 1",
// "pv" the whole variation).
std::string field(const std::string& line, const std::string& key) {
  // The space on each side keeps depth from matching inside seldepth, and pv inside multipv. A key
  // that is missing gives an empty string.
  const size_t at = line.find(" " + key + " ");
  if (at == std::string::npos) return "";
  const size_t start = at + key.size() + 2;
  size_t end = line.find(' ', start);
  // A score is two words, so the end moves on to the second space: in " score cp 25 nodes" the
  // first find stops after cp and this one after 25.
  if (key == "score") end = line.find(' ', end + 1);
  if (key == "pv") end = std::string::npos;
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

SearchLimits depth_limit(uint32_t depth) {
  SearchLimits limits;
  limits.depth = depth;
  return limits;
}

TEST(SearchEnds, MatesAndStalemates) {
  struct Case {
    const char* fen;
    std::optional<uint32_t> depth;
    const char* best;  // "" for none
    int32_t score;
    int32_t depth_reached;
  };
  // A mate n plies away scores 31000 - n, negated for the side that is mated: 30998 is 2 plies,
  // the king's move and the rook's reply. A root without legal moves gives score 0 and depth 0, in
  // checkmate as in stalemate.
  const Case cases[] = {
      // Back-rank mate in one; the search stops after depth 2 (31000 - 30999 < 2).
      {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", std::nullopt, "d1d8", 30999, 2},
      // The only move walks into a mate; found at depth 2, so the search ends after depth 3.
      {"k7/8/1K6/8/8/8/8/7R b - - 0 1", 6, "a8b8", -30998, 3},
      // Checkmated and stalemated roots.
      {"k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", 5, "", 0, 0},
      {"k7/8/1Q6/8/8/8/8/K7 b - - 0 1", 5, "", 0, 0},
  };
  for (const Case& c : cases) {
    SearchSetup setup(c.fen, testing::small_random_network());
    Searcher s = setup.searcher();
    s.silent = true;
    const SearchResult r = iterative_deepening(s, setup.position, c.depth);
    EXPECT_EQ(r.best_move, *c.best ? move_of(setup.position, c.best) : NO_MOVE) << c.fen;
    EXPECT_EQ(r.score, c.score) << c.fen;
    EXPECT_EQ(r.depth, c.depth_reached) << c.fen;
    if (!*c.best) {
      EXPECT_EQ(r.nodes, 0u);
    }
  }
}

TEST(SearchOutput, MateScoresInInfoLines) {
  // No limit is given, so the found mate ends this search: 31000 - 30999 = 1 is below depth 2,
  // which leaves two info lines and the bestmove.
  const auto mate = lines_of(run_thread("6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", {}));
  ASSERT_EQ(mate.size(), 3u);
  EXPECT_EQ(field(mate[0], "score"), "mate 1");
  EXPECT_EQ(field(mate[1], "score"), "mate 1");
  EXPECT_EQ(field(mate[1], "pv"), "d1d8");  // the mated node ends the variation
  EXPECT_EQ(mate[2], "bestmove d1d8");

  // Depth 1 ends in the quiescence search before the rook's quiet mate.
  const auto mated = lines_of(run_thread("k7/8/1K6/8/8/8/8/7R b - - 0 1", {}));
  ASSERT_EQ(mated.size(), 4u);
  EXPECT_EQ(field(mated[0], "score").substr(0, 3), "cp ");
  // Depth 2 finds the mate at 2 plies, but 2 < 2 fails, so depth 3 runs as well and prints the
  // same score and variation.
  for (int i = 1; i < 3; i++) {
    EXPECT_EQ(field(mated[i], "depth"), std::to_string(i + 1));
    EXPECT_EQ(field(mated[i], "score"), "mate -1");
    EXPECT_EQ(field(mated[i], "pv"), "a8b8 h1h8");
  }
  EXPECT_EQ(mated[3], "bestmove a8b8");
}

TEST(SearchOutput, NoLegalMovePrintsOnlyBestmove0000) {
  EXPECT_EQ(run_thread("k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", depth_limit(3)), "bestmove 0000\n");
  EXPECT_EQ(run_thread("k7/8/1Q6/8/8/8/8/K7 b - - 0 1", {}), "bestmove 0000\n");
}

TEST(SearchOutput, StoppedBeforeTheFirstIterationGivesTheFirstLegalMove) {
  // The first node polls and sees the raised flag.
  EXPECT_EQ(run_thread(START, {}, 1, nullptr, true), "bestmove a2a3\n");
}

TEST(SearchOutput, OneLinePerIterationWithoutMultipv) {
  const auto lines = lines_of(run_thread(START, depth_limit(4)));
  ASSERT_EQ(lines.size(), 5u);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(lines[i].rfind("info depth " + std::to_string(i + 1) + " seldepth ", 0), 0u) << lines[i];
    EXPECT_EQ(lines[i].find("multipv"), std::string::npos);
    EXPECT_NE(lines[i].find(" hashfull "), std::string::npos);
  }
  EXPECT_EQ(lines[4].rfind("bestmove ", 0), 0u);
  EXPECT_EQ(lines[4].substr(9), field(lines[3], "pv").substr(0, 4));
}

TEST(SearchOutput, MultipvLinesCappedByTheRootMoves) {
  // Black has two legal moves: Kg8 and c6.
  const auto lines = lines_of(run_thread("7k/2p5/6K1/2P5/8/8/8/8 b - - 0 1", depth_limit(3), 3));
  // Three lines were asked for but only two root moves exist: 3 depths of 2 lines and the bestmove
  // make 7.
  ASSERT_EQ(lines.size(), 7u);
  for (int depth = 1; depth <= 3; depth++) {
    const std::string& first = lines[2 * (depth - 1)];
    const std::string& second = lines[2 * (depth - 1) + 1];
    EXPECT_EQ(field(first, "depth"), std::to_string(depth));
    EXPECT_EQ(field(first, "multipv"), "1");
    EXPECT_EQ(field(second, "multipv"), "2");
    EXPECT_NE(field(first, "pv").substr(0, 4), field(second, "pv").substr(0, 4));
    // substr(3) drops "cp ". A mate score would leave text that stoi throws on, so the position
    // must stay free of mate scores at these depths.
    const int a = std::stoi(field(first, "score").substr(3)), b = std::stoi(field(second, "score").substr(3));
    EXPECT_GE(a, b);
  }
  EXPECT_EQ(lines[6], "bestmove " + field(lines[4], "pv").substr(0, 4));
}

TEST(SearchOutput, SearchmovesRestrictTheRoot) {
  SearchLimits limits = depth_limit(3);
  const Position start = fen(START);
  limits.searchmoves = {move_of(start, "h2h3")};
  auto lines = lines_of(run_thread(START, limits));
  EXPECT_EQ(lines.back(), "bestmove h2h3");
  // Moves of another position only: all root moves are searched.
  limits.searchmoves = {make_move(4, 20, QUIET)};  // e1e3
  lines = lines_of(run_thread(START, limits));
  // Three info lines and the bestmove: the search ran to its full depth although the list held no
  // legal root move.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines.back(), "bestmove e1e3");
}

TEST(Search, Deterministic) {
  for (auto network : {std::shared_ptr<const Network>{}, testing::small_random_network()}) {
    // Each setup owns its table, so the second search finds nothing left by the first; the two
    // share only the network.
    SearchSetup first(KIWIPETE, network), second(KIWIPETE, network);
    const SearchResult a = first.search(7), b = second.search(7);
    EXPECT_EQ(a.nodes, b.nodes);
    EXPECT_EQ(a.best_move, b.best_move);
    EXPECT_EQ(a.score, b.score);
    EXPECT_EQ(a.depth, 7);
    EXPECT_GT(a.nodes, 1000u);
  }
}

TEST(Search, EverySettingSearchesSoundly) {
  // Each case switches one technique away from its start-up value; every
  // search must end with a legal move, search alike twice, and (under the
  // sanitizers) touch no memory it should not.
  struct Case {
    const char* name;
    void (*apply)(SearchSettings&);
  };
  const Case cases[] = {
      {"defaults", [](SearchSettings&) {}},
      {"capturehistory", [](SearchSettings& o) { o.capturehistory = true; }},
      {"seequiets", [](SearchSettings& o) { o.seequiets = true; }},
      {"endgamecare", [](SearchSettings& o) { o.endgamecare = true; }},
      {"timemore", [](SearchSettings& o) { o.timemore = true; }},
      {"checkextsee off", [](SearchSettings& o) { o.checkextsee = false; }},
      {"evasionreduce", [](SearchSettings& o) { o.evasionreduce = true; }},
      {"checkreduce off", [](SearchSettings& o) { o.checkreduce = false; }},
      {"badcapturereduce 3", [](SearchSettings& o) { o.badcapturereduce = 3; }},
      {"corrpieces off", [](SearchSettings& o) { o.corrpieces = false; }},
      {"corrlast", [](SearchSettings& o) { o.corrlast = true; }},
      {"probcut off", [](SearchSettings& o) { o.probcut = false; }},
      {"probcutmargin 50", [](SearchSettings& o) { o.probcutmargin = 50; }},
      {"histbonus 0", [](SearchSettings& o) { o.histbonus = 0; }},
      {"followup2", [](SearchSettings& o) { o.followup2 = true; }},
      {"staged", [](SearchSettings& o) { o.staged = true; }},
      {"histprune 200", [](SearchSettings& o) { o.histprune = 200; }},
      {"singularmore off", [](SearchSettings& o) { o.singularmore = false; }},
      {"cutnodereduce 3", [](SearchSettings& o) { o.cutnodereduce = 3; }},
      {"seeprune off", [](SearchSettings& o) { o.seeprune = false; }},
      {"qstt off", [](SearchSettings& o) { o.qstt = false; }},
      {"followup off", [](SearchSettings& o) { o.followup = false; }},
      {"correction off", [](SearchSettings& o) { o.correction = false; }},
      {"singular off", [](SearchSettings& o) { o.singular = false; }},
      {"qschecks", [](SearchSettings& o) { o.qschecks = true; }},
      {"tteval off", [](SearchSettings& o) { o.tteval = false; }},
      {"everything on", [](SearchSettings& o) {
         o.capturehistory = o.seequiets = o.endgamecare = o.timemore = o.evasionreduce = o.corrlast = true;
         o.followup2 = o.staged = o.qschecks = true;
         o.badcapturereduce = o.cutnodereduce = 2;
         o.histprune = 100;
       }},
  };
  const auto network = testing::small_random_network();
  for (const Case& c : cases) {
    // Made anew for each case, before its change, since the cases are meant to begin from the
    // start-up values and not to pile up.
    SettingsGuard guard;
    c.apply(search_settings());
    for (const char* f : {KIWIPETE, "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"}) {
      // search builds its searcher from the settings just applied. With a table for each setup,
      // the second search has to repeat all the work of the first.
      SearchSetup first(f, network), second(f, network);
      const SearchResult a = first.search(8), b = second.search(8);
      const MoveList legal = legal_moves(first.position);
      EXPECT_NE(std::find(legal.begin(), legal.end(), a.best_move), legal.end()) << c.name;
      EXPECT_EQ(a.nodes, b.nodes) << c.name;
      EXPECT_EQ(a.best_move, b.best_move) << c.name;
    }
  }
}

TEST(Search, NodeLimitStopsAtThePoll) {
  SearchSetup setup(KIWIPETE, testing::small_random_network());
  SearchLimits limits;
  limits.nodes = 5000;
  Searcher s = setup.searcher(limits);
  s.silent = true;
  const SearchResult r = iterative_deepening(s, setup.position, std::nullopt);
  ASSERT_TRUE(s.stopped);  // this tree has no iteration ending between 5000 and 5119 nodes
  // The limit takes effect only at a poll, and the first poll past 5000 comes at 5120 nodes, 120
  // over the limit.
  EXPECT_EQ(r.nodes, 5120u);
  // The move and score are those of the last completed iteration.
  SearchSetup again(KIWIPETE, testing::small_random_network());
  // A fresh search to the last completed depth must give the same answer, so the iteration cut
  // short left no trace in it. It needs fewer nodes because that partial iteration is missing.
  const SearchResult full = again.search(static_cast<uint32_t>(r.depth));
  EXPECT_EQ(r.best_move, full.best_move);
  EXPECT_EQ(r.score, full.score);
  EXPECT_LT(full.nodes, 5120u);
}

TEST(IterativeDeepening, DepthLimits) {
  EXPECT_EQ(max_iteration_depth(std::nullopt), MAX_DEPTH);
  EXPECT_EQ(max_iteration_depth(0), 1);
  EXPECT_EQ(max_iteration_depth(1), 1);
  EXPECT_EQ(max_iteration_depth(17), 17);
  EXPECT_EQ(max_iteration_depth(110), 110);
  EXPECT_EQ(max_iteration_depth(200), 110);
  // Does not fit in int32_t: converted first, it would be -294967296 and end up as depth 1, so the
  // upper bound must be applied before narrowing.
  EXPECT_EQ(max_iteration_depth(4'000'000'000u), 110);
  SearchSetup setup(START);
  EXPECT_EQ(setup.search(0).depth, 1);
}

TEST(IterativeDeepening, MateDistanceStop) {
  // The search may stop once the mate is fewer plies away than the finished depth: 31000 - 30995 =
  // 5 passes at depth 6 but not at 5. The sign does not matter: -30000 is 1000 plies away and
  // passes at 1001.
  const struct {
    int32_t score, depth;
    bool stop;
  } cases[] = {
      {30995, 6, true},  {30995, 5, false}, {-30995, 6, true}, {30999, 2, true}, {30999, 1, false},
      {29999, 110, false}, {0, 110, false}, {-30000, 1001, true},
  };
  for (const auto& c : cases) EXPECT_EQ(mate_found_within(c.score, c.depth), c.stop) << c.score << " " << c.depth;
}

TEST(IterativeDeepening, AspirationWindows) {
  // Depths 1 to 4, or no centre: the full window.
  for (int32_t depth : {1, 4}) {
    const AspirationWindow w = first_window(50, depth);
    EXPECT_EQ(w.alpha, -SCORE_INFINITE);
    EXPECT_EQ(w.beta, SCORE_INFINITE);
  }
  EXPECT_EQ(first_window(std::nullopt, 9).alpha, -SCORE_INFINITE);

  // From depth 5: centre +- 17; repeated fail highs widen 34, 68, 136, 272, 544, then full.
  AspirationWindow w = first_window(10, 5);
  EXPECT_EQ(w.alpha, -7);
  EXPECT_EQ(w.beta, 27);
  const int32_t widths[] = {34, 68, 136, 272, 544};
  // A score equal to beta already counts as a fail high. Each step sets beta half the new width
  // above the score: 27 + 17 = 44, 44 + 34 = 78, then 146, 282 and 554.
  int32_t score = 27;
  for (int32_t width : widths) {
    // False asks for another search in the changed window; true accepts the score.
    EXPECT_FALSE(aspiration_step(w, score));
    EXPECT_EQ(w.alpha, -7);  // a fail high keeps alpha
    EXPECT_EQ(w.beta, score + width / 2);
    score = w.beta;
  }
  EXPECT_FALSE(aspiration_step(w, score));
  EXPECT_EQ(w.alpha, -SCORE_INFINITE);
  EXPECT_EQ(w.beta, SCORE_INFINITE);
  EXPECT_TRUE(aspiration_step(w, score));

  // A fail low moves beta to the middle of the old window and alpha below the score.
  w = first_window(10, 5);
  // beta becomes (-7 + 27) / 2 = 10 and alpha -50 - 17 = -67. The next fail low steps twice as
  // far, -100 - 34 = -134, and -120 then lies inside the window.
  EXPECT_FALSE(aspiration_step(w, -50));
  EXPECT_EQ(w.beta, 10);
  EXPECT_EQ(w.alpha, -67);
  EXPECT_FALSE(aspiration_step(w, -100));
  EXPECT_EQ(w.beta, (-67 + 10) / 2);  // -28: truncated toward zero
  EXPECT_EQ(w.alpha, -134);
  EXPECT_TRUE(aspiration_step(w, -120));
}

TEST(Repetition, DrawScoreInsideTheSearch) {
  // White is a queen up. Kf2 Kd7 Ke1 Ke8 brings back the root: at ply 4 that
  // is no draw yet (the root counts as lying before the search); one more Kf2
  // repeats a position of the search itself.
  SearchSetup setup("4k3/8/8/8/8/8/8/Q3K3 w - - 0 1");
  Searcher s = setup.searcher();
  Position pos = setup.position;
  for (const char* m : {"e1f2", "e8d7", "f2e1", "d7e8"}) {
    // The key from before the move goes in. The searcher was built with an empty history, so these
    // keys count as part of the search, not of the game before it.
    s.key_history.push_back(pos.key);
    pos = make_move(pos, move_of(pos, m));
  }
  EXPECT_EQ(pos.key, setup.position.key);
  // The only earlier match at ply 4 is the root, so the position is searched and the queen shows
  // in the score.
  EXPECT_GT(pvs(s, pos, -SCORE_INFINITE, SCORE_INFINITE, 2, 4, false, false, false), 500);
  const uint64_t nodes = s.nodes;
  s.key_history.push_back(pos.key);
  pos = make_move(pos, move_of(pos, "e1f2"));
  // The position after the first Kf2, at ply 1, comes back at ply 5. The draw is returned before
  // the node is counted, so the count stays as it was.
  EXPECT_EQ(pvs(s, pos, -SCORE_INFINITE, SCORE_INFINITE, 2, 5, false, false, false), 0);
  EXPECT_EQ(s.nodes, nodes);
}

TEST(DrawRules, FiftyMovesAndMaterial) {
  struct Case {
    const char* fen;
    int ply;
    bool draw;
  };
  // A halfmove clock of 100 draws, 99 does not. A single bishop or knight against a bare king
  // draws; two bishops, a minor piece on each side or a pawn do not.
  const Case cases[] = {
      {"4k3/8/8/8/8/8/8/Q3K3 w - - 100 80", 1, true},
      {"4k3/8/8/8/8/8/8/Q3K3 w - - 99 80", 1, false},
      {"4k3/8/8/8/8/8/8/1B2K3 w - - 0 1", 1, true},
      {"4k3/8/8/8/8/8/8/1N2K3 b - - 0 1", 3, true},
      {"4k3/8/8/8/8/8/8/1BB1K3 w - - 0 1", 1, false},
      {"4kn2/8/8/8/8/8/8/1B2K3 w - - 0 1", 1, false},
      {"4k3/7p/8/8/8/8/8/4K3 w - - 0 1", 1, false},
  };
  for (const Case& c : cases) {
    SearchSetup setup(c.fen);
    Searcher s = setup.searcher();
    const int32_t score = pvs(s, setup.position, -SCORE_INFINITE, SCORE_INFINITE, 3, c.ply, false, false, false);
    if (c.draw) {
      EXPECT_EQ(score, 0) << c.fen;
      EXPECT_EQ(s.nodes, 0u) << c.fen;
    } else {
      // The node count shows that the position was searched; the score is not tested, since a
      // search can return 0 too.
      EXPECT_GT(s.nodes, 0u) << c.fen;
    }
  }
  // The root itself is never a fifty-move draw.
  SearchSetup root("4k3/8/8/8/8/8/8/Q3K3 w - - 100 80");
  const SearchResult r = root.search(3);
  EXPECT_EQ(r.depth, 3);
  EXPECT_NE(r.best_move, NO_MOVE);
  EXPECT_EQ(r.score, 0);  // every reply's position is a draw by the fifty-move rule
}

}  // namespace
}  // namespace tevo
