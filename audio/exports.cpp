// The 27 exports. Each one converts its arguments, holds the library lock for its whole
// body and runs with the library's OpenAL context current on the calling thread. No
// exception leaves an export: the host calls them through a plain C interface.
#include <cmath>
#include <cstdio>
#include <new>

#include "fenn_audio.h"
#include "sound_system.h"

namespace {

using fna::SoundEmitter;
using fna::System;

// Maps each C export onto the process-wide sound system. Guarded turns any thrown exception into a
// fixed failure value after writing a line to the error output. Call holds the library mutex for
// its whole lifetime and, while a device is active, makes the library's context current on the
// calling thread, restoring the thread's previous context when it is destroyed. WithSystem layers
// these two so a body runs only with the lock held and a device open. WithEmitter also resolves
// the id through Find. Emitter changes go through SoundSystem methods so that group volumes and
// pitches are folded in.
class Call {
 public:
  // The lock is taken in the member initializer, before Active is read, so the check and the
  // context swap cannot race with Init or Shutdown; previous_ keeps whatever context this thread
  // had before.
  Call() : lock_(System().Mutex()) {
    if (System().Active()) {
      previous_ = System().SwapThreadContext(System().Context());
      swapped_ = true;
    }
  }
  // Members are destroyed after this body, so the thread's former context is restored while the
  // lock is still held; without the thread-local extension SwapThreadContext does nothing either
  // way.
  ~Call() {
    if (swapped_) System().SwapThreadContext(previous_);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  // True only when the system was active at construction; the exports read it as meaning that a
  // device exists.
  bool Active() const { return swapped_; }

 private:
  std::unique_lock<std::mutex> lock_;
  ALCcontext* previous_ = nullptr;
  bool swapped_ = false;
};

// Together with noexcept, the catch-all makes every exception, allocation failure included, come
// back as `failure`; on success the body's own value passes through unchanged.
template <class F>
double Guarded(double failure, F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    std::fputs("Failed to allocate data\n", stderr);
  } catch (...) {
    std::fputs("FennAudio: unexpected internal failure\n", stderr);
  }
  return failure;
}

// Runs `body` on a live emitter; 0 for an invalid id or while there is no sound device.
template <class F>
double WithEmitter(double id, F&& body) noexcept {
  // The Call lives inside the guarded lambda, so the lock and the context are given back even when
  // the body throws.
  return Guarded(0.0, [&]() -> double {
    Call call;
    if (!call.Active()) return 0.0;
    SoundEmitter* e = System().Find(id);
    // Find gives null for ids out of range or naming an emptied slot; a fractional id truncates,
    // so 2.7 resolves to slot 2.
    return e ? body(*e) : 0.0;
  });
}

// Runs `body` with the lock held while the library has a sound device; `inactive` else.
template <class F>
double WithSystem(double inactive, F&& body) noexcept {
  return Guarded(inactive, [&]() -> double {
    Call call;
    if (!call.Active()) return inactive;
    return body();
  });
}

}  // namespace

// Answers 1 even when no device opened: Init only logs its failures and carries on without sound.
FNA_API double fna_Init(void) {
  return Guarded(1.0, [] {
    System().Init();
    return 1.0;
  });
}

FNA_API double fna_Free(void) {
  return Guarded(1.0, [] {
    System().Shutdown();
    return 1.0;
  });
}

// The listener and group exports answer 1 whether or not a sound device is open; without
// one there is nothing to send to OpenAL (a group volume is still stored).
FNA_API double fna_SetListenerPosition(double x, double y, double z) {
  return Guarded(1.0, [&] {
    Call call;
    // Without a device the position is dropped, not stored for later.
    if (call.Active()) alListener3f(AL_POSITION, float(x), float(y), float(z));
    return 1.0;
  });
}

FNA_API double fna_SetListenerDirection(double atX, double atY, double atZ, double upX,
                                        double upY, double upZ) {
  return Guarded(1.0, [&] {
    Call call;
    // AL_ORIENTATION takes the "at" vector followed by the "up" vector, six floats in all.
    const ALfloat values[6] = {float(atX), float(atY), float(atZ),
                               float(upX), float(upY), float(upZ)};
    if (call.Active()) alListenerfv(AL_ORIENTATION, values);
    return 1.0;
  });
}

FNA_API double fna_SetGroupVolume(double group, double volume) {
  return Guarded(0.0, [&] {
    Call call;
    // The volume is stored even without a device (apply is false), so later ApplyGain calls use
    // it; a group out of range answers 0.
    return System().SetGroupVolume(group, volume, call.Active()) ? 1.0 : 0.0;
  });
}

// Takes no group and reads no stored volume; its only effect is waiting for the lock and giving it
// back.
FNA_API double fna_GetGroupVolume(void) {
  return Guarded(1.0, [] {
    Call call;  // takes and gives back the lock
    return 1.0;
  });
}

FNA_API double fna_CreateEmitter(const char* fileName) {
  // -1 without a device, when the file cannot be prepared or when ids run out; otherwise the new
  // id.
  return WithSystem(-1.0, [&] { return double(System().Create(fileName)); });
}

FNA_API double fna_DestroyEmitter(double id) {
  return WithSystem(0.0, [&] { return System().Destroy(id) ? 1.0 : 0.0; });
}

FNA_API double fna_Play(double id) {
  return WithEmitter(id, [](SoundEmitter& e) {
    System().Play(e);
    return 1.0;
  });
}

FNA_API double fna_Pause(double id) {
  return WithEmitter(id, [](SoundEmitter& e) {
    System().Pause(e);
    return 1.0;
  });
}

