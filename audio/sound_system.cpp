/*
 * Implements the sound system behind the exports. A single process-wide instance owns the OpenAL
 * device and context, a table of emitters indexed by id, a name-keyed cache of reference-counted
 * WAV buffers, and a background thread that steps fades and refills Ogg streams. Init opens the
 * device and starts the thread; Shutdown joins the thread before it frees emitters, buffers,
 * context and device. Creating an emitter runs Prepare (a source plus decoded data), then Insert
 * (an id), then Install (binds the data and adds the emitter to its lists). Discard undoes a
 * Prepare that is never installed, and Release is the inverse of Install.
 */
#include "sound_system.h"

#include <AL/alext.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>

#include "wav_decoder.h"

namespace fna {
namespace {

// Tried first, with the default device as fallback; the failure message names it.
constexpr const char* kDeviceName = "Generic Software";
constexpr size_t kThreadStack = 1048576;
// About 30 wakeups a second, matching the ALC_REFRESH of 30 requested in Init; Tick advances fades
// by the fixed kTickSeconds however long the wait really took.
constexpr auto kThreadSleep = std::chrono::milliseconds(33);

// Removes only the first match; Install and StartFade each push an emitter into a given list at
// most once.
void Erase(std::vector<SoundEmitter*>& list, SoundEmitter* e) {
  auto it = std::find(list.begin(), list.end(), e);
  if (it != list.end()) list.erase(it);
}

// Anything other than 8 bits is taken as 16-bit, and any channel count other than 1 as stereo.
ALenum WavFormat(const WavInfo& info) {
  if (info.channels == 1) return info.bitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
  return info.bitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
}

// The whole process shares one sound system; it is torn down when the library is
// unloaded or the process ends, so that the thread never outlives the code it runs.
SoundSystem g_system;

}  // namespace

SoundSystem& System() { return g_system; }

// A single scratch area is shared by every stream; each fill runs under mutex_, so only one fill
// uses it at a time.
SoundSystem::SoundSystem() : decodeArea_(kStreamBufferBytes) {
  std::fill(std::begin(groupVolume_), std::end(groupVolume_), 1.0f);
  std::fill(std::begin(groupPitch_), std::end(groupPitch_), 1.0f);
}

SoundSystem::~SoundSystem() { Shutdown(); }

// Returns null without swapping when the extension is absent, which makes Call's restore a no-op;
// the set is skipped when the context is already current.
ALCcontext* SoundSystem::SwapThreadContext(ALCcontext* context) {
  if (!setThreadContext_) return nullptr;  // the context is current process-wide
  ALCcontext* previous = getThreadContext_();
  if (previous != context) setThreadContext_(context);
  return previous;
}

void SoundSystem::Init() {
  std::unique_lock<std::mutex> lock(mutex_);
  // A second Init only logs. The thread starts even when no device opens, so after a failed device
  // open threadStarted_ also blocks Init until Shutdown.
  if (threadStarted_ || device_) {
    std::fputs("fna_Init: the sound system is already running\n", stderr);
    return;
  }
  // The named device may not exist on this system; the default device plays the same
  // sound.
  device_ = alcOpenDevice(kDeviceName);
  if (!device_) device_ = alcOpenDevice(nullptr);
  if (!device_) {
    std::fprintf(stderr,
                 "Sound system error: alcOpenDevice failed - device \"%s\" could not be "
                 "opened\nContinuing without sound.\n",
                 kDeviceName);
  } else {
    // Asks for 44.1 kHz output and a 30 Hz mixer refresh; the attribute list ends with 0.
    const ALCint attributes[] = {ALC_FREQUENCY, 44100, ALC_REFRESH, 30, 0};
    context_ = alcCreateContext(device_, attributes);
    if (!context_) {
      std::fprintf(stderr,
                   "Sound system error: alcCreateContext failed with error %d\n"
                   "Continuing without sound.\n",
                   alcGetError(device_));
      alcCloseDevice(device_);
      device_ = nullptr;
    }
  }
  if (context_) {
    // The host program may have an OpenAL context of its own: the library's context is
    // made current per thread, around each call, so the host's stays untouched.
    if (alcIsExtensionPresent(nullptr, "ALC_EXT_thread_local_context")) {
      // Both entry points must resolve, or the code falls back to the process-wide
      // alcMakeContextCurrent.
      setThreadContext_ = reinterpret_cast<ALCboolean (*)(ALCcontext*)>(
          alcGetProcAddress(nullptr, "alcSetThreadContext"));
      getThreadContext_ = reinterpret_cast<ALCcontext* (*)()>(
          alcGetProcAddress(nullptr, "alcGetThreadContext"));
      if (!setThreadContext_ || !getThreadContext_) setThreadContext_ = nullptr;
    }
    bool current = false;
    if (setThreadContext_) {
      // The context is made current only long enough to process it, and then the thread's former
      // context returns; whether the set succeeds decides whether sound is available.
      ALCcontext* previous = getThreadContext_();
      current = setThreadContext_(context_);
      if (current) {
        alcProcessContext(context_);
        setThreadContext_(previous);
      }
    } else {
      current = alcMakeContextCurrent(context_);
      if (current) alcProcessContext(context_);
    }
    if (!current) {
      std::fprintf(stderr,
                   "Sound system error: alcMakeContextCurrent failed with error %d\n"
                   "Continuing without sound.\n",
                   alcGetError(device_));
      alcDestroyContext(context_);
      alcCloseDevice(device_);
      context_ = nullptr;
      device_ = nullptr;
    } else {
      // Each successful Init resets every group volume and pitch to 1, dropping values stored
      // while no device was open.
      active_ = true;
      std::fill(std::begin(groupVolume_), std::end(groupVolume_), 1.0f);
      std::fill(std::begin(groupPitch_), std::end(groupPitch_), 1.0f);
    }
  }
  // Ids restart from 0 whether or not a device opened.
  freedIds_.clear();
  nextId_ = 0;

  // Run waits for mutex_ until Init returns, so it sees running_ and the final context fields;
  // without a device Tick does nothing, but Shutdown still has to join the thread.
  running_ = true;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kThreadStack);
  threadStarted_ = pthread_create(&thread_, &attr, &SoundSystem::ThreadMain, this) == 0;
  pthread_attr_destroy(&attr);
  if (threadStarted_) {
    pthread_setname_np(thread_, "fna_stream");
  } else {
    running_ = false;
    std::fputs("fna_Init: the streaming thread could not be started\n", stderr);
  }
}

