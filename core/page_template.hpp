#pragma once
// The index page is a template with one datum, the window's title tag. The
// marker "{{titleTag}}" stands where the tag goes; when the tag is not empty
// it is written after one space, escaped for the place the marker sits in.
// Markers may sit in element text (including <title>) or in a quoted
// attribute value; anywhere else (script, style, a tag's name) is an error.

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tovel {

class PageTemplate {
 public:
  static Result<PageTemplate> parse(std::string_view html);
  // The page with the datum filled in.
  std::string execute(std::string_view titleTag) const;

 private:
  enum class Slot { text, attribute };
  std::vector<std::string> pieces_;  // one more than slots_
  std::vector<Slot> slots_;
};

// Escapes text for HTML element content or a quoted attribute value.
std::string escapeHtml(std::string_view text);

}  // namespace tovel
