#pragma once
// A small HTTP/1.1 server for the loopback interface. One thread serves each
// connection; a handler runs on that thread and may block. The only time
// limit is on reading a request's headers. A request's context ends when the
// handler returns, when the client hangs up while the handler is still
// working, or when the server's base context ends.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.hpp"
#include "core/result.hpp"

namespace tovel::http {

// Header fields in arrival order; names compare without regard to ASCII case.
class Headers {
 public:
  // The first value of `name`, or empty.
  std::string_view get(std::string_view name) const;
  bool has(std::string_view name) const;
  // Replaces every value of `name` with one value.
  void set(std::string_view name, std::string_view value);
  void add(std::string_view name, std::string_view value);
  void remove(std::string_view name);
  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

class Connection;

class Request {
 public:
  std::string_view method() const { return method_; }
  // The request target as sent: path and query.
  std::string_view target() const { return target_; }
  // The target's path, without the query; not percent-decoded.
  std::string_view path() const { return path_; }
  std::string_view query() const { return query_; }
  const Headers& headers() const { return headers_; }
  std::string_view header(std::string_view name) const { return headers_.get(name); }

  // The request's cancellation context. The first call starts watching the
  // connection, so that the client hanging up ends the context.
  const Ctx& context();

  // Reads the whole body, refusing more than `cap` bytes: error kind
  // "too_large" when the body is longer, "io" when reading fails.
  Result<std::string> readBody(std::size_t cap);

  // What a wildcard route matched ("{token}" of "video-stream/{token}").
  std::string_view pathValue() const { return pathValue_; }
  void setPathValue(std::string value) { pathValue_ = std::move(value); }

 private:
  friend class Connection;
  Connection* connection_ = nullptr;
  std::string method_, target_, path_, query_, pathValue_;
  Headers headers_;
  Ctx ctx_;
};

class ResponseWriter {
 public:
  // Header fields to send; changes after the status is sent have no effect.
  Headers& header() { return header_; }
  // Sends nothing yet; the first call decides the status, later calls are ignored.
  void writeHeader(int status);
  // Queues body bytes (status 200 when none was set). False once the
  // connection has failed.
  bool write(std::string_view data);
  // Sends the status, headers and queued bytes now. Without a Content-Length
  // the body then goes out in chunks.
  bool flush();
  bool failed() const { return failed_; }
  bool headerSent() const { return headerSent_; }
  int status() const { return status_; }

 private:
  friend class Connection;
  bool sendPending(bool last);
  Connection* connection_ = nullptr;
  Headers header_;
  int status_ = 0;
  bool headerSent_ = false;
  bool chunked_ = false;
  bool failed_ = false;
  bool headOnly_ = false;
  std::size_t bodySent_ = 0;  // body bytes sent under a Content-Length
  std::string pending_;
};

using Handler = std::function<void(Request&, ResponseWriter&)>;

// The plain-text reply Go-style servers give for simple failures.
void writePlain(ResponseWriter& w, int status, std::string_view text);

struct ServerOptions {
  Clock::duration headerTimeout = std::chrono::seconds(5);
  Ctx baseContext;
  Handler handler;
};

class Server {
 public:
  // Binds a TCP listener on 127.0.0.1 with a port the system picks.
  static Result<std::unique_ptr<Server>> listenLoopback();
  ~Server();

  std::uint16_t port() const;

  // Accepts and serves until `close`. Returns an error other than the
  // closing itself.
  Status serve(ServerOptions options);
  // Stops accepting and drops every open connection (no draining). Safe from
  // any thread, any number of times.
  void close();

  struct Impl;

 private:
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovel::http
