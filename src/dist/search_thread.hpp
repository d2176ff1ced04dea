// The search thread: one joinable thread with a 64 MiB stack that runs one
// search job and hands back its result.
#pragma once

#include <cstddef>
#include <memory>
#include <pthread.h>

namespace tevo {

struct SearchJob;
struct SearchHandback;
struct SearchRun;
struct ResultHold;

constexpr size_t SEARCH_STACK_BYTES = size_t{64} << 20;

// Handle of a started thread. Move-only; releasing a handle that was not
// joined detaches the thread, which then ends with the process.
struct SearchThread {
  pthread_t handle{};
  std::shared_ptr<SearchRun> run;  // the job going in, the handback coming out
  bool unbounded = false;          // no limit of its own: only the stop flag ends it
  std::shared_ptr<ResultHold> hold;  // "go infinite": its bestmove waits for the join's release

  SearchThread() = default;
  SearchThread(SearchThread&& other) noexcept;
  SearchThread& operator=(SearchThread&& other) noexcept;
  SearchThread(const SearchThread&) = delete;
  SearchThread& operator=(const SearchThread&) = delete;
  ~SearchThread();
};

// Starts search_thread_main on the job; fatal ("a search thread") when the
// thread cannot be created.
SearchThread launch_search_thread(SearchJob job);

// Waits without a time limit for the thread to end and takes its handback;
// fatal ("the search thread") when the body failed instead of returning.
SearchHandback wait_search_thread(SearchThread thread);

}  // namespace tevo
