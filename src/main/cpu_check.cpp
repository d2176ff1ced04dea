#include "main/cpu_check.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tevo {

namespace {

// What the compiler was told it may use, read from its predefined macros
// before the target is lowered below.
constexpr CpuFeatures BUILD_FEATURES = 0
#ifdef __SSE3__
    | CPU_SSE3
#endif
#ifdef __SSSE3__
    | CPU_SSSE3
#endif
#ifdef __SSE4_1__
    | CPU_SSE41
#endif
#ifdef __SSE4_2__
    | CPU_SSE42
#endif
#ifdef __POPCNT__
    | CPU_POPCNT
#endif
#ifdef __GCC_HAVE_SYNC_COMPARE_AND_SWAP_16
    | CPU_CX16
#endif
#ifdef __LAHF_SAHF__
    | CPU_LAHF
#endif
#ifdef __AVX__
    | CPU_AVX
#endif
#ifdef __AVX2__
    | CPU_AVX2
#endif
#ifdef __BMI__
    | CPU_BMI1
#endif
#ifdef __BMI2__
    | CPU_BMI2
#endif
#ifdef __FMA__
    | CPU_FMA
#endif
#ifdef __F16C__
    | CPU_F16C
#endif
#ifdef __LZCNT__
    | CPU_LZCNT
#endif
#ifdef __MOVBE__
    | CPU_MOVBE
#endif
#ifdef __AVX512F__
    | CPU_AVX512F
#endif
#ifdef __AVX512BW__
    | CPU_AVX512BW
#endif
#ifdef __AVX512CD__
    | CPU_AVX512CD
#endif
#ifdef __AVX512DQ__
    | CPU_AVX512DQ
#endif
#ifdef __AVX512VL__
    | CPU_AVX512VL
#endif
    ;

}  // namespace

}  // namespace tevo

// From here on the code is plain x86-64, whatever -march the build uses: it
// runs before we know the processor can do more. It calls only C library
// functions, never an inline C++ function, because the linker may keep
// another file's copy of one, compiled for the wide instruction set.
#if defined(__GNUC__) && !defined(__clang__) && (defined(__x86_64__) || defined(__i386__))
#pragma GCC push_options
#pragma GCC target("arch=x86-64")
#define TEVO_CPU_CHECK 1
#endif

