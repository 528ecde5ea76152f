#pragma once
// Serves the embedded web folder and the index page.

#include <memory>
#include <string>

#include "core/http_server.hpp"
#include "core/page_template.hpp"

namespace tovel {

// GET of any path under the prefix: the embedded file of that name.
void serveStatic(http::Request& request, http::ResponseWriter& w, std::string_view relativePath);

}  // namespace tovel
