// Assertions of internal invariants. TEVO_ASSERT(condition) checks the
// condition in builds that define TEVO_ASSERTIONS (Debug builds and the
// sanitizer build; CMakeLists.txt sets it) and ends the process with a short
// text on standard error when it fails. Elsewhere it compiles to nothing and
// never evaluates the condition, so release builds run the same code.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace tevo {

#ifdef TEVO_ASSERTIONS
constexpr bool ASSERTIONS_ON = true;
#else
constexpr bool ASSERTIONS_ON = false;
#endif

// Reports a broken invariant and aborts (so a debugger or sanitizer shows the stack).
[[noreturn, gnu::cold]] inline void assertion_failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: broken invariant: %s\n", file, line, condition);
  std::abort();
}

}  // namespace tevo

#ifdef TEVO_ASSERTIONS
#define TEVO_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : ::tevo::assertion_failed(#condition, __FILE__, __LINE__))
#else
// Unevaluated: the condition still has to compile, and its variables count as used.
#define TEVO_ASSERT(condition) static_cast<void>(sizeof(!(condition)))
#endif