void SoundSystem::Shutdown() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Nothing to do when neither the thread nor a device exists, so a repeated fna_Free, or the
    // destructor after one, returns at once.
    if (!threadStarted_ && !device_) return;
    running_ = false;
  }
  // The lock is already given back: Run needs mutex_ to leave its wait, so joining while holding
  // it would deadlock.
  wake_.notify_all();
  if (threadStarted_) {
    pthread_join(thread_, nullptr);
    threadStarted_ = false;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // The alDelete calls below need the library context current on this thread; previous is whatever
  // the caller had.
  ALCcontext* previous = context_ ? SwapThreadContext(context_) : nullptr;
  // Release deletes each source before its buffers, and a WAV's last release also erases its cache
  // entry.
  for (auto& slot : slots_) {
    if (slot) Release(*slot);
  }
  slots_.clear();
  emitters_.clear();
  streaming_.clear();
  fades_.clear();
  // Deletes whatever buffers are still cached, regardless of their use counts.
  for (auto& [name, wav] : bufferCache_) alDeleteBuffers(1, &wav->buffer);
  bufferCache_.clear();
  freedIds_.clear();
  nextId_ = 0;
  if (context_) {
    if (setThreadContext_) {
      // If the caller already had the library context current, the thread is left with none rather
      // than with a context about to be destroyed.
      setThreadContext_(previous == context_ ? nullptr : previous);
    } else {
      alcMakeContextCurrent(nullptr);
    }
    alcDestroyContext(context_);
    context_ = nullptr;
  }
  if (device_) {
    alcCloseDevice(device_);
    device_ = nullptr;
  }
  active_ = false;
  setThreadContext_ = nullptr;
  getThreadContext_ = nullptr;
}

// Trampoline for pthread_create, which needs a plain function pointer.
void* SoundSystem::ThreadMain(void* self) {
  static_cast<SoundSystem*>(self)->Run();
  return nullptr;
}

void SoundSystem::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The worker makes the library context its own once and keeps it for its lifetime; without the
  // extension it relies on the process-wide current context.
  if (active_ && setThreadContext_) setThreadContext_(context_);
  while (running_) {
    Tick();
    // Sleeps with the lock given back; fna_Free wakes it at once.
    wake_.wait_for(lock, kThreadSleep, [this] { return !running_; });
  }
  if (setThreadContext_) setThreadContext_(nullptr);
}

