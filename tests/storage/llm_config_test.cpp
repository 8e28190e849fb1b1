#include "services/storage/llm_config.h"

#include <gtest/gtest.h>

#include "common/app_error.h"
#include "lib/command.h"
#include "services/storage/settings_store.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

TEST(LlmConfig, KeyCleaning) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"  sk-abcdef12  ", "sk-abcdef12"},
      {"密钥：sk-abcdef12\n", "sk-abcdef12"},
      {"\tsk-ab\r\ncd\xE3\x80\x80", "sk-abcd"},     // controls and ideographic space
      {"sk ab cd", "sk ab cd"},                     // inner spaces stay
      {"\xE2\x80\x83 sk-1 \xE4\xB8\xAD", "sk-1 "},  // no second trim
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize_api_key_host(c.in), c.out) << c.in;
}

TEST(LlmConfig, ReadingAcceptsObjectsAndArraysAndNamesTheFault) {
  Json ok = Json::parse(R"({"activeProviderId":"qwen","extra":1,"providers":{
      "qwen":{"providerId":"qwen","apiKey":" k ","baseUrl":"","model":"m","x":2},
      "o":["ollama","","http://127.0.0.1:11434/v1","llama3",["a","b"]]}})");
  LlmConfig c = read_llm_config(ok);
  EXPECT_EQ(c.active_provider_id, "qwen");
  EXPECT_EQ(c.providers.at("qwen").api_key, " k ");  // stored as received
  EXPECT_TRUE(c.providers.at("qwen").custom_models.empty());
  EXPECT_EQ(c.providers.at("o").custom_models, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(read_llm_config(Json::parse(R"(["a",{}])")).active_provider_id, "a");

  Json round = llm_config_to_json(c);
  EXPECT_FALSE(round.contains("extra"));
  EXPECT_EQ(round["providers"]["qwen"]["customModels"], Json::array());
  EXPECT_EQ(read_llm_config(round).providers.size(), 2u);

  struct Bad {
    const char* json;
    const char* reason;
  };
  const Bad bad[] = {
      {R"({"providers":{}})", "missing field `activeProviderId`"},
      {R"({"activeProviderId":null,"providers":{}})", "invalid type: null, expected a string"},
      {R"({"activeProviderId":"a","providers":[]})", "invalid type: sequence, expected a map"},
      {R"({"activeProviderId":"a","providers":{"a":{"providerId":"a","apiKey":"",
          "baseUrl":""}}})",
       "missing field `model`"},
      {R"({"activeProviderId":"a","providers":{"a":{"providerId":"a","apiKey":"",
          "baseUrl":"","model":"m","customModels":[1]}}})",
       "invalid type: integer `1`, expected a string"},
      {R"(["a"])", "invalid length 1, expected struct LlmConfig with 2 elements"},
      {R"("x")", "invalid type: string, expected struct LlmConfig"},
  };
  for (const Bad& b : bad) {
    try {
      read_llm_config(Json::parse(b.json));
      ADD_FAILURE() << b.json;
    } catch (const RecordError& e) {
      EXPECT_EQ(e.reason, b.reason) << b.json;
    }
  }
}

class LlmStore : public ::testing::Test {
 protected:
  LlmConfig config(const std::string& active, std::vector<LlmProviderConfig> entries) {
    LlmConfig c;
    c.active_provider_id = active;
    for (auto& e : entries) c.providers.emplace(e.provider_id, e);
    return c;
  }
  void store_raw(const char* key, Json v) { store_.set(key, std::move(v)); }

  test::IsolatedHome home_;
  SettingsStore store_{settings_file_path(), 1h};
};

TEST_F(LlmStore, EmptyStoreGivesTheDefault) {
  LlmConfig c = get_llm_config(store_);
  EXPECT_EQ(llm_config_to_json(c), llm_config_to_json(default_llm_config()));
  EXPECT_EQ(c.providers.at("deepseek").base_url, "https://api.deepseek.com/v1");
  EXPECT_EQ(c.providers.at("deepseek").model, "deepseek-chat");
  EXPECT_FALSE(api_key_configured(store_));
  EXPECT_EQ(get_api_key(store_), "");
}

TEST_F(LlmStore, LegacyKeyIsMergedAndJudged) {
  store_raw("deepseek_api_key", Json(" sk-12345678\n"));
  EXPECT_TRUE(api_key_configured(store_));
  EXPECT_EQ(get_llm_config(store_).providers.at("deepseek").api_key, "sk-12345678");
  EXPECT_EQ(get_api_key(store_), "sk-12345678");

  store_raw("deepseek_api_key", Json("sk-1234"));  // too short to use, still shown
  EXPECT_FALSE(api_key_configured(store_));
  EXPECT_EQ(get_llm_config(store_).providers.at("deepseek").api_key, "sk-1234");
  EXPECT_EQ(get_api_key(store_), "sk-1234");

  // Merged only into an empty DeepSeek key; other providers and the active id untouched.
  store_raw("llm_config",
            llm_config_to_json(config("qwen", {{"deepseek", " ", "", "deepseek-chat", {}},
                                               {"qwen", "", "https://q", "qwen-max", {}}})));
  LlmConfig merged = get_llm_config(store_);
  EXPECT_EQ(merged.active_provider_id, "qwen");
  EXPECT_EQ(merged.providers.at("deepseek").api_key, " ");

  store_raw("deepseek_api_key", Json(42));  // not a string: absent
  EXPECT_EQ(get_api_key(store_), "");

  // A stored value that does not read gives the default.
  store_raw("llm_config", Json::parse(R"({"activeProviderId":"x"})"));
  EXPECT_EQ(get_llm_config(store_).active_provider_id, "deepseek");
}

