/*
 * A blocking HTTP/1.1 server that listens on a loopback port and serves each accepted connection
 * on its own detached thread. `Connection::run` parses request heads from its own buffer using
 * non-blocking `recv` plus `poll`, then hands a `Request` and a `ResponseWriter` to the configured
 * handler on that thread. It then finishes the reply and decides whether the connection stays
 * open. The handler reads the body on demand through `Request::readBody`. A context is made only
 * when the handler asks for one, and `HangupWatcher` cancels it when the peer hangs up.
 * `Server::close` shuts down the listening socket and every open socket, and the destructor waits
 * for the connection count to drop to zero.
 */
#include "core/http_server.hpp"

#include "core/ascii.hpp"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace tovel::http {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;

namespace {

bool equalFold(std::string_view a, std::string_view b) { return equalFoldASCII(a, b); }

// Reason text for the status line, taken from Beast's table; for example, 404 gives "Not Found".
std::string_view reasonPhrase(int status) {
  auto text = bhttp::obsolete_reason(bhttp::int_to_status(static_cast<unsigned>(status)));
  return {text.data(), text.size()};
}

// 1xx, 204 and 304 replies carry no body, so 199 gives false, 200 gives true and 204 gives false.
bool bodyAllowed(int status) { return !(status < 200 || status == 204 || status == 304); }

}  // namespace

// --- Headers ---------------------------------------------------------------

std::string_view Headers::get(std::string_view name) const {
  // Returns the first field whose name matches case-insensitively. A missing field and an empty
  // value both come back as an empty view, which is valid only until the fields change.
  for (const auto& [k, v] : fields_)
    if (equalFold(k, name)) return v;
  return {};
}

bool Headers::has(std::string_view name) const {
  for (const auto& field : fields_)
    if (equalFold(field.first, name)) return true;
  return false;
}

// Every field of that name, in any case, is dropped, and one is appended, so the field moves to
// the end of the order.
void Headers::set(std::string_view name, std::string_view value) {
  remove(name);
  add(name, value);
}

// Duplicates are kept and order is preserved, so repeated request fields all arrive in the order
// they were sent.
void Headers::add(std::string_view name, std::string_view value) { fields_.emplace_back(name, value); }

void Headers::remove(std::string_view name) {
  std::erase_if(fields_, [&](const auto& field) { return equalFold(field.first, name); });
}

// --- Hang-up watcher ---------------------------------------------------------

// Watches the sockets of requests whose handler asked for a context, and ends
// that context when the peer hangs up. One epoll thread serves the server.
class HangupWatcher {
 public:
  // The wake eventfd is registered under id 0, which `watch` never hands out because `nextId_`
  // starts at 1, so `loop` skips its events. The thread starts last, once both descriptors exist.
  HangupWatcher() {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = 0;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
    thread_ = std::thread([this] { loop(); });
  }
  // Setting `stopping_` before writing the eventfd guarantees the loop sees the flag when
  // `epoll_wait` returns.
  ~HangupWatcher() {
    stopping_ = true;
    std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    thread_.join();
    ::close(wake_);
    ::close(epoll_);
  }

  // With `EPOLLONESHOT`, a peer hang-up is reported once, and the descriptor then stays registered
  // but disarmed until `unwatch` removes it. A failed registration returns 0, which `unwatch`
  // ignores.
  std::uint64_t watch(int fd, const Ctx& ctx) {
    std::lock_guard<std::mutex> guard(mu_);
    std::uint64_t id = nextId_++;
    watched_[id] = Entry{fd, ctx};
    epoll_event ev{};
    ev.events = EPOLLRDHUP | EPOLLONESHOT;
    ev.data.u64 = id;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
      watched_.erase(id);
      return 0;
    }
    return id;
  }

  // After this returns, any later event for the id finds no entry in the loop's lookup. Ids only
  // grow, so a stale event can never reach a newer request.
  void unwatch(std::uint64_t id) {
    if (id == 0) return;
    std::lock_guard<std::mutex> guard(mu_);
    auto it = watched_.find(id);
    if (it == watched_.end()) return;
    epoll_ctl(epoll_, EPOLL_CTL_DEL, it->second.fd, nullptr);
    watched_.erase(it);
  }

 private:
  struct Entry {
    int fd;
    std::weak_ptr<Context> ctx;
  };

  // The entry is looked up under the lock and a strong reference is taken, while `cancel` runs
  // after the lock is released. An entry whose context has already gone is skipped.
  void loop() {
    epoll_event events[32];
    while (!stopping_) {
      int n = epoll_wait(epoll_, events, 32, -1);
      for (int i = 0; i < n; ++i) {
        std::uint64_t id = events[i].data.u64;
        if (id == 0) continue;
        Ctx ctx;
        {
          std::lock_guard<std::mutex> guard(mu_);
          auto it = watched_.find(id);
          if (it == watched_.end()) continue;
          ctx = it->second.ctx.lock();
        }
        if (ctx) ctx->cancel();
      }
    }
  }

  int epoll_ = -1;
  int wake_ = -1;
  std::atomic<bool> stopping_{false};
  std::mutex mu_;
  // The context is held weakly, so the watcher never keeps a finished request's context alive.
  std::map<std::uint64_t, Entry> watched_;
  std::uint64_t nextId_ = 1;
  std::thread thread_;
};

