/*
 * Runs a handler on a loopback listener served from a background thread, and sends single requests
 * to it with libcurl. The constructor binds the port before the thread starts, so url() works as
 * soon as it returns. close(), which the destructor also runs, stops serving before it joins the
 * thread. call() fills a Reply through the body and header callbacks and leaves status at 0 when
 * the transfer fails.
 */
#include "tests/support/test_server.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

namespace tovel::testing {

TestServer::TestServer(http::Handler handler, Ctx base) : base_(std::move(base)) {
  auto listened = http::Server::listenLoopback();
  if (!listened.ok()) throw std::runtime_error(listened.error().message);
  server_ = std::move(*listened);
  port_ = server_->port();
  thread_ = std::thread([this, handler = std::move(handler)] {
    server_->serve(http::ServerOptions{std::chrono::seconds(5), base_, handler});
  });
}

TestServer::~TestServer() { close(); }

// Returns at once when already closed; closing the server first is what lets serve() return, so
// the join does not hang.
void TestServer::close() {
  if (!server_) return;
  server_->close();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

std::string TestServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::string Reply::header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? std::string() : it->second;
}

namespace {

size_t collectBody(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

size_t collectHeader(char* data, size_t size, size_t count, void* user) {
  std::string line(data, size * count);
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    static_cast<std::multimap<std::string, std::string>*>(user)->emplace(name, value);
  } else if (line.rfind("HTTP/", 0) == 0) {
    static_cast<std::multimap<std::string, std::string>*>(user)->clear();
  }
  return size * count;
}

}  // namespace

Reply call(const Call& request) {
  Reply reply;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  // Keeps curl from using signals, which matters because the tests send requests from several
  // threads at once.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // An empty proxy overrides any proxy set in the environment, so loopback requests go direct.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.timeoutMs);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
  if (request.method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  // A POST with an empty body still sets the body, so the server sees Content-Length 0 rather than
  // no body at all.
  if (!request.body.empty() || request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
  }
  curl_slist* headers = nullptr;
  // An empty Expect header stops curl from waiting for 100 Continue before it sends the body.
  headers = curl_slist_append(headers, "Expect:");
  for (const auto& h : request.headers) headers = curl_slist_append(headers, h.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // Timeouts and broken connections leave status at 0, which the tests read as a request whose
  // client went away.
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return reply;
}

}  // namespace tovel::testing
