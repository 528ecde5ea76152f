// libFuzzer entry point for tovel::fuzz::fragmentTextTarget.
#include "tests/fuzz/targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, unsigned long size) {
  tovel::fuzz::fragmentTextTarget(data, size);
  return 0;
}
