// Binary files: 32 slots of untyped files read and written byte by byte.
//
// Reads go through a small cache because games read whole files a byte at a time;
// writes go straight to the file, so a crash of the runner never loses a byte that game
// code has written and other readers of the file see it at once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "files/files_internal.h"
#include "base/secure_mode.h"
#include "platform/path_service.h"

namespace kv::files {
namespace {

constexpr int kSlots = 32;
constexpr size_t kCacheSize = 64 * 1024;

class BinFile {
 public:
  ~BinFile() { Close(); }

  bool open() const { return fd_ >= 0; }

  bool Open(const std::string& path, int flags) {
    Close();
    // Non-blocking while opening, so a pipe or device of that name cannot hang the
    // game; only regular files are taken.
    int fd;
    do {
      fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    pos_ = 0;
    cache_len_ = 0;
    return true;
  }

  bool Close() {
    if (fd_ < 0) return true;
    int rc = ::close(fd_);
    fd_ = -1;
    cache_len_ = 0;
    return rc == 0 || errno == EINTR;
  }

  bool Rewrite() {
    cache_len_ = 0;
    if (::ftruncate(fd_, 0) != 0) return false;
    pos_ = 0;
    return true;
  }

  int64_t Position() const { return pos_; }

  bool Size(int64_t& size) const {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return false;
    size = st.st_size;
    return true;
  }

  bool Seek(int64_t pos) {
    if (pos < 0) return false;
    pos_ = pos;
    return true;
  }

  bool ReadByte(uint8_t& b) {
    if (pos_ < cache_off_ || pos_ >= cache_off_ + int64_t(cache_len_)) {
      if (!cache_) cache_ = std::make_unique<uint8_t[]>(kCacheSize);
      ssize_t n;
      do {
        n = ::pread(fd_, cache_.get(), kCacheSize, pos_);
      } while (n < 0 && errno == EINTR);
      cache_off_ = pos_;
      cache_len_ = n > 0 ? size_t(n) : 0;
      if (n <= 0) return false;  // an error, or reading past the end
    }
    b = cache_[size_t(pos_ - cache_off_)];
    ++pos_;
    return true;
  }

  bool WriteByte(uint8_t b) {
    ssize_t n;
    do {
      n = ::pwrite(fd_, &b, 1, pos_);
    } while (n < 0 && errno == EINTR);
    if (n != 1) return false;
    // Keep the read cache in step with what is now in the file.
    if (cache_len_ > 0 && pos_ >= cache_off_) {
      size_t at = size_t(pos_ - cache_off_);
      if (at < cache_len_) {
        cache_[at] = b;
      } else if (at == cache_len_ && at < kCacheSize) {
        cache_[at] = b;
        ++cache_len_;
      }
    }
    ++pos_;
    return true;
  }

 private:
  int fd_ = -1;
  int64_t pos_ = 0;
  std::unique_ptr<uint8_t[]> cache_;
  int64_t cache_off_ = 0;
  size_t cache_len_ = 0;
};

BinFile g_files[kSlots + 1];  // index 0 is never handed out

// The open file for an id argument, or nullptr after reporting `not_open`.
BinFile* Slot(const RValue& id, const char* not_open = "File is not opened.") {
  int64_t i = IntArg(id);
  if (i < 1 || i > kSlots || !g_files[i].open()) {
    Fail(not_open);
    return nullptr;
  }
  return &g_files[i];
}

KV_FILE_FN(FnBinOpen) {
  result.SetReal(-1);
  std::string name = args[0].String();
  int64_t mode = IntArg(args[1]);
  if (SecureMode() && mode != 0 && HasPath(name)) {
    Fail("In secure mode you cannot write file " + name);
    return;
  }
  int slot = 0;
  for (int i = 1; i <= kSlots && !slot; ++i)
    if (!g_files[i].open()) slot = i;
  if (!slot) {
    Fail("Cannot open another file (maximum exceeded).");
    return;
  }
  std::string path = mode == 1 ? ResolveWrite(name) : Resolve(name);
  int flags = mode == 0 ? O_RDONLY : mode == 1 ? O_WRONLY : O_RDWR;
  // A missing file is created, even for reading. In secure mode that would be a way to
  // make files in other folders, so there a missing file is not created for reading.
  if (!(SecureMode() && mode == 0 && HasPath(name))) flags |= O_CREAT;
  if (!g_files[slot].Open(path, flags)) {
    Fail("Error opening binary file.");
    return;
  }
  result.SetReal(slot);
}

KV_FILE_FN(FnBinRewrite) {
  BinFile* f = Slot(args[0], "Trying to rewrite unopened file.");
  if (f && !f->Rewrite()) Fail("Error rewriting file.");
}

KV_FILE_FN(FnBinClose) {
  BinFile* f = Slot(args[0], "Trying to close unopened file.");
  if (f && !f->Close()) Fail("Error closing file.");
}

KV_FILE_FN(FnBinPosition) {
  if (BinFile* f = Slot(args[0])) result.SetReal(double(f->Position()));
}

KV_FILE_FN(FnBinSize) {
  BinFile* f = Slot(args[0]);
  if (!f) return;
  int64_t size = 0;
  if (!f->Size(size)) {
    Fail("Error retrieving file size.");
    return;
  }
  result.SetReal(double(size));
}

KV_FILE_FN(FnBinSeek) {
  BinFile* f = Slot(args[0]);
  if (f && !f->Seek(IntArg(args[1]))) Fail("Error seeking.");
}

KV_FILE_FN(FnBinReadByte) {
  BinFile* f = Slot(args[0]);
  if (!f) return;
  uint8_t b = 0;
  if (!f->ReadByte(b)) {
    Fail("Error reading byte.");
    return;
  }
  result.SetReal(b);
}

KV_FILE_FN(FnBinWriteByte) {
  BinFile* f = Slot(args[0]);
  if (f && !f->WriteByte(uint8_t(IntArg(args[1]) & 0xFF))) Fail("Error writing byte.");
}

}  // namespace

KV_REGISTRATION void RegisterBinaryFileFunctions() {
  AddFunction("file_bin_open", FnBinOpen, 2);
  AddFunction("file_bin_rewrite", FnBinRewrite, 1);
  AddFunction("file_bin_close", FnBinClose, 1);
  AddFunction("file_bin_position", FnBinPosition, 1);
  AddFunction("file_bin_size", FnBinSize, 1);
  AddFunction("file_bin_seek", FnBinSeek, 2);
  AddFunction("file_bin_read_byte", FnBinReadByte, 1);
  AddFunction("file_bin_write_byte", FnBinWriteByte, 2);
}

void ResetBinaryFiles() {
  for (auto& f : g_files) f.Close();
}

}  // namespace kv::files
