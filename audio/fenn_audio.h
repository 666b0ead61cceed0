// FennAudio: the C interface a game binds at run time.
//
// Every export uses the C calling convention, takes reals as double and file names as
// zero-terminated 8-bit strings, and returns a double. Emitter ids are small integers
// passed as reals (truncated toward zero). See docs/audio.md for how a game uses them.
#ifndef FENN_AUDIO_H
#define FENN_AUDIO_H

#if defined(FNA_BUILDING)
#define FNA_API extern "C" __attribute__((visibility("default")))
#elif defined(__cplusplus)
#define FNA_API extern "C"
#else
#define FNA_API
#endif

FNA_API double fna_Init(void);
FNA_API double fna_Free(void);
FNA_API double fna_SetListenerPosition(double x, double y, double z);
FNA_API double fna_SetListenerDirection(double atX, double atY, double atZ, double upX,
                                        double upY, double upZ);
FNA_API double fna_SetGroupVolume(double group, double volume);
FNA_API double fna_GetGroupVolume(void);
FNA_API double fna_CreateEmitter(const char* fileName);
FNA_API double fna_DestroyEmitter(double id);
FNA_API double fna_Play(double id);
FNA_API double fna_Pause(double id);
FNA_API double fna_Stop(double id);
FNA_API double fna_Rewind(double id);
FNA_API double fna_IsPlaying(double id);
FNA_API double fna_SetVolume(double id, double volume);
FNA_API double fna_GetVolume(double id);
FNA_API double fna_FadeVolume(double id, double target, double seconds);
FNA_API double fna_SetType(double id, double typeMask);
FNA_API double fna_GetType(double id);
FNA_API double fna_SetLooping(double id, double loop);
FNA_API double fna_SetPanning(double id, double pan);
FNA_API double fna_SetPitch(double id, double pitch);
FNA_API double fna_SetPlayOffset(double id, double seconds);
FNA_API double fna_GetPlayOffset(double id);
FNA_API double fna_Set3DMode(double id, double on);
FNA_API double fna_SetDistFactor(double id, double factor);
FNA_API double fna_SetPosition(double id, double x, double y, double z);
FNA_API double fna_TrackPlay(double id, const char* fileName, double loop, double typeMask);

#endif
