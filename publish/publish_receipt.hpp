#pragma once
// The site's reply to the register request, read in the form tab by
// intercepting responses: a JSON receipt naming this question and an answer
// number (or a feedback cookie) confirms the registration.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "publish/publish_browser.hpp"

namespace tovel::publishing {

// A one-place queue: the first signal is kept, later ones are dropped;
// both sides never wait.
class receiptSignal {
 public:
  void offer() { signalled_.store(true); }
  bool take() { return signalled_.exchange(false); }

 private:
  std::atomic<bool> signalled_{false};
};

struct receiptListener {
  std::shared_ptr<receiptSignal> signal;
  std::function<void()> stop;  // empty when interception could not start
};

// Intercepts the form tab's answer responses while `commit` lasts; each
// paused response is read (3 s, on the commit context) and always resumed
// (2 s, on the form tab's own context).
receiptListener listenForReceipt(const Ctx& commit, const tab& form, const std::string& id, const std::string& dir);

// A POST answered 2xx over https on the desktop host or one of its
// sub-hosts, whose path holds "answer", with a JSON content type.
// `headers` is the protocol's list of {name, value}.
bool receiptCandidate(std::string_view method, int status, const std::string& url, const Json& headers);

// The reply names this question and directory, carries no error code, and
// has an answer number above 0 or a feedback cookie.
bool matchesReceipt(std::string_view body, std::string_view id, std::string_view dir);

}  // namespace tovel::publishing
