/*
 * Plays sound through OpenAL on a real sound card or on a loopback device that the caller drives.
 * WAV files load as segments held in buffers, and MIDI files load as bytes that are synthesised
 * each time they play. A sound plays as a voice on a path, and the path holds its volume fade,
 * pan, 3D placement and effect chain. Media and MIDI voices stream through a worker thread that
 * refills each stream's queued buffers. All state sits in the one global device `g`, which
 * OpenSoundDevice creates. AdvanceSound should run once per frame: it steps fades, renders the
 * loopback mix after the worker has topped streams up, and deletes voices that have finished.
 */
#include "platform/sound_device.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio_decoders.h"

namespace kv::platform {
namespace {

#ifndef AL_EFFECTSLOT_TARGET_SOFT
// Defined here when the headers lack it, so that the slot chaining in SetPathEffects still
// compiles.
#define AL_EFFECTSLOT_TARGET_SOFT 0x199C
#endif

// The buffers each stream cycles through: the worker refills whichever ones the source has already
// played.
constexpr int kStreamBuffers = 4;
constexpr int kStreamFrames = 4096;     // per buffer: about 93 ms
// An advance of 5000 frames, for example, renders as 2048, 2048 and 904, and the worker tops up
// the streams before each of those renders.
constexpr int kLoopbackChunk = 2048;    // the loopback mix renders at most this much between top-ups
// Requested as the number of auxiliary sends, one for each flag in the chain.
constexpr int kEffectCount = 9;

// The chain order of the effect flags.
constexpr int32_t kChainFlags[kEffectCount] = {1, 2, 4, 8, 64, 16, 32, 128, 256};

// Converts hundredths of a decibel to linear amplitude: -600 gives 10^-0.3 ≈ 0.501, and 0 gives 1.
double MbToGain(double mb) { return std::pow(10.0, mb / 2000.0); }

// Any count other than 1 is taken as 16-bit stereo.
ALenum FormatOf(int channels) { return channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16; }

// ---- records ----

struct Stream {
  // Guards every field except `playing`, which is atomic so that VoiceFinished and MediaIsPlaying
  // can read it without the lock.
  std::mutex m;
  std::unique_ptr<AudioDecoder> decoder;
  ALuint source = 0;
  ALuint buffers[kStreamBuffers] = {};
  int queued_frames[kStreamBuffers] = {};
  // Buffers that are not on the source's queue: FillStream takes buffers from the back and returns
  // the ones the source has played.
  std::vector<ALuint> free_buffers;
  // Interleaved stereo, one buffer's worth; mono data is widened to stereo in place.
  std::vector<int16_t> scratch;
  bool loop = false;
  bool wanted = false;       // asked to play
  bool exhausted = false;    // the decoder has given everything up to the end
  // Cleared by the worker once the decoder is exhausted and the source has stopped, and cleared by
  // ResetStream.
  std::atomic<bool> playing{false};
  int64_t next_frame = 0;    // the decoder's position
  int64_t end_frame = -1;    // stop before this frame; -1 the end
  int64_t queue_start = 0;   // media frame of the first queued sample
  std::vector<int64_t> queue_origin;  // media frame of each queued buffer, oldest first
  // The last tempo handed to the decoder, compared with the device's tempo on each fill.
  float tempo = 1.0f;
};

// A sound playing: a segment's sample data on two sources placed hard left and hard right,
// whose gains give the pan exactly as a pan of hundredths of a decibel on each side does;
// a 3D voice has one spatialised source, a MIDI voice one stereo stream.
struct Voice {
  // The left side of a flat voice, the only source of a 3D voice, or the stream's own source for
  // MIDI; a non-zero `right` is what selects the two-source handling everywhere.
  ALuint source = 0;
  ALuint right = 0;
  int32_t segment = -1;
  int32_t path = -1;
  std::shared_ptr<Stream> stream;  // MIDI segments
};

// A loaded sound: sample buffers for WAV, or shared MIDI bytes that each play decodes afresh.
struct Segment {
  bool used = false;
  ALuint buffer = 0;             // decoded sample data as it came, for 3D paths
  ALuint left = 0, right = 0;    // each side alone (both the same for one channel)
  int channels = 1;
  std::shared_ptr<const std::vector<uint8_t>> midi;  // MIDI bytes, synthesised per play
};

// One effect in a path's chain: its flag selects the effect type and the layout of its parameter
// record, and the slot holds the configured effect.
struct EffectUnit {
  int32_t flag = 0;
  ALuint slot = 0;
  ALuint effect = 0;
};

// Settings shared by every voice that carries this path's index; each setter reapplies them to
// those voices.
struct Path {
  bool used = false;
  bool three_d = false;
  // AdvanceSound moves volume_mb linearly toward target_mb while fade_left runs down.
  double volume_mb = 0, target_mb = 0, fade_left = 0;  // fade_left in seconds
  int32_t pan = 0;
  std::vector<EffectUnit> chain;
  bool inline_effect = false;  // the chain holds an effect that replaces the dry signal
  float position[3] = {0, 0, 0}, velocity[3] = {0, 0, 0};
  float min_distance = 1, max_distance = 1e9f;
  float cone_dir[3] = {0, 0, 1};
  // Angles are in degrees; 360 for both means the sound is heard the same in every direction.
  int32_t cone_in = 360, cone_out = 360, cone_outside_mb = 0;
};

// A stream opened from a file or a decoder; `length` is -1 when the decoder cannot tell it.
struct Media {
  bool used = false;
  std::shared_ptr<Stream> stream;
  int64_t length = -1;  // frames
  int rate = kMixRate;
  // PlayMedia resumes from here when it is given no start and the stream is not playing.
  int64_t position = 0;  // frames, while not playing
};

struct Device {
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  // Loopback means AdvanceSound pulls the mix itself instead of a sound card playing it.
  bool loopback = false;
  bool efx = false;
  // Effect slots can feed one another, so a whole chain needs only one send per source.
  bool chained_slots = false;
  int max_sends = 0;
  int resampler = -1;  // the library's resampler for sources, -1 its default
  // A near-silent low-pass filter put on the direct path of voices whose chain replaces the dry
  // signal.
  ALuint mute_filter = 0;
  // A WAV file that receives every chunk the loopback renders.
  SNDFILE* record = nullptr;
  // Fractional frames carried from one AdvanceSound call to the next.
  double pending_frames = 0;
  int64_t mixed = 0;
  int32_t master_mb = 0;
  double player_volume = 1.0;
  float tempo = 1.0f;
  std::vector<Segment> segments;
  std::vector<Path> paths;
  std::vector<Voice> voices;
  std::vector<Media> media;
  // The segment last played as primary; playing another primary segment stops it.
  int32_t primary = -1;
  std::vector<int16_t> mix;

