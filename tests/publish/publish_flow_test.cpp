// Whole publishes through real Chromium (headless here) against the fake
// portal and mobile answer pages, reached by the product's host names
// through the test settings.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

// Lets Program hand posix_spawn this process's environment, so the spawned program sees the XDG
// folders and connection settings the fixture set with setenv.
extern char** environ;

#include "core/files.hpp"
#include "publish/cdp.hpp"
#include "publish/mobile_publish.hpp"
#include "publish/profile.hpp"
#include "publish/publish.hpp"
#include "tests/publish/support.hpp"
#include "tests/support/test_server.hpp"

namespace tovel::publishing {
namespace {
namespace fs = std::filesystem;
using testsupport::FakeSite;
using testsupport::TempDir;

// Splits an NDJSON reply at each '\n' and parses every piece on its own; a piece that does not
// parse is dropped, so the result holds only the events.
std::vector<Json> lines(const std::string& body) {
  std::vector<Json> events;
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find('\n', start);
    // A final line with no trailing newline still counts, so "a\nb" yields two pieces.
    if (end == std::string::npos) end = body.size();
    if (auto parsed = parseJson(body.substr(start, end - start)); parsed.ok()) events.push_back(*parsed);
    // Skips the newline; after the last piece start passes body.size() and the loop ends, so a
    // trailing newline adds no extra piece.
    start = end + 1;
  }
  return events;
}

// A missing "state" key becomes "", so a whole run can be compared as one sequence of states.
std::vector<std::string> states(const std::vector<Json>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.value("state", ""));
  return out;
}

// Wall-clock milliseconds since the epoch, the unit the requests use for "postedAt".
std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Acts in the dedicated browser the way the user would, over a second
// DevTools connection: evaluates `expression` in the first tab whose address
// contains `address`.
Result<Json> actInWindow(const fs::path& profileDir, const std::string& address, const std::string& expression) {
  // One 10-second budget covers the port lookup, the connection, the target listing and the
  // evaluation together.
  auto ctx = Context::root()->withTimeout(std::chrono::seconds(10));
  // Reads the DevTools port the dedicated browser wrote into its profile folder; the connection
  // opened from it is separate from the publisher's own.
  auto endpoint = cdp::readDevToolsActivePort(profileDir);
  if (!endpoint.ok()) return endpoint.error();
  auto connection = cdp::Connection::open(ctx, "127.0.0.1", endpoint->port, endpoint->path);
  if (!connection.ok()) return connection.error();
  // Lists every target; only page targets whose URL contains `address` are tried, and the first
  // such one decides the result.
  auto targets = (*connection)->call(ctx, "Target.getTargets");
  if (!targets.ok()) return targets.error();
  for (const Json& info : (*targets)["targetInfos"]) {
    if (info.value("type", "") != "page" || info.value("url", "").find(address) == std::string::npos) continue;
    // With flatten set, the returned session id is used on this same connection rather than
    // through a nested one.
    auto attached = (*connection)->call(ctx, "Target.attachToTarget",
                                        Json{{"targetId", info["targetId"]}, {"flatten", true}});
    if (!attached.ok()) return attached.error();
    cdp::Session session{*connection, info["targetId"], (*attached)["sessionId"]};
    // The evaluated value is returned whatever the detach below answers; its reply is not checked.
    auto value = cdp::evaluate(ctx, session, expression);
    (*connection)->call(ctx, "Target.detachFromTarget", Json{{"sessionId", session.sessionId}});
    return value;
  }
  // Reached when no page target's URL contains `address`, for instance before the window has
  // opened that page.
  return makeError("not_found", "no tab at " + address);
}

