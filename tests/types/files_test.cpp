// Replacing a whole file: new contents arrive whole, failures leave the old
// file and no part file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "types/files.hpp"

namespace tevo {
namespace {

// Gives each test its own directory under the system's temporary path, named after the test, so
// that entries() sees only what that test and replace_file put there.
class ReplaceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("tevo_files_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The name can repeat from one run to the next, so leftovers are deleted first; otherwise
    // entries() would count them.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // A file that cannot be opened reads as empty, just like an empty file, so an emptiness check
  // needs entries() beside it to show that the file exists.
  std::vector<uint8_t> contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Counts direct children only: a folder holding another folder is one entry.
  size_t entries() {
    return static_cast<size_t>(
        std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator{}));
  }

  std::filesystem::path dir;
};

TEST_F(ReplaceFile, WritesANewFileAndReplacesAnOldOne) {
  const std::string path = (dir / "image.bin").string();
  const std::vector<uint8_t> first = {1, 2, 3, 0, 255}, second = {9};
  EXPECT_EQ(replace_file(path, first), "");
  EXPECT_EQ(contents(path), first);
  EXPECT_EQ(replace_file(path, second), "");
  EXPECT_EQ(contents(path), second);
  EXPECT_EQ(replace_file(path, {}), "");
  EXPECT_TRUE(contents(path).empty());
  EXPECT_EQ(entries(), 1u) << "no part file is left";
}

TEST_F(ReplaceFile, FailuresNameThePathAndLeaveNothingBehind) {
  const std::string missing = (dir / "no such folder" / "x.bin").string();
  EXPECT_EQ(replace_file(missing, std::vector<uint8_t>{1}), missing + ": No such file or directory");

  // A folder in the way: the part file is written, the rename fails.
  const std::string folder = (dir / "taken").string();
  // The inner folder makes the target non-empty, so it cannot be replaced as an empty directory
  // could.
  std::filesystem::create_directories(dir / "taken" / "inside");
  const std::string message = replace_file(folder, std::vector<uint8_t>{1});
  // Finding the prefix at position 0 means the message starts with it; the system's reason after
  // it is only required to be non-empty.
  EXPECT_EQ(message.rfind(folder + ": ", 0), 0u) << message;
  EXPECT_GT(message.size(), folder.size() + 2);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(entries(), 1u) << "the part file is removed";
}

}  // namespace
}  // namespace tevo
