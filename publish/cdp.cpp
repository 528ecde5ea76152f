/*
 * Drives a browser over the DevTools protocol. Connection::open connects and handshakes a
 * WebSocket, after which one io thread runs every read and write, while callers on other threads
 * block in call until dispatch files the reply under its id. Events are matched to subscribers by
 * session id and handled on that thread; EventWaiter queues one method's events for a caller to
 * take. The tab helpers build on call and EventWaiter. Browser::launch starts the process, polls
 * its profile folder for the port file and then opens the connection, ending the process if that
 * fails.
 */
#include "publish/cdp.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#else
#include <windows.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "core/files.hpp"
#include "platform/platform.hpp"

#ifndef _WIN32
extern char** environ;
#endif

namespace tovel::cdp {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

Error contextError(const Ctx& ctx) {
  if (ctx->reason() == EndReason::deadline) return makeError("deadline", "context deadline exceeded");
  return makeError("canceled", "context canceled");
}

namespace {
Error closedError() { return makeError("closed", "the browser connection was lost"); }
}  // namespace

// Fields above mu belong to the io thread, which alone touches the socket and the outbox; those
// from mu down are shared with caller threads and read or written only under mu.
struct Connection::Impl {
  asio::io_context io;
  websocket::stream<tcp::socket> ws{io};
  beast::flat_buffer readBuffer;
  std::deque<std::string> outbox;  // io thread only
  bool writing = false;            // io thread only
  std::thread thread;

  mutable std::mutex mu;
  std::condition_variable replied;
  bool lost = false;
  std::int64_t nextId = 1;
  // An id maps to nothing while its call waits and to the reply once dispatch files it; replies to
  // ids with no entry are dropped.
  std::map<std::int64_t, std::optional<Json>> pending;
  std::uint64_t nextSubscription = 1;
  std::map<std::uint64_t, std::pair<std::string, EventHandler>> subscribers;

  // Only the first call does anything: it sets lost, wakes every waiting call and calls each
  // subscriber with an empty method. Handlers are copied under the lock and called after it is
  // released, so they may subscribe or unsubscribe without deadlocking.
  void markLost() {
    std::vector<EventHandler> handlers;
    {
      std::lock_guard<std::mutex> lock(mu);
      if (lost) return;
      lost = true;
      for (auto& [id, entry] : subscribers) handlers.push_back(entry.second);
      replied.notify_all();
    }
    for (auto& handler : handlers) handler(std::string(), Json());
  }

  void startRead() {
    // Each completed message is copied out, the buffer is emptied for the next one, and the read
    // is re-armed; any read error ends the chain and marks the connection lost.
    ws.async_read(readBuffer, [this](beast::error_code ec, std::size_t) {
      if (ec) {
        markLost();
        return;
      }
      std::string text = beast::buffers_to_string(readBuffer.data());
      readBuffer.consume(readBuffer.size());
      dispatch(text);
      startRead();
    });
  }

  // Text that is not a JSON object is ignored. A message with an integer id is a reply for the
  // waiting call with that id. Otherwise a string method makes it an event for the subscribers of
  // its sessionId, where no sessionId means the browser's own "" session and missing params become
  // {}.
  void dispatch(const std::string& text) {
    auto parsed = parseJson(text);
    if (!parsed.ok() || !parsed->is_object()) return;
    Json& message = *parsed;
    if (auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
      std::lock_guard<std::mutex> lock(mu);
      auto it = pending.find(id->get<std::int64_t>());
      if (it != pending.end()) {
        it->second = std::move(message);
        replied.notify_all();
      }
      return;
    }
    auto method = message.find("method");
    if (method == message.end() || !method->is_string()) return;
    std::string session;
    if (auto s = message.find("sessionId"); s != message.end() && s->is_string()) session = s->get<std::string>();
    Json params = message.contains("params") ? message["params"] : Json::object();
    std::vector<EventHandler> handlers;
    {
      std::lock_guard<std::mutex> lock(mu);
      for (auto& [id, entry] : subscribers)
        if (entry.first == session) handlers.push_back(entry.second);
    }
    const std::string name = method->get<std::string>();
    for (auto& handler : handlers) handler(name, params);
  }

