/*
 * Turns game paths into Linux paths through MapWindowsPath and, for reading only, falls back to a
 * read folder kept in one file-level string. SetReadFolder fills that string and ResolvePath
 * consults it on every call, while ResolveWritePath ignores it, so new files always land in the
 * working folder. The rest are thin POSIX wrappers for folder names, existence checks, folder
 * creation and the executable's location.
 */
#include "platform/path_service.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace kv::platform {

namespace {
// Empty means no fallback. It is read by ResolvePath on each call, so it should be set before game
// code starts resolving paths.
std::string g_read_folder;  // where files missing from the working folder are read

bool AnyExists(const std::string& p) {
  struct stat st;
  // lstat rather than stat, so a dangling symbolic link in the working folder still counts as
  // present and is not replaced by the read folder's file.
  return ::lstat(p.c_str(), &st) == 0;
}
}  // namespace

std::string UserDataFolder() {
  // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules require, and HOME is used
  // instead.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/') return x;
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  }
  return home.empty() ? "" : home + "/.local/share";
}

bool FolderWritable(const std::string& folder) {
  return !folder.empty() && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

void SetReadFolder(const std::string& folder) { g_read_folder = folder; }

std::string ResolveWritePath(const std::string& game_path) { return MapWindowsPath(game_path); }

std::string ResolvePath(const std::string& game_path) {
  std::string p = MapWindowsPath(game_path);
  // Only a relative path that names nothing here may fall back. For example, "save\a.dat" missing
  // in the working folder but present in the read folder gives the read folder's path.
  if (!g_read_folder.empty() && !p.empty() && p[0] != '/' && !AnyExists(p)) {
    std::string beside_game = MapWindowsPath(game_path, g_read_folder);
    if (AnyExists(beside_game)) return beside_game;
  }
  // When neither place has it, the working-folder form is returned, so a caller that goes on to
  // create the file makes it here.
  return p;
}

// For example, "a/b" gives "a", "/a" gives "/", "a" gives "", and "a/b/" gives "a/b".
std::string DirName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string AbsolutePath(const std::string& p) {
  if (p.empty()) return p;
  // realpath succeeds only for paths that exist. Otherwise the path is joined to the current
  // folder with "." and ".." left as they are.
  if (char* real = ::realpath(p.c_str(), nullptr)) {
    std::string out = real;
    std::free(real);
    return out;
  }
  if (p[0] == '/') return p;
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) return p;
  return std::string(buf) + "/" + p;
}

bool ChangeDirectory(const std::string& folder) { return !folder.empty() && ::chdir(folder.c_str()) == 0; }

bool FileExists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Recurses upward until an ancestor exists. The parent != p test stops at "/", whose DirName is
// "/" again. EEXIST is accepted when the folder turns out to exist, for instance because another
// process made it in between.
bool CreateDirectories(const std::string& p) {
  if (p.empty()) return false;
  if (DirectoryExists(p)) return true;
  std::string parent = DirName(p);
  if (!parent.empty() && parent != p && !DirectoryExists(parent)) CreateDirectories(parent);
  if (::mkdir(p.c_str(), 0777) == 0) return true;
  return errno == EEXIST && DirectoryExists(p);
}

std::string ExecutablePath() {
  char buf[PATH_MAX];
  // readlink writes no terminating NUL, so only the returned length n is used.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  return std::string(buf, size_t(n));
}

std::string ExecutableDir() { return DirName(ExecutablePath()); }

}  // namespace kv::platform
