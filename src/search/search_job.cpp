#include "search/search_job.hpp"

#include "search/iterative.hpp"
#include "types/output.hpp"

namespace tevo {

SearchHandback search_thread_main(SearchJob job) {
  Searcher searcher = build_searcher(job.eval, search_settings(), job.table, job.limits, job.move_overhead,
                                     job.key_history, job.stop_flag);
  searcher.multipv = job.multipv;
  if (job.search_memory) age_memory(std::move(*job.search_memory), searcher);
  const SearchResult result = iterative_deepening(searcher, job.position, job.limits.depth);
  write_line("bestmove " + (result.best_move == NO_MOVE ? std::string("0000") : move_text(result.best_move)));
  flush_out();

  SearchHandback back;
  if (job.keepmemory) back.search_memory = take_memory(searcher);
  back.table = std::move(job.table);
  return back;
}

}  // namespace tevo
