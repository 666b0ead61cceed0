#include "encode.h"
#include "records.h"
#include "resources/data_file.h"

namespace kvgame {

void WriteDataFileRecord(kv::CStream& s, const kv::CDataFile& r) {
  s.WriteInteger(800);
  s.WriteString(r.file_name);
  s.WriteString(r.second_name);
  s.WriteBoolean(r.data_held);
  s.WriteInteger(r.size);
  s.WriteBoolean(r.stored);
  // The content travels only with both flags set; a record without content then
  // carries an empty one.
  if (r.data_held && r.stored) WriteBlock(s, r.data ? r.data->Bytes() : std::vector<uint8_t>{});
  s.WriteInteger(r.export_kind);
  s.WriteString(r.export_folder);
  s.WriteBoolean(r.overwrite);
  s.WriteBoolean(r.free_after_export);
  s.WriteBoolean(r.remove_at_end);
}

}  // namespace kvgame