  // the worker
  std::mutex list_mutex;
  // Every live stream, which the worker fills; guarded by list_mutex.
  std::vector<std::shared_ptr<Stream>> streams;
  std::thread worker;
  std::mutex kick_mutex;
  std::condition_variable kick_cv, done_cv;
  // Tickets: `kicks` counts wake requests, and `done` is the kick count seen at the start of the
  // worker's last finished pass.
  uint64_t kicks = 0, done = 0;
  bool stop = false;
};

// The single open device, or null when none is open.
Device* g = nullptr;

// A source with the device's resampler: sounds made at other rates than the mix keep
// their highs clean instead of folding them back.
ALuint NewSource() {
  ALuint source = 0;
  alGenSources(1, &source);
  // The resampler is set only when OpenSoundDevice found one; otherwise the library's default
  // applies.
  if (g && g->resampler >= 0) alSourcei(source, AL_SOURCE_RESAMPLER_SOFT, g->resampler);
  return source;
}

// Returns null for negative, out-of-range or freed ids, so callers need only a single check.
template <class T>
T* Get(std::vector<T>& v, int32_t id) {
  return g && id >= 0 && size_t(id) < v.size() && v[size_t(id)].used ? &v[size_t(id)] : nullptr;
}

// Reuses the lowest freed slot after resetting it, or else appends one. Appending can move the
// elements, so a pointer taken earlier with Get into the same vector must not be kept across this
// call.
template <class T>
int32_t TakeSlot(std::vector<T>& v) {
  for (size_t i = 0; i < v.size(); ++i)
    if (!v[i].used) {
      v[i] = T{};
      v[i].used = true;
      return int32_t(i);
    }
  v.emplace_back();
  v.back().used = true;
  return int32_t(v.size() - 1);
}

// ---- streams: filled by the worker ----

// Tops up one stream's queue; the stream's lock is held.
void FillStream(Stream& s) {
  // A stream that is not wanted, or whose decoder is gone, gets nothing.
  if (!s.wanted || !s.decoder) return;
  // Tempo changes reach the decoder here on the worker thread, at the stream's next fill.
  if (s.tempo != g->tempo) {
    s.tempo = g->tempo;
    s.decoder->SetTempo(s.tempo);
  }
  ALint processed = 0;
  alGetSourcei(s.source, AL_BUFFERS_PROCESSED, &processed);
  // The played buffers come off the queue in order, so dropping the front origin each time keeps
  // the front equal to the origin of the buffer now playing.
  while (processed-- > 0) {
    ALuint b = 0;
    alSourceUnqueueBuffers(s.source, 1, &b);
    s.free_buffers.push_back(b);
    if (!s.queue_origin.empty()) s.queue_origin.erase(s.queue_origin.begin());
  }
  const int channels = s.decoder->channels();
  s.scratch.resize(size_t(kStreamFrames) * 2);
  int added = 0;
  while (!s.free_buffers.empty() && !s.exhausted) {
    int want = kStreamFrames;
    // An end limit shortens the read: with next_frame 10000 and end_frame 12000, want is 2000; at
    // the end, want is 0 and nothing is read.
    if (s.end_frame >= 0) want = int(std::min<int64_t>(want, s.end_frame - s.next_frame));
    int got = want > 0 ? s.decoder->Read(s.scratch.data(), want) : 0;
    if (got <= 0) {
      // Loops by hand when the decoder has no loop of its own. The next_frame > 0 test stops an
      // endless rewind on a decoder that yields nothing.
      if (s.loop && s.next_frame > 0 && s.decoder->Seek(0)) {
        s.next_frame = 0;
        continue;
      }
      s.exhausted = true;
      break;
    }
    // Runs backwards because sample i moves to 2i and 2i+1, which are never below i, so no sample
    // is overwritten before it is copied.
    if (channels == 1)  // one channel is heard on both sides
      for (int i = got - 1; i >= 0; --i) s.scratch[size_t(i) * 2] = s.scratch[size_t(i) * 2 + 1] = s.scratch[size_t(i)];
    ALuint b = s.free_buffers.back();
    s.free_buffers.pop_back();
    // got × 4 bytes: two channels of two bytes each.
    alBufferData(b, AL_FORMAT_STEREO16, s.scratch.data(), ALsizei(got * 4), ALsizei(s.decoder->rate()));
    alSourceQueueBuffers(s.source, 1, &b);
    s.queue_origin.push_back(s.next_frame);
    s.next_frame += got;
    ++added;
  }
  ALint state = 0, queued = 0;
  alGetSourcei(s.source, AL_SOURCE_STATE, &state);
  alGetSourcei(s.source, AL_BUFFERS_QUEUED, &queued);
  // A stopped source has played all it had (its buffers were taken back above): the new
  // ones go on after an underrun. With nothing new and nothing left, the stream is over.
  if ((state == AL_INITIAL && queued > 0) || (state == AL_STOPPED && added > 0)) {
    alSourcePlay(s.source);
  } else if (state != AL_PLAYING && s.exhausted) {
    // The stream counts as over only when the decoder is exhausted and the source is no longer
    // playing its last buffers.
    s.playing = false;
  }
}

// Copies the list under list_mutex so that streams can be added or dropped during a pass, and the
// shared pointers keep each stream alive until its fill is done.
void FillAll() {
  std::vector<std::shared_ptr<Stream>> list;
  {
    std::lock_guard<std::mutex> lock(g->list_mutex);
    list = g->streams;
  }
  for (auto& s : list) {
    std::lock_guard<std::mutex> lock(s->m);
    FillStream(*s);
  }
}

// The worker records the kick count before each pass and publishes it as `done` afterwards. In
// loopback mode it sleeps until the next kick; with a sound card it also wakes every 10 ms so that
// playing streams never run dry.
void WorkerLoop() {
  std::unique_lock<std::mutex> lock(g->kick_mutex);
  while (!g->stop) {
    uint64_t seen = g->kicks;
    lock.unlock();
    FillAll();
    lock.lock();
    g->done = seen;
    g->done_cv.notify_all();
    // A kick that arrived during the pass starts the next pass at once.
    if (g->kicks == seen && !g->stop) {
      if (g->loopback) g->kick_cv.wait(lock, [&] { return g->kicks != seen || g->stop; });
      else g->kick_cv.wait_for(lock, std::chrono::milliseconds(10));
    }
  }
}

// Wakes the worker; in loopback mode waits until it has topped every stream up.
void KickWorker(bool wait) {
  std::unique_lock<std::mutex> lock(g->kick_mutex);
  // The ticket is met only by a pass that began after this kick. If the worker is finishing a pass
  // it began at kick 5 and this ticket is 6, done becomes 5, so the caller keeps waiting until the
  // next pass publishes 6.
  uint64_t ticket = ++g->kicks;
  g->kick_cv.notify_all();
  if (wait) g->done_cv.wait(lock, [&] { return g->done >= ticket || g->stop; });
}

// Registers the stream with the worker at once; the worker fills it only after the caller sets
// `wanted`.
std::shared_ptr<Stream> MakeStream(std::unique_ptr<AudioDecoder> decoder) {
  auto s = std::make_shared<Stream>();
  s->decoder = std::move(decoder);
  s->source = NewSource();
  // Streams play their channels straight to the two sides, at full level.
  alSourcei(s->source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
  alGenBuffers(kStreamBuffers, s->buffers);
  s->free_buffers.assign(s->buffers, s->buffers + kStreamBuffers);
  std::lock_guard<std::mutex> lock(g->list_mutex);
  g->streams.push_back(s);
  return s;
}

// Stops and empties a stream's queue; its lock is held.
void ResetStream(Stream& s) {
  s.wanted = false;
  s.playing = false;
  alSourceStop(s.source);
  alSourcei(s.source, AL_BUFFER, 0);
  alSourceRewind(s.source);  // back to the initial state, so new buffers count as unplayed
  // With AL_BUFFER set to 0, every buffer is detached from the source, so all of them are free
  // again. The decoder's position and next_frame are left as they were.
  s.free_buffers.assign(s.buffers, s.buffers + kStreamBuffers);
  s.queue_origin.clear();
  s.exhausted = false;
}

// Removes the stream from the list first so that the worker does not pick it up again; taking the
// stream's lock then waits out any fill in progress.
void DropStream(const std::shared_ptr<Stream>& s) {
  {
    std::lock_guard<std::mutex> lock(g->list_mutex);
    g->streams.erase(std::remove(g->streams.begin(), g->streams.end(), s), g->streams.end());
  }
  std::lock_guard<std::mutex> lock(s->m);
  ResetStream(*s);
  alDeleteSources(1, &s->source);
  alDeleteBuffers(kStreamBuffers, s->buffers);
  s->source = 0;
  s->decoder.reset();
}

// The media frame a stream has reached; its lock is held.
int64_t StreamPosition(Stream& s) {
  // With nothing queued, the position is where the decoder has got to.
  if (s.queue_origin.empty()) return s.next_frame;
  ALint offset = 0;
  alGetSourcei(s.source, AL_SAMPLE_OFFSET, &offset);
  // The offset runs through the queued buffers; find the one it lies in.
  int64_t origin = s.queue_origin.front();
  // For example, an oldest buffer starting at frame 8192 with the source 1000 samples into the
  // queue gives 9192.
  return origin + offset;
}

// ---- paths applied to sources ----

void ApplyGain(const Path& p, const Voice& v) {
  // Capped at 1, so volumes above 0 never amplify. A pan of 2000 multiplies the left gain by
  // MbToGain(-2000) = 0.1 and leaves the right unchanged; a pan of -2000 turns the right down the
  // same way.
  const double gain = std::min(1.0, MbToGain(p.volume_mb));
  if (v.right) {
    // The pan turns the far side down by |pan| hundredths of a decibel.
    alSourcef(v.source, AL_GAIN, float(gain * MbToGain(-std::max(p.pan, 0))));
    alSourcef(v.right, AL_GAIN, float(gain * MbToGain(std::min(p.pan, 0))));
  } else {
    alSourcef(v.source, AL_GAIN, float(gain));
  }
}

// Listener-relative with no rolloff, so x = -1, 0 or 1 fixes the source hard left, centre or hard
// right whatever the 3D settings are.
void PlaceFlat(ALuint source, float x) {
  alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
  alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
  alSource3f(source, AL_VELOCITY, 0, 0, 0);
  alSource3f(source, AL_POSITION, x, 0.0f, 0.0f);
}

void ApplyPlacement(const Path& p, const Voice& v) {
  // Only a single-source sample voice is spatialised. The z components of position, velocity and
  // direction are negated, which flips the handedness of the caller's coordinates into the
  // library's.
  if (p.three_d && !v.right && !v.stream) {
    ALuint source = v.source;
    alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
    alSourcef(source, AL_ROLLOFF_FACTOR, 1.0f);
    alSource3f(source, AL_POSITION, p.position[0], p.position[1], -p.position[2]);
    alSource3f(source, AL_VELOCITY, p.velocity[0], p.velocity[1], -p.velocity[2]);
    alSourcef(source, AL_REFERENCE_DISTANCE, p.min_distance);
    alSourcef(source, AL_MAX_DISTANCE, p.max_distance);
    alSource3f(source, AL_DIRECTION, p.cone_dir[0], p.cone_dir[1], -p.cone_dir[2]);
    alSourcef(source, AL_CONE_INNER_ANGLE, float(p.cone_in));
    alSourcef(source, AL_CONE_OUTER_ANGLE, float(p.cone_out));
    // A value such as -1000 gives a gain of 0.316 outside the cone; the result is kept within 0 to
    // 1.
    alSourcef(source, AL_CONE_OUTER_GAIN, float(std::clamp(MbToGain(p.cone_outside_mb), 0.0, 1.0)));
    alSourcei(source, AL_SOURCE_SPATIALIZE_SOFT, AL_TRUE);
  } else if (v.right) {
    PlaceFlat(v.source, -1.0f);
    PlaceFlat(v.right, 1.0f);
  } else {
    PlaceFlat(v.source, 0.0f);
  }
  ApplyGain(p, v);
}

void ApplyEffectsTo(const Path& p, ALuint source) {
  // Clears every send first so that a shorter chain leaves no old sends behind.
  for (int i = 0; i < g->max_sends; ++i)
    alSource3i(source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, i, AL_FILTER_NULL);
  // With an inline effect the dry signal drops to -80 dB, so only the wet sends are heard.
  alSourcei(source, AL_DIRECT_FILTER, p.inline_effect ? ALint(g->mute_filter) : AL_FILTER_NULL);
  if (p.chain.empty()) return;
  if (g->chained_slots) {
    // Chained slots feed one another, so only the first slot goes on send 0.
    alSource3i(source, AL_AUXILIARY_SEND_FILTER, ALint(p.chain.front().slot), 0, AL_FILTER_NULL);
    return;
  }
  // Without chaining, each unit takes its own send; units beyond max_sends get none.
  for (size_t i = 0; i < p.chain.size() && int(i) < g->max_sends; ++i)
    alSource3i(source, AL_AUXILIARY_SEND_FILTER, ALint(p.chain[i].slot), ALint(i), AL_FILTER_NULL);
}

void ApplyEffects(const Path& p, const Voice& v) {
  if (!g->efx) return;
  ApplyEffectsTo(p, v.source);
  if (v.right) ApplyEffectsTo(p, v.right);
}

void ApplyPath(const Path& p, const Voice& v) {
  ApplyPlacement(p, v);
  ApplyEffects(p, v);
}

template <class F>
void ForVoicesOf(int32_t path, F f) {
  for (Voice& v : g->voices)
    if (v.path == path) f(v);
}

// Stream voices end by the worker's flag. Sample voices end by the state of their first source,
// and AL_INITIAL also counts as finished.
bool VoiceFinished(Voice& v) {
  if (v.stream) return !v.stream->playing;
  ALint state = 0;
  alGetSourcei(v.source, AL_SOURCE_STATE, &state);
  return state == AL_STOPPED || state == AL_INITIAL;
}

// A stream voice's source belongs to its stream, so DropStream deletes it.
void DeleteVoice(Voice& v) {
  if (v.stream) {
    DropStream(v.stream);
    v.stream.reset();
  } else {
    alSourceStop(v.source);
    alDeleteSources(1, &v.source);
    if (v.right) {
      alSourceStop(v.right);
      alDeleteSources(1, &v.right);
    }
  }
  v.source = v.right = 0;
}

void SweepVoices() {
  auto& vs = g->voices;
  // Swap-and-pop removal: the order of voices is not kept, and i stays put so that the moved voice
  // is checked too.
  for (size_t i = 0; i < vs.size();) {
    if (VoiceFinished(vs[i])) {
      DeleteVoice(vs[i]);
      vs[i] = std::move(vs.back());
      vs.pop_back();
    } else {
      ++i;
    }
  }
}

// ---- effects ----

void EffectParam(ALuint e, ALenum param, double v) { alEffectf(e, param, float(v)); }

// Sets an effect unit from the fields of its parameter record.
void ConfigureEffect(const EffectUnit& u, const double* f) {
  // `f` follows the layout given in each case's comment. The slot gain serves as the wet level, so
  // 50 becomes 0.5.
  ALuint e = u.effect;
  float slot_gain = 1.0f;
  switch (u.flag) {
    case 1:  // chorus: wet/dry, depth, feedback, frequency, waveform, delay, phase
    case 4: {
      const bool chorus = u.flag == 1;
      // A value of 0.5 or more selects waveform 0, anything lower waveform 1.
      alEffecti(e, chorus ? AL_CHORUS_WAVEFORM : AL_FLANGER_WAVEFORM, f[4] >= 0.5 ? 0 : 1);
      // The phase is (round(f[6]) − 2) × 90 degrees: 3 gives 90, 0 gives -180, and 4 or more is
      // capped at 180.
      alEffecti(e, chorus ? AL_CHORUS_PHASE : AL_FLANGER_PHASE,
                std::clamp(int(std::lround(f[6] - 2)) * 90, -180, 180));
      EffectParam(e, chorus ? AL_CHORUS_RATE : AL_FLANGER_RATE, std::clamp(f[3], 0.0, 10.0));
      EffectParam(e, chorus ? AL_CHORUS_DEPTH : AL_FLANGER_DEPTH, std::clamp(f[1] / 100, 0.0, 1.0));
      EffectParam(e, chorus ? AL_CHORUS_FEEDBACK : AL_FLANGER_FEEDBACK, std::clamp(f[2] / 100, -1.0, 1.0));
      // Milliseconds become seconds, capped at 16 ms for chorus and 4 ms for flanger; the chorus
      // default of 16 gives 0.016.
      EffectParam(e, chorus ? AL_CHORUS_DELAY : AL_FLANGER_DELAY,
                  std::clamp(f[5] / 1000, 0.0, chorus ? 0.016 : 0.004));
      slot_gain = float(std::clamp(f[0] / 100, 0.0, 1.0));
      break;
    }
    case 2:  // echo: wet/dry, feedback, left delay, right delay, pan delay
      // The default delay of 500 ms becomes 0.5 s and is clamped to 0.207.
      EffectParam(e, AL_ECHO_DELAY, std::clamp(f[2] / 1000, 0.0, 0.207));
      EffectParam(e, AL_ECHO_LRDELAY, std::clamp(f[3] / 1000, 0.0, 0.404));
      EffectParam(e, AL_ECHO_FEEDBACK, std::clamp(f[1] / 100, 0.0, 0.99));
      EffectParam(e, AL_ECHO_SPREAD, f[4] >= 0.5 ? -1.0 : 0.0);
      slot_gain = float(std::clamp(f[0] / 100, 0.0, 1.0));
      break;
    case 8:  // gargle: rate in Hz, wave shape (0 triangle, 1 square)
      // The rate is used directly as the frequency; the high-pass cutoff at 0 lets every frequency
      // through, and f[1] selects waveform 2 or 0.
      EffectParam(e, AL_RING_MODULATOR_FREQUENCY, std::clamp(f[0], 0.0, 8000.0));
      EffectParam(e, AL_RING_MODULATOR_HIGHPASS_CUTOFF, 0.0);
      alEffecti(e, AL_RING_MODULATOR_WAVEFORM, f[1] >= 0.5 ? 2 : 0);
      break;
    case 64:  // equalizer: centre, bandwidth in semitones, gain in dB
      // The default centre of 8000 clamps to 3000; the width of 12 semitones becomes 1.0; 0 dB
      // becomes a gain of 1.
      EffectParam(e, AL_EQUALIZER_MID1_CENTER, std::clamp(f[0], 200.0, 3000.0));
      EffectParam(e, AL_EQUALIZER_MID1_WIDTH, std::clamp(f[1] / 12, 0.01, 1.0));
      EffectParam(e, AL_EQUALIZER_MID1_GAIN, std::clamp(std::pow(10.0, f[2] / 20), 0.126, 7.943));
      break;
    case 16: {  // reverb: input gain dB, mix dB, time ms, high-frequency ratio
      // Milliseconds become seconds, so the default of 1000 gives a decay of 1 s.
      const double decay = std::clamp(f[2] / 1000, 0.1, 20.0);
      // The high frequencies die away at least 0.2 s long: the library's damping filters
      // cannot be made steeper than that without failing.
      EffectParam(e, AL_REVERB_DECAY_TIME, decay);
      // With a decay of 1 s and the default ratio of 0.001, max(0.001, 0.2) gives 0.2.
      EffectParam(e, AL_REVERB_DECAY_HFRATIO, std::clamp(std::max(f[3], 0.2 / decay), 0.1, 2.0));
      EffectParam(e, AL_REVERB_GAIN, std::clamp(std::pow(10.0, f[1] / 20), 0.0, 1.0));
      // Input gain in dB becomes linear and is capped at 1: -6 dB gives about 0.5.
      slot_gain = float(std::clamp(std::pow(10.0, f[0] / 20), 0.0, 1.0));
      break;
    }
    case 32:  // compressor: gain dB, attack, release, threshold, ratio, pre-delay
      alEffecti(e, AL_COMPRESSOR_ONOFF, 1);
      slot_gain = float(std::clamp(std::pow(10.0, f[0] / 20), 0.0, 1.0));
      break;
    default:
      break;
  }
  // The effect is attached after it is configured because a slot takes the effect's settings when
  // it is attached; every change needs this attach again.
  alAuxiliaryEffectSlotf(u.slot, AL_EFFECTSLOT_GAIN, slot_gain);
  alAuxiliaryEffectSloti(u.slot, AL_EFFECTSLOT_EFFECT, ALint(e));
}

// Each effect's parameter record when the chain is set, as the effect starts out.
const double* DefaultParameters(int32_t flag) {
  static const double chorus[] = {50, 10, 25, 1.1, 1, 16, 3};
  static const double echo[] = {50, 50, 500, 500, 0};
  static const double flanger[] = {50, 100, -50, 0.25, 1, 2, 2};
  static const double gargle[] = {20, 0};
  static const double equalizer[] = {8000, 12, 0};
  static const double reverb[] = {0, 0, 1000, 0.001};
  static const double compressor[] = {0, 10, 200, -20, 3, 4};
  static const double none[] = {0, 0, 0, 0, 0, 0, 0};
  switch (flag) {
    case 1: return chorus;
    case 2: return echo;
    case 4: return flanger;
    case 8: return gargle;
    case 64: return equalizer;
    case 16: return reverb;
    case 32: return compressor;
    default: return none;
  }
}

// Flags without a case of their own, such as 256, get the EAX reverb type.
ALenum EffectType(int32_t flag) {
  switch (flag) {
    case 1: return AL_EFFECT_CHORUS;
    case 2: return AL_EFFECT_ECHO;
    case 4: return AL_EFFECT_FLANGER;
    case 8: return AL_EFFECT_RING_MODULATOR;
    case 64: return AL_EFFECT_EQUALIZER;
    case 16: return AL_EFFECT_REVERB;
    case 32: return AL_EFFECT_COMPRESSOR;
    case 128: return AL_EFFECT_DISTORTION;
    default: return AL_EFFECT_EAXREVERB;
  }
}

// Effects of these flags replace the dry signal, so the path mutes the voices' direct output.
bool IsInline(int32_t flag) { return flag == 8 || flag == 64 || flag == 32 || flag == 128; }

// Deleting the slots leaves voices pointing at them; SetPathEffects reapplies the sends, and
// FreePath removes the voices first.
void ClearChain(Path& p) {
  for (EffectUnit& u : p.chain) {
    alDeleteAuxiliaryEffectSlots(1, &u.slot);
    alDeleteEffects(1, &u.effect);
  }
  p.chain.clear();
  p.inline_effect = false;
}

void CloseRecording() {
  if (g && g->record) {
    // Closing the file completes the WAV header.
    sf_close(g->record);
    g->record = nullptr;
  }
}

}  // namespace

// ---- device ----

bool OpenSoundDevice(const SoundDeviceSetup& setup, std::string* error) {
  // Any open device is closed first, so calling this again reopens with the new setup.
  CloseSoundDevice();
  auto d = std::make_unique<Device>();
  d->loopback = setup.loopback;
  const bool efx_ext = true;
  std::vector<ALCint> attrs;
  if (setup.loopback) {
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
      if (error) *error = "the sound library cannot mix without a sound card";
      return false;
    }
    d->device = alcLoopbackOpenDeviceSOFT(nullptr);
    // 16-bit stereo at kMixRate matches the mix buffer and the recorded WAV; HRTF is off so that
    // stereo output is not reshaped.
    attrs = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
             ALC_FREQUENCY, kMixRate, ALC_HRTF_SOFT, ALC_FALSE,
             // Sounds add up as they would on a plain mixer; no limiter reshapes them.
             ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE};
  } else {
    d->device = alcOpenDevice(nullptr);
    attrs = {ALC_FREQUENCY, kMixRate};
  }
  if (!d->device) {
    if (error) *error = "no sound device could be opened";
    return false;
  }
  // Asks for a send for each flag in the chain.
  if (efx_ext && alcIsExtensionPresent(d->device, "ALC_EXT_EFX")) {
    attrs.push_back(ALC_MAX_AUXILIARY_SENDS);
    attrs.push_back(kEffectCount);
  }
  // The attribute list must end with 0.
  attrs.push_back(0);
  d->context = alcCreateContext(d->device, attrs.data());
  if (!d->context || !alcMakeContextCurrent(d->context)) {
    if (d->context) alcDestroyContext(d->context);
    alcCloseDevice(d->device);
    if (error) *error = "the sound device refused the mixing format";
    return false;
  }
  if (alcIsExtensionPresent(d->device, "ALC_EXT_EFX")) {
    // The granted number of sends is read back, since the device may give fewer than were asked
    // for.
    alcGetIntegerv(d->device, ALC_MAX_AUXILIARY_SENDS, 1, &d->max_sends);
    d->efx = d->max_sends > 0;
    d->chained_slots = alIsExtensionPresent("AL_SOFT_effect_target") ||
                       alIsExtensionPresent("AL_SOFTX_effect_target");
    if (d->efx) {
      alGenFilters(1, &d->mute_filter);
      alFilteri(d->mute_filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
      // -80 dB: the library's filters need a gain above zero.
      alFilterf(d->mute_filter, AL_LOWPASS_GAIN, 0.0001f);
      alFilterf(d->mute_filter, AL_LOWPASS_GAINHF, 1.0f);
    }
  }
  // Inverse-distance clamped: each 3D path's min and max distances set where attenuation starts
  // and where it stops.
  alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  if (alIsExtensionPresent("AL_SOFT_source_resampler")) {
    // The first windowed-sinc resampler the library offers: clean, and cheap enough.
    const ALint count = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
    // Stops at the first resampler whose name contains "Sinc".
    for (ALint i = 0; i < count && d->resampler < 0; ++i) {
      const char* name = alGetStringiSOFT(AL_RESAMPLER_NAME_SOFT, i);
      if (name && std::strstr(name, "Sinc")) d->resampler = i;
    }
  }
  // Recording exists only in loopback, where this code renders the mix itself.
  if (setup.loopback && !setup.record_file.empty()) {
    SF_INFO info{};
    info.samplerate = kMixRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    d->record = sf_open(setup.record_file.c_str(), SFM_WRITE, &info);
    if (!d->record) {
      if (error) *error = "cannot write " + setup.record_file + ": " + sf_strerror(nullptr);
      alcMakeContextCurrent(nullptr);
      alcDestroyContext(d->context);
      alcCloseDevice(d->device);
      return false;
    }
  }
  // `g` is set only once everything has succeeded, and the worker starts last because it reads
  // `g`. On an earlier failure, `d` frees the Device.
  g = d.release();
  g->worker = std::thread(WorkerLoop);
  return true;
}

void CloseSoundDevice() {
  if (!g) return;
  {
    // `stop` is set under kick_mutex so that the worker's wait sees it. The worker is joined
    // before any stream is freed, so nothing is filled during teardown.
    std::lock_guard<std::mutex> lock(g->kick_mutex);
    g->stop = true;
    g->kick_cv.notify_all();
  }
  if (g->worker.joinable()) g->worker.join();
  for (Voice& v : g->voices) DeleteVoice(v);
  for (Media& m : g->media)
    if (m.used && m.stream) DropStream(m.stream);
  for (Path& p : g->paths) ClearChain(p);
  for (Segment& s : g->segments) {
    if (!s.used) continue;
    // A mono segment uses one buffer for all three handles, so a handle is deleted only when it
    // differs from `buffer`.
    if (s.left != s.buffer) alDeleteBuffers(1, &s.left);
    if (s.right != s.buffer) alDeleteBuffers(1, &s.right);
    if (s.buffer) alDeleteBuffers(1, &s.buffer);
  }
  if (g->mute_filter) alDeleteFilters(1, &g->mute_filter);
  CloseRecording();
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(g->context);
  alcCloseDevice(g->device);
  delete g;
  g = nullptr;
}

bool SoundDeviceIsOpen() { return g != nullptr; }
bool SoundDeviceIsLoopback() { return g && g->loopback; }
int64_t MixedFrames() { return g ? g->mixed : 0; }

void AdvanceSound(double seconds) {
  // The negated test also rejects NaN.
  if (!g || !(seconds > 0)) return;
  for (size_t i = 0; i < g->paths.size(); ++i) {
    Path& p = g->paths[i];
    if (!p.used || p.fade_left <= 0) continue;
    double step = std::min(seconds, p.fade_left);
    // Linear in hundredths of a decibel: from -1000 toward 0 with 1 s left, a step of 0.25 s gives
    // -750 with 0.75 s left.
    p.volume_mb += (p.target_mb - p.volume_mb) * (step / p.fade_left);
    p.fade_left -= step;
    if (p.fade_left <= 0) p.volume_mb = p.target_mb;
    ForVoicesOf(int32_t(i), [&](Voice& v) { ApplyGain(p, v); });
  }
  if (g->loopback) {
    // If seconds × kMixRate comes to 735.6, then 735 frames render now and 0.6 carries over to the
    // next call.
    g->pending_frames += seconds * kMixRate;
    int64_t frames = int64_t(g->pending_frames);
    g->pending_frames -= double(frames);
    while (frames > 0) {
      int n = int(std::min<int64_t>(frames, kLoopbackChunk));
      // Blocks until the worker has topped up every stream, so the stream sources hold data for
      // this chunk.
      KickWorker(true);
      g->mix.resize(size_t(n) * 2);
      alcRenderSamplesSOFT(g->device, g->mix.data(), n);
      if (g->record) sf_writef_short(g->record, g->mix.data(), n);
      g->mixed += n;
      frames -= n;
    }
  }
  SweepVoices();
}

// ---- segments ----

int32_t LoadSegment(const uint8_t* data, size_t size, std::string* error) {
  // The sniffed format decides the path: MIDI keeps its bytes, WAV is decoded in full into
  // buffers.
  if (!g) return -1;
  AudioFormat format = SniffAudio(data, size);
  auto bytes = std::make_shared<std::vector<uint8_t>>(data, data + size);
  if (format == AudioFormat::kMidi) {
    // The decoder is opened here only to check the file; each play opens its own.
    if (!OpenMidiDecoder(bytes, kMixRate, error)) return -1;
    int32_t id = TakeSlot(g->segments);
    g->segments[size_t(id)].midi = std::move(bytes);
    g->segments[size_t(id)].channels = 2;
    return id;
  }
  if (format != AudioFormat::kWave) {
    if (error) *error = "neither a WAV nor a MIDI file";
    return -1;
  }
  auto decoder = OpenSampleDecoder(bytes, error);
  if (!decoder) return -1;
  const int channels = decoder->channels();
  std::vector<int16_t> pcm;
  std::vector<int16_t> piece(size_t(kStreamFrames) * size_t(channels));
  // Reads until the decoder returns 0 or less; n × channels samples are kept from each piece.
  for (int n; (n = decoder->Read(piece.data(), kStreamFrames)) > 0;)
    pcm.insert(pcm.end(), piece.begin(), piece.begin() + n * channels);
  if (pcm.empty()) {
    if (error) *error = "the file holds no sound";
    return -1;
  }
  ALuint buffers[3] = {};
  // Clears any earlier error so that the check below covers only these buffer calls.
  alGetError();
  // Stereo takes three buffers: the interleaved one for 3D paths and one for each side.
  alGenBuffers(channels == 2 ? 3 : 1, buffers);
  alBufferData(buffers[0], FormatOf(channels), pcm.data(), ALsizei(pcm.size() * 2), decoder->rate());
  if (channels == 2) {
    // Each side on its own, for the two flat sources.
    std::vector<int16_t> side(pcm.size() / 2);
    for (int c = 0; c < 2; ++c) {
      for (size_t i = 0; i < side.size(); ++i) side[i] = pcm[i * 2 + size_t(c)];
      alBufferData(buffers[1 + c], AL_FORMAT_MONO16, side.data(), ALsizei(side.size() * 2), decoder->rate());
    }
  }
  if (alGetError() != AL_NO_ERROR) {
    alDeleteBuffers(channels == 2 ? 3 : 1, buffers);
    if (error) *error = "the sound device refused the sound";
    return -1;
  }
  int32_t id = TakeSlot(g->segments);
  Segment& seg = g->segments[size_t(id)];
  seg.buffer = buffers[0];
  // For mono, all three handles name the same buffer.
  seg.left = channels == 2 ? buffers[1] : buffers[0];
  seg.right = channels == 2 ? buffers[2] : buffers[0];
  seg.channels = channels;
  return id;
}

int32_t LoadSegmentFile(const std::string& path, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    if (error) *error = "cannot open " + path;
    return -1;
  }
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) {
    bytes.insert(bytes.end(), buf, buf + n);
    // Reading stops after the first 64 KiB piece that takes the total over 256 MiB, and the data
    // read so far is passed on.
    if (bytes.size() > (size_t(256) << 20)) break;
  }
  std::fclose(f);
  return LoadSegment(bytes.data(), bytes.size(), error);
}

