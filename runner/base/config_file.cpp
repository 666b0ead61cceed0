/*
 * Reads the user's INI-style settings file, checks each setting against the sections and keys the
 * runner knows, and answers lookups that prefer a game's own "[NAME:ID]" value over the general
 * one. UserSettings parses the file once, on first use, into a process-wide UserConfig.
 * SetUserSettingsGame sets the id that Get and Section match per-game entries against, so it must
 * come before the lookups that should see them. ReadConfigValue is a separate, unchecked
 * single-key scan of any file in the same format.
 */
#include "base/config_file.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "base/input_names.h"

namespace kv {
namespace {

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool SameName(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

// True when v, lowered, equals one of names, so the names must be given in lower case.
bool OneOf(const std::string& v, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (Lower(v) == n) return true;
  return false;
}

// True only when all of v is a decimal integer within [lo, hi]; "12x", "", "+5" and values beyond
// int64 are refused.
bool WholeNumber(const std::string& v, int64_t lo, int64_t hi) {
  int64_t n = 0;
  auto r = std::from_chars(v.data(), v.data() + v.size(), n);
  return !v.empty() && r.ec == std::errc() && r.ptr == v.data() + v.size() && n >= lo && n <= hi;
}

}  // namespace

// Returns "" for a valid setting, else a message for the user. An empty key in a known section
// never yields a text starting "unknown section", which Parse relies on when it probes a header
// with an empty key.
std::string CheckSetting(const std::string& section, const std::string& key, const std::string& value) {
  const std::string s = Lower(section), k = Lower(key);
  if (s == "libraries") return value.empty() ? "a library mapping needs a file" : "";
  if (s == "display") {
    if (k == "scale")
      return OneOf(value, {"game", "integer", "aspect", "stretch"})
                 ? ""
                 : "scale is one of game, integer, aspect, stretch, not '" + value + "'";
    if (k == "filter")
      return OneOf(value, {"linear", "nearest", "sharp"})
                 ? ""
                 : "filter is one of linear, nearest, sharp, not '" + value + "'";
    if (k == "fullscreen") {
      bool b;
      return ParseYesNo(value, &b) ? "" : "fullscreen is yes or no, not '" + value + "'";
    }
    return "unknown setting '" + key + "' in [" + section + "]";
  }
  if (s == "pad") {
    // An empty key is accepted so that the header probe in Parse finds the section known.
    if (k.empty()) return "";
    if (k == "mappings") return value.empty() ? "mappings needs a file of pad mappings" : "";
    PadControl control;
    if (!ParsePadControl(k, &control))
      return "unknown pad control '" + key +
             "' (a button a, b, x, y, back, guide, start, leftstick, rightstick, leftshoulder, rightshoulder, "
             "dpup, dpdown, dpleft, dpright; a stick leftx-, leftx+, lefty-, lefty+, rightx-, rightx+, righty-, "
             "righty+; a trigger lefttrigger, righttrigger)";
    int32_t code;
    if (!ParseKeyName(value, code)) return "unknown key '" + value + "' for pad control '" + key + "'";
    return "";
  }
  if (s == "sound") {
    if (k == "volume")
      return WholeNumber(value, 0, 100) ? "" : "volume is a whole number from 0 to 100, not '" + value + "'";
    if (k == "cd_image") return "";
    return "unknown setting '" + key + "' in [" + section + "]";
  }
  return "unknown section [" + section + "]";
}

bool ParseYesNo(const std::string& value, bool* out) {
  if (OneOf(value, {"yes", "true", "on", "1"})) {
    *out = true;
    return true;
  }
  if (OneOf(value, {"no", "false", "off", "0"})) {
    *out = false;
    return true;
  }
  return false;
}

// XDG_CONFIG_HOME counts only when it is an absolute path; with no usable HOME either, the empty
// result makes Parse return false.
std::string UserConfigFile() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return std::string(xdg) + "/kvrun/kvrun.ini";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.config/kvrun/kvrun.ini";
  return {};
}

// Returns the first match in file order, so later duplicates are ignored; an unopenable file reads
// as empty. A '[' line without a closing ']' is searched as an ordinary line.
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

bool UserConfig::Parse(const std::string& path) {
  file = path;
  entries.clear();
  problems.clear();
  std::ifstream in(path);
  // The fields are reset before this check, so a failed parse leaves an empty config that still
  // names the path.
  if (path.empty() || !in) return false;
  std::string raw, section;
  int64_t section_game = -1;
  bool section_ok = false;  // settings under a bad section header are left out with it
  int number = 0;
  auto problem = [&](const std::string& what) {
    problems.push_back(path + ":" + std::to_string(number) + ": " + what);
  };
  while (std::getline(in, raw)) {
    ++number;
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[') {
      section_ok = false;
      if (line.back() != ']') {
        problem("a section header ends with ]");
        continue;
      }
      std::string name = Trim(line.substr(1, line.size() - 2));
      section_game = -1;
      // The id is split off at the first ':' and must be a whole number from INT32_MIN to
      // UINT32_MAX; a bad id, as in "[pad:abc]", rejects the whole section.
      if (size_t colon = name.find(':'); colon != std::string::npos) {
        const std::string id = Trim(name.substr(colon + 1));
        name = Trim(name.substr(0, colon));
        if (!WholeNumber(id, INT32_MIN, UINT32_MAX)) {
          problem("the game id of [" + name + ":...] is a whole number, not '" + id + "'");
          continue;
        }
        section_game = std::strtoll(id.c_str(), nullptr, 10);
      }
      section = name;
      // A known section: checking one of its possible keys tells.
      const std::string probe = CheckSetting(section, "", "");
      if (probe.rfind("unknown section", 0) == 0) {
        problem(probe);
        continue;
      }
      section_ok = true;
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      problem("neither [section] nor key = value");
      continue;
    }
    if (!section_ok) {
      // Dropped settings are reported only while no section name has been stored yet; under a
      // later rejected header they are skipped without a problem, the header having been reported.
      if (section.empty()) problem("a setting before any [section]");
      continue;
    }
    ConfigEntry e{section, section_game, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)), number};
    if (e.key.empty()) {
      problem("a setting without a name");
      continue;
    }
    if (std::string why = CheckSetting(e.section, e.key, e.value); !why.empty()) {
      problem(why);
      continue;
    }
    entries.push_back(std::move(e));
  }
  return true;
}