void SoundSystem::Tick() {
  if (!active_) return;
  for (size_t i = 0; i < fades_.size();) {
    SoundEmitter& e = *fades_[i];
    // Example: a fade from 0.2 to 1.0 over 2 s has t = 0.25 when elapsed is 0.5 s, so the volume
    // is 0.2 + 0.8 * 0.25 = 0.4.
    e.fadeElapsed += kTickSeconds;
    float t = e.fadeElapsed / e.fadeDuration;
    // For a zero duration t is +inf and is clamped to 1; the end check below then finishes that
    // fade on its first tick.
    if (t <= 0.0f) t = 0.0f;
    else if (t > 1.0f) t = 1.0f;
    e.volume = e.fadeStart + (e.fadeTarget - e.fadeStart) * t;
    ApplyGain(e);
    // After an erase i is not advanced, because the next fade shifts into slot i.
    if (e.fadeDuration <= e.fadeElapsed) {
      e.volume = e.fadeTarget;
      ApplyGain(e);
      e.fading = false;
      fades_.erase(fades_.begin() + std::ptrdiff_t(i));
    } else {
      ++i;
    }
  }
  // Every streaming emitter is visited, paused and stopped ones included; Refill decides whether
  // to top it up.
  for (SoundEmitter* e : streaming_) {
    e->stream->Refill(e->source, e->looping, e->playing, decodeArea_.data());
  }
}

SoundEmitter* SoundSystem::Find(double id) {
  // The range test rejects NaN and values that would overflow int32 before converting; truncation
  // toward zero sends -0.5 to slot 0.
  if (!(id > -2147483649.0 && id < 2147483648.0)) return nullptr;
  int32_t i = int32_t(id);
  if (i < 0 || size_t(i) >= slots_.size()) return nullptr;
  return slots_[size_t(i)].get();
}

int32_t SoundSystem::TakeId() {
  if (!freedIds_.empty()) {
    // The lowest freed id is reused first.
    int32_t id = *freedIds_.begin();
    freedIds_.erase(freedIds_.begin());
    return id;
  }
  // Past kMaxEmitterId, -1 signals that ids are exhausted.
  if (nextId_ > kMaxEmitterId) return -1;
  return nextId_++;
}

void SoundSystem::GiveBackId(int32_t id) {
  // Freeing the highest id lowers nextId_ and absorbs any freed ids just below it. Example: with
  // ids 0 to 4 in use, freeing 3 puts it in the set; freeing 4 then drops nextId_ to 4, finds 3
  // and drops it to 3.
  if (id == nextId_ - 1) {
    --nextId_;
    while (!freedIds_.empty() && *freedIds_.rbegin() == nextId_ - 1) {
      freedIds_.erase(std::prev(freedIds_.end()));
      --nextId_;
    }
  } else {
    freedIds_.insert(id);
  }
}

int32_t SoundSystem::Insert(std::unique_ptr<SoundEmitter> e) {
  int32_t id = TakeId();
  if (id < 0) {
    std::fputs("No free emitter id is left\n", stderr);
    return -1;
  }
  // slots_ grows only up to the new id and never shrinks; freed slots are emptied, not removed.
  if (size_t(id) >= slots_.size()) slots_.resize(size_t(id) + 1);
  slots_[size_t(id)] = std::move(e);
  return id;
}

