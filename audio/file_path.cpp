#include "file_path.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/windows_path.h"

namespace fna {
namespace {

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
  std::string mapped = kv::MapWindowsPath(name);
  if (mapped != name) {
    if (std::FILE* f = OpenRegular(mapped)) return f;
  }
  errno = firstError;
  return nullptr;
}

}  // namespace fna
