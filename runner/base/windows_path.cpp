/*
 * Maps Windows-style game paths onto the Linux file system and converts text between Windows-1252
 * and UTF-8. MapWindowsPath turns separators into "/", drops a drive prefix and converts non-ASCII
 * bytes with Cp1252ToUtf8. It then walks the components, using lstat for an exact hit and a
 * case-insensitive directory scan otherwise. Utf8ToCp1252 reverses the conversion through the same
 * 32-entry table for bytes 0x80..0x9F.
 */
#include "base/windows_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace kv {
namespace {

// Lowers only ASCII letters, so the bytes of UTF-8 sequences must match exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// lstat does not follow symbolic links, so a link counts as existing even when its target is gone.
bool Exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// Code points of 0x80..0x9F in Windows-1252; 0 marks the five undefined bytes, which map
// to the C1 control of the same value.
constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

std::string Cp1252ToUtf8(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (c < 0x80) {
      out.push_back(char(c));
      continue;
    }
    uint32_t cp = c;
    // Bytes 0xA0..0xFF, and bytes whose table entry is zero, keep their own value as the code
    // point; for example 0xE9 takes the two-byte branch and becomes C3 A9.
    if (c < 0xA0 && kHigh[c - 0x80]) cp = kHigh[c - 0x80];
    if (cp < 0x800) {
      out.push_back(char(0xC0 | (cp >> 6)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
      // Only table entries can reach 0x800 or more, and a char16_t never exceeds 0xFFFF, so three
      // bytes always suffice.
      out.push_back(char(0xE0 | (cp >> 12)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::string Utf8ToCp1252(std::string_view text) {
  const char* s = text.data();
  const size_t n = text.size();
  std::string out;
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(char(c));
      ++i;
      continue;
    }
    uint32_t cp = 0;
    size_t len = 0;
    if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      len = 4;
    }
    // A lead byte that starts no known sequence, or a sequence cut off by the end of the text,
    // fails here.
    bool ok = len != 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      // Bits are still shifted in after a bad continuation byte; the value is discarded because ok
      // is then false.
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok) {  // not UTF-8 after all: keep the byte
      out.push_back(char(c));
      ++i;
      continue;
    }
    i += len;
    char b = '?';
    if (cp >= 0xA0 && cp <= 0xFF) {
      b = char(cp);
    } else if (cp >= 0x80 && cp < 0xA0) {
      b = char(cp);  // the five bytes Windows-1252 leaves undefined
    } else {
      // Reverse lookup into the table: a match at index k gives the byte 0x80 + k, and an
      // unmatched code point keeps the '?'.
      for (int k = 0; k < 32; ++k)
        if (kHigh[k] == cp) b = char(0x80 + k);
    }
    out.push_back(b);
  }
  return out;
}

std::string MapWindowsPath(const std::string& game_path, const std::string& base) {
  std::string p = game_path;
  for (char& c : p)
    if (c == '\\') c = '/';
  // A drive prefix ("C:") names nothing on Linux; what follows it is the path.
  if (p.size() >= 2 && p[1] == ':' &&
      ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')))
    p.erase(0, 2);
  // Conversion runs only when some byte is at or above 0x80, since ASCII is the same in both
  // encodings.
  bool non_ascii = false;
  for (unsigned char c : p) non_ascii |= c >= 0x80;
  if (non_ascii) p = Cp1252ToUtf8(p);
  if (p.empty()) return p;

  // A path such as "C:\x" becomes absolute here, because the drive prefix is already gone.
  const bool absolute = p[0] == '/';
  std::vector<std::string_view> parts;
  std::string_view rest(p);
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view comp = rest.substr(0, slash);
    if (!comp.empty()) parts.push_back(comp);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  // A lone "/" has no parts and already ends in a slash, so it is excluded.
  const bool trailing_slash = p.size() > 1 && p.back() == '/';

  // Example: for "Data\Save.INI" with base "/g", out starts as "/g/"; if "/g/Data" is missing but
  // "data" is listed, the scan picks "data", and "Save.INI" is then looked up inside "/g/data/".
  std::string out = absolute ? "/" : base.empty() ? "" : (base.back() == '/' ? base : base + "/");
  bool matching = true;  // stop searching once a component is missing
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string_view comp = parts[i];
    std::string candidate = out + std::string(comp);
    // "." and ".." are kept as written; once matching is false, every later component is appended
    // without any lookup.
    if (matching && comp != "." && comp != ".." && !Exists(candidate)) {
      // With a relative path and no base, out is still empty, so the current folder is scanned.
      std::string dir = out.empty() ? "." : out;
      DIR* d = ::opendir(dir.c_str());
      bool found = false;
      if (d) {
        while (dirent* e = ::readdir(d)) {
          // When several names differ only by case, the first match in directory order wins; an
          // exact name was already taken by the lstat check.
          if (EqualNoCase(e->d_name, comp)) {
            candidate = out + e->d_name;
            found = true;
            break;
          }
        }
        ::closedir(d);
      }
      if (!found) matching = false;
    }
    out = candidate;
    if (i + 1 < parts.size()) out += '/';
  }
  if (trailing_slash && !out.empty() && out.back() != '/') out += '/';
  return out;
}

}  // namespace kv
