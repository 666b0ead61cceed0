/*
 * Resets a sound to defaults, then reads kind, file type and name, optional file bytes, effects,
 * volume, pan and preload.
 */
#include "resources/sound.h"

namespace kv {

namespace {
constexpr int32_t kSoundVersion = 800;
}

void CSound::Clear() {
  kind = kNone;
  file_type.clear();
  file_name.clear();
  data.reset();
  preload = true;
  effects = 0;
  volume = 1.0;
  pan = 0.0;
  sample = -1;
  temporary_file.clear();
}

bool CSound::Read(CStream& s) {
  Clear();
  if (s.ReadInteger() != kSoundVersion) return false;
  kind = s.ReadInteger();
  file_type = s.ReadString();
  file_name = s.ReadString();
  // The flag says whether a block of file bytes follows; without it data stays null.
  if (s.ReadBoolean()) data = s.ReadBlock();
  effects = s.ReadInteger();
  volume = s.ReadReal();
  pan = s.ReadReal();
  preload = s.ReadBoolean();
  return true;
}

}  // namespace kv
