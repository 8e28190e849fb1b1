/*
 * Works out the per-user base folders from the environment, with the password database as a last
 * resort for the home folder; it neither creates them nor checks that they exist.
 */
#include "services/storage/user_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace qv {
namespace {

// Only absolute values count; relative ones are ignored as the rules say.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  // An empty value fails this test too, as its first character is the terminating zero.
  if (v && v[0] == '/') return std::filesystem::path(v);
  return std::nullopt;
}

std::optional<std::filesystem::path> home_dir() {
  if (auto h = absolute_env("HOME")) return h;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it knows no limit, hence the fixed size.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* result = nullptr;
  // A user without an entry also gives 0, with `result` left null, so both are tested.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir &&
      result->pw_dir[0] == '/') {
    return std::filesystem::path(result->pw_dir);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> base(const char* env, const char* fallback) {
  if (auto p = absolute_env(env)) return p;
  if (auto h = home_dir()) return *h / fallback;
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> user_config_home() {
  return base("XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> user_data_home() {
  return base("XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> user_cache_home() {
  return base("XDG_CACHE_HOME", ".cache");
}

}  // namespace qv
