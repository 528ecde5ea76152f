#pragma once
// Fuzz targets of the question reading: each takes arbitrary bytes and
// aborts when one of its invariants breaks. The libFuzzer entry points and
// the corpus replay of reading_tests both call them.

#include <cstddef>
#include <cstdint>

namespace tovel::fuzz {

// questionMarkup: the result is empty or a run of the input that starts
// with a tag carrying the "questionDetail" class, ends with ">", and reads
// the same when cut again.
void questionMarkupTarget(const std::uint8_t* data, std::size_t size);

// authorVideos: at most 24 distinct videos, each well formed for its kind,
// every file's token live in the registry.
void authorVideosTarget(const std::uint8_t* data, std::size_t size);

}  // namespace tovel::fuzz
