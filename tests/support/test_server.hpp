#pragma once
// Test support: a real loopback server running a handler on its own thread,
// and a plain HTTP client (libcurl) to talk to it.

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/http_server.hpp"
#include "core/router.hpp"

namespace tovel::testing {

class TestServer {
 public:
  // Serves `handler` (for example a Router's dispatch) on 127.0.0.1.
  explicit TestServer(http::Handler handler, Ctx base = Context::root());
  ~TestServer();
  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path = "/") const;
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  const Ctx& base() const { return base_; }
  void close();

 private:
  std::unique_ptr<http::Server> server_;
  std::thread thread_;
  std::uint16_t port_ = 0;
  Ctx base_;
};

struct Reply {
  long status = 0;          // 0 when the exchange failed
  std::string body;
  std::multimap<std::string, std::string> headers;  // lower-case names
  std::string header(const std::string& lowerName) const;
};

struct Call {
  std::string method = "GET";
  std::string url;
  std::string body;
  std::vector<std::string> headers;  // "Name: value"
  long timeoutMs = 10000;
};

// One request over a fresh connection.
Reply call(const Call& request);

}  // namespace tovel::testing
