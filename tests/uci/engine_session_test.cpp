// The end of an engine session fails the test for every fault of the child
// that a test would otherwise not see: a sanitizer report on its standard
// error, a failing status no test looked at, death by a signal, no exit once
// its input closes. Stand-in engines are shell scripts.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/engine_session.hpp"

namespace tevo {
namespace {

using testing::EngineSession;

// The messages of the test failures the session records from start to end.
std::vector<std::string> failures_of(const std::string& script, const std::function<void(EngineSession&)>& act) {
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    EngineSession engine("/bin/sh", {"-c", script});
    engine.set_exit_patience(1000);
    engine.send("uci");
    act(engine);
  }
  std::vector<std::string> messages;
  for (int i = 0; i < results.size(); i++) messages.push_back(results.GetTestPartResult(i).message());
  return messages;
}

TEST(EngineSession, TheEndOfASessionFailsOnEveryFaultOfTheEngine) {
  struct Case {
    const char* name;
    const char* script;
    std::vector<std::string> failures;  // a part of each message, in order
  };
  const Case cases[] = {
      {"a clean exit", "cat >/dev/null", {}},
      {"other text on standard error", "echo 'info: tablebases not found' >&2; cat >/dev/null", {}},
      {"a race reported while it runs",
       "echo 'WARNING: ThreadSanitizer: data race (pid=7)' >&2; cat >/dev/null",
       {"sanitizer report: WARNING: ThreadSanitizer: data race (pid=7)"}},
      {"a leak reported at exit",
       "cat >/dev/null; echo '==7==ERROR: LeakSanitizer: detected memory leaks' >&2; exit 23",
       {"exit status 23", "sanitizer report: ==7==ERROR: LeakSanitizer: detected memory leaks"}},
      {"undefined behaviour reported", "read line; echo 'src/x.cpp:1:2: runtime error: shift exponent 64' >&2; exit 1",
       {"exit status 1", "sanitizer report: src/x.cpp:1:2: runtime error: shift exponent 64"}},
      {"a failing status", "cat >/dev/null; exit 3", {"exit status 3"}},
      {"death by a signal", "cat >/dev/null; kill -SEGV $$", {"a signal"}},
      {"no exit when the input closes", "exec sleep 600", {"did not exit within 1000 ms"}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> failures = failures_of(c.script, [](EngineSession&) {});
    ASSERT_EQ(failures.size(), c.failures.size()) << c.name;
    for (size_t i = 0; i < failures.size(); i++)
      EXPECT_NE(failures[i].find(c.failures[i]), std::string::npos) << c.name << ": " << failures[i];
  }
}

// A test that kills the engine, or looks at its status itself, gets no
// failure for it; a sanitizer report still fails it.
TEST(EngineSession, KilledOrCheckedEnginesFailOnlyOnAReport) {
  EXPECT_TRUE(failures_of("exec sleep 600", [](EngineSession& e) { e.kill_engine(); }).empty());
  EXPECT_TRUE(failures_of("read line; exit 2", [](EngineSession& e) { EXPECT_EQ(e.wait_exit(), 2); }).empty());
  const std::vector<std::string> failures = failures_of(
      "echo '==9==ERROR: AddressSanitizer: heap-use-after-free' >&2; echo up; exec sleep 600",
      [](EngineSession& e) {
        EXPECT_EQ(e.read_line(), "up");
        e.kill_engine();
      });
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("ERROR: AddressSanitizer: heap-use-after-free"), std::string::npos) << failures[0];
}

}  // namespace
}  // namespace tevo