namespace tevo {

namespace {

struct FeatureName {
  CpuFeature feature;
  const char* name;
};

// In the order of the levels, as the message lists them.
constexpr FeatureName FEATURE_NAMES[] = {
    {CPU_SSE3, "SSE3"},         {CPU_SSSE3, "SSSE3"},       {CPU_SSE41, "SSE4.1"},
    {CPU_SSE42, "SSE4.2"},      {CPU_POPCNT, "POPCNT"},     {CPU_CX16, "CMPXCHG16B"},
    {CPU_LAHF, "LAHF-SAHF"},    {CPU_AVX, "AVX"},           {CPU_AVX2, "AVX2"},
    {CPU_BMI1, "BMI1"},         {CPU_BMI2, "BMI2"},         {CPU_FMA, "FMA"},
    {CPU_F16C, "F16C"},         {CPU_LZCNT, "LZCNT"},       {CPU_MOVBE, "MOVBE"},
    {CPU_AVX512F, "AVX-512F"},  {CPU_AVX512BW, "AVX-512BW"}, {CPU_AVX512CD, "AVX-512CD"},
    {CPU_AVX512DQ, "AVX-512DQ"}, {CPU_AVX512VL, "AVX-512VL"},
};

// Appends text to the string in out (of size bytes), cutting it short to fit.
void append(char* out, size_t size, const char* text) {
  size_t used = std::strlen(out);
  if (used + 1 >= size) return;
  std::strncat(out, text, size - used - 1);
}

}  // namespace

CpuFeatures required_cpu_features() { return BUILD_FEATURES; }

CpuFeatures present_cpu_features() {
  CpuFeatures present = 0;
#ifdef TEVO_CPU_CHECK
  // The library's own table: it asks cpuid and, for AVX and AVX-512, whether
  // the operating system saves the wide registers.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sse3")) present |= CPU_SSE3;
  if (__builtin_cpu_supports("ssse3")) present |= CPU_SSSE3;
  if (__builtin_cpu_supports("sse4.1")) present |= CPU_SSE41;
  if (__builtin_cpu_supports("sse4.2")) present |= CPU_SSE42;
  if (__builtin_cpu_supports("popcnt")) present |= CPU_POPCNT;
  if (__builtin_cpu_supports("cmpxchg16b")) present |= CPU_CX16;
  if (__builtin_cpu_supports("lahf_lm")) present |= CPU_LAHF;
  if (__builtin_cpu_supports("avx")) present |= CPU_AVX;
  if (__builtin_cpu_supports("avx2")) present |= CPU_AVX2;
  if (__builtin_cpu_supports("bmi")) present |= CPU_BMI1;
  if (__builtin_cpu_supports("bmi2")) present |= CPU_BMI2;
  if (__builtin_cpu_supports("fma")) present |= CPU_FMA;
  if (__builtin_cpu_supports("f16c")) present |= CPU_F16C;
  if (__builtin_cpu_supports("lzcnt")) present |= CPU_LZCNT;
  if (__builtin_cpu_supports("movbe")) present |= CPU_MOVBE;
  if (__builtin_cpu_supports("avx512f")) present |= CPU_AVX512F;
  if (__builtin_cpu_supports("avx512bw")) present |= CPU_AVX512BW;
  if (__builtin_cpu_supports("avx512cd")) present |= CPU_AVX512CD;
  if (__builtin_cpu_supports("avx512dq")) present |= CPU_AVX512DQ;
  if (__builtin_cpu_supports("avx512vl")) present |= CPU_AVX512VL;
#else
  // Not x86 (or not GCC): a build for this processor family needs nothing more.
  present = BUILD_FEATURES;
#endif
  return present;
}

CpuFeatures missing_features(CpuFeatures required, CpuFeatures present) { return required & ~present; }

const char* cpu_level_name(CpuFeatures features) {
  if ((features & CPU_LEVEL_V4) == CPU_LEVEL_V4) return "x86-64-v4";
  if ((features & CPU_LEVEL_V3) == CPU_LEVEL_V3) return "x86-64-v3";
  if ((features & CPU_LEVEL_V2) == CPU_LEVEL_V2) return "x86-64-v2";
  return "x86-64";
}

void cpu_check_message(CpuFeatures required, CpuFeatures present, char* out, size_t size) {
  if (size == 0) return;
  out[0] = '\0';
  const CpuFeatures missing = missing_features(required, present);
  if (missing == 0) return;
  append(out, size, "this build of Tevo needs a processor with ");
  // "A", "A and B", "A, B and C".
  int left = __builtin_popcount(missing);
  for (const FeatureName& f : FEATURE_NAMES) {
    if (!(missing & f.feature)) continue;
    append(out, size, f.name);
    --left;
    append(out, size, left > 1 ? ", " : left == 1 ? " and " : "");
  }
  append(out, size, " (");
  append(out, size, cpu_level_name(required));
  append(out, size, "); use the ");
  // Every distributed build this processor can run, the widest first.
  const char* level = cpu_level_name(present);
  if (std::strcmp(level, "x86-64-v4") == 0) append(out, size, "x86-64-v4, ");
  if (std::strcmp(level, "x86-64") != 0 && std::strcmp(level, "x86-64-v2") != 0) append(out, size, "x86-64-v3, ");
  if (std::strcmp(level, "x86-64") != 0) append(out, size, "x86-64-v2 or ");
  append(out, size, "portable build\n");
}

void enforce_cpu_features(CpuFeatures required, CpuFeatures present) {
  if (missing_features(required, present) == 0) return;
  char message[512];
  cpu_check_message(required, present, message, sizeof message);
  std::fputs(message, stderr);
  std::fflush(stderr);
  std::_Exit(1);
}

void check_processor() { enforce_cpu_features(required_cpu_features(), present_cpu_features()); }

namespace {

// Before every static initialiser of the program (they have the default
// priority and may already use the wide instructions); main calls the check
// again, which also makes sure the linker keeps this file.
__attribute__((constructor(101))) void check_processor_at_start() { check_processor(); }

}  // namespace

}  // namespace tevo

#ifdef TEVO_CPU_CHECK
#pragma GCC pop_options
#endif
