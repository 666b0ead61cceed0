// One Ogg Vorbis file streamed from disk through two OpenAL buffers.
#pragma once

#include <AL/al.h>
#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <memory>
#include <string>

namespace fna {

// Bytes of 16-bit PCM one buffer takes per refill.
constexpr size_t kStreamBufferBytes = 65536;

// The decoder, the file and the two buffers of a streaming emitter. The buffers are
// either queued on the emitter's source (in queue order, with the stream position their
// samples start at, so that the play position can be told exactly) or free for the next
// fill. The caller holds the library lock for every call.
class OggStream {
 public:
  // Opens the file and its decoder and makes the two buffers. On failure writes the
  // reason to the error output and returns null.
  static std::unique_ptr<OggStream> Open(const std::string& name);
  ~OggStream();
  OggStream(const OggStream&) = delete;
  OggStream& operator=(const OggStream&) = delete;

  // Fills every free buffer (from the decoder's position) and queues it on `source`.
  // `area` is a scratch area of kStreamBufferBytes.
  void Prime(ALuint source, bool looping, uint8_t* area);
  // One tick: takes the played buffers off the queue, refills and requeues them while
  // the stream plays or is paused, and restarts a source that ran dry while the stream
  // is meant to play.
  void Refill(ALuint source, bool looping, bool playing, uint8_t* area);
  // Stops the source and takes every buffer off its queue.
  void Drop(ALuint source);
  // Moves the decoder; a failed seek (outside the stream) leaves it where it was.
  bool SeekSeconds(double seconds);
  void SeekStart();

  bool AtEnd() const { return atEnd_; }
  bool HasQueued() const { return queued_ > 0; }
  // The position in seconds of the sample the source is playing now.
  double Position(ALuint source);

 private:
  OggStream() = default;
  // Decodes up to kStreamBufferBytes into `buffer`: 1 filled, 0 end of data, -1 error.
  // A looping stream goes on from the start of the file when the data runs out, so a
  // loop has no gap whatever the length of the file.
  int Fill(ALuint buffer, bool looping, uint8_t* area, int64_t& startFrame, int64_t& frames);

  struct Queued {
    ALuint buffer = 0;
    int64_t startFrame = 0;
    int64_t frames = 0;
  };

  OggVorbis_File vf_{};
  bool decoderOpen_ = false;
  int channels_ = 0;
  long rate_ = 0;
  ALenum format_ = 0;
  int64_t totalFrames_ = 0;
  ALuint buffers_[2] = {0, 0};
  Queued queue_[2];
  int queued_ = 0;
  ALuint free_[2] = {0, 0};
  int freeCount_ = 0;
  bool atEnd_ = false;
  bool failed_ = false;
};

}  // namespace fna
