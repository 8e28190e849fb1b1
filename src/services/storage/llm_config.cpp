/*
 * Converts provider settings between JSON and structs and reconciles them with a separate single
 * DeepSeek key in the same store. The strict readers throw RecordError, which stored_config turns
 * into no configuration, so the operations go on with defaults or the single key. Setters work on
 * both places before one save, while getters leave the store unchanged. The active provider is
 * looked up by its map key, but the special cases for providers without a key test the entry's own
 * provider_id.
 */
#include "services/storage/llm_config.h"

#include <optional>

#include "common/app_error.h"
#include "common/json_record.h"
#include "common/text.h"
#include "services/storage/settings_store.h"

namespace qv {
namespace {

constexpr const char* kConfigKey = "llm_config";
constexpr const char* kLegacyKey = "deepseek_api_key";

std::string read_text(const Json& v) {
  if (!v.is_string()) throw record_type_error(v, "a string");
  return v.get<std::string>();
}

std::vector<std::string> read_text_list(const Json& v) {
  if (!v.is_array()) throw record_type_error(v, "a sequence");
  std::vector<std::string> out;
  for (const auto& item : v) out.push_back(read_text(item));
  return out;
}

const Json& field(const Json& obj, const char* name) {
  auto it = obj.find(name);
  if (it == obj.end()) throw RecordError{std::string("missing field `") + name + "`"};
  return *it;
}

LlmProviderConfig read_provider(const Json& v) {
  LlmProviderConfig p;
  if (v.is_array()) {
    // The array form goes by position and may leave out the last member, the custom models: 4 or 5
    // elements pass, 3 or 6 are refused.
    if (v.size() < 4 || v.size() > 5) {
      throw RecordError{"invalid length " + std::to_string(v.size()) +
                        ", expected struct LlmProviderConfig with 5 elements"};
    }
    p.provider_id = read_text(v[0]);
    p.api_key = read_text(v[1]);
    p.base_url = read_text(v[2]);
    p.model = read_text(v[3]);
    if (v.size() == 5) p.custom_models = read_text_list(v[4]);
    return p;
  }
  if (!v.is_object()) throw record_type_error(v, "struct LlmProviderConfig");
  p.provider_id = read_text(field(v, "providerId"));
  p.api_key = read_text(field(v, "apiKey"));
  p.base_url = read_text(field(v, "baseUrl"));
  p.model = read_text(field(v, "model"));
  // An absent list stays empty, but one that is present and not an array, null included, throws.
  if (auto it = v.find("customModels"); it != v.end()) p.custom_models = read_text_list(*it);
  return p;
}

std::map<std::string, LlmProviderConfig> read_providers(const Json& v) {
  if (!v.is_object()) throw record_type_error(v, "a map");
  std::map<std::string, LlmProviderConfig> out;
  // One malformed entry throws out of the loop, so the whole map is refused rather than that
  // provider alone.
  for (const auto& [id, entry] : v.items()) out.emplace(id, read_provider(entry));
  return out;
}

LlmProviderConfig default_deepseek_entry(std::string key) {
  return {"deepseek", std::move(key), kDeepseekDefaultBaseUrl, "deepseek-chat", {}};
}

// The stored configuration; none when absent or unreadable.
std::optional<LlmConfig> stored_config(SettingsStore& store) {
  auto value = store.get(kConfigKey);
  if (!value) return std::nullopt;
  try {
    return read_llm_config(*value);
  } catch (const RecordError&) {
    return std::nullopt;
  }
}

std::optional<std::string> legacy_key(SettingsStore& store) {
  auto value = store.get(kLegacyKey);
  // Cleaning can leave an empty string, which is not the same as none; callers that need a key
  // test for both.
  if (value && value->is_string()) return sanitize_api_key_host(value->get<std::string>());
  return std::nullopt;
}

// The pointer refers into `config`, so it is valid only while that object lives and keeps the
// entry.
const LlmProviderConfig* active_entry(const LlmConfig& config) {
  auto it = config.providers.find(config.active_provider_id);
  return it == config.providers.end() ? nullptr : &it->second;
}

}  // namespace

LlmConfig read_llm_config(const Json& value) {
  LlmConfig config;
  if (value.is_array()) {
    if (value.size() != 2) {
      throw RecordError{"invalid length " + std::to_string(value.size()) +
                        ", expected struct LlmConfig with 2 elements"};
    }
    config.active_provider_id = read_text(value[0]);
    config.providers = read_providers(value[1]);
    return config;
  }
  if (!value.is_object()) throw record_type_error(value, "struct LlmConfig");
  config.active_provider_id = read_text(field(value, "activeProviderId"));
  config.providers = read_providers(field(value, "providers"));
  return config;
}

Json llm_config_to_json(const LlmConfig& config) {
  Json providers = Json::object();
  for (const auto& [id, p] : config.providers) {
    providers[id] = Json{{"providerId", p.provider_id},
                         {"apiKey", p.api_key},
                         {"baseUrl", p.base_url},
                         {"model", p.model},
                         {"customModels", p.custom_models}};
  }
  return Json{{"activeProviderId", config.active_provider_id}, {"providers", providers}};
}

LlmConfig default_llm_config() {
  LlmConfig config;
  config.active_provider_id = "deepseek";
  config.providers.emplace("deepseek", default_deepseek_entry(""));
  return config;
}

std::string sanitize_api_key_host(std::string_view text) {
  // Bytes that are not valid UTF-8 skip the Unicode trim and are only filtered, so spaces at their
  // ends stay.
  std::string_view trimmed = is_valid_utf8(text) ? trim_unicode(text) : text;
  std::string out;
  for (char c : trimmed) {
    // Bytes of multi-byte characters fail this test whether char is signed (negative) or unsigned
    // (above 0x7E). Inner spaces pass: "ab é1" becomes "ab 1".
    if (c >= 0x20 && c <= 0x7E) out.push_back(c);
  }
  return out;
}

LlmConfig get_llm_config(SettingsStore& store) {
  LlmConfig config = stored_config(store).value_or(default_llm_config());
  // The single key only fills a gap: a DeepSeek entry with a key of its own keeps it. The change
  // is made to the returned copy and is not stored.
  if (auto key = legacy_key(store); key && !key->empty()) {
    auto it = config.providers.find("deepseek");
    if (it == config.providers.end()) {
      config.providers.emplace("deepseek", default_deepseek_entry(*key));
    } else if (it->second.api_key.empty()) {
      it->second.api_key = *key;
    }
  }
  return config;
}

void set_llm_config(SettingsStore& store, const LlmConfig& config) {
  auto it = config.providers.find("deepseek");
  if (it != config.providers.end() && !it->second.api_key.empty()) {
    // Only the fallback copy is cleaned; the configuration stored below keeps the key as given.
    store.set(kLegacyKey, Json(sanitize_api_key_host(it->second.api_key)));
  } else {
    // The DeepSeek key was cleared or its provider removed: the fallback copy
    // goes too, or it would come back on the next read.
    store.remove(kLegacyKey);
  }
  store.set(kConfigKey, llm_config_to_json(config));
  store.save();
}

bool api_key_configured(SettingsStore& store) {
  if (auto config = stored_config(store)) {
    if (const LlmProviderConfig* entry = active_entry(*config)) {
      // These two can count as configured without a key: ollama at once, custom as soon as its
      // base URL is not blank.
      if (entry->provider_id == "ollama") return true;
      if (entry->provider_id == "custom" && !trim_unicode(entry->base_url).empty()) return true;
      if (sanitize_api_key_host(entry->api_key).size() >= kMinUsableKeyLength) return true;
    }
  }
  // Reached whichever provider is active, so an active entry with a 7-character key still counts
  // as configured when the fallback key has 8.
  auto key = legacy_key(store);
  return key && key->size() >= kMinUsableKeyLength;
}

std::string get_api_key(SettingsStore& store) {
  if (auto config = stored_config(store)) {
    if (const LlmProviderConfig* entry = active_entry(*config)) {
      std::string key = sanitize_api_key_host(entry->api_key);
      if (!key.empty()) return key;
      // Without a key, these two answer with their own id, so the caller gets a non-empty text and
      // not the DeepSeek fallback key.
      if (entry->provider_id == "ollama" || entry->provider_id == "custom") {
        return entry->provider_id;
      }
    }
  }
  return legacy_key(store).value_or("");
}

std::string clean_new_api_key(std::string_view api_key) {
  std::string key = sanitize_api_key_host(api_key);
  // Only ASCII is left after cleaning, so size() counts characters: 7 are refused, 8 pass.
  if (key.size() < kMinUsableKeyLength) {
    throw AppError::message("API Key 无效：请粘贴有效的 sk- 密钥，不要包含中文、空格或标签文字。");
  }
  return key;
}

void set_api_key(SettingsStore& store, std::string_view api_key) {
  // Throws before the store is touched, so a refused key leaves the old one in place.
  std::string key = clean_new_api_key(api_key);
  store.set(kLegacyKey, Json(key));
  // An absent or unreadable configuration is replaced by the default one. The key goes to the
  // DeepSeek entry even when another provider is active, and the active provider does not change.
  LlmConfig config = stored_config(store).value_or(default_llm_config());
  auto it = config.providers.find("deepseek");
  if (it == config.providers.end()) {
    config.providers.emplace("deepseek", default_deepseek_entry(key));
  } else {
    it->second.api_key = key;
  }
  store.set(kConfigKey, llm_config_to_json(config));
  store.save();
}

void clear_api_key(SettingsStore& store) {
  store.remove(kLegacyKey);
  // An unreadable configuration is left as it is. Otherwise the active provider's key is emptied,
  // whichever provider that is.
  if (auto config = stored_config(store)) {
    auto it = config->providers.find(config->active_provider_id);
    if (it != config->providers.end()) it->second.api_key.clear();
    store.set(kConfigKey, llm_config_to_json(*config));
  }
  store.save();
}

}  // namespace qv
