#include "dist/search_thread.hpp"

#include <optional>
#include <utility>

#include "search/search_job.hpp"
#include "types/fatal.hpp"

namespace tevo {

// What the two threads pass to each other: the job before the start, the
// handback after the end. Shared so that a detached thread keeps it alive.
struct SearchRun {
  SearchJob job;
  std::optional<SearchHandback> handback;  // absent when the body failed
};

namespace {

void* run_search(void* argument) {
  // The thread's own reference; the handle may be released before the end.
  std::shared_ptr<SearchRun> run(std::move(*static_cast<std::shared_ptr<SearchRun>*>(argument)));
  delete static_cast<std::shared_ptr<SearchRun>*>(argument);
  try {
    run->handback = search_thread_main(std::move(run->job));
  } catch (...) {
    run->handback.reset();
  }
  return nullptr;
}

}  // namespace


SearchThread::SearchThread(SearchThread&& other) noexcept
    : handle(other.handle), run(std::move(other.run)), unbounded(other.unbounded), hold(std::move(other.hold)) {}

SearchThread& SearchThread::operator=(SearchThread&& other) noexcept {
  if (this != &other) {
    if (run) pthread_detach(handle);
    handle = other.handle;
    run = std::move(other.run);
    unbounded = other.unbounded;
    hold = std::move(other.hold);
  }
  return *this;
}

SearchThread::~SearchThread() {
  if (run) pthread_detach(handle);
}

SearchThread launch_search_thread(SearchJob job) {
  SearchThread thread;
  thread.run = std::make_shared<SearchRun>();
  thread.run->job = std::move(job);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) fatal("a search thread");
  if (pthread_attr_setstacksize(&attributes, SEARCH_STACK_BYTES) != 0) fatal("a search thread");
  auto* argument = new std::shared_ptr<SearchRun>(thread.run);
  const int error = pthread_create(&thread.handle, &attributes, run_search, argument);
  pthread_attr_destroy(&attributes);
  if (error != 0) fatal("a search thread");
  return thread;
}

SearchHandback wait_search_thread(SearchThread thread) {
  std::shared_ptr<SearchRun> run = std::move(thread.run);
  if (pthread_join(thread.handle, nullptr) != 0) fatal("the search thread");
  if (!run->handback) fatal("the search thread");
  return std::move(*run->handback);
}

}  // namespace tevo
