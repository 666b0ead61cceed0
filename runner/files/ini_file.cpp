#include "files/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "base/number_text.h"
#include "platform/path_service.h"

namespace kv::files {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, size_t(n));
  }
  ::close(fd);
  return true;
}

bool WriteAll(int fd, const std::string& s) {
  const char* p = s.data();
  size_t left = s.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= size_t(n);
  }
  return true;
}

}  // namespace

void IniFile::Open(std::string linux_path) {
  Close();
  path_ = std::move(linux_path);
  open_ = true;
}

void IniFile::Close() {
  open_ = false;
  path_.clear();
  lines_.clear();
  known_ = false;
}

void IniFile::Refresh() {
  struct stat st;
  bool exists = ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  int64_t mtime = exists ? int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : 0;
  if (known_ && exists == existed_ &&
      (!exists || (uint64_t(st.st_ino) == ino_ && uint64_t(st.st_size) == size_ &&
                   mtime == mtime_ns_)))
    return;
  std::string content;
  if (exists) ReadWholeFile(path_, content);
  Parse(content);
  known_ = true;
  existed_ = exists;
  ino_ = exists ? uint64_t(st.st_ino) : 0;
  size_ = exists ? uint64_t(st.st_size) : 0;
  mtime_ns_ = mtime;
}

