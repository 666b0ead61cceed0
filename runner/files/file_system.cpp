// The file system for game code: existence, delete, rename, copy, folders, the file
// search, attributes, file-name parts and disk space.
//
// Windows file attributes mapped onto Linux:
//   fa_readonly  the file is not writable for us (or has no write bit at all)
//   fa_hidden    the name starts with "." ("." and ".." themselves are not hidden)
//   fa_sysfile   neither a regular file nor a folder (devices, sockets, pipes)
//   fa_volumeid  never
//   fa_directory a folder
//   fa_archive   a regular file (Windows marks nearly every written file so)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "files/file_system.h"
#include "files/files_internal.h"
#include "base/secure_mode.h"
#include "platform/path_service.h"

namespace kv::files {

// ---- file-name parts (Windows rules: "\" and ":" are the only separators) ----

namespace {

// 0-based index of the last character of `s` that is in `set`, or npos.
size_t LastDelimiter(std::string_view set, std::string_view s) {
  return s.find_last_of(set);
}

}  // namespace

std::string FileNameName(std::string_view f) {
  size_t i = LastDelimiter("\\:", f);
  return std::string(i == std::string_view::npos ? f : f.substr(i + 1));
}

std::string FileNamePath(std::string_view f) {
  size_t i = LastDelimiter("\\:", f);
  return i == std::string_view::npos ? std::string() : std::string(f.substr(0, i + 1));
}

std::string FileNameDir(std::string_view f) {
  size_t i = LastDelimiter("\\:", f);
  if (i == std::string_view::npos) return "";
  // Drop the trailing "\" unless the folder is a root ("\" or "C:\") or the separator
  // follows another one.
  if (i > 0 && f[i] == '\\' && f[i - 1] != '\\' && f[i - 1] != ':') --i;
  return std::string(f.substr(0, i + 1));
}

std::string FileNameDrive(std::string_view f) {
  if (f.size() >= 2 && f[1] == ':') return std::string(f.substr(0, 2));
  if (f.size() >= 2 && f[0] == '\\' && f[1] == '\\') {
    // "\\server\share": up to, not including, the separator after the share.
    size_t j = 0, i = 2;
    while (i < f.size() - 1 && j < 2) {
      if (f[i] == '\\') ++j;
      if (j < 2) ++i;
    }
    if (i < f.size() && f[i] == '\\') --i;
    return std::string(f.substr(0, std::min(i + 1, f.size())));
  }
  return "";
}

std::string FileNameExt(std::string_view f) {
  size_t i = LastDelimiter(".\\:", f);
  if (i == std::string_view::npos || f[i] != '.') return "";
  return std::string(f.substr(i));
}

std::string FileNameChangeExt(std::string_view f, std::string_view ext) {
  size_t i = LastDelimiter(".\\:", f);
  if (i == std::string_view::npos || f[i] != '.') i = f.size();
  std::string out(f.substr(0, i));
  out += ext;
  return out;
}

// ---- attributes and masks ----

int32_t AttributesOf(const std::string& linux_path, const std::string& name) {
  struct stat st;
  if (::stat(linux_path.c_str(), &st) != 0) return -1;
  int32_t a = 0;
  if (S_ISDIR(st.st_mode)) {
    a |= kAttrDirectory;
  } else if (S_ISREG(st.st_mode)) {
    a |= kAttrArchive;
  } else {
    a |= kAttrSysFile;
  }
  if ((st.st_mode & 0222) == 0 || ::access(linux_path.c_str(), W_OK) != 0) a |= kAttrReadOnly;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") a |= kAttrHidden;
  return a;
}

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool Match(const char* p, const char* pe, const char* s, const char* se) {
  // Iterative wildcard match with one backtrack point for the last "*".
  const char* star = nullptr;
  const char* star_s = nullptr;
  while (s < se) {
    if (p < pe && (*p == '?' || Lower(*p) == Lower(*s))) {
      ++p;
      ++s;
    } else if (p < pe && *p == '*') {
      star = p++;
      star_s = s;
    } else if (star) {
      p = star + 1;
      s = ++star_s;
    } else {
      return false;
    }
  }
  while (p < pe && *p == '*') ++p;
  return p == pe;
}

}  // namespace

bool MaskMatches(std::string_view mask, std::string_view name) {
  // "*.*" means every name, also those without a dot.
  if (mask == "*.*") mask = "*";
  return Match(mask.data(), mask.data() + mask.size(), name.data(), name.data() + name.size());
}

