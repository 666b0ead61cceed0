/*
 * Turns a project folder, described by a hand-written JSON manifest, into a kv::GameData.
 * LoadProject creates a Loader and calls Run once. Run parses the manifest (comments allowed, and
 * texts optionally converted to Windows-1252) and reads settings, extensions, triggers and
 * constants. It collects the names of every resource kind before reading any resource table, so a
 * name can refer to a resource defined later. It then sets the id counters, included files, game
 * info, library init code and room order. Obj wraps one JSON object with a dotted path such as
 * rooms[2].instances[0], and all readers go through Loader's converters, which throw ProjectError
 * prefixed with the manifest path.
 */
#include "project.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/png_reader.h"
#include "base/windows_path.h"
#include "extensions/extension_package.h"
#include "resources/background.h"
#include "resources/data_file.h"
#include "resources/font.h"
#include "resources/game_data.h"
#include "resources/game_info.h"
#include "resources/object.h"
#include "resources/path.h"
#include "resources/room.h"
#include "resources/script.h"
#include "resources/sound.h"
#include "resources/sprite.h"
#include "resources/timeline.h"
#include "resources/trigger.h"

namespace kvpack {
namespace {

namespace fs = std::filesystem;
// Ordered, so that constants and other keyed lists keep the order the author wrote.
using json = nlohmann::ordered_json;

using NameValues = std::initializer_list<std::pair<std::string_view, int32_t>>;

// Instance ids start above the object indices, tile ids far above both; these are the
// counters a room editor starts from.
constexpr int32_t kFirstInstanceId = 100000;
// With these bases, the first default instance id is 100001 and the first default tile id is
// 10000001, because each default is the counter plus one.
constexpr int32_t kFirstTileId = 10000000;

// Produces the word that follows "got" in messages. Any kind not tested here falls through to "an
// object".
std::string TypeName(const json& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "a boolean";
  if (v.is_number()) return "a number";
  if (v.is_string()) return "a string";
  if (v.is_array()) return "an array";
  return "an object";
}

// Converts every string, including object keys, so names, code and field names are all stored as
// 8-bit text; numbers, booleans and null come back unchanged. Files read from disk are never
// passed through this and stay as they are.
json ToWindows1252(const json& j) {
  if (j.is_string()) return kv::Utf8ToCp1252(j.get_ref<const std::string&>());
  if (j.is_array()) {
    json a = json::array();
    for (const json& e : j) a.push_back(ToWindows1252(e));
    return a;
  }
  if (j.is_object()) {
    json o = json::object();
    for (auto it = j.begin(); it != j.end(); ++it) o[kv::Utf8ToCp1252(it.key())] = ToWindows1252(it.value());
    return o;
  }
  return j;
}

// Builds paths for messages: Join("", "guid") gives "guid", and Join("settings", "vsync") gives
// "settings.vsync".
std::string Join(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}
// At("rooms", 2) gives "rooms[2]".
std::string At(const std::string& path, size_t i) { return path + "[" + std::to_string(i) + "]"; }

class Loader;

// One JSON object of the manifest with the path that names it in messages.
class Obj {
 public:
  // Throws at once unless j is an object, so every existing Obj can be read by key. Only the
  // address of j is kept, so the JSON must outlive the Obj.
  Obj(Loader& loader, const json& j, std::string path);
  // Refuses keys the format does not know: a misspelt field must not vanish silently.
  void Allow(std::initializer_list<std::string_view> keys) const;
  // A key that is present with the value null is still found, so the typed readers below then
  // reject it instead of using their default.
  const json* Find(std::string_view key) const {
    auto it = j_->find(std::string(key));
    return it == j_->end() ? nullptr : &*it;
  }
  bool Has(std::string_view key) const { return Find(key) != nullptr; }
  // On path "rooms[0]", P("width") gives "rooms[0].width". On the root Obj, whose path is empty,
  // it gives just the key.
  std::string P(std::string_view key) const { return Join(path_, key); }
  const std::string& Path() const { return path_; }
  const json& J() const { return *j_; }

  // Each typed reader returns def only when the key is absent. A present value of the wrong type
  // fails through the Loader with this field's path.
  int32_t Int(std::string_view key, int32_t def) const;
  bool Bool(std::string_view key, bool def) const;
  double Real(std::string_view key, double def) const;
  std::string Str(std::string_view key, const std::string& def) const;
  int32_t Colour(std::string_view key, int32_t def) const;
  int32_t Enum(std::string_view key, int32_t def, NameValues names) const;
  // Program text: inline under `key`, or read from the file named under `key`_file.
  std::string Code(std::string_view key) const;

 private:
  // Points back to the Loader for Fail and the conversions; the Obj does not own it.
  Loader* loader_;
  const json* j_;
  std::string path_;
};

// Holds the state of one manifest read: the project folder for file lookups, the GameData being
// filled, the names of every resource kind, and the ids already taken by instances, tiles and
// extension functions. The Read* members depend on CollectNames having filled names_, and the id
// counters carry on from room to room and from package to package.
class Loader {
 public:
  Loader(const fs::path& folder, kv::GameData& game) : folder_(folder), game_(game) {
    // Used as the prefix of every message, for example "proj/game.json".
    manifest_ = (folder / kManifestName).generic_string();
  }

  void Run();

  // Every error ends up here. The message is "MANIFEST: PATH: WHAT", or "MANIFEST: WHAT" when the
  // path is empty. [[noreturn]] lets the converters end on Fail without a return value.
  [[noreturn]] void Fail(const std::string& path, const std::string& what) const {
    throw ProjectError(manifest_ + ": " + (path.empty() ? what : path + ": " + what));
  }

