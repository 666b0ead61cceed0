// The game's sound layer: the playback slot table (RSoundSample), preparing sounds into
// slots, and every playback operation on the sound device. Multimedia sounds, and every
// sound the device cannot load as a segment, go to the one file player, which plays a file
// of the temporary folder at a time and is restarted by its loop timer when looping.
// All of it runs on the game's thread; an invalid slot or sound does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kv {

class CSound;
template <class T>
struct ResourceTable;

namespace sound {

struct SoundSetup {
  bool headless = false;      // mix in step time on the loopback device; no sound card needed
  std::string record_file;    // headless: the mix goes into this WAV file
  std::string temp_folder;    // where multimedia sounds are written to be played
};

struct RSoundSample {
  bool used = false;
  int32_t kind = -1;
  int32_t segment = -1;  // device segment (kinds 0 to 2)
  int32_t path = -1;     // device path (kinds 0 to 2)
  std::string file;      // kind 3: the file the player opens
};

// Starts the sound system. Without a device it shows "No sound device detected. Sounds
// might not play." and every sound then goes to the file player; the game goes on.
void Initialise(const SoundSetup& setup);
void ShutDown();
bool DeviceAvailable();

// The game's sound table, which the functions look sounds up in.
void SetSoundTable(ResourceTable<CSound>* table);
ResourceTable<CSound>* SoundTable();

// Prepares every sound with its preload flag set; `progress` hears (done, total).
void PrepareAll(const std::function<void(size_t, size_t)>& progress);
// The sound's slot, prepared now when it has none; -1 when it cannot have one.
int32_t SlotOf(CSound& sound);
void Prepare(CSound& sound);
void Discard(CSound& sound);
void Restore(CSound& sound);
// A slot for a sound file of the given kind (sound_add and the like); -1 when missing.
int32_t LoadFromFile(const std::string& file, int32_t kind);
void FreeSlot(int32_t slot);

void Play(int32_t slot, bool loop);
void Stop(int32_t slot);
void StopAll();
bool IsPlaying(int32_t slot);
void SetVolume(int32_t slot, int32_t duration_ms, double volume);
void SetPan(int32_t slot, double pan);
void SetEffects(int32_t slot, int32_t flags);
// effect: 0 chorus, 1 echo, 2 flanger, 3 gargle, 4 equalizer, 5 reverb, 6 compressor.
void SetEffectParameters(int32_t slot, int effect, const double* values, int count);
void Set3DPosition(int32_t slot, double x, double y, double z);
void Set3DVelocity(int32_t slot, double x, double y, double z);
void Set3DDistances(int32_t slot, double min_distance, double max_distance);
void Set3DCone(int32_t slot, double x, double y, double z, int32_t inside, int32_t outside,
               double outside_volume);
void SetGlobalVolume(double value);
void SetTempo(double factor);
void SetSearchDirectory(const std::string& path);

// Sound time moves on by one step: fades, the file player's loop timer, and the headless mix.
void Advance(double seconds);

// For tests: a copy of a slot.
RSoundSample SlotRecord(int32_t slot);
int32_t SlotCount();

}  // namespace sound
}  // namespace kv
