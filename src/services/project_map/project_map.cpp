/*
 * Turns project maps into JSON text and back, with one field list per record serving both
 * directions. Reading goes from text to a JSON value and then recursively through the `read_value`
 * overloads, where a record picks its object or array reader and hands it to `Record<T>::visit`.
 * Writing takes the same route through `write_value`, which emits the object form. Faults travel
 * up as RecordError and end the whole read; the file reader turns them into an empty result.
 * Nothing is shared between calls, so each reader or writer object serves a single record or text.
 */
#include "services/project_map/project_map.h"

#include <concepts>
#include <limits>
#include <type_traits>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "common/json_record.h"
#include "common/text.h"

namespace qv {
namespace {

// Each record lists its fields once, in declared order, through `visit`; the
// two readers and the writer walk that one list. `min_elements` is how short
// the array form may be (the fields after it are optional and may be left
// off).
template <class T>
struct Record;

// Passed with a learning step's `reason`: written as null when it holds
// nothing, where every other optional field is left out.
constexpr bool kNullWhenAbsent = true;

// The array form may stop after `key`: ["k"] reads with `titles` empty, while [] is refused with
// length 0.
template <>
struct Record<MapText> {
  static constexpr const char* name = "MapText";
  static constexpr size_t fields = 2, min_elements = 1;
  // `R` is deduced as the plain record when reading and as the const record when writing, which is
  // how one list serves both.
  template <class R, class V>
  static void visit(R& r, V& v) {
    v("key", r.key);
    v("titles", r.titles);
  }
};

template <>
struct Record<ProjectMapOverview> {
  static constexpr const char* name = "ProjectMapOverview";
  // `fields` must equal the number of `v` calls, and `min_elements` must reach at least the last
  // required field. Here `techStack` is sixth, so the two optional texts before it need a null in
  // the array form.
  static constexpr size_t fields = 8, min_elements = 6;
  template <class R, class V>
  static void visit(R& r, V& v) {
    v("projectName", r.project_name);
    v("bookTitle", r.book_title);
    v("summary", r.summary);
    v("oneLiner", r.one_liner);
    v("problemSolved", r.problem_solved);
    v("techStack", r.tech_stack);
    v("projectNameMessage", r.project_name_message);
    v("bookTitleMessage", r.book_title_message);
  }
};

template <>
struct Record<ProjectMapLayer> {
  static constexpr const char* name = "ProjectMapLayer";
  static constexpr size_t fields = 4, min_elements = 4;
  template <class R, class V>
  static void visit(R& r, V& v) {
    v("id", r.id);
    v("name", r.name);
    v("description", r.description);
    v("moduleIds", r.module_ids);
  }
};

template <>
struct Record<ProjectMapModule> {
  static constexpr const char* name = "ProjectMapModule";
  // `order`, the ninth field, is required, so an array has to reach it and only the two message
  // fields may be left off.
  static constexpr size_t fields = 11, min_elements = 9;
  template <class R, class V>
  static void visit(R& r, V& v) {
    v("id", r.id);
    v("title", r.title);
    v("summary", r.summary);
    v("coreFocus", r.core_focus);
    v("whyExists", r.why_exists);
    v("keyTakeaway", r.key_takeaway);
    v("keyFiles", r.key_files);
    v("dependsOn", r.depends_on);
    v("order", r.order);
    v("titleMessage", r.title_message);
    v("coreFocusMessage", r.core_focus_message);
  }
};

template <>
struct Record<LearningStepQuiz> {
  static constexpr const char* name = "LearningStepQuiz";
  static constexpr size_t fields = 3, min_elements = 2;
  template <class R, class V>
  static void visit(R& r, V& v) {
    v("question", r.question);
    v("answer", r.answer);
    v("options", r.options);
  }
};

template <>
struct Record<ProjectMapLearningStep> {
  static constexpr const char* name = "ProjectMapLearningStep";
  // Only the first three fields are required, yet an array must run through `chapterId`, the
  // eighth. Seven elements are refused; eight leave everything from `estimatedMinutes` on empty.
  static constexpr size_t fields = 20, min_elements = 8;
  template <class R, class V>
  static void visit(R& r, V& v) {
    v("id", r.id);
    v("title", r.title);
    v("kind", r.kind);
    // The readers ignore this third argument; only the writer acts on it.
    v("reason", r.reason, kNullWhenAbsent);
    v("whyFirst", r.why_first);
    v("afterReading", r.after_reading);
    v("skipIf", r.skip_if);
    v("chapterId", r.chapter_id);
    v("estimatedMinutes", r.estimated_minutes);
    v("filePath", r.file_path);
    v("startLine", r.start_line);
    v("endLine", r.end_line);
    v("codeSnippet", r.code_snippet);
    v("goals", r.goals);
    v("explanations", r.explanations);
    v("keyConcepts", r.key_concepts);
    v("quiz", r.quiz);
    v("nextPreview", r.next_preview);
    v("titleMessage", r.title_message);
    v("reasonMessage", r.reason_message);
  }
};

template <>
struct Record<ConceptDistributionEntry> {
  static constexpr const char* name = "ConceptDistributionEntry";
  static constexpr size_t fields = 4, min_elements = 3;
  template <class R, class V>
  static void visit(R& r, V& v) {
    v("term", r.term);
    v("chapterId", r.chapter_id);
    v("chapterTitle", r.chapter_title);
    v("chapterTitleMessage", r.chapter_title_message);
  }
};

template <>
struct Record<KeyFunctionEntry> {
  static constexpr const char* name = "KeyFunctionEntry";
  // `significance` may be missing from an object, but the array form needs all eight elements,
  // with null standing for no value.
  static constexpr size_t fields = 8, min_elements = 8;
  template <class R, class V>
  static void visit(R& r, V& v) {
    v("name", r.name);
    v("kind", r.kind);
    v("filePath", r.file_path);
    v("startLine", r.start_line);
    v("endLine", r.end_line);
    v("chapterIds", r.chapter_ids);
    v("factCount", r.fact_count);
    v("significance", r.significance);
  }
};

template <>
struct Record<ProjectMapDiagrams> {
  static constexpr const char* name = "ProjectMapDiagrams";
  static constexpr size_t fields = 4, min_elements = 4;
  template <class R, class V>
  static void visit(R& r, V& v) {
    v("architectureLayers", r.architecture_layers);
    v("moduleDependencies", r.module_dependencies);
    v("dataFlow", r.data_flow);
    v("learningPath", r.learning_path);
  }
};

template <>
struct Record<ProjectMap> {
  static constexpr const char* name = "ProjectMap";
  // All twelve positions must be filled in the array form, so the optional third to fifth fields
  // are given as null there.
  static constexpr size_t fields = 12, min_elements = 12;
  template <class R, class V>
  static void visit(R& r, V& v) {
    v("version", r.version);
    v("builtAt", r.built_at);
    v("mapSource", r.map_source);
    v("promptVersion", r.prompt_version);
    v("language", r.language);
    v("overview", r.overview);
    v("layers", r.layers);
    v("modules", r.modules);
    v("learningPath", r.learning_path);
    v("conceptDistribution", r.concept_distribution);
    v("keyFunctions", r.key_functions);
    v("diagrams", r.diagrams);
  }
};

// True only for types with a `Record` specialisation. The primary template is declared but not
// defined, so for a string or a vector the expression is invalid and the concept is false, which
// keeps the record overloads away from them.
template <class T>
concept IsRecord = requires {
  Record<T>::name;
};

// Lets the field visitors choose at compile time between a field that may be absent and one that
// may not.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// ------------------------------------------------------------------ reading

RecordError invalid_length(size_t found, const std::string& expected) {
  return RecordError{"invalid length " + std::to_string(found) + ", expected " + expected};
}

// Declared before the vector and optional overloads, because their calls for nested records find
// only the functions already visible there.
template <IsRecord T>
void read_value(const Json& v, T& out);

void read_value(const Json& v, std::string& out) {
  if (!v.is_string()) throw record_type_error(v, "a string");
  out = v.get<std::string>();
}

// A count: only a JSON integer without sign, fraction or exponent, at most
// 4294967295. The value's kind comes from its lexeme, so 1.0 and 1e3 are
// floating point and -0 is a signed integer.
void read_value(const Json& v, uint32_t& out) {
  if (v.is_number_unsigned()) {
    // Read at 64 bits before the range check: 4294967296 is refused here, where a direct 32-bit
    // conversion would wrap it to 0.
    uint64_t n = v.get<uint64_t>();
    if (n > std::numeric_limits<uint32_t>::max()) {
      throw RecordError{"invalid value: integer `" + std::to_string(n) + "`, expected u32"};
    }
    out = static_cast<uint32_t>(n);
    return;
  }
  // An integer that gets this far carries a sign, so -5 is refused with its own value in the
  // message.
  if (v.is_number_integer()) {
    throw RecordError{"invalid value: integer `" + std::to_string(v.get<int64_t>()) +
                      "`, expected u32"};
  }
  throw record_type_error(v, "u32");
}

// Items are read straight into their new slots, in JSON order. One bad item throws and so refuses
// the whole list.
template <class T>
void read_value(const Json& v, std::vector<T>& out) {
  if (!v.is_array()) throw record_type_error(v, "a sequence");
  out.clear();
  out.reserve(v.size());
  for (const Json& item : v) read_value(item, out.emplace_back());
}

// A null and an absent key both end as an empty optional, so after reading the two can't be told
// apart.
template <class T>
void read_value(const Json& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return;
  }
  read_value(v, out.emplace());
}

// Reads the object form: every known key first (a value of the wrong kind
// fails at once), then the first required field that was not met, in declared
// order.
class ObjectFields {
 public:
  explicit ObjectFields(const Json& object) : object_(object) {}
  template <class T>
  void operator()(const char* key, T& field, bool = false) {
    auto it = object_.find(key);
    if (it == object_.end()) {
      if constexpr (IsOptional<T>::value) {
        field.reset();
      } else if (!missing_) {
        // Noted rather than thrown, so later fields are still checked: a layer given as {"name":
        // 5} fails on the type of `name`, not on the missing `id`. The pointer stays valid because
        // keys are string literals.
        missing_ = key;
      }
      return;
    }
    // null for a required field fails as a value of the wrong kind.
    read_value(*it, field);
  }
  // Has to run after `visit`; without it a missing required field would silently keep its default
  // value.
  void finish() const {
    if (missing_) throw RecordError{std::string("missing field `") + missing_ + "`"};
  }

