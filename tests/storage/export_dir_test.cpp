/*
 * Checks how the export directory setting is stored, read back, cleared and reported, against a
 * real settings store in an isolated home. The fixture wires one store into a host context, and
 * each test drives the free functions through that host. Failures from setting a directory are
 * compared as text, while reading yields an empty optional for stored values it cannot use.
 */
#include "services/storage/export_dir.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/app_error.h"
#include "lib/host_context.h"
#include "services/storage/settings_store.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ExportDir : public ::testing::Test {
 protected:
  // The host holds only a pointer to the store, so both live side by side in the fixture.
  ExportDir() { host_.settings = &store_; }
  std::string error_of(const std::string& dir) {
    try {
      set_export_directory(host_, dir);
    } catch (const AppError& e) {
      return e.text();
    }
    return "(no error)";
  }

  // Declared before store_, since members are built in this order and settings_file_path() is
  // evaluated while store_ is built.
  test::IsolatedHome home_;
  test::TempDir elsewhere_;
  SettingsStore store_{settings_file_path(), 1h};
  HostContext host_;
};

TEST_F(ExportDir, DefaultHintNamesTheDataExportsFolder) {
  nlohmann::ordered_json s = get_export_settings(host_);
  // ordered_json keeps insertion order, so the first key and last value pin the reply's layout.
  EXPECT_EQ(s.begin().key(), "exportDirectory");
  EXPECT_EQ(s.back(), s["defaultDirectoryHint"]);
  const fs::path exports = home_.data_home() / "Quorvelant" / "exports";
  EXPECT_EQ(s["exportDirectory"], nullptr);
  EXPECT_EQ(s["defaultMode"], "data_exports");
  EXPECT_EQ(s["defaultDirectoryHint"],
            "未单独指定时，默认集中归档到数据目录下的 exports/ 文件夹（" + exports.string() + "）");
  EXPECT_TRUE(fs::is_directory(exports));

  // Without a usable data directory the hint names no folder.
  elsewhere_.write("file", "x");
  // The override leads through a regular file, so no folder can be made there; the temporary
  // stream closes at the semicolon, before the next read.
  std::ofstream(home_.data_home() / "Quorvelant" / "data_dir_override.txt")
      << (elsewhere_.path() / "file" / "sub").string();
  EXPECT_EQ(get_export_settings(host_)["defaultDirectoryHint"],
            "未单独指定时，默认集中归档到数据目录下的 exports/ 文件夹");
}

TEST_F(ExportDir, SetReadAndClear) {
  const fs::path chosen = elsewhere_.path() / "out" / "books";
  ASSERT_EQ(error_of("  " + chosen.string() + "\n"), "(no error)");
  EXPECT_TRUE(fs::is_directory(chosen));
  EXPECT_EQ(read_export_directory(host_), chosen);
  EXPECT_EQ(get_export_settings(host_)["exportDirectory"], chosen.string());
  // A second store sees only what has reached the file.
  SettingsStore reopened(settings_file_path());  // saved at once
  EXPECT_EQ(reopened.get("export_directory"), Json(chosen.string()));

  EXPECT_EQ(error_of("   "), "导出目录不能为空。");
  EXPECT_EQ(error_of("relative/out"), "请选择有效的绝对路径目录。");
  EXPECT_FALSE(fs::exists("relative"));
  EXPECT_EQ(read_export_directory(host_), chosen);  // unchanged

  clear_export_directory(host_);
  EXPECT_FALSE(read_export_directory(host_));
  clear_export_directory(host_);  // nothing stored: still fine

  // A number, a relative path, blanks and null each read as unset.
  for (Json stored : {Json(7), Json("relative/x"), Json("   "), Json(nullptr)}) {
    store_.set("export_directory", stored);
    EXPECT_FALSE(read_export_directory(host_)) << stored.dump();
    EXPECT_EQ(get_export_settings(host_)["exportDirectory"], nullptr);
  }
  store_.set("export_directory", Json(" /abs/x "));
  EXPECT_EQ(read_export_directory(host_), fs::path("/abs/x"));

  // With an unusable store reading gives nothing, but setting reports the store's reason.
  auto broken = SettingsStore::unusable("gone");
  host_.settings = broken.get();
  EXPECT_FALSE(read_export_directory(host_));
  EXPECT_EQ(error_of(chosen.string()), "Store error: gone");
}

}  // namespace
}  // namespace qv
