// A small Windows executable image for tests: headers, one resource section and in it an
// icon group of one PNG icon. Nothing runnable; enough for what reads its resources.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace kvtest {

inline void Put16At(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = uint8_t(x);
  v[at + 1] = uint8_t(x >> 8);
}
inline void Put32At(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  Put16At(v, at, x & 0xFFFF);
  Put16At(v, at + 2, x >> 16);
}

// One resource directory of one entry with an id, pointing at `target` (a subdirectory
// when `sub`).
inline void ResourceDir(std::vector<uint8_t>& v, size_t at, uint32_t id, uint32_t target, bool sub) {
  Put16At(v, at + 14, 1);
  Put32At(v, at + 16, id);
  Put32At(v, at + 20, target | (sub ? 0x80000000u : 0));
}

inline std::vector<uint8_t> WindowsExecutableWithIcon(const std::vector<uint8_t>& png, int size) {
  constexpr uint32_t kRes = 0x200, kRva = 0x1000;
  std::vector<uint8_t> v(kRes + 0x100 + png.size(), 0);
  v[0] = 'M';
  v[1] = 'Z';
  Put32At(v, 0x3C, 0x40);
  std::memcpy(&v[0x40], "PE\0\0", 4);
  Put16At(v, 0x44, 0x14C);      // machine
  Put16At(v, 0x46, 1);          // sections
  Put16At(v, 0x54, 224);        // optional header size
  const size_t opt = 0x58;
  Put16At(v, opt, 0x10B);       // PE32
  Put32At(v, opt + 92, 16);     // data directories
  Put32At(v, opt + 96 + 16, kRva);
  Put32At(v, opt + 96 + 20, uint32_t(v.size() - kRes));
  const size_t sec = opt + 224;
  std::memcpy(&v[sec], ".rsrc", 5);
  Put32At(v, sec + 8, uint32_t(v.size() - kRes));
  Put32At(v, sec + 12, kRva);
  Put32At(v, sec + 16, uint32_t(v.size() - kRes));
  Put32At(v, sec + 20, kRes);
  // The root names two types, icons (3) and icon groups (14).
  Put16At(v, kRes + 14, 2);
  Put32At(v, kRes + 16, 3);
  Put32At(v, kRes + 20, 0x20 | 0x80000000u);
  Put32At(v, kRes + 24, 14);
  Put32At(v, kRes + 28, 0x60 | 0x80000000u);
  ResourceDir(v, kRes + 0x20, 1, 0x38, true);
  ResourceDir(v, kRes + 0x38, 0x409, 0x50, false);
  Put32At(v, kRes + 0x50, kRva + 0x100);
  Put32At(v, kRes + 0x54, uint32_t(png.size()));
  ResourceDir(v, kRes + 0x60, 1, 0x78, true);
  ResourceDir(v, kRes + 0x78, 0x409, 0x90, false);
  Put32At(v, kRes + 0x90, kRva + 0xA0);
  Put32At(v, kRes + 0x94, 20);
  // The group: one icon of `size` pixels, 32 bits, icon id 1.
  const size_t g = kRes + 0xA0;
  Put16At(v, g + 2, 1);
  Put16At(v, g + 4, 1);
  v[g + 6] = uint8_t(size);
  v[g + 7] = uint8_t(size);
  Put16At(v, g + 10, 1);
  Put16At(v, g + 12, 32);
  Put32At(v, g + 14, uint32_t(png.size()));
  Put16At(v, g + 18, 1);
  std::memcpy(&v[kRes + 0x100], png.data(), png.size());
  return v;
}

}  // namespace kvtest
