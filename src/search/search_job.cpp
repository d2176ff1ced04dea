#include "search/search_job.hpp"

#include "search/iterative.hpp"
#include "types/output.hpp"

namespace tevo {

SearchHandback search_thread_main(SearchJob job) {
  // Reusing the last searcher's tables spares allocating and faulting in a
  // megabyte of histories at every "go"; a searcher readied so holds what a
  // new one would (a new one's memory aged in from the last search's).
  SearchHandback back;
  Searcher& searcher = back.searcher;
  if (job.searcher) searcher = std::move(*job.searcher);
  reset_searcher(searcher, job.eval, search_settings(), job.table, job.limits, job.move_overhead, job.key_history,
                 job.stop_flag, job.memory_carried);
  searcher.multipv = job.multipv;
  const SearchResult result = iterative_deepening(searcher, job.position, job.limits.depth);
  // An analysis ends when the interface says so, even after the search
  // itself has stopped (a mate found, the depth or node limit reached).
  if (job.hold) wait_for_release(*job.hold);
  write_line("bestmove " + (result.best_move == NO_MOVE ? std::string("0000") : move_text(result.best_move)));
  flush_out();

  back.memory_kept = job.keepmemory;
  back.table = std::move(job.table);
  return back;
}

}  // namespace tevo
