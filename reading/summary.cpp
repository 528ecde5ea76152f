/*
 * Builds a short summary of a question's body and serves it over HTTP. handleSummary fetches the
 * desktop question page and cuts out the question's markup with questionMarkup. When that yields
 * nothing and a directory is known, it falls back to a post lookup. summarize splits the text with
 * sentences, scores each by askScore and by words shared with the title, and joins the best
 * sentence with a second one, each cut to length by shorten. The patterns are compiled once and
 * only read afterwards.
 */
#include "reading/summary.hpp"

#include <re2/re2.h>

#include <algorithm>

#include "core/hosts.hpp"
#include "core/html.hpp"
#include "core/reply.hpp"
#include "reading/text.hpp"
#include "reading/video.hpp"
#include "search/naver.hpp"
#include "search/recent.hpp"

namespace tovel::reading {
namespace {

// The fixed patterns of the summary, compiled on first use and then only read.
struct Patterns {
  // A one- or two-digit number with "." or ")", or a circled digit, at line start or after a space
  // and followed by spaces. The preceding space is consumed too, so replacing the match with a
  // newline puts each list item on its own line.
  RE2 listMarker{R"((^|[\n ])(?:[0-9]{1,2}[.)]|[①-⑨])[ \t]+)"};
  RE2 greeting{
      R"(^(?:(?:안녕하세요|안녕하십니까|감사합니다|수고하세요)[[:space:].,!~ㅎㅎㅋ]*|(?:그리고|혹시)[[:space:]]+))"};
  // A line ending this way ends a sentence; trailing laughter, tilde or space marks are allowed
  // after the ending.
  RE2 lineEnd{R"((?:요|니다|니까|해줘|주세요|거든|한데|는데|어요|에요|예요|음|함|[?？!.。])(?:[~ㅋㅎㅠㅜ ]*)$)"};
  // A sentence opening with one of these courtesy phrases is dropped from the summary.
  RE2 courtesy{
      R"(^[[:space:]()]*((빠른|자세한|많은|정성스러운)\s*)?(답변|도움|채택|내공|감사|고맙|알려\s*주세요|알려\s*주시면|부탁드립니다|부탁드려|사진[[:space:]]*첨부))"};
  RE2 questionWords{
      R"(궁금|알려[주쥬]|알려 [주쥬]|추천|어떻|어떡|어떡하|어디|어느|어떤|왜 |무엇|뭔가|얼마|어찌|몇 번|방법|괜찮을|가는 게|해야 할|해야할|해줘야|하고 싶|써도 되|살 수|살수)"};
  RE2 questionEnding{R"((?:까요|가요|나요|는지요|건지요|할지요|인지|는지|을지|ㄹ지)[?？.!~ ]*$)"};
  // A sentence opening with one of these leans on what came before, so the sentence before it is
  // paired with it.
  RE2 contextOpener{R"(^(이거|이게|이런|이럴|그런|그럴|왜\s*이|어떡|어쩌|왜\s*그|어떻게\s*(하|해)|괜찮|정상|병원|도와|뭐죠|왜요))"};
};

const Patterns& patterns() {
  // A function-local static is initialised once, even with concurrent first calls.
  static const Patterns compiled;
  return compiled;
}

bool matches(const RE2& pattern, std::string_view text) {
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), pattern);
}

// Valid UTF-8 only reaches the patterns.
std::string cleanUtf8(std::string_view text) { return encodeUtf8(decodeUtf8(text)); }

std::string dropGreeting(std::string text) {
  // Only the first match is removed.
  RE2::Replace(&text, patterns().greeting, "");
  return text;
}

bool isTerminator(char32_t c) {
  return c == U'?' || c == U'!' || c == U'？' || c == U'！' || c == U'.' || c == U'。';
}

// Counts code points, not bytes.
int length(std::string_view text) { return static_cast<int>(decodeUtf8(text).size()); }

// Only runs of at least two letters or digits count: "a bc 12" gives {"bc", "12"}.
std::set<std::u32string> wordSet(std::u32string_view text) {
  std::set<std::u32string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!isLetterOrDigit(text[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && isLetterOrDigit(text[i])) ++i;
    if (i - start >= 2) out.emplace(text.substr(start, i - start));
  }
  return out;
}

std::size_t overlap(const std::set<std::u32string>& a, const std::set<std::u32string>& b) {
  std::size_t n = 0;
  for (const auto& w : a) n += b.count(w);
  return n;
}

}  // namespace