  // Value conversions; `path` names the value in messages.
  int32_t ToInt(const json& v, const std::string& path) const {
    // The parser stores non-negative integers as unsigned, so that branch only needs the upper
    // bound; signed values get both bounds checked.
    if (v.is_number_integer()) {
      if (v.is_number_unsigned() ? v.get<uint64_t>() > uint64_t(INT32_MAX)
                                 : (v.get<int64_t>() < INT32_MIN || v.get<int64_t>() > INT32_MAX))
        Fail(path, "integer out of range");
      return int32_t(v.get<int64_t>());
    }
    if (v.is_number_float()) {
      double d = v.get<double>();
      // A float is accepted only if it is a whole number: 3.0 gives 3, while 3.5 fails with its
      // text shown.
      if (d != std::floor(d)) Fail(path, "expected a whole number, got " + v.dump());
      if (d < INT32_MIN || d > INT32_MAX) Fail(path, "integer out of range");
      return int32_t(d);
    }
    Fail(path, "expected an integer, got " + TypeName(v));
  }
  bool ToBool(const json& v, const std::string& path) const {
    if (!v.is_boolean()) Fail(path, "expected true or false, got " + TypeName(v));
    return v.get<bool>();
  }
  // Integers are accepted too and converted to double, so "volume": 1 reads as 1.0.
  double ToReal(const json& v, const std::string& path) const {
    if (!v.is_number()) Fail(path, "expected a number, got " + TypeName(v));
    return v.get<double>();
  }
  // Numbers are not turned into text here; ToText is the variant that accepts them.
  std::string ToStr(const json& v, const std::string& path) const {
    if (!v.is_string()) Fail(path, "expected a string, got " + TypeName(v));
    return v.get<std::string>();
  }
  // Text fields that hold expressions also take numbers, written as the shortest text
  // that reads back as the same number.
  std::string ToText(const json& v, const std::string& path) const {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number()) return v.dump();
    // true becomes "1" and false becomes "0", the numeric form used in expressions.
    if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
    Fail(path, "expected a string or a number, got " + TypeName(v));
  }
  // A colour as the number the game uses (red in the low byte) or as "#RRGGBB".
  int32_t ToColour(const json& v, const std::string& path) const {
    if (v.is_string()) {
      std::string s = v.get<std::string>();
      // Only the full form passes: exactly '#' followed by six hexadecimal digits, in either case,
      // so "#fff" fails.
      bool ok = s.size() == 7 && s[0] == '#' &&
                std::all_of(s.begin() + 1, s.end(), [](char c) { return std::isxdigit(uint8_t(c)); });
      if (!ok) Fail(path, "expected a colour number or \"#RRGGBB\", got '" + s + "'");
      uint32_t rgb = uint32_t(std::stoul(s.substr(1), nullptr, 16));
      // The red and blue bytes swap places: "#FF8000" gives rgb 0xFF8000 and is stored as
      // 0x0080FF, with red in the low byte.
      return int32_t(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
    }
    return ToInt(v, path);
  }
  // Names match exactly, including case. An unknown name fails with the full list of choices. A
  // number is returned through ToInt and is not checked against the list.
  int32_t ToEnum(const json& v, const std::string& path, NameValues names) const {
    if (v.is_string()) {
      std::string s = v.get<std::string>();
      for (const auto& [n, value] : names)
        if (n == s) return value;
      std::string list;
      for (const auto& [n, value] : names) list += (list.empty() ? "" : ", ") + std::string(n);
      Fail(path, "unknown value '" + s + "' (expected a number or one of: " + list + ")");
    }
    return ToInt(v, path);
  }

  // Reads a file of the project. Names are relative to the project folder and must stay
  // inside it, so that packing a project received from elsewhere cannot carry away
  // other files of the machine.
  std::vector<uint8_t> ReadFile(const std::string& name, const std::string& path,
                                const std::string& what) const {
    fs::path rel(name);
    // An empty name is refused before any path work, since joining it would yield the folder
    // itself.
    if (name.empty()) Fail(path, "empty file name");
    // The joining operator of std::filesystem replaces the left side when the right side is
    // absolute, so such a name would escape the project folder without this check.
    if (rel.is_absolute() || rel.has_root_name())
      Fail(path, what + " '" + name + "' must be a path relative to the project folder");
    std::error_code ec;
    fs::path full = folder_ / rel;
    // weakly_canonical resolves ".", ".." and symbolic links in the parts that exist, so the
    // comparison below uses where the file really is.
    fs::path canon = fs::weakly_canonical(full, ec);
    fs::path root = fs::weakly_canonical(folder_, ec);
    // Every component of the root must begin the file's path. A root of /p and a file at
    // /p/img/a.png share /p, but "../etc/x" resolves to /etc/x and stops at the first component.
    auto [r, c] = std::mismatch(root.begin(), root.end(), canon.begin(), canon.end());
    if (r != root.end()) Fail(path, what + " '" + name + "' lies outside the project folder");
    // Checked before opening so that the message says "folder" rather than giving a bare read
    // failure.
    if (fs::is_directory(full, ec)) Fail(path, "cannot read " + what + " '" + name + "': it is a folder");
    std::ifstream in(full, std::ios::binary);
    // The "no such file" suffix is added only when nothing exists at that path; otherwise the file
    // exists but could not be opened.
    if (!in) Fail(path, "cannot read " + what + " '" + name + "'" + (fs::exists(full, ec) ? "" : ": no such file"));
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // bad() separates a real read error from the normal end of the file, which only sets eof and
    // fail.
    if (in.bad()) Fail(path, "cannot read " + what + " '" + name + "'");
    return bytes;
  }
  // The bytes are kept as they are. text_encoding converts only the manifest's own strings, not
  // code files read here.
  std::string ReadText(const std::string& name, const std::string& path) const {
    std::vector<uint8_t> b = ReadFile(name, path, "file");
    return std::string(b.begin(), b.end());
  }
  // Callers that need to know about transparency pass had_alpha; the others leave it null.
  kv::TBitmap32 ReadPng(const json& v, const std::string& path, bool* had_alpha = nullptr) const {
    std::string name = ToStr(v, path);
    std::vector<uint8_t> bytes = ReadFile(name, path, "PNG file");
    kv::TBitmap32 bitmap;
    bool alpha = false;
    std::string error;
    if (!kv::DecodePngBytes(bytes.data(), bytes.size(), kv::TBitmap32::kMaxRlePixels, bitmap, alpha, error)) Fail(path, "cannot read PNG file '" + name + "': " + error);
    if (had_alpha) *had_alpha = alpha;
    return bitmap;
  }

  // A resource given by index or by name. Names are matched exactly, first match wins,
  // as the game itself does.
  int32_t Ref(const json& v, const std::string& path, const std::string& kind) const {
    if (v.is_null()) return -1;
    if (v.is_string()) {
      std::string s = v.get<std::string>();
      auto it = names_.find(kind);
      if (it != names_.end())
        for (size_t i = 0; i < it->second.size(); ++i)
          if (it->second[i] && *it->second[i] == s) return int32_t(i);
      Fail(path, "unknown " + kind + " '" + s + "'");
    }
    // Booleans and other types are refused. A number is returned as given, without checking that a
    // resource exists at that index.
    if (!v.is_number()) Fail(path, "expected a " + kind + " name or index, got " + TypeName(v));
    return ToInt(v, path);
  }

 private:
  template <class T, class F>
  void ReadTable(const json& top, const char* key, const std::string& kind, kv::ResourceTable<T>& table, F read);
  void CollectNames(const json& top, const char* key, const std::string& kind, const std::string& prefix);

  void ReadSettings(const Obj& o);
  void ReadSound(const Obj& o, kv::CSound& r);
  void ReadSprite(const Obj& o, kv::CSprite& r);
  void ReadBackground(const Obj& o, kv::CBackground& r);
  void ReadPath(const Obj& o, kv::CPath& r);
  void ReadScript(const Obj& o, kv::CScript& r);
  void ReadFont(const Obj& o, kv::CFont& r);
  void ReadTimeLine(const Obj& o, kv::CTimeLine& r);
  void ReadObject(const Obj& o, kv::CObject& r);
  void ReadRoom(const Obj& o, kv::CRoom& r);
  void ReadTrigger(const Obj& o, kv::CTrigger& r);
  void ReadExtension(const Obj& o, kv::CExtensionPackage& r);
  void ReadIncludedFile(const Obj& o, kv::CDataFile& r);
  void ReadGameInfo(const Obj& o, kv::CGameInfo& r);
  void ReadActions(const json& v, const std::string& path, kv::CEvent& event);
  void ReadAction(const Obj& o, kv::CAction& a);
  int32_t EventNumber(int32_t kind, const json& v, const std::string& path) const;

  fs::path folder_;
  kv::GameData& game_;
  std::string manifest_;
  // Names per resource kind, by id; gaps have none.
  std::map<std::string, std::vector<std::optional<std::string>>> names_;
  // Placed instance and tile ids with the place that uses them.
  std::map<int32_t, std::string> instance_ids_, tile_ids_;
  // These start at the base ids and rise to the largest id placed so far. An explicit instance id
  // of 100050 makes the next default 100051.
  int32_t next_instance_id_ = kFirstInstanceId, next_tile_id_ = kFirstTileId;
  // One past the largest extension function id seen so far, so the first default id is 0.
  int32_t next_function_id_ = 0;
  // Maps each function id already used to the path that used it, for the duplicate message.
  std::map<int32_t, std::string> function_ids_;
};

Obj::Obj(Loader& loader, const json& j, std::string path) : loader_(&loader), j_(&j), path_(std::move(path)) {
  if (!j.is_object()) loader.Fail(path_, "expected an object, got " + TypeName(j));
}

// Keys are compared exactly, so "Name" with a capital letter is refused as an unknown field. Keys
// that are allowed but absent are fine.
void Obj::Allow(std::initializer_list<std::string_view> keys) const {
  for (auto it = j_->begin(); it != j_->end(); ++it) {
    bool known = std::find(keys.begin(), keys.end(), std::string_view(it.key())) != keys.end();
    if (!known) loader_->Fail(P(it.key()), "unknown field");
  }
}
int32_t Obj::Int(std::string_view key, int32_t def) const {
  const json* v = Find(key);
  return v ? loader_->ToInt(*v, P(key)) : def;
}
bool Obj::Bool(std::string_view key, bool def) const {
  const json* v = Find(key);
  return v ? loader_->ToBool(*v, P(key)) : def;
}
double Obj::Real(std::string_view key, double def) const {
  const json* v = Find(key);
  return v ? loader_->ToReal(*v, P(key)) : def;
}
std::string Obj::Str(std::string_view key, const std::string& def) const {
  const json* v = Find(key);
  return v ? loader_->ToStr(*v, P(key)) : def;
}
int32_t Obj::Colour(std::string_view key, int32_t def) const {
  const json* v = Find(key);
  return v ? loader_->ToColour(*v, P(key)) : def;
}
int32_t Obj::Enum(std::string_view key, int32_t def, NameValues names) const {
  const json* v = Find(key);
  return v ? loader_->ToEnum(*v, P(key), names) : def;
}
// When both forms are absent, the result is empty text rather than an error, so for example a
// script without code packs with an empty program. A file name is relative to the project folder,
// and its bytes are taken as they are.
std::string Obj::Code(std::string_view key) const {
  std::string file_key = std::string(key) + "_file";
  const json* inline_text = Find(key);
  const json* file = Find(file_key);
  if (inline_text && file) loader_->Fail(path_, "give either '" + std::string(key) + "' or '" + file_key + "', not both");
  if (inline_text) return loader_->ToStr(*inline_text, P(key));
  if (file) return loader_->ReadText(loader_->ToStr(*file, P(file_key)), P(file_key));
  return {};
}

// ---------------------------------------------------------------------------------------

void Loader::CollectNames(const json& top, const char* key, const std::string& kind,
                          const std::string& prefix) {
  // names_[kind] is created even when the key is absent, so ReadTable later finds an empty list
  // and gives the table zero entries.
  auto& list = names_[kind];
  auto it = top.find(key);
  if (it == top.end()) return;
  // This also serves as the array check for "triggers", whose reading loop in Run does not check
  // again.
  if (!it->is_array()) Fail(key, "expected an array, got " + TypeName(*it));
  for (size_t i = 0; i < it->size(); ++i) {
    const json& e = (*it)[i];
    if (e.is_null()) {
      // A null entry keeps its slot as a gap, so the indices of later entries do not shift.
      list.emplace_back();
      continue;
    }
    if (!e.is_object()) Fail(At(key, i), "expected an object or null, got " + TypeName(e));
    auto n = e.find("name");
    // An unnamed entry is named after its prefix and index: an unnamed third sprite becomes
    // "sprite2".
    if (n == e.end()) list.emplace_back(prefix + std::to_string(i));
    else list.emplace_back(ToStr(*n, At(key, i) + ".name"));
  }
}

// Sizes the table to the number of collected entries, gaps included, and then reads each entry
// through the member function read. The array type and the entry types were already checked by
// CollectNames for the same key, so CollectNames must run first.
template <class T, class F>
void Loader::ReadTable(const json& top, const char* key, const std::string& kind, kv::ResourceTable<T>& table,
                       F read) {
  auto it = top.find(key);
  const auto& names = names_[kind];
  table.Resize(names.size());
  if (it == top.end()) return;
  for (size_t i = 0; i < it->size(); ++i) {
    // Gaps stay as empty slots in the table.
    if (!names[i]) continue;
    Obj o(*this, (*it)[i], At(key, i));
    auto r = std::make_unique<T>();
    (this->*read)(o, *r);
    table.items[i] = std::move(r);
    // The stored name comes from CollectNames, so a default name such as "room3" reaches the game
    // too, while the read function itself skips "name".
    table.names[i] = *names[i];
  }
}

void Loader::Run() {
  std::error_code ec;
  // Checked before the manifest so that a wrong folder gets its own message.
  if (!fs::is_directory(folder_, ec))
    throw ProjectError(folder_.generic_string() + ": no such project folder");
  fs::path manifest_path = folder_ / kManifestName;
  std::ifstream in(manifest_path, std::ios::binary);
  if (!in) throw ProjectError(manifest_ + ": cannot read the project manifest" +
                              (fs::exists(manifest_path, ec) ? "" : ": no such file"));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  json top;
  try {
    // Comments are allowed: the manifest is written by hand.
    top = json::parse(text, nullptr, true, true);
  } catch (const json::parse_error& e) {
    std::string what = e.what();
    // Drop the library's "[json.exception...] " tag.
    if (auto p = what.find("] "); what.rfind("[json.", 0) == 0 && p != std::string::npos) what = what.substr(p + 2);
    throw ProjectError(manifest_ + ": " + what);
  }
  // Texts may be given in Windows-1252, the game's own 8-bit text, written in the manifest
  // as UTF-8: they are stored as those bytes.
  if (top.is_object() && top.contains("text_encoding")) {
    const json& e = top["text_encoding"];
    // "bytes" leaves the strings exactly as parsed.
    if (!e.is_string() || (e != "windows-1252" && e != "bytes"))
      Fail("text_encoding", "expected \"windows-1252\" or \"bytes\"");
    // The conversion runs before any field is read, so every later string, names and code
    // included, sees the converted bytes.
    if (e == "windows-1252") top = ToWindows1252(top);
    // Removed so that Allow below does not refuse it as unknown.
    top.erase("text_encoding");
  }
  Obj root(*this, top, "");
  root.Allow({"game_id", "guid", "debug", "settings", "d3dx", "extensions", "triggers", "constants", "sounds",
              "sprites", "backgrounds", "paths", "scripts", "fonts", "timelines", "objects", "rooms",
              "last_instance_id", "last_tile_id", "included_files", "game_info", "library_init_code",
              "room_order"});

  game_.debug_mode = root.Bool("debug", false);
  game_.game_id = root.Int("game_id", 0);
  if (const json* g = root.Find("guid")) {
    // Every '-', '{' and '}' is removed wherever it appears, so both a braced, dashed form and 32
    // bare digits are accepted. Each pair of digits is one byte in order: "0A1B..." gives guid[0]
    // = 0x0A and guid[1] = 0x1B.
    std::string s = ToStr(*g, "guid"), hex;
    for (char c : s)
      if (c != '-' && c != '{' && c != '}') hex += c;
    bool ok = hex.size() == 32 && std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(uint8_t(c)); });
    if (!ok) Fail("guid", "expected 32 hexadecimal digits, got '" + s + "'");
    for (size_t i = 0; i < 16; ++i) game_.guid[i] = uint8_t(std::stoul(hex.substr(i * 2, 2), nullptr, 16));
  }
  if (const json* s = root.Find("settings")) ReadSettings(Obj(*this, *s, "settings"));
  if (const json* d = root.Find("d3dx")) {
    Obj o(*this, *d, "d3dx");
    o.Allow({"name", "file"});
    // Without "name", the name already in the game data is kept.
    game_.d3dx_name = o.Str("name", game_.d3dx_name);
    if (const json* f = o.Find("file")) game_.d3dx_file = ReadFile(ToStr(*f, o.P("file")), o.P("file"), "file");
  }

