#include "services/storage/settings_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <iostream>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "common/text.h"
#include "lib/host_context.h"
#include "services/storage/data_dir.h"
#include "services/storage/user_dirs.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

constexpr const char* kAppFolder = "com.quorvelant.app";
constexpr const char* kSettingsFile = "settings.json";

bool all_white_space(std::string_view bytes) {
  return is_valid_utf8(bytes) && trim_unicode(bytes).empty();
}

// "settings.invalid-20261214-085600.json" beside the file, not yet taken.
fs::path aside_name(const fs::path& file) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  std::string stem = file.stem().native();
  std::string ext = file.extension().native();
  for (int n = 0;; ++n) {
    std::string name = stem + ".invalid-" + stamp + (n ? "-" + std::to_string(n) : "") + ext;
    fs::path candidate = file.parent_path() / name;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
}

// The settings folder, open, made (0700) when `create` and it is missing;
// none when it is missing and not to be made.
UniqueFd settings_folder(const fs::path& folder, bool create) {
  if (create) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
      fs::create_directories(folder.parent_path(), ec);
      if (ec) throw AppError::io(ec);
      if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw AppError::io_errno(errno);
    }
  }
  int fd;
  do {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT && !create) return {};
    throw AppError::io_errno(errno);
  }
  return UniqueFd(fd);
}

// Removes the temporary files a killed write of `name` left in the folder
// (they can hold a full copy of the settings), named as the atomic writer
// names them now or as it named them before. Called under the lock, when no
// write of any process is under way.
void remove_stale_temporaries(int folder, const std::string& name) {
  const std::string prefix = "." + name + std::string(kTemporaryMark);
  const std::string older = "." + name + ".tmp-";
  int fd = ::dup(folder);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  std::vector<std::string> stale;
  while (dirent* e = ::readdir(dir)) {
    std::string_view entry = e->d_name;
    if (entry.starts_with(prefix) || entry.starts_with(older)) stale.emplace_back(entry);
  }
  ::closedir(dir);
  for (const auto& entry : stale) ::unlinkat(folder, entry.c_str(), 0);
}

}  // namespace

SettingsStore::SettingsStore(fs::path file, std::chrono::milliseconds save_delay)
    : SettingsStore(std::move(file), save_delay, true) {}

SettingsStore::SettingsStore(fs::path file, std::chrono::milliseconds delay, bool load)
    : file_(std::move(file)), delay_(delay) {
  if (load) load_file();
}

std::unique_ptr<SettingsStore> SettingsStore::unusable(std::string error) {
  std::unique_ptr<SettingsStore> store(new SettingsStore(fs::path(), kSaveDelay, false));
  store->open_error_ = std::move(error);
  return store;
}

std::unique_ptr<SettingsStore> SettingsStore::open_default() {
  try {
    return std::make_unique<SettingsStore>(settings_file_path());
  } catch (const AppError& e) {
    return unusable(e.detail());
  }
}

SettingsStore::~SettingsStore() {
  std::thread timer;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    timer = std::move(timer_);
  }
  cv_.notify_all();
  if (timer.joinable()) timer.join();
  std::lock_guard lock(mu_);
  if (dirty_ && !open_error_) {
    try {
      save_locked();
    } catch (const AppError&) {
      // Nothing more can be done at exit.
    }
  }
}

namespace {

// Reads the settings file into `values`. Answers false, with `problem` set,
// when it exists and cannot be used (unreadable, not a JSON object); a
// missing or blank file is an empty store.
bool read_settings(const fs::path& file, std::map<std::string, Json, std::less<>>& values,
                   std::string& problem) {
  values.clear();
  std::string bytes;
  try {
    bytes = read_file_bytes(file);
  } catch (const AppError& e) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec))) return true;  // a missing file
    problem = "cannot be read (" + e.detail() + ")";
    return false;
  }
  if (all_white_space(bytes)) return true;  // nothing to keep
  std::string_view text = bytes;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  try {
    Json value = parse_json_strict(trim_unicode(is_valid_utf8(text) ? text : std::string_view()));
    if (value.is_object()) {
      for (auto& [k, v] : value.items()) values.emplace(k, v);
      return true;
    }
    problem = "does not hold a JSON object";
  } catch (const JsonParseError& e) {
    // Only the position: the text near a fault could be part of a key.
    problem = "is not valid JSON (line " + std::to_string(e.line) + " column " +
              std::to_string(e.column) + ")";
  }
  return false;
}

// Keeps what an unusable file held beside it, never overwriting it in place;
// false (with `error` set) when it cannot be moved.
bool move_aside(const fs::path& file, const std::string& problem, std::string& error) {
  fs::path aside = aside_name(file);
  std::error_code ec;
  fs::rename(file, aside, ec);
  if (ec) {
    error = path_text(file) + " " + problem +
            " and could not be moved aside: " + AppError::io(ec).detail();
    std::cerr << "Settings: " << error << "\n";
    return false;
  }
  // It may hold keys: only its owner reads it.
  ::chmod(aside.c_str(), 0600);
  std::cerr << "Settings: " << path_text(file) << " " << problem << "; kept as "
            << path_text(aside) << ", starting with empty settings\n";
  return true;
}

}  // namespace