// --- Server state --------------------------------------------------------------

struct Server::Impl {
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  HangupWatcher watcher;
  std::mutex mu;
  std::condition_variable idle;
  // Descriptors of live connections, kept so that `close` can shut each one down and wake its
  // thread.
  std::set<int> openSockets;
  // Counts connection threads that still use this state; the destructor waits on `idle` for it to
  // reach zero.
  int connections = 0;
  std::atomic<bool> closed{false};
  ServerOptions options;
};

// --- Connection ------------------------------------------------------------------

class Connection {
 public:
  // `TCP_NODELAY` makes small writes go out at once instead of waiting for earlier data to be
  // acknowledged.
  Connection(Server::Impl& server, tcp::socket socket) : server_(server), socket_(std::move(socket)) {
    fd_ = socket_.native_handle();
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }

  void run();
  bool send(std::string_view data);
  Result<std::string> readBody(std::size_t cap);
  const Ctx& context(Request& request);

 private:
  enum class ReadOutcome { ok, closed, timeout, bad };
  // Reads more bytes into the buffer; waits at most until `deadline` when given.
  ReadOutcome fill(std::optional<Clock::time_point> deadline);
  ReadOutcome readHeader(bool firstRequest);
  void finish(ResponseWriter& w);
  bool shortBody(const ResponseWriter& w) const;
  bool discardBody();
  void lingerBeforeClose();

  Server::Impl& server_;
  tcp::socket socket_;
  int fd_;
  beast::flat_buffer buffer_;
  // The head parser is moved into the string-body parser when the body is read, so at most one of
  // the two is set.
  std::optional<bhttp::request_parser<bhttp::empty_body>> header_;
  std::optional<bhttp::request_parser<bhttp::string_body>> body_;
  // True when the request has no body or its body has been consumed; until then, the body's bytes
  // are still unread.
  bool bodyDone_ = true;
  // Set when the byte stream can no longer be trusted to start a new request, which forces the
  // connection to close.
  bool broken_ = false;
  std::uint64_t watchId_ = 0;
};

// A non-blocking `recv` runs first, so bytes already queued are taken without a `poll`. Only on
// `EAGAIN` does it wait, and then it retries. The added 1 ms stops a rounded-down wait from ending
// early; for example, 5.3 ms left becomes 5, so `poll` waits 6 ms. A hang-up makes `recv` return
// 0, which reads as `closed`.
Connection::ReadOutcome Connection::fill(std::optional<Clock::time_point> deadline) {
  for (;;) {
    auto space = buffer_.prepare(16 * 1024);
    ssize_t n = ::recv(fd_, space.data(), space.size(), MSG_DONTWAIT);
    if (n > 0) {
      buffer_.commit(static_cast<std::size_t>(n));
      return ReadOutcome::ok;
    }
    if (n == 0) return ReadOutcome::closed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return ReadOutcome::closed;
    int timeoutMs = -1;
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return ReadOutcome::timeout;
      timeoutMs = static_cast<int>(left) + 1;
    }
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, timeoutMs);
    if (r == 0) return ReadOutcome::timeout;
    if (r < 0 && errno != EINTR) return ReadOutcome::closed;
  }
}

// Each request gets a fresh parser with a 64 KiB head limit. Bytes left over from a pipelined
// earlier request are parsed before reading more. The parser stops after the head, so body bytes
// stay in `buffer_` for `readBody`.
Connection::ReadOutcome Connection::readHeader(bool firstRequest) {
  header_.emplace();
  header_->header_limit(64 * 1024);
  body_.reset();
  std::optional<Clock::time_point> deadline;
  // The first request's clock starts at once; on a kept-alive connection it
  // starts with the next request's first byte, so idle connections may wait.
  if (firstRequest || buffer_.size() > 0) deadline = Clock::now() + server_.options.headerTimeout;
  for (;;) {
    if (buffer_.size() > 0) {
      beast::error_code ec;
      std::size_t used = header_->put(buffer_.data(), ec);
      buffer_.consume(used);
      if (!ec && header_->is_header_done()) return ReadOutcome::ok;
      if (ec && ec != bhttp::error::need_more) return ReadOutcome::bad;
    }
    auto outcome = fill(deadline);
    if (outcome != ReadOutcome::ok) return outcome;
    // On a kept-alive connection, the clock starts only once bytes of the next request have
    // arrived.
    if (!deadline) deadline = Clock::now() + server_.options.headerTimeout;
  }
}

