/*
 * Builds the text of a desktop entry and writes it, along with an optional PNG icon, under the
 * user's data folder. WriteDesktopEntry saves the icon first because its path goes into the Icon
 * line. The entry is then written through WriteWhole. File names come from the game id, so writing
 * the same game again replaces its earlier files.
 */
#include "loader/desktop_entry.h"

#include <cstdio>
#include <fstream>

#include "base/bitmap.h"
#include "platform/image_files.h"
#include "platform/path_service.h"

namespace kv {
namespace {

// A value of a key as the format's string escapes want it: no line breaks or other
// control characters, a backslash doubled.
std::string EscapeValue(const std::string& s) {
  std::string out;
  for (char c : s) {
    // Tabs, newlines and other control bytes become spaces, so a name cannot start a new key line;
    // for example, "A\nB" is written as "A B".
    if (static_cast<unsigned char>(c) < 32) {
      out += ' ';
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

bool WriteWhole(const std::string& path, const void* data, size_t size, std::string* error) {
  // The entry is written beside its destination and then renamed over it, so the file at path is
  // replaced only once the whole text is written; on any failure the partial file is removed.
  const std::string tmp = path + ".part";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    if (!out.flush()) {
      *error = "cannot write " + tmp;
      std::remove(tmp.c_str());
      return false;
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    *error = "cannot write " + path;
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::string QuoteExecArgument(const std::string& arg) {
  // Inside double quotes, ", `, $ and \ take a backslash; % is doubled as a field code
  // would otherwise start with it.
  std::string out = "\"";
  for (char c : arg) {
    // For example, a$b becomes "a\$b" and 50% becomes "50%%".
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

std::string DesktopEntryText(const DesktopEntryRequest& r, const std::string& icon) {
  // A self-contained game has no runner, so its game file is itself the command.
  std::string exec = r.runner.empty() ? QuoteExecArgument(r.game_file)
                                      : QuoteExecArgument(r.runner) + " " + QuoteExecArgument(r.game_file);
  std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Version=1.0\n"
      "Name=" + EscapeValue(r.name) + "\n"
      "Comment=" + EscapeValue("Play " + r.name) + "\n"
      "Exec=" + EscapeValue(exec) + "\n"
      "Path=" + EscapeValue(platform::DirName(r.game_file)) + "\n"
      "Icon=" + EscapeValue(icon) + "\n"
      "Terminal=false\n"
      "Categories=Game;\n";
  return text;
}

bool WriteDesktopEntry(const DesktopEntryRequest& r, std::string* path, std::string* error) {
  const std::string data = platform::UserDataFolder();
  if (data.empty()) {
    *error = "no home folder to put the entry in";
    return false;
  }
  const std::string id = "kvrun-game-" + std::to_string(r.game_id);
  // This themed name is used whenever the request carries no bitmap.
  std::string icon = "applications-games";
  if (r.icon) {
    const std::string icons = data + "/icons";
    if (!platform::CreateDirectories(icons)) {
      *error = "cannot make the folder " + icons;
      return false;
    }
    icon = icons + "/" + id + ".png";
    // A failure here returns before the entry is written, so no entry ever points at a missing
    // icon.
    if (!SavePng(*r.icon, icon)) {
      *error = "cannot write " + icon;
      return false;
    }
  }
  const std::string folder = data + "/applications";
  if (!platform::CreateDirectories(folder)) {
    *error = "cannot make the folder " + folder;
    return false;
  }
  *path = folder + "/" + id + ".desktop";
  const std::string text = DesktopEntryText(r, icon);
  return WriteWhole(*path, text.data(), text.size(), error);
}

}  // namespace kv
