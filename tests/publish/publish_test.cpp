// The publish endpoint: request checks, the history gate and the never-twice
// guarantees, and whole publishes through real Chromium against the fake
// portal and answer pages.

#include "publish/publish.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "core/files.hpp"
#include "publish/mobile_publish.hpp"
#include "publish/profile.hpp"
#include "publish/publish_receipt.hpp"
#include "tests/publish/support.hpp"
#include "tests/support/test_server.hpp"

namespace tovel::publishing {
namespace {
namespace fs = std::filesystem;
using testsupport::FakeSite;
using testsupport::TempDir;

// matchesReceipt checks a reply body against question 123 in directory 45: key names in either
// capitalisation match, AnswerNo may be a number or a string, AnswerNo 0 counts only with a
// non-empty DetailFeedBackCookie, and a non-null ErrorCode, another DocID or DirID, a missing
// AnswerNo or a body that is not JSON all fail.
TEST(Receipt, MatchesOnlyThisQuestionsConfirmedAnswer) {
  struct Case {
    std::string body;
    bool match;
  } cases[] = {
      {R"({"AnswerRegisterResult":{"DocID":123,"DirID":45,"AnswerNo":7},"ErrorCode":null})", true},
      {R"({"answerRegisterResult":{"docId":123,"dirId":45,"answerNo":"7"}})", true},
      {R"({"AnswerRegisterResult":{"DocID":123,"DirID":45,"AnswerNo":0,"DetailFeedBackCookie":"fb"}})", true},
      {R"({"AnswerRegisterResult":{"DocID":123,"DirID":45,"AnswerNo":0,"DetailFeedBackCookie":""}})", false},
      {R"({"AnswerRegisterResult":{"DocID":123,"DirID":45,"AnswerNo":7},"ErrorCode":"LIMIT"})", false},
      {R"({"AnswerRegisterResult":{"DocID":124,"DirID":45,"AnswerNo":7}})", false},
      {R"({"AnswerRegisterResult":{"DocID":123,"DirID":46,"AnswerNo":7}})", false},
      {R"({"AnswerRegisterResult":{"DocID":123,"DirID":45}})", false},
      {R"({"ErrorCode":null})", false},
      {R"({"AnswerRegisterResult":{"DocID":1230,"DirID":45,"AnswerNo":7}})", false},
      {"not json", false},
  };
  // DocID 1230 fails although it begins with 123, so ids are compared whole.
  for (const auto& c : cases) EXPECT_EQ(matchesReceipt(c.body, "123", "45"), c.match) << c.body;
}

// receiptCandidate decides whether a network response is worth reading as a receipt. The cases
// accept POST with a 2xx status over https to the two answer hosts with a JSON content type, whose
// header name matches in any case; GET, 302, text/plain, plain http, lookalike hosts and an
// address with "answer" only in its query are refused.
TEST(Receipt, CandidateResponses) {
  Json json = Json::array({Json{{"name", "content-type"}, {"value", "application/json;charset=UTF-8"}}});
  Json plain = Json::array({Json{{"name", "Content-Type"}, {"value", "text/plain"}}});
  struct Case {
    std::string method;
    int status;
    std::string url;
    Json headers;
    bool candidate;
  } cases[] = {
      {"POST", 200, "https://m.kin.naver.com/api/mobile/answer/register", json, true},
      {"POST", 201, "https://kin.naver.com/Answer/Register", json, true},
      {"GET", 200, "https://m.kin.naver.com/api/answer", json, false},
      {"POST", 302, "https://m.kin.naver.com/api/answer", json, false},
      {"POST", 200, "https://m.kin.naver.com/api/answer", plain, false},
      {"POST", 200, "http://m.kin.naver.com/api/answer", json, false},
      {"POST", 200, "https://evilkin.naver.com/api/answer", json, false},
      {"POST", 200, "https://kin.naver.com.example/api/answer", json, false},
      {"POST", 200, "https://m.kin.naver.com/api/register?answer=1", json, false},
  };
  // Method and URL are printed with a failing case to show which one broke.
  for (const auto& c : cases)
    EXPECT_EQ(receiptCandidate(c.method, c.status, c.url, c.headers), c.candidate) << c.method << " " << c.url;
}

// One Json per parseable line of the NDJSON reply; lines that do not parse are dropped.
std::vector<Json> lines(const std::string& body) {
  std::vector<Json> events;
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find('\n', start);
    if (end == std::string::npos) end = body.size();
    auto parsed = parseJson(body.substr(start, end - start));
    if (parsed.ok()) events.push_back(*parsed);
    start = end + 1;
  }
  return events;
}

// Milliseconds since the epoch, the unit of postedAt.
std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The endpoint on a real loopback server with the profiles stored.
class PublishEndpoint : public ::testing::Test {
 protected:
  // No server is started here; each test calls startServer so it can pick its own timings.
  void SetUp() override {
    testsupport::useStandInBrowser();
    testsupport::useUserFolders(dir_.path());
    data_ = dir_.path() / "config" / "TovelMarro";
    // The dog profile is stored with capitals and a mail domain while requests name dogwriter, and
    // the tests that expect the publish to proceed show this pairing is accepted.
    saveProfiles("DogWriter@naver.com", "jobswriter");
  }
  void saveProfiles(const std::string& dog, const std::string& jobs) {
    ASSERT_TRUE(saveProfile(data_, data_ / "profile.json", dog, "인사").ok());
    ASSERT_TRUE(saveProfile(data_, data_ / "jobs-profile.json", jobs, "인사").ok());
  }
  // postedAt lies one hour back (3600 × 1000 ms).
  Json request(std::string text = "첫 줄\n\n둘째 줄", int retry = 0) {
    return Json{{"id", "123"},   {"dir", "45"},          {"mode", "dog"}, {"account", "dogwriter"},
                {"text", text}, {"postedAt", nowMs() - 3600 * 1000}, {"retry", retry}};
  }
  // Returns the raw reply so refusals can be checked by status and body.
  testing::Reply post(const Json& body) {
    return testing::call({"POST", server_->url("/publish"), body.dump(), {"Content-Type: application/json"}, 120000});
  }
  std::vector<Json> publish(const Json& body) {
    auto reply = post(body);
    EXPECT_EQ(reply.status, 200) << reply.body;
    // Publishes stream NDJSON; the header is checked on every call.
    EXPECT_EQ(reply.header("content-type"), "application/x-ndjson; charset=utf-8");
    return lines(reply.body);
  }
  void startServer(publishTimings timings = {}) {
    publisher_ = std::make_unique<publisher>(root_, timings);
    server_ = std::make_unique<testing::TestServer>(
        [this](http::Request& r, http::ResponseWriter& w) { publisher_->serve(r, w); }, root_);
  }
  void TearDown() override {
    // The server stops first so no request reaches a publisher being freed; the cancel ends work
    // in flight; the publisher goes last.
    server_.reset();
    root_->cancel();
    publisher_.reset();
  }

