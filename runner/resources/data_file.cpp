#include "resources/data_file.h"

#include <algorithm>
#include <cstdio>

namespace kv {

bool CDataFile::Read(CStream& s) {
  *this = CDataFile{};
  if (s.ReadInteger() != 800) return false;
  file_name = s.ReadString();
  second_name = s.ReadString();
  data_held = s.ReadBoolean();
  size = s.ReadInteger();
  stored = s.ReadBoolean();
  if (data_held && stored) data = s.ReadBlock();
  export_kind = s.ReadInteger();
  export_folder = s.ReadString();
  overwrite = s.ReadBoolean();
  free_after_export = s.ReadBoolean();
  remove_at_end = s.ReadBoolean();
  return true;
}

bool CDataFile::Read(InflateReader& s, const std::string& spill_file) {
  *this = CDataFile{};
  if (s.ReadInteger() != 800) return false;
  file_name = s.ReadString();
  second_name = s.ReadString();
  data_held = s.ReadBoolean();
  size = s.ReadInteger();
  stored = s.ReadBoolean();
  if (data_held && stored) {
    const int32_t n = s.ReadInteger();
    const uint64_t length = n > 0 ? uint64_t(n) : 0;
    if (spill_file.empty()) {
      std::vector<uint8_t> bytes(size_t(std::min<uint64_t>(length, uint64_t(1) << 20)));
      bytes.clear();
      s.CopyTo(length, [&bytes](const uint8_t* p, size_t k) {
        bytes.insert(bytes.end(), p, p + k);
        return true;
      });
      data = std::make_unique<CStream>(std::move(bytes));
    } else {
      std::FILE* f = std::fopen(spill_file.c_str(), "wb");
      if (!f) throw ReadError("cannot write " + spill_file);
      try {
        s.CopyTo(length, [f](const uint8_t* p, size_t k) { return std::fwrite(p, 1, k, f) == k; });
      } catch (...) {
        std::fclose(f);
        std::remove(spill_file.c_str());
        throw;
      }
      if (std::fclose(f) != 0) throw ReadError("cannot write " + spill_file);
      spill_path = spill_file;
    }
  }
  export_kind = s.ReadInteger();
  export_folder = s.ReadString();
  overwrite = s.ReadBoolean();
  free_after_export = s.ReadBoolean();
  remove_at_end = s.ReadBoolean();
  s.Finish();
  return true;
}

}  // namespace kv
