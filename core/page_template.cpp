#include "core/page_template.hpp"

#include <cctype>

namespace tovel {
namespace {

constexpr std::string_view kMarker = "{{titleTag}}";

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Where a position in the page falls, found by a small scan from the start:
// element text, a quoted attribute value, or somewhere a datum must not go.
enum class Place { text, attribute, forbidden };

Place placeAt(std::string_view html, size_t target) {
  size_t i = 0;
  std::string rawUntil;  // inside script/style: the closing tag we wait for
  while (i < target) {
    if (!rawUntil.empty()) {
      size_t end = lower(html.substr(i, target - i)).find(rawUntil);
      if (end == std::string::npos) return Place::forbidden;
      i += end + rawUntil.size();
      rawUntil.clear();
      continue;
    }
    if (html.compare(i, 4, "<!--") == 0) {
      size_t end = html.find("-->", i + 4);
      if (end == std::string_view::npos || end + 3 > target) return Place::forbidden;
      i = end + 3;
      continue;
    }
    if (html[i] != '<') {
      ++i;
      continue;
    }
    // A tag: read its name, then attributes up to '>'.
    size_t j = i + 1;
    bool closing = j < html.size() && html[j] == '/';
    if (closing) ++j;
    size_t nameStart = j;
    while (j < html.size() && (std::isalnum(static_cast<unsigned char>(html[j])) || html[j] == '!')) ++j;
    std::string name = lower(html.substr(nameStart, j - nameStart));
    while (j < html.size() && html[j] != '>') {
      if (j >= target) return Place::forbidden;  // inside the tag itself, outside quotes
      if (html[j] == '"' || html[j] == '\'') {
        char quote = html[j];
        size_t close = html.find(quote, j + 1);
        if (close == std::string_view::npos) return Place::forbidden;
        if (target > j && target < close) return Place::attribute;
        j = close + 1;
        continue;
      }
      ++j;
    }
    if (j >= target) return Place::forbidden;
    i = j + 1;
    if (!closing && (name == "script" || name == "style")) rawUntil = "</" + name;
  }
  return rawUntil.empty() ? Place::text : Place::forbidden;
}

}  // namespace

std::string escapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      case '\0': out += "\xEF\xBF\xBD"; break;
      default: out += c;
    }
  }
  return out;
}

Result<PageTemplate> PageTemplate::parse(std::string_view html) {
  PageTemplate page;
  size_t from = 0;
  for (;;) {
    size_t at = html.find(kMarker, from);
    if (at == std::string_view::npos) break;
    Place place = placeAt(html, at);
    if (place == Place::forbidden) return makeError("template", "index.html: title marker in an unsupported place");
    page.pieces_.emplace_back(html.substr(from, at - from));
    page.slots_.push_back(place == Place::text ? Slot::text : Slot::attribute);
    from = at + kMarker.size();
  }
  page.pieces_.emplace_back(html.substr(from));
  // Any other marker is a mistake in the page, not something to pass through.
  for (const auto& piece : page.pieces_) {
    if (piece.find("{{") != std::string::npos)
      return makeError("template", "index.html: unknown template marker");
  }
  return page;
}

std::string PageTemplate::execute(std::string_view titleTag) const {
  std::string datum = titleTag.empty() ? std::string() : " " + escapeHtml(titleTag);
  std::string out;
  for (size_t i = 0; i < pieces_.size(); ++i) {
    out += pieces_[i];
    if (i < slots_.size()) out += datum;
  }
  return out;
}

}  // namespace tovel
