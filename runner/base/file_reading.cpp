/*
 * Opens and reads regular files with POSIX calls, turning each failure into a short reason for the
 * user. OpenRegularFile checks the file type on the open descriptor, and ReadRegularFile builds on
 * it to load a whole file under a size cap.
 */
#include "base/file_reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kv {

namespace {

std::string ErrnoText(int e) {
  if (e == ENOENT || e == ENOTDIR) return "no such file";
  return std::strerror(e);
}

std::string StatProblem(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "it is a folder";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  return "";
}

}  // namespace

std::string RegularFileProblem(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return ErrnoText(errno);
  return StatProblem(st);
}

int OpenRegularFile(const std::string& path, uint64_t& size, std::string* reason) {
  std::string ignored;
  std::string& why = reason ? *reason : ignored;
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; fstat on the same descriptor
  // then checks what was actually opened.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = ErrnoText(errno);
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    why = ErrnoText(errno);
    ::close(fd);
    return -1;
  }
  why = StatProblem(st);
  if (!why.empty()) {
    ::close(fd);
    return -1;
  }
  size = uint64_t(st.st_size);
  return fd;
}

bool ReadAt(int fd, uint64_t offset, void* out, size_t n) {
  auto* p = static_cast<char*>(out);
  size_t got = 0;
  while (got < n) {
    // pread leaves the file offset alone; a return of zero means end of file and makes the read
    // fail.
    ssize_t r = ::pread(fd, p + got, n - got, off_t(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

bool ReadRegularFile(const std::string& path, std::string& out, std::string* reason,
                     uint64_t max_bytes) {
  std::string ignored;
  std::string& why = reason ? *reason : ignored;
  uint64_t size = 0;
  int fd = OpenRegularFile(path, size, &why);
  if (fd < 0) return false;
  // The cap is checked before allocating, so an oversized file costs no memory.
  if (size > max_bytes) {
    why = "larger than " + std::to_string(max_bytes) + " bytes";
    ::close(fd);
    return false;
  }
  std::string data(size_t(size), '\0');
  size_t got = 0;
  int error = 0;
  while (got < data.size()) {
    ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    got += size_t(n);
  }
  ::close(fd);
  // Fewer bytes than fstat reported means the file shrank or an error stopped the loop; bytes
  // added after fstat are not read.
  if (got != data.size()) {
    why = error ? ErrnoText(error) : "it changed while being read";
    return false;
  }
  out = std::move(data);
  why.clear();
  return true;
}

}  // namespace kv
