/*
 * Keeps one chosen export folder as trimmed text in the settings store and reports it for display.
 * Setting and clearing save at once and pass failures on, while reading checks the stored text
 * again and treats whatever it cannot use as no choice. The settings reply is built on that
 * tolerant read.
 */
#include "services/storage/export_dir.h"

#include <system_error>

#include "common/app_error.h"
#include "common/text.h"
#include "services/storage/data_dir.h"
#include "services/storage/settings_store.h"

namespace fs = std::filesystem;

namespace qv {
namespace {
constexpr const char* kExportKey = "export_directory";
}

std::optional<fs::path> read_export_directory(HostContext& host) {
  std::optional<Json> value;
  try {
    value = settings_store(host).get(kExportKey);
  } catch (const AppError&) {
    return std::nullopt;
  }
  // The settings file can hold any JSON under this key, so a number or null counts as no choice.
  if (!value || !value->is_string()) return std::nullopt;
  const std::string& text = value->get_ref<const std::string&>();
  if (!is_valid_utf8(text)) return std::nullopt;
  std::string_view trimmed = trim_unicode(text);
  if (trimmed.empty() || !is_absolute_path(trimmed)) return std::nullopt;
  // The trimmed view points into `value`, which ends with this call, so the path needs its own
  // copy.
  return fs::path(std::string(trimmed));
}

nlohmann::ordered_json get_export_settings(HostContext& host) {
  nlohmann::ordered_json reply = nlohmann::ordered_json::object();
  auto chosen = read_export_directory(host);
  reply["exportDirectory"] = chosen ? nlohmann::ordered_json(path_text(*chosen)) : nullptr;
  reply["defaultMode"] = "data_exports";
  std::string hint = "未单独指定时，默认集中归档到数据目录下的 exports/ 文件夹";
  try {
    hint += "（" + path_text(default_exports_dir()) + "）";
  } catch (const AppError&) {
    // Without a usable default folder the hint names none.
  }
  reply["defaultDirectoryHint"] = hint;
  return reply;
}

void set_export_directory(HostContext& host, const std::string& directory) {
  std::string trimmed(trim_unicode(directory));
  if (trimmed.empty()) throw AppError::message("导出目录不能为空。");
  if (!is_absolute_path(trimmed)) throw AppError::message("请选择有效的绝对路径目录。");
  std::error_code ec;
  // An existing folder leaves `ec` clear and is accepted. Creating comes before storing, so a
  // folder that cannot be made is not recorded.
  fs::create_directories(fs::path(trimmed), ec);
  if (ec) throw AppError::io(ec);
  SettingsStore& store = settings_store(host);
  store.set(kExportKey, Json(trimmed));
  try {
    store.save();
  } catch (const AppError& e) {
    throw AppError::message("保存导出目录失败：" + e.detail());
  }
}

void clear_export_directory(HostContext& host) {
  SettingsStore& store = settings_store(host);
  store.remove(kExportKey);
  try {
    store.save();
  } catch (const AppError& e) {
    throw AppError::message("清除导出目录失败：" + e.detail());
  }
}

}  // namespace qv