WavBuffer* SoundSystem::AcquireWav(const std::string& name) {
  // A cached name shares one OpenAL buffer across emitters, and uses counts the holders; the key
  // is the name as given, so two spellings of one file load it twice.
  auto it = bufferCache_.find(name);
  if (it != bufferCache_.end()) {
    ++it->second->uses;
    return it->second.get();
  }
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(name, bytes)) {
    std::fprintf(stderr, "WAV load error: Could not find file - %s\n", name.c_str());
    return nullptr;
  }
  WavInfo info;
  std::string error = ParseWav(bytes, info);
  // alBufferData takes an ALsizei, so a data chunk above INT_MAX is refused before any buffer is
  // made.
  if (error.empty() && info.dataSize > size_t(INT_MAX)) {
    error = "WAV load error: AL error in alBufferData (programmer error)\n";
  }
  ALuint buffer = 0;
  if (error.empty()) {
    // Clears any earlier error so that the check below sees only the error from alGenBuffers.
    alGetError();
    alGenBuffers(1, &buffer);
    if (alGetError() != AL_NO_ERROR) {
      buffer = 0;
      error = "WAV load error: AL error in alBufferData (programmer error)\n";
    }
  }
  if (error.empty()) {
    alBufferData(buffer, WavFormat(info), bytes.data() + info.dataOffset,
                 ALsizei(info.dataSize), ALsizei(info.sampleRate));
    if (alGetError() != AL_NO_ERROR) {
      alDeleteBuffers(1, &buffer);
      error = "WAV load error: AL error in alBufferData (programmer error)\n";
    }
  }
  if (!error.empty()) {
    // Each error text ends in a newline, so the file name prints on a line of its own.
    std::fprintf(stderr, "%sWAV file: %s\n", error.c_str(), name.c_str());
    return nullptr;
  }
  auto entry = std::make_unique<WavBuffer>();
  entry->name = name;
  entry->buffer = buffer;
  entry->uses = 1;
  WavBuffer* result = entry.get();
  bufferCache_.emplace(name, std::move(entry));
  return result;
}

void SoundSystem::ReleaseWav(WavBuffer* wav) {
  // At zero uses the buffer is deleted; the name is copied first because erasing destroys the
  // WavBuffer that owns it.
  if (--wav->uses > 0) return;
  alDeleteBuffers(1, &wav->buffer);
  std::string name = wav->name;
  bufferCache_.erase(name);
}

bool SoundSystem::Prepare(const std::string& name, Loaded& out) {
  // The extension is the text after the last dot, lower-cased in ASCII ("Music.OGG" gives "ogg");
  // a name with no dot is compared whole, so an empty name fails.
  size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? name : name.substr(dot + 1);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  bool wav = ext == "wav";
  if (!wav && ext != "ogg") {
    std::fprintf(stderr, "Unknown file format - file cannot be loaded - %s\n", name.c_str());
    return false;
  }
  alGetError();
  // The source is made before the data, so a failed load has only the source to delete.
  alGenSources(1, &out.source);
  if (alGetError() != AL_NO_ERROR) {
    out.source = 0;
    std::fprintf(stderr, "No sound source is left to play %s\n", name.c_str());
    return false;
  }
  if (wav) {
    out.wav = AcquireWav(name);
  } else {
    out.stream = OggStream::Open(name);
  }
  if (!out.wav && !out.stream) {
    alDeleteSources(1, &out.source);
    out.source = 0;
    return false;
  }
  return true;
}

// Undoes a Prepare that was never installed, including the WAV reference it took.
void SoundSystem::Discard(Loaded& l) {
  if (l.source) alDeleteSources(1, &l.source);
  if (l.wav) ReleaseWav(l.wav);
  l.stream.reset();
  l = Loaded{};
}

void SoundSystem::Install(SoundEmitter& e, const std::string& name, Loaded& l) {
  // Installing onto a loaded emitter releases its old source and data first, which also takes it
  // off the fade list.
  if (e.loaded) Release(e);
  e.fileName = name;
  e.source = l.source;
  // Volume, mask, looping and the playing flag reset, but pitch is kept.
  e.volume = 1.0f;
  e.typeMask = 0;
  e.looping = false;
  e.playing = false;
  if (l.wav) {
    e.wav = l.wav;
    // A WAV buffer is attached to the source whole; a stream instead joins streaming_, so the
    // thread queues buffers for it.
    alSourcei(e.source, AL_BUFFER, ALint(e.wav->buffer));
  } else {
    e.stream = std::move(l.stream);
    streaming_.push_back(&e);
  }
  e.loaded = true;
  emitters_.push_back(&e);
  l = Loaded{};
}

void SoundSystem::Release(SoundEmitter& e) {
  if (!e.loaded) return;
  // The source goes first: it lets go of the buffers queued or attached to it.
  alDeleteSources(1, &e.source);
  e.source = 0;
  // Taking the emitter off the lists stops the worker and SetGroupVolume from touching it once its
  // source is gone.
  if (e.stream) {
    e.stream.reset();
    Erase(streaming_, &e);
  }
  if (e.wav) {
    ReleaseWav(e.wav);
    e.wav = nullptr;
  }
  Erase(emitters_, &e);
  if (e.fading) {
    Erase(fades_, &e);
    e.fading = false;
  }
  e.loaded = false;
  e.playing = false;
}

