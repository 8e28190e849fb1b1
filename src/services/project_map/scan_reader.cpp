/*
 * Rebuilds a scan record from JSON through a family of `read` overloads, where the C++ type of a
 * member picks the check and a mismatch throws RecordError. `read_scan_result` gives `read_record`
 * a visitor that names key and member in position order, so one list serves the object form and
 * the array form alike. Nested records and vectors go back through the same overloads. An
 * exception leaves no partial scan behind, since the record is a local until it is returned.
 */
#include "services/project_map/scan_reader.h"

#include <limits>
#include <optional>
#include <string>

#include "common/json_record.h"

namespace qv {
namespace {

void read(const Json& v, std::string& out) {
  if (!v.is_string()) throw record_type_error(v, "a string");
  out = v.get<std::string>();
}

void read(const Json& v, bool& out) {
  if (!v.is_boolean()) throw record_type_error(v, "a boolean");
  out = v.get<bool>();
}

// An unsigned count up to `max`: a negative integer or one above the range is
// an invalid value, a number with a fraction or exponent a wrong type.
uint64_t read_unsigned(const Json& v, uint64_t max, const char* expected) {
  if (v.is_number_unsigned()) {
    uint64_t n = v.get<uint64_t>();
    if (n <= max) return n;
    throw RecordError{"invalid value: integer `" + std::to_string(n) + "`, expected " + expected};
  }
  // The unsigned case has already returned or thrown, so a parsed number that gets here is
  // negative, such as -1.
  if (v.is_number_integer()) {
    throw RecordError{"invalid value: integer `" + std::to_string(v.get<int64_t>()) +
                      "`, expected " + expected};
  }
  throw record_type_error(v, expected);
}

void read(const Json& v, uint32_t& out) {
  out = static_cast<uint32_t>(read_unsigned(v, std::numeric_limits<uint32_t>::max(), "u32"));
}

void read(const Json& v, uint64_t& out) {
  out = read_unsigned(v, std::numeric_limits<uint64_t>::max(), "u64");
}

void read(const Json& v, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
  } else {
    // The empty string made by `emplace` gives the plain string overload something to fill; any
    // value but null must therefore be a string.
    read(v, out.emplace());
  }
}

// Declared ahead because `read_record` calls it for vector members: for a
// `std::vector<std::string>` a template finds only overloads declared before it.
template <class T>
void read(const Json& v, std::vector<T>& out);

// One record in object or array form. `fields` lists (key, member) pairs in
// position order through a visitor; the first `required` positions must be
// present.
template <class R, class Visit>
void read_record(const Json& v, R& out, const char* name, size_t count, size_t required,
                 Visit&& visit) {
  if (v.is_object()) {
    const char* missing = nullptr;
    size_t position = 0;
    visit(out, [&](const char* key, auto& field) {
      auto it = v.find(key);
      if (it != v.end()) {
        read(*it, field);
      } else if (position < required && !missing) {
        // Only the first missing key is kept, and it is reported after the visit. A wrong type in
        // a later field therefore wins over a missing earlier one.
        missing = key;
      }
      ++position;
    });
    if (missing) throw RecordError{std::string("missing field `") + missing + "`"};
    return;
  }
  if (!v.is_array()) throw record_type_error(v, (std::string("struct ") + name).c_str());
  size_t position = 0;
  visit(out, [&](const char*, auto& field) {
    size_t i = position++;
    // With 17 fields and 14 required, an array of 13 fails at i = 13, while one of 14 passes and
    // its last three members keep their defaults.
    if (i < v.size()) {
      read(v[i], field);
    } else if (i < required) {
      throw RecordError{"invalid length " + std::to_string(v.size()) + ", expected struct " + name +
                        " with " + std::to_string(count) + " elements"};
    }
  });
  // Checked last, so a wrong type among the known positions is reported before the surplus length.
  if (v.size() > count) {
    throw RecordError{"invalid length " + std::to_string(v.size()) +
                      ", expected fewer elements in array"};
  }
}

void read(const Json& v, LanguageStat& out) {
  read_record(v, out, "LanguageStat", 3, 3, [](LanguageStat& r, auto&& field) {
    field("language", r.language);
    field("fileCount", r.file_count);
    field("lineCount", r.line_count);
  });
}

void read(const Json& v, FileSummary& out) {
  read_record(v, out, "FileSummary", 3, 3, [](FileSummary& r, auto&& field) {
    field("path", r.path);
    field("lineCount", r.line_count);
    field("preview", r.preview);
  });
}

template <class T>
void read(const Json& v, std::vector<T>& out) {
  if (!v.is_array()) throw record_type_error(v, "a sequence");
  out.clear();
  out.reserve(v.size());
  for (const Json& item : v) read(item, out.emplace_back());
}

}  // namespace

ProjectScanResult read_scan_result(const Json& value) {
  ProjectScanResult scan;
  // The order of this list is the array format: moving a line changes what each position means.
  // New optional fields must come last, and both counts must follow the list.
  read_record(value, scan, "ProjectScanResult", 17, 14, [](ProjectScanResult& r, auto&& field) {
    field("projectName", r.project_name);
    field("sourcePath", r.source_path);
    field("sourceHash", r.source_hash);
    field("fileCount", r.file_count);
    field("totalLines", r.total_lines);
    field("languages", r.languages);
    field("techStack", r.tech_stack);
    field("coreModules", r.core_modules);
    field("entryFiles", r.entry_files);
    field("sourceFiles", r.source_files);
    field("directoryTree", r.directory_tree);
    field("dependencySummary", r.dependency_summary);
    field("coreFileSummaries", r.core_file_summaries);
    field("scannedAt", r.scanned_at);
    field("sourceFilesTotal", r.source_files_total);
    field("sourceFilesTruncated", r.source_files_truncated);
    field("scanWarning", r.scan_warning);
  });
  return scan;
}

}  // namespace qv
