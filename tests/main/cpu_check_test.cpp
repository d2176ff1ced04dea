// The processor check: which extensions are missing, the one line it writes,
// and a process that ends with that line on a processor without them.
#include "main/cpu_check.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/process.hpp"

namespace tevo {
namespace {

constexpr CpuFeatures AVX512 = CPU_AVX512F | CPU_AVX512BW | CPU_AVX512CD | CPU_AVX512DQ | CPU_AVX512VL;

TEST(CpuCheck, MissingFeatures) {
  struct Case {
    CpuFeatures required, present, missing;
  };
  const Case cases[] = {
      {0, 0, 0},                                           // the portable build runs anywhere
      {0, CPU_LEVEL_V4, 0},
      {CPU_LEVEL_V2, CPU_LEVEL_V2, 0},
      {CPU_LEVEL_V3, CPU_LEVEL_V4, 0},                     // more than needed
      {CPU_LEVEL_V3, CPU_LEVEL_V2, CPU_LEVEL_V3 & ~CPU_LEVEL_V2},
      {CPU_LEVEL_V4, CPU_LEVEL_V3, AVX512},
      {CPU_LEVEL_V4, CPU_LEVEL_V4 & ~CPU_AVX512VL, CPU_AVX512VL},  // one extension short
      {CPU_LEVEL_V2, CPU_LEVEL_V2 & ~CPU_POPCNT, CPU_POPCNT},
      {CPU_AVX2 | CPU_BMI2, CPU_AVX2 | CPU_AVX512F, CPU_BMI2},
      {CPU_LEVEL_V4, 0, CPU_LEVEL_V4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(missing_features(c.required, c.present), c.missing) << std::hex << c.required << " " << c.present;
  }
}

TEST(CpuCheck, LevelNames) {
  struct Case {
    CpuFeatures features;
    const char* name;
  };
  const Case cases[] = {
      {0, "x86-64"},
      {CPU_LEVEL_V2 & ~CPU_LAHF, "x86-64"},
      {CPU_LEVEL_V2, "x86-64-v2"},
      {CPU_LEVEL_V2 | CPU_AVX | CPU_AVX2, "x86-64-v2"},  // AVX2 without BMI and the rest
      {CPU_LEVEL_V3, "x86-64-v3"},
      {CPU_LEVEL_V3 | CPU_AVX512F, "x86-64-v3"},
      {CPU_LEVEL_V4, "x86-64-v4"},
  };
  for (const Case& c : cases) EXPECT_STREQ(cpu_level_name(c.features), c.name) << std::hex << c.features;
}

TEST(CpuCheck, Messages) {
  struct Case {
    CpuFeatures required, present;
    const char* message;
  };
  const Case cases[] = {
      {CPU_LEVEL_V3, CPU_LEVEL_V3, ""},
      {CPU_LEVEL_V2, CPU_LEVEL_V4, ""},
      {CPU_LEVEL_V3, CPU_LEVEL_V3 & ~(CPU_AVX2 | CPU_BMI2),
       "this build of Tevo needs a processor with AVX2 and BMI2 (x86-64-v3); use the x86-64-v2 or portable build\n"},
      {CPU_LEVEL_V4, CPU_LEVEL_V3,
       "this build of Tevo needs a processor with AVX-512F, AVX-512BW, AVX-512CD, AVX-512DQ and AVX-512VL "
       "(x86-64-v4); use the x86-64-v3, x86-64-v2 or portable build\n"},
      {CPU_LEVEL_V2, 0,
       "this build of Tevo needs a processor with SSE3, SSSE3, SSE4.1, SSE4.2, POPCNT, CMPXCHG16B and LAHF-SAHF "
       "(x86-64-v2); use the portable build\n"},
      {CPU_LEVEL_V4, CPU_LEVEL_V4 & ~CPU_AVX512VL,
       "this build of Tevo needs a processor with AVX-512VL (x86-64-v4); use the x86-64-v3, x86-64-v2 or portable "
       "build\n"},
      // A processor of a higher level short of one extension a native build uses.
      {CPU_LEVEL_V3 | CPU_AVX512F, CPU_LEVEL_V3,
       "this build of Tevo needs a processor with AVX-512F (x86-64-v3); use the x86-64-v3, x86-64-v2 or portable "
       "build\n"},
  };
  for (const Case& c : cases) {
    char out[512];
    cpu_check_message(c.required, c.present, out, sizeof out);
    EXPECT_EQ(std::string(out), c.message);
  }
  // A short buffer gets the beginning of the line, terminated.
  char small[17];
  cpu_check_message(CPU_LEVEL_V3, CPU_LEVEL_V2, small, sizeof small);
  EXPECT_EQ(std::string(small), "this build of Te");
}

// This test program is built for the machine it runs on, so the check finds
// nothing missing and returns.
TEST(CpuCheck, ThisBuildRunsHere) {
  EXPECT_EQ(missing_features(required_cpu_features(), present_cpu_features()), 0u);
  check_processor();
  // The detection reports at least what the compiler assumed for this program.
  EXPECT_EQ(present_cpu_features() & required_cpu_features(), required_cpu_features());
}

// The end to end: a processor without AVX2 and BMI2 (this one's features with
// those taken away) running an x86-64-v3 build ends with the one line and
// status 1, before anything else.
TEST(CpuCheckDeathTest, MissingExtensionsEndTheProcessWithOneLine) {
  const CpuFeatures without_avx2 = present_cpu_features() & ~(CPU_AVX2 | CPU_BMI2);
  const char* expected = (without_avx2 & CPU_LEVEL_V2) == CPU_LEVEL_V2
                             ? "^this build of Tevo needs a processor with AVX2 and BMI2 \\(x86-64-v3\\); "
                               "use the x86-64-v2 or portable build\n$"
                             : "^this build of Tevo needs a processor with .*AVX2.*\\(x86-64-v3\\); use the portable build\n$";
  EXPECT_EXIT(enforce_cpu_features(CPU_LEVEL_V3, without_avx2), ::testing::ExitedWithCode(1), expected);
}

// Nothing is written at start-up on a processor that has what the build needs.
TEST(CpuCheck, NothingPrintedAtStartUp) {
  auto r = testing::run_engine({}, "uci\nquit\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.substr(0, 14), "id name Tevo 4");
}

}  // namespace
}  // namespace tevo
