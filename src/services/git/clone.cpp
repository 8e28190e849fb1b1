/*
 * Checks the inputs of a clone, chooses its folder and runs git. run_git_clone validates first,
 * then makes sure git is there, and only then claims a new folder for git to fill; when git fails,
 * that folder is removed and git's complaint is thrown. resolve_clone_destination goes through the
 * same checks and numbering to name a folder, but does not reserve it.
 */
#include "services/git/clone.h"

#include <errno.h>
#include <sys/stat.h>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "common/text.h"
#include "services/git/git.h"
#include "services/storage/data_dir.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

std::string trimmed(std::string_view text) {
  // Text that is not valid UTF-8 comes back byte for byte, without trimming.
  if (!is_valid_utf8(text)) return std::string(text);
  return std::string(trim_unicode(text));
}

// C0 controls, DEL and the C1 controls (U+0080 to U+009F).
bool has_control_characters(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // In UTF-8 the C1 controls are 0xC2 followed by 0x80 to 0x9F, so U+0085 is caught while
    // U+00A9, which is C2 A9, passes.
    if (c == 0xC2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// user@host:path, the short form of an SSH address: an '@' with something on
// both sides before the first ':', and no '/' before it.
bool is_scp_like(std::string_view url) {
  size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view user_host = url.substr(0, colon);
  if (user_host.find('/') != std::string_view::npos) return false;
  size_t at = user_host.rfind('@');
  return at != std::string_view::npos && at > 0 && at + 1 < user_host.size();
}

void check_common(std::string_view text, const char* dash_message, const char* control_message) {
  // Git takes an argument with a leading "-" for an option. Empty text passes; the callers decide
  // what it means.
  if (!text.empty() && text.front() == '-') throw AppError::message(dash_message);
  if (has_control_characters(text)) throw AppError::message(control_message);
}

// The destination of one clone: the first candidate folder that this call
// made itself. A folder that already exists, even an empty one, may be
// another process's clone about to start, so only a successful mkdir claims.
fs::path claim_destination(const fs::path& parent, const std::string& name) {
  // Tries "app", "app_1", "app_2" and so on. Only EEXIST moves on to the next name; another error,
  // such as a missing parent, would come back for each name and is thrown at once. The parent must
  // therefore exist already.
  for (uint64_t n = 0;; ++n) {
    fs::path candidate = n == 0 ? parent / name : parent / (name + "_" + std::to_string(n));
    if (::mkdir(candidate.c_str(), 0777) == 0) return candidate;
    if (errno != EEXIST) throw AppError::io_errno(errno);
  }
}

}  // namespace

fs::path default_clone_parent_dir() {
  fs::path dir = data_dir() / kClonedReposFolder;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw AppError::io(ec);
  return dir;
}

std::string repo_name_from_url(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  if (url.size() >= 4 && url.substr(url.size() - 4) == ".git") url.remove_suffix(4);
  size_t cut = url.find_last_of("/:");
  std::string_view last = cut == std::string_view::npos ? url : url.substr(cut + 1);
  std::string name = trimmed(last);
  if (name.empty()) return kFallbackRepoName;
  return name;
}

void check_clone_url(std::string_view url) {
  check_common(url, "Git 仓库 URL 不能以 \"-\" 开头。", "Git 仓库 URL 不能包含控制字符。");
  for (std::string_view scheme : {"https://", "http://", "ssh://", "file://"}) {
    if (ascii_istarts_with(url, scheme) && url.size() > scheme.size()) return;
  }
  if (is_scp_like(url)) return;
  throw AppError::message(
      "不支持的 Git 仓库 URL：仅支持 https://、http://、ssh://、file:// 或 user@host:path 形式。");
}

void check_clone_branch(std::string_view branch) {
  check_common(branch, "分支名不能以 \"-\" 开头。", "分支名不能包含控制字符。");
}

void check_clone_folder(std::string_view folder) {
  check_common(folder, "目标文件夹不能以 \"-\" 开头。", "目标文件夹不能包含控制字符。");
}

bool is_free_clone_destination(const fs::path& path) {
  struct stat st {};
  // lstat looks at a link itself, so one whose target is gone still counts as taken, as does a
  // path that cannot be examined.
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

namespace {

struct CloneTarget {
  std::string repo_name;
  fs::path parent;
};

// The name and the parent folder of a clone, with every input checked.
CloneTarget clone_target(std::string_view url, const std::optional<std::string>& parent) {
  std::string clean_url = trimmed(url);
  if (clean_url.empty()) throw AppError::message(kEmptyCloneUrlText);
  check_clone_url(clean_url);
  CloneTarget target;
  target.repo_name = repo_name_from_url(clean_url);
  // The name was cut behind the last slash and holds none, but these two would still mean the
  // parent folder itself or the one above it.
  if (target.repo_name == "." || target.repo_name == "..") {
    throw AppError::message("无法从 URL 得到可用的仓库名称：\"" + target.repo_name +
                            "\" 不能用作文件夹名。");
  }
  // A missing or blank parent means the default folder, which is created on the way.
  std::string clean_parent = parent ? trimmed(*parent) : std::string();
  if (!clean_parent.empty()) {
    check_clone_folder(clean_parent);
    target.parent = clean_parent;
  } else {
    target.parent = default_clone_parent_dir();
  }
  return target;
}

}  // namespace

CloneDestination resolve_clone_destination(std::string_view url,
                                           const std::optional<std::string>& parent) {
  CloneTarget target = clone_target(url, parent);
  // Unlike claim_destination this makes nothing, so another process may take the name before the
  // caller uses it.
  for (uint64_t n = 0;; ++n) {
    fs::path candidate = n == 0 ? target.parent / target.repo_name
                                : target.parent / (target.repo_name + "_" + std::to_string(n));
    if (is_free_clone_destination(candidate)) return {target.repo_name, candidate};
  }
}

std::vector<std::string> git_clone_arguments(const std::string& url, const fs::path& destination,
                                             const std::optional<std::string>& branch,
                                             std::optional<uint32_t> depth) {
  std::vector<std::string> args{"clone", "--progress"};
  // A depth of 0 counts as none and gives the full history. With depth 1 and branch "dev" the list
  // reads: clone --progress --depth 1 --branch dev --single-branch -- url folder.
  if (depth && *depth > 0) {
    args.push_back("--depth");
    args.push_back(std::to_string(*depth));
  }
  if (branch && !branch->empty()) {
    args.push_back("--branch");
    args.push_back(*branch);
    args.push_back("--single-branch");
  }
  // Whatever the URL and the folder say, git reads them as positions only.
  args.push_back("--");
  args.push_back(url);
  args.push_back(destination.string());
  return args;
}

ClonedRepository run_git_clone(const std::string& url, const std::optional<std::string>& target_dir,
                               const std::optional<std::string>& branch,
                               std::optional<uint32_t> depth) {
  std::string clean_url = trimmed(url);
  if (clean_url.empty()) throw AppError::message(kEmptyCloneUrlText);
  check_clone_url(clean_url);
  std::optional<std::string> clean_branch;
  if (branch) {
    std::string b = trimmed(*branch);
    if (!b.empty()) {
      check_clone_branch(b);
      clean_branch = std::move(b);
    }
  }
  // clone_target checks this again; done here, a bad folder is refused before git is started or
  // anything is created.
  if (target_dir) check_clone_folder(trimmed(*target_dir));

  if (!probe_git_version().available) throw AppError::message(kGitMissingText);

  CloneTarget target = clone_target(clean_url, target_dir);
  std::error_code ec;
  fs::create_directories(target.parent, ec);
  if (ec) throw AppError::io(ec);

  // Claimed as the last step before git runs, so the errors above leave no clone folder behind.
  // The two failure paths below must call remove_created before they throw.
  const fs::path destination = claim_destination(target.parent, target.repo_name);
  // Removed through descriptors, so a folder swapped for a link meanwhile
  // never leads the removal elsewhere.
  auto remove_created = [&] {
    try {
      UniqueFd parent = open_folder(destination.parent_path());
      remove_folder_tree_at(parent.get(), destination.filename().native());
    } catch (const AppError&) {
      // Left behind; the clone's own error is what the caller hears.
    }
  };

  ProcessResult result;
  try {
    // Git accepts an existing folder as the destination as long as it is empty, which the one just
    // made is.
    result = run_git(git_clone_arguments(clean_url, destination, clean_branch, depth));
  } catch (const SpawnError& e) {
    remove_created();
    throw AppError::message(std::string("执行 git clone 失败: ") + e.what());
  }
  if (result.exit_code == 0) {
    // The name stays without a number even when the folder got one: "app" may lie in "app_1".
    return {path_text(destination), target.repo_name};
  }
  // Git writes its progress to the same stream, so the text may hold progress lines ahead of the
  // error.
  std::string err = utf8_lossy(result.err);
  remove_created();
  throw AppError::message("Git 克隆失败 (退出码: " + std::to_string(result.exit_code) +
                          "): " + std::string(trim_unicode(err)));
}

}  // namespace qv