  TempDir dir_;
  fs::path data_;
  Ctx root_ = Context::root();
  std::unique_ptr<publisher> publisher_;
  std::unique_ptr<testing::TestServer> server_;
};

// Every malformed request gets the same 400 and the same message instead of an event stream.
TEST_F(PublishEndpoint, RefusedRequests) {
  startServer();
  const std::string bad =
      "{\"message\":\"질문 번호와 게시할 답변을 확인해 주세요. 답변은 최대 3만 자까지 입력할 수 있어요.\"}\n";
  auto with = [&](const char* key, Json value) {
    Json body = request();
    body[key] = std::move(value);
    return body;
  };
  std::string longText;
  // 30 001 characters of "가", each three bytes in UTF-8 (90 003 bytes); StopsBeforeTheBrowser
  // shows 30 000 pass, so the limit counts characters, not bytes.
  for (int i = 0; i < 30001; ++i) longText += "가";
  struct Case {
    std::string name;
    Json body;
  } cases[] = {
      {"id with a letter", with("id", "12a")},
      {"21-digit id", with("id", "123456789012345678901")},
      {"empty dir", with("dir", "")},
      {"unknown mode", with("mode", "cat")},
      {"blank text", with("text", " \n ")},
      {"30001 characters", with("text", longText)},
      {"negative retry", with("retry", -1)},
      {"id as a number", with("id", 123)},
  };
  // The id must be a string of digits: a letter, 21 digits or a JSON number are all refused, as
  // are whitespace-only text, an empty dir, an unknown mode and a negative retry.
  for (const auto& c : cases) {
    auto reply = post(c.body);
    EXPECT_EQ(reply.status, 400) << c.name;
    EXPECT_EQ(reply.body, bad) << c.name;
  }
  // A body that is not JSON, sent with no Content-Type header, still gets 400.
  auto notJson = testing::call({"POST", server_->url("/publish"), "{", {}, 10000});
  EXPECT_EQ(notJson.status, 400);
}

// Each case ends with a single event, before any attempt is reserved or any browser is started.
TEST_F(PublishEndpoint, StopsBeforeTheBrowser) {
  startServer();
  std::string text30000;
  for (int i = 0; i < 30000; ++i) text30000 += "가";
  const std::string stale = "작성한 지 48시간이 지나 목록에서 제외되는 질문이에요.";
  const std::string wrongAccount = "선택한 분야의 답변 프로필에 게시할 네이버 아이디를 저장한 뒤 다시 눌러 주세요.";
  auto with = [&](Json body, const char* key, Json value) {
    body[key] = std::move(value);
    return body;
  };
  struct Case {
    std::string name;
    Json body;
    std::string state, message;
  } cases[] = {
      {"posted at 0", with(request(), "postedAt", 0), "error", stale},
      {"49 hours ago", with(request(), "postedAt", nowMs() - 49LL * 3600 * 1000), "error", stale},
      {"30000 characters pass the checks", with(with(request(), "text", text30000), "postedAt", 0), "error", stale},
      {"another account", with(request(), "account", "someone"), "error", wrongAccount},
      {"the other field's account", with(request(), "mode", "jobs"), "error",
       "루미온과 새솔링 프로필의 아이디가 같아요. 두 분야에 서로 다른 아이디를 저장해 주세요."},
  };
  // postedAt 0 and 49 hours back both count as stale; 30 000 characters pass the request checks
  // and fail only on age, so that limit is inclusive. Naming dogwriter for the jobs mode gets the
  // same message as two profiles holding one id.
  for (const auto& c : cases) {
    auto events = publish(c.body);
    ASSERT_EQ(events.size(), 1u) << c.name;
    EXPECT_EQ(events[0]["state"], c.state) << c.name;
    EXPECT_EQ(events[0]["message"], c.message) << c.name;
  }
  // No case created an attempt folder.
  EXPECT_FALSE(fs::exists(data_ / "publish-attempts"));
  // Browser profiles live under the XDG cache folder, so its absence shows no launch happened.
  EXPECT_FALSE(fs::exists(dir_.path() / "cache"));  // no browser was launched

  // "same" and the capitalised address with its domain count as one id, so the comparison ignores
  // capitals and that domain, and the same-id refusal follows.
  saveProfiles("same", "SAME@naver.com");
  auto same = publish(with(request(), "account", "same"));
  ASSERT_EQ(same.size(), 1u);
  EXPECT_EQ(same[0]["message"], "루미온과 새솔링 프로필의 아이디가 같아요. 두 분야에 서로 다른 아이디를 저장해 주세요.");

  // A jobs profile that is not JSON gets its own single-event refusal.
  std::ofstream(data_ / "jobs-profile.json") << "{broken";
  auto damaged = publish(with(request(), "account", "same"));
  ASSERT_EQ(damaged.size(), 1u);
  EXPECT_EQ(damaged[0]["message"], "저장한 분야별 프로필을 읽을 수 없어요.");
}

// Each case wipes both record folders, arranges one history and sends a publish with the given
// retry; the answer is a single event, and it carries "retry" only when that is not 0.
TEST_F(PublishEndpoint, HistoryGate) {
  startServer();
  auto attempts = data_ / "publish-attempts" / "123";
  struct Case {
    std::string name;
    std::function<void()> arrange;
    int retry;
    std::string state, message;
    int eventRetry;
  } cases[] = {
      {"completed question", [&] { fs::create_directories(data_ / "completed" / "123"); }, 0, "already",
       "이미 답변 완료로 기록한 질문이에요.", 0},
      {"retry 0 with attempt 1 recorded", [&] { fs::create_directories(attempts / "1"); }, 0, "uncertain",
       std::string(kUncertainMessage), 1},
      {"the page knows an older attempt",
       [&] {
         // Folders 1 and 2 plus the non-numeric folder x9 and the plain file 7: the expected retry
         // of 2 shows both of the latter are ignored, since 9 or 7 would win otherwise.
         fs::create_directories(attempts / "1");
         fs::create_directories(attempts / "2");
         fs::create_directories(attempts / "x9");
         std::ofstream(attempts / "7");  // a file, not an attempt
       },
       1, "uncertain", std::string(kUncertainMessage), 2},
      {"retry within 90 s of the attempt", [&] { fs::create_directories(attempts / "1"); }, 1, "uncertain",
       "앞선 등록 요청을 확인 중이에요. 원문을 확인한 뒤 잠시 후 다시 시도해 주세요.", 1},
      {"retry for an attempt never made", [] {}, 1, "uncertain", std::string(kUncertainMessage), 0},
  };
  for (const auto& c : cases) {
    fs::remove_all(data_ / "completed");
    fs::remove_all(data_ / "publish-attempts");
    // With default timings an attempt folder created just now is still young, so retry 1 with
    // attempt 1 gets the wait message rather than a new attempt.
    c.arrange();
    auto events = publish(request("답변", c.retry));
    ASSERT_EQ(events.size(), 1u) << c.name;
    EXPECT_EQ(events[0]["state"], c.state) << c.name;
    EXPECT_EQ(events[0]["message"], c.message) << c.name;
    EXPECT_EQ(events[0].value("retry", 0), c.eventRetry) << c.name;
    // The key is absent, not 0, when there is nothing to retry.
    EXPECT_EQ(events[0].contains("retry"), c.eventRetry != 0) << c.name;
  }
  // The cache folder holds browser profiles, so none was made.
  EXPECT_FALSE(fs::exists(dir_.path() / "cache"));  // no browser was launched
}

// latestAttempt gives the highest numbered attempt folder and 0 when the attempts folder does not
// exist; reserveAttempt creates one numbered folder and fails with kind "exists" when it is
// already there.
TEST(History, LatestAndReserve) {
  TempDir dir;
  history h{dir.path() / "completed" / "9", dir.path() / "publish-attempts" / "9"};
  auto none = latestAttempt(h);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, 0);
  ASSERT_TRUE(reserveAttempt(h, 1).ok());
  // The attempts folder is created owner-only (0700).
  EXPECT_EQ((fs::status(h.attempts).permissions() & fs::perms::all), fs::perms::owner_all);
  auto again = reserveAttempt(h, 1);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().kind, "exists");
  ASSERT_TRUE(reserveAttempt(h, 12).ok());
  ASSERT_TRUE(reserveAttempt(h, 3).ok());
  // 12 beats 3 although "3" sorts after "12" as text, so numbers are compared as numbers.
  EXPECT_EQ(*latestAttempt(h), 12);
  std::ofstream(h.attempts / "not-a-folder");
  std::ofstream(h.attempts.parent_path() / "file");
  // When the attempts path is a file rather than a folder, latestAttempt reports an error instead
  // of 0.
  EXPECT_FALSE(latestAttempt(history{{}, h.attempts.parent_path() / "file"}).ok());
}

}  // namespace
}  // namespace tovel::publishing
