// The JSON records of a book folder ("meta.json", "outline.json",
// "glossary.json", "state.json") as the book commands read and rewrite them:
// generic JSON values, never fixed structures, so that keys the host does not
// know survive a rewrite (objects come out with their keys sorted, numbers
// keep their kinds). Every write goes through the atomic writer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/json.h"

namespace qv {

// Reads a record that must hold an object to take the keys a command sets.
// Fails with the errors of read_json_file; a record holding null reads as an
// empty object, one holding another kind of value fails with
// "JSON file {} does not hold an object" (and is left as it is).
Json read_record(const std::filesystem::path& file);

// The same for a record that may be absent: a missing or blank file gives
// nothing, while a file that exists but cannot be read or parsed fails, so
// that it is never replaced by a fresh record.
std::optional<Json> read_record_if_present(const std::filesystem::path& file);

// Writes a record with write_json_pretty (two spaces, sorted keys, no final
// newline) through the atomic writer.
void write_record(const std::filesystem::path& file, const Json& value);

}  // namespace qv