// `cap` bounds the body. A chunked body is held to it by the parser's limit, and a declared length
// is checked up front; for example, with a cap of 1000 and Content-Length 5000, the call fails at
// once. Waiting for body bytes has no deadline of its own and ends only with data, a hang-up or a
// socket shutdown. Bytes past the body stay buffered for the next request.
Result<std::string> Connection::readBody(std::size_t cap) {
  if (!header_) return makeError("io", "no request");
  if (bodyDone_ && !body_) return std::string();
  if (!body_) {
    body_.emplace(std::move(*header_));
    header_.reset();
  }
  body_->body_limit(cap);
  // The parser checks its limit while reading the headers, which are already
  // in; a declared length over the cap is refused here before reading on.
  if (auto declared = body_->content_length(); declared && *declared > cap) {
    broken_ = true;
    return makeError("too_large", "request body too large");
  }
  while (!body_->is_done()) {
    if (buffer_.size() > 0) {
      beast::error_code ec;
      std::size_t used = body_->put(buffer_.data(), ec);
      buffer_.consume(used);
      if (ec == bhttp::error::body_limit || body_->get().body().size() > cap) {
        broken_ = true;  // the rest of the body is still on the wire
        return makeError("too_large", "request body too large");
      }
      if (ec && ec != bhttp::error::need_more) {
        broken_ = true;
        return makeError("io", ec.message());
      }
      if (body_->is_done()) break;
    }
    if (fill(std::nullopt) != ReadOutcome::ok) {
      broken_ = true;
      return makeError("io", "connection closed while reading the body");
    }
  }
  bodyDone_ = true;
  // The body is moved out and the parser's copy is cleared, so the string left in the parser is
  // empty.
  std::string body = std::move(body_->get().body());
  body_->get().body().clear();
  return body;
}

// Reading up to 1 MiB keeps the connection usable. A larger body fails with `too_large`, and the
// caller then closes the connection.
bool Connection::discardBody() {
  if (bodyDone_) return true;
  auto body = readBody(1 << 20);
  return body.ok();
}

// `MSG_NOSIGNAL` turns a peer that has gone into an error return instead of a `SIGPIPE`. Partial
// sends advance the view, and `EAGAIN` waits for the socket to become writable.
bool Connection::send(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, -1);
        continue;
      }
      broken_ = true;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The context is created once per request as a child of the base context and registered for
// hang-up watching. If registration fails, `watchId_` stays 0 and the context is simply never
// cancelled by a hang-up.
const Ctx& Connection::context(Request& request) {
  if (!request.ctx_) {
    request.ctx_ = server_.options.baseContext->child();
    watchId_ = server_.watcher.watch(fd_, request.ctx_);
  }
  return request.ctx_;
}

// Requests are served one at a time. The first head gets the header deadline at once, while later
// ones wait idle until their first byte arrives.
void Connection::run() {
  bool first = true;
  while (!server_.closed) {
    auto outcome = readHeader(first);
    first = false;
    if (outcome == ReadOutcome::bad) {
      send("HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n400 Bad Request");
      return;
    }
    if (outcome != ReadOutcome::ok) return;

    const auto& message = header_->get();
    Request request;
    request.connection_ = this;
    request.method_ = std::string(message.method_string());
    request.target_ = std::string(message.target());
    auto q = request.target_.find('?');
    request.path_ = request.target_.substr(0, q);
    if (q != std::string::npos) request.query_ = request.target_.substr(q + 1);
    for (const auto& field : message) request.headers_.add(field.name_string(), field.value());
    bool keepAlive = message.keep_alive();
    // A body is expected when the request is chunked or declares a positive Content-Length.
    bodyDone_ = !(header_->chunked() || (header_->content_length() && *header_->content_length() > 0));

    ResponseWriter w;
    w.connection_ = this;
    w.headOnly_ = request.method_ == "HEAD";
    // The handler runs on this connection thread; any body it has not read is dealt with after it
    // returns.
    server_.options.handler(request, w);
    // The socket is unwatched before the context is cancelled, which ends any work the handler
    // left tied to the request's context.
    if (request.ctx_) {
      server_.watcher.unwatch(watchId_);
      watchId_ = 0;
      request.ctx_->cancel();
    }
    if (!bodyDone_ && !broken_ && !w.failed_) {
      if (!discardBody()) keepAlive = false;
    }
    if (broken_ || !bodyDone_) keepAlive = false;
    // The header only reaches the client when the handler has not already flushed the head.
    if (!keepAlive) w.header_.set("Connection", "close");
    finish(w);
    // A body that fell short of its declared length (a stream whose source
    // broke off) can only be ended by closing; the client would wait forever.
    if (shortBody(w)) return;
    if (!keepAlive || w.failed_ || broken_) {
      // Lingering applies only when the reply went out but the request's bytes were left unread.
      if (broken_ && !w.failed_) lingerBeforeClose();
      return;
    }
  }
}