// Every entry is scanned, so the last matching line wins in each kind. A per-game value counts
// only once a game id is set: with game 7, "[sound:7] volume = 20" beats any "[sound] volume" line
// wherever it stands.
std::string UserConfig::Get(const std::string& section, const std::string& key) const {
  std::string general, own;
  bool has_own = false;
  for (const ConfigEntry& e : entries) {
    if (!SameName(e.section, section) || !SameName(e.key, key)) continue;
    if (e.game == -1) {
      general = e.value;
    } else if (e.game == game && game != -1) {
      own = e.value;
      has_own = true;
    }
  }
  return has_own ? own : general;
}

// Each key keeps the place of its first appearance, while its value follows Get's rule: a later
// line replaces an earlier one unless that would put a general value over a per-game one.
std::vector<ConfigEntry> UserConfig::Section(const std::string& section) const {
  std::vector<ConfigEntry> out;
  for (const ConfigEntry& e : entries) {
    if (!SameName(e.section, section) || (e.game != -1 && e.game != game)) continue;
    bool seen = false;
    for (ConfigEntry& o : out) {
      if (!SameName(o.key, e.key)) continue;
      if (e.game != -1 || o.game == -1) o = e;  // a value for all games never hides the game's own
      seen = true;
      break;
    }
    if (!seen) out.push_back(e);
  }
  return out;
}

UserConfig& UserSettings() {
  // The function-local static is built once, on the first call; a missing or unreadable file
  // leaves it without entries.
  static UserConfig config = [] {
    UserConfig c;
    c.Parse(UserConfigFile());
    return c;
  }();
  return config;
}

void ReportUserConfigProblems() {
  // Only the first call prints; later calls return at once.
  static bool done = false;
  if (done) return;
  done = true;
  for (const std::string& p : UserSettings().problems) std::fprintf(stderr, "kvrun: %s\n", p.c_str());
}

void SetUserSettingsGame(int64_t game_id) { UserSettings().game = game_id; }

std::string ReadUserSetting(const std::string& section, const std::string& key) {
  return UserSettings().Get(section, key);
}

}  // namespace kv
