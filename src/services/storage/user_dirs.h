// The per-user base folders of the XDG base-directory rules.
#pragma once

#include <filesystem>
#include <optional>

namespace qv {

// $XDG_CONFIG_HOME, else $HOME/.config; none when neither is known.
std::optional<std::filesystem::path> user_config_home();

// $XDG_DATA_HOME, else $HOME/.local/share; none when neither is known.
std::optional<std::filesystem::path> user_data_home();

// $XDG_CACHE_HOME, else $HOME/.cache; none when neither is known.
std::optional<std::filesystem::path> user_cache_home();

}  // namespace qv
