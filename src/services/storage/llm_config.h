// The language-model settings kept in the settings store: `llm_config` (the
// providers and the active one) and the single DeepSeek key
// `deepseek_api_key` that serves as a fallback.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace qv {

class SettingsStore;

inline constexpr const char* kDeepseekDefaultBaseUrl = "https://api.deepseek.com/v1";
// The shortest cleaned key that counts as usable (the UI's client uses the
// same length).
inline constexpr size_t kMinUsableKeyLength = 8;

struct LlmProviderConfig {
  std::string provider_id;
  std::string api_key;
  std::string base_url;
  std::string model;
  std::vector<std::string> custom_models;
};

struct LlmConfig {
  std::string active_provider_id;
  std::map<std::string, LlmProviderConfig> providers;
};

// Reads a configuration (an object, or an array of its members in order).
// Throws RecordError worded like "missing field `providers`".
LlmConfig read_llm_config(const Json& value);
Json llm_config_to_json(const LlmConfig& config);
LlmConfig default_llm_config();

// Trims Unicode white space at both ends, then keeps only the characters from
// U+0020 to U+007E.
std::string sanitize_api_key_host(std::string_view text);

// The operations behind the model-settings commands. Each works on the open
// store; the setters save before they return (AppError::Store on failure).
LlmConfig get_llm_config(SettingsStore& store);
void set_llm_config(SettingsStore& store, const LlmConfig& config);
bool api_key_configured(SettingsStore& store);
std::string get_api_key(SettingsStore& store);
// The cleaned form of a key given to set_api_key; throws the refusal message
// when it is too short to be a key.
std::string clean_new_api_key(std::string_view api_key);
void set_api_key(SettingsStore& store, std::string_view api_key);
void clear_api_key(SettingsStore& store);

}  // namespace qv
