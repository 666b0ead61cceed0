/*
 * Makes one uniquely named folder for the run and deletes it again. Create picks a base through
 * ChooseBase, seeds the shared random generator, then tries that base, /tmp and the working
 * directory in turn. FreshFileName and Remove then use the stored path_. It stays empty after a
 * failed Create, so Remove does nothing.
 */
#include "loader/temp_folder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "base/random.h"
#include "platform/path_service.h"

namespace kv {
namespace {

// Only the first line counts: trailing CR or LF characters are stripped and the result is cut to
// 255 characters, so a file with Windows line ends or extra lines still gives a usable path.
std::string FirstLine(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line.substr(0, 255);
}

bool TryCreateUnder(const std::string& base, std::string& out) {
  if (base.empty()) return false;
  std::string dir;
  do {
    // Draws new random names until one does not exist yet; if the directory then cannot be
    // created, this base is given up.
    dir = base + "/kv_ttt_" + std::to_string(Random().NextInt(100000));
  } while (platform::DirectoryExists(dir));
  if (!platform::CreateDirectories(dir)) return false;
  out = dir;
  return true;
}

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// Uses lstat, so a symbolic link is unlinked as a file and never followed into another tree; files
// are unlinked only while the directory path starts with root.
void RemoveTree(const std::string& dir, const std::string& root) {
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string p = dir + "/" + name;
      struct stat st;
      if (::lstat(p.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        RemoveTree(p, root);
      } else if (StartsWith(dir, root)) {
        ::unlink(p.c_str());
      }
    }
    ::closedir(d);
  }
  ::rmdir(dir.c_str());  // fails silently when something is left
}

}  // namespace

std::string TempFolder::ChooseBase() {
  std::string exe_dir = platform::ExecutableDir();
  std::string cfg = (exe_dir.empty() ? std::string(".") : exe_dir) + "/tempdir.txt";
  if (platform::FileExists(cfg)) return platform::ResolvePath(FirstLine(cfg));
  for (const char* var : {"temp", "tmp", "TMPDIR"}) {
    const char* v = std::getenv(var);
    if (v && *v) return platform::ResolvePath(std::string(v).substr(0, 255));
  }
  return "/tmp";
}

bool TempFolder::Create() {
  std::string base = ChooseBase();
  Random().SeedFromClock();
  char cwd[4096];
  std::string here = ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string(".");
  if (TryCreateUnder(base, path_) || TryCreateUnder("/tmp", path_) ||
      TryCreateUnder(here, path_))
    return true;
  path_.clear();
  return false;
}

void TempFolder::Remove() {
  if (path_.empty()) return;
  RemoveTree(path_, path_);
  path_.clear();
}

std::string TempFolder::FreshFileName(const std::string& extension) const {
  std::string name;
  do {
    name = path_ + "/a" + std::to_string(Random().NextInt(100000)) + extension;
  } while (platform::FileExists(name));
  return name;
}

TempFolder& GlobalTempFolder() {
  static TempFolder t;
  return t;
}

}  // namespace kv