  // Names first: any resource may refer to any other by name, later ones included.
  CollectNames(top, "sounds", "sound", "sound");
  CollectNames(top, "sprites", "sprite", "sprite");
  CollectNames(top, "backgrounds", "background", "background");
  CollectNames(top, "paths", "path", "path");
  CollectNames(top, "scripts", "script", "script");
  CollectNames(top, "fonts", "font", "font");
  // The kind "time line" is the key used for lookups and messages ("unknown time line 'x'"), while
  // unnamed entries get the prefix "timeline".
  CollectNames(top, "timelines", "time line", "timeline");
  CollectNames(top, "objects", "object", "object");
  CollectNames(top, "rooms", "room", "room");
  CollectNames(top, "triggers", "trigger", "trigger");

  // Extensions are read in order; their function ids draw on one counter shared by all packages.
  if (const json* e = root.Find("extensions")) {
    if (!e->is_array()) Fail("extensions", "expected an array, got " + TypeName(*e));
    for (size_t i = 0; i < e->size(); ++i) {
      auto p = std::make_unique<kv::CExtensionPackage>();
      ReadExtension(Obj(*this, (*e)[i], At("extensions", i)), *p);
      game_.extensions.push_back(std::move(p));
    }
  }
  // Null entries are stored as empty pointers, so each trigger keeps the index under which its
  // name was collected.
  if (const json* t = root.Find("triggers")) {
    for (size_t i = 0; i < t->size(); ++i) {
      if ((*t)[i].is_null()) {
        game_.triggers.emplace_back();
        continue;
      }
      auto r = std::make_unique<kv::CTrigger>();
      ReadTrigger(Obj(*this, (*t)[i], At("triggers", i)), *r);
      game_.triggers.push_back(std::move(r));
    }
  }
  if (const json* c = root.Find("constants")) {
    // In object form, ordered_json keeps the constants in the order they were written.
    if (c->is_object()) {
      for (auto it = c->begin(); it != c->end(); ++it)
        game_.constants.emplace_back(it.key(), ToText(it.value(), Join("constants", it.key())));
    } else if (c->is_array()) {
      for (size_t i = 0; i < c->size(); ++i) {
        Obj o(*this, (*c)[i], At("constants", i));
        o.Allow({"name", "value"});
        if (!o.Has("name")) Fail(o.Path(), "missing field 'name'");
        // An entry without "value" gets the text "0".
        game_.constants.emplace_back(o.Str("name", ""), o.Has("value") ? ToText(*o.Find("value"), o.P("value")) : "0");
      }
    } else {
      Fail("constants", "expected an object or an array, got " + TypeName(*c));
    }
  }

  // Every name is already known, so this order matters only where a reader uses another table's
  // contents. ReadRoom takes tile sizes from game_.backgrounds, so backgrounds must be read before
  // rooms.
  ReadTable(top, "sounds", "sound", game_.sounds, &Loader::ReadSound);
  ReadTable(top, "sprites", "sprite", game_.sprites, &Loader::ReadSprite);
  ReadTable(top, "backgrounds", "background", game_.backgrounds, &Loader::ReadBackground);
  ReadTable(top, "paths", "path", game_.paths, &Loader::ReadPath);
  ReadTable(top, "scripts", "script", game_.scripts, &Loader::ReadScript);
  ReadTable(top, "fonts", "font", game_.fonts, &Loader::ReadFont);
  ReadTable(top, "timelines", "time line", game_.timelines, &Loader::ReadTimeLine);
  ReadTable(top, "objects", "object", game_.objects, &Loader::ReadObject);
  ReadTable(top, "rooms", "room", game_.rooms, &Loader::ReadRoom);

  // The id counters must lie at or above every placed id, or instances and tiles made
  // while the game runs would take ids that placed ones already have.
  int32_t max_instance = instance_ids_.empty() ? kFirstInstanceId : std::max(kFirstInstanceId, instance_ids_.rbegin()->first);
  int32_t max_tile = tile_ids_.empty() ? kFirstTileId : std::max(kFirstTileId, tile_ids_.rbegin()->first);
  game_.last_instance_id = root.Int("last_instance_id", max_instance);
  game_.last_tile_id = root.Int("last_tile_id", max_tile);
  // An explicit value may be higher than every placed id, but not lower than the highest one.
  if (!instance_ids_.empty() && game_.last_instance_id < instance_ids_.rbegin()->first)
    Fail("last_instance_id", "is below instance id " + std::to_string(instance_ids_.rbegin()->first) + " of " +
                                 instance_ids_.rbegin()->second);
  if (!tile_ids_.empty() && game_.last_tile_id < tile_ids_.rbegin()->first)
    Fail("last_tile_id",
         "is below tile id " + std::to_string(tile_ids_.rbegin()->first) + " of " + tile_ids_.rbegin()->second);

  if (const json* f = root.Find("included_files")) {
    if (!f->is_array()) Fail("included_files", "expected an array, got " + TypeName(*f));
    for (size_t i = 0; i < f->size(); ++i) {
      auto r = std::make_unique<kv::CDataFile>();
      ReadIncludedFile(Obj(*this, (*f)[i], At("included_files", i)), *r);
      game_.included_files.push_back(std::move(r));
    }
  }
  // Created even without "game_info", so the game always carries an info record with its defaults.
  game_.game_info = std::make_unique<kv::CGameInfo>();
  if (const json* g = root.Find("game_info")) ReadGameInfo(Obj(*this, *g, "game_info"), *game_.game_info);

  if (const json* l = root.Find("library_init_code")) {
    if (!l->is_array()) Fail("library_init_code", "expected an array, got " + TypeName(*l));
    for (size_t i = 0; i < l->size(); ++i) {
      const json& e = (*l)[i];
      std::string path = At("library_init_code", i);
      // A plain string is taken as the code itself; an object gives "code" or "code_file".
      if (e.is_string()) {
        game_.library_init_code.push_back(e.get<std::string>());
      } else {
        Obj o(*this, e, path);
        o.Allow({"code", "code_file"});
        game_.library_init_code.push_back(o.Code("code"));
      }
    }
  }

  if (const json* order = root.Find("room_order")) {
    if (!order->is_array()) Fail("room_order", "expected an array, got " + TypeName(*order));
    for (size_t i = 0; i < order->size(); ++i) {
      std::string path = At("room_order", i);
      // Entries are given by name or index, like any room reference.
      int32_t room = Ref((*order)[i], path, "room");
      if (!game_.rooms.Exists(room)) Fail(path, "room " + std::to_string(room) + " does not exist");
      game_.room_order.push_back(room);
    }
  } else {
    // Without "room_order", rooms run in index order, skipping gaps.
    for (size_t i = 0; i < game_.rooms.Count(); ++i)
      if (game_.rooms.Exists(int64_t(i))) game_.room_order.push_back(int32_t(i));
  }
  // A game starts in the first room of the order; without one it cannot be loaded.
  if (game_.room_order.empty())
    Fail(root.Has("room_order") ? "room_order" : "rooms", "the game needs at least one room");
}

