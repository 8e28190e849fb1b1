/*
 * Reads a book's JSON records as objects and writes them back, turning null into an empty object
 * and refusing other kinds of value.
 */
#include "services/books/book_records.h"

#include <system_error>

#include "common/app_error.h"
#include "common/fs_io.h"

namespace qv {

namespace fs = std::filesystem;

Json read_record(const fs::path& file) {
  Json value = read_json_file(file);
  if (value.is_null()) return Json::object();
  if (!value.is_object()) {
    throw AppError::message("JSON file " + file.string() + " does not hold an object");
  }
  return value;
}

std::optional<Json> read_record_if_present(const fs::path& file) {
  std::error_code ec;
  // The link itself is examined, so a link without a target is not taken for a missing file and
  // goes on to the read.
  if (fs::symlink_status(file, ec).type() == fs::file_type::not_found) return std::nullopt;
  if (json_file_body(read_file_utf8(file)).empty()) return std::nullopt;
  return read_record(file);
}

void write_record(const fs::path& file, const Json& value) {
  write_json_pretty(file, value);
}

}  // namespace qv
