#pragma once
// The route table: exact paths relative to the path prefix, one wildcard
// segment routes ("video-stream/{token}"), and one subtree for everything
// else. A path no route serves gets a plain 404; a served path asked with
// another method gets a plain 405.

#include <string>
#include <string_view>
#include <vector>

#include "core/http_server.hpp"

namespace tovel::http {

class Router {
 public:
  // `path` is matched exactly ("" is the bare prefix).
  void handle(std::string_view method, std::string path, Handler handler);
  // Matches `pathPrefix` followed by one non-empty segment, which the
  // handler reads as the request's path value.
  void handleSegment(std::string_view method, std::string pathPrefix, Handler handler);
  // Serves every other path for `method`.
  void handleSubtree(std::string_view method, Handler handler);

  // Routes a request whose path, relative to the prefix, is `path`.
  void dispatch(std::string_view path, Request& request, ResponseWriter& w) const;

 private:
  enum class Kind { exact, segment, subtree };
  struct Route {
    Kind kind;
    std::string method;
    std::string path;
    Handler handler;
  };
  bool matches(const Route& route, std::string_view path) const;
  std::vector<Route> routes_;
};

void notFound(ResponseWriter& w);
void methodNotAllowed(ResponseWriter& w, std::string_view allow);

}  // namespace tovel::http
