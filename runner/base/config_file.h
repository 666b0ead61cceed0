// The user's configuration file, $XDG_CONFIG_HOME/kvrun/kvrun.ini (~/.config/kvrun/kvrun.ini
// without the variable): "[section]" lines and "key=value" lines, "#" or ";" comments.
#pragma once

#include <string>

namespace kv {

std::string UserConfigFile();
// The value of a key in a section of a configuration file in that format (names without
// regard to letter case); empty when the file, the section or the key is missing.
std::string ReadConfigValue(const std::string& file, const std::string& section, const std::string& key);
// The same in the user's configuration file.
std::string ReadUserSetting(const std::string& section, const std::string& key);

}  // namespace kv
