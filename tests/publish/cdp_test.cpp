// The DevTools client against a real Chromium: launch with a port the
// browser picks, commands and replies, events, flat tab sessions, and the
// loss of the connection noticed by every waiter.

#include "publish/cdp.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "platform/platform.hpp"
#include "tests/publish/support.hpp"

namespace tovel::cdp {
namespace {
namespace fs = std::filesystem;
using testsupport::TempDir;

// Each case rewrites or removes DevToolsActivePort in one temp folder. Only a numeric port line in
// range followed by a path line is accepted, and a trailing newline after the path is allowed.
// Example: 70000 fails because it is above 65535, and a lone port line fails even with its
// newline.
TEST(DevToolsActivePort, Parsing) {
  TempDir dir;
  struct Case {
    std::optional<std::string> content;
    bool ok;
    int port;
    std::string path;
  } cases[] = {
      {std::nullopt, false, 0, ""},
      {"", false, 0, ""},
      {"41234", false, 0, ""},  // written only halfway
      {"41234\n", false, 0, ""},
      {"x\n/devtools/browser/1", false, 0, ""},
      {"70000\n/devtools/browser/1", false, 0, ""},
      {"41234\n/devtools/browser/ab-cd", true, 41234, "/devtools/browser/ab-cd"},
      {"41234\n/devtools/browser/ab-cd\n", true, 41234, "/devtools/browser/ab-cd"},
  };
  for (const auto& c : cases) {
    // Removing the file first keeps a previous case's file from being read by a case that wants
    // none.
    fs::remove(dir.path() / "DevToolsActivePort");
    if (c.content) std::ofstream(dir.path() / "DevToolsActivePort") << *c.content;
    auto endpoint = readDevToolsActivePort(dir.path());
    EXPECT_EQ(endpoint.ok(), c.ok) << c.content.value_or("(none)");
    if (endpoint.ok()) {
      EXPECT_EQ(endpoint->port, c.port);
      EXPECT_EQ(endpoint->path, c.path);
    }
  }
}

// Every test gets its own browser process, launched into a fresh temp profile, with the DevTools
// port chosen by the browser.
class RealBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::useStandInBrowser();
    auto executable = platform::postingBrowser();
    ASSERT_TRUE(executable.ok());
    LaunchOptions options;
    options.executable = *executable;
    options.profileDir = profile_.path();
    options.args = {"--user-data-dir=" + profile_.path().string(), "--no-first-run", "--no-default-browser-check",
                    "--window-size=1080,850", "--disable-background-mode"};
    auto launched = Browser::launch(root_, options);
    ASSERT_TRUE(launched.ok()) << launched.error().message;
    browser_ = std::move(*launched);
  }
  // Each call makes a fresh deadline from the root context, so every step has its own budget of 20
  // seconds unless given another.
  Ctx limit(int seconds = 20) { return root_->withTimeout(std::chrono::seconds(seconds)); }

  // Declared first, so destroyed last: browser_ is destroyed before the TempDir of its profile.
  TempDir profile_;
  Ctx root_ = Context::root();
  std::unique_ptr<Browser> browser_;
};