  // Posting puts the queue work on the io thread, so outbox and writing need no lock; a write
  // starts only when none is in flight, since the stream allows one at a time.
  void enqueue(std::string text) {
    asio::post(io, [this, text = std::move(text)]() mutable {
      outbox.push_back(std::move(text));
      if (!writing) writeNext();
    });
  }

  void writeNext() {
    if (outbox.empty()) {
      writing = false;
      return;
    }
    writing = true;
    // The buffer points into outbox.front(), which stays in place until this handler pops it;
    // pushes at the back of a deque do not move existing elements.
    ws.async_write(asio::buffer(outbox.front()), [this](beast::error_code ec, std::size_t) {
      outbox.pop_front();
      if (ec) {
        markLost();
        outbox.clear();
        writing = false;
        return;
      }
      writeNext();
    });
  }

  // The pending entry exists before the command is queued, so a reply that arrives before the
  // caller starts waiting is still kept.
  std::int64_t reserveId() {
    std::lock_guard<std::mutex> lock(mu);
    std::int64_t id = nextId++;
    pending.emplace(id, std::nullopt);
    return id;
  }

  // A null params becomes {}, and a sessionId is added only for a non-empty session, which routes
  // the command to that tab.
  static std::string frame(std::int64_t id, std::string_view method, Json params, std::string_view session) {
    Json message{{"id", id}, {"method", std::string(method)}, {"params", params.is_null() ? Json::object() : std::move(params)}};
    if (!session.empty()) message["sessionId"] = std::string(session);
    return message.dump();
  }

  void shutdown() {
    // Runs on the io thread so the socket is only touched there; closing it makes the outstanding
    // read or write fail, which marks the connection lost.
    asio::post(io, [this] {
      beast::error_code ignored;
      ws.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
      ws.next_layer().close(ignored);
    });
  }
};

Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Connection::~Connection() {
  close();
  impl_->io.stop();
  if (impl_->thread.joinable()) {
    // When the last reference is dropped on the io thread itself, joining would wait on itself, so
    // the thread is detached instead.
    if (impl_->thread.get_id() == std::this_thread::get_id()) impl_->thread.detach();
    else impl_->thread.join();
  }
}

Result<std::shared_ptr<Connection>> Connection::open(const Ctx& ctx, const std::string& host, std::uint16_t port,
                                                     const std::string& path) {
  auto impl = std::make_unique<Impl>();
  Impl* raw = impl.get();
  // Connect and handshake on the io thread, bounded by the context.
  std::mutex mu;
  std::condition_variable cv;
  std::optional<beast::error_code> outcome;
  auto finish = [&](beast::error_code ec) {
    std::lock_guard<std::mutex> lock(mu);
    outcome = ec;
    cv.notify_all();
  };
  tcp::endpoint endpoint(asio::ip::make_address(host), port);
  raw->ws.next_layer().async_connect(endpoint, [raw, host, port, path, &finish](beast::error_code ec) {
    if (ec) return finish(ec);
    beast::error_code ignored;
    raw->ws.next_layer().set_option(tcp::no_delay(true), ignored);
    raw->ws.read_message_max(64 * 1024 * 1024);
    raw->ws.async_handshake(host + ":" + std::to_string(port), path, [&finish](beast::error_code ec) { finish(ec); });
  });
  // The work guard keeps run from returning while nothing is pending, so the thread lives until
  // io.stop.
  raw->thread = std::thread([raw] {
    auto guard = asio::make_work_guard(raw->io);
    raw->io.run();
  });
  {
    std::unique_lock<std::mutex> lock(mu);
    waitFor(ctx, cv, lock, [&] { return outcome.has_value(); });
  }
  std::optional<beast::error_code> result;
  {
    std::lock_guard<std::mutex> lock(mu);
    result = outcome;
  }
  if (!result || *result) {
    // Stop the io thread; the pending handlers run and reference our
    // locals, so wait for the thread before returning.
    raw->shutdown();
    {
      std::unique_lock<std::mutex> lock(mu);
      cv.wait(lock, [&] { return outcome.has_value(); });
    }
    raw->io.stop();
    raw->thread.join();
    if (!result) return contextError(ctx);
    return makeError("connect", "DevTools connection failed: " + result->message());
  }
  asio::post(raw->io, [raw] { raw->startRead(); });
  return std::shared_ptr<Connection>(new Connection(std::move(impl)));
}

Result<Json> Connection::call(const Ctx& ctx, std::string_view method, Json params, std::string_view session) {
  std::int64_t id = impl_->reserveId();
  impl_->enqueue(Impl::frame(id, method, std::move(params), session));
  std::unique_lock<std::mutex> lock(impl_->mu);
  // A reply is used even if the connection was lost after it arrived; only a missing reply becomes
  // "closed" or the context's error. The entry is erased on every path.
  waitFor(ctx, impl_->replied, lock, [&] { return impl_->pending[id].has_value() || impl_->lost; });
  std::optional<Json> reply = std::move(impl_->pending[id]);
  impl_->pending.erase(id);
  if (!reply) {
    if (impl_->lost) return closedError();
    return contextError(ctx);
  }
  if (auto error = reply->find("error"); error != reply->end()) {
    std::string text = error->is_object() && error->contains("message") && (*error)["message"].is_string()
                           ? (*error)["message"].get<std::string>()
                           : error->dump();
    return makeError("protocol", std::string(method) + ": " + text);
  }
  if (auto result = reply->find("result"); result != reply->end()) return *result;
  return Json::object();
}

void Connection::send(std::string_view method, Json params, std::string_view session) {
  std::int64_t id;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    id = impl_->nextId++;  // no pending entry: the reply is dropped
  }
  impl_->enqueue(Impl::frame(id, method, std::move(params), session));
}

