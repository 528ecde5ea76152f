/*
 * Keeps routes in registration order and dispatches a path in three passes by kind, so an exact
 * route beats a segment route, which beats the subtree route. Within a pass, the first route with
 * the request's method runs.
 */
#include "core/router.hpp"

namespace tovel::http {

void Router::handle(std::string_view method, std::string path, Handler handler) {
  routes_.push_back(Route{Kind::exact, std::string(method), std::move(path), std::move(handler)});
}

void Router::handleSegment(std::string_view method, std::string pathPrefix, Handler handler) {
  routes_.push_back(Route{Kind::segment, std::string(method), std::move(pathPrefix), std::move(handler)});
}

void Router::handleSubtree(std::string_view method, Handler handler) {
  routes_.push_back(Route{Kind::subtree, std::string(method), std::string(), std::move(handler)});
}

bool Router::matches(const Route& route, std::string_view path) const {
  switch (route.kind) {
    case Kind::exact:
      return path == route.path;
    case Kind::segment: {
      if (path.substr(0, route.path.size()) != route.path) return false;
      std::string_view rest = path.substr(route.path.size());
      // The prefix "video-stream/" matches "video-stream/abc", giving path value "abc". It does
      // not match "video-stream/" or "video-stream/a/b".
      return !rest.empty() && rest.find('/') == std::string_view::npos;
    }
    case Kind::subtree:
      return true;
  }
  return false;
}

void Router::dispatch(std::string_view path, Request& request, ResponseWriter& w) const {
  // The most specific kind of route wins: exact, then segment, then subtree.
  for (Kind kind : {Kind::exact, Kind::segment, Kind::subtree}) {
    std::string allow;
    for (const auto& route : routes_) {
      if (route.kind != kind || !matches(route, path)) continue;
      if (route.method == request.method()) {
        if (kind == Kind::segment) request.setPathValue(std::string(path.substr(route.path.size())));
        route.handler(request, w);
        return;
      }
      if (!allow.empty()) allow += ", ";
      allow += route.method;
    }
    // A path served only under other methods stops here with a 405 and the collected Allow list,
    // and does not fall through to less specific kinds. For example, a POST to a GET-only exact
    // path gets "Allow: GET" even when a subtree route serves POST.
    if (!allow.empty()) {
      methodNotAllowed(w, allow);
      return;
    }
  }
  notFound(w);
}

void notFound(ResponseWriter& w) { writePlain(w, 404, "404 page not found"); }

void methodNotAllowed(ResponseWriter& w, std::string_view allow) {
  w.header().set("Allow", allow);
  writePlain(w, 405, "Method Not Allowed");
}

}  // namespace tovel::http

