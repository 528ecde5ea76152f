// The question search's figures, from one run:
//  - parsePage on a 3 MiB list page and readPostInfo on a 5 MiB mobile page,
//    each against its target and as a ratio to Node's parse5 parsing the
//    same bytes in the same run (bench/parse5-time.mjs);
//  - the extra memory of readPostInfo;
//  - the search's own time against the fake site answering every request
//    after 20 ms, 20 questions on the page, as a ratio to the floor the gate
//    and the semaphore set (one list fetch plus five rounds of four);
//  - how soon a cancelled search stops its transfers.
// Run through bench/search.sh, which provides parse5.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/parse5_compare.hpp"
#include "core/context.hpp"
#include "search/naver.hpp"
#include "search/recent.hpp"
#include "tests/fakes/fake_site.hpp"

namespace {

using namespace std::chrono_literals;
using tovel::Clock;
using tovel::Json;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A field of /proc/self/status in kB ("VmHWM", "VmRSS").
long statusKilobytes(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  return -1;
}

// Resets the peak resident size, so VmHWM then tells the peak of what follows.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

template <typename F>
double medianMs(int runs, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto t = Clock::now();
    f();
    times.push_back(ms(Clock::now() - t));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

std::string listPage(std::size_t bytes) {
  std::string page = "<!DOCTYPE html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>지식iN 검색</title></head><body>"
                     "<div id=\"wrap\"><div class=\"header\"><ul class=\"menu\"><li><a href=\"/\">홈</a></li></ul></div>"
                     "<div id=\"s_content\"><ul class=\"basic1\">";
  for (int i = 0; page.size() < bytes - 400; ++i) {
    std::string id = std::to_string(470000000 + i);
    page += "<li><dl><dt><a href=\"https://kin.naver.com/qna/detail.naver?d1id=3&amp;dirId=30101&amp;docId=" + id +
            "&amp;qb=7Jyg7YuwIOqwleyVhOyngA==&amp;enc=utf8&amp;section=kin.qna&amp;rank=" + std::to_string(i) +
            "&amp;search_sort=0&amp;spq=0\" class=\"_nclicks:kin.txt _searchListTitleAnchor\" target=\"_blank\">"
            "<b>강아지</b> 산책할 때 자꾸 줄을 당겨요 " + id + "</a></dt>"
            "<dd class=\"txt_inline\">2025.03.10.</dd>"
            "<dd>우리 <b>강아지</b>가 산책만 나가면 줄을 심하게 당기고 다른 개를 보면 짖어요. 어떻게 훈련해야 할까요? 간식으로 "
            "보상도 해 봤는데 효과가 없네요.</dd>"
            "<dd class=\"txt_block\"><span class=\"inner\"><a href=\"#\" class=\"txt_sub\">반려동물</a>"
            "<span class=\"hit\">답변수 0</span></span></dd></dl></li>\n";
  }
  page += "</ul><div class=\"paginate\"><strong>1</strong><a href=\"/search/list.naver?query=x&amp;page=2\">2</a></div>"
          "</div></div></body></html>";
  return page;
}

std::string mobilePage(std::size_t bytes) {
  // Site chrome first, then the "__NEXT_DATA__" script holding the question
  // among other, larger query data (related questions, answers, ads).
  std::string page = "<!DOCTYPE html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>질문</title>";
  for (int i = 0; i < 200; ++i)
    page += "<link rel=\"preload\" href=\"/_next/static/chunks/" + std::to_string(i) + ".js\" as=\"script\">";
  page += "</head><body><div id=\"__next\">";
  for (int i = 0; page.size() < bytes / 5; ++i)
    page += "<div class=\"item\"><a href=\"/qna/dirs/3/docs/" + std::to_string(i) + "\"><span>관련 질문 " +
            std::to_string(i) + "</span></a><p class=\"desc\">강아지 발톱을 깎다가 피가 났어요.</p></div>";
  page += "</div><script id=\"__NEXT_DATA__\" type=\"application/json\">";
  // Written as text, with "</" escaped as the site does.
  std::string json = "{\"props\":{\"pageProps\":{\"dehydratedState\":{\"queries\":[{\"state\":{\"data\":{\"related\":[";
  for (int i = 0; page.size() + json.size() < bytes - 4096; ++i) {
    if (i) json += ',';
    json += "{\"docId\":" + std::to_string(480000000 + i) + ",\"title\":\"강아지 산책 관련 질문 " + std::to_string(i) +
            "\",\"previewContents\":\"우리 강아지가 산책을 싫어해요. 어떻게 하면 좋을까요? 집에서만 지내려고 해요.<\\/p>\","
            "\"writeTime\":" + std::to_string(1741564800000LL + i) + ",\"answerCount\":" + std::to_string(i % 7) + "}";
  }
  json += "]}}},";
  std::string body;
  for (int i = 0; i < 20; ++i) body += "<p>안녕하세요. 우리 강아지가 밥을 잘 안 먹어요.<br>병원에 가야 할까요?<\\/p>";
  json += "{\"state\":{\"data\":{\"detail\":{\"question\":{\"docId\":101,\"dirName\":\"반려동물\","
          "\"writeTime\":1741564800000,\"answerable\":true,\"contents\":\"" + body + "\"}}}}}]}}}}";
  page += json + "</script></body></html>";
  return page;
}

std::string writeTemp(const std::string& name, const std::string& bytes) {
  return tovel::bench::writeTemp("search-bench", name, bytes);
}

using tovel::bench::parse5Times;

}  // namespace

int main() {
  using namespace tovel;

  // readPostInfo first, while the process is small, for a fair memory figure.
  const std::string mobile = mobilePage(5 * 1024 * 1024);
  resetPeak();
  long before = statusKilobytes("VmRSS");
  auto info = search::readPostInfo(mobile, "101");
  long extraKb = statusKilobytes("VmHWM") - before;
  if (!info.ok()) {
    std::printf("readPostInfo failed: %s\n", info.error().message.c_str());
    return 1;
  }
  double postMs = medianMs(5, [&] { (void)search::readPostInfo(mobile, "101"); });

  const std::string list = listPage(3 * 1024 * 1024);
  auto parsed = search::parsePage(list, 1);
  if (!parsed.ok()) {
    std::printf("parsePage failed: %s\n", parsed.error().message.c_str());
    return 1;
  }
  double listMs = medianMs(5, [&] { (void)search::parsePage(list, 1); });

  std::string listFile = writeTemp("list.html", list), mobileFile = writeTemp("mobile.html", mobile);
  std::vector<double> p5 = parse5Times({listFile, mobileFile});
  std::remove(listFile.c_str());
  std::remove(mobileFile.c_str());

  std::printf("parsePage, %.1f MiB list page, %zu questions: %.1f ms, %.2f of the 200 ms target", list.size() / 1048576.0,
              parsed->questions.size(), listMs, listMs / 200);
  if (p5.size() == 2) std::printf("; parse5 %.1f ms, ratio %.2f", p5[0], listMs / p5[0]);
  std::printf("\n");
  std::printf("readPostInfo, %.1f MiB mobile page: %.1f ms, %.2f of the 40 ms target; extra memory %.1f MiB, %.2f of the 32 MiB target",
              mobile.size() / 1048576.0, postMs, postMs / 40, extraKb / 1024.0, extraKb / 1024.0 / 32);
  if (p5.size() == 2) std::printf("; parse5 %.1f ms, ratio %.2f", p5[1], postMs / p5[1]);
  std::printf("\n");
  if (p5.size() != 2) std::printf("(parse5 figures missing: run through bench/search.sh)\n");

  // The search against the fake site: 20 ms per reply, 20 questions.
  testing::FakeSite site;
  site.exportSettings();
  Json lists = Json::array(), questions = Json::object();
  const int kRuns = 7;
  for (int r = 0; r < kRuns + 1; ++r) {
    Json items = Json::array();
    for (int i = 0; i < 20; ++i) {
      std::string id = std::to_string(100000 + r * 100 + i);
      items.push_back({{"id", id}, {"dirId", "3"}, {"title", "질문 " + id}});
      questions[id] = {{"ageMinutes", 30}};
    }
    lists.push_back({{"query", "검색" + std::to_string(r)}, {"items", items}});
  }
  site.load({{"lists", lists}, {"questions", questions}, {"delayMs", 20}});
  search::SearchService service;
  std::vector<double> times;
  for (int r = 0; r < kRuns + 1; ++r) {
    search::detail::clearCache();
    search::SearchRequest request{"검색" + std::to_string(r), "date", 1};
    auto t = Clock::now();
    auto page = service.search(Context::root(), request);
    double took = ms(Clock::now() - t);
    if (!page || !page->ok() || (*page)->items.size() != 20) {
      std::printf("search failed\n");
      return 1;
    }
    if (r > 0) times.push_back(took);  // the first run also opens the connections
  }
  std::sort(times.begin(), times.end());
  const double floor = 20.0 * (1 + 5);
  std::printf("search endpoint, 20 questions, 20 ms per reply: median %.1f ms over %d runs (min %.1f, max %.1f); floor %.0f ms; ratio %.3f (target within 1.10)\n",
              times[times.size() / 2], kRuns, times.front(), times.back(), floor, times[times.size() / 2] / floor);
  std::printf("  in flight at most: %d list, %d question pages\n", site.maxInFlight("list"), site.maxInFlight("mobile"));
  // What one 20 ms reply really takes here (client, TLS, the fake's own
  // timer), for the floor made of six such steps in a row.
  double one = medianMs(15, [&] {
    (void)search::openNaverPage(Context::root(), "https://m.kin.naver.com/qna/dirs/3/docs/100000", search::kMobilePageCap);
  });
  std::printf("  one 20 ms reply on its own takes %.1f ms here; six in a row %.1f ms; ratio to that %.3f\n", one, 6 * one,
              times[times.size() / 2] / (6 * one));

  // A cancelled search: from cancel to the end of its transfers.
  site.load({{"lists", Json::array({{{"query", "*"}, {"delayMs", 5000}, {"noResults", true}}})}});
  std::vector<double> stops;
  for (int r = 0; r < 5; ++r) {
    Ctx ctx = Context::root();
    Clock::time_point cancelled;
    std::thread canceller([&] {
      std::this_thread::sleep_for(200ms);
      cancelled = Clock::now();
      ctx->cancel();
    });
    auto page = service.search(ctx, {"느림" + std::to_string(r), "date", 1});
    auto ended = Clock::now();
    canceller.join();
    stops.push_back(ms(ended - cancelled));
  }
  std::sort(stops.begin(), stops.end());
  std::printf("cancelled search stops its transfer: median %.2f ms, max %.2f ms, %.3f of the 50 ms target\n",
              stops[stops.size() / 2], stops.back(), stops.back() / 50);
  return 0;
}
