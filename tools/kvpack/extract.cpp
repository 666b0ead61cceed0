/*
 * Unpacks a loaded game into a project folder. ExtractProject checks that the folder is new or
 * empty, then an Extractor walks the game section by section and builds a JSON manifest, writing
 * each picture, code text, sound and raw file through Files as it goes and recording its relative
 * path in the manifest. Files hands out names unique without regard to case and creates every file
 * new; both share one notes list, which gathers each name that had to change and each detail left
 * out. Last, the manifest is written as game.json, converted from Windows-1252 when any of its
 * strings is not valid UTF-8.
 */
#include "extract.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>

#include "base/windows_path.h"
#include "project.h"
#include "extensions/extension_package.h"
#include "platform/image_files.h"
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
using json = nlohmann::ordered_json;

// Checks the byte structure only: the lead byte gives the sequence length and each following byte
// must be a continuation byte. A lone 0x80 matches no lead pattern, so len is 0 and the text is
// rejected.
bool IsUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = uint8_t(s[i]);
    size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    // Lead bytes 0xC0 and 0xC1 could only encode values below 0x80.
    if (len == 2 && c < 0xC2) return false;  // overlong
    for (size_t k = 1; k < len; ++k)
      if ((uint8_t(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

// Every string and key of the manifest, for the text encoding check and conversion.
bool AllUtf8(const json& j) {
  // One invalid string or key anywhere in the tree makes the result false.
  if (j.is_string()) return IsUtf8(j.get_ref<const std::string&>());
  if (j.is_array()) return std::all_of(j.begin(), j.end(), [](const json& e) { return AllUtf8(e); });
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it)
      if (!IsUtf8(it.key()) || !AllUtf8(it.value())) return false;
  }
  return true;
}

json ToUtf8(const json& j) {
  // Keys are converted as well as values; numbers, Booleans and nulls come back unchanged.
  if (j.is_string()) return kv::Cp1252ToUtf8(j.get<std::string>());
  if (j.is_array()) {
    json a = json::array();
    for (const json& e : j) a.push_back(ToUtf8(e));
    return a;
  }
  if (j.is_object()) {
    json o = json::object();
    for (auto it = j.begin(); it != j.end(); ++it) o[kv::Cp1252ToUtf8(it.key())] = ToUtf8(it.value());
    return o;
  }
  return j;
}

// Names in notes are converted from Windows-1252 and wrapped in single quotes.
std::string Quoted(const std::string& s) { return "'" + kv::Cp1252ToUtf8(s) + "'"; }

// The project's files: unique, safe names inside the folder, written once each.
class Files {
 public:
  // Files and the Extractor share the caller's notes vector.
  Files(fs::path root, std::vector<std::string>& notes) : root_(std::move(root)), notes_(notes) {}

  // One path component made from a name: letters, digits, "_", "-", "+", "." and spaces
  // stay; anything else becomes "_". A name that would climb out of its folder or name an
  // absolute path, or that holds reserved or control characters, is reported.
  std::string Component(const std::string& name, const std::string& fallback, const std::string& what) {
    std::string out;
    // ".." anywhere in the name counts as risky, although single dots are kept.
    bool risky = name.find("..") != std::string::npos;
    for (unsigned char c : name) {
      // std::isalnum follows the current locale; in the default C locale bytes from 0x80 up become
      // "_" without being reported.
      if (std::isalnum(c) || c == '_' || c == '-' || c == '+' || c == '.' || c == ' ') {
        out += char(c);
      } else {
        // Only control characters, DEL and the characters reserved in paths mark the name as
        // risky; other replaced bytes do not.
        if (c < 0x20 || c == 0x7F || std::strchr("/\\<>:\"|?*", c)) risky = true;
        out += '_';
      }
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
    while (!out.empty() && (out.front() == ' ' || out.front() == '.')) out.erase(out.begin());
    if (out.size() > 80) out.resize(80);
    // A name left empty, such as "..." after trimming, takes the fallback, for example "sprite3".
    if (out.empty()) out = fallback;
    // The note shows the name as it will be used: for "../Hero<1>", where "/", "<" and ">" became
    // "_" and the leading dots were trimmed, that is "_Hero_1_".
    if (risky) notes_.push_back(what + " " + Quoted(name) + ": the name is not safe as a file name; its file is named '" + out + "'");
    return out;
  }

  // A relative path not yet taken: folder/stem.ext, else folder/stem_2.ext and so on.
  std::string Claim(const std::string& folder, const std::string& stem, const std::string& ext) {
    // An empty folder puts the file at the project root; ext may be empty for files kept without
    // an extension.
    std::string base = folder.empty() ? stem : folder + "/" + stem;
    std::string candidate = base + ext;
    // Names are compared in lower case: after "sprites/Player.png", a second "sprites/player.png"
    // becomes "sprites/player_2.png", then "_3" and so on. Claim only reserves the name; the
    // caller writes the file.
    for (int n = 2; !used_.insert(Lower(candidate)).second; ++n) candidate = base + "_" + std::to_string(n) + ext;
    return candidate;
  }

  void Write(const std::string& rel, const uint8_t* data, size_t size) {
    const fs::path full = root_ / rel;
    std::error_code ec;
    // Parent folders are made on demand, so a claimed path in a new subfolder needs no setup.
    fs::create_directories(full.parent_path(), ec);
    if (ec) throw ExtractError("cannot make the folder '" + full.parent_path().string() + "': " + ec.message());
    // Every file is new: never replace or follow what is already there.
    const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw ExtractError("cannot write '" + full.string() + "': " + std::strerror(errno));
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop continues from where it stopped and
    // retries calls interrupted by a signal.
    while (done < size) {
      const ssize_t n = ::write(fd, data + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      // A zero return is treated as a failure too, which keeps the loop from spinning.
      if (n <= 0) {
        // errno is saved before close, which may change it.
        const int e = errno;
        ::close(fd);
        throw ExtractError("cannot write '" + full.string() + "': " + std::strerror(e));
      }
      done += size_t(n);
    }
    // close can report a failed write, so its result is checked as well.
    if (::close(fd) != 0) throw ExtractError("cannot write '" + full.string() + "': " + std::strerror(errno));
  }
  void Write(const std::string& rel, const std::vector<uint8_t>& bytes) { Write(rel, bytes.data(), bytes.size()); }
  void Write(const std::string& rel, const std::string& text) {
    Write(rel, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }

 private:
  static std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(uint8_t(c)));
    return s;
  }
  fs::path root_;
  std::vector<std::string>& notes_;
  std::set<std::string> used_;  // case-folded, so the project also unpacks on other systems
};

// Indexed directly by event kind in Object, for every kind below kEventKindCount.
const char* const kEventKinds[] = {"create", "destroy", "alarm", "step", "collision", "keyboard",
                                   "mouse", "other", "draw", "keypress", "keyrelease", "trigger"};
// Indexed by action kind; Action checks that the kind is from 0 to 7 before using it.
const char* const kActionKinds[] = {"normal", "begin_block", "end_block", "else", "exit", "repeat", "variable", "code"};

// Turns the game into the manifest tree, one method per section; each returns the JSON for its
// part and writes that part's files through files_ as it goes.
class Extractor {
 public:
  // Holds references only: the game, Files and notes must outlive the Extractor.
  Extractor(const kv::GameData& game, Files& files, std::vector<std::string>& notes)
      : g_(game), files_(files), notes_(notes) {}

  json Run();

 private:
  // A reference to a resource: its name when that names it alone, else its id.
  template <class T>
  json Ref(const kv::ResourceTable<T>& table, int32_t id) const {
    // An id with no resource behind it stays a number.
    if (!table.Exists(id)) return id;
    const std::string& name = table.names[size_t(id)];
    // A name shared with any other existing resource is ambiguous, so every resource holding it is
    // referred to by id: two sprites both named "spr" are written as their two numbers.
    for (size_t i = 0; i < table.Count(); ++i)
      if (int32_t(i) != id && table.Exists(int64_t(i)) && table.names[i] == name) return id;
    // A name made only of digits still reads as a name: it is a string.
    return name;
  }
  // The file stem of a resource.
  template <class T>
  std::string Stem(const kv::ResourceTable<T>& table, size_t id, const char* kind) {
    // The fallback and the note label both come from kind and index, for example "sprite3" and
    // "sprite 3".
    return files_.Component(table.names[id], std::string(kind) + std::to_string(id), std::string(kind) + " " + std::to_string(id));
  }
  // Png and CodeFile claim a unique path, write the file at once and return the path for the
  // manifest.
  std::string Png(const kv::TBitmap32& image, const std::string& folder, const std::string& stem) {
    std::string rel = files_.Claim(folder, stem, ".png");
    files_.Write(rel, kv::EncodePng(image));
    return rel;
  }
  std::string CodeFile(const std::string& text, const std::string& folder, const std::string& stem) {
    std::string rel = files_.Claim(folder, stem, ".kvs");
    files_.Write(rel, text);
    return rel;
  }

  json Settings();
  json Sound(const kv::CSound& r, const std::string& stem);
  json Sprite(const kv::CSprite& r, const std::string& stem, const std::string& what);
  json Path(const kv::CPath& r);
  json Font(const kv::CFont& r, const std::string& stem);
  json Actions(const kv::CEvent& e, const std::string& folder, const std::string& stem, const std::string& what);
  json Action(const kv::CAction& a, const std::string& folder, const std::string& stem, const std::string& what);
  json Object(const kv::CObject& r, const std::string& stem, const std::string& what);
  json EventNumber(int32_t kind, int32_t number) const;
  json Room(const kv::CRoom& r, const std::string& stem);
  json Extensions();
  json IncludedFile(const kv::CDataFile& r, size_t index);
  json GameInfo(const kv::CGameInfo& r);

  // On a terminal, which resource is being written, once a game takes more than half a
  // second.
  void Progress(const char* kind, size_t i, size_t count) {
    if (!show_progress_) return;
    const auto now = std::chrono::steady_clock::now();
    const bool last = i + 1 == count;
    // Nothing is shown in the first 500 ms, so a table of three finished within 200 ms prints
    // nothing; the one exception closes a line already open.
    if (now - started_ < std::chrono::milliseconds(500) && !(last && line_open_)) return;
    // The last item is never held back by this limit, so the final count is shown.
    if (!last && now - last_progress_ < std::chrono::milliseconds(100)) return;
    last_progress_ = now;
    // "\r" returns to the start of the line and "\033[K" clears what is left of the previous text.
    std::fprintf(stderr, "\rkvpack: writing %ss: %zu of %zu\033[K", kind, i + 1, count);
    // line_open_ stays set between updates so that the table's last item still ends the line with
    // a newline.
    line_open_ = !last;
    if (last) std::fputc('\n', stderr);
  }

  template <class T, class F>
  json Table(const kv::ResourceTable<T>& table, const char* kind, F entry) {
    json list = json::array();
    for (size_t i = 0; i < table.Count(); ++i) {
      Progress(kind, i, table.Count());
      // A missing slot stays in the list as null, so every resource keeps its index.
      if (!table.Exists(int64_t(i))) {
        list.push_back(nullptr);
        continue;
      }
      json e = json::object();
      // The name goes in first and the entry's own fields follow it, in the insertion order that
      // ordered_json keeps.
      e["name"] = table.names[i];
      // The label used in notes quotes the resource name, such as sprite 'hero'.
      json body = entry(*table.items[i], Stem(table, i, kind), std::string(kind) + " " + Quoted(table.names[i]));
      for (auto it = body.begin(); it != body.end(); ++it) e[it.key()] = it.value();
      list.push_back(std::move(e));
    }
    return list;
  }

  const kv::GameData& g_;
  Files& files_;
  std::vector<std::string>& notes_;
  const bool show_progress_ = isatty(2) != 0;
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_progress_{};
  bool line_open_ = false;
};

// Sections are added in a fixed order, which the ordered manifest keeps in the file.
json Extractor::Run() {
  json top = json::object();
  top["game_id"] = g_.game_id;
  static const char kHex[] = "0123456789abcdef";
  std::string guid;
  // Two lowercase hex digits per byte, high nibble first.
  for (uint8_t b : g_.guid) guid += std::string{kHex[b >> 4], kHex[b & 15]};
  top["guid"] = guid;
  top["debug"] = g_.debug_mode;
  top["settings"] = Settings();
  json d3dx = {{"name", g_.d3dx_name}};
  if (!g_.d3dx_file.empty()) {
    // The library file keeps no extension; its name is made from d3dx_name with "library" as the
    // fallback.
    std::string rel = files_.Claim("library", files_.Component(g_.d3dx_name, "library", "library file"), "");
    files_.Write(rel, g_.d3dx_file);
    d3dx["file"] = rel;
  }
  top["d3dx"] = d3dx;
  // Extensions, triggers, constants, included files, game info and library code are left out when
  // empty or absent; the resource tables always appear.
  if (!g_.extensions.empty()) top["extensions"] = Extensions();

  if (!g_.triggers.empty()) {
    json list = json::array();
    for (size_t i = 0; i < g_.triggers.size(); ++i) {
      const kv::CTrigger* t = g_.triggers[i].get();
      if (!t) {
        // A null keeps every later trigger at its position.
        list.push_back(nullptr);
        continue;
      }
      json e = {{"name", t->name}};
      if (!t->condition.empty())
        e["condition_file"] = CodeFile(t->condition, "triggers", files_.Component(t->name, "trigger" + std::to_string(i), "trigger " + std::to_string(i)));
      e["constant"] = t->constant_name;
      e["moment"] = t->moment;
      list.push_back(std::move(e));
    }
    top["triggers"] = list;
  }

  if (!g_.constants.empty()) {
    std::set<std::string> seen;
    bool unique = true;
    // Constants become object keys only when all names are distinct; with a duplicate the list
    // becomes name and value pairs, so nothing is lost and the order stays.
    for (const auto& c : g_.constants) unique = unique && seen.insert(c.first).second;
    json list = unique ? json::object() : json::array();
    for (const auto& [name, value] : g_.constants) {
      if (unique) list[name] = value;
      else list.push_back({{"name", name}, {"value", value}});
    }
    top["constants"] = list;
  }

  // Each table runs through Table with a lambda returning the resource's own fields; unused
  // arguments are left unnamed.
  top["sounds"] = Table(g_.sounds, "sound", [&](const kv::CSound& r, const std::string& stem, const std::string&) { return Sound(r, stem); });
  top["sprites"] = Table(g_.sprites, "sprite", [&](const kv::CSprite& r, const std::string& stem, const std::string& what) {
    return Sprite(r, stem, what);
  });
  top["backgrounds"] = Table(g_.backgrounds, "background", [&](const kv::CBackground& r, const std::string& stem, const std::string&) {
    json e = json::object();
    // A background with an empty image gets no "image" field.
    if (!r.image.Empty()) e["image"] = Png(r.image, "backgrounds", stem);
    return e;
  });
  top["paths"] = Table(g_.paths, "path", [&](const kv::CPath& r, const std::string&, const std::string&) { return Path(r); });
  top["scripts"] = Table(g_.scripts, "script", [&](const kv::CScript& r, const std::string& stem, const std::string&) {
    return json{{"code_file", CodeFile(r.source_text, "scripts", stem)}};
  });
  top["fonts"] = Table(g_.fonts, "font", [&](const kv::CFont& r, const std::string& stem, const std::string&) { return Font(r, stem); });
  top["timelines"] = Table(g_.timelines, "timeline", [&](const kv::CTimeLine& r, const std::string& stem, const std::string& what) {
    json moments = json::array();
    for (size_t i = 0; i < r.moment_steps.size(); ++i) {
      json m = {{"step", r.moment_steps[i]}};
      const kv::CEvent* ev = i < r.moment_events.size() ? r.moment_events[i].get() : nullptr;
      // Only events that have actions write them; the moment is still listed with its step.
      if (ev && !ev->actions.empty())
        m["actions"] = Actions(*ev, "timelines/" + stem, "moment" + std::to_string(i),
                               what + ", moment " + std::to_string(i));
      moments.push_back(std::move(m));
    }
    return json{{"moments", moments}};
  });
  top["objects"] = Table(g_.objects, "object", [&](const kv::CObject& r, const std::string& stem, const std::string& what) {
    return Object(r, stem, what);
  });
  top["rooms"] = Table(g_.rooms, "room", [&](const kv::CRoom& r, const std::string& stem, const std::string&) { return Room(r, stem); });
  top["last_instance_id"] = g_.last_instance_id;
  top["last_tile_id"] = g_.last_tile_id;

  if (!g_.included_files.empty()) {
    json list = json::array();
    for (size_t i = 0; i < g_.included_files.size(); ++i) list.push_back(IncludedFile(*g_.included_files[i], i));
    top["included_files"] = list;
  }
  if (g_.game_info) top["game_info"] = GameInfo(*g_.game_info);
  if (!g_.library_init_code.empty()) {
    json list = json::array();
    // Library code files are numbered from 0: libraries/init0.kvs and so on.
    for (size_t i = 0; i < g_.library_init_code.size(); ++i)
      list.push_back({{"code_file", CodeFile(g_.library_init_code[i], "libraries", "init" + std::to_string(i))}});
    top["library_init_code"] = list;
  }
  json order = json::array();
  for (int32_t room : g_.room_order) {
    if (g_.rooms.Exists(room)) order.push_back(Ref(g_.rooms, room));
    else notes_.push_back("the room order names room " + std::to_string(room) + ", which does not exist; it is left out");
  }
  top["room_order"] = order;
  return top;
}

json Extractor::Settings() {
  const kv::GameSettings& s = g_.settings;
  json o = {{"full_screen", s.full_screen},
            {"interpolation", s.interpolation},
            {"no_border", s.no_border},
            {"show_cursor", s.show_cursor},
            {"scaling", s.scaling},
            {"sizeable", s.sizeable},
            {"stay_on_top", s.stay_on_top},
            {"window_colour", s.window_colour},
            {"change_display", s.change_display},
            {"colour_depth", s.colour_depth},
            {"resolution", s.resolution},
            {"frequency", s.frequency},
            {"no_caption_buttons", s.no_caption_buttons},
            {"vsync", s.vsync},
            {"disable_screen_saver", s.disable_screen_saver},
            {"f4_full_screen", s.f4_full_screen},
            {"f1_game_info", s.f1_game_info},
            {"esc_ends_game", s.esc_ends_game},
            {"f5_save_f6_load", s.f5_save_f6_load},
            {"f9_screenshot", s.f9_screenshot},
            {"close_as_esc", s.close_as_esc},
            {"priority", s.priority},
            {"freeze_when_inactive", s.freeze_when_inactive},
            {"show_progress_bar", s.show_progress_bar}};
  // The bar pictures are stored only with the bar shown.
  if (s.show_progress_bar && s.bar_back_image && !s.bar_back_image->Empty())
    o["bar_back_image"] = Png(*s.bar_back_image, "loading", "bar_back");
  if (s.show_progress_bar && s.bar_front_image && !s.bar_front_image->Empty())
    o["bar_front_image"] = Png(*s.bar_front_image, "loading", "bar_front");
  // The loading image does not depend on the progress bar.
  if (s.loading_image && !s.loading_image->Empty()) o["loading_image"] = Png(*s.loading_image, "loading", "image");
  o["transparent_loading_image"] = s.transparent_loading_image;
  o["loading_alpha"] = s.loading_alpha;
  o["scale_progress_bar"] = s.scale_progress_bar;
  o["display_errors"] = s.display_errors;
  o["write_errors_to_log"] = s.write_errors_to_log;
  o["abort_on_all_errors"] = s.abort_on_all_errors;
  o["uninitialised_as_zero"] = s.uninitialised_as_zero;
  return o;
}

json Extractor::Sound(const kv::CSound& r, const std::string& stem) {
  json o = json::object();
  if (r.data) {
    // The stored extension, when it is a plain one, keeps the file recognisable.
    std::string ext;
    // A stored type such as ".wav" is used as the extension; one without a leading dot, longer
    // than eight characters or holding any other symbol, such as ".tar.gz", leaves the file
    // without one.
    if (r.file_type.size() > 1 && r.file_type.size() <= 8 && r.file_type[0] == '.' &&
        std::all_of(r.file_type.begin() + 1, r.file_type.end(), [](char c) { return std::isalnum(uint8_t(c)) != 0; }))
      ext = r.file_type;
    // The file is written only when there is data; the other fields are always listed.
    std::string rel = files_.Claim("sounds", stem, ext);
    files_.Write(rel, r.data->Bytes());
    o["file"] = rel;
  }
  o["kind"] = r.kind;
  o["file_type"] = r.file_type;
  o["file_name"] = r.file_name;
  o["effects"] = r.effects;
  o["volume"] = r.volume;
  o["pan"] = r.pan;
  o["preload"] = r.preload;
  return o;
}

json Extractor::Sprite(const kv::CSprite& r, const std::string& stem, const std::string& what) {
  json o = json::object();
  json images = json::array();
  // Each sprite gets its own folder, and its pictures are named by index, such as
  // sprites/hero/0.png.
  const std::string folder = "sprites/" + stem;
  for (size_t i = 0; i < r.images.size(); ++i) {
    if (r.images[i].Empty()) {
      // A picture of no pixels has no PNG form; its place is kept by an empty one.
      notes_.push_back(what + ": image " + std::to_string(i) + " has no pixels; it is written as a 1x1 transparent picture");
      images.push_back(Png(kv::TBitmap32(1, 1), folder, std::to_string(i)));
      continue;
    }
    images.push_back(Png(r.images[i], folder, std::to_string(i)));
  }
  o["images"] = images;
  o["origin"] = {r.x_origin, r.y_origin};
  // Without images there are no masks to compare, so only the separate flag is kept, and only when
  // true.
  if (r.images.empty()) {
    if (r.separate_masks) o["mask"] = {{"separate", true}};
    return o;
  }
  // Masks that kvpack builds the same from the pictures need no description; others are
  // written as they are.
  for (bool separate : {false, true}) {
    kv::CSprite built;
    built.images = r.images;
    // Each pass rebuilds masks from copies of the pictures with kBoxAutomatic and kMaskPrecise,
    // shared on the first pass and separate on the second.
    built.BuildMasks(separate, kv::kBoxAutomatic, {}, kv::kMaskPrecise, 0);
    // The masks match only when the flag, the count and every mask's size, box and bits are equal.
    bool same = built.separate_masks == r.separate_masks && built.masks.size() == r.masks.size();
    for (size_t i = 0; same && i < r.masks.size(); ++i)
      same = built.masks[i].width == r.masks[i].width && built.masks[i].height == r.masks[i].height &&
             built.masks[i].bounding_box == r.masks[i].bounding_box && built.masks[i].bits == r.masks[i].bits;
    // A match on the shared pass writes no mask field; a match on the separate pass writes only
    // separate: true.
    if (same) {
      if (separate) o["mask"] = {{"separate", true}};
      return o;
    }
  }
  json masks = json::array();
  for (size_t i = 0; i < r.masks.size(); ++i) {
    const kv::TMask& m = r.masks[i];
    json e = json::object();
    if (m.width > 0 && m.height > 0) {
      kv::TBitmap32 picture(m.width, m.height);
      uint32_t* px = picture.Pixels();
      // A set bit becomes an opaque white pixel and a clear bit a fully transparent one.
      for (size_t k = 0; k < m.bits.size(); ++k) px[k] = m.bits[k] ? 0xFFFFFFFFu : 0u;
      e["image"] = Png(picture, folder, "mask" + std::to_string(i));
    } else {
      e["width"] = m.width;
      e["height"] = m.height;
    }
    // The box is written as [left, top, right, bottom].
    e["box"] = {m.bounding_box.left, m.bounding_box.top, m.bounding_box.right, m.bounding_box.bottom};
    masks.push_back(std::move(e));
  }
  o["mask"] = {{"separate", r.separate_masks}, {"masks", masks}};
  return o;
}

json Extractor::Path(const kv::CPath& r) {
  json points = json::array();
  // Each point is a three-element array of x, y and speed.
  for (const kv::RPathPoint& p : r.points) points.push_back({p.x, p.y, p.speed});
  return {{"kind", r.kind}, {"closed", r.closed}, {"precision", r.precision}, {"points", points}};
}

json Extractor::Font(const kv::CFont& r, const std::string& stem) {
  json o = {{"family", r.name}, {"size", r.size},   {"bold", r.bold},
            {"italic", r.italic}, {"first", r.first}, {"last", r.last}};
  // A negative sprite index writes no "sprite" field.
  if (r.sprite >= 0) o["sprite"] = Ref(g_.sprites, r.sprite);
  // Negative sizes count as 0, so a font without a usable bitmap writes no image, as does a bitmap
  // shorter than width × height.
  const size_t area = size_t(std::max(r.bitmap_width, 0)) * size_t(std::max(r.bitmap_height, 0));
  if (area > 0 && r.bitmap.size() >= area) {
    // White glyphs whose alpha is the coverage.
    kv::TBitmap32 picture(r.bitmap_width, r.bitmap_height);
    uint32_t* px = picture.Pixels();
    // Each coverage byte becomes the alpha over white: 0x80 gives 0x80FFFFFF.
    for (size_t i = 0; i < area; ++i) px[i] = (uint32_t(r.bitmap[i]) << 24) | 0xFFFFFFu;
    o["image"] = Png(picture, "fonts", stem);
  }
  json glyphs = json::object();
  for (int c = 0; c < 256; ++c) {
    const int32_t f[6] = {r.glyph_x[c], r.glyph_y[c], r.glyph_width[c], r.glyph_height[c], r.glyph_shift[c], r.glyph_offset[c]};
    // Characters whose six values are all 0 are left out; the rest are keyed by code, so code 7
    // gets "007" and code 65 gets "65".
    if (std::all_of(f, f + 6, [](int32_t v) { return v == 0; })) continue;
    // One-character keys are characters, so codes 0 to 9 take three digits.
    glyphs[c < 10 ? "00" + std::to_string(c) : std::to_string(c)] = {f[0], f[1], f[2], f[3], f[4], f[5]};
  }
  o["glyphs"] = glyphs;
  return o;
}

json Extractor::Actions(const kv::CEvent& e, const std::string& folder, const std::string& stem, const std::string& what) {
  json list = json::array();
  // One action takes the stem as it is; several take stem_0, stem_1 and so on, and the note label
  // numbers actions from 0.
  for (size_t i = 0; i < e.actions.size(); ++i)
    list.push_back(Action(e.actions[i], folder, e.actions.size() == 1 ? stem : stem + "_" + std::to_string(i),
                          what + ", action " + std::to_string(i)));
  return list;
}

json Extractor::Action(const kv::CAction& a, const std::string& folder, const std::string& stem, const std::string& what) {
  json o = json::object();
  const bool code_action = a.kind == kv::kActionCode;
  // kActionKinds holds eight names, so any other kind is written as a number.
  const bool named_kind = a.kind >= 0 && a.kind < 8;
  // kvpack takes a code action's program from its file and gives it the shape below.
  int32_t default_exe = 0;
  // exe_kind and argument_count are written below only when they differ from these two values.
  int32_t args_written = 0;
  if (code_action) {
    // A code action writes "kind" only when it has a function name.
    if (!a.function_name.empty()) o["kind"] = "code";
    // The usual shape is an empty code field with only the first argument set; anything else is
    // noted, and only arguments[0] goes to the file.
    bool usual = a.code.empty();
    for (int i = 1; i < kv::CAction::kMaxArguments; ++i) usual = usual && a.arguments[size_t(i)].empty();
    if (!usual) notes_.push_back(what + ": a code action of an unusual shape; only its program and flags are kept");
    o["code_file"] = CodeFile(a.arguments[0], folder, stem);
    default_exe = 2;
    args_written = 1;
  } else {
    const bool has_code = !a.code.empty();
    // A normal action without code writes no kind.
    if (a.kind != kv::kActionNormal || has_code) {
      if (named_kind) o["kind"] = kActionKinds[a.kind];
      else o["kind"] = a.kind;
    }
    if (has_code) o["code_file"] = CodeFile(a.code, folder, stem);
    default_exe = !a.function_name.empty() ? 1 : has_code ? 2 : 0;
  }
  if (!a.function_name.empty()) o["function"] = a.function_name;
  if (!code_action) {
    int last = 0;
    for (int i = 0; i < kv::CAction::kMaxArguments; ++i)
      if (!a.arguments[size_t(i)].empty()) last = i + 1;
    // Arguments run to the last non-empty one or to argument_count clamped to 0..kMaxArguments,
    // whichever is further: with argument_count 3 and arguments[5] set, six are written.
    last = std::max(last, std::min(std::max(a.argument_count, 0), int32_t(kv::CAction::kMaxArguments)));
    if (last > 0) o["arguments"] = std::vector<std::string>(a.arguments.begin(), a.arguments.begin() + last);
    args_written = last;
  }
  // Argument kinds: a code action's program is a string argument, others default to
  // expressions.
  int kinds = 0;
  for (int i = 0; i < kv::CAction::kMaxArguments; ++i)
    if (a.argument_kinds[size_t(i)] != 0) kinds = i + 1;
  // A code action's default is a single kind of 1; any other action's default is no non-zero kind.
  const bool default_kinds = code_action ? kinds == 1 && a.argument_kinds[0] == 1 : kinds == 0;
  if (!default_kinds) o["argument_kinds"] = std::vector<int32_t>(a.argument_kinds.begin(), a.argument_kinds.begin() + kinds);
  if (a.argument_count != args_written) o["argument_count"] = a.argument_count;
  if (a.exe_kind != default_exe) o["exe_kind"] = a.exe_kind;
  // -2 is written as "other", -1 is left out, and any other target is an object reference.
  if (a.applies_to == -2) o["applies_to"] = "other";
  else if (a.applies_to != -1) o["applies_to"] = Ref(g_.objects, a.applies_to);
  const bool targeted = a.kind == kv::kActionNormal || a.kind == kv::kActionCode || a.kind == kv::kActionVariable;
  // has_applies_to defaults to true for normal, code and variable actions and for any action with
  // a target other than -1, and is written only when it differs.
  if (a.has_applies_to != (targeted || a.applies_to != -1)) o["has_applies_to"] = a.has_applies_to;
  if (a.relative) o["relative"] = true;
  // may_be_relative likewise defaults to true when the action is relative or a variable action.
  if (a.may_be_relative != (a.relative || a.kind == kv::kActionVariable)) o["may_be_relative"] = a.may_be_relative;
  if (a.is_question) o["question"] = true;
  if (a.not_flag) o["not"] = true;
  if (a.library_id != 0) o["library_id"] = a.library_id;
  if (a.action_id != 0) o["action_id"] = a.action_id;
  return o;
}

json Extractor::EventNumber(int32_t kind, int32_t number) const {
  switch (kind) {
    case kv::kEvStep:
      if (number >= 0 && number <= 2) return std::array<const char*, 3>{"normal", "begin", "end"}[size_t(number)];
      return number;
    case kv::kEvCollision:
      // Collision numbers are object ids, so they are referred to like any other object.
      return Ref(g_.objects, number);
    case kv::kEvKeyboard:
    case kv::kEvKeyPress:
    case kv::kEvKeyRelease:
      // Digit and capital-letter keys become one-character strings: 65 becomes "A" and 48 becomes
      // "0"; every other key stays a number.
      if ((number >= '0' && number <= '9') || (number >= 'A' && number <= 'Z')) return std::string(1, char(number));
      return number;
    default:
      return number;
  }
}

json Extractor::Object(const kv::CObject& r, const std::string& stem, const std::string& what) {
  json o = {{"sprite", Ref(g_.sprites, r.sprite_index)},
            {"solid", r.solid},
            {"visible", r.visible},
            {"depth", r.depth},
            {"persistent", r.persistent},
            {"parent", Ref(g_.objects, r.parent_index)},
            {"mask", Ref(g_.sprites, r.mask_index)}};
  json events = json::array();
  for (int kind = 0; kind < kv::kEventKindCount; ++kind) {
    for (const kv::REventEntry& entry : r.events[size_t(kind)]) {
      // A null event is left out entirely; an event without actions is listed with only its kind
      // and number.
      if (!entry.event) continue;
      json e = {{"kind", kEventKinds[kind]}, {"number", EventNumber(kind, entry.number)}};
      // Action files sit in the object's folder, named by kind name and raw number, such as
      // alarm_3.
      if (!entry.event->actions.empty())
        e["actions"] = Actions(*entry.event, "objects/" + stem, std::string(kEventKinds[kind]) + "_" + std::to_string(entry.number),
                               what + ", " + kEventKinds[kind] + " event " + std::to_string(entry.number));
      events.push_back(std::move(e));
    }
  }
  if (!events.empty()) o["events"] = events;
  return o;
}

json Extractor::Room(const kv::CRoom& r, const std::string& stem) {
  const std::string folder = "rooms/" + stem;
  json o = {{"caption", r.caption},
            {"width", r.width},
            {"height", r.height},
            {"speed", r.speed},
            {"persistent", r.persistent},
            {"background_colour", r.background_colour},
            {"show_background_colour", r.show_background_colour}};
  // Room code files live in rooms/<stem>, named creation and instance<id>.
  if (!r.creation_code.empty()) o["creation_code_file"] = CodeFile(r.creation_code, folder, "creation");
  json layers = json::array();
  // The floating values are cast, which truncates toward zero: 2.7 becomes 2 and -2.7 becomes -2.
  for (const kv::CBack& b : r.backgrounds)
    layers.push_back({{"visible", b.visible},
                      {"foreground", b.foreground},
                      {"background", Ref(g_.backgrounds, b.index)},
                      {"x", int32_t(b.x)},
                      {"y", int32_t(b.y)},
                      {"htiled", b.htiled},
                      {"vtiled", b.vtiled},
                      {"hspeed", int32_t(b.hspeed)},
                      {"vspeed", int32_t(b.vspeed)},
                      {"stretch", b.stretch}});
  o["backgrounds"] = layers;
  o["views_enabled"] = r.views_enabled;
  json views = json::array();
  for (const kv::CView& v : r.views)
    views.push_back({{"visible", v.visible},
                     {"view", {v.xview, v.yview, v.wview, v.hview}},
                     {"port", {v.xport, v.yport, v.wport, v.hport}},
                     {"hborder", v.hborder},
                     {"vborder", v.vborder},
                     {"hspeed", v.hspeed},
                     {"vspeed", v.vspeed},
                     {"follow", Ref(g_.objects, v.object)}});
  o["views"] = views;
  json instances = json::array();
  for (const kv::RRoomInstance& in : r.instances) {
    json e = {{"object", Ref(g_.objects, in.object_index)}, {"x", int32_t(in.x)}, {"y", int32_t(in.y)}, {"id", in.id}};
    if (!in.creation_code.empty())
      e["creation_code_file"] = CodeFile(in.creation_code, folder, "instance" + std::to_string(in.id));
    instances.push_back(std::move(e));
  }
  // Empty instance and tile lists are left out.
  if (!instances.empty()) o["instances"] = instances;
  json tiles = json::array();
  for (const kv::RTile& t : r.tiles)
    tiles.push_back({{"background", Ref(g_.backgrounds, t.background)},
                     {"x", int32_t(t.x)},
                     {"y", int32_t(t.y)},
                     {"source", {t.left, t.top, t.width, t.height}},
                     {"depth", int32_t(t.depth)},
                     {"id", t.id}});
  if (!tiles.empty()) o["tiles"] = tiles;
  return o;
}

json Extractor::Extensions() {
  json list = json::array();
  for (size_t p = 0; p < g_.extensions.size(); ++p) {
    // Every package pointer is dereferenced, so each must be set.
    const kv::CExtensionPackage& pkg = *g_.extensions[p];
    const std::string folder =
        "extensions/" + files_.Component(pkg.name, "package" + std::to_string(p), "extension package " + std::to_string(p));
    json files = json::array();
    for (size_t i = 0; i < pkg.files.size(); ++i) {
      const kv::CExtensionFile& f = pkg.files[i];
      json fo = json::object();
      if (f.CarriesContents()) {
        // Contents are written only for files that carry them; the file keeps its own name with no
        // extension added.
        std::string rel = files_.Claim(folder, files_.Component(f.file_name, "file" + std::to_string(i), "extension file " + std::to_string(i)), "");
        files_.Write(rel, f.contents);
        fo["file"] = rel;
      }
      fo["name"] = f.file_name;
      fo["kind"] = f.kind;
      fo["init"] = f.init_function;
      fo["final"] = f.final_function;
      json fns = json::array();
      for (const kv::CExtensionFunction& fn : f.functions) {
        // At least argument_count kinds are written, clamped to the array size, and more when a
        // later kind differs from 2: with argument_count 2 and kind 4 set to 1, five kinds are
        // written.
        int kinds = std::clamp(fn.argument_count, 0, kv::CExtensionFunction::kArgumentKinds);
        for (int k = 0; k < kv::CExtensionFunction::kArgumentKinds; ++k)
          if (fn.argument_kinds[size_t(k)] != 2) kinds = std::max(kinds, k + 1);
        json e = {{"name", fn.name},
                  {"external_name", fn.external_name},
                  {"calling_convention", fn.calling_convention},
                  {"id", fn.id},
                  {"argument_kinds", std::vector<int32_t>(fn.argument_kinds.begin(), fn.argument_kinds.begin() + kinds)},
                  {"argument_count", fn.argument_count},
                  {"result", fn.result_kind}};
        fns.push_back(std::move(e));
      }
      if (!fns.empty()) fo["functions"] = fns;
      if (!f.constants.empty()) {
        json cs = json::object();
        for (const kv::CExtensionConstant& c : f.constants) {
          // A duplicate constant is noted and dropped, since a JSON object holds each key once.
          if (cs.contains(c.name)) notes_.push_back("extension file " + Quoted(f.file_name) + ": constant " + Quoted(c.name) + " is defined twice; the first is kept");
          else cs[c.name] = c.value;
        }
        fo["constants"] = cs;
      }
      files.push_back(std::move(fo));
    }
    list.push_back({{"name", pkg.name}, {"folder", pkg.folder}, {"files", files}});
  }
  return list;
}

json Extractor::IncludedFile(const kv::CDataFile& r, size_t index) {
  json o = json::object();
  // The file keeps only the last part of its name here; the export name keeps the rest.
  std::string last = r.file_name.substr(r.file_name.find_last_of("/\\") == std::string::npos ? 0 : r.file_name.find_last_of("/\\") + 1);
  // With the name "data\levels\one.txt", the file is stored as included/one.txt; contents are
  // written under the same condition the writer uses, both flags set, and only when data is
  // present.
  if (r.data_held && r.stored && r.data) {
    std::string rel = files_.Claim("included", files_.Component(last, "file" + std::to_string(index), "included file " + std::to_string(index)), "");
    files_.Write(rel, r.data->Bytes());
    o["file"] = rel;
  } else if (r.data_held || r.stored) {
    notes_.push_back("included file " + Quoted(r.file_name) + ": carries no contents; it stays without them");
  }
  std::string name = r.file_name;
  // When ExportNameLeavesItsFolder reports the name, slashes, backslashes and colons become "_"
  // and leading "_" and "." go, so "..\x" becomes "x".
  if (ExportNameLeavesItsFolder(name)) {
    std::string safe;
    for (char c : name) safe += (c == '/' || c == '\\' || c == ':') ? '_' : c;
    while (!safe.empty() && (safe[0] == '_' || safe[0] == '.')) safe.erase(safe.begin());
    if (safe.empty()) safe = "file" + std::to_string(index);
    notes_.push_back("included file " + Quoted(name) + ": the export name leaves its folder; it is exported as " + Quoted(safe));
    name = safe;
  }
  if (name.empty()) name = "file" + std::to_string(index);
  o["name"] = name;
  o["second_name"] = r.second_name;
  o["size"] = r.size;
  o["export"] = r.export_kind;
  o["export_folder"] = r.export_folder;
  o["overwrite"] = r.overwrite;
  o["free_after_export"] = r.free_after_export;
  o["remove_at_end"] = r.remove_at_end;
  return o;
}

json Extractor::GameInfo(const kv::CGameInfo& r) {
  json o = json::object();
  if (!r.text.empty()) {
    // Text starting with "{\rtf" is taken as rich text and stored as game_info.rtf, otherwise as
    // game_info.txt, at the project root.
    const bool rich = r.text.rfind("{\\rtf", 0) == 0;
    std::string rel = files_.Claim("", "game_info", rich ? ".rtf" : ".txt");
    files_.Write(rel, r.text);
    o["text_file"] = rel;
  }
  o["background_colour"] = r.background_colour;
  o["in_game_window"] = r.in_game_window;
  o["caption"] = r.caption;
  o["left"] = r.left;
  o["top"] = r.top;
  o["width"] = r.width;
  o["height"] = r.height;
  o["border"] = r.border;
  o["sizeable"] = r.sizeable;
  o["top_most"] = r.top_most;
  o["freeze"] = r.freeze;
  return o;
}

}  // namespace

void ExtractProject(const kv::GameData& game, const fs::path& folder, std::vector<std::string>& notes) {
  std::error_code ec;
  // An existing folder that is not empty is refused, so no earlier file can be overwritten or
  // mixed in.
  if (fs::exists(folder, ec)) {
    if (!fs::is_directory(folder, ec)) throw ExtractError("'" + folder.string() + "' exists and is not a folder");
    if (!fs::is_empty(folder, ec)) throw ExtractError("the folder '" + folder.string() + "' is not empty");
  } else {
    fs::create_directories(folder, ec);
    if (ec) throw ExtractError("cannot make the folder '" + folder.string() + "': " + ec.message());
  }
  Files files(folder, notes);
  // Reserving the manifest's name first keeps every resource file from taking game.json.
  files.Claim("", "game", ".json");  // the manifest's own name
  Extractor extractor(game, files, notes);
  json top = extractor.Run();
  // Texts are stored as 8-bit text. When they are valid UTF-8 they are written as they
  // are; otherwise they are taken as Windows-1252 and the manifest says so.
  json manifest = json::object();
  // The choice is all or nothing: one invalid string converts every string and key, and
  // text_encoding is put first.
  if (!AllUtf8(top)) {
    manifest["text_encoding"] = "windows-1252";
    for (auto it = top.begin(); it != top.end(); ++it) manifest[kv::Cp1252ToUtf8(it.key())] = ToUtf8(it.value());
  } else {
    manifest = std::move(top);
  }
  // Written last, after every resource file, indented by two spaces and ending with a newline.
  files.Write("game.json", manifest.dump(2) + "\n");
}

}  // namespace kvpack
