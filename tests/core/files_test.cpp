/*
 * Tests the file helpers in a fresh folder per test. makePrivateDirs creates each missing level as
 * owner-only and succeeds again when all exist. replaceFile swaps a file's whole content, leaves
 * no extra entries, and fails without creating a missing parent. readWholeFile reports not_found,
 * and the data folders follow the XDG variables.
 */
#include "core/files.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tovel {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tovel-files-XXXXXX";
    // mkdtemp fills in the X's in place and creates the folder. TearDown removes it with all its
    // contents.
    root_ = ::mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(FilesTest, PrivateFoldersAreOwnerOnlyAllTheWayDown) {
  fs::path deep = root_ / "a" / "b" / "c";
  ASSERT_TRUE(makePrivateDirs(deep).ok());
  for (fs::path p : {root_ / "a", root_ / "a" / "b", deep}) {
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // Only the permission bits are compared, and each intermediate level must be 0700 too, not
    // just the deepest.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
  }
  EXPECT_TRUE(makePrivateDirs(deep).ok());  // again: nothing to do
}

TEST_F(FilesTest, ReplaceFileSwapsContentWholeAndLeavesNoTemporaries) {
  fs::path file = root_ / "profile.json";
  ASSERT_TRUE(replaceFile(file, "old").ok());
  ASSERT_TRUE(replaceFile(file, "new content").ok());
  EXPECT_EQ(*readWholeFile(file), "new content");
  int entries = 0;
  for (auto& e : fs::directory_iterator(root_)) {
    (void)e;
    ++entries;
  }
  // Exactly one entry means neither write left a temporary file beside profile.json.
  EXPECT_EQ(entries, 1);
}

TEST_F(FilesTest, ReplaceFileInAMissingFolderFailsAndWritesNothing) {
  auto status = replaceFile(root_ / "missing" / "x.json", "data");
  EXPECT_FALSE(status.ok());
  EXPECT_FALSE(fs::exists(root_ / "missing"));
}

TEST_F(FilesTest, ReadingAMissingFileSaysNotFound) {
  auto got = readWholeFile(root_ / "none");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().kind, "not_found");
}

TEST(DataFolders, FollowTheXdgVariables) {
  ::setenv("XDG_CONFIG_HOME", "/tmp/cfg-home", 1);
  ::setenv("XDG_CACHE_HOME", "/tmp/cache-home", 1);
  EXPECT_EQ(*dataDir(), fs::path("/tmp/cfg-home/TovelMarro"));
  EXPECT_EQ(*cacheDataDir(), fs::path("/tmp/cache-home/TovelMarro"));
  ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  ::setenv("HOME", "/home/someone", 1);
  // A relative XDG_CONFIG_HOME is ignored, so the folder falls back to HOME plus ".config".
  EXPECT_EQ(*dataDir(), fs::path("/home/someone/.config/TovelMarro"));
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace tovel