// Fixture for whole publishes: one FakeSite process serves every test of the suite, while each
// test gets its own folders, saved profiles, scenario reset and a publisher behind a loopback
// TestServer. Tests steer the site with set(), send publishes with publish(), and inspect state()
// and the folders under data_.
class PublishFlow : public ::testing::Test {
 protected:
  // Runs once before any test: the PATH change must come before any browser launch, and the
  // FakeSite constructor exports its connection settings through environment variables.
  static void SetUpTestSuite() {
    testsupport::useStandInBrowser();
    // The site's folder sits under sharedDir_, not dir_, because dir_ is replaced for every test.
    site_ = new FakeSite(sharedDir_->path() / "site");
  }
  static void TearDownTestSuite() {
    // Deleting stops the node process and removes the two environment variables it set.
    delete site_;
    site_ = nullptr;
  }
  void SetUp() override {
    // Points the XDG config and cache folders into this test's TempDir, so profiles, attempt
    // records and browser profiles never carry over between tests.
    testsupport::useUserFolders(dir_.path());
    data_ = dir_.path() / "config" / "TovelMarro";
    // Stored with capitals and a mail domain, yet the tests expect this account to act as
    // dogwriter, both in messages and in browserProfileDir.
    ASSERT_TRUE(saveProfile(data_, data_ / "profile.json", "DogWriter@naver.com", "인사").ok());
    ASSERT_TRUE(saveProfile(data_, data_ / "jobs-profile.json", "jobswriter", "인사").ok());
    // Sent with reset so every test begins from the same scenario; the tests then send only the
    // keys they change.
    site_->set(Json{{"loggedIn", "dogwriter"}, {"loginAs", "dogwriter"}, {"mailDomain", false},
                    {"editor", "paragraphs"}, {"prefill", ""}, {"cover", false}, {"receipt", "ok"},
                    {"showAnswer", true}, {"goToQuestion", false}, {"registerDelayMs", 0}, {"reset", true}});
    publishTimings timings;
    // A 6-second commit wait keeps short the tests whose receipt never arrives; they end uncertain
    // once it runs out.
    timings.commit = std::chrono::seconds(6);
    // Shares root_, the context TearDown cancels before freeing the publisher.
    publisher_ = std::make_unique<publisher>(root_, timings);
    // Every request to the server, whatever its path, goes to publisher_->serve.
    server_ = std::make_unique<testing::TestServer>(
        [this](http::Request& r, http::ResponseWriter& w) { publisher_->serve(r, w); }, root_);
  }
  void TearDown() override {
    // Order matters: the server stops first so no request reaches a publisher being destroyed,
    // then the context is cancelled to end work in flight, and only then is the publisher freed.
    server_.reset();
    root_->cancel();
    publisher_.reset();
  }
  // postedAt lies ten minutes back (600 × 1000 ms); the account is written in capitals, and the
  // publishes that use it still go through.
  Json request(const std::string& id, const std::string& text, int retry = 0) {
    return Json{{"id", id},     {"dir", "45"},                       {"mode", "dog"}, {"account", "DOGWRITER"},
                {"text", text}, {"postedAt", nowMs() - 600 * 1000}, {"retry", retry}};
  }
  std::vector<Json> publish(const Json& body) {
    // Allows 180 000 ms, enough for a browser launch, a login by hand and the commit wait.
    auto reply = testing::call(
        {"POST", server_->url("/publish"), body.dump(), {"Content-Type: application/json"}, 180000});
    // EXPECT rather than ASSERT, so the events are still returned and checked when the status is
    // wrong.
    EXPECT_EQ(reply.status, 200) << reply.body;
    return lines(reply.body);
  }
  // Counts the register submissions the site has recorded since the scenario reset.
  int registers() { return static_cast<int>(site_->state()["registers"].size()); }
  // Dereferenced without a check; the tests rely on the folder for dog/dogwriter being resolvable.
  fs::path profileDir() { return *browserProfileDir("dog", "dogwriter"); }

  // Shared by the whole suite and created during static initialisation, before SetUpTestSuite uses
  // it.
  static inline TempDir* sharedDir_ = new TempDir();
  static inline FakeSite* site_ = nullptr;
  TempDir dir_;
  fs::path data_;
  Ctx root_ = Context::root();
  std::unique_ptr<publisher> publisher_;
  std::unique_ptr<testing::TestServer> server_;
};

