/*
 * Decodes form-encoded text and finds the first value of a key in a query string.
 */
#include "core/query.hpp"

#include <curl/curl.h>

#include <algorithm>

namespace tovel {

std::string formDecode(std::string_view text) {
  std::string in(text);
  // Pluses become spaces before percent-decoding, so "%2B" still yields a literal plus: "a+b%2B"
  // gives "a b+".
  std::replace(in.begin(), in.end(), '+', ' ');
  int length = 0;
  char* out = curl_easy_unescape(nullptr, in.data(), static_cast<int>(in.size()), &length);
  if (!out) return "";
  std::string decoded(out, static_cast<std::size_t>(length));
  curl_free(out);
  return decoded;
}

std::string queryValue(std::string_view query, std::string_view key) {
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view pair = query.substr(start, end - start);
    start = end + 1;
    // Empty pairs (as in "a=1&&b=2") and any pair holding ';' are skipped. A pair without '='
    // matches with an empty value.
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    std::size_t eq = pair.find('=');
    if (formDecode(pair.substr(0, eq)) != key) continue;
    return eq == std::string_view::npos ? "" : formDecode(pair.substr(eq + 1));
  }
  return "";
}

}  // namespace tovel