std::uint64_t Connection::subscribe(std::string session, EventHandler handler) {
  std::unique_lock<std::mutex> lock(impl_->mu);
  std::uint64_t id = impl_->nextSubscription++;
  // A subscriber added after the loss is not stored but is told at once, outside the lock, so it
  // still sees the loss once; its id is harmless to unsubscribe.
  if (impl_->lost) {
    lock.unlock();
    handler(std::string(), Json());
    return id;
  }
  impl_->subscribers.emplace(id, std::make_pair(std::move(session), std::move(handler)));
  return id;
}

void Connection::unsubscribe(std::uint64_t id) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->subscribers.erase(id);
}

bool Connection::lost() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->lost;
}

void Connection::close() {
  // Marking lost here fails waiting calls now, rather than after the posted close turns into a
  // read error.
  impl_->shutdown();
  impl_->markLost();
}

// ---- event waiter ----

struct EventWaiter::State {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Json> events;
  bool lost = false;
};

EventWaiter::EventWaiter(std::shared_ptr<Connection> connection, std::string session, std::string method)
    : connection_(std::move(connection)), state_(std::make_shared<State>()) {
  // The handler holds State through its own shared pointer, because dispatch may still call a copy
  // of it after the destructor unsubscribes. Events of other methods return without waking the
  // waiter.
  subscription_ = connection_->subscribe(std::move(session), [state = state_, method](const std::string& name,
                                                                                   const Json& params) {
    std::lock_guard<std::mutex> lock(state->mu);
    if (name.empty()) state->lost = true;
    else if (name == method) state->events.push_back(params);
    else return;
    state->cv.notify_all();
  });
}

EventWaiter::~EventWaiter() { connection_->unsubscribe(subscription_); }

Result<Json> EventWaiter::wait(const Ctx& ctx) {
  std::unique_lock<std::mutex> lock(state_->mu);
  // Queued events are handed out before the loss is reported, so events that arrived before the
  // drop still reach the caller.
  waitFor(ctx, state_->cv, lock, [&] { return !state_->events.empty() || state_->lost; });
  if (!state_->events.empty()) {
    Json params = std::move(state_->events.front());
    state_->events.pop_front();
    return params;
  }
  if (state_->lost) return closedError();
  return contextError(ctx);
}

// ---- tabs ----

namespace {
Result<Session> attach(const Ctx& ctx, const std::shared_ptr<Connection>& connection, const std::string& targetId) {
  auto attached = connection->call(ctx, "Target.attachToTarget", Json{{"targetId", targetId}, {"flatten", true}});
  if (!attached.ok()) return attached.error();
  auto sessionId = attached->value("sessionId", std::string());
  if (sessionId.empty()) return makeError("protocol", "Target.attachToTarget: no session");
  return Session{connection, targetId, sessionId};
}
}  // namespace

