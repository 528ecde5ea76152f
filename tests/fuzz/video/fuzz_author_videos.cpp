// libFuzzer entry point for tovel::fuzz::authorVideosTarget.
#include "tests/fuzz/summary/target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, unsigned long size) {
  tovel::fuzz::authorVideosTarget(data, size);
  return 0;
}
