/*
 * Recognises the site's JSON reply to an answer registration by intercepting responses in the form
 * tab through the DevTools Fetch domain. listenForReceipt subscribes to paused-request events on
 * the tab's session, then enables interception of answer URLs on the desktop host and its
 * sub-hosts. Each paused response is filtered by receiptCandidate, its body read and checked by
 * matchesReceipt, and the response resumed. A match sets the shared receiptSignal for the caller
 * to take, and stop disables interception and drops the subscription.
 */
#include "publish/publish_receipt.hpp"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace tovel::publishing {

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string urlPart(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  // A missing or unreadable part gives "", so a URL without a path compares as empty.
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK || !value) return {};
  std::string text(value);
  curl_free(value);
  return text;
}

// The decimal digits a number is written with; empty for anything else.
std::string writtenDigits(const Json* value) {
  // JSON 123, 123.0 and "123" all give "123", while -1, 1.5 and "12a" give "". Numbers and digit
  // strings then compare as the same text.
  if (!value) return {};
  if (value->is_number_unsigned()) return std::to_string(value->get<std::uint64_t>());
  if (value->is_number_integer()) {
    auto n = value->get<std::int64_t>();
    return n >= 0 ? std::to_string(n) : std::string();
  }
  if (value->is_number_float()) {
    double d = value->get<double>();
    // The bound below 1e19 keeps the cast inside the uint64 range.
    if (d >= 0 && std::floor(d) == d && d < 1e19) return std::to_string(static_cast<std::uint64_t>(d));
    return {};
  }
  if (value->is_string()) {
    std::string text = value->get<std::string>();
    if (!text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
      return text;
  }
  return {};
}

bool answerNumberAboveZero(const Json* value) {
  std::string digits = writtenDigits(value);
  // "000" is not above zero; "0010" is.
  return !digits.empty() && digits.find_first_not_of('0') != std::string::npos;
}

std::string base64Decode(const std::string& text) {
  // Three output bytes per four input characters, plus slack.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return {};
  std::size_t size = static_cast<std::size_t>(n);
  // EVP_DecodeBlock counts the padding as bytes.
  if (!text.empty() && text.back() == '=') --size;
  if (text.size() > 1 && text[text.size() - 2] == '=') --size;
  out.resize(size);
  return out;
}

}  // namespace

bool receiptCandidate(std::string_view method, int status, const std::string& url, const Json& headers) {
  // Only a successful POST is worth parsing the URL for.
  if (method != "POST" || status < 200 || status > 299) return false;
  CURLU* parsed = curl_url();
  bool ok = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  std::string scheme = ok ? lower(urlPart(parsed, CURLUPART_SCHEME)) : "";
  std::string host = ok ? lower(urlPart(parsed, CURLUPART_HOST)) : "";
  std::string path = ok ? lower(urlPart(parsed, CURLUPART_PATH)) : "";
  // The handle is freed before any return that follows.
  curl_url_cleanup(parsed);
  if (!ok || scheme != "https") return false;
  const std::string desktop(naverHosts::desktop);
  // The host must equal the desktop host or end in "." plus it: "m.kin.naver.com" passes, but
  // "xkin.naver.com" does not.
  bool siteHost = host == desktop || (host.size() > desktop.size() + 1 &&
                                      host.compare(host.size() - desktop.size() - 1, std::string::npos, "." + desktop) == 0);
  if (!siteHost || path.find("answer") == std::string::npos) return false;
  if (!headers.is_array()) return false;
  // Header names are compared lowercase, and any content-type naming json accepts the response.
  for (const Json& header : headers) {
    if (!header.is_object()) continue;
    if (lower(header.value("name", std::string())) == "content-type" &&
        lower(header.value("value", std::string())).find("json") != std::string::npos)
      return true;
  }
  return false;
}

bool matchesReceipt(std::string_view body, std::string_view id, std::string_view dir) {
  auto parsed = parseJson(body);
  if (!parsed.ok() || !parsed->is_object()) return false;
  const Json* error = jsonMember(*parsed, "ErrorCode");
  // An ErrorCode that is present and not null rejects the reply even when it has an answer number.
  if (error && !error->is_null()) return false;
  const Json* result = jsonMember(*parsed, "AnswerRegisterResult");
  if (!result || !result->is_object()) return false;
  // DocID and DirID must equal id and dir as digit text, so an empty dir matches only a DirID that
  // gives no digits.
  if (writtenDigits(jsonMember(*result, "DocID")) != id || writtenDigits(jsonMember(*result, "DirID")) != dir)
    return false;
  if (answerNumberAboveZero(jsonMember(*result, "AnswerNo"))) return true;
  const Json* cookie = jsonMember(*result, "DetailFeedBackCookie");
  return cookie && cookie->is_string() && !cookie->get<std::string>().empty();
}

receiptListener listenForReceipt(const Ctx& commit, const tab& form, const std::string& id, const std::string& dir) {
  receiptListener listener{std::make_shared<receiptSignal>(), {}};
  auto connection = form.session.connection;
  const std::string session = form.session.sessionId;
  const std::string desktop(naverHosts::desktop);
  // Two patterns are needed because "*." requires a dot, so the bare desktop host needs its own.
  Json patterns = Json::array({
      Json{{"urlPattern", "https://*." + desktop + "/*answer*"}, {"requestStage", "Response"}},
      Json{{"urlPattern", "https://" + desktop + "/*answer*"}, {"requestStage", "Response"}},
  });
  auto signal = listener.signal;
  Ctx formCtx = form.ctx;
  auto subscription = connection->subscribe(session, [=](const std::string& method, const Json& params) {
    if (method != "Fetch.requestPaused") return;
    // Reading and resuming are commands: they run on their own thread, not
    // on the protocol reader's.
    std::thread([=] {
      const std::string requestId = params.value("requestId", std::string());
      const Json& request = params.contains("request") ? params["request"] : Json::object();
      int status = params.value("responseStatusCode", 0);
      bool matched = false;
      if (receiptCandidate(request.value("method", std::string()), status, request.value("url", std::string()),
                           params.contains("responseHeaders") ? params["responseHeaders"] : Json())) {
        // Reading the body is bounded by 3 seconds on the commit context.
        auto body = connection->call(commit->withTimeout(std::chrono::seconds(3)), "Fetch.getResponseBody",
                                     Json{{"requestId", requestId}}, session);
        if (body.ok()) {
          std::string text = body->value("body", std::string());
          if (body->value("base64Encoded", false)) text = base64Decode(text);
          matched = matchesReceipt(text, id, dir);
        }
      }
      // The response is resumed even when it did not match or could not be read, and on the form
      // tab's context, so an ended commit does not leave the page stalled.
      connection->call(formCtx->withTimeout(std::chrono::seconds(2)), "Fetch.continueRequest",
                       Json{{"requestId", requestId}}, session);
      // The signal is offered only after the page has its response back.
      if (matched) signal->offer();
    }).detach();
  });
  auto enabled = connection->call(commit, "Fetch.enable", Json{{"patterns", patterns}, {"handleAuthRequests", false}},
                                  session);
  // If enabling fails, the subscription is removed and stop stays empty.
  if (!enabled.ok()) {
    connection->unsubscribe(subscription);
    return listener;
  }
  listener.stop = [connection, session, subscription, formCtx] {
    connection->call(formCtx->withTimeout(std::chrono::seconds(2)), "Fetch.disable", Json::object(), session);
    connection->unsubscribe(subscription);
  };
  return listener;
}

}  // namespace tovel::publishing
