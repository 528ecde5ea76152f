#pragma once
// The question summary: the body of a question read from the site's desktop
// question page, and one or two sentences of it that say what the author
// asks. The summary is extractive: sentences are scored with fixed Korean
// asking patterns and the words of the title, then shortened to fixed
// lengths. All lengths count characters (code points), not bytes.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/http_server.hpp"

namespace tovel::reading {

// The markup of the question element ("questionDetail") of a desktop
// question page, cut from the token stream without building a tree of the
// page. Empty when the answer area comes first, when there is no question
// element, or when the element is not closed before the text ends.
std::string questionMarkup(std::string_view page);

// The candidate sentences of plain text: list markers split, greetings and
// courtesy sentences dropped, lines broken mid-sentence joined.
std::vector<std::string> sentences(std::string_view text);

// How strongly a sentence asks something: 0 to 15.
int askScore(std::string_view sentence);

// The runs of letters and digits of at least two characters.
std::set<std::string> words(std::string_view text);

// `sentence` cut to about `limit` characters: an asking clause after a comma
// when one fits, else head … tail.
std::string shorten(std::string_view sentence, int limit);

// One or two sentences of `body` that say what is asked; empty when the body
// has no candidate sentence.
std::string summarize(std::string_view body, std::string_view title);

// The body as the reply carries it: every line with white space collapsed,
// empty lines dropped, joined with line feeds.
std::string bodyLines(std::string_view text);

// White space collapsed to single spaces and trimmed.
std::string collapseSpace(std::string_view text);

// The text the summary falls back to for a question that only has videos.
inline constexpr std::string_view kVideoOnlySummary = "질문자가 영상을 첨부했어요.";

// POST "summary".
void handleSummary(http::Request& request, http::ResponseWriter& w);

}  // namespace tovel::reading
