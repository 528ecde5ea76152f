/*
 * Unit tests of question summarising: splitting text into sentences, scoring how much a sentence
 * asks, building word sets, shortening to a character budget, choosing the summary sentences,
 * collapsing body lines, and cutting the question element out of page markup. Most expectations
 * are exact strings, so any change to a rule shows up as a mismatch in the named case. Lengths are
 * always measured in decoded characters through chars(), never in bytes.
 */
#include "reading/summary.hpp"

#include <gtest/gtest.h>

#include "reading/text.hpp"

namespace tovel::reading {
namespace {

// Counts code points by decoding UTF-8; a Hangul syllable takes three bytes, so size() would
// overstate these lengths about threefold.
std::size_t chars(std::string_view s) { return decodeUtf8(s).size(); }

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

struct SentencesCase {
  const char* name;
  std::string text;
  std::vector<std::string> want;
};

// Each case names one rule of sentences(): greetings and courtesy lines dropped, list markers
// split only where an item ends a sentence, decimals kept whole, broken lines joined, and white
// space collapsed.
TEST(Sentences, SplitsCleansAndJoins) {
  const SentencesCase cases[] = {
      {"greeting and courtesy dropped", "안녕하세요. 강아지가 밥을 안 먹어요. 병원에 가야 할까요? 답변 부탁드립니다.",
       {"강아지가 밥을 안 먹어요.", "병원에 가야 할까요?"}},
      {"greeting with laughter and connective", "안녕하세요ㅎㅎ 저희 개가 짖어요.\n그리고 산책은 언제 하나요?",
       {"저희 개가 짖어요.", "산책은 언제 하나요?"}},
      {"numbered list split at markers", "증상은요 1. 밥을 안 먹어요 2) 물도 안 마셔요",
       {"증상은요", "밥을 안 먹어요", "물도 안 마셔요"}},
      {"circled markers", "① 첫째는 사료예요 ② 둘째는 간식이에요", {"첫째는 사료예요", "둘째는 간식이에요"}},
      {"list items that do not end a sentence run on", "준비물 1. 목줄 2. 간식 봉투", {"준비물 목줄 간식 봉투"}},
      {"a digit and a dot inside text is no marker", "사료 2.5컵 줘요", {"사료 2.5컵 줘요"}},
      {"decimal point does not end a sentence", "몸무게가 1.5kg 늘었어요. 괜찮나요?", {"몸무게가 1.5kg 늘었어요.", "괜찮나요?"}},
      {"terminator runs end at their last character", "정말요?! 왜 그럴까요... 모르겠어요", {"정말요?!", "왜 그럴까요...", "모르겠어요"}},
      {"line broken mid-sentence is joined", "우리 강아지가\n계속 발을 핥아요\n왜 그럴까요", {"우리 강아지가 계속 발을 핥아요", "왜 그럴까요"}},
      {"full-width terminators", "밥을 안 먹어요。어떡하죠？", {"밥을 안 먹어요。", "어떡하죠？"}},
      {"short pieces dropped", "네. 아니요. 강아지 얘기예요.", {"아니요.", "강아지 얘기예요."}},
      {"courtesy variants dropped", "빠른 답변 부탁해요. 내공 드립니다. (사진 첨부). 털이 빠져요.", {"털이 빠져요."}},
      {"white space collapsed", "  개가\t\t  아파요 。  ", {"개가 아파요 。"}},
      {"nothing left", "감사합니다!! 답변 부탁드립니다.", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(sentences(c.text), c.want) << c.name;
}

// The three signals add up: an ending alone scores 5 and words alone 4, while a mark with an
// ending scores 11, so the mark is worth 6, and all three together give 6 + 5 + 4 = 15.
TEST(AskScore, AddsItsThreeSignals) {
  const std::pair<const char*, int> cases[] = {
      {"강아지가 밥을 안 먹어요.", 0},
      {"병원에 가야 할까요?", 11},          // mark + ending
      {"사료 추천 부탁해요", 4},             // words only
      {"어떤 사료가 좋을까요?", 15},         // all three
      {"이거 정상인지", 5},                  // ending only
      {"괜찮을까요？", 15},                  // full-width mark, ending, words
      {"왜 그럴까요?~ ", 15},                // ending tolerates trailing marks
      {"좋은지 모르겠네요", 0},              // 는지 not at the end
  };
  for (const auto& [sentence, want] : cases) EXPECT_EQ(askScore(sentence), want) << sentence;
}

// Runs of a single character are dropped, and case is kept, so "Dog" and "dog" are two distinct
// words.
TEST(Words, RunsOfLettersAndDigitsOfTwoOrMore) {
  EXPECT_EQ(words("강아지 밥, 3살 a Dog dog 12kg!"),
            (std::set<std::string>{"강아지", "3살", "Dog", "dog", "12kg"}));
  EXPECT_TRUE(words("? ! 가 1").empty());
}

TEST(Shorten, KeepsShortSentences) {
  EXPECT_EQ(shorten("짧은 문장이에요", 145), "짧은 문장이에요");
  std::string exact = repeat("가", 145);
  EXPECT_EQ(shorten(exact, 145), exact);
}

// The sentence is over 145 characters; its final asking clause after the comma fits on its own, so
// shorten returns that clause alone.
TEST(Shorten, PrefersAnAskingClauseThatFits) {
  const std::string clause = "산책은 하루에 몇 번 시키는 게 가장 좋을까요?";
  const std::string sentence = repeat("우리 집 강아지는 ", 20) + "그렇고요, " + clause;
  ASSERT_GT(chars(sentence), 145u);
  EXPECT_EQ(shorten(sentence, 145), clause);

  // A clause that leans on what came before is no summary on its own.
  const std::string leaning = repeat("우리 집 강아지는 ", 20) + "그렇고요, 괜찮은 건지 궁금하고 어떻게 해야 하나요?";
  EXPECT_NE(shorten(leaning, 145).find(" … "), std::string::npos);
}

// The head is at most 48 characters, the tail at most 94, and the separator 3, so 48 + 3 + 94 =
// 145; both cut points fall at white space.
TEST(Shorten, CutsTheMiddleAtWhiteSpace) {
  const std::string sentence = repeat("강아지가 산책 ", 25);  // 200 characters, no comma
  ASSERT_EQ(chars(sentence), 200u);
  std::string got = shorten(sentence, 145);
  auto mid = got.find(" … ");
  ASSERT_NE(mid, std::string::npos) << got;
  std::string head = got.substr(0, mid), tail = got.substr(mid + std::string(" … ").size());
  EXPECT_LE(chars(head), 48u);
  EXPECT_LE(chars(tail), 94u);
  EXPECT_EQ(sentence.rfind(head, 0), 0u) << "head is the start of the sentence";
  EXPECT_NE(sentence.find(tail), std::string::npos);
  // Cut at white space: the head ends a word, the tail starts one.
  EXPECT_EQ(head, repeat("강아지가 산책 ", 5) + "강아지가 산책");
  EXPECT_EQ(tail, "산책 " + repeat("강아지가 산책 ", 10) + "강아지가 산책");
}

// With no white space to cut at, the cut lands exactly at 48 and 94 characters.
TEST(Shorten, WithoutWhiteSpaceCutsAtFixedPoints) {
  const std::string sentence = repeat("가", 200);
  std::string got = shorten(sentence, 145);
  EXPECT_EQ(got, repeat("가", 48) + " … " + repeat("가", 94));
}

struct SummaryCase {
  const char* name;
  std::string body;
  std::string title;
  std::string want;
};

// Picks asking sentences by score in text order, with title words breaking ties between equal
// scores and the earlier sentence winning after that; a near repeat is not taken as the second
// sentence.
TEST(Summarize, PicksWhatIsAsked) {
  const std::string kTwins =
      "사료를 바꾸는 방법을 자세히 설명해 주실 수 있는 분 계신가요? 간식을 바꾸는 방법을 자세히 설명해 주실 수 있는 분 계신가요?";
  const std::string longAsk = repeat("강아지 ", 40) + "어떻게 해야 하나요?";
  const SummaryCase cases[] = {
      {"one question", "사료를 바꿔도 될까요?", "", "사료를 바꿔도 될까요?"},
      {"opener pulls in the sentence before",
       "안녕하세요. 강아지가 밥을 안 먹어요. 병원에 가야 할까요? 답변 부탁드립니다.", "강아지 밥",
       "강아지가 밥을 안 먹어요. 병원에 가야 할까요?"},
      {"non-asking first sentence takes the next", "우리 강아지는 포메라니안이고 세 살이에요. 요즘 털이 많이 빠져요.", "",
       "우리 강아지는 포메라니안이고 세 살이에요. 요즘 털이 많이 빠져요."},
      {"two asking sentences in text order",
       "사료는 하루에 몇 번 주는 게 좋을까요? 날씨가 추워요. 산책은 어디로 가면 좋을까요?", "",
       "사료는 하루에 몇 번 주는 게 좋을까요? 산책은 어디로 가면 좋을까요?"},
      {"a near repeat is not the second",
       "강아지 사료 추천 좋은 거 있을까요? 오늘 날씨가 정말 좋네요 그렇죠. 강아지 사료 추천 좋은 거 있나요?", "",
       "강아지 사료 추천 좋은 거 있을까요?"},
      {"earliest of equal scores", kTwins, "", "사료를 바꾸는 방법을 자세히 설명해 주실 수 있는 분 계신가요?"},
      {"title words break ties", kTwins, "간식을", "간식을 바꾸는 방법을 자세히 설명해 주실 수 있는 분 계신가요?"},
      {"a long asking sentence is shortened to 145", longAsk, "",
       shorten(longAsk, 145)},
      {"no sentence", "감사합니다. 답변 부탁드립니다.", "", ""},
      {"empty body", "", "제목", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(summarize(c.body, c.title), c.want) << c.name;
}

// The first sentence is shortened to 92 characters and the second to min(164 − chars(a), 105);
// when a is 92 characters long the second gets 72, and the total is 92 + 1 + 72 = 165.
TEST(Summarize, TwoSentencesShareTheLengthBudget) {
  const std::string first = repeat("우리 강아지 ", 20) + "괜찮을까요?";
  const std::string second = repeat("산책 시간은 ", 20) + "어느 정도가 좋을까요?";
  std::string got = summarize(first + " " + second, "");
  std::string a = shorten(first, 92);
  ASSERT_EQ(got.rfind(a + " ", 0), 0u) << got;
  std::string b = got.substr(a.size() + 1);
  EXPECT_EQ(b, shorten(second, std::min<int>(164 - static_cast<int>(chars(a)), 105)));
  EXPECT_LE(chars(got), 165u);
}

TEST(BodyLines, CollapsesAndDropsEmptyLines) {
  // The full-width space U+3000 counts as white space, like the tab and the plain space.
  EXPECT_EQ(bodyLines("  첫 줄\t입니다 \n\n \n둘째\u3000줄\n"), "첫 줄 입니다\n둘째 줄");
  EXPECT_EQ(bodyLines(""), "");
}

}  // namespace
}  // namespace tovel::reading

namespace tovel::reading {
namespace {

// The element's depth counts only tags with the same name as the element itself; self-closing
// tags, script text and comments do not count, and an answer area first, a class that only partly
// matches, or an element that is never closed all give an empty result.
TEST(QuestionMarkup, CutsTheQuestionElementFromTheTokenStream) {
  const std::pair<const char*, std::pair<std::string, std::string>> cases[] = {
      {"plain", {"<p>x</p><div class=\"a questionDetail\"><p>질문</p></div><div>after</div>",
                 "<div class=\"a questionDetail\"><p>질문</p></div>"}},
      {"same-name nesting is counted", {"<div class=questionDetail><div><div>a</div></div>b</div></div>",
                                        "<div class=questionDetail><div><div>a</div></div>b</div>"}},
      {"other tags are not counted", {"<section class='questionDetail'><div><section>a</section></div></section>x",
                                      "<section class='questionDetail'><div><section>a</section></div></section>"}},
      {"self-closing tags are not counted", {"<div class=questionDetail><div/>a</div>", "<div class=questionDetail><div/>a</div>"}},
      {"script and comments are text", {"<script>'<div class=questionDetail>'</script><div class=questionDetail><!-- </div> -->a</div>",
                                        "<div class=questionDetail><!-- </div> -->a</div>"}},
      {"answer area first", {"<div class=answerArea></div><div class=questionDetail>a</div>", ""}},
      {"class must match a whole name", {"<div class=questionDetails>a</div>", ""}},
      {"never closed", {"<div class=questionDetail><div>a</div>", ""}},
      {"end tag cut by the end of the text", {"<div class=questionDetail>a</div", ""}},
      {"no question", {"<html><body>a</body></html>", ""}},
  };
  for (const auto& [name, io] : cases) EXPECT_EQ(questionMarkup(io.first), io.second) << name;
}

}  // namespace
}  // namespace tovel::reading
