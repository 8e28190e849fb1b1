// The settings commands through the real host: dispatcher, table and store.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "commands/settings/file_manager.h"
#include "common/app_error.h"
#include "lib/host.h"
#include "services/storage/settings_store.h"
#include "support/command_call.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Reply = test::CommandResult;

Reply call(Host& host, const std::string& name, const Json& args = Json::object()) {
  return test::call_command(host.dispatcher(), name, args);
}

TEST(SettingsCommands, RoundTripThroughTheHost) {
  test::IsolatedHome home;
  const fs::path data = home.data_home() / "Quorvelant";
  {
    Host host;
    Reply info = call(host, "get_data_directory_info");
    ASSERT_TRUE(info.ok) << info.value;
    EXPECT_EQ(info.value["currentDataDir"], data.string());
    EXPECT_EQ(info.value["isCustom"], false);
    EXPECT_EQ(call(host, "get_app_paths").value, Json({{"appDataDir", data.string()}}));

    Json config = Json::parse(R"({"activeProviderId":"anthropic","providers":{
        "anthropic":{"providerId":"anthropic","apiKey":"sk-ant-123456","baseUrl":"","model":"c"}}})");
    EXPECT_TRUE(call(host, "set_llm_config", {{"config", config}}).ok);
    EXPECT_EQ(call(host, "get_api_key_status").value, Json({{"configured", true}}));
    EXPECT_EQ(call(host, "get_api_key").value, "sk-ant-123456");

    Reply bad = call(host, "set_llm_config", {{"config", {{"providers", Json::object()}}}});
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.value,
              "invalid args `config` for command `set_llm_config`: missing field "
              "`activeProviderId`");
    // The record may also come as the array of its members.
    Json as_array = Json::array({"anthropic", config["providers"]});
    EXPECT_TRUE(call(host, "set_llm_config", {{"config", as_array}}).ok);
    // A key pasted into the wrong field is not repeated by the error.
    EXPECT_EQ(call(host, "set_llm_config", {{"config", "sk-0123456789abcdef"}}).value,
              "invalid args `config` for command `set_llm_config`: invalid type: string, "
              "expected struct LlmConfig");
    EXPECT_EQ(call(host, "set_api_key", {{"apiKey", "short"}}).value,
              "API Key 无效：请粘贴有效的 sk- 密钥，不要包含中文、空格或标签文字。");
    EXPECT_TRUE(call(host, "clear_api_key").ok);
    EXPECT_EQ(call(host, "get_api_key_status").value, Json({{"configured", false}}));

    const fs::path out = home.root() / "exports-here";
    EXPECT_TRUE(call(host, "set_export_directory", {{"directory", out.string()}}).ok);
    EXPECT_EQ(call(host, "get_export_settings").value["exportDirectory"], out.string());
    EXPECT_EQ(call(host, "set_data_directory_command", {{"directory", "rel"}}).value,
              "invalid args `migrateExisting` for command `set_data_directory_command`: "
              "command set_data_directory_command missing required key migrateExisting");
    const fs::path moved = home.root() / "moved";
    Reply set = call(host, "set_data_directory_command",
                     {{"directory", moved.string()}, {"migrateExisting", true}});
    EXPECT_EQ(set.value["currentDataDir"], moved.string());
    EXPECT_EQ(call(host, "reset_data_directory_command").value["isCustom"], false);
    EXPECT_EQ(call(host, "open_in_file_manager", {{"path", " \n"}}).value, "路径不能为空");
  }
  // A new host (a restart) sees what the last one stored.
  Host again;
  EXPECT_EQ(call(again, "get_export_settings").value["exportDirectory"],
            (home.root() / "exports-here").string());
  EXPECT_EQ(call(again, "get_llm_config").value["activeProviderId"], "anthropic");
  EXPECT_EQ(call(again, "get_llm_config").value["providers"]["anthropic"]["apiKey"], "");
}

TEST(FileManager, PreparesWhatItShows) {
  test::TempDir dir;
  dir.write("a/file.txt", "x");
  struct Case {
    std::string path;
    bool select;
    std::string created;  // a folder that must exist afterwards ("" for none)
    std::string absent;   // a path that must not exist afterwards
  };
  const std::string root = dir.path().string();
  const Case cases[] = {
      {"  " + root + "/a/file.txt\n", true, "", ""},
      {root + "/a", false, "", ""},
      {root + "/new/report.pdf", false, root + "/new", root + "/new/report.pdf"},
      {root + "/deep/exports", false, root + "/deep/exports", ""},
      {root + "/dots/.hidden", false, root + "/dots/.hidden", ""},
      {root + "/trail/name.", false, root + "/trail", root + "/trail/name."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FileManagerTarget t = prepare_file_manager_target(c.path);
    EXPECT_EQ(t.select_file, c.select);
    EXPECT_EQ(t.path.find_first_of(" \n"), std::string::npos);
    if (!c.created.empty()) {
      EXPECT_TRUE(fs::is_directory(c.created));
    }
    if (!c.absent.empty()) {
      EXPECT_FALSE(fs::exists(c.absent));
    }
  }
  try {
    prepare_file_manager_target("\t ");
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.text(), "路径不能为空");
  }
}

TEST(FileManager, WithoutASessionOrHandlerFailsPromptly) {
  test::IsolatedHome home;
  test::TempDir empty;
  test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  test::ScopedEnv run("XDG_RUNTIME_DIR", empty.path().string());
  test::ScopedEnv dirs("XDG_DATA_DIRS", empty.path().string());
  test::ScopedEnv cfg("XDG_CONFIG_DIRS", empty.path().string());
  empty.write("f.txt", "x");
  const auto start = std::chrono::steady_clock::now();
  try {
    show_in_file_manager(prepare_file_manager_target((empty.path() / "f.txt").string()));
    ADD_FAILURE() << "nothing should handle folders here";
  } catch (const AppError& e) {
    EXPECT_EQ(e.text().rfind("打开资源管理器失败: ", 0), 0u) << e.text();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

}  // namespace
}  // namespace qv
