/*
 * Checks queryValue: it returns the first value of a key, percent-decoded with + as a space. A
 * missing key or an empty query gives an empty string, and empty segments are passed over.
 */
#include "core/query.hpp"

#include <gtest/gtest.h>

namespace tovel {
namespace {

TEST(QueryValue, FirstDecodedValueOfTheKey) {
  struct Case {
    std::string query, key, value;
  } cases[] = {
      {"docId=123&dirId=4", "dirId", "4"},
      {"q=%EA%B0%95%EC%95%84%EC%A7%80+%EC%98%B7", "q", "강아지 옷"},
      {"a=1&a=2", "a", "1"},
      {"a", "a", ""},
      {"b=1", "a", ""},
      {"a%3D=x", "a=", "x"},
      {"v=bad;x&v=good", "v", "good"},
      {"&&v=x", "v", "x"},
      {"", "v", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(queryValue(c.query, c.key), c.value) << c.query;
}

}  // namespace
}  // namespace tovel
