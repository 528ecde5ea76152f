#pragma once
// The site's mobile answer form in the form tab: one in-page script decides
// everything inside the page (is this the form, is the editor empty, does it
// hold exactly the answer, is the register button free to press, is the
// answer shown on the question page), evaluated once per check with an
// action name.

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "publish/publish_browser.hpp"

namespace tovel::publishing {

struct editorState {
  std::string State;
  double X = 0;
  double Y = 0;
};

// "/qna/dirs/%s/docs/%s/answer".
std::string formPath(std::string_view dir, std::string_view id);

// The in-page script, a function of (path, draft, action).
const std::string& editorScript();

// Evaluates the script with `action` ("focus", "inspect", "submit" or
// "receipt") in the tab's top document.
Result<editorState> inspectEditor(const tab& form, const std::string& path, const std::string& answer,
                                  std::string_view action);

// Opens the form, types the answer into an empty editor and checks that the
// editor then holds exactly the answer. Never clears or overwrites other text.
Status fillEditor(const tab& form, const std::string& path, const std::string& answer);

}  // namespace tovel::publishing
