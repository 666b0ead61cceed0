#include "ogg_stream.h"

#include <cstdio>

#include "file_path.h"
#include "pcm16.h"

namespace fna {

std::unique_ptr<OggStream> OggStream::Open(const std::string& name) {
  std::FILE* file = OpenGameFile(name);
  if (!file) {
    std::fprintf(stderr, "Ogg file %s is not found or accessible\n", name.c_str());
    return nullptr;
  }
  std::unique_ptr<OggStream> s(new OggStream());
  if (ov_open(file, &s->vf_, nullptr, 0) < 0) {
    // The decoder takes the file only when it opens successfully.
    std::fclose(file);
    std::fprintf(stderr,
                 "Ogg loader could not parse the file (%s) - it is either damaged or too "
                 "new for the format to read or is not an ogg file\n",
                 name.c_str());
    return nullptr;
  }
  s->decoderOpen_ = true;
  vorbis_info* info = ov_info(&s->vf_, -1);
  if (!info || info->channels < 1 || info->channels > 2 || info->rate <= 0) {
    std::fprintf(stderr, "Ogg file %s has %d channels; only 1 or 2 can be played\n",
                 name.c_str(), info ? info->channels : 0);
    return nullptr;
  }
  s->channels_ = info->channels;
  s->rate_ = info->rate;
  s->format_ = s->channels_ == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
  ogg_int64_t total = ov_pcm_total(&s->vf_, -1);
  s->totalFrames_ = total > 0 ? total : 0;

  alGetError();
  alGenBuffers(2, s->buffers_);
  if (alGetError() != AL_NO_ERROR) {
    s->buffers_[0] = s->buffers_[1] = 0;
    std::fprintf(stderr, "Could not create the stream buffers for %s\n", name.c_str());
    return nullptr;
  }
  s->free_[0] = s->buffers_[0];
  s->free_[1] = s->buffers_[1];
  s->freeCount_ = 2;
  return s;
}

OggStream::~OggStream() {
  // The owner deletes the source first, which releases any queued buffer.
  if (buffers_[0] || buffers_[1]) alDeleteBuffers(2, buffers_);
  if (decoderOpen_) ov_clear(&vf_);  // also closes the file
}

int OggStream::Fill(ALuint buffer, bool looping, uint8_t* area, int64_t& startFrame,
                    int64_t& frames) {
  ogg_int64_t start = ov_pcm_tell(&vf_);
  startFrame = start > 0 ? start : 0;
  size_t got = 0;
  bool readSinceWrap = true;  // an empty file must not wrap forever
  int holes = 0;
  while (got < kStreamBufferBytes) {
    int link = 0;
    long r = ReadPcm16(&vf_, reinterpret_cast<int16_t*>(area + got), long(kStreamBufferBytes - got),
                       &link);
    if (r > 0) {
      got += size_t(r);
      readSinceWrap = true;
      continue;
    }
    if (r == 0) {
      if (looping && readSinceWrap && ov_pcm_seek(&vf_, 0) == 0) {
        readSinceWrap = false;
        continue;
      }
      atEnd_ = true;
      break;
    }
    std::fprintf(stderr, "Ogg stream read error %ld\n", r);
    // A hole is a gap in the data the decoder has already stepped over.
    if (r == OV_HOLE && ++holes < 8) continue;
    if (got == 0) return -1;
    break;
  }
  if (got == 0) return 0;
  alGetError();
  alBufferData(buffer, format_, area, ALsizei(got), ALsizei(rate_));
  if (alGetError() != AL_NO_ERROR) return -1;
  frames = int64_t(got / (size_t(channels_) * 2));
  return 1;
}

void OggStream::Prime(ALuint source, bool looping, uint8_t* area) {
  while (freeCount_ > 0 && !atEnd_ && !failed_) {
    ALuint buffer = free_[0];
    Queued q;
    int r = Fill(buffer, looping, area, q.startFrame, q.frames);
    if (r != 1) {
      // A buffer that could not be decoded is not queued again with stale samples.
      if (r < 0) failed_ = true;
      break;
    }
    alSourceQueueBuffers(source, 1, &buffer);
    q.buffer = buffer;
    queue_[queued_++] = q;
    free_[0] = free_[1];
    --freeCount_;
  }
}

void OggStream::Refill(ALuint source, bool looping, bool playing, uint8_t* area) {
  ALint processed = 0;
  alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
  while (processed-- > 0 && queued_ > 0) {
    ALuint buffer = 0;
    alGetError();
    alSourceUnqueueBuffers(source, 1, &buffer);
    if (alGetError() != AL_NO_ERROR || buffer == 0) break;
    queue_[0] = queue_[1];
    --queued_;
    free_[freeCount_++] = buffer;
  }
  ALint state = 0;
  alGetSourcei(source, AL_SOURCE_STATE, &state);
  // Only a stream that plays or is paused is topped up: a stopped one is primed afresh
  // by its next play, from wherever it has been moved to meanwhile.
  if (!playing && state != AL_PAUSED) return;
  int before = queued_;
  Prime(source, looping, area);
  if (playing && queued_ > before && state != AL_PLAYING) alSourcePlay(source);  // ran dry
}

void OggStream::Drop(ALuint source) {
  alSourceStop(source);
  if (queued_ > 0) {
    ALuint ids[2];
    alGetError();
    alSourceUnqueueBuffers(source, queued_, ids);
    if (alGetError() != AL_NO_ERROR) alSourcei(source, AL_BUFFER, 0);
  }
  for (int i = 0; i < queued_; ++i) free_[freeCount_++] = queue_[i].buffer;
  queued_ = 0;
}

bool OggStream::SeekSeconds(double seconds) {
  if (ov_time_seek(&vf_, seconds) != 0) return false;
  atEnd_ = failed_ = false;
  return true;
}

void OggStream::SeekStart() {
  ov_pcm_seek(&vf_, 0);
  atEnd_ = failed_ = false;
}

double OggStream::Position(ALuint source) {
  int64_t pos = 0;
  if (queued_ == 0) {
    ogg_int64_t tell = ov_pcm_tell(&vf_);
    pos = tell > 0 ? tell : 0;
  } else {
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING || state == AL_PAUSED) {
      ALint offset = 0;
      alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
      int64_t left = offset > 0 ? offset : 0;
      int i = 0;
      while (i < queued_ - 1 && left >= queue_[i].frames) left -= queue_[i++].frames;
      pos = queue_[i].startFrame + left;
    } else if (state == AL_STOPPED) {
      pos = queue_[queued_ - 1].startFrame + queue_[queued_ - 1].frames;
    } else {
      pos = queue_[0].startFrame;
    }
  }
  // A looping buffer may run past the end of the file into its start again.
  if (totalFrames_ > 0 && pos > totalFrames_) pos %= totalFrames_;
  return double(pos) / double(rate_);
}

}  // namespace fna