void Loader::ReadSettings(const Obj& o) {
  // Every field keeps the value already in GameSettings when it is absent, so the defaults come
  // from that type.
  o.Allow({"full_screen", "interpolation", "no_border", "show_cursor", "scaling", "sizeable", "stay_on_top",
           "window_colour", "change_display", "colour_depth", "resolution", "frequency", "no_caption_buttons",
           "vsync", "disable_screen_saver", "f4_full_screen", "f1_game_info", "esc_ends_game", "f5_save_f6_load",
           "f9_screenshot", "close_as_esc", "priority", "freeze_when_inactive", "show_progress_bar",
           "bar_back_image", "bar_front_image", "loading_image", "transparent_loading_image", "loading_alpha",
           "scale_progress_bar", "display_errors", "write_errors_to_log", "abort_on_all_errors",
           "uninitialised_as_zero"});
  kv::GameSettings& s = game_.settings;
  s.full_screen = o.Bool("full_screen", s.full_screen);
  s.interpolation = o.Bool("interpolation", s.interpolation);
  s.no_border = o.Bool("no_border", s.no_border);
  s.show_cursor = o.Bool("show_cursor", s.show_cursor);
  s.scaling = o.Int("scaling", s.scaling);
  s.sizeable = o.Bool("sizeable", s.sizeable);
  s.stay_on_top = o.Bool("stay_on_top", s.stay_on_top);
  s.window_colour = o.Colour("window_colour", s.window_colour);
  s.change_display = o.Bool("change_display", s.change_display);
  s.colour_depth = o.Enum("colour_depth", s.colour_depth, {{"keep", 0}, {"16", 1}, {"32", 2}});
  // A name stores its position in the list: "800x600" stores 3, and "keep" stores 0. A number is
  // stored as given.
  s.resolution = o.Enum("resolution", s.resolution,
                        {{"keep", 0}, {"320x240", 1}, {"640x480", 2}, {"800x600", 3}, {"1024x768", 4},
                         {"1280x1024", 5}, {"1600x1200", 6}});
  s.frequency = o.Enum("frequency", s.frequency,
                       {{"keep", 0}, {"60", 1}, {"70", 2}, {"85", 3}, {"100", 4}, {"120", 5}});
  s.no_caption_buttons = o.Bool("no_caption_buttons", s.no_caption_buttons);
  s.vsync = o.Bool("vsync", s.vsync);
  s.disable_screen_saver = o.Bool("disable_screen_saver", s.disable_screen_saver);
  s.f4_full_screen = o.Bool("f4_full_screen", s.f4_full_screen);
  s.f1_game_info = o.Bool("f1_game_info", s.f1_game_info);
  s.esc_ends_game = o.Bool("esc_ends_game", s.esc_ends_game);
  s.f5_save_f6_load = o.Bool("f5_save_f6_load", s.f5_save_f6_load);
  s.f9_screenshot = o.Bool("f9_screenshot", s.f9_screenshot);
  s.close_as_esc = o.Bool("close_as_esc", s.close_as_esc);
  s.priority = o.Enum("priority", s.priority, {{"normal", 0}, {"high", 1}, {"highest", 2}});
  s.freeze_when_inactive = o.Bool("freeze_when_inactive", s.freeze_when_inactive);
  s.show_progress_bar = o.Bool("show_progress_bar", s.show_progress_bar);
  // The bar pictures travel only with the bar shown; naming them without it would lose them.
  for (const char* key : {"bar_back_image", "bar_front_image"})
    if (o.Has(key) && !s.show_progress_bar) Fail(o.P(key), "needs show_progress_bar to be true");
  if (const json* v = o.Find("bar_back_image"))
    s.bar_back_image = std::make_shared<kv::TBitmap32>(ReadPng(*v, o.P("bar_back_image")));
  if (const json* v = o.Find("bar_front_image"))
    s.bar_front_image = std::make_shared<kv::TBitmap32>(ReadPng(*v, o.P("bar_front_image")));
  if (const json* v = o.Find("loading_image"))
    s.loading_image = std::make_shared<kv::TBitmap32>(ReadPng(*v, o.P("loading_image")));
  s.transparent_loading_image = o.Bool("transparent_loading_image", s.transparent_loading_image);
  s.loading_alpha = o.Int("loading_alpha", s.loading_alpha);
  s.scale_progress_bar = o.Bool("scale_progress_bar", s.scale_progress_bar);
  s.display_errors = o.Bool("display_errors", s.display_errors);
  s.write_errors_to_log = o.Bool("write_errors_to_log", s.write_errors_to_log);
  s.abort_on_all_errors = o.Bool("abort_on_all_errors", s.abort_on_all_errors);
  s.uninitialised_as_zero = o.Bool("uninitialised_as_zero", s.uninitialised_as_zero);
}

void Loader::ReadSound(const Obj& o, kv::CSound& r) {
  o.Allow({"name", "file", "kind", "file_type", "file_name", "effects", "volume", "pan", "preload"});
  std::string file;
  if (const json* f = o.Find("file")) {
    file = ToStr(*f, o.P("file"));
    // The sound data is read only when "file" is given; otherwise the sound carries no data.
    r.data = std::make_unique<kv::CStream>(ReadFile(file, o.P("file"), "sound file"));
  }
  // The type and file name default to parts of the file path: "sounds/hit.wav" gives ".wav" and
  // "hit.wav". Without a file, both default to empty text.
  fs::path fp(file);
  // The default kind is "normal" when a file was read and "none" otherwise.
  r.kind = o.Enum("kind", r.data ? kv::CSound::kNormal : kv::CSound::kNone,
                  {{"none", -1}, {"normal", 0}, {"background", 1}, {"3d", 2}, {"multimedia", 3}});
  r.file_type = o.Str("file_type", fp.extension().string());
  r.file_name = o.Str("file_name", fp.filename().string());
  if (const json* e = o.Find("effects")) {
    if (e->is_array()) {
      r.effects = 0;
      // Each name is one bit, combined with OR: ["echo", "reverb"] gives 2 | 16 = 18. A plain
      // number is stored as given.
      for (size_t i = 0; i < e->size(); ++i)
        r.effects |= ToEnum((*e)[i], At(o.P("effects"), i),
                            {{"chorus", 1}, {"echo", 2}, {"flanger", 4}, {"gargle", 8}, {"reverb", 16},
                             {"compressor", 32}, {"equalizer", 64}});
    } else {
      r.effects = ToInt(*e, o.P("effects"));
    }
  }
  r.volume = o.Real("volume", r.volume);
  r.pan = o.Real("pan", r.pan);
  r.preload = o.Bool("preload", r.preload);
}

void Loader::ReadSprite(const Obj& o, kv::CSprite& r) {
  o.Allow({"name", "images", "origin", "mask"});
  if (const json* im = o.Find("images")) {
    if (!im->is_array()) Fail(o.P("images"), "expected an array, got " + TypeName(*im));
    // Images are kept in the order listed, one PNG per frame.
    for (size_t i = 0; i < im->size(); ++i) r.images.push_back(ReadPng((*im)[i], At(o.P("images"), i)));
  }
  if (const json* org = o.Find("origin")) {
    if (!org->is_array() || org->size() != 2) Fail(o.P("origin"), "expected [x, y]");
    r.x_origin = ToInt((*org)[0], At(o.P("origin"), 0));
    r.y_origin = ToInt((*org)[1], At(o.P("origin"), 1));
  }
  bool separate = false;
  // These are used when "mask" is absent or leaves a field out.
  int32_t shape = kv::kMaskPrecise, tolerance = 0, box_kind = kv::kBoxAutomatic;
  kv::RBox box;
  if (const json* m = o.Find("mask")) {
    Obj mo(*this, *m, o.P("mask"));
    mo.Allow({"shape", "tolerance", "separate", "bbox", "box", "masks"});
    // The two forms exclude each other: either masks given directly, or the settings from which
    // they are built.
    if (const json* ms = mo.Find("masks")) {
      // Masks given as they are: a picture each (opaque pixels collide) and its box.
      for (const char* key : {"shape", "tolerance", "bbox", "box"})
        if (mo.Has(key)) Fail(mo.P(key), "goes with a mask built from the images, not with 'masks'");
      r.separate_masks = mo.Bool("separate", false);
      // With no images, 0 masks are expected; with "separate", one per image; otherwise exactly
      // one. For example, three images with separate true need three masks, and without it they
      // need one.
      const size_t want = r.images.empty() ? 0 : r.separate_masks ? r.images.size() : 1;
      if (!ms->is_array() || ms->size() != want)
        Fail(mo.P("masks"), "expected an array of " + std::to_string(want) + (want == 1 ? " mask" : " masks"));
      for (size_t i = 0; i < ms->size(); ++i) {
        Obj m1(*this, (*ms)[i], At(mo.P("masks"), i));
        m1.Allow({"image", "width", "height", "box"});
        kv::TMask mask;
        if (const json* im = m1.Find("image")) {
          bool alpha = false;
          kv::TBitmap32 b = ReadPng(*im, m1.P("image"), &alpha);
          mask.SetSize(b.Width(), b.Height());
          // A pixel collides when its alpha byte, the top byte of each blue-green-red-alpha pixel,
          // is at least 128.
          for (size_t k = 0; k < mask.bits.size(); ++k) mask.bits[k] = (b.Pixels()[k] >> 24) >= 128;
        } else {
          const int32_t w = m1.Int("width", 0), h = m1.Int("height", 0);
          // Without an image, only an empty mask may be given, with width or height 0; negative
          // sizes fail too.
          if (w < 0 || h < 0 || (w > 0 && h > 0)) Fail(m1.Path(), "a mask with pixels needs 'image'");
          mask.SetSize(w, h);
        }
        const json* b = m1.Find("box");
        if (!b || !b->is_array() || b->size() != 4) Fail(m1.P("box"), "expected [left, top, right, bottom]");
        mask.bounding_box = {ToInt((*b)[0], At(m1.P("box"), 0)), ToInt((*b)[1], At(m1.P("box"), 1)),
                             ToInt((*b)[2], At(m1.P("box"), 2)), ToInt((*b)[3], At(m1.P("box"), 3))};
        r.masks.push_back(std::move(mask));
      }
      // Returning here skips BuildMasks, so the masks given are kept as they are.
      r.FinishMasks();
      return;
    }
    shape = mo.Enum("shape", shape, {{"precise", 0}, {"rectangle", 1}, {"ellipse", 2}, {"diamond", 3}});
    tolerance = mo.Int("tolerance", tolerance);
    separate = mo.Bool("separate", separate);
    box_kind = mo.Enum("bbox", box_kind, {{"automatic", 0}, {"full", 1}, {"manual", 2}});
    if (const json* b = mo.Find("box")) {
      if (!b->is_array() || b->size() != 4) Fail(mo.P("box"), "expected [left, top, right, bottom]");
      box.left = ToInt((*b)[0], At(mo.P("box"), 0));
      box.top = ToInt((*b)[1], At(mo.P("box"), 1));
      box.right = ToInt((*b)[2], At(mo.P("box"), 2));
      box.bottom = ToInt((*b)[3], At(mo.P("box"), 3));
      // A box without an explicit "bbox" implies a manual bounding box.
      if (!mo.Has("bbox")) box_kind = kv::kBoxManual;
    }
  }
  // The masks are stored in the game data; they are built here the way the game builds
  // them from a sprite file.
  r.BuildMasks(separate, box_kind, box, shape, tolerance);
}

