#include "files/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>

#include "base/number_text.h"

namespace kv::files {
namespace {

constexpr size_t kBufferSize = 64 * 1024;

// Non-blocking while opening, so a pipe or device of that name cannot hang the game;
// only regular files are taken.
int OpenFile(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

bool TextFile::OpenRead(const std::string& path) {
  Close();
  fd_ = OpenFile(path, O_RDONLY);
  if (fd_ < 0) return false;
  if (!buf_) buf_ = std::make_unique<char[]>(kBufferSize);
  pos_ = len_ = 0;
  at_end_ = false;
  error_ = false;
  mode_ = kRead;
  return true;
}

bool TextFile::OpenWrite(const std::string& path, bool append) {
  Close();
  fd_ = OpenFile(path, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC));
  if (fd_ < 0) return false;
  error_ = false;
  mode_ = kWrite;
  return true;
}

bool TextFile::Close() {
  mode_ = kClosed;
  pos_ = len_ = 0;
  if (fd_ < 0) return true;
  int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0 || errno == EINTR;
}

bool TextFile::Fill() {
  if (at_end_ || fd_ < 0) return false;
  ssize_t n;
  do {
    n = ::read(fd_, buf_.get(), kBufferSize);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    if (n < 0) error_ = true;
    at_end_ = true;
    len_ = pos_ = 0;
    return false;
  }
  len_ = size_t(n);
  pos_ = 0;
  return true;
}

int TextFile::Peek() {
  if (pos_ >= len_ && !Fill()) return -1;
  return static_cast<unsigned char>(buf_[pos_]);
}

bool TextFile::Eof() { return Peek() < 0; }

bool TextFile::Eoln() {
  int c = Peek();
  return c < 0 || c == '\r' || c == '\n';
}

std::string TextFile::ReadString() {
  std::string out;
  while (true) {
    if (pos_ >= len_ && !Fill()) break;
    // Take the run up to the next line end in one piece.
    size_t start = pos_;
    while (pos_ < len_ && buf_[pos_] != '\r' && buf_[pos_] != '\n') ++pos_;
    out.append(buf_.get() + start, pos_ - start);
    if (pos_ < len_) break;  // stopped at a line end
  }
  return out;
}

// value = 0, sign = 1, place = 1; up to the line end, each character read:
//  - a space or tab while value is still 0 is skipped;
//  - "-" while value is still 0 flips the sign;
//  - a digit adds to the whole part while place is 1, else adds digit / place and
//    multiplies place by 10;
//  - "." or "," multiplies place by 10;
//  - anything else ends the number (and has been read).
// The place value is kept as a double, so long fractions lose nothing to overflow.
double TextFile::ReadReal() {
  double value = 0, sign = 1, place = 1;
  while (true) {
    int c = Peek();
    if (c < 0 || c == '\r' || c == '\n') break;
    Advance();
    if ((c == ' ' || c == '\t') && value == 0) continue;
    if (c == '-' && value == 0) {
      sign = -sign;
      continue;
    }
    if (c >= '0' && c <= '9') {
      int d = c - '0';
      if (place == 1) {
        value = 10 * value + d;
      } else {
        value += d / place;
        place *= 10;
      }
      continue;
    }
    if (c == '.' || c == ',') {
      place *= 10;
      continue;
    }
    break;
  }
  return sign * value;
}

void TextFile::ReadLn() {
  while (true) {
    int c = Peek();
    if (c < 0) return;
    Advance();
    if (c == '\n') return;
    if (c == '\r') {
      if (Peek() == '\n') Advance();
      return;
    }
  }
}

bool TextFile::Write(std::string_view text) {
  if (fd_ < 0) return false;
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= size_t(n);
  }
  return true;
}

std::string TextFile::FormatReal(double x) {
  std::string out = " ";
  if (x < 0) {
    out += '-';
    x = -x;
  }
  double whole = std::floor(x);
  char buf[400];
  if (whole < 9.2e18) {
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(whole));
  } else {
    kv::FormatReal(buf, sizeof buf, 'f', 0, whole);
  }
  out += buf;
  if (std::isfinite(x)) {
    // In extended precision, as the game's numbers have always been written: 0.3 is
    // 0.29999999999999998890 and so gives the six digits 299999.
    long frac = static_cast<long>((static_cast<long double>(x) - whole) * 1000000.0L);
    if (frac != 0) {
      std::snprintf(buf, sizeof buf, ".%06ld", frac);
      out += buf;
    }
  }
  return out;
}

}  // namespace kv::files
