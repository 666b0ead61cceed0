#include "file_path.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>

namespace fna {
namespace {

bool Exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

// The directory entry of `dir` whose name equals `name` apart from letter case.
bool FindCaseless(const std::string& dir, const std::string& name, std::string& found) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool ok = false;
  while (dirent* ent = ::readdir(d)) {
    if (::strcasecmp(ent->d_name, name.c_str()) == 0) {
      found = ent->d_name;
      ok = true;
      break;
    }
  }
  ::closedir(d);
  return ok;
}

// Maps a Windows-style name onto the file system; empty when a component is missing.
std::string MapWindowsName(const std::string& name) {
  std::string text = name;
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  if (text.size() >= 2 && text[1] == ':' &&
      ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))) {
    text.erase(0, 2);
  }
  std::string result;
  size_t pos = 0;
  if (!text.empty() && text[0] == '/') {
    result = "/";
    pos = 1;
  }
  while (pos <= text.size()) {
    size_t end = text.find('/', pos);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    std::string candidate = result + part;
    if (part != ".." && !Exists(candidate)) {
      std::string found;
      if (!FindCaseless(result, part, found)) return {};
      candidate = result + found;
    }
    result = candidate;
    if (end < text.size()) result += '/';
  }
  return result;
}

// Only regular files are sound files: opening a FIFO would block the game and a
// directory opens but cannot be read.
std::FILE* OpenRegular(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return nullptr;
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return nullptr;
  }
  return std::fopen(path.c_str(), "rb");
}

}  // namespace

std::FILE* OpenGameFile(const std::string& name) {
  if (name.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  if (std::FILE* f = OpenRegular(name)) return f;
  int firstError = errno;
  std::string mapped = MapWindowsName(name);
  if (!mapped.empty() && mapped != name) {
    if (std::FILE* f = OpenRegular(mapped)) return f;
  }
  errno = firstError;
  return nullptr;
}

}  // namespace fna