void Loader::ReadBackground(const Obj& o, kv::CBackground& r) {
  o.Allow({"name", "image"});
  // Without "image", the background keeps its default, empty picture.
  if (const json* im = o.Find("image")) r.image = ReadPng(*im, o.P("image"));
}

void Loader::ReadPath(const Obj& o, kv::CPath& r) {
  o.Allow({"name", "kind", "closed", "precision", "points"});
  r.kind = o.Enum("kind", r.kind, {{"straight", 0}, {"smooth", 1}});
  r.closed = o.Bool("closed", r.closed);
  r.precision = o.Int("precision", r.precision);
  if (const json* pts = o.Find("points")) {
    if (!pts->is_array()) Fail(o.P("points"), "expected an array, got " + TypeName(*pts));
    for (size_t i = 0; i < pts->size(); ++i) {
      const json& p = (*pts)[i];
      std::string path = At(o.P("points"), i);
      kv::RPathPoint pt;
      // [x, y] leaves the speed at the default of RPathPoint, while the object form defaults it to
      // 100; [10, 20, 50] sets speed 50.
      if (p.is_array()) {
        if (p.size() < 2 || p.size() > 3) Fail(path, "expected [x, y] or [x, y, speed]");
        pt.x = ToReal(p[0], At(path, 0));
        pt.y = ToReal(p[1], At(path, 1));
        if (p.size() == 3) pt.speed = ToReal(p[2], At(path, 2));
      } else {
        Obj po(*this, p, path);
        po.Allow({"x", "y", "speed"});
        pt.x = po.Real("x", 0);
        pt.y = po.Real("y", 0);
        pt.speed = po.Real("speed", 100);
      }
      r.points.push_back(pt);
    }
  }
}

void Loader::ReadScript(const Obj& o, kv::CScript& r) {
  o.Allow({"name", "code", "code_file"});
  // The program text is stored as given, whether inline or read from code_file.
  r.source_text = o.Code("code");
}

void Loader::ReadFont(const Obj& o, kv::CFont& r) {
  o.Allow({"name", "family", "file", "size", "bold", "italic", "first", "last", "sprite", "image", "glyphs"});
  // Either field is enough to make the font pre-rendered, and that turns off rendering at the end.
  const bool prerendered = o.Has("image") || o.Has("glyphs");
  const json* file = o.Find("file");
  if (file && prerendered) Fail(o.P("file"), "a font is rendered from 'file' or given by 'image' and 'glyphs', not both");
  // "family" fills r.name; the resource's own name is stored by ReadTable.
  r.name = o.Str("family", r.name);
  r.size = o.Int("size", r.size);
  r.bold = o.Bool("bold", r.bold);
  r.italic = o.Bool("italic", r.italic);
  r.first = o.Int("first", r.first);
  r.last = o.Int("last", r.last);
  if (const json* s = o.Find("sprite")) r.sprite = Ref(*s, o.P("sprite"), "sprite");
  if (const json* im = o.Find("image")) {
    bool had_alpha = false;
    kv::TBitmap32 b = ReadPng(*im, o.P("image"), &had_alpha);
    r.bitmap_width = b.Width();
    r.bitmap_height = b.Height();
    // One coverage byte per pixel, in the image's row order.
    r.bitmap.resize(size_t(b.Width()) * size_t(b.Height()));
    // The glyph coverage is the image's alpha; an image without transparency gives it as
    // its grey level (white glyphs on black).
    const uint32_t* px = b.Pixels();
    for (size_t i = 0; i < r.bitmap.size(); ++i) {
      uint32_t p = px[i];
      // Without transparency, coverage is the rounded average of the three colour bytes: white
      // (255, 255, 255) gives 766 / 3 = 255, and black gives 0.
      r.bitmap[i] = had_alpha ? uint8_t(p >> 24)
                              : uint8_t(((p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF) + 1) / 3);
    }
  }
  if (const json* g = o.Find("glyphs")) {
    if (!g->is_object()) Fail(o.P("glyphs"), "expected an object keyed by character, got " + TypeName(*g));
    for (auto it = g->begin(); it != g->end(); ++it) {
      const std::string& key = it.key();
      std::string path = Join(o.P("glyphs"), key);
      int code = -1;
      // A one-character key is that character's byte, so "A" is 65 and "7" is 55, the digit
      // character. A key of 2 or 3 digits is a code: "07" gives 7 and "300" fails the range check.
      if (key.size() == 1) {
        code = uint8_t(key[0]);
      } else if (!key.empty() && key.size() <= 3 && std::all_of(key.begin(), key.end(), ::isdigit)) {
        code = std::stoi(key);
      }
      if (code < 0 || code > 255) Fail(path, "expected a single character or a character code 0 to 255 as key");
      const json& v = it.value();
      int32_t f[6] = {0, 0, 0, 0, 0, 0};
      if (v.is_array()) {
        if (v.size() != 6) Fail(path, "expected [x, y, width, height, shift, offset]");
        for (size_t k = 0; k < 6; ++k) f[k] = ToInt(v[k], At(path, k));
      } else {
        Obj go(*this, v, path);
        go.Allow({"x", "y", "width", "height", "shift", "offset"});
        f[0] = go.Int("x", 0);
        f[1] = go.Int("y", 0);
        f[2] = go.Int("width", 0);
        f[3] = go.Int("height", 0);
        // The shift defaults to the glyph's width, which the line above has already read.
        f[4] = go.Int("shift", f[2]);
        f[5] = go.Int("offset", 0);
      }
      // A character listed twice in the object ends up with the values of its last entry.
      r.glyph_x[code] = f[0];
      r.glyph_y[code] = f[1];
      r.glyph_width[code] = f[2];
      r.glyph_height[code] = f[3];
      r.glyph_shift[code] = f[4];
      r.glyph_offset[code] = f[5];
    }
  }
  // A font that names a family or a font file and brings no glyphs of its own is
  // rendered here, as the runner renders the fonts that game code adds.
  if (!prerendered && r.sprite < 0 && (file || o.Has("family"))) {
    std::vector<uint8_t> bytes;
    if (file) bytes = ReadFile(ToStr(*file, o.P("file")), o.P("file"), "font file");
    std::string error;
    // Without a file, a null pointer is passed, and the font is rendered from the family name
    // alone.
    if (!kv::RenderFontRecord(r, file ? &bytes : nullptr, &error))
      Fail(file ? o.P("file") : o.P("family"), "cannot render the font: " + error);
  }
}

void Loader::ReadTimeLine(const Obj& o, kv::CTimeLine& r) {
  o.Allow({"name", "moments"});
  if (const json* m = o.Find("moments")) {
    if (!m->is_array()) Fail(o.P("moments"), "expected an array, got " + TypeName(*m));
    for (size_t i = 0; i < m->size(); ++i) {
      Obj mo(*this, (*m)[i], At(o.P("moments"), i));
      mo.Allow({"step", "actions"});
      if (!mo.Has("step")) Fail(mo.Path(), "missing field 'step'");
      // Steps and events are pushed side by side, so moment_steps[i] belongs to moment_events[i],
      // in the order written.
      r.moment_steps.push_back(mo.Int("step", 0));
      auto ev = std::make_unique<kv::CEvent>();
      if (const json* a = mo.Find("actions")) ReadActions(*a, mo.P("actions"), *ev);
      r.moment_events.push_back(std::move(ev));
    }
  }
}