// Runs of whitespace become one space, with none kept at either end: "  a \n b " gives "a b".
std::string collapseSpace(std::string_view text) {
  std::u32string in = decodeUtf8(text);
  std::u32string out;
  out.reserve(in.size());
  bool pendingSpace = false;
  for (char32_t c : in) {
    if (isSpace(c)) {
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace) out.push_back(U' ');
    pendingSpace = false;
    out.push_back(c);
  }
  return encodeUtf8(out);
}

std::string bodyLines(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  // The `<=` still handles the final segment when the text ends in a newline or holds none; empty
  // lines are dropped.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line = collapseSpace(text.substr(start, end - start));
    if (!line.empty()) {
      if (!out.empty()) out += '\n';
      out += line;
    }
    start = end + 1;
  }
  return out;
}

std::vector<std::string> sentences(std::string_view text) {
  const Patterns& p = patterns();
  std::string marked = cleanUtf8(text);
  RE2::GlobalReplace(&marked, p.listMarker, "\n");

  // Lines into one working text; a line that does not end a sentence is
  // joined to the next with a space.
  std::string working;
  std::size_t start = 0;
  while (start <= marked.size()) {
    std::size_t end = marked.find('\n', start);
    if (end == std::string::npos) end = marked.size();
    std::string line = collapseSpace(std::string_view(marked).substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    // The greeting is stripped after collapsing, so it matches at the line start.
    line = trimSpace(dropGreeting(std::move(line)));
    if (line.empty()) continue;
    working += line;
    working += matches(p.lineEnd, line) ? '\n' : ' ';
  }

  std::u32string chars = decodeUtf8(working);
  std::vector<std::string> out;
  auto keep = [&](std::u32string_view piece) {
    std::string sentence = trimSpace(dropGreeting(encodeUtf8(trimSpace(piece))));
    // Only pieces longer than two code points that do not open with courtesy are kept.
    if (length(sentence) > 2 && !matches(p.courtesy, sentence)) out.push_back(std::move(sentence));
  };
  std::size_t from = 0;
  // A piece ends at a newline, at the last character, or at a terminator not followed by another
  // and not a decimal point between digits. "3.5" stays whole, and "really?!" ends after the "!".
  for (std::size_t i = 0; i < chars.size(); ++i) {
    char32_t c = chars[i];
    bool last = i + 1 == chars.size();
    bool ends = false;
    if (c == U'\n' || last) {
      ends = true;
    } else if (isTerminator(c)) {
      bool runGoesOn = isTerminator(chars[i + 1]);
      bool decimal = c == U'.' && i > 0 && isDigit(chars[i - 1]) && isDigit(chars[i + 1]);
      ends = !runGoesOn && !decimal;
    }
    if (ends) {
      keep(std::u32string_view(chars).substr(from, i + 1 - from));
      from = i + 1;
    }
  }
  return out;
}

int askScore(std::string_view sentence) {
  const Patterns& p = patterns();
  std::string text = cleanUtf8(sentence);
  int score = 0;
  // The points add up, so a sentence with "?", a question ending and a question word scores 6 + 5
  // + 4 = 15.
  if (text.find('?') != std::string::npos || text.find("？") != std::string::npos) score += 6;
  if (matches(p.questionEnding, text)) score += 5;
  if (matches(p.questionWords, text)) score += 4;
  return score;
}

std::set<std::string> words(std::string_view text) {
  std::set<std::string> out;
  for (const auto& w : wordSet(decodeUtf8(text))) out.insert(encodeUtf8(w));
  return out;
}

std::string shorten(std::string_view sentence, int limit) {
  std::u32string s = decodeUtf8(sentence);
  const long n = static_cast<long>(s.size());
  const long L = std::max(limit, 0);
  // A sentence within the limit is returned unchanged, as is everything when limit is 0 or less
  // and the sentence is empty.
  if (n <= L) return std::string(sentence);

  // An asking clause after a comma that fits on its own says the question best.
  for (long i = 0; i < n; ++i) {
    // The first clause from the left after a comma or semicolon wins if it fits the limit, has at
    // least 14 code points, asks something and does not open with context.
    if (s[i] != U',' && s[i] != U'，' && s[i] != U';') continue;
    if (n - i - 1 > L) continue;
    std::u32string_view rest = trimSpace(std::u32string_view(s).substr(i + 1));
    if (rest.size() < 14) continue;
    std::string clause = encodeUtf8(rest);
    if (askScore(clause) > 0 && !matches(patterns().contextOpener, clause)) return clause;
  }

  // Otherwise keep the head and the tail and cut out the middle.
  const long h = L / 3;
  // With L = 92, h = 30, so the head is cut at a space between positions 30 and 21, or hard at 30.
  long cut = h;
  for (long q = h; q >= std::max(h - 9, 1L); --q) {
    if (q < n && isSpace(s[q])) {
      cut = q;
      break;
    }
  }
  std::u32string_view head = trimSpace(std::u32string_view(s).substr(0, std::min(cut, n)));
  // With n = 200 and L = 92, the tail starts at 141, or just past a space before 150. The 30 head
  // plus " … " plus the 59 tail gives 92.
  const long tailFrom = std::clamp(n - L + h + 3, 0L, n);
  const long tailSearchEnd = n - L + h + 12;
  long tailStart = tailFrom;
  for (long q = tailFrom; q < tailSearchEnd && q < n - 1; ++q) {
    if (isSpace(s[q])) {
      tailStart = q + 1;
      break;
    }
  }
  std::u32string_view tail = trimSpace(std::u32string_view(s).substr(tailStart));
  return encodeUtf8(head) + " … " + encodeUtf8(tail);
}

std::string summarize(std::string_view body, std::string_view title) {
  const std::vector<std::string> all = sentences(body);
  const std::size_t n = all.size();
  if (n == 0) return "";
  const std::set<std::u32string> titleWords = wordSet(decodeUtf8(title));

  std::vector<int> ask(n), score(n);
  std::vector<std::set<std::u32string>> wordsOf(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::u32string chars = decodeUtf8(all[i]);
    wordsOf[i] = wordSet(chars);
    ask[i] = askScore(all[i]);
    int fromTitle = static_cast<int>(std::min<std::size_t>(overlap(wordsOf[i], titleWords), 3));
    // Score is three times the ask score, plus 1 for at least 10 code points, plus up to 3 words
    // shared with the title.
    score[i] = 3 * ask[i] + (chars.size() >= 10 ? 1 : 0) + fromTitle;
  }

  std::size_t best = 0;
  // Ties keep the earliest sentence.
  for (std::size_t i = 1; i < n; ++i)
    if (score[i] > score[best]) best = i;

  // A second asking sentence that is not a near repeat of the best one.
  long second = -1;
  long secondValue = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i == best || ask[i] < 4) continue;
    long e = static_cast<long>(overlap(wordsOf[i], wordsOf[best]));
    long smaller = static_cast<long>(std::min(wordsOf[i].size(), wordsOf[best].size()));
    // A candidate sharing at least half the smaller word set with the best is a near repeat and
    // skipped; each shared word costs 2 points.
    if (e != 0 && 2 * e >= smaller) continue;
    long value = score[i] - 2 * e;
    if (second < 0 || value > secondValue) {
      second = static_cast<long>(i);
      secondValue = value;
    }
  }
  if (second < 0) {
    // Without a second asking sentence, the one before the best is used when the best opens with
    // context or is under 25 code points. The next one is used when the best is first and not
    // asking; otherwise the best alone is cut to 145.
    if (best > 0 && (matches(patterns().contextOpener, all[best]) || length(all[best]) < 25)) {
      second = static_cast<long>(best) - 1;
    } else if (best == 0 && n >= 2 && ask[0] == 0) {
      second = 1;
    } else {
      return shorten(all[best], 145);
    }
  }

  // The pair keeps document order.
  std::size_t first = std::min<std::size_t>(best, static_cast<std::size_t>(second));
  std::size_t next = std::max<std::size_t>(best, static_cast<std::size_t>(second));
  std::string head = shorten(all[first], 92);
  // The second part gets 164 minus the head's length, at most 105: an 80-code-point head leaves
  // 84.
  int rest = std::min(164 - length(head), 105);
  return head + " " + shorten(all[next], rest);
}

