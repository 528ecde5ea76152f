#pragma once
// JSON on the wire. Reading is lenient about member names: a member is looked
// up by its exact name first, then without regard to ASCII letter case;
// unknown members are ignored and missing ones leave the field as it was (its
// zero value). Types are strict: a member of the wrong type fails the decode.
// Writing escapes "<", ">", "&", U+2028 and U+2029 so a reply can never be
// read as markup.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace tovel {

using Json = nlohmann::json;

// Parses one JSON value; trailing non-space text is an error.
Result<Json> parseJson(std::string_view text);

// The member named `name` of `object`: exact match first, then case-insensitive.
// Null when `object` is not an object or has no such member.
const Json* jsonMember(const Json& object, std::string_view name);

// Reads the members of one object into fields, remembering the first failure.
//   JsonFields in(json);
//   in.read("query", request.query);
//   if (!in.ok()) ...
class JsonFields {
 public:
  explicit JsonFields(const Json& object);

  void read(std::string_view name, std::string& out);
  void read(std::string_view name, bool& out);
  void read(std::string_view name, std::int64_t& out);
  void read(std::string_view name, int& out);
  void read(std::string_view name, double& out);
  void read(std::string_view name, std::vector<std::string>& out);
  // The raw member, or null when missing (or when JSON null).
  const Json* raw(std::string_view name) const;

  bool ok() const { return ok_; }

 private:
  const Json* find(std::string_view name);
  const Json& object_;
  bool ok_;
};

// Serialises `value` compactly with the reply escaping, without a line feed.
std::string writeJson(const Json& value);

}  // namespace tovel
