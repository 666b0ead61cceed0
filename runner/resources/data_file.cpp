#include "resources/data_file.h"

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

}  // namespace kv
