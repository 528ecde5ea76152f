// libFuzzer entry point for tovel::fuzz::readPostInfoTarget.
#include "tests/fuzz/targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, unsigned long size) {
  tovel::fuzz::readPostInfoTarget(data, size);
  return 0;
}
