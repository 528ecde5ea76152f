#pragma once
// Completed-question records: a question counts as answered or done exactly
// when an empty folder named by its id exists in "completed" inside the data
// folder. The records survive restarts and need no lock: each request is one
// file-system operation, and doing one twice is the same as once.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/http_server.hpp"
#include "core/result.hpp"

namespace tovel::search {

// The folder holding the records ("completed" in the data folder).
Result<std::filesystem::path> completedDir();

// The ids of every completed question, in name order; empty when the folder
// does not exist yet. Entries that are not folders, or whose names are not
// 1 to 20 digits, are ignored.
Result<std::vector<std::string>> listCompleted(const std::filesystem::path& dir);

// Marks (creating every missing parent, owner-only) or unmarks one id.
Status setCompleted(const std::filesystem::path& dir, std::string_view id, bool done);

// 1 to 20 decimal digits.
bool validQuestionId(std::string_view id);

// GET and POST "completed".
void handleCompletedList(http::Request& request, http::ResponseWriter& w);
void handleCompletedUpdate(http::Request& request, http::ResponseWriter& w);

}  // namespace tovel::search