TEST_F(LlmStore, StatusAndKeyByActiveProvider) {
  struct Case {
    LlmProviderConfig entry;
    bool configured;
    const char* key;
  };
  const Case cases[] = {
      {{"ollama", "", "", "llama3", {}}, true, "ollama"},
      {{"custom", "", " http://127.0.0.1:9/v1 ", "m", {}}, true, "custom"},
      {{"custom", "", "  ", "m", {}}, false, "custom"},
      {{"qwen", "abcdef", "", "m", {}}, false, "abcdef"},
      {{"qwen", "sk-1234", "", "m", {}}, false, "sk-1234"},  // 8 cleaned chars needed
      {{"qwen", "sk-12345", "", "m", {}}, true, "sk-12345"},
      {{"qwen", "\n sk-1234\xE4\xB8\xAD", "", "m", {}}, false, "sk-1234"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry.provider_id + "/" + c.entry.api_key + "/" + c.entry.base_url);
    store_.remove("deepseek_api_key");
    store_raw("llm_config", llm_config_to_json(config(c.entry.provider_id, {c.entry})));
    EXPECT_EQ(api_key_configured(store_), c.configured);
    EXPECT_EQ(get_api_key(store_), c.key);
  }
  // An active id without an entry falls back to the legacy key alone.
  store_raw("llm_config", llm_config_to_json(config("nobody", {})));
  store_raw("deepseek_api_key", Json("sk-legacy-key"));
  EXPECT_TRUE(api_key_configured(store_));
  EXPECT_EQ(get_api_key(store_), "sk-legacy-key");
}

TEST_F(LlmStore, SetApiKeyNeverSwitchesProviders) {
  try {
    set_api_key(store_, "密钥 sk-12\n");
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.text(), "API Key 无效：请粘贴有效的 sk- 密钥，不要包含中文、空格或标签文字。");
  }
  EXPECT_FALSE(store_.get("deepseek_api_key"));

  store_raw("llm_config", llm_config_to_json(config("qwen", {{"qwen", "", "", "m", {}}})));
  set_api_key(store_, "  sk-abcdefgh\n");
  LlmConfig c = read_llm_config(*store_.get("llm_config"));
  EXPECT_EQ(c.active_provider_id, "qwen");
  EXPECT_EQ(c.providers.at("deepseek").api_key, "sk-abcdefgh");
  EXPECT_EQ(c.providers.at("deepseek").base_url, "https://api.deepseek.com/v1");
  EXPECT_EQ(store_.get("deepseek_api_key"), Json("sk-abcdefgh"));
  EXPECT_TRUE(api_key_configured(store_));  // through the legacy key

  // Saved at once.
  SettingsStore reopened(settings_file_path());
  EXPECT_EQ(reopened.get("deepseek_api_key"), Json("sk-abcdefgh"));

  // An unreadable stored value is replaced by the default plus the key.
  store_raw("llm_config", Json("garbage"));
  set_api_key(store_, "sk-zzzzzzzz");
  EXPECT_EQ(read_llm_config(*store_.get("llm_config")).active_provider_id, "deepseek");
}

TEST_F(LlmStore, ClearingOrRemovingTheDeepseekKeyLeavesNoKeyBehind) {
  LlmProviderConfig ds{
      "deepseek", "sk-deepseek-1", "https://api.deepseek.com/v1", "deepseek-chat", {}};
  LlmProviderConfig qwen{"qwen", " sk-qwen-key ", "https://q", "qwen-max", {"x"}};
  set_llm_config(store_, config("deepseek", {ds, qwen}));
  EXPECT_EQ(store_.get("deepseek_api_key"), Json("sk-deepseek-1"));
  // Stored exactly as received.
  EXPECT_EQ(read_llm_config(*store_.get("llm_config")).providers.at("qwen").api_key,
            " sk-qwen-key ");

  // The user empties the DeepSeek key: it must not come back from the copy.
  ds.api_key = "";
  set_llm_config(store_, config("deepseek", {ds, qwen}));
  EXPECT_FALSE(store_.get("deepseek_api_key"));
  EXPECT_EQ(get_llm_config(store_).providers.at("deepseek").api_key, "");
  EXPECT_FALSE(api_key_configured(store_));

  // The user removes the DeepSeek provider altogether.
  ds.api_key = "sk-deepseek-2";
  set_llm_config(store_, config("qwen", {ds, qwen}));
  set_llm_config(store_, config("qwen", {qwen}));
  EXPECT_FALSE(store_.get("deepseek_api_key"));
  EXPECT_EQ(get_llm_config(store_).providers.count("deepseek"), 0u);

  // clear_api_key empties only the active entry and drops the legacy key.
  set_llm_config(store_, config("qwen", {ds, qwen}));
  clear_api_key(store_);
  LlmConfig c = read_llm_config(*store_.get("llm_config"));
  EXPECT_EQ(c.providers.at("qwen").api_key, "");
  EXPECT_EQ(c.providers.at("qwen").custom_models, (std::vector<std::string>{"x"}));
  EXPECT_EQ(c.providers.at("deepseek").api_key, "sk-deepseek-2");
  EXPECT_FALSE(store_.get("deepseek_api_key"));
  EXPECT_FALSE(api_key_configured(store_));

  // With nothing stored, clearing changes nothing but succeeds.
  test::IsolatedHome other;
  SettingsStore empty(settings_file_path(), 1h);
  clear_api_key(empty);
  EXPECT_FALSE(empty.get("llm_config"));
}

}  // namespace
}  // namespace qv
