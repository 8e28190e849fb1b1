// The change radar: the most recent change that Git reports for a project
// folder (the working tree and the index against the last commit, or else the
// last commit itself), the files of it that belong to a topic, the code
// contexts its hunks name, and the fact markers of a book whose cited lines a
// hunk touches. Nothing is written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace qv {

struct ModifiedSymbol {
  std::string file_path;
  std::string symbol_name;
  std::string change_type = "modified";
  std::string line_range;
};

struct TouchedFact {
  std::string raw;  // "[FACT:{path}:{start}-{end}]", rebuilt
  std::string path;
  uint32_t start_line = 0;
  uint32_t end_line = 0;
  std::string chapter_title;
  std::string chapter_id;
  std::string status = "modified";
  std::string diff_hunk;
};

// How far Git answered.
enum class GitStatus { Ok, Missing, NotRepository, Failed };

// Which change was analysed.
enum class DiffScope { None, WorkingTree, LastCommit };

struct ChangeImpactReport {
  std::string topic;
  uint64_t total_changed_files = 0;
  std::vector<std::string> topic_changed_files;
  std::vector<ModifiedSymbol> modified_symbols;
  std::vector<TouchedFact> touched_facts;
  std::string diff_snippet;
  std::string summary;
  bool has_git = false;
  GitStatus git_status = GitStatus::Missing;
  std::string git_message;  // Git's own words when it failed
  DiffScope diff_scope = DiffScope::None;
  // A book's fact markers were read and compared with the hunks.
  bool facts_checked = false;
};

// Analyses `source_path` (which must be a folder: "源码目录不存在: {}"). With
// `book_dir` (a resolved book folder) its chapters' fact markers are examined.
ChangeImpactReport analyze_change_impact(const std::string& source_path, const std::string& topic,
                                         const std::vector<std::string>& key_files,
                                         const std::optional<std::filesystem::path>& book_dir);

// The reply, keys in declared order: topic, totalChangedFiles,
// topicChangedFiles, modifiedSymbols, touchedFacts, diffSnippet, summary,
// hasGit, then gitStatus ("ok", "missing", "notRepository", "failed"),
// gitMessage (only when Git failed), diffScope ("none", "workingTree",
// "lastCommit") and factsChecked.
nlohmann::ordered_json change_impact_report_to_json(const ChangeImpactReport& report);

}  // namespace qv
