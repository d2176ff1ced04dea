// The processor check: a build compiled for a wider instruction set (AVX2,
// AVX-512, ...) says in one line which instructions the processor lacks and
// which build to take instead, rather than dying of an illegal instruction.
//
// Everything here is compiled for the plain x86-64 instruction set whatever
// the build's -march, and uses only C library calls, so it can run before any
// other code of the program (it runs from a constructor ahead of every static
// initialiser, and again first thing in main).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tevo {

// One bit per instruction-set extension of the x86-64 levels.
enum CpuFeature : uint32_t {
  CPU_SSE3 = 1u << 0,
  CPU_SSSE3 = 1u << 1,
  CPU_SSE41 = 1u << 2,
  CPU_SSE42 = 1u << 3,
  CPU_POPCNT = 1u << 4,
  CPU_CX16 = 1u << 5,
  CPU_LAHF = 1u << 6,
  CPU_AVX = 1u << 7,
  CPU_AVX2 = 1u << 8,
  CPU_BMI1 = 1u << 9,
  CPU_BMI2 = 1u << 10,
  CPU_FMA = 1u << 11,
  CPU_F16C = 1u << 12,
  CPU_LZCNT = 1u << 13,
  CPU_MOVBE = 1u << 14,
  CPU_AVX512F = 1u << 15,
  CPU_AVX512BW = 1u << 16,
  CPU_AVX512CD = 1u << 17,
  CPU_AVX512DQ = 1u << 18,
  CPU_AVX512VL = 1u << 19,
};

// A set of CpuFeature bits.
using CpuFeatures = uint32_t;

// The extensions each level adds to the one below (the portable build needs none).
constexpr CpuFeatures CPU_LEVEL_V2 = CPU_SSE3 | CPU_SSSE3 | CPU_SSE41 | CPU_SSE42 | CPU_POPCNT | CPU_CX16 | CPU_LAHF;
constexpr CpuFeatures CPU_LEVEL_V3 =
    CPU_LEVEL_V2 | CPU_AVX | CPU_AVX2 | CPU_BMI1 | CPU_BMI2 | CPU_FMA | CPU_F16C | CPU_LZCNT | CPU_MOVBE;
constexpr CpuFeatures CPU_LEVEL_V4 =
    CPU_LEVEL_V3 | CPU_AVX512F | CPU_AVX512BW | CPU_AVX512CD | CPU_AVX512DQ | CPU_AVX512VL;

// The extensions this build was compiled to use (from the compiler's -march).
CpuFeatures required_cpu_features();

// The extensions the running processor (and its operating system) offers.
CpuFeatures present_cpu_features();

// What `required` asks for that `present` lacks.
CpuFeatures missing_features(CpuFeatures required, CpuFeatures present);

// The highest x86-64 level whose extensions all lie in `features`:
// "x86-64-v4", "x86-64-v3", "x86-64-v2" or "x86-64" (the portable level).
const char* cpu_level_name(CpuFeatures features);

// The one line (with its line feed) a build needing `required` writes on a
// processor offering `present`, e.g. "this build of Tevo needs a processor
// with AVX2 and BMI2 (x86-64-v3); use the x86-64-v2 or portable build".
// Written into `out` (cut short to fit); empty when nothing is missing.
void cpu_check_message(CpuFeatures required, CpuFeatures present, char* out, size_t size);

// Writes the message on standard error and ends the process with status 1
// when `present` lacks something `required` asks for; otherwise returns.
void enforce_cpu_features(CpuFeatures required, CpuFeatures present);

// enforce_cpu_features for this build on this processor.
void check_processor();

}  // namespace tevo
