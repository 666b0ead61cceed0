// Video files through FFmpeg's libraries: the pictures as 0xAARRGGBB frames with their
// times, and the sound as a decoder the sound device can stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kv::platform {

class AudioDecoder;

class VideoFile {
 public:
  // Null when the file cannot be opened or has no picture stream; `error` says why.
  static std::unique_ptr<VideoFile> Open(const std::string& path, std::string* error);
  ~VideoFile();
  VideoFile(const VideoFile&) = delete;
  VideoFile& operator=(const VideoFile&) = delete;

  int Width() const;
  int Height() const;
  // The next frame: its pixels (Width() x Height(), rows from the top) and its time in
  // seconds from the start. False at the end of the file.
  bool NextFrame(std::vector<uint32_t>* pixels, double* seconds);
  // Back to the first frame.
  bool Rewind();
  // The sound of the file as a stream for the sound device; null without sound.
  std::unique_ptr<AudioDecoder> OpenSound() const;

 private:
  VideoFile();
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string path_;
};

}  // namespace kv::platform
