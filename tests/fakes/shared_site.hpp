#pragma once
// The fake question site shared by every test of this executable. It starts
// before the first test, and its two settings are exported before any
// outside-service client is made.

#include "tests/fakes/fake_site.hpp"

namespace tovel::testing {
FakeSite& site();
}  // namespace tovel::testing
