// Replays the saved fuzz corpora of the question reading through the same
// targets the fuzzers run, so every test run checks their invariants.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/fuzz/summary/target.hpp"

namespace tovel::fuzz {
namespace {

int replay(const std::string& folder, void (*target)(const std::uint8_t*, std::size_t)) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(TOVEL_FUZZ_DIR) + "/" + folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    target(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    ++files;
  }
  return files;
}

TEST(FuzzCorpus, QuestionMarkup) { EXPECT_GT(replay("summary/corpus", questionMarkupTarget), 0); }
TEST(FuzzCorpus, AuthorVideos) { EXPECT_GT(replay("video/corpus", authorVideosTarget), 0); }

}  // namespace
}  // namespace tovel::fuzz