Result<Session> attachFirstPage(const Ctx& ctx, const std::shared_ptr<Connection>& connection) {
  auto targets = connection->call(ctx, "Target.getTargets");
  if (!targets.ok()) return targets.error();
  if (auto infos = targets->find("targetInfos"); infos != targets->end() && infos->is_array()) {
    for (const Json& info : *infos) {
      if (info.value("type", std::string()) == "page") return attach(ctx, connection, info.value("targetId", std::string()));
    }
  }
  return openPage(ctx, connection);
}

Result<Session> openPage(const Ctx& ctx, const std::shared_ptr<Connection>& connection) {
  auto created = connection->call(ctx, "Target.createTarget", Json{{"url", "about:blank"}});
  if (!created.ok()) return created.error();
  auto targetId = created->value("targetId", std::string());
  if (targetId.empty()) return makeError("protocol", "Target.createTarget: no target");
  return attach(ctx, connection, targetId);
}

void closePage(const Session& session) {
  if (session.connection && !session.targetId.empty())
    session.connection->send("Target.closeTarget", Json{{"targetId", session.targetId}});
}

Status navigate(const Ctx& ctx, const Session& session, const std::string& url) {
  // Page events are enabled, and the waiter is made, before navigating, so a load event that comes
  // before Page.navigate's reply is queued rather than missed.
  auto enabled = session.connection->call(ctx, "Page.enable", Json::object(), session.sessionId);
  if (!enabled.ok()) return enabled.error();
  EventWaiter loaded(session.connection, session.sessionId, "Page.loadEventFired");
  auto navigated = session.connection->call(ctx, "Page.navigate", Json{{"url", url}}, session.sessionId);
  if (!navigated.ok()) return navigated.error();
  std::string failure = navigated->value("errorText", std::string());
  if (!failure.empty()) return makeError("navigation", url + ": " + failure);
  // Without a loaderId the navigation stayed in the same document and no load event follows, so
  // waiting would only run into the context's end.
  if (!navigated->contains("loaderId")) return Status::success();  // same document
  auto event = loaded.wait(ctx);
  if (!event.ok()) return event.error();
  return Status::success();
}

Status bringToFront(const Ctx& ctx, const Session& session) {
  auto done = session.connection->call(ctx, "Page.bringToFront", Json::object(), session.sessionId);
  if (!done.ok()) return done.error();
  return Status::success();
}

Result<Json> evaluate(const Ctx& ctx, const Session& session, const std::string& expression) {
  auto reply = session.connection->call(ctx, "Runtime.evaluate",
                                        Json{{"expression", expression}, {"returnByValue", true}}, session.sessionId);
  if (!reply.ok()) return reply.error();
  if (auto thrown = reply->find("exceptionDetails"); thrown != reply->end()) {
    // The message is the exception's text, or "exception" when there is none, plus the exception
    // object's description when present.
    std::string text = thrown->value("text", std::string("exception"));
    if (thrown->contains("exception") && (*thrown)["exception"].is_object())
      text += " " + (*thrown)["exception"].value("description", std::string());
    return makeError("evaluation", text);
  }
  const Json& result = (*reply)["result"];
  if (result.is_object() && result.contains("value")) return result["value"];
  return Json();  // undefined
}

// ---- the browser process ----

Result<DevToolsEndpoint> readDevToolsActivePort(const std::filesystem::path& profileDir) {
  // A missing file gives readWholeFile's error, and a short or malformed one gives "not_ready";
  // launch keeps polling on either.
  auto text = readWholeFile(profileDir / "DevToolsActivePort");
  if (!text.ok()) return text.error();
  auto newline = text->find('\n');
  if (newline == std::string::npos) return makeError("not_ready", "DevToolsActivePort is incomplete");
  DevToolsEndpoint endpoint;
  try {
    // stoi skips leading spaces and stops at the first non-digit. For
    // "41234\n/devtools/browser/x\r\n" the port is 41234 and the trimmed path is
    // /devtools/browser/x.
    int port = std::stoi(text->substr(0, newline));
    if (port <= 0 || port > 65535) return makeError("not_ready", "DevToolsActivePort: bad port");
    endpoint.port = static_cast<std::uint16_t>(port);
  } catch (...) {
    return makeError("not_ready", "DevToolsActivePort: bad port");
  }
  endpoint.path = text->substr(newline + 1);
  while (!endpoint.path.empty() && (endpoint.path.back() == '\n' || endpoint.path.back() == '\r'))
    endpoint.path.pop_back();
  if (endpoint.path.empty() || endpoint.path.front() != '/') return makeError("not_ready", "DevToolsActivePort: no path");
  return endpoint;
}