// How the number is read depends on the event kind. Collision and trigger events take a resource
// name or index; step, key, mouse and other events also accept names; every other kind takes a
// plain integer.
int32_t Loader::EventNumber(int32_t kind, const json& v, const std::string& path) const {
  switch (kind) {
    case kv::kEvStep:
      return ToEnum(v, path, {{"normal", 0}, {"begin", 1}, {"end", 2}});
    case kv::kEvCollision:
      return Ref(v, path, "object");
    case kv::kEvTrigger:
      return Ref(v, path, "trigger");
    case kv::kEvKeyboard:
    case kv::kEvKeyPress:
    case kv::kEvKeyRelease: {
      if (v.is_string()) {
        std::string s = v.get<std::string>();
        // A single letter or digit is its own key code.
        if (s.size() == 1 && std::isalnum(uint8_t(s[0]))) return std::toupper(uint8_t(s[0]));
        // Built once, on the first key name read.
        static const std::map<std::string, int32_t> keys = [] {
          std::map<std::string, int32_t> k = {
              {"vk_nokey", 0},      {"vk_anykey", 1},      {"vk_backspace", 8},  {"vk_tab", 9},
              {"vk_enter", 13},     {"vk_return", 13},     {"vk_shift", 16},     {"vk_control", 17},
              {"vk_alt", 18},       {"vk_pause", 19},      {"vk_escape", 27},    {"vk_space", 32},
              {"vk_pageup", 33},    {"vk_pagedown", 34},   {"vk_end", 35},       {"vk_home", 36},
              {"vk_left", 37},      {"vk_up", 38},         {"vk_right", 39},     {"vk_down", 40},
              {"vk_printscreen", 44}, {"vk_insert", 45},   {"vk_delete", 46},    {"vk_multiply", 106},
              {"vk_add", 107},      {"vk_subtract", 109},  {"vk_decimal", 110},  {"vk_divide", 111},
              {"vk_lshift", 160},   {"vk_rshift", 161},    {"vk_lcontrol", 162}, {"vk_rcontrol", 163},
              {"vk_lalt", 164},     {"vk_ralt", 165}};
          // vk_numpad0 to vk_numpad9 give 96 to 105, and vk_f1 to vk_f12 give 112 to 123.
          for (int i = 0; i < 10; ++i) k["vk_numpad" + std::to_string(i)] = 96 + i;
          for (int i = 1; i <= 12; ++i) k["vk_f" + std::to_string(i)] = 111 + i;
          return k;
        }();
        auto it = keys.find(s);
        if (it == keys.end()) Fail(path, "unknown key '" + s + "' (expected a key code, a letter, a digit or a vk_ name)");
        return it->second;
      }
      return ToInt(v, path);
    }
    case kv::kEvMouse:
      if (v.is_string()) {
        std::string s = v.get<std::string>();
        // The prefix "ev_" is optional: "ev_left_press" and "left_press" both give 4.
        if (s.rfind("ev_", 0) == 0) s = s.substr(3);
        static const std::map<std::string, int32_t> names = [] {
          std::map<std::string, int32_t> m = {
              {"left_button", 0},   {"right_button", 1},  {"middle_button", 2},  {"no_button", 3},
              {"left_press", 4},    {"right_press", 5},   {"middle_press", 6},   {"left_release", 7},
              {"right_release", 8}, {"middle_release", 9}, {"mouse_enter", 10},  {"mouse_leave", 11},
              {"global_press", 12}, {"global_release", 13}, {"global_left_button", 50},
              {"global_right_button", 51}, {"global_middle_button", 52}, {"global_left_press", 53},
              {"global_right_press", 54}, {"global_middle_press", 55}, {"global_left_release", 56},
              {"global_right_release", 57}, {"global_middle_release", 58}, {"mouse_wheel_up", 60},
              {"mouse_wheel_down", 61}};
          const char* dirs[] = {"left", "right", "up", "down"};
          for (int j = 1; j <= 2; ++j) {
            // Joystick 1 gives its directions 16 to 19 and buttons 1 to 8 as 21 to 28; joystick 2
            // gives 31 to 34 and 36 to 43.
            int base = j == 1 ? 16 : 31;
            for (int d = 0; d < 4; ++d) m["joystick" + std::to_string(j) + "_" + dirs[d]] = base + d;
            for (int b = 1; b <= 8; ++b) m["joystick" + std::to_string(j) + "_button" + std::to_string(b)] = base + 4 + b;
          }
          return m;
        }();
        auto it = names.find(s);
        // The message quotes the value as written, "ev_" included.
        if (it == names.end()) Fail(path, "unknown mouse event '" + v.get<std::string>() + "'");
        return it->second;
      }
      return ToInt(v, path);
    case kv::kEvOther:
      if (v.is_string()) {
        std::string s = v.get<std::string>();
        if (s.rfind("ev_", 0) == 0) s = s.substr(3);
        static const std::map<std::string, int32_t> names = [] {
          std::map<std::string, int32_t> m = {
              {"outside", 0},   {"boundary", 1},        {"game_start", 2},    {"game_end", 3},
              {"room_start", 4}, {"room_end", 5},       {"no_more_lives", 6}, {"animation_end", 7},
              {"end_of_path", 8}, {"no_more_health", 9}, {"close_button", 30}};
          // user0 to user15 give 10 to 25, outside_view0 to outside_view7 give 40 to 47, and
          // boundary_view0 to boundary_view7 give 50 to 57.
          for (int i = 0; i < 16; ++i) m["user" + std::to_string(i)] = 10 + i;
          for (int i = 0; i < 8; ++i) {
            m["outside_view" + std::to_string(i)] = 40 + i;
            m["boundary_view" + std::to_string(i)] = 50 + i;
          }
          return m;
        }();
        auto it = names.find(s);
        if (it == names.end()) Fail(path, "unknown other event '" + v.get<std::string>() + "'");
        return it->second;
      }
      return ToInt(v, path);
    default:
      return ToInt(v, path);
  }
}

void Loader::ReadObject(const Obj& o, kv::CObject& r) {
  o.Allow({"name", "sprite", "solid", "visible", "depth", "persistent", "parent", "mask", "events"});
  if (const json* v = o.Find("sprite")) r.sprite_index = Ref(*v, o.P("sprite"), "sprite");
  r.solid = o.Bool("solid", r.solid);
  r.visible = o.Bool("visible", r.visible);
  r.depth = o.Int("depth", r.depth);
  r.persistent = o.Bool("persistent", r.persistent);
  if (const json* v = o.Find("parent")) r.parent_index = Ref(*v, o.P("parent"), "object");
  if (const json* v = o.Find("mask")) r.mask_index = Ref(*v, o.P("mask"), "sprite");
  const json* evs = o.Find("events");
  if (!evs) return;
  if (!evs->is_array()) Fail(o.P("events"), "expected an array, got " + TypeName(*evs));
  for (size_t i = 0; i < evs->size(); ++i) {
    Obj eo(*this, (*evs)[i], At(o.P("events"), i));
    eo.Allow({"kind", "number", "actions"});
    if (!eo.Has("kind")) Fail(eo.Path(), "missing field 'kind'");
    const json& kv_ = *eo.Find("kind");
    int32_t kind = -1;
    if (kv_.is_string()) {
      // Names stand for kinds 0 to 11 in the order listed.
      static const NameValues kinds = {{"create", 0}, {"destroy", 1}, {"alarm", 2},    {"step", 3},
                                       {"collision", 4}, {"keyboard", 5}, {"mouse", 6}, {"other", 7},
                                       {"draw", 8},   {"keypress", 9}, {"keyrelease", 10}, {"trigger", 11}};
      std::string s = kv_.get<std::string>();
      for (const auto& [n, value] : kinds)
        if (n == s) kind = value;
      if (kind < 0) Fail(eo.P("kind"), "unknown event kind '" + s + "'");
    } else {
      kind = ToInt(kv_, eo.P("kind"));
      // A numeric kind must lie below kEventKindCount.
      if (kind < 0 || kind >= kv::kEventKindCount) Fail(eo.P("kind"), "unknown event kind " + std::to_string(kind));
    }
    int32_t number = 0;
    // Only create, destroy, alarm, step and draw may leave out the number, which then defaults to
    // 0, for example alarm 0 or the normal step.
    if (const json* n = eo.Find("number")) number = EventNumber(kind, *n, eo.P("number"));
    else if (kind == kv::kEvCollision || kind == kv::kEvKeyboard || kind == kv::kEvKeyPress ||
             kind == kv::kEvKeyRelease || kind == kv::kEvMouse || kind == kv::kEvOther || kind == kv::kEvTrigger)
      Fail(eo.Path(), "missing field 'number'");
    // This also catches a null reference: "number": null on a collision event resolves to -1 and
    // fails here.
    if (number < 0) Fail(eo.P("number"), "event numbers cannot be negative");
    // A kind and number pair may appear only once, so one event cannot be split across two
    // entries.
    if (r.GetEvent(kind, number)) Fail(eo.Path(), "the object already has this event");
    kv::CEvent& ev = r.GetOrCreateEvent(kind, number);
    if (const json* a = eo.Find("actions")) ReadActions(*a, eo.P("actions"), ev);
  }
}

void Loader::ReadActions(const json& v, const std::string& path, kv::CEvent& event) {
  if (!v.is_array()) Fail(path, "expected an array, got " + TypeName(v));
  for (size_t i = 0; i < v.size(); ++i) {
    kv::CAction a;
    // Actions are appended in the order written.
    ReadAction(Obj(*this, v[i], At(path, i)), a);
    event.actions.push_back(std::move(a));
  }
}