std::vector<std::string> FindFiles(const std::string& mask, int32_t attr) {
  std::vector<std::string> names;
  size_t sep = mask.find_last_of("\\/");
  std::string dir_part = sep == std::string::npos ? std::string() : mask.substr(0, sep + 1);
  std::string pattern = sep == std::string::npos ? mask : mask.substr(sep + 1);
  if (pattern.empty()) return names;
  std::string dir = dir_part.empty() ? std::string(".") : Resolve(dir_part);
  if (dir.empty()) dir = "/";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  // Entries with one of these attributes appear only when attr asks for it; read-only
  // and archive files always do.
  const int32_t special = kAttrHidden | kAttrSysFile | kAttrVolumeId | kAttrDirectory;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (!MaskMatches(pattern, name)) continue;
    std::string full = dir;
    if (full.back() != '/') full += '/';
    full += name;
    int32_t a = AttributesOf(full, name);
    if (a < 0) continue;  // vanished, or a dangling link
    if (a & special & ~attr) continue;
    names.push_back(std::move(name));
  }
  ::closedir(d);
  // A stable order, as Windows file systems list names alphabetically.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      char x = Lower(a[i]), y = Lower(b[i]);
      if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
  });
  return names;
}

// ---- copying and moving ----

namespace {

// Copies into a fresh file beside the target, then renames it over the target: an
// existing target is replaced whole or not at all, and copying a file onto itself
// leaves it intact.
bool CopyFileContents(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return false;
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  std::string dir = platform::DirName(to);
  std::string tmp = (dir.empty() ? std::string() : dir + "/") + ".kvcopy-XXXXXX";
  int out = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  std::vector<char> buf(256 * 1024);
  while (ok) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    const char* p = buf.data();
    size_t left = size_t(n);
    while (left > 0) {
      ssize_t w = ::write(out, p, left);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      p += w;
      left -= size_t(w);
    }
  }
  ::close(in);
  ::fchmod(out, st.st_mode & 07777);
  if (::close(out) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), to.c_str()) != 0) ok = false;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

}  // namespace

bool CopyFile(const std::string& from, const std::string& to) {
  return CopyFileContents(from, to);
}

bool MoveFile(const std::string& from, const std::string& to) {
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return false;
  // A rename never replaces an existing file (as on Windows): nothing is lost by a
  // rename onto a name that is taken.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno == EINVAL || errno == ENOSYS) {
    // A file system without the no-replace rename: check, then rename.
    struct stat t;
    if (::lstat(to.c_str(), &t) == 0) return false;
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
  }
  if (errno != EXDEV || !S_ISREG(st.st_mode)) return false;
  // Another file system: copy, then remove the original.
  struct stat t;
  if (::lstat(to.c_str(), &t) == 0) return false;
  if (!CopyFileContents(from, to)) return false;
  ::unlink(from.c_str());
  return true;
}