// One browser runs the whole scenario: a version reply, an unknown method reported as kind
// protocol, two distinct tab sessions, evaluation, per-session events, a failed navigation and a
// closed tab.
TEST_F(RealBrowser, CommandsEventsAndTabs) {
  auto connection = browser_->connection();
  auto version = connection->call(limit(), "Browser.getVersion");
  ASSERT_TRUE(version.ok()) << version.error().message;
  EXPECT_NE(version->value("product", std::string()), "");

  auto unknown = connection->call(limit(), "Nothing.here");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().kind, "protocol");

  auto home = attachFirstPage(limit(), connection);
  ASSERT_TRUE(home.ok()) << home.error().message;
  auto tab = openPage(limit(), connection);
  ASSERT_TRUE(tab.ok()) << tab.error().message;
  // The two sessions must differ, or the per-session checks below could not tell the tabs apart.
  EXPECT_NE(tab->sessionId, home->sessionId);

  // Evaluation by value in each tab's own session.
  auto loaded = navigate(limit(), *tab, "data:text/html,<title>second</title><p id=x>two</p>");
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  struct Case {
    std::string expression;
    bool ok;
    Json value;
  } cases[] = {
      {"1 + 2", true, 3},
      {"document.title", true, "second"},
      {"({state: 'empty', x: 1.5})", true, Json{{"state", "empty"}, {"x", 1.5}}},
      {"document.getElementById('x').textContent", true, "two"},
      {"undefined", true, Json()},
      {"throw new Error('broken')", false, Json()},
  };
  // Results come back by value: the object literal compares as JSON, undefined as a null Json, and
  // a thrown error gives kind evaluation.
  for (const auto& c : cases) {
    auto value = evaluate(limit(), *tab, c.expression);
    EXPECT_EQ(value.ok(), c.ok) << c.expression;
    if (value.ok()) EXPECT_EQ(*value, c.value) << c.expression;
    else EXPECT_EQ(value.error().kind, "evaluation");
  }
  // The home tab's title must not be "second", which shows that navigate and evaluate stayed in
  // the new tab's session.
  auto homeTitle = evaluate(limit(), *home, "document.title");
  ASSERT_TRUE(homeTitle.ok());
  EXPECT_NE(*homeTitle, "second");

  // Events reach the subscriber of their own session only.
  ASSERT_TRUE(connection->call(limit(), "Runtime.enable", Json::object(), tab->sessionId).ok());
  // Console events are only delivered by a session that has Runtime enabled, so both sessions need
  // it before their waiters can hear anything.
  ASSERT_TRUE(connection->call(limit(), "Runtime.enable", Json::object(), home->sessionId).ok());
  // Both waiters are made before the log call, so the event cannot arrive before anyone listens.
  EventWaiter homeLogs(connection, home->sessionId, "Runtime.consoleAPICalled");
  EventWaiter tabLogs(connection, tab->sessionId, "Runtime.consoleAPICalled");
  ASSERT_TRUE(evaluate(limit(), *tab, "console.log('hello from the tab')").ok());
  auto event = tabLogs.wait(limit());
  ASSERT_TRUE(event.ok());
  EXPECT_EQ((*event)["args"][0]["value"], "hello from the tab");
  // A short 300 ms wait for an event that must not come. Kind deadline, not closed, shows that the
  // home waiter simply received nothing.
  auto none = homeLogs.wait(root_->withTimeout(std::chrono::milliseconds(300)));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().kind, "deadline");

  // A failed navigation is reported.
  auto failed = navigate(limit(), *tab, "https://127.0.0.1:1/");
  // Nothing is expected to listen on port 1 of the loopback address, so the load fails and reports
  // kind navigation.
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind, "navigation");

  // Closing a tab: its session stops answering.
  closePage(*tab);
  // A 5 second limit, since a closed session may never answer; only failure is checked, not its
  // kind.
  auto afterClose = evaluate(limit(5), *tab, "1");
  EXPECT_FALSE(afterClose.ok());
}

// An event waiter and a pending call on another thread must both end with kind closed once the
// browser is killed, and later calls must fail the same way.
TEST_F(RealBrowser, LossIsNoticedByEveryWaiterAtOnce) {
  auto connection = browser_->connection();
  auto home = attachFirstPage(limit(), connection);
  ASSERT_TRUE(home.ok());
  EventWaiter never(connection, home->sessionId, "Page.loadEventFired");
  // A command that will not be answered before the browser dies.
  std::optional<Result<Json>> pending;
  std::thread caller([&] {
    // The promise never settles and awaitPromise waits for it, so this call can only end through
    // the lost connection or its 60 second deadline.
    pending = connection->call(root_->withTimeout(std::chrono::seconds(60)), "Runtime.evaluate",
                               Json{{"expression", "new Promise(() => {})"}, {"awaitPromise", true}}, home->sessionId);
  });
  // Gives the caller thread time to send its command before the kill.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::kill(browser_->pid(), SIGKILL);
  // Both waits allow 60 seconds, far longer than noticing the loss should take, so a deadline kind
  // here would show that the loss went unnoticed.
  auto waited = never.wait(root_->withTimeout(std::chrono::seconds(60)));
  // Joined before pending is read, so the thread's result is visible here.
  caller.join();
  ASSERT_FALSE(waited.ok());
  EXPECT_EQ(waited.error().kind, "closed");
  ASSERT_TRUE(pending.has_value());
  ASSERT_FALSE(pending->ok());
  EXPECT_EQ(pending->error().kind, "closed");
  EXPECT_TRUE(connection->lost());
  auto after = connection->call(limit(), "Browser.getVersion");
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error().kind, "closed");
}

TEST_F(RealBrowser, CloseEndsTheProcess) {
  int pid = browser_->pid();
  browser_->close(std::chrono::seconds(2));
  // Signal 0 only checks whether the process exists; a nonzero return means it is gone.
  EXPECT_NE(::kill(pid, 0), 0);
}

}  // namespace
}  // namespace tovel::cdp
