/*
 * Checks the JSON type of a value before converting it, so a missing key or another type yields
 * nothing or an empty list instead of an exception.
 */
#include "services/knowledge/loose_json.h"

#include "common/app_error.h"

namespace qv::loose_json {

std::optional<std::string> text(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it != object.end() && it->is_string()) return it->get<std::string>();
  return std::nullopt;
}

std::optional<uint64_t> whole(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  // Covers whole numbers held as signed: -1 gives nothing, and so does 3.0, which is a
  // floating-point number.
  if (it->is_number_integer() && it->get<int64_t>() >= 0) {
    return static_cast<uint64_t>(it->get<int64_t>());
  }
  return std::nullopt;
}

std::vector<std::string> texts(const Json& object, const char* key) {
  std::vector<std::string> out;
  if (!object.is_object()) return out;
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return out;
  for (const Json& e : *it) {
    if (e.is_string()) out.push_back(e.get<std::string>());
  }
  return out;
}

// The caller cannot tell a broken file from one without the array. Exceptions other than AppError
// still pass through.
Json array_in_file(const std::filesystem::path& file, const char* key) {
  try {
    Json value = read_json_file(file);
    if (value.is_object()) {
      auto it = value.find(key);
      if (it != value.end() && it->is_array()) return std::move(*it);
    }
  } catch (const AppError&) {
  }
  return Json::array();
}

}  // namespace qv::loose_json