int32_t SoundSystem::Create(const char* fileName) {
  std::string name = fileName ? fileName : "";
  Loaded l;
  if (!Prepare(name, l)) return -1;
  auto emitter = std::make_unique<SoundEmitter>();
  SoundEmitter* e = emitter.get();
  // The emitter is made before the id is taken, so a failed id leaves only Prepare's work to undo.
  int32_t id = Insert(std::move(emitter));
  if (id < 0) {
    Discard(l);
    return -1;
  }
  Install(*e, name, l);
  return id;
}

bool SoundSystem::Destroy(double id) {
  SoundEmitter* e = Find(id);
  if (!e) return false;
  // Find has already checked the range, so this truncation names the same slot it found.
  int32_t index = int32_t(id);
  Release(*e);
  // The slot is emptied only after Release, which still needs the emitter; then the id goes back
  // to the pool.
  slots_[size_t(index)].reset();
  GiveBackId(index);
  return true;
}

namespace {

uint32_t ToMask(double v) {
  // Truncates through int64 and keeps the low 32 bits; NaN and huge values give 0.
  if (!(v > -9.2e18 && v < 9.2e18)) return 0;
  return uint32_t(uint64_t(int64_t(v)));
}

}  // namespace

int32_t SoundSystem::TrackPlay(double id, const char* fileName, double loop, double typeMask) {
  std::string name = fileName ? fileName : "";
  Loaded l;
  if (!Prepare(name, l)) return -1;
  SoundEmitter* e = Find(id);
  int32_t used = 0;
  if (e) {
    used = int32_t(id);
  } else {
    auto emitter = std::make_unique<SoundEmitter>();
    e = emitter.get();
    used = Insert(std::move(emitter));
    if (used < 0) {
      Discard(l);
      return -1;
    }
  }
  Install(*e, name, l);
  MakeRelative(*e);
  // Any magnitude of 1 or more loops and NaN does not: 0.9 gives false, -1 gives true.
  e->looping = (loop > -1.0 && loop < 1.0) ? false : !std::isnan(loop);
  // OpenAL looping is set only for WAV sources; a stream loops through its decoder.
  alSourcei(e->source, AL_LOOPING, (e->wav && e->looping) ? AL_TRUE : AL_FALSE);
  e->typeMask = ToMask(typeMask);
  ApplyGain(*e);
  ApplyPitch(*e);
  // A stream needs buffers queued before alSourcePlay, and its playing flag lets Refill restart it
  // if it runs dry.
  if (e->stream) {
    e->stream->Prime(e->source, e->looping, decodeArea_.data());
    e->playing = true;
  }
  alSourcePlay(e->source);
  return used;
}

bool SoundSystem::SetGroupVolume(double group, double volume, bool apply) {
  // The negated range test also rejects NaN; -0.5 truncates to group 0.
  if (!(group > -1.0 && group < double(kGroupCount))) return false;
  int g = int(group);
  float v = float(volume);
  groupVolume_[g] = v;
  if (!apply) return true;
  // Group 0 is the master volume, applied once through the listener gain rather than per source.
  if (g == 0) {
    alListenerf(AL_GAIN, v);
    return true;
  }
  // Group g matches mask bit g-1: group 1 is bit 0, group 3 is bit 2.
  uint32_t bit = 1u << (g - 1);
  for (SoundEmitter* e : emitters_) {
    if (e->typeMask & bit) ApplyGain(*e);
  }
  return true;
}

void SoundSystem::ApplyGain(SoundEmitter& e) {
  float gain = e.volume;
  // Each set bit b multiplies by groupVolume_[b+1]; mask 5 with volume 0.8 and groups 1 and 3 at
  // 0.5 gives 0.8 * 0.5 * 0.5 = 0.2.
  for (uint32_t m = e.typeMask; m; m &= m - 1) gain *= groupVolume_[std::countr_zero(m) + 1];
  alSourcef(e.source, AL_GAIN, gain);
}

void SoundSystem::ApplyPitch(SoundEmitter& e) {
  float pitch = e.pitch;
  for (uint32_t m = e.typeMask; m; m &= m - 1) pitch *= groupPitch_[std::countr_zero(m) + 1];
  // Unlike gain, the master entry 0 goes into every source's pitch, since the listener has no
  // pitch of its own.
  pitch *= groupPitch_[0];
  alSourcef(e.source, AL_PITCH, pitch);
}

