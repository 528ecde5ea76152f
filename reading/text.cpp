/*
 * Converts between UTF-8 and code points with utf8proc and classifies code points, so the summary
 * can count characters and trim Unicode white space. Decoding never fails: each bad byte becomes
 * one U+FFFD and decoding resumes at the next byte. ASCII is classified by hand, and only code
 * points from 0x80 up reach the utf8proc category table.
 */
#include "reading/text.hpp"

#include <utf8proc.h>

namespace tovel::reading {

std::u32string decodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t c = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &c);
    // A negative result marks an invalid sequence; stepping one byte keeps the loop moving, so
    // "a\xFFb" decodes to a, U+FFFD, b.
    if (n <= 0) {
      out.push_back(U'\uFFFD');
      n = 1;
    } else {
      out.push_back(static_cast<char32_t>(c));
    }
    p += n;
    left -= n;
  }
  return out;
}

std::string encodeUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  utf8proc_uint8_t buf[4];
  for (char32_t c : text) {
    utf8proc_ssize_t n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
    // A code point the encoder rejects is written as U+FFFD instead.
    if (n <= 0) n = utf8proc_encode_char(0xFFFD, buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
  }
  return out;
}

bool isSpace(char32_t c) {
  // NEL (0x85) is a control character, not in a Z category, so it must be listed here to count as
  // space.
  if (c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0xA0) return true;
  if (c < 0x80) return false;
  auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL ||
         category == UTF8PROC_CATEGORY_ZP;
}

bool isDigit(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_ND;
}

bool isLetterOrDigit(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
      return true;
    default:
      return false;
  }
}

std::u32string_view trimSpace(std::u32string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::string trimSpace(std::string_view text) {
  // Works on code points so that multi-byte spaces such as U+3000 are trimmed; invalid bytes come
  // back as U+FFFD.
  std::u32string wide = decodeUtf8(text);
  return encodeUtf8(trimSpace(std::u32string_view(wide)));
}

}  // namespace tovel::reading
