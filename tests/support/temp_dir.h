// Test helpers: temporary folders and environment overrides.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace qv::test {

// A fresh folder under the system's temporary folder, removed with its
// content when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }
  // Writes a file (creating its folders) with the given bytes.
  std::filesystem::path write(const std::string& rel, const std::string& bytes) const;

 private:
  std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) an environment variable for the lifetime of
// the object, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Points XDG_CONFIG_HOME and XDG_DATA_HOME (and HOME) at folders inside a
// temporary folder, so a test never touches the user's real settings or data.
class IsolatedHome {
 public:
  IsolatedHome();
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path config_home() const { return dir_.path() / "config"; }
  std::filesystem::path data_home() const { return dir_.path() / "data"; }

 private:
  TempDir dir_;
  ScopedEnv home_, config_, data_;
};

// Reads a whole file (for assertions).
std::string slurp(const std::filesystem::path& path);

}  // namespace qv::test