void SoundSystem::StartFade(SoundEmitter& e, float target, float seconds) {
  if (std::isnan(seconds)) seconds = 0.0f;  // a fade that could never end
  if (!e.fading) {
    fades_.push_back(&e);
    e.fading = true;
  }
  // A fade restarted midway starts from the current, partly faded volume.
  e.fadeStart = e.volume;
  e.fadeTarget = target;
  e.fadeElapsed = 0.0f;
  e.fadeDuration = seconds;
}

void SoundSystem::Restart(SoundEmitter& e, bool play) {
  // Dropping the queue before priming throws away buffers decoded from the old position.
  e.stream->Drop(e.source);
  e.stream->Prime(e.source, e.looping, decodeArea_.data());
  if (play) {
    alSourcePlay(e.source);
  } else {
    alSourceRewind(e.source);  // waits at the new position for the next play
  }
}

void SoundSystem::Play(SoundEmitter& e) {
  if (!e.stream) {
    alSourcePlay(e.source);
    return;
  }
  ALint state = 0;
  alGetSourcei(e.source, AL_SOURCE_STATE, &state);
  if (state == AL_PAUSED || (state == AL_INITIAL && e.stream->HasQueued())) {
    // Paused, or waiting with fresh buffers at a position set while not playing.
    alSourcePlay(e.source);
  } else if (state != AL_PLAYING) {
    // A stream that played to its end starts again from the beginning.
    if (e.stream->AtEnd()) e.stream->SeekStart();
    Restart(e, true);
  }
  // The flag is set even when already playing; Refill uses it to restart a stream that ran dry.
  e.playing = true;
}

void SoundSystem::Pause(SoundEmitter& e) {
  alSourcePause(e.source);
  e.playing = false;
}

void SoundSystem::Stop(SoundEmitter& e) {
  // For a WAV emitter only the source stops; IsPlaying reads its source state rather than the
  // flag.
  alSourceStop(e.source);
  if (e.stream) {
    e.stream->Drop(e.source);
    // Stopping a stream also rewinds its decoder, so the next Play starts from the beginning.
    e.stream->SeekStart();
    e.playing = false;
  }
}

void SoundSystem::Rewind(SoundEmitter& e) {
  if (!e.stream) {
    alSourceRewind(e.source);
    return;
  }
  // The queued buffers hold samples from the old position: they are replaced, and a
  // playing stream goes on from the start.
  e.stream->SeekStart();
  Restart(e, e.playing);
}

bool SoundSystem::IsPlaying(SoundEmitter& e) {
  if (e.stream) return e.playing;
  ALint state = 0;
  alGetSourcei(e.source, AL_SOURCE_STATE, &state);
  return state == AL_PLAYING;
}

bool SoundSystem::SetPlayOffset(SoundEmitter& e, double seconds) {
  // Negative, infinite and NaN offsets are refused before they reach the decoder or OpenAL.
  if (!std::isfinite(seconds) || seconds < 0.0) return false;
  if (e.stream) {
    if (!e.stream->SeekSeconds(seconds)) return false;
    // The stream waits at the new position unless it was meant to be playing; a later Play starts
    // from there.
    Restart(e, e.playing);
    return true;
  }
  alGetError();
  // An error from OpenAL, such as an offset it rejects, becomes the false answer.
  alSourcef(e.source, AL_SEC_OFFSET, float(seconds));
  return alGetError() == AL_NO_ERROR;
}

double SoundSystem::GetPlayOffset(SoundEmitter& e) {
  if (e.stream) return e.stream->Position(e.source);
  ALfloat offset = 0.0f;
  alGetSourcef(e.source, AL_SEC_OFFSET, &offset);
  return offset;
}

void SoundSystem::SetLooping(SoundEmitter& e, bool looping) {
  e.looping = looping;
  // A stream loops by rewinding its decoder, never by looping its queue.
  alSourcei(e.source, AL_LOOPING, (!e.stream && looping) ? AL_TRUE : AL_FALSE);
}

void SoundSystem::MakeRelative(SoundEmitter& e) {
  // Zero rolloff and a listener-relative position at the origin play the source at full level,
  // centred on the listener.
  alSourcef(e.source, AL_ROLLOFF_FACTOR, 0.0f);
  alSourcei(e.source, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(e.source, AL_POSITION, 0.0f, 0.0f, 0.0f);
}

}  // namespace fna
