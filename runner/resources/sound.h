// CSound: one sound resource: the bytes of the sound file that was added to the game,
// its kind, effects, volume, pan and preload flag, and its playback slot once prepared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/stream.h"

namespace kv {

class CSound {
 public:
  // Kinds of sound.
  enum : int32_t { kNone = -1, kNormal = 0, kBackground = 1, k3D = 2, kMultimedia = 3 };

  int32_t kind = kNone;
  std::string file_type;            // extension with its dot, such as ".wav"
  std::string file_name;            // without folder
  std::unique_ptr<CStream> data;    // the file's bytes; null when the sound has none
  bool preload = true;
  int32_t effects = 0;              // effect flags
  double volume = 1.0;              // 0 to 1
  double pan = 0.0;                 // -1 (left) to 1 (right)
  int32_t sample = -1;              // playback slot, -1 while not prepared
  std::string temporary_file;       // the file written for multimedia playback

  // Drops the data and returns every field to its default.
  void Clear();

  // The sound record. False on a wrong version; short or damaged data throws ReadError.
  bool Read(CStream& s);
};

}  // namespace kv
