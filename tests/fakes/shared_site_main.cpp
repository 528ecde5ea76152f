// The test executables that talk to the question site share one fake site,
// started before the first test; its two settings are exported before any
// outside-service client is made, so the product's own clients reach it.

#include <gtest/gtest.h>

#include <memory>

#include "tests/fakes/shared_site.hpp"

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