// When a request body was left unread, closing at once would make the kernel
// reset the connection and the client could lose the reply it has not read
// yet. Stop sending, then swallow what the client still sends, briefly.
void Connection::lingerBeforeClose() {
  ::shutdown(fd_, SHUT_WR);
  // Swallowing is bounded to 500 ms and 4 MiB. The `poll` wait is at least 1 ms, so a remaining
  // fraction of a millisecond still waits briefly.
  auto until = Clock::now() + std::chrono::milliseconds(500);
  std::size_t swallowed = 0;
  char sink[16 * 1024];
  while (swallowed < (4u << 20) && Clock::now() < until) {
    pollfd p{fd_, POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0) break;
    ssize_t n = ::recv(fd_, sink, sizeof sink, 0);
    if (n <= 0) break;
    swallowed += static_cast<std::size_t>(n);
  }
}

// Compares the declared Content-Length with the body bytes actually written, as decimal text; for
// example, a declared "100" with 60 bytes sent gives true. HEAD replies and chunked replies never
// count as short.
bool Connection::shortBody(const ResponseWriter& w) const {
  if (w.failed_ || w.chunked_ || w.headOnly_ || !bodyAllowed(w.status_)) return false;
  std::string_view declared = w.header_.get("Content-Length");
  if (declared.empty()) return false;
  return std::to_string(w.bodySent_) != declared;
}

// When nothing was flushed, the whole body is still pending, so Content-Length is its size; for
// example, "ok\n" gives Content-Length 3. A HEAD reply gets the same length, but its body is not
// sent.
void Connection::finish(ResponseWriter& w) {
  if (w.failed_) return;
  if (!w.headerSent_) {
    if (w.status_ == 0) w.status_ = 200;
    if (bodyAllowed(w.status_) && !w.header_.has("Content-Length"))
      w.header_.set("Content-Length", std::to_string(w.pending_.size()));
  }
  w.sendPending(/*last=*/true);
}

// --- ResponseWriter ----------------------------------------------------------------

void ResponseWriter::writeHeader(int status) {
  // The first status set wins; later calls, and the implicit 200 from `write`, leave it unchanged.
  if (status_ == 0) status_ = status;
}

// For statuses that allow no body, the data is dropped but the call still reports success. The
// call fails only after an earlier send has failed.
bool ResponseWriter::write(std::string_view data) {
  if (failed_) return false;
  if (status_ == 0) status_ = 200;
  if (!bodyAllowed(status_)) return true;
  pending_.append(data);
  // Large replies go out as they grow rather than piling up in memory.
  if (pending_.size() >= 256 * 1024) return flush();
  return true;
}

// Sends the head now. If no Content-Length was set by this point, the reply becomes chunked.
bool ResponseWriter::flush() {
  if (failed_) return false;
  if (status_ == 0) status_ = 200;
  return sendPending(/*last=*/false);
}

// Framing is decided once, when the head goes out: the reply is chunked only when no length is
// known, this is not the last send, and the status allows a body. For example, 300000 pending
// bytes go out as the chunk size line "493e0". `bodySent_` counts only bytes sent without chunked
// framing.
bool ResponseWriter::sendPending(bool last) {
  std::string out;
  if (!headerSent_) {
    bool known = header_.has("Content-Length");
    chunked_ = !known && !last && bodyAllowed(status_);
    if (chunked_) header_.set("Transfer-Encoding", "chunked");
    out.reserve(256 + pending_.size());
    out += "HTTP/1.1 ";
    out += std::to_string(status_);
    out += ' ';
    out += reasonPhrase(status_);
    out += "\r\n";
    for (const auto& [name, value] : header_.fields()) {
      out += name;
      out += ": ";
      out += value;
      out += "\r\n";
    }
    out += "\r\n";
    headerSent_ = true;
  }
  if (!headOnly_ && !pending_.empty()) {
    if (chunked_) {
      char size[32];
      int n = std::snprintf(size, sizeof size, "%zx\r\n", pending_.size());
      out.append(size, static_cast<std::size_t>(n));
      out += pending_;
      out += "\r\n";
    } else {
      out += pending_;
      bodySent_ += pending_.size();
    }
  }
  pending_.clear();
  // The zero-size chunk ends a chunked body on the final send.
  if (last && chunked_) out += "0\r\n\r\n";
  if (out.empty()) return true;
  if (!connection_->send(out)) failed_ = true;
  return !failed_;
}

