/*
 * Reads an included-file record from either a whole stream or a piece-at-a-time inflating reader,
 * through one shared field order. ReadRecord resets the record, checks version 800 and reads the
 * fields in sequence. It calls back for the content only when both the data-held and stored flags
 * are set. The stream overload takes the content as an in-memory block. The inflating overload
 * copies the stored length into a byte vector or a spill file, then calls Finish on the reader.
 */
#include "resources/data_file.h"

#include <cstdio>

namespace kv {

namespace {

// The record's fields, from a stream or a piece-at-a-time reader alike; read_data takes the
// content when the record carries one.
template <class Reader, class ReadData>
bool ReadRecord(CDataFile& f, Reader& s, ReadData read_data) {
  f = CDataFile{};
  if (s.ReadInteger() != 800) return false;
  f.file_name = s.ReadString();
  f.second_name = s.ReadString();
  f.data_held = s.ReadBoolean();
  f.size = s.ReadInteger();
  f.stored = s.ReadBoolean();
  if (f.data_held && f.stored) read_data();
  f.export_kind = s.ReadInteger();
  f.export_folder = s.ReadString();
  f.overwrite = s.ReadBoolean();
  f.free_after_export = s.ReadBoolean();
  f.remove_at_end = s.ReadBoolean();
  return true;
}

}  // namespace

bool CDataFile::Read(CStream& s) {
  return ReadRecord(*this, s, [&] { data = s.ReadBlock(); });
}

bool CDataFile::Read(InflateReader& s, const std::string& spill_file) {
  auto read_data = [&] {
    const int32_t n = s.ReadInteger();
    // A zero or negative stored length copies nothing: -5 gives a length of 0.
    const uint64_t length = n > 0 ? uint64_t(n) : 0;
    if (spill_file.empty()) {
      std::vector<uint8_t> bytes;
      s.CopyTo(length, [&bytes](const uint8_t* p, size_t k) {
        bytes.insert(bytes.end(), p, p + k);
        return true;
      });
      data = std::make_unique<CStream>(std::move(bytes));
      return;
    }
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
    // spill_path is set only after a successful close, so HoldsData never points at a file that
    // was not fully written.
    spill_path = spill_file;
  };
  if (!ReadRecord(*this, s, read_data)) return false;
  s.Finish();
  return true;
}

}  // namespace kv
