// Included files: files the game carries in its data and exports when it starts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/stream.h"

namespace kv {

class CDataFile {
 public:
  std::string file_name;    // may contain a relative path
  std::string second_name;  // kept, not used by the runner
  bool data_held = false;
  int32_t size = 0;  // kept, not used by the runner
  bool stored = false;
  std::unique_ptr<CStream> data;  // the file's content, when carried in memory
  std::string spill_path;         // or where it waits in the temporary folder
  int32_t export_kind = 2;  // 0 none, 1 temporary folder, 2 working folder, 3 export folder
  std::string export_folder;
  bool overwrite = false;
  bool free_after_export = true;
  bool remove_at_end = true;

  // The record holds data while its data-held flag is set and its content exists.
  bool HoldsData() const { return data_held && (data != nullptr || !spill_path.empty()); }

  // The included-file record inside its compressed block. False on a wrong record
  // version; damaged data throws ReadError.
  bool Read(CStream& s);
  // The same from a compressed block read a piece at a time: with a spill file name the
  // content goes straight into that file (so a large file never sits in memory whole),
  // without one it is kept in memory. False on a wrong record version; damaged data, a
  // block over its limit or a spill file that cannot be written throws ReadError.
  bool Read(InflateReader& s, const std::string& spill_file);
};

}  // namespace kv
