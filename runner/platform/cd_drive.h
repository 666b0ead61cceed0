// The audio CD drive: the system's first drive, or a disc image (a CUE sheet with its BIN
// file) that stands in for one. Read through libcdio; audio sectors of a real drive through
// libcdio-paranoia.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kv::platform {

class AudioDecoder;

inline constexpr int kCdFramesPerSecond = 75;  // sectors a second of CD audio

// Makes a disc image the drive; empty: the system's drive.
void SetCdImage(const std::string& cue_file);
const std::string& CdImage();

class CdDrive {
 public:
  CdDrive();
  ~CdDrive();
  CdDrive(const CdDrive&) = delete;
  CdDrive& operator=(const CdDrive&) = delete;

  // Opens the drive or the image; false when there is none.
  bool Open();
  void Close();
  bool IsOpen() const;
  bool MediaPresent();
  int Tracks();                      // 0 without a disc
  int64_t TrackStart(int track);     // first sector of a track (1-based)
  int64_t TrackLength(int track);    // sectors
  int64_t DiscLength();              // sectors from the first track's start to the lead-out
  int64_t FirstSector();             // the first track's start
  bool IsAudioTrack(int track);
  void OpenDoor();
  void CloseDoor();
  // Audio from sector `from` up to (not including) `to`, as 44.1 kHz stereo frames.
  std::unique_ptr<AudioDecoder> OpenAudio(int64_t from, int64_t to);

 private:
  struct Handle;
  std::unique_ptr<Handle> h_;
};

}  // namespace kv::platform
