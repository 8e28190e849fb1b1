// Fields of the book's own records (outline, glossary, project map) as the
// knowledge index reads them: leniently, each field taken only when it has the
// expected JSON type, and a file that is missing or malformed read as holding
// nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace qv::loose_json {

// The text `key` of an object; nothing for another type or another value.
std::optional<std::string> text(const Json& object, const char* key);
// A whole JSON number from 0 up.
std::optional<uint64_t> whole(const Json& object, const char* key);
// The texts of the array `key`, in order; other elements are skipped.
std::vector<std::string> texts(const Json& object, const char* key);
// The array `key` of the object in the JSON file, or an empty array when the
// file cannot be read or parsed or holds no such array.
Json array_in_file(const std::filesystem::path& file, const char* key);

}  // namespace qv::loose_json
