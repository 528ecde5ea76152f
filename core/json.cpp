/*
 * Parses JSON text, decodes its members into typed fields, and serialises replies. JsonFields
 * finds members through jsonMember and skips JSON null. Each read overload either assigns its
 * output or clears the shared ok_ flag, which then stays cleared for every later read. writeJson
 * dumps a value, then rewrites the few characters that could end a markup or script context.
 */
#include "core/json.hpp"

#include <cmath>
#include <limits>

#include "core/ascii.hpp"

namespace tovel {

Result<Json> parseJson(std::string_view text) {
  // With exceptions off, a syntax error or trailing text yields a discarded value instead of
  // throwing.
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return makeError("json", "invalid JSON");
  return value;
}

const Json* jsonMember(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  // The exact lookup runs first, so a member spelled exactly wins over one that differs only in
  // case. The scan then returns the first case-folded match in the object's iteration order.
  auto exact = object.find(std::string(name));
  if (exact != object.end()) return &*exact;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (equalFoldASCII(it.key(), name)) return &it.value();
  }
  return nullptr;
}

// A JSON null starts out ok, and every read leaves its field alone, because jsonMember finds
// nothing in a non-object.
JsonFields::JsonFields(const Json& object) : object_(object), ok_(object.is_object() || object.is_null()) {}

const Json* JsonFields::find(std::string_view name) {
  const Json* member = jsonMember(object_, name);
  if (member && member->is_null()) return nullptr;  // null leaves the field alone
  return member;
}

const Json* JsonFields::raw(std::string_view name) const {
  const Json* member = jsonMember(object_, name);
  if (member && member->is_null()) return nullptr;
  return member;
}

void JsonFields::read(std::string_view name, std::string& out) {
  if (const Json* m = find(name)) {
    if (m->is_string()) out = m->get<std::string>();
    else ok_ = false;
  }
}

void JsonFields::read(std::string_view name, bool& out) {
  if (const Json* m = find(name)) {
    if (m->is_boolean()) out = m->get<bool>();
    else ok_ = false;
  }
}

void JsonFields::read(std::string_view name, std::int64_t& out) {
  if (const Json* m = find(name)) {
    if (m->is_number_integer()) {
      out = m->get<std::int64_t>();
    } else if (m->is_number_float()) {
      // A whole number written as a float (1e3) is accepted; a fraction is not.
      double d = m->get<double>();
      // The bound keeps the cast inside the int64 range: 1e3 gives 1000, while 1.5 or 1e19 clears
      // ok_.
      if (std::floor(d) == d && std::fabs(d) < 9.2e18) out = static_cast<std::int64_t>(d);
      else ok_ = false;
    } else {
      ok_ = false;
    }
  }
}

void JsonFields::read(std::string_view name, int& out) {
  // Starting from the current value means a missing member leaves it unchanged. Checking `before`
  // stops this read from writing out after an earlier failure. Example: 3000000000 passes the
  // int64 read but does not fit an int, so ok_ is cleared and out keeps its value.
  std::int64_t wide = out;
  bool before = ok_;
  read(name, wide);
  if (ok_ && (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())) ok_ = false;
  if (ok_ && before) out = static_cast<int>(wide);
}

void JsonFields::read(std::string_view name, double& out) {
  if (const Json* m = find(name)) {
    if (m->is_number()) out = m->get<double>();
    else ok_ = false;
  }
}

void JsonFields::read(std::string_view name, std::vector<std::string>& out) {
  if (const Json* m = find(name)) {
    if (!m->is_array()) {
      ok_ = false;
      return;
    }
    // The items are collected apart, so out is untouched when any element is not a string.
    std::vector<std::string> items;
    for (const auto& item : *m) {
      if (!item.is_string()) {
        ok_ = false;
        return;
      }
      items.push_back(item.get<std::string>());
    }
    out = std::move(items);
  }
}

std::string writeJson(const Json& value) {
  // Invalid UTF-8 in a string is replaced rather than failing the reply.
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size() + 16);
  // ensure_ascii is off in dump, so U+2028 and U+2029 arrive as their three raw UTF-8 bytes, which
  // are matched below; i += 2 then skips the two trailing bytes.
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // These characters only ever occur inside strings, so plain replacement is safe.
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
             (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace tovel
