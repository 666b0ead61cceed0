// The one sound system of the process: device, emitters, groups, fades and the
// streaming thread.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "ogg_stream.h"

namespace fna {

constexpr int kGroupCount = 33;          // 0 = master, 1..32 = volume groups
constexpr int32_t kMaxEmitterId = 0x7FFFFF;
constexpr float kTickSeconds = 1.0f / 30.0f;

// One decoded WAV file, shared by every emitter loaded from the same file name.
struct WavBuffer {
  std::string name;
  ALuint buffer = 0;
  int uses = 0;
};

struct SoundEmitter {
  std::string fileName;
  float volume = 1.0f;
  float pitch = 1.0f;
  uint32_t typeMask = 0;  // bit g-1 = member of volume group g
  ALuint source = 0;
  bool loaded = false;
  WavBuffer* wav = nullptr;             // a WAV emitter
  std::unique_ptr<OggStream> stream;    // a streaming emitter
  bool looping = false;
  bool playing = false;                 // streams: meant to be playing
  // The running fade, if any (at most one per emitter).
  bool fading = false;
  float fadeStart = 0, fadeTarget = 0, fadeElapsed = 0, fadeDuration = 0;
};

// Everything an export or a tick touches. Every method but Init and Shutdown expects
// the caller to hold Mutex() and, for OpenAL work, to have made Context() current on
// its thread (see exports.cpp).
class SoundSystem {
 public:
  SoundSystem();
  ~SoundSystem();

  std::mutex& Mutex() { return mutex_; }
  bool Active() const { return active_; }
  ALCcontext* Context() const { return context_; }
  // Makes `context` current for the calling thread only; returns the previous one.
  ALCcontext* SwapThreadContext(ALCcontext* context);

  void Init();
  void Shutdown();

  SoundEmitter* Find(double id);
  int32_t Create(const char* fileName);  // -1 when the file cannot be loaded
  bool Destroy(double id);
  int32_t TrackPlay(double id, const char* fileName, double loop, double typeMask);

  // Stores a group's volume; with `apply` (a sound device is open) the listener gain or the
  // members' gains follow at once.
  bool SetGroupVolume(double group, double volume, bool apply = true);
  void ApplyGain(SoundEmitter& e);
  void ApplyPitch(SoundEmitter& e);
  void StartFade(SoundEmitter& e, float target, float seconds);

  void Play(SoundEmitter& e);
  void Pause(SoundEmitter& e);
  void Stop(SoundEmitter& e);
  void Rewind(SoundEmitter& e);
  bool IsPlaying(SoundEmitter& e);
  bool SetPlayOffset(SoundEmitter& e, double seconds);
  double GetPlayOffset(SoundEmitter& e);
  void SetLooping(SoundEmitter& e, bool looping);
  void MakeRelative(SoundEmitter& e);

 private:
  // What a file needs before it can go into an emitter: made in full first, so that a
  // file that fails to load leaves the emitter as it was.
  struct Loaded {
    ALuint source = 0;
    WavBuffer* wav = nullptr;
    std::unique_ptr<OggStream> stream;
  };
  bool Prepare(const std::string& name, Loaded& out);
  void Discard(Loaded& l);
  void Install(SoundEmitter& e, const std::string& name, Loaded& l);
  void Release(SoundEmitter& e);
  WavBuffer* AcquireWav(const std::string& name);
  void ReleaseWav(WavBuffer* wav);
  int32_t TakeId();
  void GiveBackId(int32_t id);
  int32_t Insert(std::unique_ptr<SoundEmitter> e);
  void Restart(SoundEmitter& e, bool play);

  static void* ThreadMain(void* self);
  void Run();
  void Tick();

  std::mutex mutex_;
  std::condition_variable wake_;
  bool running_ = false;
  bool threadStarted_ = false;
  pthread_t thread_{};

  ALCdevice* device_ = nullptr;
  ALCcontext* context_ = nullptr;
  bool active_ = false;
  ALCboolean (*setThreadContext_)(ALCcontext*) = nullptr;
  ALCcontext* (*getThreadContext_)() = nullptr;

  float groupVolume_[kGroupCount];
  float groupPitch_[kGroupCount];
  std::vector<SoundEmitter*> emitters_;   // loaded emitters, in load order
  std::vector<SoundEmitter*> streaming_;  // the streaming ones among them
  std::vector<SoundEmitter*> fades_;      // emitters with a running fade, in start order
  std::unordered_map<std::string, std::unique_ptr<WavBuffer>> bufferCache_;
  std::vector<std::unique_ptr<SoundEmitter>> slots_;  // indexed by id; null = free
  std::set<int32_t> freedIds_;  // free ids below nextId_
  int32_t nextId_ = 0;
  std::vector<uint8_t> decodeArea_;
};

SoundSystem& System();

}  // namespace fna
