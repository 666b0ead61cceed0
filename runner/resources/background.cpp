#include "resources/background.h"

#include "base/stream.h"

namespace kv {

namespace {
constexpr int32_t kBackgroundVersion = 710;
}

bool CBackground::Read(CStream& s) {
  image.Clear();
  texture = -1;
  if (s.ReadInteger() != kBackgroundVersion) return false;
  // An image of another version cannot be skipped, so it fails the record.
  return image.ReadImageRecord(s);
}

}  // namespace kv
