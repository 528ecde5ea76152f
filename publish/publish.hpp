#pragma once
// The publish endpoint: posts one answer to one question through the
// field's dedicated browser and streams every step as JSON lines. One
// publish runs at a time; every attempt that reaches the register button is
// recorded first, so an answer is never submitted twice without the user's
// confirmation.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "core/context.hpp"
#include "core/http_server.hpp"
#include "publish/publish_browser.hpp"

namespace tovel::publishing {

struct publishRequest {
  std::string ID;
  std::string Dir;
  std::string Mode;
  std::string Account;  // normalised once decoded
  std::string Text;
  std::int64_t PostedAt = 0;
  int Retry = 0;
};

struct publishEvent {
  std::string state;
  std::string message;
  int retry = 0;  // left out when 0
};

inline constexpr std::string_view kUncertainMessage =
    "등록 결과를 확인하지 못했어요. 원문에서 내 답변을 확인하세요. 답변이 있으면 ‘답변 완료’를 체크해 주세요.";

// The on-disk history of one question.
struct history {
  std::filesystem::path completed;  // "completed" / id
  std::filesystem::path attempts;   // "publish-attempts" / id
};
Result<history> historyFor(const std::string& id);
// The highest numbered attempt folder; 0 when there is none.
Result<int> latestAttempt(const history& h);
// Creates attempt folder n; error kind "exists" when it is already there.
Status reserveAttempt(const history& h, int n);

// Time limits of one publish.
struct publishTimings {
  Clock::duration firstLogin = std::chrono::seconds(300);
  Clock::duration fill = std::chrono::seconds(50);
  Clock::duration secondLogin = std::chrono::seconds(18);
  Clock::duration commit = std::chrono::seconds(65);
  Clock::duration receiptPoll = std::chrono::milliseconds(400);
  std::chrono::seconds attemptAge{90};
  std::chrono::hours questionAge{48};
};

class publisher {
 public:
  explicit publisher(Ctx root, publishTimings timings = {}) : pool_(std::move(root)), timings_(timings) {}
  ~publisher() { close(); }
  // POST "publish".
  void serve(http::Request& request, http::ResponseWriter& w);
  // Waits for a running publish, then closes every dedicated browser.
  void close();

 private:
  std::mutex lock_;
  browserPool pool_;
  const publishTimings timings_;
};

}  // namespace tovel::publishing
