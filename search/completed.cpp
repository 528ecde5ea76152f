/*
 * Keeps completed-question records as folders named by question id, and serves them as a sorted id
 * list and as a mark or unmark update. Both handlers resolve the records folder first and answer
 * 500 with a fixed message when it, the listing or the save fails. Ids are checked to be 1 to 20
 * ASCII digits before any path is built from them.
 */
#include "search/completed.hpp"

#include <algorithm>
#include <system_error>

#include "core/files.hpp"
#include "core/reply.hpp"

namespace tovel::search {
namespace {

constexpr std::string_view kNoFolderMessage = "완료 기록 폴더를 열 수 없어요.";
constexpr std::string_view kListFailedMessage = "답변 완료 기록을 불러오지 못했어요.";
constexpr std::string_view kBadUpdateMessage = "질문과 완료 상태를 확인해 주세요.";
constexpr std::string_view kSaveFailedMessage = "답변 완료 상태를 저장하지 못했어요. 다시 시도해 주세요.";

}  // namespace

bool validQuestionId(std::string_view id) {
  if (id.empty() || id.size() > 20) return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Result<std::filesystem::path> completedDir() {
  auto data = dataDir();
  if (!data.ok()) return data.error();
  return *data / "completed";
}

Result<std::vector<std::string>> listCompleted(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::vector<std::string> ids;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    // A folder never created means nothing is completed yet, not an error.
    if (ec == std::errc::no_such_file_or_directory) return ids;
    return makeError("io", ec.message());
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code typeError;
    std::string name = it->path().filename().string();
    // An entry whose type cannot be read is skipped rather than failing the whole list.
    if (validQuestionId(name) && it->is_directory(typeError)) ids.push_back(name);
  }
  if (ec) return makeError("io", ec.message());
  // Ids are strings, so the order is by text: "10" comes before "9".
  std::sort(ids.begin(), ids.end());
  return ids;
}

Status setCompleted(const std::filesystem::path& dir, std::string_view id, bool done) {
  if (!validQuestionId(id)) return makeError("invalid", "not a question id");
  // The id is digits only, so the folder is always one plain name directly under dir.
  std::filesystem::path folder = dir / std::string(id);
  if (done) return makePrivateDirs(folder);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  // Unmarking a missing id succeeds, so repeating an update has the same result.
  if (ec && ec != std::errc::no_such_file_or_directory) return makeError("io", ec.message());
  return Status::success();
}

void handleCompletedList(http::Request&, http::ResponseWriter& w) {
  w.header().set("Content-Type", kJsonContentType);
  auto dir = completedDir();
  if (!dir.ok()) return sendError(w, 500, kNoFolderMessage);
  auto ids = listCompleted(*dir);
  if (!ids.ok()) return sendError(w, 500, kListFailedMessage);
  sendJson(w, Json(*ids));
}

void handleCompletedUpdate(http::Request& r, http::ResponseWriter& w) {
  w.header().set("Content-Type", kJsonContentType);
  auto dir = completedDir();
  if (!dir.ok()) return sendError(w, 500, kNoFolderMessage);
  auto body = readJsonBody(r, 1024);
  if (!body.ok()) return sendError(w, 400, kBadUpdateMessage);
  JsonFields in(*body);
  std::string id;
  in.read("id", id);
  const Json* done = in.raw("done");
  // "done" must be a JSON boolean; "true" as a string or 1 is answered with 400.
  if (!in.ok() || !validQuestionId(id) || !done || !done->is_boolean()) return sendError(w, 400, kBadUpdateMessage);
  if (!setCompleted(*dir, id, done->get<bool>()).ok()) return sendError(w, 500, kSaveFailedMessage);
  w.writeHeader(204);
}

}  // namespace tovel::search
