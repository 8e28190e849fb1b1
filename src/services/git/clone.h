// Cloning a Git repository into the first free folder of a parent folder,
// with the system's `git` program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The folder of the data directory that clones go to by default, and the name
// used when a URL yields none.
inline constexpr const char* kClonedReposFolder = "cloned_repos";
inline constexpr const char* kFallbackRepoName = "cloned-repo";

inline constexpr const char* kEmptyCloneUrlText = "Git 仓库 URL 不能为空。";
inline constexpr const char* kGitMissingText =
    "系统未检测到 git 命令，请先安装 Git 并配置到系统环境变量 PATH 中。";

struct CloneDestination {
  std::string repo_name;
  std::filesystem::path path;
};

struct ClonedRepository {
  std::string source_path;
  std::string project_name;
};

// The current data directory's "cloned_repos" folder, created with any
// missing ancestors. Fails with AppError::Io.
std::filesystem::path default_clone_parent_dir();

// The repository name a (trimmed) URL gives: trailing '/' removed, one ".git"
// suffix removed, the last piece after '/' or ':', trimmed; "cloned-repo"
// when that is empty.
std::string repo_name_from_url(std::string_view url);

// Refuses, with an AppError message, a URL that git could mistake for an
// option, that holds control characters, or that is not one of https://,
// http://, ssh://, file:// or user@host:path. `url` is already trimmed.
void check_clone_url(std::string_view url);
// The same checks for a branch name and a parent folder (both trimmed).
void check_clone_branch(std::string_view branch);
void check_clone_folder(std::string_view folder);

// True when nothing at all stands at `path` (not even a dangling link). An
// existing folder, even an empty one, is never reused.
bool is_free_clone_destination(const std::filesystem::path& path);

// The name taken from `url` and the first free folder among parent/name,
// parent/name_1, parent/name_2, ... The parent is `parent` trimmed when it is
// given and not blank (used as it is, not created), else the default parent
// folder. Creates nothing else.
CloneDestination resolve_clone_destination(std::string_view url,
                                           const std::optional<std::string>& parent);

// The arguments of "git clone" for a destination.
std::vector<std::string> git_clone_arguments(const std::string& url,
                                             const std::filesystem::path& destination,
                                             const std::optional<std::string>& branch,
                                             std::optional<uint32_t> depth);

// Clones `url` into the first free folder of `target_dir` (or of the default
// parent folder). The destination folder is claimed by creating it, so two
// processes never share one, and it is removed again when the clone fails.
// Blocks until git ends.
ClonedRepository run_git_clone(const std::string& url, const std::optional<std::string>& target_dir,
                               const std::optional<std::string>& branch,
                               std::optional<uint32_t> depth);

}  // namespace qv
