#pragma once
// Code-point helpers for the reading code: the summary counts lengths in
// characters, and its white space is Unicode white space.

#include <string>
#include <string_view>

namespace tovel::reading {

// Decodes UTF-8; a byte that does not start a valid sequence becomes U+FFFD.
std::u32string decodeUtf8(std::string_view text);
std::string encodeUtf8(std::u32string_view text);

bool isSpace(char32_t c);
bool isLetterOrDigit(char32_t c);
bool isDigit(char32_t c);

std::u32string_view trimSpace(std::u32string_view text);
std::string trimSpace(std::string_view text);

}  // namespace tovel::reading