// Publishing blocks until someone logs in, so it runs on its own thread while this one plays the
// user.
TEST_F(PublishFlow, LoginInTheWindowThenTypedLineByLineAndConfirmedByTheReceipt) {
  site_->set(Json{{"loggedIn", ""}});
  const std::string answer = "첫 문단입니다.\r\n\r\n둘째 문단\n셋째 줄";
  std::vector<Json> events;
  std::thread publishing([&] { events = publish(request("1001", answer)); });
  // The user logs in on the login page that the window brought forward.
  bool loggedIn = false;
  // Polls every 100 ms for at most 200 rounds (20 s) until the site has served a login page, then
  // clicks the login button in the browser window.
  for (int i = 0; i < 200 && !loggedIn; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (site_->state()["loginPages"].get<int>() < 1) continue;
    // The comma expression makes the script yield true, so evaluate has a value to return after
    // the click.
    loggedIn = actInWindow(profileDir(), "nid.naver.com", "document.getElementById('log.login').click(), true").ok();
  }
  // Joined before any assertion, so the thread never outlives events.
  publishing.join();
  ASSERT_TRUE(loggedIn);

  // Three working events come before committing here; the second is the login prompt checked
  // below.
  EXPECT_EQ(states(events), (std::vector<std::string>{"working", "working", "working", "committing", "posted"}));
  EXPECT_EQ(events[1]["message"],
            "분야 전용 창에서 dogwriter 아이디로 로그인하세요. 로그인 후 선택한 답변 한 건이 게시됩니다.");
  EXPECT_EQ(events.back()["message"], "네이버 답변 등록 완료 · 목록에서 숨겼어요.");
  Json seen = site_->state();
  // The login page was opened with a return address that points to the portal's front page.
  EXPECT_EQ(seen["loginQuery"], "url=https%3A%2F%2Fwww.naver.com%2F");
  ASSERT_EQ(seen["registers"].size(), 1u);
  // Blank lines became an empty paragraph between two Enter presses.
  EXPECT_EQ(seen["registers"][0]["text"], "첫 문단입니다.\n\n둘째 문단\n셋째 줄");
  // Attempt 1 was reserved for this question, and the question was then marked completed.
  EXPECT_TRUE(fs::is_directory(data_ / "publish-attempts" / "1001" / "1"));
  EXPECT_TRUE(fs::is_directory(data_ / "completed" / "1001"));
}

TEST_F(PublishFlow, ConfirmedFromTheQuestionPageWithoutAJsonReply) {
  // A plain receipt carries no JSON reply, so confirmation has to come from the question page the
  // site goes to; the editor here is a contenteditable element.
  site_->set(Json{{"receipt", "plain"}, {"goToQuestion", true}, {"editor", "contenteditable"}, {"mailDomain", true}});
  auto events = publish(request("1002", "한 줄 답변\n\n끝"));
  // One working event fewer than the login test, since the window is already signed in.
  EXPECT_EQ(states(events), (std::vector<std::string>{"working", "working", "committing", "posted"}));
  EXPECT_EQ(registers(), 1);
  EXPECT_TRUE(fs::is_directory(data_ / "completed" / "1002"));
}

// Neither foreign receipt may count; showAnswer is off, so the question page offers no other proof
// either.
TEST_F(PublishFlow, ForeignReceiptsDoNotConfirm) {
  struct Case {
    std::string receipt, id;
  } cases[] = {{"wrongDoc", "1003"}, {"errorCode", "1004"}};
  for (const auto& c : cases) {
    site_->set(Json{{"receipt", c.receipt}, {"showAnswer", false}});
    auto events = publish(request(c.id, "답변 " + c.id));
    ASSERT_FALSE(events.empty()) << c.receipt;
    // Each case ends uncertain, offering retry 1, with attempt 1 recorded and no completed marker.
    EXPECT_EQ(events.back()["state"], "uncertain") << c.receipt;
    EXPECT_EQ(events.back()["message"], std::string(kUncertainMessage)) << c.receipt;
    EXPECT_EQ(events.back()["retry"], 1) << c.receipt;
    EXPECT_FALSE(fs::exists(data_ / "completed" / c.id)) << c.receipt;
    EXPECT_TRUE(fs::is_directory(data_ / "publish-attempts" / c.id / "1")) << c.receipt;
  }
  // A reply with AnswerNo 0 and a feedback cookie does confirm.
  site_->set(Json{{"receipt", "cookie"}, {"showAnswer", false}});
  auto events = publish(request("1005", "쿠키 답변"));
  EXPECT_EQ(events.back()["state"], "posted");
}

TEST_F(PublishFlow, EditorWithOtherTextIsLeftAlone) {
  // The editor opens already holding other text.
  site_->set(Json{{"prefill", "임시 저장된 다른 답변"}});
  auto events = publish(request("1006", "새 답변"));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["state"], "error");
  EXPECT_EQ(events.back()["message"], "작성창에 다른 내용이 있어 덮어쓰지 않았어요. 해당 질문의 임시 답변을 확인해 주세요.");
  EXPECT_EQ(registers(), 0);
  // No attempt folder exists, so the refusal comes before any reservation.
  EXPECT_FALSE(fs::exists(data_ / "publish-attempts" / "1006"));
  // Reads the editor back through a second DevTools connection; paragraphs are joined with '|',
  // and a single unchanged paragraph shows nothing was typed.
  auto text = actInWindow(profileDir(), "/docs/1006/answer",
                          "[...document.querySelectorAll('.se-text-paragraph')].map((p) => p.textContent).join('|')");
  ASSERT_TRUE(text.ok()) << text.error().message;
  EXPECT_EQ(*text, "임시 저장된 다른 답변");
}