std::string questionMarkup(std::string_view page) {
  html::Tokenizer tokens(page);
  html::Token token;
  auto classListHas = [&](std::string_view name) {
    std::string classes = token.attr("class");
    std::size_t i = 0;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    while (i < classes.size()) {
      while (i < classes.size() && space(classes[i])) ++i;
      std::size_t start = i;
      while (i < classes.size() && !space(classes[i])) ++i;
      if (i > start && std::string_view(classes).substr(start, i - start) == name) return true;
    }
    return false;
  };

  while (tokens.next(token)) {
    if (token.type != html::TokenType::startTag || !token.hasAttr("class")) continue;
    // Class names match as whole tokens, so "questionDetailX" does not count; an answer area seen
    // first means the question is absent.
    if (classListHas("questionDetail")) break;
    if (classListHas("answerArea")) return "";
  }
  if (token.type != html::TokenType::startTag) return "";

  // Copy from the opening tag to its matching end tag, counting only tags of its own name.
  const std::string name = token.name;
  std::string markup(token.raw);
  // Depth counts only tags of the opening tag's name, so nested tags of other names do not close
  // it.
  int depth = 1;
  while (tokens.next(token)) {
    // A tag cut off by the end of the text is no tag (HTML5 drops it at the end).
    bool tag = token.type == html::TokenType::startTag || token.type == html::TokenType::endTag;
    // A cut-off tag at the end of the text makes the whole copy fail.
    if (tag && (token.raw.empty() || token.raw.back() != '>')) return "";
    markup.append(token.raw);
    if (token.name != name) continue;
    if (token.type == html::TokenType::startTag && !token.selfClosing) {
      ++depth;
    } else if (token.type == html::TokenType::endTag) {
      if (depth == 1) return markup;
      --depth;
    }
  }
  return "";  // not closed before the page (or its 4 MiB cut) ends
}

