#pragma once
#include "tests/fakes/fake_site.hpp"

namespace tovel::testing {
// The fake question site of this test executable.
FakeSite& readingSite();
}  // namespace tovel::testing
