// libFuzzer entry point for tovel::fuzz::questionMarkupTarget.
#include "tests/fuzz/summary/target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, unsigned long size) {
  tovel::fuzz::questionMarkupTarget(data, size);
  return 0;
}