void Loader::ReadAction(const Obj& o, kv::CAction& a) {
  o.Allow({"kind", "code", "code_file", "function", "arguments", "argument_kinds", "argument_count", "applies_to",
           "has_applies_to", "relative", "may_be_relative", "question", "not", "exe_kind", "library_id",
           "action_id"});
  bool has_code = o.Has("code") || o.Has("code_file");
  // {"code": "x = 1"} becomes a code action, while {"function": "f", "code": ...} stays a normal
  // action and keeps its code in a.code.
  a.kind = o.Enum("kind", has_code && !o.Has("function") ? kv::kActionCode : kv::kActionNormal,
                  {{"normal", 0}, {"begin_block", 1}, {"end_block", 2}, {"else", 3}, {"exit", 4}, {"repeat", 5},
                   {"variable", 6}, {"code", 7}});
  a.library_id = o.Int("library_id", 0);
  a.action_id = o.Int("action_id", 0);
  a.function_name = o.Str("function", "");
  std::vector<std::string> args;
  std::vector<int32_t> kinds;
  if (const json* ar = o.Find("arguments")) {
    if (!ar->is_array()) Fail(o.P("arguments"), "expected an array, got " + TypeName(*ar));
    for (size_t i = 0; i < ar->size(); ++i) args.push_back(ToText((*ar)[i], At(o.P("arguments"), i)));
  }
  // Read for every kind; what happens to it depends on the branch below.
  std::string code = o.Code("code");
  int32_t default_exe = 0;
  if (a.kind == kv::kActionCode) {
    // A code action carries its program as its one string argument.
    if (o.Has("arguments")) Fail(o.Path(), "a code action takes its program from 'code' or 'code_file', not 'arguments'");
    // A code action's single argument is its program, with kind 1 ("string"), and it runs as code.
    args = {code};
    kinds = {1};
    default_exe = 2;
  } else {
    a.code = code;
    // A normal action runs its function when one is named, its code when there is only code, and
    // nothing otherwise.
    if (!a.function_name.empty()) default_exe = 1;
    else if (has_code) default_exe = 2;
  }
  // Checked after the code action's replacement, so only lists from "arguments" can exceed the
  // limit.
  if (args.size() > size_t(kv::CAction::kMaxArguments))
    Fail(o.P("arguments"), "an action has at most 8 arguments");
  if (const json* k = o.Find("argument_kinds")) {
    if (!k->is_array()) Fail(o.P("argument_kinds"), "expected an array, got " + TypeName(*k));
    if (k->size() > size_t(kv::CAction::kMaxArguments)) Fail(o.P("argument_kinds"), "an action has at most 8 arguments");
    // "argument_kinds" replaces the defaults entirely, including the string kind of a code action.
    kinds.clear();
    for (size_t i = 0; i < k->size(); ++i)
      kinds.push_back(ToEnum((*k)[i], At(o.P("argument_kinds"), i),
                             {{"expression", 0}, {"string", 1}, {"both", 2}}));
  }
  // Defaults to the number of arguments, but may be set apart from it within 0 to 8.
  a.argument_count = o.Int("argument_count", int32_t(args.size()));
  if (a.argument_count < 0 || a.argument_count > kv::CAction::kMaxArguments)
    Fail(o.P("argument_count"), "expected 0 to 8");
  // Slots past the given arguments keep the defaults of CAction.
  for (size_t i = 0; i < args.size(); ++i) a.arguments[i] = args[i];
  for (size_t i = 0; i < kinds.size(); ++i) a.argument_kinds[i] = kinds[i];
  a.exe_kind = o.Enum("exe_kind", default_exe, {{"none", 0}, {"function", 1}, {"code", 2}});
  bool targeted = a.kind == kv::kActionNormal || a.kind == kv::kActionCode || a.kind == kv::kActionVariable;
  // Normal, code and variable actions have a target by default; giving "applies_to" turns it on
  // for the other kinds.
  a.has_applies_to = o.Bool("has_applies_to", targeted || o.Has("applies_to"));
  if (const json* t = o.Find("applies_to")) {
    // "self" and "other" are checked before object names, so they give -1 and -2 even when an
    // object has such a name.
    if (t->is_string() && t->get<std::string>() == "self") a.applies_to = -1;
    else if (t->is_string() && t->get<std::string>() == "other") a.applies_to = -2;
    else a.applies_to = Ref(*t, o.P("applies_to"), "object");
  }
  a.relative = o.Bool("relative", false);
  a.may_be_relative = o.Bool("may_be_relative", o.Has("relative") || a.kind == kv::kActionVariable);
  a.is_question = o.Bool("question", false);
  a.not_flag = o.Bool("not", false);
}

void Loader::ReadRoom(const Obj& o, kv::CRoom& r) {
  o.Allow({"name", "caption", "width", "height", "speed", "persistent", "background_colour",
           "show_background_colour", "creation_code", "creation_code_file", "backgrounds", "views_enabled",
           "views", "instances", "tiles"});
  // Fields that are absent keep the defaults of CRoom.
  r.caption = o.Str("caption", r.caption);
  r.width = o.Int("width", r.width);
  r.height = o.Int("height", r.height);
  r.speed = o.Int("speed", r.speed);
  r.persistent = o.Bool("persistent", r.persistent);
  r.background_colour = o.Colour("background_colour", r.background_colour);
  r.show_background_colour = o.Bool("show_background_colour", r.show_background_colour);
  r.creation_code = o.Code("creation_code");
  if (const json* bs = o.Find("backgrounds")) {
    // Null entries leave their layers untouched.
    if (!bs->is_array() || bs->size() > size_t(kv::CRoom::kLayerCount))
      Fail(o.P("backgrounds"), "expected an array of at most 8 layers");
    for (size_t i = 0; i < bs->size(); ++i) {
      if ((*bs)[i].is_null()) continue;
      Obj b(*this, (*bs)[i], At(o.P("backgrounds"), i));
      b.Allow({"visible", "foreground", "background", "x", "y", "htiled", "vtiled", "hspeed", "vspeed", "stretch"});
      kv::CBack& l = r.backgrounds[i];
      // A layer that names a picture is meant to be seen.
      l.visible = b.Bool("visible", b.Has("background"));
      l.foreground = b.Bool("foreground", l.foreground);
      if (const json* v = b.Find("background")) l.index = Ref(*v, b.P("background"), "background");
      // Positions and speeds of layers are whole numbers in the game data.
      l.x = b.Int("x", 0);
      l.y = b.Int("y", 0);
      l.htiled = b.Bool("htiled", l.htiled);
      l.vtiled = b.Bool("vtiled", l.vtiled);
      l.hspeed = b.Int("hspeed", 0);
      l.vspeed = b.Int("vspeed", 0);
      l.stretch = b.Bool("stretch", l.stretch);
    }
  }
  // Views count as enabled by default exactly when "views" is given.
  r.views_enabled = o.Bool("views_enabled", o.Has("views"));
  if (const json* vs = o.Find("views")) {
    if (!vs->is_array() || vs->size() > size_t(kv::CRoom::kViewCount))
      Fail(o.P("views"), "expected an array of at most 8 views");
    for (size_t i = 0; i < vs->size(); ++i) {
      if ((*vs)[i].is_null()) continue;
      Obj vo(*this, (*vs)[i], At(o.P("views"), i));
      vo.Allow({"visible", "view", "port", "hborder", "vborder", "hspeed", "vspeed", "follow"});
      kv::CView& v = r.views[i];
      // A view that is listed is visible unless it says otherwise.
      v.visible = vo.Bool("visible", true);
      auto rect = [&](const char* key, int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
        const json* a = vo.Find(key);
        if (!a) return;
        if (!a->is_array() || a->size() != 4) Fail(vo.P(key), "expected [x, y, width, height]");
        x = ToInt((*a)[0], At(vo.P(key), 0));
        y = ToInt((*a)[1], At(vo.P(key), 1));
        w = ToInt((*a)[2], At(vo.P(key), 2));
        h = ToInt((*a)[3], At(vo.P(key), 3));
      };
      rect("view", v.xview, v.yview, v.wview, v.hview);
      // The port shows the view one to one unless given.
      v.wport = v.wview;
      v.hport = v.hview;
      // [0, 0, 320, 240] as the view with no "port" gives a 320 × 240 port.
      rect("port", v.xport, v.yport, v.wport, v.hport);
      v.hborder = vo.Int("hborder", v.hborder);
      v.vborder = vo.Int("vborder", v.vborder);
      v.hspeed = vo.Int("hspeed", v.hspeed);
      v.vspeed = vo.Int("vspeed", v.vspeed);
      // "follow" names the object the view tracks, by name or index.
      if (const json* f = vo.Find("follow")) v.object = Ref(*f, vo.P("follow"), "object");
    }
  }
  if (const json* is = o.Find("instances")) {
    if (!is->is_array()) Fail(o.P("instances"), "expected an array, got " + TypeName(*is));
    for (size_t i = 0; i < is->size(); ++i) {
      Obj io(*this, (*is)[i], At(o.P("instances"), i));
      io.Allow({"object", "x", "y", "id", "creation_code", "creation_code_file"});
      kv::RRoomInstance in;
      if (!io.Has("object")) Fail(io.Path(), "missing field 'object'");
      in.object_index = Ref(*io.Find("object"), io.P("object"), "object");
      in.x = io.Int("x", 0);
      in.y = io.Int("y", 0);
      // The default id is one past the highest id seen so far in any room: room 0 gets 100001 and
      // 100002, and after an explicit 100010 the next default is 100011.
      in.id = io.Has("id") ? io.Int("id", 0) : next_instance_id_ + 1;
      // 100000 itself fails; ids start strictly above the base.
      if (in.id <= kFirstInstanceId) Fail(io.P("id"), "instance ids must be above " + std::to_string(kFirstInstanceId));
      // Ids must be unique across the whole game, and the message names the first place that used
      // the id.
      if (auto [it, fresh] = instance_ids_.emplace(in.id, io.Path()); !fresh)
        Fail(io.Path(), "instance id " + std::to_string(in.id) + " is already used by " + it->second);
      // The max keeps later defaults above every explicit id. A lower explicit id that is still
      // free is accepted.
      next_instance_id_ = std::max(next_instance_id_, in.id);
      in.creation_code = io.Code("creation_code");
      r.instances.push_back(std::move(in));
    }
  }
  if (const json* ts = o.Find("tiles")) {
    if (!ts->is_array()) Fail(o.P("tiles"), "expected an array, got " + TypeName(*ts));
    for (size_t i = 0; i < ts->size(); ++i) {
      Obj to(*this, (*ts)[i], At(o.P("tiles"), i));
      to.Allow({"background", "x", "y", "source", "depth", "id"});
      kv::RTile t;
      if (!to.Has("background")) Fail(to.Path(), "missing field 'background'");
      t.background = Ref(*to.Find("background"), to.P("background"), "background");
      t.x = to.Int("x", 0);
      t.y = to.Int("y", 0);
      t.depth = to.Int("depth", 0);
      if (const json* s = to.Find("source")) {
        if (!s->is_array() || s->size() != 4) Fail(to.P("source"), "expected [left, top, width, height]");
        t.left = ToInt((*s)[0], At(to.P("source"), 0));
        t.top = ToInt((*s)[1], At(to.P("source"), 1));
        t.width = ToInt((*s)[2], At(to.P("source"), 2));
        t.height = ToInt((*s)[3], At(to.P("source"), 3));
      } else if (const kv::CBackground* b = game_.backgrounds.Get(t.background)) {
        // Without a source rectangle the tile shows the whole picture.
        t.width = b->Width();
        t.height = b->Height();
      }
      // Tile ids follow the same rules as instance ids, with their own counter and base.
      t.id = to.Has("id") ? to.Int("id", 0) : next_tile_id_ + 1;
      if (t.id <= kFirstTileId) Fail(to.P("id"), "tile ids must be above " + std::to_string(kFirstTileId));
      if (auto [it, fresh] = tile_ids_.emplace(t.id, to.Path()); !fresh)
        Fail(to.Path(), "tile id " + std::to_string(t.id) + " is already used by " + it->second);
      next_tile_id_ = std::max(next_tile_id_, t.id);
      r.tiles.push_back(t);
    }
  }
}