FNA_API double fna_Stop(double id) {
  return WithEmitter(id, [](SoundEmitter& e) {
    System().Stop(e);
    return 1.0;
  });
}

FNA_API double fna_Rewind(double id) {
  return WithEmitter(id, [](SoundEmitter& e) {
    System().Rewind(e);
    return 1.0;
  });
}

FNA_API double fna_IsPlaying(double id) {
  // For a stream this reports the intended playing flag rather than the source state, so a stream
  // waiting to be refilled still counts as playing.
  return WithEmitter(id, [](SoundEmitter& e) { return System().IsPlaying(e) ? 1.0 : 0.0; });
}

FNA_API double fna_SetVolume(double id, double volume) {
  return WithEmitter(id, [&](SoundEmitter& e) {
    // The raw volume is stored and ApplyGain multiplies in the groups; a running fade overwrites
    // it on the next tick.
    e.volume = float(volume);
    System().ApplyGain(e);
    return 1.0;
  });
}

FNA_API double fna_GetVolume(double id) {
  // Returns the stored, unscaled volume, which mid-fade is whatever the last tick set.
  return WithEmitter(id, [](SoundEmitter& e) { return double(e.volume); });
}

FNA_API double fna_FadeVolume(double id, double target, double seconds) {
  return WithEmitter(id, [&](SoundEmitter& e) {
    System().StartFade(e, float(target), float(seconds));
    return 1.0;
  });
}

FNA_API double fna_SetType(double id, double typeMask) {
  return WithEmitter(id, [&](SoundEmitter& e) {
    // The double is truncated through int64 and only its low 32 bits are kept: 5.9 becomes mask 5
    // (groups 1 and 3), -1 becomes all bits set, and NaN or huge values become 0.
    e.typeMask = (typeMask > -9.2e18 && typeMask < 9.2e18)
                     ? uint32_t(uint64_t(int64_t(typeMask)))
                     : 0u;
    // Both gain and pitch depend on the mask, so both are reapplied.
    System().ApplyGain(e);
    System().ApplyPitch(e);
    return 1.0;
  });
}

FNA_API double fna_GetType(double id) {
  return WithEmitter(id, [](SoundEmitter& e) { return double(e.typeMask); });
}

FNA_API double fna_SetLooping(double id, double loop) {
  return WithEmitter(id, [&](SoundEmitter& e) {
    System().SetLooping(e, loop != 0.0);
    return 1.0;
  });
}

FNA_API double fna_SetPanning(double id, double pan) {
  return WithEmitter(id, [&](SoundEmitter& e) {
    // Panning makes the source listener-relative with no rolloff, which undoes 3D mode.
    System().MakeRelative(e);
    float p = float(pan);
    if (p < -1.0f) p = -1.0f;
    if (p > 1.0f) p = 1.0f;
    // The pan becomes an angle in the x-z plane: 0 gives (0,0,1), 0.5 gives (1,0,0), -0.5 gives
    // (-1,0,0), and both 1 and -1 give about (0,0,-1).
    float a = p * 3.1415927f;
    alSource3f(e.source, AL_POSITION, std::sin(a), 0.0f, std::cos(a));
    return 1.0;
  });
}

FNA_API double fna_SetPitch(double id, double pitch) {
  return WithEmitter(id, [&](SoundEmitter& e) {
    e.pitch = float(pitch);
    System().ApplyPitch(e);
    return 1.0;
  });
}

FNA_API double fna_SetPlayOffset(double id, double seconds) {
  return WithEmitter(id, [&](SoundEmitter& e) {
    // 0 for a negative, infinite or NaN offset, or for one that the stream or OpenAL rejects.
    return System().SetPlayOffset(e, seconds) ? 1.0 : 0.0;
  });
}

FNA_API double fna_GetPlayOffset(double id) {
  // For a stream the position is worked out from the queued buffers rather than read from OpenAL
  // directly.
  return WithEmitter(id, [](SoundEmitter& e) { return System().GetPlayOffset(e); });
}

FNA_API double fna_Set3DMode(double id, double on) {
  return WithEmitter(id, [&](SoundEmitter& e) {
    // Turning 3D on restores rolloff 1 and world-space positioning but keeps the source's current
    // position, which MakeRelative may have left at the origin.
    if (on != 0.0) {
      alSourcef(e.source, AL_ROLLOFF_FACTOR, 1.0f);
      alSourcei(e.source, AL_SOURCE_RELATIVE, AL_FALSE);
    } else {
      System().MakeRelative(e);
    }
    return 1.0;
  });
}

FNA_API double fna_SetDistFactor(double id, double factor) {
  return WithEmitter(id, [&](SoundEmitter& e) {
    alSourcef(e.source, AL_ROLLOFF_FACTOR, float(factor));
    return 1.0;
  });
}

FNA_API double fna_SetPosition(double id, double x, double y, double z) {
  return WithEmitter(id, [&](SoundEmitter& e) {
    // The coordinates are read in listener space or in world space, depending on whether the
    // source was last made relative.
    alSource3f(e.source, AL_POSITION, float(x), float(y), float(z));
    return 1.0;
  });
}

FNA_API double fna_TrackPlay(double id, const char* fileName, double loop, double typeMask) {
  return WithSystem(-1.0, [&] {
    // A valid existing id is reused, with its previous sound released; otherwise a new id is
    // taken, so the answer may differ from the id passed in.
    return double(System().TrackPlay(id, fileName, loop, typeMask));
  });
}
