#include "base/config_file.h"

#include <cctype>
#include <cstdlib>
#include <fstream>

namespace kv {
namespace {

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

std::string UserConfigFile() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return std::string(xdg) + "/kvrun/kvrun.ini";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.config/kvrun/kvrun.ini";
  return {};
}

std::string ReadUserSetting(const std::string& section, const std::string& key) {
  return ReadConfigValue(UserConfigFile(), section, key);
}

std::string ReadConfigValue(const std::string& file, const std::string& section, const std::string& key) {
  if (file.empty()) return {};
  std::ifstream in(file);
  std::string line, current;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      current = Trim(line.substr(1, line.size() - 2));
      continue;
    }
    size_t eq = line.find('=');
    if (eq != std::string::npos && SameName(current, section) && SameName(Trim(line.substr(0, eq)), key))
      return Trim(line.substr(eq + 1));
  }
  return {};
}

}  // namespace kv
