// An INI file as games on Windows know them: "[section]" lines and "key=value" lines,
// sections and keys matched without regard to letter case, values trimmed of blanks
// (and of one pair of enclosing quotes), ";" lines are comments. Every write reaches the
// file at once and keeps all other lines as they were; the file is replaced atomically,
// so a crash leaves either the old or the new file, never half of one. A change made to
// the file by anyone else is picked up by the next call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::files {

class IniFile {
 public:
  // Starts working on a Linux path; the file need not exist (the first write makes it).
  void Open(std::string linux_path);
  void Close();
  bool IsOpen() const { return open_; }
  const std::string& Path() const { return path_; }

  // The value of a key; false when the section or the key is missing.
  bool Read(std::string_view section, std::string_view key, std::string& value);
  bool KeyExists(std::string_view section, std::string_view key);
  bool SectionExists(std::string_view section);

  // Writes a value (adding the key and the section when missing). False when the file
  // cannot be written; the file on disk is unchanged then.
  bool Write(std::string_view section, std::string_view key, std::string_view value);
  // Removes the key's line / the section with all its lines. True when nothing needed
  // changing or the change was written.
  bool DeleteKey(std::string_view section, std::string_view key);
  bool DeleteSection(std::string_view section);

  // The text that ini_write_real writes for x, and the number that ini_read_real reads.
  static std::string FormatReal(double x);
  static double ParseReal(std::string_view text);

 private:
  struct Line {
    std::string text;
    enum Kind : uint8_t { kOther, kSection, kKey } kind = kOther;
    std::string name;   // section or key name, trimmed
    std::string value;  // key value, trimmed and unquoted
  };

  void Refresh();
  void Parse(const std::string& content);
  static void Classify(Line& line, bool first);
  bool Save();
  // Index of the first section header of that name, -1 when none.
  int FindSection(std::string_view section) const;
  // Index of the key's line in the section starting at header `s`, -1 when none.
  int FindKey(int s, std::string_view key) const;
  // One past the section's last line.
  int SectionEnd(int s) const;

  bool open_ = false;
  std::string path_;
  std::vector<Line> lines_;
  // What the file on disk looked like when lines_ were read (to notice other writers).
  bool known_ = false;
  bool existed_ = false;
  uint64_t ino_ = 0, size_ = 0;
  int64_t mtime_ns_ = 0;
};

}  // namespace kv::files
