// Restores the process-wide search settings when a test ends.
#pragma once

#include "search/settings.hpp"

namespace tevo::testing {

struct SettingsGuard {
  SearchSettings saved = search_settings();
  ~SettingsGuard() { search_settings() = saved; }
};

}  // namespace tevo::testing
