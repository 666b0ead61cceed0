/*
 * Reads the PE headers only far enough to map resource addresses to file offsets. It then walks
 * the resource tree to the first icon group and rebuilds an .ico file: a 6-byte header, one
 * 16-byte entry per icon the group names, then the image bytes. Every read goes through Reader,
 * which yields nullopt when a read would fall outside the vector, so a bad offset or size anywhere
 * gives an empty result.
 */
#include "loader/exe_icon.h"

#include <algorithm>
#include <optional>

namespace kv {
namespace {

// These are the resource type ids of a single icon image and of an icon group.
constexpr uint32_t kIconType = 3, kGroupIconType = 14;
// This caps the counts read from the file, so a damaged count cannot drive a long loop.
constexpr int kMaxEntries = 256;  // of a resource directory or an icon group

struct Reader {
  const std::vector<uint8_t>& b;
  // The check compares n with size - at only after at <= size holds, so a huge at cannot wrap
  // around the way at + n could.
  bool Has(uint64_t at, uint64_t n) const { return at <= b.size() && n <= b.size() - at; }
  std::optional<uint32_t> U16(uint64_t at) const {
    if (!Has(at, 2)) return std::nullopt;
    // Values are little-endian: bytes 34 12 read as 0x1234.
    return uint32_t(b[at] | b[at + 1] << 8);
  }
  std::optional<uint32_t> U32(uint64_t at) const {
    if (!Has(at, 4)) return std::nullopt;
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
  }
};

struct Section {
  uint32_t va, vsize, raw_size, raw_offset;
};

struct Pe {
  Reader r;
  std::vector<Section> sections;
  uint64_t res = 0;  // file offset of the resource directory

  // This maps an address to a file offset through the first section whose span contains it, and
  // requires the whole range to lie in that section's raw data. For example, with a section at
  // 0x1000 whose 0x200 raw bytes start at 0x400, address 0x1100 with size 16 gives offset 0x500.
  std::optional<uint64_t> Offset(uint32_t rva, uint32_t size) const {
    for (const Section& s : sections) {
      const uint64_t span = std::max(s.vsize, s.raw_size);
      if (rva >= s.va && uint64_t(rva) - s.va < span) {
        const uint64_t off = uint64_t(s.raw_offset) + (rva - s.va);
        if (uint64_t(rva) - s.va + size > s.raw_size || !r.Has(off, size)) return std::nullopt;
        return off;
      }
    }
    return std::nullopt;
  }