// The status is set before writing, because `write` would otherwise fix it at 200.
void writePlain(ResponseWriter& w, int status, std::string_view text) {
  w.header().set("Content-Type", "text/plain; charset=utf-8");
  w.header().set("X-Content-Type-Options", "nosniff");
  w.writeHeader(status);
  w.write(text);
  w.write("\n");
}

// --- Request ---------------------------------------------------------------------------

const Ctx& Request::context() { return connection_->context(*this); }

Result<std::string> Request::readBody(std::size_t cap) { return connection_->readBody(cap); }

// --- Server ------------------------------------------------------------------------------

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Port 0 lets the kernel choose a free port, which `port()` then reports.
Result<std::unique_ptr<Server>> Server::listenLoopback() {
  auto impl = std::make_unique<Impl>();
  beast::error_code ec;
  tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), 0);
  impl->acceptor.open(endpoint.protocol(), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return makeError("listen", "listen tcp4 127.0.0.1:0: " + ec.message());
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

Server::~Server() {
  close();
  // Connection threads end quickly once their sockets are shut down and the
  // base context has ended; give stragglers a bounded moment.
  std::unique_lock<std::mutex> lock(impl_->mu);
  // Each connection thread notifies `idle` after it decrements the count, so the wait ends as soon
  // as the last one finishes.
  impl_->idle.wait_for(lock, std::chrono::seconds(2), [this] { return impl_->connections == 0; });
  if (impl_->connections != 0) {
    // A handler is stuck; leave the state alive for it rather than free it.
    (void)impl_.release();
  }
}

std::uint16_t Server::port() const {
  beast::error_code ec;
  // On error, the default endpoint is returned, so the port reads as 0.
  return impl_->acceptor.local_endpoint(ec).port();
}

// Blocks the calling thread until `close`. Transient accept errors are retried after 5 ms, and any
// other error ends serving with that error.
Status Server::serve(ServerOptions options) {
  impl_->options = std::move(options);
  if (!impl_->options.baseContext) impl_->options.baseContext = Context::root();
  Impl& server = *impl_;
  while (!server.closed) {
    beast::error_code ec;
    tcp::socket socket(server.ioc);
    server.acceptor.accept(socket, ec);
    // `close` wakes a blocked accept by shutting down the listener, so the flag is checked before
    // the result.
    if (server.closed) break;
    if (ec) {
      if (ec == net::error::interrupted || ec == net::error::connection_aborted ||
          ec == net::error::no_descriptors || ec == net::error::no_buffer_space) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      return makeError("serve", ec.message());
    }
    int fd = socket.native_handle();
    {
      std::lock_guard<std::mutex> guard(server.mu);
      // The flag is rechecked under `mu`, so `close` either sees this socket in the set or the
      // loop stops here and the socket is closed by its destructor.
      if (server.closed) break;
      server.openSockets.insert(fd);
      ++server.connections;
    }
    // The thread refers to the shared state by reference; the destructor either waits for the
    // thread or leaves that state allocated.
    std::thread([&server, fd, s = std::move(socket)]() mutable {
      {
        Connection connection(server, std::move(s));
        connection.run();
        std::lock_guard<std::mutex> guard(server.mu);
        server.openSockets.erase(fd);
      }  // the socket closes here, after it left the open set
      std::lock_guard<std::mutex> guard(server.mu);
      --server.connections;
      server.idle.notify_all();
    }).detach();
  }
  return Status::success();
}

void Server::close() {
  std::lock_guard<std::mutex> guard(impl_->mu);
  // The exchange makes repeated calls no-ops. Holding `mu` keeps `serve` from adding a socket that
  // this call would miss.
  if (impl_->closed.exchange(true)) return;
  // Shutting the listening socket down wakes a blocked accept.
  ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);
  // Shutting down each socket makes blocked reads and polls in the connection threads return, so
  // their loops end.
  for (int fd : impl_->openSockets) ::shutdown(fd, SHUT_RDWR);
}

}  // namespace tovel::http
