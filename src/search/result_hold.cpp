/*
 * Parks a thread on a mutex-guarded flag that nothing here resets.
 */
#include "search/result_hold.hpp"

namespace tevo {

void release_result(ResultHold& hold) {
  {
    const std::lock_guard<std::mutex> lock(hold.mutex);
    hold.released = true;
  }
  hold.changed.notify_all();
}

void wait_for_release(ResultHold& hold) {
  std::unique_lock<std::mutex> lock(hold.mutex);
  // Rechecking the flag covers spurious wakeups and a notification sent before the wait began.
  hold.changed.wait(lock, [&] { return hold.released; });
}

}  // namespace tevo