TEST_F(PublishFlow, CoveredButtonIsNeverPressed) {
  // Something covers the register button.
  site_->set(Json{{"cover", true}});
  auto events = publish(request("1007", "가려진 버튼"));
  // Committing is reported before the covered button is refused, yet no attempt folder is left and
  // no register reaches the site.
  EXPECT_EQ(states(events), (std::vector<std::string>{"working", "working", "committing", "error"}));
  EXPECT_EQ(events.back()["message"], "네이버 작성창의 본문 또는 등록 버튼 상태가 바뀌었어요. 열린 창을 확인해 주세요.");
  EXPECT_EQ(registers(), 0);
  EXPECT_FALSE(fs::exists(data_ / "publish-attempts" / "1007" / "1"));
}

TEST_F(PublishFlow, LoggedInAsAnotherAccount) {
  // The window is signed in as a different account from the one the request names.
  site_->set(Json{{"loggedIn", "someoneelse"}});
  auto events = publish(request("1008", "답변"));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["message"],
            "분야 전용 창에 로그인한 아이디가 dogwriter와 달라요. 열린 네이버 창에서 계정을 바꾼 뒤 다시 게시해 주세요.");
  EXPECT_EQ(registers(), 0);
}

TEST_F(PublishFlow, SecondPublishDuringOneGets409) {
  // The hanging receipt holds the first publish in its commit wait for the full 6 seconds.
  site_->set(Json{{"receipt", "hang"}, {"showAnswer", false}});
  std::vector<Json> first;
  std::thread running([&] { first = publish(request("1009", "천천히")); });
  // Waits at most 300 × 50 ms (15 s) for the first register to reach the site, so the second
  // request arrives while the first is still committing.
  for (int i = 0; i < 300 && registers() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto second = testing::call({"POST", server_->url("/publish"), request("1010", "다른 답변").dump(),
                               {"Content-Type: application/json"}, 10000});
  running.join();
  EXPECT_EQ(second.status, 409);
  EXPECT_EQ(second.body, "{\"message\":\"선택한 다른 답변을 게시 중이에요. 끝난 후 다시 눌러 주세요.\"}\n");
  EXPECT_EQ(first.back()["state"], "uncertain");
  // Still one register: the refused request never reached the site.
  EXPECT_EQ(registers(), 1);
}

TEST_F(PublishFlow, RetryAfterTheWaitReservesTheNextAttempt) {
  publishTimings timings;
  // An attempt age of 0 removes the hold-back that otherwise answers a retry made right after its
  // attempt, as HistoryGate shows.
  timings.attemptAge = std::chrono::seconds(0);
  timings.commit = std::chrono::seconds(6);
  // The old server goes first so no request reaches the publisher while it is replaced.
  server_.reset();
  publisher_ = std::make_unique<publisher>(root_, timings);
  server_ = std::make_unique<testing::TestServer>(
      [this](http::Request& r, http::ResponseWriter& w) { publisher_->serve(r, w); }, root_);
  // Attempt 1 already exists and the request acknowledges it with retry 1, so this publish
  // reserves attempt 2.
  fs::create_directories(data_ / "publish-attempts" / "1011" / "1");
  auto events = publish(request("1011", "다시 게시", 1));
  EXPECT_EQ(events.back()["state"], "posted");
  EXPECT_TRUE(fs::is_directory(data_ / "publish-attempts" / "1011" / "2"));
  EXPECT_EQ(registers(), 1);
}

TEST_F(PublishFlow, BrowserReusedForTheSameAccountAndReplacedForAnother) {
  // A pool of its own, apart from the fixture's publisher.
  browserPool pool(root_);
  auto first = pool.forAccount("dog", "dogwriter");
  ASSERT_TRUE(first.ok()) << first.error().message;
  int pid = (*first)->process->pid();
  auto again = pool.forAccount("dog", "dogwriter");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ((*again)->process->pid(), pid);
  // Another account replaces the window rather than opening a second one next to it.
  auto other = pool.forAccount("dog", accountID("Other@NAVER.com"));
  ASSERT_TRUE(other.ok());
  EXPECT_NE((*other)->process->pid(), pid);
  // Signal 0 only checks for the process; a non-zero result means it is gone.
  EXPECT_NE(::kill(pid, 0), 0);  // the first window was closed
  EXPECT_EQ((*other)->profileDir, *browserProfileDir("dog", "other"));
  EXPECT_NE((*other)->profileDir, profileDir());
  // A window closed by hand is noticed and replaced.
  int otherPid = (*other)->process->pid();
  ::kill(otherPid, SIGKILL);
  // Waits at most 100 × 20 ms for the pool's connection to notice the killed browser before asking
  // again.
  for (int i = 0; i < 100 && !(*other)->process->connection()->lost(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto replaced = pool.forAccount("dog", "other");
  ASSERT_TRUE(replaced.ok());
  EXPECT_NE((*replaced)->process->pid(), otherPid);
  // Closes what the pool still holds before the fixture tears down.
  pool.closeAll();
}

}  // namespace
}  // namespace tovel::publishing

namespace tovel::publishing {
namespace {

// The program itself, started with the test folders and settings; without a
// display it prints its start address and serves.
class Program {
 public:
  // Starts the program from the build folder with its stdout on a pipe, then reads its first line,
  // which must hold the start address.
  Program() {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string path = std::string(TOVEL_BINARY_DIR) + "/tovelmarro";
    char* argv[] = {path.data(), nullptr};
    // Removed from this test process itself, so the program, and anything started after it, runs
    // without a display.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // posix_spawn takes the path as given, with no PATH search.
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ) != 0) throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') start_ += c;
    ::close(out[0]);
    auto hostStart = start_.find("127.0.0.1:");
    host_ = start_.substr(hostStart, start_.find('/', hostStart) - hostStart);
    // Keep the program alive: it ends when no page holds an event stream.
    live_ = std::thread([this] { testing::call({"GET", start_ + "live", "", {"Host: " + host_}, 300000}); });
  }
  // SIGTERM, then waitpid reaps the process; the live_ request only returns once the program has
  // gone, so joining comes last.
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (live_.joinable()) live_.join();
  }
  // Sends the program's own address as Host and Origin, with the same 180-second allowance the
  // fixture uses.
  testing::Reply post(const std::string& route, const Json& body) {
    return testing::call({"POST", start_ + route, body.dump(),
                          {"Host: " + host_, "Origin: http://" + host_, "Content-Type: application/json"}, 180000});
  }
  // SIGKILL gives the program no chance to clean up; pid_ becomes 0 so the destructor signals
  // nothing afterwards.
  void killHard() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
  }

 private:
  // 0 means there is no process left to stop.
  pid_t pid_ = 0;
  std::string start_, host_;
  std::thread live_;
};