void FreeSegment(int32_t segment) {
  Segment* s = Get(g->segments, segment);
  if (!s) return;
  // Stopping and sweeping first frees the sources using these buffers, because the library does
  // not delete a buffer that is still in use.
  StopSegment(segment);
  SweepVoices();
  if (s->buffer) alDeleteBuffers(1, &s->buffer);
  if (s->left != s->buffer) alDeleteBuffers(1, &s->left);
  if (s->right != s->buffer) alDeleteBuffers(1, &s->right);
  *s = Segment{};
  // A freed segment no longer counts as primary.
  if (g->primary == segment) g->primary = -1;
}

// ---- paths ----

int32_t CreatePath(bool three_d) {
  if (!g) return -1;
  int32_t id = TakeSlot(g->paths);
  g->paths[size_t(id)].three_d = three_d;
  return id;
}

void FreePath(int32_t path) {
  Path* p = Get(g->paths, path);
  if (!p) return;
  // Only sample voices are stopped here; SweepVoices then deletes them before the chain's slots
  // go.
  for (Voice& v : g->voices)
    if (v.path == path && !v.stream) {
      alSourceStop(v.source);
      if (v.right) alSourceStop(v.right);
    }
  SweepVoices();
  ClearChain(*p);
  *p = Path{};
}