void Loader::ReadTrigger(const Obj& o, kv::CTrigger& r) {
  o.Allow({"name", "condition", "condition_file", "constant", "moment"});
  // Triggers are not read through ReadTable, so the name is set here, and it keeps the trigger's
  // default when absent.
  r.name = o.Str("name", r.name);
  r.condition = o.Code("condition");
  r.constant_name = o.Str("constant", r.constant_name);
  // The moment names map to 0 to 2 in the order listed.
  r.moment = o.Enum("moment", r.moment, {{"step", 0}, {"begin", 1}, {"end", 2}});
}

void Loader::ReadExtension(const Obj& o, kv::CExtensionPackage& r) {
  o.Allow({"name", "folder", "files"});
  r.name = o.Str("name", r.name);
  // The runner names an unset folder "temp" and a random number; a packed game takes a
  // number derived from the package name instead, so packing twice gives the same file.
  uint32_t h = 2166136261u;
  // FNV-1a over the name's bytes, so the same name always gives the same folder; h % 999 keeps the
  // number between 0 and 998, so folders run from "temp0" to "temp998".
  for (unsigned char c : r.name) h = (h ^ c) * 16777619u;
  r.folder = o.Str("folder", "temp" + std::to_string(h % 999));
  const json* files = o.Find("files");
  if (!files) return;
  if (!files->is_array()) Fail(o.P("files"), "expected an array, got " + TypeName(*files));
  for (size_t i = 0; i < files->size(); ++i) {
    Obj fo(*this, (*files)[i], At(o.P("files"), i));
    fo.Allow({"file", "name", "kind", "init", "final", "functions", "constants"});
    kv::CExtensionFile f;
    std::string source = fo.Str("file", "");
    // The default kind is plain when a file is given and kExtensionNoData otherwise.
    f.kind = fo.Enum("kind", source.empty() ? kv::kExtensionNoData : kv::kExtensionPlain,
                     {{"library", 1}, {"script", 2}, {"none", 3}, {"plain", 4}});
    // A kind that carries contents must name a file; any other kind must not name one.
    if (f.CarriesContents()) {
      if (source.empty()) Fail(fo.Path(), "missing field 'file': this kind of file carries its contents");
      f.contents = ReadFile(source, fo.P("file"), "file");
    } else if (!source.empty()) {
      Fail(fo.P("file"), "a file of kind 'none' carries no contents");
    }
    // The name defaults to the file's last part: "ext/tools.dat" gives "tools.dat".
    f.file_name = fo.Str("name", fs::path(source).filename().string());
    if (f.file_name.empty()) Fail(fo.Path(), "missing field 'name'");
    f.init_function = fo.Str("init", "");
    f.final_function = fo.Str("final", "");
    if (const json* fns = fo.Find("functions")) {
      if (!fns->is_array()) Fail(fo.P("functions"), "expected an array, got " + TypeName(*fns));
      for (size_t k = 0; k < fns->size(); ++k) {
        Obj fn(*this, (*fns)[k], At(fo.P("functions"), k));
        fn.Allow({"name", "external_name", "calling_convention", "id", "argument_count", "argument_kinds", "result"});
        kv::CExtensionFunction e;
        if (!fn.Has("name")) Fail(fn.Path(), "missing field 'name'");
        e.name = fn.Str("name", "");
        e.external_name = fn.Str("external_name", "");
        e.calling_convention = fn.Enum("calling_convention", e.calling_convention, {{"stdcall", 0}, {"cdecl", 12}});
        // Ids index the game's binding tables: unique over all packages.
        e.id = fn.Has("id") ? fn.Int("id", 0) : next_function_id_;
        if (e.id < 0) Fail(fn.P("id"), "function ids cannot be negative");
        if (auto [it, fresh] = function_ids_.emplace(e.id, fn.Path()); !fresh)
          Fail(fn.Path(), "function id " + std::to_string(e.id) + " is already used by " + it->second);
        next_function_id_ = std::max(next_function_id_, e.id + 1);
        // Arguments and results share these two names, which give 1 and 2.
        NameValues kinds = {{"string", 1}, {"real", 2}};
        if (const json* ak = fn.Find("argument_kinds")) {
          if (!ak->is_array() || ak->size() > size_t(kv::CExtensionFunction::kArgumentKinds))
            Fail(fn.P("argument_kinds"), "expected an array of at most 17 kinds");
          for (size_t m = 0; m < ak->size(); ++m) e.argument_kinds[m] = ToEnum((*ak)[m], At(fn.P("argument_kinds"), m), kinds);
          // The number of listed kinds becomes the argument count, and an explicit
          // "argument_count" read just below overrides it.
          e.argument_count = int32_t(ak->size());
        }
        e.argument_count = fn.Int("argument_count", e.argument_count);
        e.result_kind = fn.Enum("result", e.result_kind, kinds);
        f.functions.push_back(std::move(e));
      }
    }
    if (const json* cs = fo.Find("constants")) {
      // Here only the object form is accepted, unlike the game's own "constants".
      if (cs->is_object()) {
        for (auto it = cs->begin(); it != cs->end(); ++it) {
          kv::CExtensionConstant c;
          c.name = it.key();
          c.value = ToText(it.value(), Join(fo.P("constants"), it.key()));
          f.constants.push_back(std::move(c));
        }
      } else {
        Fail(fo.P("constants"), "expected an object of name: value, got " + TypeName(*cs));
      }
    }
    r.files.push_back(std::move(f));
  }
}

void Loader::ReadIncludedFile(const Obj& o, kv::CDataFile& r) {
  o.Allow({"file", "name", "second_name", "size", "export", "export_folder", "overwrite", "free_after_export",
           "remove_at_end"});
  std::string source = o.Str("file", "");
  if (!source.empty()) {
    std::vector<uint8_t> bytes = ReadFile(source, o.P("file"), "file");
    // The size is capped at INT32_MAX, and an explicit "size" below replaces it.
    r.size = int32_t(std::min<size_t>(bytes.size(), INT32_MAX));
    r.data = std::make_unique<kv::CStream>(std::move(bytes));
    r.data_held = true;
    r.stored = true;
  }
  // Without a file, "name" must be given, and the entry carries no data.
  r.file_name = o.Str("name", fs::path(source).filename().string());
  if (r.file_name.empty()) Fail(o.Path(), "missing field 'file' or 'name'");
  // Checked on the final name, whether given or derived from the file.
  if (ExportNameLeavesItsFolder(r.file_name))
    Fail(o.P("name"), "the name '" + r.file_name + "' leaves the folder it is exported to");
  r.second_name = o.Str("second_name", r.second_name);
  r.size = o.Int("size", r.size);
  r.export_kind = o.Enum("export", r.export_kind, {{"none", 0}, {"temp", 1}, {"working", 2}, {"folder", 3}});
  r.export_folder = o.Str("export_folder", r.export_folder);
  r.overwrite = o.Bool("overwrite", r.overwrite);
  r.free_after_export = o.Bool("free_after_export", r.free_after_export);
  r.remove_at_end = o.Bool("remove_at_end", r.remove_at_end);
}

void Loader::ReadGameInfo(const Obj& o, kv::CGameInfo& r) {
  o.Allow({"text", "text_file", "background_colour", "in_game_window", "caption", "left", "top", "width", "height",
           "border", "sizeable", "top_most", "freeze"});
  // The text may be inline or come from text_file.
  r.text = o.Code("text");
  r.background_colour = o.Colour("background_colour", r.background_colour);
  r.in_game_window = o.Bool("in_game_window", r.in_game_window);
  r.caption = o.Str("caption", r.caption);
  r.left = o.Int("left", r.left);
  r.top = o.Int("top", r.top);
  r.width = o.Int("width", r.width);
  r.height = o.Int("height", r.height);
  r.border = o.Bool("border", r.border);
  r.sizeable = o.Bool("sizeable", r.sizeable);
  r.top_most = o.Bool("top_most", r.top_most);
  r.freeze = o.Bool("freeze", r.freeze);
}

}  // namespace

// True for names that start with '/' or '\\', for names whose second character is ':' (a drive
// letter), and for names with a ".." part between separators of either kind. "data/../x" and
// "..\\x" give true; "a..b" gives false.
bool ExportNameLeavesItsFolder(const std::string& name) {
  if (name.empty()) return false;
  if (name[0] == '/' || name[0] == '\\' || (name.size() >= 2 && name[1] == ':')) return true;
  size_t start = 0;
  // start may equal the size, so a trailing separator leaves an empty last part; start then moves
  // past the end and the loop stops.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    // compare only equals 0 for a part that is exactly "..", since the length check rules out
    // longer parts.
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

void LoadProject(const std::filesystem::path& folder, kv::GameData& game) {
  Loader loader(folder, game);
  try {
    // A ProjectError thrown by Run passes through unchanged; only errors from the JSON library are
    // caught and given the manifest prefix.
    loader.Run();
  } catch (const json::exception& e) {
    // Every access is checked first; this only guards against a case missed there.
    throw ProjectError((folder / kManifestName).generic_string() + ": " + e.what());
  }
}

}  // namespace kvpack
