// One text file of game code, open for reading or for writing. Reading accepts CR LF,
// LF and a lone CR as line ends (files come from Windows and from Linux editors alike);
// writing puts CR LF. Any byte, NUL included, is ordinary text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kv::files {

class TextFile {
 public:
  enum Mode : int32_t { kClosed = 0, kRead = 1, kWrite = 2 };

  TextFile() = default;
  ~TextFile() { Close(); }
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  Mode mode() const { return mode_; }

  // False when the operating system refuses; the file stays closed then.
  bool OpenRead(const std::string& linux_path);
  bool OpenWrite(const std::string& linux_path, bool append);
  // False when closing reported an error (the file is closed all the same).
  bool Close();

  // Reading. An operating-system error while reading sets the error flag, which the
  // caller checks after each operation (and clears with TakeError).
  bool Eof();
  bool Eoln();
  std::string ReadString();  // the rest of the line, not moving past its end
  double ReadReal();         // the number rule of game code (see the .cpp)
  void ReadLn();             // past the next line end
  bool TakeError() {
    bool e = error_;
    error_ = false;
    return e;
  }

  // Writing; false on an operating-system error. Each call reaches the file at once.
  bool Write(std::string_view text);
  bool WriteLn() { return Write("\r\n"); }

  // The text that file_text_write_real writes for x.
  static std::string FormatReal(double x);

 private:
  int Peek();  // next byte, -1 at the end
  void Advance() { ++pos_; }
  bool Fill();

  Mode mode_ = kClosed;
  int fd_ = -1;
  std::unique_ptr<char[]> buf_;
  size_t pos_ = 0;
  size_t len_ = 0;
  bool at_end_ = false;
  bool error_ = false;
};

}  // namespace kv::files
