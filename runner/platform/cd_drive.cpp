/*
 * Reads audio CDs through libcdio, from the system's default drive or from a BIN/CUE image set by
 * SetCdImage, which every later open uses. CdDrive answers table-of-contents questions over one
 * handle it keeps open. Each CdAudioDecoder opens its own source and turns a sector range into
 * 44.1 kHz stereo frames, with paranoia reads on a real drive and plain sector reads otherwise.
 */
#include "platform/cd_drive.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/audio_decoders.h"

namespace kv::platform {
namespace {

// A raw audio sector of 2352 bytes holds 588 frames of two 16-bit samples.
constexpr int kFramesPerSector = CDIO_CD_FRAMESIZE_RAW / 4;  // 588 stereo frames

std::string& ImageSetting() {
  static std::string image;
  return image;
}

CdIo_t* OpenSource() {
  // libcdio's default log level is set to errors only, once, on the first open.
  static bool quiet = [] {
    cdio_loglevel_default = CDIO_LOG_ERROR;
    return true;
  }();
  (void)quiet;
  const std::string& image = ImageSetting();
  if (!image.empty()) return cdio_open(image.c_str(), DRIVER_BINCUE);
  return cdio_open(nullptr, DRIVER_DEVICE);
}

// Sectors read one at a time: straight from an image, through paranoia from a drive, whose
// reads may slip and need checking.
class CdAudioDecoder final : public AudioDecoder {
 public:
  ~CdAudioDecoder() override {
    if (paranoia_) cdio_paranoia_free(paranoia_);
    if (drive_) cdio_cddap_close_no_free_cdio(drive_);
    if (cdio_) cdio_destroy(cdio_);
  }
  bool Open(int64_t from, int64_t to) {
    cdio_ = OpenSource();
    if (!cdio_ || to <= from) return false;
    from_ = from;
    to_ = to;
    next_ = from;
    rate_ = 44100;
    channels_ = 2;
    // The length is in frames: 75 sectors, one second, give 44100.
    length_ = (to - from) * kFramesPerSector;
    // Paranoia is set up only for a real drive; if identifying or opening the drive fails, Open
    // still succeeds and ReadSector reads sectors directly.
    if (ImageSetting().empty()) {
      drive_ = cdio_cddap_identify_cdio(cdio_, CDDA_MESSAGE_FORGETIT, nullptr);
      if (drive_ && cdio_cddap_open(drive_) == 0) {
        paranoia_ = cdio_paranoia_init(drive_);
        // Full checking, but without never-skip, so unreadable spots are skipped instead of being
        // retried without end.
        cdio_paranoia_modeset(paranoia_, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
        cdio_paranoia_seek(paranoia_, int32_t(from), SEEK_SET);
      }
    }
    return true;
  }
  int Read(int16_t* out, int frames) override {
    int done = 0;
    while (done < frames) {
      if (have_ == used_) {
        // The sector buffer is refilled only when it is used up; reaching to_, or a failed read,
        // ends the data early.
        if (next_ >= to_ || !ReadSector()) break;
      }
      int n = std::min(frames - done, have_ - used_);
      // Each frame has two samples, so offsets are doubled and each frame is 4 bytes.
      std::memcpy(out + done * 2, sector_ + used_ * 2, size_t(n) * 4);
      used_ += n;
      done += n;
    }
    return done;
  }
  bool Seek(int64_t frame) override {
    // For example, frame 1000 is sector from_ + 1, and its first 412 frames are skipped by reading
    // that sector now. A seek that lands exactly on to_ is allowed and reads as the end.
    int64_t sector = from_ + frame / kFramesPerSector;
    if (sector > to_) return false;
    next_ = sector;
    have_ = used_ = 0;
    if (paranoia_) cdio_paranoia_seek(paranoia_, int32_t(sector), SEEK_SET);
    if (int skip = int(frame % kFramesPerSector); skip && ReadSector()) used_ = skip;
    return true;
  }

 private:
  bool ReadSector() {
    if (paranoia_) {
      // Paranoia keeps its own read position, which its seek sets; next_ is still counted so the
      // decoder knows when to_ is reached.
      int16_t* p = cdio_paranoia_read(paranoia_, nullptr);
      if (!p) return false;
      std::memcpy(sector_, p, sizeof sector_);
    } else if (cdio_read_audio_sectors(cdio_, sector_, lsn_t(next_), 1) != DRIVER_OP_SUCCESS) {
      return false;
    }
    ++next_;
    have_ = kFramesPerSector;
    used_ = 0;
    return true;
  }

  CdIo_t* cdio_ = nullptr;
  cdrom_drive_t* drive_ = nullptr;
  cdrom_paranoia_t* paranoia_ = nullptr;
  int64_t from_ = 0, to_ = 0, next_ = 0;
  int16_t sector_[kFramesPerSector * 2] = {};
  int have_ = 0, used_ = 0;
};

}  // namespace

void SetCdImage(const std::string& cue_file) { ImageSetting() = cue_file; }
const std::string& CdImage() { return ImageSetting(); }

struct CdDrive::Handle {
  CdIo_t* cdio = nullptr;
};

CdDrive::CdDrive() : h_(std::make_unique<Handle>()) {}
CdDrive::~CdDrive() { Close(); }

bool CdDrive::Open() {
  // Opening while already open keeps the existing handle.
  if (h_->cdio) return true;
  h_->cdio = OpenSource();
  return h_->cdio != nullptr;
}

void CdDrive::Close() {
  if (h_->cdio) cdio_destroy(h_->cdio);
  h_->cdio = nullptr;
}

bool CdDrive::IsOpen() const { return h_->cdio != nullptr; }

bool CdDrive::MediaPresent() {
  if (!h_->cdio) return false;
  track_t n = cdio_get_num_tracks(h_->cdio);
  return n != CDIO_INVALID_TRACK && n > 0;
}

int CdDrive::Tracks() { return MediaPresent() ? int(cdio_get_num_tracks(h_->cdio)) : 0; }

int64_t CdDrive::TrackStart(int track) {
  if (track < 1 || track > Tracks()) return 0;
  track_t first = cdio_get_first_track_num(h_->cdio);
  // track counts from 1 at the disc's first track, whatever number libcdio gives that track; an
  // unreadable start gives 0.
  lsn_t lsn = cdio_get_track_lsn(h_->cdio, track_t(first + track - 1));
  return lsn == CDIO_INVALID_LSN ? 0 : int64_t(lsn);
}

int64_t CdDrive::TrackLength(int track) {
  int n = Tracks();
  if (track < 1 || track > n) return 0;
  // The last track ends at the lead-out and the others at the next track's start; a negative
  // difference becomes 0.
  int64_t end = track == n ? int64_t(cdio_get_track_lsn(h_->cdio, CDIO_CDROM_LEADOUT_TRACK))
                           : TrackStart(track + 1);
  return std::max<int64_t>(0, end - TrackStart(track));
}

int64_t CdDrive::FirstSector() { return Tracks() > 0 ? TrackStart(1) : 0; }

int64_t CdDrive::DiscLength() {
  if (Tracks() == 0) return 0;
  return std::max<int64_t>(0, int64_t(cdio_get_track_lsn(h_->cdio, CDIO_CDROM_LEADOUT_TRACK)) - FirstSector());
}

bool CdDrive::IsAudioTrack(int track) {
  if (track < 1 || track > Tracks()) return false;
  track_t first = cdio_get_first_track_num(h_->cdio);
  return cdio_get_track_format(h_->cdio, track_t(first + track - 1)) == TRACK_FORMAT_AUDIO;
}

void CdDrive::OpenDoor() {
  // An image has no door; a drive closes its handle when it ejects.
  if (!CdImage().empty() || !h_->cdio) return;
  cdio_eject_media(&h_->cdio);
}

void CdDrive::CloseDoor() {
  if (!CdImage().empty()) return;
  driver_id_t driver = DRIVER_DEVICE;
  // Closes the tray of the default device, apart from any open handle.
  cdio_close_tray(nullptr, &driver);
}

std::unique_ptr<AudioDecoder> CdDrive::OpenAudio(int64_t from, int64_t to) {
  auto d = std::make_unique<CdAudioDecoder>();
  if (!d->Open(from, to)) return nullptr;
  return d;
}

}  // namespace kv::platform