  // The entry of a resource directory with the given id (any: the first), as its offset
  // field; nullopt when there is none.
  std::optional<uint32_t> Entry(uint64_t dir, std::optional<uint32_t> id) const {
    // A directory header keeps its count of named entries at +12 and of id entries at +14. The
    // 8-byte entries start at +16, named entries first.
    auto named = r.U16(dir + 12), ids = r.U16(dir + 14);
    if (!named || !ids || *named + *ids > kMaxEntries) return std::nullopt;
    for (uint32_t i = 0; i < *named + *ids; ++i) {
      auto name = r.U32(dir + 16 + 8 * i), off = r.U32(dir + 20 + 8 * i);
      if (!name || !off) return std::nullopt;
      // With an id given, only id entries (i >= named) are compared, because a named entry's first
      // field is not a number.
      if (!id || (i >= *named && *name == *id)) return *off;
    }
    return std::nullopt;
  }
  std::optional<uint64_t> SubDirectory(std::optional<uint32_t> entry) const {
    // A set high bit marks a subdirectory; the rest of the field is an offset from the start of
    // the resource directory, not an address.
    if (!entry || !(*entry & 0x80000000u)) return std::nullopt;
    const uint64_t at = res + (*entry & 0x7FFFFFFFu);
    if (!r.Has(at, 16)) return std::nullopt;
    return at;
  }
  // The data of a resource: type, then the id (or the first), then the first language.
  std::optional<std::pair<uint64_t, uint32_t>> Data(uint32_t type, std::optional<uint32_t> id) const {
    // The tree has three levels: type, then name or id, then language.
    auto names = SubDirectory(Entry(res, type));
    if (!names) return std::nullopt;
    auto langs = SubDirectory(Entry(*names, id));
    if (!langs) return std::nullopt;
    auto leaf = Entry(*langs, std::nullopt);
    // The leaf must be a data entry (high bit clear). That entry holds an address and a size, and
    // the address is turned into a file offset by Offset.
    if (!leaf || (*leaf & 0x80000000u)) return std::nullopt;
    auto rva = r.U32(res + *leaf), size = r.U32(res + *leaf + 4);
    if (!rva || !size) return std::nullopt;
    auto off = Offset(*rva, *size);
    if (!off) return std::nullopt;
    return std::make_pair(*off, *size);
  }
};

void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

}  // namespace

std::vector<uint8_t> IconFromWindowsExecutable(const std::vector<uint8_t>& exe) {
  Pe pe{Reader{exe}, {}, 0};
  const Reader& r = pe.r;
  // A DOS header starts with MZ and keeps the offset of the PE header at 0x3C.
  if (!r.Has(0, 64) || exe[0] != 'M' || exe[1] != 'Z') return {};
  const auto pe_at = r.U32(0x3C);
  if (!pe_at || !r.Has(*pe_at, 24) || exe[*pe_at] != 'P' || exe[*pe_at + 1] != 'E' || exe[*pe_at + 2] != 0 ||
      exe[*pe_at + 3] != 0)
    return {};
  // These fields are read relative to the PE signature. The 24 bytes checked above cover the
  // 4-byte signature and the 20-byte file header.
  const auto nsections = r.U16(*pe_at + 6), opt_size = r.U16(*pe_at + 20);
  const uint64_t opt = uint64_t(*pe_at) + 24;
  const auto magic = r.U16(opt);
  // The magic value tells the 32-bit optional header (0x10B) from the 64-bit one (0x20B); the
  // data-directory count lies 92 or 108 bytes into the header.
  if (!nsections || !opt_size || !magic || (*magic != 0x10B && *magic != 0x20B)) return {};
  const uint64_t count_at = opt + (*magic == 0x10B ? 92 : 108);
  const auto dirs = r.U32(count_at);
  // The resource directory is the third data directory, so there must be at least three, and they
  // must lie within the declared size of the optional header.
  if (!dirs || *dirs < 3 || count_at + 4 + 3 * 8 > opt + *opt_size) return {};
  const auto res_rva = r.U32(count_at + 4 + 2 * 8), res_size = r.U32(count_at + 4 + 2 * 8 + 4);
  if (!res_rva || !res_size || *res_rva == 0) return {};
  // Section headers follow the optional header, 40 bytes each.
  for (uint32_t i = 0; i < *nsections && i < 96; ++i) {
    const uint64_t s = opt + *opt_size + 40ull * i;
    auto vsize = r.U32(s + 8), va = r.U32(s + 12), raw = r.U32(s + 16), ptr = r.U32(s + 20);
    if (!vsize || !va || !raw || !ptr) return {};
    pe.sections.push_back({*va, *vsize, *raw, *ptr});
  }
  const auto res = pe.Offset(*res_rva, 16);
  if (!res) return {};
  pe.res = *res;

  const auto group = pe.Data(kGroupIconType, std::nullopt);
  if (!group) return {};
  const auto [gat, gsize] = *group;
  const auto count = r.U16(gat + 4);
  // An icon group has a 6-byte header with its count at +4, followed by 14-byte entries. All
  // entries must fit in the group's size, so a count of 3 needs 48 bytes.
  if (!count || *count == 0 || *count > kMaxEntries || 6 + 14ull * *count > gsize) return {};
  std::vector<uint8_t> head, body;
  // The .ico header: a zero field, type 1, and then the count.
  Put16(head, 0);
  Put16(head, 1);
  Put16(head, 0);  // the count, once known
  uint32_t kept = 0;
  for (uint32_t i = 0; i < *count; ++i) {
    const uint64_t e = gat + 6 + 14ull * i;
    const auto id = r.U16(e + 12);
    const auto image = pe.Data(kIconType, *id);
    if (!image) continue;  // an icon the group names but the file lacks
    // The first 8 bytes of the group entry are copied unchanged. In place of the group's size and
    // its 2-byte id, the resource's own size and a 4-byte offset follow, which makes 16-byte
    // entries.
    head.insert(head.end(), exe.begin() + long(e), exe.begin() + long(e + 8));
    Put32(head, image->second);
    Put32(head, 0);  // the offset, once the header's size is known
    body.insert(body.end(), exe.begin() + long(image->first), exe.begin() + long(image->first + image->second));
    ++kept;
  }
  if (kept == 0) return {};
  head[4] = uint8_t(kept);
  head[5] = uint8_t(kept >> 8);
  // Offsets from the start of the file, now that the header is complete.
  uint32_t offset = 6 + 16 * kept;
  // Two kept icons of 1000 and 2000 bytes give a header of 6 + 32 = 38, so the first starts at 38
  // and the second at 1038.
  for (uint32_t i = 0; i < kept; ++i) {
    const size_t at = 6 + 16 * i;
    // This reads back the size that Put32 wrote at bytes 8 to 11 of the entry.
    const uint32_t size = uint32_t(head[at + 8]) | uint32_t(head[at + 9]) << 8 | uint32_t(head[at + 10]) << 16 |
                          uint32_t(head[at + 11]) << 24;
    head[at + 12] = uint8_t(offset);
    head[at + 13] = uint8_t(offset >> 8);
    head[at + 14] = uint8_t(offset >> 16);
    head[at + 15] = uint8_t(offset >> 24);
    offset += size;
  }
  // The images follow in the same order as their entries, which is what the running offsets above
  // assume.
  head.insert(head.end(), body.begin(), body.end());
  return head;
}

}  // namespace kv
