#pragma once
// ASCII case folding, for protocol names (headers, member names, tags) whose
// case does not matter; other letters are compared as they are.

#include <string_view>

namespace tovel {

constexpr char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

constexpr bool equalFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerASCII(a[i]) != lowerASCII(b[i])) return false;
  }
  return true;
}

}  // namespace tovel
