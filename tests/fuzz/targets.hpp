#pragma once
// Fuzz targets over outside HTML: each takes arbitrary bytes and must neither
// crash nor break its own invariants (it aborts when one breaks). The
// libFuzzer entry points (fuzz_*.cpp) and the corpus replay test of
// search_tests both call these.

#include <cstddef>
#include <cstdint>

namespace tovel::fuzz {

void parsePageTarget(const std::uint8_t* data, std::size_t size);
void readPostInfoTarget(const std::uint8_t* data, std::size_t size);
void fragmentTextTarget(const std::uint8_t* data, std::size_t size);

}  // namespace tovel::fuzz
