/*
 * Writes a background as the integer 710, then its image record.
 */
#include "records.h"
#include "resources/background.h"

namespace kvgame {

void WriteBackgroundRecord(kv::CStream& s, const kv::CBackground& r) {
  s.WriteInteger(710);
  r.image.WriteImageRecord(s);
}

}  // namespace kvgame
