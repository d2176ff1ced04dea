// Files of a test: a path of its own in the test's temporary folder, and a
// file's whole contents.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tevo::testing {

// CTest runs each test in a process of its own, several at once: every
// process keeps its files apart (the prefix names the test file).
inline std::string temp_path(const std::string& prefix, const std::string& name) {
  return ::testing::TempDir() + prefix + "_" + std::to_string(getpid()) + "_" + name;
}

// The whole file; empty when it cannot be read.
inline std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tevo::testing
