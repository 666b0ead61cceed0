// Maps the Windows-style paths of game data and game code onto the Linux file system:
// "\" becomes "/", a drive prefix such as "C:" is dropped, and each component is matched
// without regard to letter case when the exact name does not exist. Every file access of
// the runner goes through here.
#pragma once

#include <string>
#include <string_view>

#include "base/windows_path.h"

namespace kv::platform {

// The Linux path for a game path. Components that exist (exactly or by case-insensitive
// match) take the name found on disk; the first one that does not exist and everything
// after it are kept as written, so the result also serves for creating new files.
// With a read folder set, a relative path that names nothing in the working folder but
// names something in the read folder resolves to that (see SetReadFolder).
std::string ResolvePath(const std::string& game_path);
// A game whose own folder cannot be written plays in a folder of its own under the
// user's data folder; the files it ships beside it are still found through this.
void SetReadFolder(const std::string& folder);
// ResolvePath for a file about to be made or replaced: never in the read folder.
std::string ResolveWritePath(const std::string& game_path);
// The user's data folder ($XDG_DATA_HOME, else ~/.local/share); "" without a home.
std::string UserDataFolder();
bool FolderWritable(const std::string& folder);

// The folder part of a Linux path ("" when it has none) and the last component.
std::string DirName(const std::string& path);
std::string BaseName(const std::string& path);

// The absolute form of a Linux path: relative to the current folder, with "." and ".."
// parts and symbolic links resolved where the path exists ("" for an empty path).
std::string AbsolutePath(const std::string& linux_path);
// Makes `folder` the current folder; false (nothing changed) when it cannot be entered.
bool ChangeDirectory(const std::string& folder);

bool FileExists(const std::string& linux_path);
bool DirectoryExists(const std::string& linux_path);
// Creates the folder with all missing parents; true when it exists afterwards.
bool CreateDirectories(const std::string& linux_path);

// Windows-1252 text at the edge of the platform (file names, captions).
using ::kv::Cp1252ToUtf8;
using ::kv::Utf8ToCp1252;

// The folder of the running executable (through /proc/self/exe) and its full path.
std::string ExecutablePath();
std::string ExecutableDir();

}  // namespace kv::platform