 private:
  const Json& object_;
  const char* missing_ = nullptr;
};

// Reads the array form: one element per field in declared order.
template <class T>
class ArrayFields {
 public:
  explicit ArrayFields(const Json& array) : array_(array) {}
  template <class F>
  void operator()(const char*, F& field, bool = false) {
    // The position advances for every field, present or not, so the order of the `v` calls defines
    // the array format. Reordering them changes what stored arrays mean.
    size_t i = next_++;
    if (i < array_.size()) {
      read_value(array_[i], field);
      return;
    }
    // A module array of eight elements fails at index 8, `order`, with "invalid length 8, expected
    // struct ProjectMapModule with 11 elements".
    if (i < Record<T>::min_elements) {
      throw invalid_length(array_.size(), std::string("struct ") + Record<T>::name + " with " +
                                              std::to_string(Record<T>::fields) + " elements");
    }
    // Only optional fields should get here. A required field placed beyond `min_elements` would
    // pass unread and keep its default.
    if constexpr (IsOptional<F>::value) field.reset();
  }
  // Surplus elements are refused, unlike unknown keys of an object: three elements for a MapText
  // are one too many.
  void finish() const {
    if (array_.size() > Record<T>::fields) {
      throw invalid_length(array_.size(), "fewer elements in array");
    }
  }

