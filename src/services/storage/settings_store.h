// The settings store: a small JSON key-value file, "settings.json", in the
// per-user application folder ($XDG_CONFIG_HOME/com.quorvelant.app). The one
// store of the process is opened by the Host and shared by every command.
//
// Thread-safe. Every change arms a delayed save 100 ms after the last change;
// save() writes at once. Several processes may share the file: a save locks
// the folder, reads the file again and applies only its own changes, so no
// process's change is lost. Every save sets the file to 0600 and the folder
// to 0700; opening the store removes temporary files a killed save left.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common/json.h"

namespace qv {

struct HostContext;

class SettingsStore {
 public:
  static constexpr std::chrono::milliseconds kSaveDelay{100};

  // Opens the store on `file`, loading it when it exists. A file that exists
  // but does not hold a JSON object is moved aside (renamed beside it with
  // the date in its name, one line on stderr) and the store starts empty.
  // When it cannot be moved aside, the store is unusable rather than
  // overwriting it: every operation then fails with the open error.
  explicit SettingsStore(std::filesystem::path file,
                         std::chrono::milliseconds save_delay = kSaveDelay);
  // A store that cannot be used at all, for instance when no per-user
  // folder is known; `error` is the reason.
  static std::unique_ptr<SettingsStore> unusable(std::string error);
  // The store of the current user, or an unusable one.
  static std::unique_ptr<SettingsStore> open_default();

  // Saves a pending change once more (errors dropped), then stops.
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // None when the store could be opened; else the reason it cannot.
  const std::optional<std::string>& open_error() const { return open_error_; }
  const std::filesystem::path& file() const { return file_; }

  std::optional<Json> get(std::string_view key) const;
  // Replaces or adds a value and arms the delayed save.
  void set(std::string_view key, Json value);
  // Removes a key (arming the delayed save when it was present).
  void remove(std::string_view key);
  // Cancels the pending delayed save and writes the whole store now. Throws
  // AppError::Store with the file error's text; memory is left as it is.
  void save();

 private:
  SettingsStore(std::filesystem::path file, std::chrono::milliseconds delay, bool load);
  void load_file();
  void save_locked();
  void arm_locked();
  void timer_loop();

  std::filesystem::path file_;
  std::chrono::milliseconds delay_;
  std::optional<std::string> open_error_;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, Json, std::less<>> values_;
  // What this store changed since its last save (none: removed): a save
  // applies only these to what the file holds then.
  std::map<std::string, std::optional<Json>, std::less<>> changes_;
  std::optional<std::chrono::steady_clock::time_point> due_;
  bool dirty_ = false;
  bool stopping_ = false;
  std::thread timer_;  // started by the first change
};

// The path of "settings.json" for the current user; throws AppError::Store
// when no per-user configuration folder is known.
std::filesystem::path settings_file_path();

// The open store of the host; throws AppError::Store when it cannot be used.
SettingsStore& settings_store(HostContext& host);

// The text under `key`; none when the store cannot be used, the key is
// absent or its value is not a JSON string.
std::optional<std::string> store_get_string(HostContext& host, std::string_view key);

// Sets `key` to a JSON string and saves at once; throws AppError::Store.
void store_set_string(HostContext& host, std::string_view key, const std::string& text);

// Removes `key` and saves at once; throws AppError::Store.
void store_remove(HostContext& host, std::string_view key);

}  // namespace qv
