/*
 * Drives the site's mobile answer form in a browser tab over the DevTools protocol. A single
 * in-page script is evaluated with an action name and reports a state string such as "empty",
 * "filled", "different", "waiting" or "elsewhere", and the C++ side acts on that state. fillEditor
 * navigates to the form and polls with "focus" until the editor settles. It then clicks at the
 * point the script returned, types the answer line by line, and polls with "inspect" until the
 * editor holds exactly the answer. inspectEditor is the only bridge to the script; it also serves
 * the "submit" and "receipt" actions.
 */
#include "publish/mobile_publish.hpp"

namespace tovel::publishing {

std::string formPath(std::string_view dir, std::string_view id) {
  // The suffix must stay exactly "/answer": in "receipt" mode the script strips the last 7
  // characters of this path to get the question page. For example, dir "11" and id "42" give
  // "/qna/dirs/11/docs/42/answer", and the question page is "/qna/dirs/11/docs/42".
  return "/qna/dirs/" + std::string(dir) + "/docs/" + std::string(id) + "/answer";
}

// The script is built on the first call as a function-local static and returned by reference. The
// mobile host is spliced between two raw-string pieces, so the script reports "elsewhere" on any
// other host or on plain http before it touches the page.
const std::string& editorScript() {
  // Text is compared after NFC normalisation, removal of zero-width spaces and BOMs, and
  // collapsing of white space, so "a\n\n b " matches the draft "a b". "receipt" looks for a
  // matching answer body on the question page. The other actions find the editor in the wrapper or
  // in same-origin frames. "submit" clicks the register button only when the point at its centre
  // hits the button. "focus" on an empty editor adds x and y in top-document coordinates, shifted
  // by the frame's position and border.
  static const std::string script = R"JS(function (path, draft, action) {
  if (location.protocol !== 'https:' || location.host !== ')JS" + std::string(naverHosts::mobile) + R"JS(') return { state: 'elsewhere' };
  const norm = (text) => String(text ?? '').normalize('NFC').replace(/[\u200B\uFEFF]/g, '').replace(/\s+/g, ' ').trim();
  const want = norm(draft);
  const here = location.pathname.replace(/\/$/, '');
  if (action === 'receipt') {
    if (here !== path.slice(0, -7) || location.search) return { state: 'waiting' };
    const items = document.querySelectorAll('[id^="answer_"], [class*="QnaEnd_endAnswerItem__"]');
    for (const item of items) {
      const bodies = item.querySelectorAll('.se-main-container, [class*="AnswerContent_content__"], [class*="AnswerText_content__"]');
      for (const body of bodies) if (norm(body.innerText) === want) return { state: 'posted' };
    }
    return { state: 'waiting' };
  }
  if (here !== path || location.search) return { state: 'elsewhere' };
  const wrap = document.querySelector('[class*="AnswerEnd_editorWrap__"]');
  if (!wrap) return { state: 'waiting' };
  const visible = (el) => { const box = el.getBoundingClientRect(); return box.width > 0 && box.height > 0; };
  const roots = [{ root: wrap, frame: null }];
  for (const frame of wrap.querySelectorAll('iframe, frame')) {
    try {
      const body = frame.contentDocument && frame.contentDocument.body;
      if (body) roots.push({ root: body, frame });
    } catch (e) { /* another origin */ }
  }
  let editor = null, text = '', frame = null;
  for (const { root, frame: owner } of roots) {
    const paragraphs = [...root.querySelectorAll('.se-component.se-text .se-text-paragraph, .se-section-text .se-text-paragraph')].filter(visible);
    if (paragraphs.length) {
      text = paragraphs.map((p) => {
        const copy = p.cloneNode(true);
        for (const hidden of copy.querySelectorAll('[class*="placeholder"], [aria-hidden="true"]')) hidden.remove();
        return copy.textContent;
      }).join('\n');
      editor = paragraphs[0];
      frame = owner;
      break;
    }
    const field = [...root.querySelectorAll('[contenteditable="true"], textarea')].find((el) =>
      visible(el) && !el.disabled && !el.readOnly && !el.closest('[class*="toolbar"]') && el.getAttribute('aria-hidden') !== 'true');
    if (field) {
      text = field.tagName === 'TEXTAREA' ? field.value : field.innerText;
      editor = field;
      frame = owner;
      break;
    }
  }
  if (!editor) return { state: 'waiting' };
  text = norm(text);
  if (action === 'submit') {
    if (text !== want) return { state: 'different' };
    const buttons = [...document.querySelectorAll('button[class*="AnswerEnd_buttonSubmit__"], [class*="AnswerEnd_answerButtons__"] button')];
    const button = buttons.find((b) => visible(b) && !b.disabled && b.getAttribute('aria-disabled') !== 'true' &&
      ['등록', '답변 등록'].includes((b.textContent || '').trim()));
    if (!button) return { state: 'noButton' };
    button.scrollIntoView({ block: 'center', inline: 'center' });
    const box = button.getBoundingClientRect();
    const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    if (!top || (top !== button && !button.contains(top))) return { state: 'blocked' };
    button.click();
    return { state: 'sent' };
  }
  if (text === want) return { state: 'filled' };
  if (text) return { state: 'different' };
  if (action !== 'focus') return { state: 'empty' };
  editor.scrollIntoView({ block: 'center', inline: 'nearest' });
  const box = editor.getBoundingClientRect();
  let x = box.left + Math.max(1, Math.min(12, box.width / 2));
  let y = box.top + box.height / 2;
  if (frame) {
    const outer = frame.getBoundingClientRect();
    const style = getComputedStyle(frame);
    x += outer.left + (parseFloat(style.borderLeftWidth) || 0);
    y += outer.top + (parseFloat(style.borderTopWidth) || 0);
  }
  return { state: 'empty', x, y };
})JS";
  return script;
}

