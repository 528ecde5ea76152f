/*
 * Runs every test against a single fake site shared by the whole run. It is created and has its
 * settings exported before the first test, is destroyed after the last, and is reached through
 * site().
 */
#include <gtest/gtest.h>

#include <memory>

#include "tests/search/site_env.hpp"

namespace tovel::testing {
namespace {
std::unique_ptr<FakeSite> shared;

class SiteEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    shared = std::make_unique<FakeSite>();
    shared->exportSettings();
  }
  void TearDown() override { shared.reset(); }
};
}  // namespace

FakeSite& site() { return *shared; }
}  // namespace tovel::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new tovel::testing::SiteEnvironment);
  return RUN_ALL_TESTS();
}
