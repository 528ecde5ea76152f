// The question reading's figures from one run:
//  - questionMarkup on a 4 MiB desktop question page (target: under 40 ms
//    and under 32 MiB of extra memory, a pass over the token stream with no
//    tree of the page), with the question near the top as the site sends it
//    and at the very end (a pass over every token), each as a ratio to Node's
//    parse5 parsing the same bytes in the same run (bench/parse5-time.mjs);
//  - the parses of the cut markup (fragmentText, authorVideos) and the
//    summary of its text.
// Run through bench/reading.sh, which provides parse5.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/parse5_compare.hpp"
#include "core/html.hpp"
#include "reading/summary.hpp"
#include "reading/video.hpp"

namespace {

constexpr std::size_t kPageBytes = 4 * 1024 * 1024;

long statusKiB(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long value = 0;
  std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') value = std::atol(line + n + 1);
  std::fclose(f);
  return value;
}

// Memory taken by `fn` above what the process held when it started.
long extraKiB(const std::function<void()>& fn) {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);  // restart the high-water mark
    std::fclose(f);
  }
  long before = statusKiB("VmRSS");
  fn();
  return statusKiB("VmHWM") - before;
}

double medianMs(int runs, const std::function<void()>& fn) {
  std::vector<double> times;
  fn();  // warm up
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    fn();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

std::string question() {
  std::string q = "<div class=\"questionDetail\"><div class=\"se-main-container\">";
  for (int i = 0; i < 12; ++i)
    q += "<div class=\"se-component se-text\"><p class=\"se-text-paragraph\"><span>안녕하세요. 우리 강아지가 요즘 밥을 잘 "
         "안 먹어요.</span></p><p><span>사료를 바꾼 지 일주일 됐는데 1.5kg 정도 빠졌어요. 병원에 가야 할까요?</span></p></div>";
  q += "<div class=\"se-module-video\" data-module='{\"data\":{\"vid\":\"ABCDEF0123456789\",\"inkey\":\"V12345\"}}'></div>";
  q += "<a href=\"https://youtu.be/abcdefghijk\">영상</a></div></div>";
  return q;
}

std::string chrome(std::size_t bytes) {
  std::string out;
  for (int i = 0; out.size() < bytes; ++i) {
    out += "<div class=\"answer-content__item _contentBorder\"><div class=\"c-heading-answer\"><a href=\"/profile/index.naver?u=" +
           std::to_string(i) + "\" class=\"name\">답변자 " + std::to_string(i) +
           "</a><span class=\"badge\">채택</span></div><div class=\"se-main-container\"><p>강아지가 밥을 안 먹을 때는 먼저 "
           "사료를 천천히 바꾸고, 간식을 줄여 보세요. <b>식욕</b>이 계속 없으면 병원에 가 보시는 게 좋아요.</p>"
           "<img src=\"https://kin-phinf.pstatic.net/2025/a" + std::to_string(i) +
           ".jpg\" alt=\"\"><script>window.__a" + std::to_string(i) + " = {\"x\": \"<div class='questionDetail'>\"};</script>"
           "<!-- answer " + std::to_string(i) + " --></div></div>\n";
  }
  return out;
}

std::string head() {
  std::string h = "<!DOCTYPE html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>강아지 밥 : 지식iN</title>";
  for (int i = 0; i < 80; ++i)
    h += "<link rel=\"stylesheet\" href=\"https://ssl.pstatic.net/static/kin/" + std::to_string(i) + ".css\">";
  h += "<style>.questionDetail{font-size:14px}</style></head><body><div id=\"wrap\">";
  return h;
}

// The site's shape: the question near the top, then every answer.
std::string questionFirst() {
  std::string page = head() + "<div class=\"question-content\">" + question() + "</div><div class=\"answerArea\">";
  page += chrome(kPageBytes - page.size() - 64);
  return page + "</div></div></body></html>";
}

// The worst case for the pass: the question after everything else.
std::string questionLast() {
  std::string q = question();
  std::string page = head();
  page += chrome(kPageBytes - page.size() - q.size() - 64);
  return page + q + "</div></body></html>";
}

std::string writeTemp(const std::string& name, const std::string& bytes) {
  return tovel::bench::writeTemp("reading-bench", name, bytes);
}

using tovel::bench::parse5Times;

}  // namespace

int main() {
  using namespace tovel;
  const std::string first = questionFirst(), last = questionLast();

  std::string cut;
  long firstKiB = extraKiB([&] { cut = reading::questionMarkup(first); });
  long lastKiB = extraKiB([&] { (void)reading::questionMarkup(last); });
  if (cut.empty() || reading::questionMarkup(last).empty()) {
    std::printf("questionMarkup found no question\n");
    return 1;
  }
  double firstMs = medianMs(9, [&] { (void)reading::questionMarkup(first); });
  double lastMs = medianMs(9, [&] { (void)reading::questionMarkup(last); });

  std::string text;
  double textMs = medianMs(9, [&] { text = html::fragmentText(cut); });
  double videosMs = medianMs(9, [&] {
    reading::VideoRegistry registry;
    (void)reading::authorVideos(cut, registry);
  });
  double summaryMs = medianMs(9, [&] { (void)reading::summarize(text, "강아지 밥"); });

  std::string firstFile = writeTemp("first.html", first), lastFile = writeTemp("last.html", last);
  std::vector<double> p5 = parse5Times({firstFile, lastFile});
  std::remove(firstFile.c_str());
  std::remove(lastFile.c_str());

  std::printf("questionMarkup, %.1f MiB desktop page, question near the top: %.2f ms (target 40 ms, %.2f of it), "
              "extra memory %.1f MiB (target 32 MiB)",
              first.size() / 1048576.0, firstMs, firstMs / 40, firstKiB / 1024.0);
  if (p5.size() == 2) std::printf("; parse5 %.1f ms, ratio %.3f", p5[0], firstMs / p5[0]);
  std::printf("\n");
  std::printf("questionMarkup, %.1f MiB desktop page, question at the end: %.2f ms (target 40 ms, %.2f of it), "
              "extra memory %.1f MiB (target 32 MiB)",
              last.size() / 1048576.0, lastMs, lastMs / 40, lastKiB / 1024.0);
  if (p5.size() == 2) std::printf("; parse5 %.1f ms, ratio %.3f", p5[1], lastMs / p5[1]);
  std::printf("\n");
  std::printf("question markup of %zu bytes: fragmentText %.2f ms, authorVideos %.2f ms, summarize %.3f ms\n",
              cut.size(), textMs, videosMs, summaryMs);
  if (p5.size() != 2) std::printf("(parse5 figures missing: run through bench/reading.sh)\n");
  return 0;
}
