// What keeps the result of a "go infinite" search back once the search has
// ended by itself: the interface waits for the analysis to go on until it
// sends "stop", so the "bestmove" line waits for the front end's release.
#pragma once

#include <condition_variable>
#include <mutex>

namespace tevo {

// Shared by the search thread, which waits on it, and the front end, which
// releases it once.
struct ResultHold {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
};

// Lets the held result go (and any later wait pass at once).
void release_result(ResultHold& hold);

// Blocks the search thread until the result is released.
void wait_for_release(ResultHold& hold);

}  // namespace tevo
