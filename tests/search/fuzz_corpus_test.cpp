// Replays the saved fuzz corpora (tests/fuzz/corpus) through the fuzz
// targets, so every test run checks what fuzzing once found.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/fuzz/targets.hpp"

namespace tovel::fuzz {
namespace {

void replay(const std::string& name, void (*target)(const std::uint8_t*, std::size_t)) {
  std::filesystem::path dir = std::filesystem::path(TOVEL_SOURCE_DIR) / "tests/fuzz/corpus" / name;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string data = bytes.str();
    SCOPED_TRACE(entry.path().string());
    target(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    ++files;
  }
  EXPECT_GT(files, 0) << "no corpus in " << dir;
}

TEST(FuzzCorpus, ParsePage) { replay("parse_page", parsePageTarget); }
TEST(FuzzCorpus, ReadPostInfo) { replay("read_post_info", readPostInfoTarget); }
TEST(FuzzCorpus, FragmentText) { replay("fragment_text", fragmentTextTarget); }

}  // namespace
}  // namespace tovel::fuzz
