// The sound device: OpenAL Soft with its EFX effects, on the system's sound card or, for
// headless runs, on a loopback device that mixes in step time and may record the mix into a
// WAV file. Offers what the game's sound layer needs: segments (decoded sounds and MIDI
// files) played on paths that carry volume, pan, an effect chain and 3D placement; a master
// volume and tempo; and media streams for the file player, the command-string devices and
// CD audio. Streams are decoded on the device's own worker thread.
//
// Handles are small integers; -1 is "none", and every call ignores a handle that is not live.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kv::platform {

class AudioDecoder;

struct SoundDeviceSetup {
  bool loopback = false;     // mix in step time without a sound card
  std::string record_file;   // loopback only: the mix is written to this WAV file
};

inline constexpr int kMixRate = 44100;

// False when no device could be opened; `error` says why. Without a device every other
// call does nothing and loading fails.
bool OpenSoundDevice(const SoundDeviceSetup& setup, std::string* error);
void CloseSoundDevice();
bool SoundDeviceIsOpen();
bool SoundDeviceIsLoopback();
// Moves sound time on: fades, finished voices, and in loopback mode the mix of that much
// time (recorded when a file was given).
void AdvanceSound(double seconds);
// Frames mixed so far by the loopback device.
int64_t MixedFrames();

// ---- segments ----
// WAV data decodes into a buffer; MIDI data is kept and synthesised while it plays. Other
// data is refused with -1.
int32_t LoadSegment(const uint8_t* data, size_t size, std::string* error);
int32_t LoadSegmentFile(const std::string& path, std::string* error);
void FreeSegment(int32_t segment);

// ---- paths ----
int32_t CreatePath(bool three_d);
void FreePath(int32_t path);

// Plays a segment on a path. A primary segment replaces the primary one playing; secondary
// segments play alongside everything, the same one several times over.
void PlaySegment(int32_t segment, int32_t path, bool loop, bool primary);
void StopSegment(int32_t segment);
bool SegmentIsPlaying(int32_t segment);

// Volume in hundredths of a decibel (0 full, -9600 silent), reached over `duration_ms`.
void SetPathVolume(int32_t path, int32_t millibels, int32_t duration_ms);
// -10000 (left) to 10000 (right): the other side is turned down by that many hundredths.
void SetPathPan(int32_t path, int32_t pan);
// The effect chain from flags: 1 chorus, 2 echo, 4 flanger, 8 gargle, 64 equalizer,
// 16 reverb, 32 compressor, 128 distortion, 256 environmental reverb, in that order.
void SetPathEffects(int32_t path, int32_t flags);
enum class SoundEffect { kChorus, kEcho, kFlanger, kGargle, kEqualizer, kReverb, kCompressor };
// The whole parameter record of one effect, in the record's field order; false when the
// path's chain has no such effect.
bool SetPathEffectParameters(int32_t path, SoundEffect effect, const double* values, int count);
void SetPath3DPosition(int32_t path, double x, double y, double z);
void SetPath3DVelocity(int32_t path, double x, double y, double z);
void SetPath3DDistances(int32_t path, double min_distance, double max_distance);
void SetPath3DCone(int32_t path, double x, double y, double z, int32_t inside_angle,
                   int32_t outside_angle, int32_t outside_millibels);

void SetMasterVolume(int32_t millibels);
void SetMasterTempo(float factor);
int32_t MasterVolume();
// The player's own volume (0 to 1, from the configuration), beneath everything the game
// sets: the whole mix is scaled by it.
void SetPlayerVolume(double factor);

// ---- media streams ----
// A file of any kind the decoders read (MP3, MIDI, WAV and other sample files); -1 when it
// cannot be played.
int32_t OpenMediaFile(const std::string& path, std::string* error);
// A stream over a decoder of the caller's (CD audio).
int32_t OpenMediaDecoder(std::unique_ptr<AudioDecoder> decoder);
void CloseMedia(int32_t media);
// Plays from `from_ms` (-1: where it stands) to `to_ms` (-1: the end), once or looping.
void PlayMedia(int32_t media, int64_t from_ms, int64_t to_ms, bool loop);
void StopMedia(int32_t media);  // stays where it stopped
void SeekMedia(int32_t media, int64_t ms);
bool MediaIsPlaying(int32_t media);
int64_t MediaPositionMs(int32_t media);
int64_t MediaLengthMs(int32_t media);  // -1 when unknown

}  // namespace kv::platform
