/*
 * Fuzz targets for the search parsers and the HTML tokenizer. Each wraps the bytes as text, runs
 * one parser, and aborts through require when a result breaks its rule. A page parse may only fail
 * with status 502, and every question it accepts needs a digit id, a title and a link under one
 * fixed prefix. Post info must carry the asked id, and the tokenizer must cover the input exactly
 * once.
 */
#include "tests/fuzz/targets.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

#include "core/html.hpp"
#include "search/naver.hpp"
#include "search/recent.hpp"

namespace tovel::fuzz {
namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

std::string_view view(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// Empty text and text over 20 characters are refused, so an accepted id is 1 to 20 ASCII digits.
bool allDigits(std::string_view text) {
  if (text.empty() || text.size() > 20) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

void parsePageTarget(const std::uint8_t* data, std::size_t size) {
  std::string_view html = view(data, size);
  // The first byte picks the requested page.
  int page = size > 0 ? 1 + data[0] % 5 : 1;
  // Example: a first byte of 7 asks for page 1 + 7 % 5 = 3. An empty input asks for page 1.
  auto parsed = search::parsePage(html, page);
  if (!parsed.ok()) {
    require(parsed.error().status == 502);
    return;
  }
  for (const search::Question& q : parsed->questions) {
    require(allDigits(q.id));
    require(!q.title.empty());
    require(q.link.rfind("https://kin.naver.com/qna/detail.naver?", 0) == 0);
  }
}

void readPostInfoTarget(const std::uint8_t* data, std::size_t size) {
  std::string_view html = view(data, size);
  // Always asks for id 101, so any accepted result must carry that number. The contents cap of
  // 12000 is measured with html::charCount.
  auto info = search::readPostInfo(html, "101");
  if (info.ok()) {
    require(info->id == 101);
    require(info->written > 0);
    require(html::charCount(info->contents) <= 12000);
  }
}

void fragmentTextTarget(const std::uint8_t* data, std::size_t size) {
  std::string_view html = view(data, size);
  // Every byte belongs to exactly one token.
  html::Tokenizer tokenizer(html);
  html::Token token;
  std::size_t covered = 0;
  while (tokenizer.next(token)) {
    // Each token must start exactly where the previous one ended and must not be empty; otherwise
    // bytes would be skipped or the loop could stall.
    require(token.raw.data() == html.data() + covered);
    require(!token.raw.empty());
    covered += token.raw.size();
  }
  // After the last token, the covered length must equal the input, so no tail is dropped.
  require(covered == html.size());
  std::string text = html::fragmentText(html);
  // fragmentText output must already be trimmed of surrounding space.
  require(html::trimSpace(text) == text);
}

}  // namespace tovel::fuzz
