#include "services/storage/settings_store.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <iostream>
#include <system_error>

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

}  // namespace

SettingsStore::SettingsStore(fs::path file, std::chrono::milliseconds save_delay)
    : SettingsStore(std::move(file), save_delay, true) {}

SettingsStore::SettingsStore(fs::path file, std::chrono::milliseconds delay, bool load)
    : file_(std::move(file)), delay_(delay) {
  if (load) load_file();
  timer_ = std::thread([this] { timer_loop(); });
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
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (timer_.joinable()) timer_.join();
  std::lock_guard lock(mu_);
  if (dirty_ && !open_error_) {
    try {
      save_locked();
    } catch (const AppError&) {
      // Nothing more can be done at exit.
    }
  }
}

void SettingsStore::load_file() {
  std::string bytes;
  std::string problem;
  try {
    bytes = read_file_bytes(file_);
  } catch (const AppError& e) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file_, ec))) return;  // a missing file is an empty store
    problem = "cannot be read (" + e.detail() + ")";
  }
  if (problem.empty()) {
    if (all_white_space(bytes)) return;  // nothing to keep
    std::string_view text = bytes;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    try {
      Json value = parse_json_strict(trim_unicode(is_valid_utf8(text) ? text : std::string_view()));
      if (value.is_object()) {
        for (auto& [k, v] : value.items()) values_.emplace(k, v);
        return;
      }
      problem = "does not hold a JSON object";
    } catch (const JsonParseError& e) {
      // Only the position: the text near a fault could be part of a key.
      problem = "is not valid JSON (line " + std::to_string(e.line) + " column " +
                std::to_string(e.column) + ")";
    }
  }
  // Keep what the file held beside it, never overwrite it in place.
  fs::path aside = aside_name(file_);
  std::error_code ec;
  fs::rename(file_, aside, ec);
  if (ec) {
    open_error_ = path_text(file_) + " " + problem +
                  " and could not be moved aside: " + AppError::io(ec).detail();
    std::cerr << "Settings: " << *open_error_ << "\n";
    return;
  }
  std::cerr << "Settings: " << path_text(file_) << " " << problem << "; kept as "
            << path_text(aside) << ", starting with empty settings\n";
}

std::optional<Json> SettingsStore::get(std::string_view key) const {
  std::lock_guard lock(mu_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void SettingsStore::set(std::string_view key, Json value) {
  std::lock_guard lock(mu_);
  values_.insert_or_assign(std::string(key), std::move(value));
  arm_locked();
}

void SettingsStore::remove(std::string_view key) {
  std::lock_guard lock(mu_);
  auto it = values_.find(key);
  if (it == values_.end()) return;
  values_.erase(it);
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
  cv_.notify_all();
}

void SettingsStore::save_locked() {
  if (open_error_) throw AppError::store(*open_error_);
  Json object = Json::object();
  for (const auto& [k, v] : values_) object[k] = v;
  const fs::path folder = file_.parent_path();
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    fs::create_directories(folder.parent_path(), ec);
    if (ec) throw AppError::store(AppError::io(ec).detail());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      throw AppError::store(os_error_description(errno));
    }
  }
  try {
    write_json_pretty(file_, object, 0600);
  } catch (const AppError& e) {
    throw AppError::store(e.detail());
  }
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
