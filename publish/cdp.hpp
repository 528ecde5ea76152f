#pragma once
// A small Chrome DevTools Protocol client: one WebSocket connection to a
// browser's endpoint (Boost.Beast), commands with ids and replies, flat
// sessions for tabs (Target.attachToTarget with "flatten"), and events handed
// to subscribers. A reader thread owns the socket; losing the connection
// fails every waiting command at once and tells every subscriber.
//
// Only the operations the publishing flow needs are wrapped here: launching
// a browser with a DevTools port of its own choosing, tabs, navigation with a
// load wait, evaluation by value, bringing a tab to the front, input events
// and request interception (the last two are plain `call`s).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace tovel::cdp {

// The error a wait returns when its context ended: kind "canceled" or "deadline".
Error contextError(const Ctx& ctx);

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // Connects to ws://host:port/path without an Origin header (the browser
  // refuses foreign origins).
  static Result<std::shared_ptr<Connection>> open(const Ctx& ctx, const std::string& host, std::uint16_t port,
                                                  const std::string& path);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends a command and waits for its reply. Gives the reply's "result"
  // object; error kind "protocol" with the browser's message for an error
  // reply, "closed" when the connection is or gets lost, or the context's end.
  Result<Json> call(const Ctx& ctx, std::string_view method, Json params = Json::object(),
                    std::string_view session = {});
  // Sends a command without waiting for its reply.
  void send(std::string_view method, Json params = Json::object(), std::string_view session = {});

  // Receives the events of one session ("" for the browser itself). Handlers
  // run on the reader thread: they must be quick and must not `call`. Once,
  // when the connection is lost, every handler is called with an empty method.
  using EventHandler = std::function<void(const std::string& method, const Json& params)>;
  std::uint64_t subscribe(std::string session, EventHandler handler);
  void unsubscribe(std::uint64_t id);

  bool lost() const;
  // Closes the socket; waiting commands fail as "closed".
  void close();

  struct Impl;

 private:
  explicit Connection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Collects one event method of one session from the moment it is made.
class EventWaiter {
 public:
  EventWaiter(std::shared_ptr<Connection> connection, std::string session, std::string method);
  ~EventWaiter();
  EventWaiter(const EventWaiter&) = delete;
  EventWaiter& operator=(const EventWaiter&) = delete;
  // The next collected event's params; "closed" when the connection is lost,
  // or the context's end.
  Result<Json> wait(const Ctx& ctx);

 private:
  struct State;
  std::shared_ptr<Connection> connection_;
  std::shared_ptr<State> state_;
  std::uint64_t subscription_ = 0;
};

// One attached tab: the flat session that carries its commands.
struct Session {
  std::shared_ptr<Connection> connection;
  std::string targetId;
  std::string sessionId;
};

// The first open page of the browser (a new blank one if there is none),
// attached.
Result<Session> attachFirstPage(const Ctx& ctx, const std::shared_ptr<Connection>& connection);
// A new blank tab, attached.
Result<Session> openPage(const Ctx& ctx, const std::shared_ptr<Connection>& connection);
// Closes the tab without waiting for the reply.
void closePage(const Session& session);

// Navigates and waits for the page's load event. A navigation the browser
// reports as failed is an error of kind "navigation".
Status navigate(const Ctx& ctx, const Session& session, const std::string& url);
Status bringToFront(const Ctx& ctx, const Session& session);
// Evaluates `expression` in the page's top document and gives its value
// (returned by value). A thrown exception is an error of kind "evaluation".
Result<Json> evaluate(const Ctx& ctx, const Session& session, const std::string& expression);

// A browser process started with its own profile folder and a DevTools port
// it picks itself (read back from the folder's "DevToolsActivePort").
struct LaunchOptions {
  std::filesystem::path executable;
  std::filesystem::path profileDir;
  // Everything but the DevTools port flag, which is added here.
  std::vector<std::string> args;
  Clock::duration startLimit = std::chrono::seconds(30);
};

class Browser {
 public:
  static Result<std::unique_ptr<Browser>> launch(const Ctx& ctx, const LaunchOptions& options);
  ~Browser();
  const std::shared_ptr<Connection>& connection() const { return connection_; }
  int pid() const { return pid_; }
  // Asks the browser to close over the protocol, allowing `grace`, then
  // makes sure the process has ended.
  void close(Clock::duration grace);
  // Ends the process (and the connection) now.
  void stop();

 private:
  Browser(int pid, std::shared_ptr<Connection> connection) : pid_(pid), connection_(std::move(connection)) {}
  int pid_;
  std::shared_ptr<Connection> connection_;
};

// Reads "DevToolsActivePort" (port line, then the browser endpoint's path).
struct DevToolsEndpoint {
  std::uint16_t port = 0;
  std::string path;
};
Result<DevToolsEndpoint> readDevToolsActivePort(const std::filesystem::path& profileDir);

}  // namespace tovel::cdp