namespace {
#ifndef _WIN32
// Starts the browser without handing it any of our descriptors beyond the
// standard three: it must not keep the program's listener or its open
// connections alive after the program ends.
Result<int> startBrowser(const std::filesystem::path& program, const std::vector<std::string>& args) {
  // The strings stay in owned so the argv pointers remain valid through the spawn; argv[0] is the
  // program path.
  std::vector<std::string> owned{program.string()};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return makeError("start", program.string() + ": " + std::strerror(rc));
  // A detached thread reaps the child, retrying waitpid on EINTR, so no zombie remains and
  // processAlive later sees it as gone.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return static_cast<int>(pid);
}
#else
Result<int> startBrowser(const std::filesystem::path& program, const std::vector<std::string>& args) {
  return platform::startProcess(program, args);
}
#endif

bool processAlive(int pid) {
#ifndef _WIN32
  // Signal 0 only checks existence; EPERM means the process exists but may not be signalled.
  return ::kill(pid, 0) == 0 || errno == EPERM;
#else
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!process) return false;
  // A zero-time wait times out only while the process runs; a process that cannot be opened counts
  // as gone.
  bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return alive;
#endif
}

void endProcess(int pid, bool force) {
#ifndef _WIN32
  ::kill(pid, force ? SIGKILL : SIGTERM);
#else
  HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
  if (process) {
    TerminateProcess(process, 0);
    CloseHandle(process);
  }
#endif
}

// Waits up to `limit` for the process to be gone.
bool waitGone(int pid, Clock::duration limit) {
  // Polls every 20 ms and returns true as soon as the process is gone.
  auto until = Clock::now() + limit;
  while (processAlive(pid)) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}
}  // namespace

Result<std::unique_ptr<Browser>> Browser::launch(const Ctx& ctx, const LaunchOptions& options) {
  std::error_code ignored;
  // A leftover port file from an earlier run is removed first, so only the file this browser
  // writes is read.
  std::filesystem::remove(options.profileDir / "DevToolsActivePort", ignored);
  std::vector<std::string> args = options.args;
  // Port 0 lets the browser choose a free port and report it in the port file.
  args.push_back("--remote-debugging-port=0");
  auto started = startBrowser(options.executable, args);
  if (!started.ok()) return started.error();
  int pid = *started;
  auto limit = ctx->withTimeout(options.startLimit);
  auto giveUp = [&](Error error) -> Result<std::unique_ptr<Browser>> {
    endProcess(pid, false);
    if (!waitGone(pid, std::chrono::seconds(2))) endProcess(pid, true);
    return error;
  };
  for (;;) {
    auto endpoint = readDevToolsActivePort(options.profileDir);
    if (endpoint.ok()) {
      auto connection = Connection::open(limit, "127.0.0.1", endpoint->port, endpoint->path);
      if (!connection.ok()) return giveUp(connection.error());
      return std::unique_ptr<Browser>(new Browser(pid, std::move(*connection)));
    }
    if (!processAlive(pid)) return makeError("start", "the browser ended before it opened its DevTools port");
    // Polls every 50 ms; a false from sleepFor means the limit or the caller's context ended.
    if (!limit->sleepFor(std::chrono::milliseconds(50))) return giveUp(contextError(limit));
  }
}

Browser::~Browser() { stop(); }

void Browser::close(Clock::duration grace) {
  if (pid_ <= 0) return;
  if (!connection_->lost()) {
    // The request runs under its own timeout from the root context and its result is ignored; the
    // process then gets up to another grace period before it is asked to end.
    auto limit = Context::root()->withTimeout(grace);
    connection_->call(limit, "Browser.close");
  }
  if (!waitGone(pid_, grace)) endProcess(pid_, false);
  stop();
}

void Browser::stop() {
  // A pid_ of 0 marks a stopped browser, so stop and close do nothing after the first stop.
  if (pid_ <= 0) return;
  // Closing the connection first fails waiting calls as "closed" instead of leaving them to wait
  // for the process's end.
  connection_->close();
  if (processAlive(pid_)) {
    endProcess(pid_, false);
    if (!waitGone(pid_, std::chrono::seconds(3))) endProcess(pid_, true);
  }
  pid_ = 0;
}

}  // namespace tovel::cdp