void IniFile::Classify(Line& line, bool first) {
  line.kind = Line::kOther;
  line.name.clear();
  line.value.clear();
  std::string_view t = line.text;
  // A byte-order mark that an editor put in front of the first line is not part of it.
  if (first && t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);
  t = Trim(t);
  if (t.empty() || t[0] == ';') return;
  if (t[0] == '[') {
    size_t close = t.find(']');
    line.kind = Line::kSection;
    line.name = std::string(Trim(t.substr(1, close == std::string_view::npos ? t.npos : close - 1)));
    return;
  }
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return;
  std::string_view key = Trim(t.substr(0, eq));
  if (key.empty()) return;
  std::string_view value = Trim(t.substr(eq + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  line.kind = Line::kKey;
  line.name = std::string(key);
  line.value = std::string(value);
}

// Lines end at CR LF, LF or a lone CR.
void IniFile::Parse(const std::string& content) {
  lines_.clear();
  size_t i = 0;
  const size_t n = content.size();
  while (i < n) {
    size_t j = i;
    while (j < n && content[j] != '\r' && content[j] != '\n') ++j;
    Line line;
    line.text = content.substr(i, j - i);
    Classify(line, lines_.empty());
    lines_.push_back(std::move(line));
    if (j < n && content[j] == '\r') {
      ++j;
      if (j < n && content[j] == '\n') ++j;
    } else if (j < n) {
      ++j;  // a line feed
    }
    i = j;
  }
}

int IniFile::FindSection(std::string_view section) const {
  std::string_view want = Trim(section);
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == Line::kSection && SameName(lines_[i].name, want)) return int(i);
  return -1;
}

int IniFile::SectionEnd(int s) const {
  size_t i = size_t(s) + 1;
  while (i < lines_.size() && lines_[i].kind != Line::kSection) ++i;
  return int(i);
}

int IniFile::FindKey(int s, std::string_view key) const {
  std::string_view want = Trim(key);
  int end = SectionEnd(s);
  for (int i = s + 1; i < end; ++i)
    if (lines_[size_t(i)].kind == Line::kKey && SameName(lines_[size_t(i)].name, want))
      return i;
  return -1;
}

bool IniFile::Read(std::string_view section, std::string_view key, std::string& value) {
  if (!open_) return false;
  Refresh();
  int s = FindSection(section);
  if (s < 0) return false;
  int k = FindKey(s, key);
  if (k < 0) return false;
  value = lines_[size_t(k)].value;
  return true;
}

bool IniFile::KeyExists(std::string_view section, std::string_view key) {
  std::string v;
  return Read(section, key, v);
}

bool IniFile::SectionExists(std::string_view section) {
  if (!open_) return false;
  Refresh();
  return FindSection(section) >= 0;
}

bool IniFile::Write(std::string_view section, std::string_view key, std::string_view value) {
  if (!open_) return false;
  Refresh();
  std::vector<Line> before = lines_;
  std::string k(Trim(key));
  int s = FindSection(section);
  if (s < 0) {
    Line header;
    header.text = "[" + std::string(Trim(section)) + "]";
    Classify(header, lines_.empty());
    lines_.push_back(std::move(header));
    s = int(lines_.size()) - 1;
  }
  int at = FindKey(s, k);
  Line line;
  if (at >= 0) {
    // Keep the key as the file spells it.
    line.text = lines_[size_t(at)].name + "=" + std::string(value);
    Classify(line, false);
    lines_[size_t(at)] = std::move(line);
  } else {
    line.text = k + "=" + std::string(value);
    Classify(line, false);
    // After the section's last non-blank line, so blank lines before the next
    // section stay where they are.
    int end = SectionEnd(s);
    int pos = end;
    while (pos - 1 > s && Trim(lines_[size_t(pos - 1)].text).empty()) --pos;
    lines_.insert(lines_.begin() + pos, std::move(line));
  }
  if (!Save()) {
    lines_ = std::move(before);
    return false;
  }
  return true;
}

bool IniFile::DeleteKey(std::string_view section, std::string_view key) {
  if (!open_) return false;
  Refresh();
  int s = FindSection(section);
  if (s < 0) return true;
  int k = FindKey(s, key);
  if (k < 0) return true;
  std::vector<Line> before = lines_;
  lines_.erase(lines_.begin() + k);
  if (!Save()) {
    lines_ = std::move(before);
    return false;
  }
  return true;
}

bool IniFile::DeleteSection(std::string_view section) {
  if (!open_) return false;
  Refresh();
  int s = FindSection(section);
  if (s < 0) return true;
  std::vector<Line> before = lines_;
  lines_.erase(lines_.begin() + s, lines_.begin() + SectionEnd(s));
  if (!Save()) {
    lines_ = std::move(before);
    return false;
  }
  return true;
}

// Writes the whole file next to the old one and renames it into place.
bool IniFile::Save() {
  std::string content;
  for (const Line& l : lines_) {
    content += l.text;
    content += "\r\n";
  }
  // Write through a symbolic link to the file it names.
  std::string target = path_;
  char real[PATH_MAX];
  if (::realpath(path_.c_str(), real)) target = real;
  struct stat st;
  mode_t mode = 0;
  bool had = ::stat(target.c_str(), &st) == 0;
  if (had && S_ISDIR(st.st_mode)) return false;
  std::string dir = platform::DirName(target);
  std::string tmp = (dir.empty() ? std::string() : dir + "/") + ".kvini-XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  if (had) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);
  bool ok = WriteAll(fd, content);
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  // Our own change is what the file holds now.
  if (::stat(path_.c_str(), &st) == 0) {
    known_ = true;
    existed_ = true;
    ino_ = uint64_t(st.st_ino);
    size_ = uint64_t(st.st_size);
    mtime_ns_ = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  } else {
    known_ = false;
  }
  return true;
}

// The general form with up to 15 significant digits ("0.1", "1234.5", "1E20", "1E-5");
// when 15 digits would not give the value back exactly, 17 are written, so a real
// survives the trip through the file unchanged.
std::string IniFile::FormatReal(double x) {
  char buf[64];
  kv::FormatReal(buf, sizeof buf, 'G', 15, x);
  if (kv::DecimalToReal(buf) != x && x == x) kv::FormatReal(buf, sizeof buf, 'G', 17, x);
  std::string s = buf;
  size_t e = s.find('E');
  if (e == std::string::npos) return s;
  // "1.5E+20" -> "1.5E20", "1E-05" -> "1E-5": the exponent without "+" or leading zeros.
  std::string mant = s.substr(0, e);
  std::string exp = s.substr(e + 1);
  bool neg = !exp.empty() && exp[0] == '-';
  size_t p = (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) ? 1 : 0;
  while (p + 1 < exp.size() && exp[p] == '0') ++p;
  return mant + "E" + (neg ? "-" : "") + exp.substr(p);
}

// Digits build the mantissa; the first "." or "," starts its fraction (a second one
// ends the scan); the first "E" or "e" starts the exponent (a second one ends the scan);
// "-" negates the exponent after the "E", else the mantissa; anything else ends it.
double IniFile::ParseReal(std::string_view text) {
  std::string whole, frac, exp;
  bool in_frac = false, in_exp = false, neg = false, exp_neg = false, had_sep = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      (in_exp ? exp : in_frac ? frac : whole).push_back(c);
    } else if (c == '.' || c == ',') {
      if (had_sep || in_exp) break;
      had_sep = in_frac = true;
    } else if (c == 'E' || c == 'e') {
      if (in_exp) break;
      in_exp = true;
    } else if (c == '-') {
      if (in_exp) {
        exp_neg = !exp_neg;
      } else {
        neg = !neg;
      }
    } else {
      break;
    }
  }
  // The exact decimal-to-binary conversion of the standard library.
  std::string s = neg ? "-" : "";
  s += whole.empty() ? "0" : whole;
  if (!frac.empty()) s += "." + frac;
  if (!exp.empty()) {
    // Keep absurd exponents short; the result saturates.
    size_t z = 0;
    while (z + 1 < exp.size() && exp[z] == '0') ++z;
    exp.erase(0, z);
    if (exp.size() > 6) exp = "999999";
    s += (exp_neg ? "e-" : "e") + exp;
  }
  return DecimalToReal(s);
}

}  // namespace kv::files
