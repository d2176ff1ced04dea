// The process-wide search settings: switches and constants of the search's
// techniques. Written only by "setoption" on the main thread while no search
// runs; copied into each searcher when it is set up. Start-up values, ranges
// and error values are those of the option table.
#pragma once

#include <array>
#include <cstdint>

#include "types/option_table.hpp"

namespace tevo {

struct SearchSettings {
  bool capturehistory = start_flag("capturehistory");        // capture history in move ordering
  bool seequiets = start_flag("seequiets");                  // exchange-loss pruning of quiet moves
  bool endgamecare = start_flag("endgamecare");              // pruning limits when few pieces remain
  bool keepmemory = start_flag("keepmemory");                // hand the search memory to the next search
  bool keepcorrection = start_flag("keepcorrection");        // keep correction history between searches
  bool timemore = start_flag("timemore");                    // time extension by score drop and best-move effort
  bool checkextsee = start_flag("checkextsee");              // no check extension for checks that lose material
  bool evasionreduce = start_flag("evasionreduce");          // reduce late quiet check evasions
  bool checkreduce = start_flag("checkreduce");              // late-move reduction also for checking moves
  int32_t badcapturereduce = start_number("badcapturereduce");  // reduction of losing captures
  bool corrpieces = start_flag("corrpieces");                // piece-based correction history
  bool corrlast = start_flag("corrlast");                    // last-move correction history
  bool probcut = start_flag("probcut");                      // ProbCut
  int32_t probcutmargin = start_number("probcutmargin");     // ProbCut's margin over beta
  int32_t histbonus = start_number("histbonus");             // history bonus constant
  bool followup2 = start_flag("followup2");                  // second continuation history
  bool staged = start_flag("staged");                        // lazy scoring of quiet moves
  int32_t histprune = start_number("histprune");             // history pruning threshold, 0 = off
  int32_t memoryage = start_number("memoryage");             // percentage kept of inherited history
  bool singularmore = start_flag("singularmore");            // double and negative singular extensions
  int32_t cutnodereduce = start_number("cutnodereduce");     // extra reduction at expected cut nodes
  bool seeprune = start_flag("seeprune");                    // exchange-loss pruning
  bool qstt = start_flag("qstt");                            // transposition table in quiescence search
  bool followup = start_flag("followup");                    // continuation history
  bool correction = start_flag("correction");                // correction history
  bool singular = start_flag("singular");                    // singular extensions
  bool qschecks = start_flag("qschecks");                    // checking moves in quiescence search
  bool tteval = start_flag("tteval");                        // table score refines the static evaluation
};

// Which option sets which field; "setoption" writes through these.
inline constexpr std::array<OptionField<SearchSettings>, 28> SEARCH_SETTING_FIELDS = {{
    {"capturehistory", &SearchSettings::capturehistory},
    {"seequiets", &SearchSettings::seequiets},
    {"endgamecare", &SearchSettings::endgamecare},
    {"keepmemory", &SearchSettings::keepmemory},
    {"keepcorrection", &SearchSettings::keepcorrection},
    {"timemore", &SearchSettings::timemore},
    {"checkextsee", &SearchSettings::checkextsee},
    {"evasionreduce", &SearchSettings::evasionreduce},
    {"checkreduce", &SearchSettings::checkreduce},
    {"badcapturereduce", &SearchSettings::badcapturereduce},
    {"corrpieces", &SearchSettings::corrpieces},
    {"corrlast", &SearchSettings::corrlast},
    {"probcut", &SearchSettings::probcut},
    {"probcutmargin", &SearchSettings::probcutmargin},
    {"histbonus", &SearchSettings::histbonus},
    {"followup2", &SearchSettings::followup2},
    {"staged", &SearchSettings::staged},
    {"histprune", &SearchSettings::histprune},
    {"memoryage", &SearchSettings::memoryage},
    {"singularmore", &SearchSettings::singularmore},
    {"cutnodereduce", &SearchSettings::cutnodereduce},
    {"seeprune", &SearchSettings::seeprune},
    {"qstt", &SearchSettings::qstt},
    {"followup", &SearchSettings::followup},
    {"correction", &SearchSettings::correction},
    {"singular", &SearchSettings::singular},
    {"qschecks", &SearchSettings::qschecks},
    {"tteval", &SearchSettings::tteval},
}};
static_assert(fields_fit_options(SEARCH_SETTING_FIELDS));

// The one set of the process, with the start-up values above.
inline SearchSettings& search_settings() {
  static SearchSettings settings;
  return settings;
}

}  // namespace tevo