void PlaySegment(int32_t segment, int32_t path, bool loop, bool primary) {
  Segment* s = Get(g->segments, segment);
  Path* p = Get(g->paths, path);
  if (!s || !p) return;
  // Playing a primary segment stops the previous primary one, which may be this same segment.
  if (primary) {
    if (g->primary >= 0) StopSegment(g->primary);
    g->primary = segment;
  }
  SweepVoices();
  Voice v;
  v.segment = segment;
  v.path = path;
  if (s->midi) {
    std::string error;
    // Each play opens its own MIDI decoder, so several voices of one segment keep separate
    // positions.
    auto decoder = OpenMidiDecoder(s->midi, kMixRate, &error);
    if (!decoder) return;
    v.stream = MakeStream(std::move(decoder));
    v.source = v.stream->source;
    ApplyPath(*p, v);
    std::lock_guard<std::mutex> lock(v.stream->m);
    // The decoder's own looping is preferred; FillStream loops by hand only when the decoder
    // cannot.
    const bool native = v.stream->decoder->SetLoop(loop);
    v.stream->loop = loop && !native;
    // Set under the stream's lock so that the worker's next fill sees a consistent start.
    v.stream->wanted = true;
    v.stream->playing = true;
  } else {
    v.source = NewSource();
    if (p->three_d) {
      // 3D voices use the interleaved buffer; flat voices put each side on its own source.
      alSourcei(v.source, AL_BUFFER, ALint(s->buffer));
    } else {
      v.right = NewSource();
      alSourcei(v.source, AL_BUFFER, ALint(s->left));
      alSourcei(v.right, AL_BUFFER, ALint(s->right));
      alSourcei(v.right, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    }
    alSourcei(v.source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    ApplyPath(*p, v);
    // Both sides start in the same mix.
    ALuint both[2] = {v.source, v.right};
    alSourcePlayv(v.right ? 2 : 1, both);
  }
  g->voices.push_back(std::move(v));
  // The wake-up starts filling at once instead of after the worker's next poll, without waiting
  // for it.
  if (g->voices.back().stream) KickWorker(false);
}

void StopSegment(int32_t segment) {
  // Stream voices are reset, which clears `playing`, so the sweep below drops them with the sample
  // voices.
  if (!Get(g->segments, segment)) return;
  for (Voice& v : g->voices) {
    if (v.segment != segment) continue;
    if (v.stream) {
      std::lock_guard<std::mutex> lock(v.stream->m);
      ResetStream(*v.stream);
    } else {
      alSourceStop(v.source);
      if (v.right) alSourceStop(v.right);
    }
  }
  SweepVoices();
}

bool SegmentIsPlaying(int32_t segment) {
  if (!Get(g->segments, segment)) return false;
  for (Voice& v : g->voices)
    if (v.segment == segment && !VoiceFinished(v)) return true;
  return false;
}

void SetPathVolume(int32_t path, int32_t millibels, int32_t duration_ms) {
  Path* p = Get(g->paths, path);
  if (!p) return;
  p->target_mb = millibels;
  // A fade starts from the current volume: at -1000, setting 0 over 500 ms reaches -500 after 250
  // ms of AdvanceSound.
  if (duration_ms > 0) {
    p->fade_left = duration_ms / 1000.0;
  } else {
    p->volume_mb = millibels;
    p->fade_left = 0;
  }
  ForVoicesOf(path, [&](Voice& v) { ApplyGain(*p, v); });
}

void SetPathPan(int32_t path, int32_t pan) {
  Path* p = Get(g->paths, path);
  if (!p) return;
  // The pan is clamped to ±100 dB; ApplyPlacement is used because it also reapplies the gain.
  p->pan = std::clamp(pan, -10000, 10000);
  ForVoicesOf(path, [&](Voice& v) { ApplyPlacement(*p, v); });
}

void SetPathEffects(int32_t path, int32_t flags) {
  Path* p = Get(g->paths, path);
  if (!p || !g->efx) return;
  ClearChain(*p);
  // Units are built in kChainFlags order whatever the bit order: flags 64 | 2 give echo and then
  // equalizer. A unit the library refuses is skipped, and parameters set before are replaced by
  // the defaults.
  for (int32_t flag : kChainFlags) {
    if (!(flags & flag)) continue;
    EffectUnit u;
    u.flag = flag;
    // Clears any earlier error so that the check below covers only this unit.
    alGetError();
    alGenAuxiliaryEffectSlots(1, &u.slot);
    alGenEffects(1, &u.effect);
    alEffecti(u.effect, AL_EFFECT_TYPE, EffectType(flag));
    if (alGetError() != AL_NO_ERROR) {
      alDeleteAuxiliaryEffectSlots(1, &u.slot);
      alDeleteEffects(1, &u.effect);
      continue;
    }
    ConfigureEffect(u, DefaultParameters(flag));
    if (IsInline(flag)) p->inline_effect = true;
    p->chain.push_back(u);
  }
  // Each slot feeds the next one, and the last feeds the mix.
  if (g->chained_slots)
    for (size_t i = 0; i + 1 < p->chain.size(); ++i)
      alAuxiliaryEffectSloti(p->chain[i].slot, AL_EFFECTSLOT_TARGET_SOFT, ALint(p->chain[i + 1].slot));
  ForVoicesOf(path, [&](Voice& v) { ApplyEffects(*p, v); });
}

bool SetPathEffectParameters(int32_t path, SoundEffect effect, const double* values, int count) {
  Path* p = Get(g->paths, path);
  if (!p) return false;
  // Maps the effect enum to chain flags in order; a flag not in the path's chain makes the call
  // return false.
  static constexpr int32_t kFlag[] = {1, 2, 4, 8, 64, 16, 32};
  const int32_t flag = kFlag[int(effect)];
  for (EffectUnit& u : p->chain) {
    if (u.flag != flag) continue;
    // Zero-filled: with count 3, fields 3 to 7 are 0, and values past 8 are ignored.
    double fields[8] = {};
    std::copy(values, values + std::min(count, 8), fields);
    ConfigureEffect(u, fields);
    return true;
  }
  return false;
}

// Declares `p` and returns early for a missing or flat path, so it must come first in the function
// and appear once.
#define PATH_3D(path)                   \
  Path* p = Get(g->paths, path);        \
  if (!p || !p->three_d) return;

void SetPath3DPosition(int32_t path, double x, double y, double z) {
  PATH_3D(path)
  p->position[0] = float(x), p->position[1] = float(y), p->position[2] = float(z);
  ForVoicesOf(path, [&](Voice& v) { ApplyPlacement(*p, v); });
}

void SetPath3DVelocity(int32_t path, double x, double y, double z) {
  PATH_3D(path)
  p->velocity[0] = float(x), p->velocity[1] = float(y), p->velocity[2] = float(z);
  ForVoicesOf(path, [&](Voice& v) { ApplyPlacement(*p, v); });
}

void SetPath3DDistances(int32_t path, double min_distance, double max_distance) {
  PATH_3D(path)
  p->min_distance = float(std::max(0.0, min_distance));
  p->max_distance = float(std::max(0.0, max_distance));
  ForVoicesOf(path, [&](Voice& v) { ApplyPlacement(*p, v); });
}

void SetPath3DCone(int32_t path, double x, double y, double z, int32_t inside_angle,
                   int32_t outside_angle, int32_t outside_millibels) {
  PATH_3D(path)
  p->cone_dir[0] = float(x), p->cone_dir[1] = float(y), p->cone_dir[2] = float(z);
  p->cone_in = std::clamp(inside_angle, 0, 360);
  p->cone_out = std::clamp(outside_angle, 0, 360);
  p->cone_outside_mb = outside_millibels;
  ForVoicesOf(path, [&](Voice& v) { ApplyPlacement(*p, v); });
}

// The listener gain is master × player: -600 with a player volume of 0.5 gives 0.501 × 0.5 ≈ 0.25.
void SetMasterVolume(int32_t millibels) {
  if (!g) return;
  g->master_mb = millibels;
  // The mix tops out at full level: above 0 dB nothing gets louder.
  alListenerf(AL_GAIN, float(MbToGain(std::min(millibels, 0)) * g->player_volume));
}

void SetPlayerVolume(double factor) {
  if (!g) return;
  // Reapplying the master volume combines the new factor with the stored master level.
  g->player_volume = std::clamp(factor, 0.0, 1.0);
  SetMasterVolume(g->master_mb);
}

int32_t MasterVolume() { return g ? g->master_mb : 0; }

void SetMasterTempo(float factor) {
  // Streams take up the new tempo on their next fill.
  if (g) g->tempo = factor;
}

// ---- media ----

namespace {

int32_t AddMedia(std::unique_ptr<AudioDecoder> decoder) {
  int32_t id = TakeSlot(g->media);
  Media& m = g->media[size_t(id)];
  m.rate = decoder->rate();
  m.length = decoder->length();
  m.stream = MakeStream(std::move(decoder));
  // Media ignores 3D placement: a relative source with no rolloff.
  alSourcei(m.stream->source, AL_SOURCE_RELATIVE, AL_TRUE);
  alSourcef(m.stream->source, AL_ROLLOFF_FACTOR, 0.0f);
  return id;
}

}  // namespace

int32_t OpenMediaFile(const std::string& path, std::string* error) {
  if (!g) {
    if (error) *error = "no sound device";
    return -1;
  }
  // Decoders are opened at the mix rate.
  auto decoder = OpenAnyDecoder(path, kMixRate, error);
  if (!decoder) return -1;
  return AddMedia(std::move(decoder));
}

int32_t OpenMediaDecoder(std::unique_ptr<AudioDecoder> decoder) {
  if (!g || !decoder) return -1;
  return AddMedia(std::move(decoder));
}

void CloseMedia(int32_t media) {
  Media* m = Get(g->media, media);
  if (!m) return;
  DropStream(m->stream);
  *m = Media{};
}

void PlayMedia(int32_t media, int64_t from_ms, int64_t to_ms, bool loop) {
  Media* m = Get(g->media, media);
  if (!m) return;
  Stream& s = *m->stream;
  {
    std::lock_guard<std::mutex> lock(s.m);
    // A start in milliseconds becomes frames: 1500 ms at a rate of 44100 gives 66150. A negative
    // start resumes from the playing position or the stored one.
    int64_t from = from_ms >= 0 ? from_ms * m->rate / 1000
                                : (s.playing ? StreamPosition(s) : m->position);
    // A start past the end moves to 0 when looping; otherwise the stream plays nothing and ends.
    if (m->length >= 0 && from >= m->length) from = loop ? 0 : m->length;
    ResetStream(s);
    // A failed seek falls back to the start.
    if (!s.decoder->Seek(from)) from = 0, s.decoder->Seek(0);
    s.next_frame = from;
    s.end_frame = to_ms >= 0 ? to_ms * m->rate / 1000 : -1;
    const bool native = s.decoder->SetLoop(loop);
    s.loop = loop && !native;
    s.wanted = true;
    s.playing = true;
  }
  // The worker is woken without waiting for it to fill.
  KickWorker(false);
}

void StopMedia(int32_t media) {
  Media* m = Get(g->media, media);
  if (!m) return;
  std::lock_guard<std::mutex> lock(m->stream->m);
  // The position is saved before the reset, so a later PlayMedia with a negative start resumes
  // here.
  m->position = m->stream->playing ? StreamPosition(*m->stream) : m->position;
  ResetStream(*m->stream);
}

void SeekMedia(int32_t media, int64_t ms) {
  Media* m = Get(g->media, media);
  if (!m) return;
  std::lock_guard<std::mutex> lock(m->stream->m);
  // Only stores the position; the decoder seeks when PlayMedia next starts.
  ResetStream(*m->stream);
  // 2000 ms at a rate of 48000 gives 96000, clamped to the length when the length is known.
  int64_t frame = std::max<int64_t>(0, ms) * m->rate / 1000;
  if (m->length >= 0) frame = std::min(frame, m->length);
  m->position = frame;
}

bool MediaIsPlaying(int32_t media) {
  Media* m = Get(g->media, media);
  return m && m->stream->playing;
}

int64_t MediaPositionMs(int32_t media) {
  Media* m = Get(g->media, media);
  if (!m) return 0;
  std::lock_guard<std::mutex> lock(m->stream->m);
  int64_t frame = m->stream->playing ? StreamPosition(*m->stream) : m->position;
  // A stream that finished on its own reports its full length.
  if (!m->stream->playing && m->stream->exhausted && m->length >= 0) frame = m->length;
  // Integer division: 66150 × 1000 / 44100 = 1500.
  return frame * 1000 / m->rate;
}

int64_t MediaLengthMs(int32_t media) {
  Media* m = Get(g->media, media);
  // -1 means the length is unknown.
  return m && m->length >= 0 ? m->length * 1000 / m->rate : -1;
}

}  // namespace kv::platform