 private:
  const Json& array_;
  size_t next_ = 0;
};

// The form is chosen anew for each record, so an object may hold records written as arrays and the
// other way round. Each record needs a fresh visitor, since the missing key and the position
// belong to it alone.
template <IsRecord T>
void read_value(const Json& v, T& out) {
  if (v.is_object()) {
    ObjectFields fields(v);
    Record<T>::visit(out, fields);
    fields.finish();
  } else if (v.is_array()) {
    ArrayFields<T> fields(v);
    Record<T>::visit(out, fields);
    fields.finish();
  } else {
    throw record_type_error(v, std::string("struct ") + Record<T>::name);
  }
}

// ------------------------------------------------------------------ writing

// Records are written member by member in declared order.
void write_value(JsonPrettyWriter& w, const std::string& text) {
  w.string(text);
}
void write_value(JsonPrettyWriter& w, uint32_t n) {
  w.number(n);
}
// Declared early for the same reason as its reading counterpart: the list overload below calls it
// for records.
template <IsRecord T>
void write_value(JsonPrettyWriter& w, const T& record);

// An empty list is still written, so a required list field keeps its key and the text can be read
// back.
template <class T>
void write_value(JsonPrettyWriter& w, const std::vector<T>& list) {
  w.begin_array();
  for (const T& item : list) write_value(w, item);
  w.end_array();
}

// Decides whether a field's key appears at all. A learning step without `reason` and `skipIf` gets
// a null `reason` and no `skipIf` key; both read back as empty.
class StreamFields {
 public:
  explicit StreamFields(JsonPrettyWriter& w) : w_(w) {}
  template <class T>
  void operator()(const char* key, const T& field, bool null_when_absent = false) {
    // The branch must be settled at compile time, because testing and dereferencing `field` would
    // not compile for a plain string or list.
    if constexpr (IsOptional<T>::value) {
      if (field) {
        w_.key(key);
        write_value(w_, *field);
      } else if (null_when_absent) {
        w_.key(key);
        w_.null();
      }
    } else {
      w_.key(key);
      write_value(w_, field);
    }
  }

