// The process-wide search settings: switches and constants of the search's
// techniques. Written only by "setoption" on the main thread while no search
// runs; copied into each searcher when it is set up.
#pragma once

#include <cstdint>

namespace tevo {

struct SearchSettings {
  bool capturehistory = false;    // capture history in move ordering
  bool seequiets = false;         // exchange-loss pruning of quiet moves
  bool endgamecare = false;       // pruning limits when few pieces remain
  bool keepmemory = true;         // hand the search memory to the next search
  bool keepcorrection = false;    // keep correction history between searches
  bool timemore = false;          // time extension by score drop and best-move effort
  bool checkextsee = true;        // no check extension for checks that lose material
  bool evasionreduce = false;     // reduce late quiet check evasions
  bool checkreduce = true;        // late-move reduction also for checking moves
  int32_t badcapturereduce = 0;   // 0..3: reduction of losing captures
  bool corrpieces = true;         // piece-based correction history
  bool corrlast = false;          // last-move correction history
  bool probcut = true;            // ProbCut
  int32_t probcutmargin = 200;    // 50..600
  int32_t histbonus = 100;        // 0..400: history bonus constant
  bool followup2 = false;         // second continuation history
  bool staged = false;            // lazy scoring of quiet moves
  int32_t histprune = 0;          // 0..16384: history pruning threshold, 0 = off
  int32_t memoryage = 50;         // 0..100: percentage kept of inherited history
  bool singularmore = true;       // double and negative singular extensions
  int32_t cutnodereduce = 0;      // 0..3: extra reduction at expected cut nodes
  bool seeprune = true;           // exchange-loss pruning
  bool qstt = true;               // transposition table in quiescence search
  bool followup = true;           // continuation history
  bool correction = true;         // correction history
  bool singular = true;           // singular extensions
  bool qschecks = false;          // checking moves in quiescence search
  bool tteval = true;             // table score refines the static evaluation
};

// The one set of the process, with the start-up values above.
inline SearchSettings& search_settings() {
  static SearchSettings settings;
  return settings;
}

}  // namespace tevo