Result<editorState> inspectEditor(const tab& form, const std::string& path, const std::string& answer,
                                  std::string_view action) {
  // The three arguments go in as a JSON array spread into the call. Path, answer and action
  // therefore reach the script as escaped JS string literals, not as pasted code, even when the
  // answer holds quotes or newlines.
  std::string expression =
      "(" + editorScript() + ")(..." + Json::array({path, answer, std::string(action)}).dump() + ")";
  auto value = cdp::evaluate(form.ctx, form.session, expression);
  if (!value.ok()) return value.error();
  // Every return in the script is an object, so any other value is treated as an error rather than
  // as a state.
  if (!value->is_object()) return makeError("evaluation", "the page check gave no state");
  editorState state;
  // An absent state reads as an empty string, which matches none of the states the callers here
  // look for.
  state.State = value->value("state", std::string());
  // Only "focus" on an empty editor returns coordinates; otherwise X and Y stay 0.
  if (auto x = value->find("x"); x != value->end() && x->is_number()) state.X = x->get<double>();
  if (auto y = value->find("y"); y != value->end() && y->is_number()) state.Y = y->get<double>();
  return state;
}

namespace {

// Sends one DevTools command on the tab's session and keeps only success or failure, discarding
// the reply.
Status dispatch(const tab& form, std::string_view method, Json params) {
  auto done = form.session.connection->call(form.ctx, method, std::move(params), form.session.sessionId);
  if (!done.ok()) return done.error();
  return Status::success();
}

Status pressEnter(const tab& form) {
  // The keyDown carries text "\r", so the editor gets a paragraph break as if the key were typed.
  // Code 13 is the Enter virtual key.
  Json down{{"type", "keyDown"}, {"key", "Enter"}, {"code", "Enter"}, {"windowsVirtualKeyCode", 13},
            {"nativeVirtualKeyCode", 13}, {"text", "\r"}, {"unmodifiedText", "\r"}};
  if (auto sent = dispatch(form, "Input.dispatchKeyEvent", down); !sent.ok()) return sent;
  Json up{{"type", "keyUp"}, {"key", "Enter"}, {"code", "Enter"}, {"windowsVirtualKeyCode", 13},
          {"nativeVirtualKeyCode", 13}};
  return dispatch(form, "Input.dispatchKeyEvent", up);
}

}  // namespace

Status fillEditor(const tab& form, const std::string& path, const std::string& answer) {
  const std::string address = "https://" + std::string(naverHosts::mobile) + path;
  if (auto loaded = cdp::navigate(form.ctx, form.session, address); !loaded.ok()) return loaded;
  if (auto front = cdp::bringToFront(form.ctx, form.session); !front.ok()) return front;

  editorState point;
  // Polls every 350 ms. "waiting", "elsewhere" and evaluation errors simply retry, so the loop
  // ends only on "filled", "different" or "empty", or when pause fails because the tab's time
  // limit ran out.
  for (;;) {
    auto state = inspectEditor(form, path, answer, "focus");
    if (state.ok() && state->State == "filled") return Status::success();
    // Existing text that is not the answer is never cleared; the user has to resolve it in the
    // form.
    if (state.ok() && state->State == "different")
      return makeError("different", "작성창에 다른 내용이 있어 덮어쓰지 않았어요. 해당 질문의 임시 답변을 확인해 주세요.");
    if (state.ok() && state->State == "empty") {
      point = *state;
      break;
    }
    if (!pause(form.ctx, std::chrono::milliseconds(350)).ok())
      return makeError("form", "답변 작성창을 열 수 없어요. 질문 마감 여부와 네이버 창의 안내를 확인해 주세요.");
  }

  // A press and release at the script's point places the caret. The point is 1 to 12 px inside the
  // editor's left edge: a 300 px wide editor at left 20 gives x = 20 + min(12, 150) = 32.
  for (const char* type : {"mousePressed", "mouseReleased"}) {
    Json click{{"type", type}, {"x", point.X}, {"y", point.Y}, {"button", "left"}, {"clickCount", 1}};
    if (auto clicked = dispatch(form, "Input.dispatchMouseEvent", click); !clicked.ok()) return clicked;
  }

  std::string text;
  // CRLF pairs fold to LF, so "a\r\nb" becomes "a\nb"; a lone "\r" is kept as it is.
  for (std::size_t i = 0; i < answer.size(); ++i) {
    if (answer[i] == '\r' && i + 1 < answer.size() && answer[i + 1] == '\n') continue;
    text += answer[i];
  }
  std::size_t start = 0;
  // Every line after the first is preceded by an Enter press, and empty lines still cost their
  // Enter. "a\n\nb" therefore sends: insert "a", Enter, Enter, insert "b".
  for (bool first = true;; first = false) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!first)
      if (auto pressed = pressEnter(form); !pressed.ok()) return pressed;
    if (!line.empty())
      if (auto typed = dispatch(form, "Input.insertText", Json{{"text", line}}); !typed.ok()) return typed;
    if (end == std::string::npos) break;
    start = end + 1;
  }

  // The editor may update after the input events, so the check runs up to 12 times, 200 ms apart
  // (about 2.4 s). Only "filled" counts as success; anything else stops before the answer is
  // submitted.
  for (int attempt = 0; attempt < 12; ++attempt) {
    auto state = inspectEditor(form, path, answer, "inspect");
    if (state.ok() && state->State == "filled") return Status::success();
    if (!pause(form.ctx, std::chrono::milliseconds(200)).ok()) break;
  }
  return makeError("form", "작성창 본문이 선택한 답변과 일치하는지 확인하지 못해 등록을 멈췄어요.");
}

}  // namespace tovel::publishing
