// Windows-style file names of games on the Linux file system, and the Windows-1252 text
// of games at the edge to UTF-8. Shared by the runner and the audio library, so both map
// a name the same way; it depends on nothing but the C library.
#pragma once

#include <string>
#include <string_view>

namespace kv {

// The Linux path for a game path: "\" becomes "/", a drive prefix such as "C:" is dropped,
// bytes above 127 are taken as Windows-1252, and each component is matched without regard
// to letter case when the exact name does not exist. Components that exist take the name
// found on disk; the first one that does not exist and everything after it are kept as
// written, so the result also serves for creating new files. A relative path is taken
// relative to `base` (a Linux folder, kept as it is) when one is given, else to the
// current folder.
std::string MapWindowsPath(const std::string& game_path, const std::string& base = {});

// Windows-1252 bytes to UTF-8.
std::string Cp1252ToUtf8(const std::string& s);
// UTF-8 back to Windows-1252: undoes Cp1252ToUtf8 exactly; characters Windows-1252 lacks
// become '?', and bytes that are not UTF-8 are kept as they are.
std::string Utf8ToCp1252(std::string_view s);

}  // namespace kv
