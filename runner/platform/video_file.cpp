/*
 * Decodes video files with FFmpeg in two independent parts: pictures through VideoFile and sound
 * through VideoSound, an AudioDecoder that VideoFile::OpenSound hands out. Each part owns a
 * separate Stream, which opens the file on its own, picks the best stream of one media type and
 * pulls frames by reading packets and feeding its decoder, so the sound's position never depends
 * on how far the pictures have been read. Pictures are converted to BGRA by swscale and sound to
 * 44.1 kHz 16-bit stereo by swresample.
 */
#include "platform/video_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <mutex>

#include "platform/audio_decoders.h"

namespace kv::platform {
namespace {

// The largest picture a video may have: bigger ones are refused before decoding.
constexpr int64_t kMaxVideoPixels = int64_t(1) << 24;

// Silences FFmpeg's own logging; call_once lets the first Open on any thread set the level, and
// later calls do nothing.
void Quiet() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// One stream of a file with its decoder; used for the pictures and, separately, the sound.
struct Stream {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  // The chosen stream within format; Next skips packets of every other stream.
  int index = -1;
  // Set once reading has failed and the decoder was sent the end-of-stream packet; cleared by
  // Rewind.
  bool drained = false;

  // Frees in the reverse order of Open; Open may stop halfway, so each handle is checked before it
  // is freed.
  ~Stream() {
    if (frame) av_frame_free(&frame);
    if (packet) av_packet_free(&packet);
    if (codec) avcodec_free_context(&codec);
    if (format) avformat_close_input(&format);
  }

  bool Open(const std::string& path, AVMediaType type, std::string* error) {
    Quiet();
    // On failure FFmpeg frees the context and leaves format null, so the destructor has nothing to
    // close.
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
      if (error) *error = "cannot open the file";
      return false;
    }
    if (avformat_find_stream_info(format, nullptr) < 0) {
      if (error) *error = "cannot read the file's streams";
      return false;
    }
    const AVCodec* decoder = nullptr;
    // Also returns the decoder for the chosen stream; a stream with no known decoder is treated
    // like a missing one.
    index = av_find_best_stream(format, type, -1, -1, &decoder, 0);
    if (index < 0 || !decoder) {
      if (error) *error = type == AVMEDIA_TYPE_VIDEO ? "no picture stream" : "no sound stream";
      return false;
    }
    codec = avcodec_alloc_context3(decoder);
    if (!codec || avcodec_parameters_to_context(codec, format->streams[index]->codecpar) < 0 ||
        avcodec_open2(codec, decoder, nullptr) < 0) {
      if (error) *error = "the stream cannot be decoded";
      return false;
    }
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    return packet && frame;
  }

  // The next decoded frame of the stream; false at the end or on damage.
  bool Next() {
    // Decoding is pull-driven: the decoder is asked first, and only when it wants more input
    // (EAGAIN) are packets read until one of this stream is accepted. When reading fails, a null
    // packet switches the decoder to draining, so the frames it still holds come out of later
    // receives until it reports EOF.
    for (;;) {
      const int r = avcodec_receive_frame(codec, frame);
      if (r == 0) return true;
      if (r == AVERROR_EOF || drained) return false;
      if (r != AVERROR(EAGAIN)) return false;
      bool sent = false;
      while (!sent) {
        const int rd = av_read_frame(format, packet);
        if (rd < 0) {
          avcodec_send_packet(codec, nullptr);  // drain what is left
          drained = true;
          sent = true;
          break;
        }
        // Packets of other streams, and ones the decoder refuses, are released and the loop reads
        // on.
        if (packet->stream_index == index) sent = avcodec_send_packet(codec, packet) >= 0;
        av_packet_unref(packet);
      }
    }
  }

