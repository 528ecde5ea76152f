/*
 * Runs one answer publish within a single HTTP request and streams its progress as JSON lines.
 * serve decodes the request and takes the publisher's mutex without waiting. It then checks
 * question age, the per-field accounts and the on-disk history, logs in through the field's
 * browser and fills the form. After re-checking everything, it reserves a numbered attempt folder,
 * presses the register button and waits for a receipt or for the answer on the question page. The
 * per-question "completed" marker and "publish-attempts" folders are the shared state that blocks
 * a second submission. To go on after an earlier attempt, the client must send the highest attempt
 * number as retry.
 */
#include "publish/publish.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/reply.hpp"
#include "publish/mobile_publish.hpp"
#include "publish/profile.hpp"
#include "publish/publish_receipt.hpp"
#include "search/completed.hpp"

namespace tovel::publishing {
namespace fs = std::filesystem;

namespace {

// 196608 bytes is 192 KiB, above the 120000 bytes that 30000 code points of up to 4 bytes each can
// take, leaving room for JSON escaping.
constexpr std::size_t kBodyCap = 196608;
constexpr std::size_t kTextLimit = 30000;

// Accepts 1 to 20 ASCII digits only, so ID and Dir go into file paths and the form URL as plain
// digit strings.
bool digits(std::string_view text) {
  if (text.empty() || text.size() > 20) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

Result<publishRequest> decodeRequest(http::Request& request) {
  const Error invalid =
      makeError("request", "질문 번호와 게시할 답변을 확인해 주세요. 답변은 최대 3만 자까지 입력할 수 있어요.");
  auto body = readJsonBody(request, kBodyCap);
  if (!body.ok() || !body->is_object()) return invalid;
  publishRequest r;
  JsonFields in(*body);
  in.read("id", r.ID);
  in.read("dir", r.Dir);
  in.read("mode", r.Mode);
  in.read("account", r.Account);
  in.read("text", r.Text);
  in.read("postedAt", r.PostedAt);
  in.read("retry", r.Retry);
  // A whitespace-only text is rejected, and the 30000 code point limit applies to the untrimmed
  // text.
  if (!in.ok() || !digits(r.ID) || !digits(r.Dir) || (r.Mode != "dog" && r.Mode != "jobs") ||
      trimSpace(r.Text).empty() || codePoints(r.Text) > kTextLimit || r.Retry < 0)
    return invalid;
  r.Account = accountID(r.Account);
  return r;
}

// One publish's stream of JSON lines.
class eventStream {
 public:
  // start must run before any send. Once the 200 status is sent, every later failure is reported
  // as an "error" line rather than as an HTTP status, and each line is flushed at once.
  explicit eventStream(http::ResponseWriter& w) : w_(w) {}
  void start() {
    w_.header().set("Content-Type", "application/x-ndjson; charset=utf-8");
    w_.writeHeader(200);
    w_.flush();
  }
  void send(const publishEvent& event) {
    Json line{{"state", event.state}, {"message", event.message}};
    if (event.retry != 0) line["retry"] = event.retry;
    w_.write(writeJson(line) + "\n");
    w_.flush();
  }
  void working(std::string message) { send({"working", std::move(message), 0}); }
  void error(std::string message) { send({"error", std::move(message), 0}); }
  void uncertain(int retry) { send({"uncertain", std::string(kUncertainMessage), retry}); }

 private:
  http::ResponseWriter& w_;
};

// Reads both field profiles. The requested field's stored account must be non-empty and equal to
// the request's account, and the other field's account must differ. For example, dog "a" and jobs
// "a" with a dog request for "a" passes the dog check, then fails on jobs.
Status accountCheck(const publishRequest& r) {
  std::string accounts[2];
  const char* modes[2] = {"dog", "jobs"};
  for (int i = 0; i < 2; ++i) {
    auto location = profilePath(modes[i]);
    if (!location.ok()) return makeError("profile", "저장한 분야별 프로필을 읽을 수 없어요.");
    auto read = readProfile(location->path, location->defaults);
    if (!read.status.ok()) return makeError("profile", "저장한 분야별 프로필을 읽을 수 없어요.");
    accounts[i] = accountID(read.value.account);
  }
  for (int i = 0; i < 2; ++i) {
    bool requested = r.Mode == modes[i];
    if (requested && (accounts[i].empty() || accounts[i] != r.Account))
      return makeError("profile", "선택한 분야의 답변 프로필에 게시할 네이버 아이디를 저장한 뒤 다시 눌러 주세요.");
    if (!requested && accounts[i] == r.Account)
      return makeError("profile",
                       "루미온과 새솔링 프로필의 아이디가 같아요. 두 분야에 서로 다른 아이디를 저장해 주세요.");
  }
  return Status::success();
}

// PostedAt is in milliseconds since the epoch, so 48 hours is 172800000 ms; a PostedAt of 0 is
// always stale.
bool stale(const publishRequest& r, std::chrono::hours limit) {
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  return now - r.PostedAt >= std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
}

// True when the publish may go on; otherwise the gate's event was sent.
bool historyGate(const history& h, const publishRequest& r, std::chrono::seconds attemptAge, eventStream& events) {
  struct stat st {};
  // An existing completed marker of any kind means the question was already answered.
  if (::stat(h.completed.c_str(), &st) == 0) {
    events.send({"already", "이미 답변 완료로 기록한 질문이에요.", 0});
    return false;
  }
  // errno still holds the failed stat's error here; any error other than "no such file" stops the
  // publish.
  if (errno != ENOENT) {
    events.error("완료 기록을 읽지 못했어요.");
    return false;
  }
  auto latest = latestAttempt(h);
  if (!latest.ok()) {
    events.error("이전 등록 기록을 확인할 수 없어요.");
    return false;
  }
  int n = *latest;
  // Retry must equal the highest attempt number. With attempts 1 and 2 on disk, retry 1 gets
  // "uncertain" with 2, so the client learns which number to confirm.
  if (n != r.Retry) {
    events.uncertain(n);
    return false;
  }
  if (n > 0) {
    struct stat attempt {};
    // An attempt folder newer than attemptAge (90 s), or one that cannot be stat'ed, is treated as
    // a submission that may still be in flight.
    bool recent = ::stat((h.attempts / std::to_string(n)).c_str(), &attempt) != 0 ||
                  std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(attempt.st_mtime) <
                      attemptAge;
    if (recent) {
      events.send({"uncertain", "앞선 등록 요청을 확인 중이에요. 원문을 확인한 뒤 잠시 후 다시 시도해 주세요.", n});
      return false;
    }
  }
  return true;
}

}  // namespace

Result<history> historyFor(const std::string& id) {
  auto data = dataDir();
  if (!data.ok()) return data.error();
  return history{*data / "completed" / id, *data / "publish-attempts" / id};
}

// A missing attempts folder means no attempts and gives 0. Only names of 1 to 9 digits that are
// directories count, so std::stoi cannot overflow an int.
Result<int> latestAttempt(const history& h) {
  std::error_code ec;
  fs::directory_iterator it(h.attempts, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return 0;
    return makeError("io", h.attempts.string() + ": " + ec.message());
  }
  int latest = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return makeError("io", h.attempts.string() + ": " + ec.message());
    std::string name = it->path().filename().string();
    if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (!it->is_directory(ec)) continue;
    latest = std::max(latest, std::stoi(name));
  }
  return latest;
}

Status reserveAttempt(const history& h, int n) {
  if (auto made = makePrivateDirs(h.attempts); !made.ok()) return made;
  fs::path folder = h.attempts / std::to_string(n);
  // mkdir either creates the folder or fails, so two reservations of the same number cannot both
  // succeed; EEXIST becomes kind "exists".
  if (::mkdir(folder.c_str(), 0700) != 0) {
    if (errno == EEXIST) return makeError("exists", folder.string() + ": already reserved");
    return makeError("io", folder.string() + ": " + std::strerror(errno));
  }
  return Status::success();
}

void publisher::close() {
  // Takes the same mutex as serve, so a running publish finishes before the browsers close.
  std::lock_guard<std::mutex> hold(lock_);
  pool_.closeAll();
}

void publisher::serve(http::Request& request, http::ResponseWriter& w) {
  // 1. Decode and check.
  w.header().set("Content-Type", kJsonContentType);
  auto decoded = decodeRequest(request);
  if (!decoded.ok()) {
    sendError(w, 400, decoded.error().message);
    return;
  }
  const publishRequest r = std::move(*decoded);

  // 2. One publish at a time.
  std::unique_lock<std::mutex> hold(lock_, std::try_to_lock);
  if (!hold.owns_lock()) {
    sendError(w, 409, "선택한 다른 답변을 게시 중이에요. 끝난 후 다시 눌러 주세요.");
    return;
  }
  const Ctx& requestCtx = request.context();

  // 3. The stream.
  eventStream events(w);
  events.start();

  // 4-7. Freshness, accounts, history.
  if (stale(r, timings_.questionAge)) return events.error("작성한 지 48시간이 지나 목록에서 제외되는 질문이에요.");
  if (auto checked = accountCheck(r); !checked.ok()) return events.error(checked.error().message);
  auto h = historyFor(r.ID);
  if (!h.ok()) return events.error("게시 기록 폴더를 열 수 없어요.");
  if (!historyGate(*h, r, timings_.attemptAge, events)) return;

  // 8-10. The dedicated browser and its login.
  events.working("분야 전용 네이버 창에서 로그인 아이디를 확인하고 있어요.");
  auto browser = pool_.forAccount(r.Mode, r.Account);
  if (!browser.ok()) return events.error(browser.error().message);
  brandBrowser& b = **browser;
  // Forwards login progress messages to the client as "working" lines.
  auto notify = [&](const std::string& message) { events.working(message); };
  {
    auto tie = followRequest(b.home, requestCtx);
    // The first login may need the user to sign in, so it gets the long firstLogin limit (300 s);
    // the check before the commit gets only secondLogin (18 s).
    tab limited{tie.tied.ctx->withTimeout(timings_.firstLogin), b.home.session};
    auto verified = verifyAccount(limited, r.Account, true, notify);
    tie.release();
    if (!verified.ok()) return events.error(verified.error().message);
  }

  // 11-13. A fresh form, filled.
  if (!freshForm(b).ok()) return events.error("네이버 작성창을 열지 못했어요. 전용 창을 닫고 다시 시도해 주세요.");
  const tab form = *b.form;
  const std::string path = formPath(r.Dir, r.ID);
  events.working("선택한 질문의 작성창에 답변을 입력하고 있어요.");
  {
    auto tie = followRequest(form, requestCtx);
    tab limited{tie.tied.ctx->withTimeout(timings_.fill), form.session};
    auto filled = fillEditor(limited, path, r.Text);
    tie.release();
    if (!filled.ok()) return events.error(filled.error().message);
  }

  // 14-17. Everything checked again right before the commit.
  {
    auto tie = followRequest(b.home, requestCtx);
    tab limited{tie.tied.ctx->withTimeout(timings_.secondLogin), b.home.session};
    auto verified = verifyAccount(limited, r.Account, false, notify);
    tie.release();
    if (!verified.ok()) return events.error(verified.error().message);
  }
  // Accounts, age and history are checked again because login and filling can take minutes, and
  // any of them may have changed meanwhile.
  if (auto checked = accountCheck(r); !checked.ok()) return events.error(checked.error().message);
  if (stale(r, timings_.questionAge)) return events.error("로그인하는 동안 질문 작성 후 48시간이 지났어요.");
  if (!historyGate(*h, r, timings_.attemptAge, events)) return;
  // No line is written here; the client sees the lost connection on its own.
  if (form.ctx->done()) return;  // the page reports the lost connection itself

  // 18. The commit phase.
  auto commitTie = followRequest(form, requestCtx);
  // Releases the commit tie on every return below, including the early ones.
  struct Release {
    std::function<void()> release;
    ~Release() { release(); }
  } releaseCommit{commitTie.release};
  const tab commit{commitTie.tied.ctx->withTimeout(timings_.commit), form.session};
  if (!cdp::bringToFront(commit.ctx, commit.session).ok()) return events.error("네이버 작성창이 닫혔어요.");

  // 19. The receipt listener, stopped when this request ends.
  receiptListener listener = listenForReceipt(commit.ctx, form, r.ID, r.Dir);
  // The listener's stop runs when serve returns, and only if one was provided.
  struct Stop {
    std::function<void()> stop;
    ~Stop() {
      if (stop) stop();
    }
  } stopListener{listener.stop};

  // 20. The attempt is recorded before the button is pressed.
  const int attempt = r.Retry + 1;
  if (auto reserved = reserveAttempt(*h, attempt); !reserved.ok()) {
    if (reserved.error().kind == "exists") return events.uncertain(attempt);
    return events.error("게시 시도를 저장하지 못해 등록을 멈췄어요.");
  }

  // 21-22. Press the register button.
  events.send({"committing",
               "본문과 계정을 확인했어요. 네이버에 등록하고 결과를 기다리는 중이에요. 네이버가 추가 인증을 요청하면 열린 "
               "창에서 완료해 주세요.",
               0});
  auto submitted = inspectEditor(commit, path, r.Text, "submit");
  // The script saw the page and did not click. Removing the reservation restores the previous
  // retry number and allows a plain retry. If removal fails, the folder stays and the client must
  // confirm. An evaluation error falls through to waiting, since the click may have happened.
  if (submitted.ok() && submitted->State != "sent") {
    std::error_code ec;
    if (fs::remove(h->attempts / std::to_string(attempt), ec) && !ec)
      return events.error("네이버 작성창의 본문 또는 등록 버튼 상태가 바뀌었어요. 열린 창을 확인해 주세요.");
    return events.uncertain(attempt);
  }

  // 23. Wait for the receipt or the answer on the question page.
  bool confirmed = false;
  // Checks the listener signal and then the question page about every 400 ms. The loop ends on
  // either confirmation or when pause fails at the commit limit.
  while (!confirmed) {
    if (listener.signal->take()) {
      confirmed = true;
      break;
    }
    auto shown = inspectEditor(commit, path, r.Text, "receipt");
    if (shown.ok() && shown->State == "posted") {
      confirmed = true;
      break;
    }
    if (!pause(commit.ctx, timings_.receiptPoll).ok()) break;
  }
  // The answer may or may not be posted; the attempt number is sent so the client retries only
  // after checking.
  if (!confirmed) return events.uncertain(attempt);

  // 24. The completion record.
  auto completed = search::completedDir();
  // The answer is already posted at this point, so a failure to save the marker is reported as
  // "uncertain" with no retry number.
  if (!completed.ok() || !search::setCompleted(*completed, r.ID, true).ok())
    return events.send({"uncertain",
                        "네이버 등록은 확인했지만 이 PC에 완료 표시를 저장하지 못했어요. ‘답변 완료’를 체크해 주세요.",
                        0});
  events.send({"posted", "네이버 답변 등록 완료 · 목록에서 숨겼어요.", 0});
}

}  // namespace tovel::publishing
