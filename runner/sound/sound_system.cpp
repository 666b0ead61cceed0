/*
 * Keeps the playback state behind the sound functions in one process-wide State: the device flag,
 * the sound table, a vector of playback slots and a single file player. A sound gets a slot lazily
 * through Prepare, which SlotOf calls when the sound has none. Kinds 0 to 2 become a segment
 * played on a path. Kind 3, and any sound whose segment cannot be made, is written to a temporary
 * file and played by the file player, which holds one file at a time and loops through the timer
 * that Advance drives. Initialise must run before Prepare does anything, and ShutDown frees all
 * slots and resets each table sound's slot number.
 */
#include "sound/sound_system.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/random.h"
#include "base/stream.h"
#include "platform/message_box.h"
#include "platform/path_service.h"
#include "platform/sound_device.h"
#include "resources/game_data.h"
#include "resources/sound.h"
#include "script/value.h"

namespace kv::sound {
namespace {

constexpr const char* kNoDevice = "No sound device detected. Sounds might not play.";
constexpr const char* kNameTooLong = "Music file name too long for player.";

// The one file player and its loop timer.
struct FilePlayer {
  // Below 0 while no media is open; PlayFile replaces it only when a different file is asked for.
  int32_t media = -1;
  std::string file;  // the file it has open
  // Looping is emulated: Advance adds elapsed time and restarts the media once the elapsed time
  // reaches the interval, which PlayFile sets to the media's length.
  bool timer_enabled = false;
  double timer_interval_ms = 0;
  double timer_elapsed_ms = 0;
};

struct State {
  bool initialised = false;
  bool device = false;
  SoundSetup setup;
  // A slot number is an index here. Freed records are marked unused and reused by NewSlot, and the
  // vector shrinks only when Initialise or ShutDown clears it.
  std::vector<RSoundSample> slots;
  FilePlayer player;
  std::string search_directory;
  ResourceTable<CSound>* table = nullptr;
};

// A function-local static, so the state exists from the first call on and is shared by every
// function of the file.
State& S() {
  static State s;
  return s;
}

// Null for negative, out-of-range or unused slots, which makes each public call given -1 do
// nothing.
RSoundSample* Slot(int32_t slot) {
  auto& v = S().slots;
  return slot >= 0 && size_t(slot) < v.size() && v[size_t(slot)].used ? &v[size_t(slot)] : nullptr;
}

bool IsSegmentKind(int32_t kind) { return kind >= 0 && kind <= 2; }

// A free slot of the kind, or a new one; the kind falls back to 3 without a device or
// when the path cannot be made.
int32_t NewSlot(int32_t kind) {
  auto& v = S().slots;
  size_t i = 0;
  while (i < v.size() && v[i].used) ++i;
  if (i == v.size()) v.emplace_back();
  RSoundSample& s = v[i];
  // Clears whatever the previous occupant left before the slot is marked used.
  s = RSoundSample{};
  s.used = true;
  if (!S().device) kind = 3;
  s.kind = kind;
  if (IsSegmentKind(kind)) {
    s.path = platform::CreatePath(kind == 2);
    if (s.path < 0) s.kind = 3;
  }
  return int32_t(i);
}

// A sound read from the game file: -1 without a device or when the device refuses the data.
int32_t LoadFromMemory(const CStream& data, int32_t kind) {
  if (!S().device) return -1;
  int32_t slot = NewSlot(kind);
  RSoundSample& s = S().slots[size_t(slot)];
  // A kind that fell back to 3 cannot be played from memory, so the slot is released and -1
  // returned; Prepare then takes the temporary-file route.
  if (s.kind != 3) {
    std::string error;
    s.segment = platform::LoadSegment(data.Data(), data.Size(), &error);
    if (s.segment < 0) {
      platform::FreePath(s.path);
      s.path = -1;
      s.kind = 3;
    }
  }
  if (s.kind == 3) {
    FreeSlot(slot);
    return -1;
  }
  return slot;
}

// A fresh file name of the temporary folder for the extension.
std::string FreshTempFile(const std::string& extension) {
  std::string name;
  do {
    // Retries random names until one is free, e.g. temp_folder + "/a" + a number below 100000 +
    // ".wav".
    name = S().setup.temp_folder + "/a" + std::to_string(Random().NextInt(100000)) + extension;
  } while (platform::FileExists(name));
  return name;
}

bool WriteFile(const std::string& path, const CStream& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // Empty data writes nothing and counts as success; a failed close also fails the write.
  bool ok = data.Size() == 0 || std::fwrite(data.Data(), 1, data.Size(), f) == data.Size();
  return std::fclose(f) == 0 && ok;
}

// Volume 1.0 gives 0, 0.5 gives -4800 and 0 gives -9600.
int32_t MillibelsOfVolume(double volume) { return int32_t(RoundHalfEven(volume * 9600.0)) - 9600; }

void StopPlayer() {
  FilePlayer& p = S().player;
  if (p.media >= 0 && platform::MediaIsPlaying(p.media)) platform::StopMedia(p.media);
  p.timer_enabled = false;
}

void PlayFile(const std::string& file, bool loop) {
  FilePlayer& p = S().player;
  if (file.size() >= 127) {
    platform::ShowMessage(kNameTooLong);
    return;
  }
  if (!platform::FileExists(file)) return;
  if (p.media >= 0 && platform::MediaIsPlaying(p.media)) platform::StopMedia(p.media);
  // The same file is kept open and just restarted from the start; a different file closes the old
  // media first.
  if (p.media < 0 || p.file != file) {
    platform::CloseMedia(p.media);
    std::string error;
    p.media = platform::OpenMediaFile(file, &error);
    p.file = file;
  }
  p.timer_enabled = false;
  p.timer_elapsed_ms = 0;
  if (p.media < 0) return;
  platform::PlayMedia(p.media, 0, -1, false);
  int64_t length = platform::MediaLengthMs(p.media);
  // A negative length becomes 0, and Advance never restarts an interval of 0, so such a file plays
  // once even when looping.
  p.timer_interval_ms = double(std::max<int64_t>(0, length));
  p.timer_enabled = loop;
}

}  // namespace

void Initialise(const SoundSetup& setup) {
  // Initialising again shuts the previous device down first, so slots and the player never outlive
  // a device.
  if (S().initialised) ShutDown();
  State& s = S();
  s.setup = setup;
  s.slots.clear();
  s.player = FilePlayer{};
  platform::SoundDeviceSetup device;
  device.loopback = setup.headless;
  device.record_file = setup.record_file;
  std::string error;
  s.device = platform::OpenSoundDevice(device, &error);
  s.initialised = true;
  if (!s.device) {
    // The error text goes to standard error only when recording to a file; the message box appears
    // on every failure.
    if (!setup.record_file.empty()) std::fprintf(stderr, "kvrun: %s\n", error.c_str());
    platform::ShowMessage(kNoDevice);
  }
}

void ShutDown() {
  State& s = S();
  if (!s.initialised) return;
  for (size_t i = 0; i < s.slots.size(); ++i) FreeSlot(int32_t(i));
  s.slots.clear();
  StopPlayer();
  platform::CloseMedia(s.player.media);
  s.player = FilePlayer{};
  // The slots were just cleared, so each sound drops its number and is prepared anew on its next
  // use.
  if (s.table)
    for (auto& snd : s.table->items)
      if (snd) snd->sample = -1;
  platform::CloseSoundDevice();
  s.device = false;
  s.initialised = false;
}

bool DeviceAvailable() { return S().device; }

void SetSoundTable(ResourceTable<CSound>* table) { S().table = table; }
ResourceTable<CSound>* SoundTable() { return S().table; }

void Prepare(CSound& snd) {
  if (!S().initialised) return;
  int32_t slot = -1;
  // Segment kinds load from memory first; on failure the sound's kind becomes 3 for good and falls
  // into the file branch below.
  if (IsSegmentKind(snd.kind) && snd.data) {
    slot = LoadFromMemory(*snd.data, snd.kind);
    if (slot < 0) snd.kind = 3;
  }
  if (snd.kind == 3) {
    if (snd.data) {
      std::string file = FreshTempFile(snd.file_type);
      // The bytes are written out once and then released, so a later Prepare of this sound reuses
      // temporary_file.
      if (WriteFile(file, *snd.data)) snd.temporary_file = file;
      snd.data.reset();
    }
    if (snd.temporary_file.empty()) return;
    slot = LoadFromFile(snd.temporary_file, 3);
  }
  snd.sample = slot;
  if (slot < 0) return;
  // The slot is new, so the effects, volume and pan stored on the sound are applied to it again.
  if (snd.effects != 0) SetEffects(slot, snd.effects);
  SetVolume(slot, 0, snd.volume);
  SetPan(slot, snd.pan);
}

void PrepareAll(const std::function<void(size_t, size_t)>& progress) {
  ResourceTable<CSound>* t = S().table;
  if (!t) return;
  const size_t total = t->items.size();
  for (size_t i = 0; i < total; ++i) {
    CSound* snd = t->items[i].get();
    if (snd && snd->preload) {
      // Only preloaded sounds are touched, and any slot they hold is freed before preparing again;
      // progress still counts every item, giving (i + 1, total).
      if (snd->sample >= 0) FreeSlot(snd->sample), snd->sample = -1;
      Prepare(*snd);
    }
    if (progress) progress(i + 1, total);
  }
}

int32_t SlotOf(CSound& snd) {
  if (snd.sample < 0) Prepare(snd);
  return snd.sample;
}

void Discard(CSound& snd) {
  FreeSlot(snd.sample);
  snd.sample = -1;
}

void Restore(CSound& snd) {
  if (snd.sample >= 0) return;
  Prepare(snd);
}

int32_t LoadFromFile(const std::string& file, int32_t kind) {
  std::string path = file;
  // Only a relative name that is not found as given is retried under the search directory.
  if (!platform::FileExists(path) && !S().search_directory.empty() && !path.empty() && path[0] != '/')
    path = S().search_directory + "/" + file;
  if (!platform::FileExists(path)) return -1;
  int32_t slot = NewSlot(kind);
  RSoundSample& s = S().slots[size_t(slot)];
  if (s.kind != 3) {
    std::string error;
    s.segment = platform::LoadSegmentFile(path, &error);
    if (s.segment < 0) {
      platform::FreePath(s.path);
      s.path = -1;
      s.kind = 3;
    }
  }
  // A file-kind slot keeps the found path, which the file player and Stop compare against.
  if (s.kind == 3) s.file = path;
  return slot;
}

void FreeSlot(int32_t slot) {
  RSoundSample* s = Slot(slot);
  if (!s) return;
  // Stops playback before the segment and path are freed.
  Stop(slot);
  if (s->segment >= 0) platform::FreeSegment(s->segment);
  if (s->path >= 0) platform::FreePath(s->path);
  *s = RSoundSample{};
}

void Play(int32_t slot, bool loop) {
  RSoundSample* s = Slot(slot);
  if (!s) return;
  if (IsSegmentKind(s->kind)) {
    platform::PlaySegment(s->segment, s->path, loop, s->kind == 1);
    return;
  }
  PlayFile(s->file, loop);
}

void Stop(int32_t slot) {
  RSoundSample* s = Slot(slot);
  if (!s) return;
  if (IsSegmentKind(s->kind)) {
    platform::StopSegment(s->segment);
    return;
  }
  // Two slots naming the same file share the one player, so stopping either stops it.
  if (S().player.media >= 0 && S().player.file == s->file) StopPlayer();
}

void StopAll() {
  for (size_t i = 0; i < S().slots.size(); ++i) Stop(int32_t(i));
}

bool IsPlaying(int32_t slot) {
  RSoundSample* s = Slot(slot);
  if (!s) return false;
  if (IsSegmentKind(s->kind)) return platform::SegmentIsPlaying(s->segment);
  const FilePlayer& p = S().player;
  return p.media >= 0 && p.file == s->file && platform::MediaIsPlaying(p.media);
}

void SetVolume(int32_t slot, int32_t duration_ms, double volume) {
  RSoundSample* s = Slot(slot);
  // File-kind slots ignore volume, pan and effects.
  if (s && IsSegmentKind(s->kind)) platform::SetPathVolume(s->path, MillibelsOfVolume(volume), duration_ms);
}

void SetPan(int32_t slot, double pan) {
  RSoundSample* s = Slot(slot);
  if (s && IsSegmentKind(s->kind)) platform::SetPathPan(s->path, int32_t(RoundHalfEven(pan * 10000.0)));
}

void SetEffects(int32_t slot, int32_t flags) {
  RSoundSample* s = Slot(slot);
  if (s && IsSegmentKind(s->kind)) platform::SetPathEffects(s->path, flags);
}

void SetEffectParameters(int32_t slot, int effect, const double* values, int count) {
  RSoundSample* s = Slot(slot);
  if (s && IsSegmentKind(s->kind) && effect >= 0 && effect <= 6)
    platform::SetPathEffectParameters(s->path, platform::SoundEffect(effect), values, count);
}

void Set3DPosition(int32_t slot, double x, double y, double z) {
  RSoundSample* s = Slot(slot);
  if (s && s->kind == 2) platform::SetPath3DPosition(s->path, x, y, z);
}

void Set3DVelocity(int32_t slot, double x, double y, double z) {
  RSoundSample* s = Slot(slot);
  if (s && s->kind == 2) platform::SetPath3DVelocity(s->path, x, y, z);
}

void Set3DDistances(int32_t slot, double min_distance, double max_distance) {
  RSoundSample* s = Slot(slot);
  // A negative minimum distance is raised to 0.
  if (s && s->kind == 2) platform::SetPath3DDistances(s->path, std::max(0.0, min_distance), max_distance);
}

void Set3DCone(int32_t slot, double x, double y, double z, int32_t inside, int32_t outside,
               double outside_volume) {
  RSoundSample* s = Slot(slot);
  if (s && s->kind == 2)
    platform::SetPath3DCone(s->path, x, y, z, inside, outside,
                            int32_t(RoundHalfEven(outside_volume * 10000.0 - 10000.0)));
}

void SetGlobalVolume(double value) {
  // Value 1.0 gives 1000 and 0 gives -10000; results beyond that range are clamped.
  int64_t mb = RoundHalfEven(value * 11000.0 - 10000.0);
  platform::SetMasterVolume(int32_t(std::clamp<int64_t>(mb, -10000, 1000)));
}

void SetTempo(double factor) { platform::SetMasterTempo(float(std::clamp(factor, 0.01, 100.0))); }

void SetSearchDirectory(const std::string& path) { S().search_directory = path; }

void Advance(double seconds) {
  FilePlayer& p = S().player;
  if (p.timer_enabled && p.timer_interval_ms > 0) {
    p.timer_elapsed_ms += seconds * 1000.0;
    // With a 3000 ms length and steps of about 16.7 ms, the restart happens on the step that
    // reaches 3000; any overshoot is dropped when elapsed is reset to 0.
    if (p.timer_elapsed_ms >= p.timer_interval_ms) {
      p.timer_elapsed_ms = 0;
      platform::StopMedia(p.media);
      platform::PlayMedia(p.media, 0, -1, false);
    }
  }
  platform::AdvanceSound(seconds);
}

RSoundSample SlotRecord(int32_t slot) {
  RSoundSample* s = Slot(slot);
  // A copy, and a default record for a slot that is not in use.
  return s ? *s : RSoundSample{};
}

int32_t SlotCount() { return int32_t(S().slots.size()); }

}  // namespace kv::sound