  bool Rewind() {
    drained = false;
    // Seeks this stream to timestamp 0, landing on the key frame at or before it; if the demuxer
    // refuses, a whole-file seek to 0 with any timestamp allowed is tried instead.
    if (av_seek_frame(format, index, 0, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(format, -1, INT64_MIN, 0, INT64_MAX, 0) < 0)
      return false;
    // Drops frames and packets the decoder still holds from before the seek, so Next starts again
    // from the beginning.
    avcodec_flush_buffers(codec);
    return true;
  }

  // Converts a timestamp in the stream's time base to seconds: with a time base of 1/90000, a pts
  // of 180000 gives 2.0. A frame without a timestamp reads as 0.
  double Seconds(int64_t pts) const {
    if (pts == AV_NOPTS_VALUE) return 0;
    return double(pts) * av_q2d(format->streams[index]->time_base);
  }
};

// The sound of a video as 44.1 kHz stereo frames.
class VideoSound final : public AudioDecoder {
 public:
  bool Open(const std::string& path) {
    std::string error;
    if (!stream_.Open(path, AVMEDIA_TYPE_AUDIO, &error)) return false;
    AVChannelLayout out_layout = AV_CHANNEL_LAYOUT_STEREO;
    // Converts whatever layout, sample format and rate the decoder produces to interleaved 16-bit
    // stereo at 44.1 kHz, which is what channels_ and rate_ then report.
    if (swr_alloc_set_opts2(&swr_, &out_layout, AV_SAMPLE_FMT_S16, 44100, &stream_.codec->ch_layout,
                            stream_.codec->sample_fmt, stream_.codec->sample_rate, 0, nullptr) < 0 ||
        swr_init(swr_) < 0)
      return false;
    channels_ = 2;
    rate_ = 44100;
    return true;
  }
  ~VideoSound() override {
    if (swr_) swr_free(&swr_);
  }
  // Copies stereo frames out of pending_, a buffer of converted interleaved samples in which at_
  // counts the frames already copied. When pending_ is empty, the next decoded frame is converted:
  // room is swresample's upper bound on output, and the buffer is trimmed to what came out, so
  // with room 1200 and 1100 converted frames pending_ holds 2200 samples. Returns fewer than
  // frames only once Next reports no more frames.
  int Read(int16_t* out, int frames) override {
    int done = 0;
    while (done < frames) {
      if (pending_.empty()) {
        if (!stream_.Next()) break;
        const int room = swr_get_out_samples(swr_, stream_.frame->nb_samples);
        pending_.resize(size_t(std::max(room, 0)) * 2);
        uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(pending_.data())};
        const int got = swr_convert(swr_, dst, room, const_cast<const uint8_t**>(stream_.frame->extended_data),
                                    stream_.frame->nb_samples);
        pending_.resize(size_t(std::max(got, 0)) * 2);
        at_ = 0;
        continue;
      }
      const int n = std::min(frames - done, int(pending_.size() / 2 - at_));
      std::copy(pending_.begin() + long(at_ * 2), pending_.begin() + long((at_ + size_t(n)) * 2), out + done * 2);
      at_ += size_t(n);
      done += n;
      if (at_ * 2 >= pending_.size()) pending_.clear();
    }
    return done;
  }
  // Only a seek to the start is supported: any other frame returns false, while frame 0 drops
  // buffered samples and rewinds the stream.
  bool Seek(int64_t frame) override {
    if (frame != 0) return false;
    pending_.clear();
    return stream_.Rewind();
  }

 private:
  Stream stream_;
  SwrContext* swr_ = nullptr;
  std::vector<int16_t> pending_;
  size_t at_ = 0;
};

}  // namespace

// Holds the picture stream and the scaling context that is reused from frame to frame.
struct VideoFile::Impl {
  Stream video;
  SwsContext* sws = nullptr;
  ~Impl() {
    if (sws) sws_freeContext(sws);
  }
};

VideoFile::VideoFile() : impl_(std::make_unique<Impl>()) {}
VideoFile::~VideoFile() = default;

// The constructor is private, so the object is made with new here; path_ is kept so OpenSound can
// open the same file again for its sound.
std::unique_ptr<VideoFile> VideoFile::Open(const std::string& path, std::string* error) {
  std::unique_ptr<VideoFile> v(new VideoFile());
  v->path_ = path;
  Impl& m = *v->impl_;
  if (!m.video.Open(path, AVMEDIA_TYPE_VIDEO, error)) return nullptr;
  const int w = m.video.codec->width, h = m.video.codec->height;
  // Refuses pictures over 1 << 24 pixels: 4096 x 4096 is just accepted, 4097 x 4096 is not.
  if (w < 1 || h < 1 || int64_t(w) * h > kMaxVideoPixels) {
    if (error) *error = "the picture size is not acceptable";
    return nullptr;
  }
  return v;
}

int VideoFile::Width() const { return impl_->video.codec->width; }
int VideoFile::Height() const { return impl_->video.codec->height; }

bool VideoFile::NextFrame(std::vector<uint32_t>* pixels, double* seconds) {
  Impl& m = *impl_;
  if (!m.video.Next()) return false;
  AVFrame* f = m.video.frame;
  const int w = Width(), h = Height();
  // A frame whose size differs from the opened size is refused, because pixels is sized from Width
  // and Height.
  if (f->width != w || f->height != h) return false;
  // Returns the same context while the size and source format stay the same, and makes a new one
  // when they change.
  m.sws = sws_getCachedContext(m.sws, w, h, AVPixelFormat(f->format), w, h, AV_PIX_FMT_BGRA, SWS_BILINEAR,
                               nullptr, nullptr, nullptr);
  if (!m.sws) return false;
  pixels->resize(size_t(w) * size_t(h));
  uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(pixels->data())};
  // Four bytes a pixel and rows packed without padding; on a little-endian machine the BGRA bytes
  // read as a uint32 give 0xAARRGGBB.
  const int stride[1] = {w * 4};
  sws_scale(m.sws, f->data, f->linesize, 0, h, dst, stride);
  // Forces every pixel opaque, whatever alpha the conversion wrote.
  for (uint32_t& p : *pixels) p |= 0xFF000000u;
  *seconds = m.video.Seconds(f->best_effort_timestamp);
  return true;
}

bool VideoFile::Rewind() { return impl_->video.Rewind(); }

// Opens a fresh sound decoder on the same path on each call; null when the file has no usable
// sound stream.
std::unique_ptr<AudioDecoder> VideoFile::OpenSound() const {
  auto s = std::make_unique<VideoSound>();
  if (!s->Open(path_)) return nullptr;
  return s;
}

}  // namespace kv::platform