// Ends a dedicated browser left behind by a killed program.
void closeOrphanedBrowser(const fs::path& profileDir) {
  // Five seconds for the whole attempt.
  auto ctx = Context::root()->withTimeout(std::chrono::seconds(5));
  auto endpoint = cdp::readDevToolsActivePort(profileDir);
  // Without a port file there is no browser to reach, so nothing is done.
  if (!endpoint.ok()) return;
  auto connection = cdp::Connection::open(ctx, "127.0.0.1", endpoint->port, endpoint->path);
  // The reply to Browser.close is not checked.
  if (connection.ok()) (*connection)->call(ctx, "Browser.close");
}

// The program is killed once its register has reached the site, and a restarted one must answer
// from the attempt record alone without clicking again.
TEST_F(PublishFlow, KilledRightAfterTheClickNeverClicksAgain) {
  site_->set(Json{{"receipt", "hang"}, {"showAnswer", false}});
  std::optional<Program> program;
  // Constructs the program in place; the later emplace destroys the killed one first.
  program.emplace();
  std::thread publishing([&] { program->post("publish", request("2001", "한 번만 등록")); });
  // Up to 600 × 50 ms (30 s) for the register to arrive.
  for (int i = 0; i < 600 && registers() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(registers(), 1);
  program->killHard();
  // The publish thread returns once the killed program's connection drops.
  publishing.join();
  // Ends the browser the killed program left on the profile folder, so the restarted program does
  // not find it still running there.
  closeOrphanedBrowser(profileDir());
  EXPECT_TRUE(fs::is_directory(data_ / "publish-attempts" / "2001" / "1"));
  EXPECT_FALSE(fs::exists(data_ / "completed" / "2001"));

  // The same request again with retry 0; attempt 1 on disk decides the answer.
  program.emplace();
  auto reply = program->post("publish", request("2001", "한 번만 등록"));
  auto events = lines(reply.body);
  // A single event: the history gate answers before any browser work.
  ASSERT_EQ(events.size(), 1u) << reply.body;
  EXPECT_EQ(events[0]["state"], "uncertain");
  EXPECT_EQ(events[0]["retry"], 1);
  EXPECT_EQ(registers(), 1);
  // Stops the second program before the fixture tears down.
  program.reset();
}

}  // namespace
}  // namespace tovel::publishing