void SettingsStore::load_file() {
  UniqueFd folder;
  try {
    folder = settings_folder(file_.parent_path(), false);
  } catch (const AppError&) {
    // No folder to read from: an empty store, and saving reports why.
  }
  std::optional<FolderLock> lock;
  if (folder) {
    try {
      lock.emplace(folder.get());
      remove_stale_temporaries(folder.get(), file_.filename().native());
    } catch (const AppError&) {
      // Read without the lock: saving takes it again.
    }
  }
  std::string problem;
  if (read_settings(file_, values_, problem)) return;
  std::string error;
  if (!move_aside(file_, problem, error)) open_error_ = std::move(error);
}

std::optional<Json> SettingsStore::get(std::string_view key) const {
  std::lock_guard lock(mu_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void SettingsStore::set(std::string_view key, Json value) {
  std::lock_guard lock(mu_);
  changes_.insert_or_assign(std::string(key), value);
  values_.insert_or_assign(std::string(key), std::move(value));
  arm_locked();
}

void SettingsStore::remove(std::string_view key) {
  std::lock_guard lock(mu_);
  auto it = values_.find(key);
  if (it == values_.end()) return;
  values_.erase(it);
  changes_.insert_or_assign(std::string(key), std::nullopt);
  arm_locked();
}

void SettingsStore::save() {
  std::lock_guard lock(mu_);
  due_.reset();
  save_locked();
}

void SettingsStore::arm_locked() {
  dirty_ = true;
  due_ = std::chrono::steady_clock::now() + delay_;
  // The thread of delayed saves starts with the first change: a process that
  // only reads settings never makes it.
  if (!timer_.joinable() && !stopping_) timer_ = std::thread([this] { timer_loop(); });
  cv_.notify_all();
}

void SettingsStore::save_locked() {
  if (open_error_) throw AppError::store(*open_error_);
  try {
    UniqueFd folder = settings_folder(file_.parent_path(), true);
    // Tightened on every write: a folder or file others could read is never
    // left holding keys.
    if (::fchmod(folder.get(), 0700) != 0) throw AppError::io_errno(errno);
    // Another process (the application started twice, qv-invoke) may have
    // written since this one read: under the lock, the file is read again and
    // only this store's own changes are applied to it.
    FolderLock lock(folder.get());
    std::map<std::string, Json, std::less<>> merged;
    std::string problem, error;
    if (!read_settings(file_, merged, problem)) {
      if (!move_aside(file_, problem, error)) throw AppError::io(error);
      merged = values_;
    }
    for (const auto& [key, change] : changes_) {
      if (change) {
        merged.insert_or_assign(key, *change);
      } else {
        merged.erase(key);
      }
    }
    Json object = Json::object();
    for (const auto& [k, v] : merged) object[k] = v;
    write_file_atomic_at(folder.get(), file_.filename().native(), to_pretty_json(object), 0600,
                         false);
    values_ = std::move(merged);
  } catch (const AppError& e) {
    throw AppError::store(e.detail());
  }
  changes_.clear();
  dirty_ = false;
}

void SettingsStore::timer_loop() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    if (!due_) {
      cv_.wait(lock);
    } else if (std::chrono::steady_clock::now() >= *due_) {
      due_.reset();
      try {
        save_locked();
      } catch (const AppError&) {
        // A failed delayed save is retried by the next change, save or exit.
      }
    } else {
      cv_.wait_until(lock, *due_);
    }
  }
}

fs::path settings_file_path() {
  auto base = user_config_home();
  if (!base) {
    throw AppError::store("no per-user configuration folder (XDG_CONFIG_HOME and HOME are unset)");
  }
  return *base / kAppFolder / kSettingsFile;
}

SettingsStore& settings_store(HostContext& host) {
  if (!host.settings) throw AppError::store("the settings store is not open");
  if (const auto& err = host.settings->open_error()) throw AppError::store(*err);
  return *host.settings;
}

std::optional<std::string> store_get_string(HostContext& host, std::string_view key) {
  try {
    auto value = settings_store(host).get(key);
    if (value && value->is_string()) return value->get<std::string>();
  } catch (const AppError&) {
  }
  return std::nullopt;
}

void store_set_string(HostContext& host, std::string_view key, const std::string& text) {
  SettingsStore& store = settings_store(host);
  store.set(key, Json(text));
  store.save();
}

void store_remove(HostContext& host, std::string_view key) {
  SettingsStore& store = settings_store(host);
  store.remove(key);
  store.save();
}

}  // namespace qv