namespace {

constexpr std::size_t kSummaryBodyCap = 4096;
constexpr std::size_t kDesktopPageCap = 4194304;  // 4 MiB
constexpr std::string_view kBadAddress = "원문 주소를 확인할 수 없어요.";
constexpr std::string_view kUnreadable = "질문 본문을 읽지 못했어요. 원문을 열어 확인해 주세요.";

bool questionNumber(std::string_view text) {
  // One to twenty ASCII digits.
  return !text.empty() && text.size() <= 20 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void handleSummary(http::Request& request, http::ResponseWriter& w) {
  w.header().set("Content-Type", kJsonContentType);
  auto body = readJsonBody(request, kSummaryBodyCap);
  std::string id, dir, title;
  bool readable = body.ok() && body->is_object();
  if (readable) {
    JsonFields in(*body);
    in.read("id", id);
    in.read("dir", dir);
    in.read("title", title);
    readable = in.ok();
  }
  // id must be a number, and dir may be empty but otherwise must be one too.
  if (!readable || !questionNumber(id) || (!dir.empty() && !questionNumber(dir))) {
    sendError(w, 400, kBadAddress);
    return;
  }

  const Ctx& ctx = request.context();
  const std::string address = "https://" + std::string(hosts::kSiteDesktop) + "/qna/detail.naver?" +
                              (dir.empty() ? "" : "dirId=" + dir + "&") + "docId=" + id;
  std::string markup;
  auto page = search::openNaverPage(ctx, address, kDesktopPageCap);
  // When the request's context has ended, nothing is written.
  if (ctx->done()) return;
  if (page.ok()) {
    markup = questionMarkup(page->body);
  } else if (search::isProviderError(page.error()) && page.error().status == 429) {
    sendError(w, 429, page.error().message);
    return;
  }  // any other failure reads as a page without the question

  std::string text = html::fragmentText(markup);
  Json videos = toJson(authorVideos(markup));
  // The post lookup runs only when no question markup was found and a directory is known.
  if (markup.empty() && !dir.empty()) {
    search::Question question;
    question.id = id;
    question.link = address;
    auto details = search::lookupPost(ctx, question);
    if (ctx->done()) return;
    if (details.ok()) {
      text = details->fullBody;
      videos = details->videos.is_array() ? details->videos : Json::array();
    }
  }

  std::string summary = summarize(text, title);
  if (summary.empty() && !videos.empty()) summary = kVideoOnlySummary;
  // When no sentence survives, the whole collapsed text cut to 145 code points is used; with
  // nothing at all, 422 is sent.
  if (summary.empty()) {
    std::string collapsed = collapseSpace(text);
    if (!collapsed.empty()) summary = shorten(collapsed, 145);
  }
  if (summary.empty()) {
    sendError(w, 422, kUnreadable);
    return;
  }
  Json reply = {{"text", summary}, {"body", bodyLines(text)}};
  if (!videos.empty()) reply["videos"] = videos;
  sendJson(w, reply);
}

}  // namespace tovel::reading