namespace {

bool IsFile(const std::string& path) { return platform::FileExists(path); }

// ---- handlers ----

KV_FILE_FN(FnFileExists) { result.SetReal(IsFile(Resolve(args[0].String())) ? 1 : 0); }

KV_FILE_FN(FnFileDelete) {
  std::string name = args[0].String();
  if (SecureMode() && HasPath(name)) {
    Fail("In Secure mode you cannot delete file " + name);
    return;
  }
  std::string path = Resolve(name);
  if (IsFile(path)) ::unlink(path.c_str());
}

KV_FILE_FN(FnFileRename) {
  std::string from = args[0].String(), to = args[1].String();
  if (SecureMode() && (HasPath(from) || HasPath(to))) {
    Fail("In Secure mode you cannot rename file " + from + " into " + to);
    return;
  }
  std::string from_path = Resolve(from), to_path = ResolveWrite(to);
  if (from_path == to_path && from != to) {
    // The new name differs only in letter case, so the path service found the file
    // itself: rename it to the name exactly as written.
    std::string last = platform::Cp1252ToUtf8(to.substr(to.find_last_of("\\/") + 1));
    std::string dir = platform::DirName(from_path);
    to_path = dir.empty() ? last : (dir == "/" ? "/" : dir + "/") + last;
    if (to_path == from_path) return;
    ::renameat2(AT_FDCWD, from_path.c_str(), AT_FDCWD, to_path.c_str(), RENAME_NOREPLACE);
    return;
  }
  MoveFile(from_path, to_path);
}

KV_FILE_FN(FnFileCopy) {
  std::string from = args[0].String(), to = args[1].String();
  if (SecureMode() && (HasPath(from) || HasPath(to))) {
    Fail("In Secure mode you cannot copy file " + from + " to " + to);
    return;
  }
  CopyFile(Resolve(from), ResolveWrite(to));
}

KV_FILE_FN(FnDirectoryExists) {
  result.SetReal(platform::DirectoryExists(Resolve(args[0].String())) ? 1 : 0);
}

KV_FILE_FN(FnDirectoryCreate) {
  std::string name = args[0].String();
  if (SecureMode() && HasPath(name)) {
    Fail("In Secure mode you cannot create directory " + name);
    return;
  }
  std::string path = Resolve(name);
  if (!path.empty()) platform::CreateDirectories(path);
}

struct Search {
  bool active = false;
  std::vector<std::string> names;
  size_t next = 0;
};
Search g_search;

KV_FILE_FN(FnFindFirst) {
  g_search = Search();
  g_search.names = FindFiles(args[0].String(), int32_t(IntArg(args[1])));
  g_search.active = true;
  if (g_search.next < g_search.names.size()) result.SetString(g_search.names[g_search.next++]);
  else result.SetString("");
}

KV_FILE_FN(FnFindNext) {
  if (g_search.active && g_search.next < g_search.names.size())
    result.SetString(g_search.names[g_search.next++]);
  else
    result.SetString("");
}

KV_FILE_FN(FnFindClose) { g_search = Search(); }

KV_FILE_FN(FnFileAttributes) {
  std::string name = args[0].String();
  std::string path = Resolve(name);
  int32_t a = path.empty() ? -1 : AttributesOf(path, platform::BaseName(path));
  if (a < 0) {
    result.SetReal(-1);
    return;
  }
  result.SetReal((a & int32_t(IntArg(args[1]))) ? 1 : 0);
}

KV_FILE_FN(FnFilenameName) { result.SetString(FileNameName(args[0].Str())); }
KV_FILE_FN(FnFilenamePath) { result.SetString(FileNamePath(args[0].Str())); }
KV_FILE_FN(FnFilenameDir) { result.SetString(FileNameDir(args[0].Str())); }
KV_FILE_FN(FnFilenameDrive) { result.SetString(FileNameDrive(args[0].Str())); }
KV_FILE_FN(FnFilenameExt) { result.SetString(FileNameExt(args[0].Str())); }
KV_FILE_FN(FnFilenameChangeExt) {
  result.SetString(FileNameChangeExt(args[0].Str(), args[1].Str()));
}

// Disks: Linux has one tree, so every drive letter stands for the root file system;
// no argument (or "") means the file system of the current folder.
void Disk(int32_t argc, RValue& result, RValue* args, bool free_space) {
  std::string path = ".";
  if (argc >= 1 && !args[0].Str().empty()) {
    char c = args[0].Str()[0];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') {
      result.SetReal(-1);
      return;
    }
    path = "/";
  }
  struct statvfs vs;
  if (::statvfs(path.c_str(), &vs) != 0) {
    result.SetReal(-1);
    return;
  }
  double unit = double(vs.f_frsize ? vs.f_frsize : vs.f_bsize);
  result.SetReal(unit * double(free_space ? vs.f_bavail : vs.f_blocks));
}

KV_FILE_FN(FnDiskFree) { Disk(argc, result, args, true); }
KV_FILE_FN(FnDiskSize) { Disk(argc, result, args, false); }

}  // namespace

KV_REGISTRATION void RegisterFileSystemFunctions() {
  AddFunction("file_exists", FnFileExists, 1);
  AddFunction("file_delete", FnFileDelete, 1);
  AddFunction("file_rename", FnFileRename, 2);
  AddFunction("file_copy", FnFileCopy, 2);
  AddFunction("directory_exists", FnDirectoryExists, 1);
  AddFunction("directory_create", FnDirectoryCreate, 1);
  AddFunction("file_find_first", FnFindFirst, 2);
  AddFunction("file_find_next", FnFindNext, 0);
  AddFunction("file_find_close", FnFindClose, 0);
  AddFunction("file_attributes", FnFileAttributes, 2);
  AddFunction("filename_name", FnFilenameName, 1);
  AddFunction("filename_path", FnFilenamePath, 1);
  AddFunction("filename_dir", FnFilenameDir, 1);
  AddFunction("filename_drive", FnFilenameDrive, 1);
  AddFunction("filename_ext", FnFilenameExt, 1);
  AddFunction("filename_change_ext", FnFilenameChangeExt, 2);
  AddFunction("disk_free", FnDiskFree, -1);
  AddFunction("disk_size", FnDiskSize, -1);
}

void ResetFileSearch() { g_search = Search(); }

}  // namespace kv::files