 private:
  JsonPrettyWriter& w_;
};

// Always the object form, even for a map that was read from arrays.
template <IsRecord T>
void write_value(JsonPrettyWriter& w, const T& record) {
  w.begin_object();
  StreamFields fields(w);
  Record<T>::visit(record, fields);
  w.end_object();
}

// Both text forms come from this one walk and differ only in the writer's flag, so their keys and
// order can't drift apart.
std::string write_text(const ProjectMap& map, bool compact) {
  JsonPrettyWriter w(compact);
  write_value(w, map);
  return w.take();
}

}  // namespace

// The map is filled in a local, so a read that throws never hands a half-filled map to the caller.
ProjectMap read_project_map_value(const Json& value) {
  ProjectMap map;
  read_value(value, map);
  return map;
}

ProjectMap read_project_map_text(std::string_view text) {
  Json value;
  try {
    value = parse_json_record_text(text, kProjectMapMaxDepth);
  } catch (const JsonParseError& e) {
    // Parser faults are rethrown as RecordError, leaving callers a single type to catch for bad
    // syntax and bad content.
    throw RecordError{e.full()};
  }
  return read_project_map_value(value);
}

// An empty result has consequences in `write_built_project_map_text`, which moves a non-empty file
// aside when this can't read it. Stricter reading rules would therefore set aside files that were
// accepted before.
std::optional<ProjectMap> read_project_map_file(const std::filesystem::path& path) {
  std::string bytes;
  try {
    bytes = read_file_utf8(path);
  } catch (const AppError&) {
    return std::nullopt;
  }
  std::string_view text = bytes;
  // The mark is removed before trimming, so white space after it goes too. `text` is only a view,
  // so `bytes` must stay alive and unchanged until the read is done.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  text = trim_unicode(text);
  if (text.empty()) return std::nullopt;
  try {
    return read_project_map_text(text);
  } catch (const RecordError&) {
    return std::nullopt;
  }
}

std::string project_map_to_pretty_text(const ProjectMap& map) {
  return write_text(map, false);
}

std::string project_map_to_compact_text(const ProjectMap& map) {
  return write_text(map, true);
}

// The text is complete before the writer is called. Unlike `write_built_project_map`, this
// replaces whatever is at `path` without first checking whether it reads as a map.
void write_project_map_file(const std::filesystem::path& path, const ProjectMap& map) {
  write_file_atomic(path, project_map_to_pretty_text(map));
}

}  // namespace qv
