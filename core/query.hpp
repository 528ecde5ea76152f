#pragma once
// Reading form-encoded queries ("a=1&b=x+y"), as URLs and request targets
// carry them. Pairs holding a ";" are skipped, as Go's query parser does.

#include <string>
#include <string_view>

namespace tovel {

// Percent-decodes `text`, reading "+" as a space.
std::string formDecode(std::string_view text);

// The first value of `key` in `query`, decoded ("" when absent).
std::string queryValue(std::string_view query, std::string_view key);

}  // namespace tovel
