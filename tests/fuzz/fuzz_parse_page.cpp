// libFuzzer entry point for tovel::fuzz::parsePageTarget.
#include "tests/fuzz/targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, unsigned long size) {
  tovel::fuzz::parsePageTarget(data, size);
  return 0;
}
