/*
 * Interprets text commands of the form verb, device, parameters for an audio CD and for sound
 * files, and answers each with text: empty for a plain success, a value for a status query, or one
 * of the error texts below. MciSend splits the command into words, checks the verb against nine
 * known ones, and routes the device word "cdaudio" to CdCommand, an "open" of any other device to
 * OpenFile, and everything else to FileCommand. The CD's state lives in one function-local
 * CdDevice, and each opened file lives in a map keyed by its lowercased alias; MciCloseAll closes
 * both. CD positions are held in sectors and converted to or from the current time format only
 * when text is read or written.
 */
#include "sound/mci.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "platform/audio_decoders.h"
#include "platform/cd_drive.h"
#include "platform/path_service.h"
#include "platform/sound_device.h"

namespace kv::sound {
namespace {

// Every failure answers with one of these texts. A success answers with empty text or a status
// value, so a caller tells the two apart by the "error:" prefix.
constexpr const char* kUnknownCommand = "error: the command is not known";
constexpr const char* kUnknownDevice = "error: no device of that name is open";
constexpr const char* kNoDrive = "error: there is no CD drive";
constexpr const char* kNoDisc = "error: there is no disc in the drive";
constexpr const char* kBadParameter = "error: a parameter is missing or not valid";
constexpr const char* kCannotOpen = "error: the file cannot be opened";
constexpr const char* kAliasTaken = "error: the alias is already in use";
// Msf output adds this, so sector 0 prints as 150 / 4500 = 0 minutes, 150 / 75 % 60 = 2 seconds
// and 150 % 75 = 0 frames: "00:02:00".
constexpr int64_t kLeadIn = 150;  // sectors before the first track's address 0

std::string Lower(std::string s) {
  // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values,
  // which the standard leaves undefined.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Words of a command; a text in double quotes is one word.
std::vector<std::string> Words(const std::string& command) {
  // A quoted word runs to the next quote, or to the end of the command when the quote is never
  // closed, and the quotes are dropped. So `open "my song.wav" alias a` gives the words open, my
  // song.wav, alias and a, and "" gives one empty word.
  std::vector<std::string> out;
  size_t i = 0, n = command.size();
  while (i < n) {
    while (i < n && std::isspace(static_cast<unsigned char>(command[i]))) ++i;
    if (i >= n) break;
    std::string w;
    if (command[i] == '"') {
      size_t end = command.find('"', i + 1);
      if (end == std::string::npos) end = n;
      w = command.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      while (i < n && !std::isspace(static_cast<unsigned char>(command[i]))) w += command[i++];
    }
    out.push_back(w);
  }
  return out;
}

// Whole numbers only; false for anything else.
bool ParseNumber(const std::string& s, int64_t& out) {
  // With no sign and at most 15 digits, the value stays below 10^15 and cannot overflow. Negative,
  // empty and fractional text are refused.
  if (s.empty() || s.size() > 15) return false;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

// "a:b:c:d" with missing fields as 0; false on anything but digits and colons.
bool ParseFields(const std::string& s, int64_t f[4], int count) {
  // Each field is digits or empty, and an empty field counts as 0. For "1:30" with count 3, field
  // 0 is 1, the next colon search fails at field 1 (30), and the function returns true with f =
  // {1, 30, 0, 0}. An empty text returns false.
  std::fill(f, f + 4, 0);
  size_t start = 0;
  for (int i = 0; i < count; ++i) {
    size_t colon = s.find(':', start);
    std::string part = s.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!part.empty() && !ParseNumber(part, f[i])) return false;
    if (colon == std::string::npos) return i > 0 || !part.empty();
    start = colon + 1;
  }
  return start >= s.size() || s.find(':', start) == std::string::npos;
}

// The fields are minutes from 4500 sectors (75 × 60), seconds from sectors / 75 modulo 60, and
// frames from the remainder modulo 75. Minutes above 99 simply print with more digits.
std::string Msf(int64_t sectors) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(sectors / 4500),
                static_cast<long long>(sectors / 75 % 60), static_cast<long long>(sectors % 75));
  return buf;
}

// ---- the audio CD ----

enum class TimeFormat { kMs, kMsf, kTmsf };

// media is a platform media handle while the range from..to plays and -1 otherwise. position holds
// the sector whenever nothing plays, and is the place where play, resume and status continue.
struct CdDevice {
  platform::CdDrive drive;
  bool open = false;
  TimeFormat format = TimeFormat::kMsf;
  int32_t media = -1;
  int64_t from = 0, to = 0;  // the range playing, in sectors
  int64_t position = 0;      // sector, while not playing
  bool paused = false;
  bool door_open = false;

  // door_open records only the doors this code opened. Media presence is asked of the drive on
  // each call.
  bool Present() { return open && !door_open && drive.MediaPresent(); }
  // No callback reports the end of playback. Each call checks instead, and on finding the handle
  // finished it records the range end as the position and releases the handle.
  bool Playing() {
    if (media < 0) return false;
    if (platform::MediaIsPlaying(media)) return true;
    position = to;  // played to its end
    platform::CloseMedia(media);
    media = -1;
    return false;
  }
  int64_t Position() {
    // Elapsed milliseconds become sectors through kCdFramesPerSecond, rounded down, and are added
    // to the range start.
    if (Playing()) return from + platform::MediaPositionMs(media) * platform::kCdFramesPerSecond / 1000;
    return position;
  }
  // The position is read while the handle is still open, because Position reads it from the
  // handle. Stop, pause and seek then continue from that sector.
  void Halt() {
    if (media >= 0) {
      position = Position();
      platform::CloseMedia(media);
      media = -1;
    }
  }
  // Picks the highest-numbered track whose start is at or before the sector. A sector before every
  // track, or a disc with no tracks, reports track 1.
  int TrackAt(int64_t sector) {
    int n = drive.Tracks(), t = 1;
    for (int i = 1; i <= n; ++i)
      if (drive.TrackStart(i) <= sector) t = i;
    return t;
  }
  // The first sector past the disc. Play and seek clamp to the range from FirstSector up to this
  // sector.
  int64_t DiscEnd() { return drive.FirstSector() + drive.DiscLength(); }

  // Milliseconds count from the disc's first sector. Msf is absolute, with the lead-in added. Tmsf
  // gives the track, then an msf offset within that track without the lead-in: TrackStart(3) +
  // 4500 prints as "03:01:00:00".
  std::string Format(int64_t sector) {
    switch (format) {
      case TimeFormat::kMs:
        return std::to_string((sector - drive.FirstSector()) * 1000 / platform::kCdFramesPerSecond);
      case TimeFormat::kMsf:
        return Msf(sector + kLeadIn);
      case TimeFormat::kTmsf: {
        int t = TrackAt(sector);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d:", t);
        return buf + Msf(sector - drive.TrackStart(t));
      }
    }
    return {};
  }
  std::string FormatLength(int64_t sectors) {
    // Lengths are durations, so msf output adds no lead-in here, unlike Format.
    if (format == TimeFormat::kMs) return std::to_string(sectors * 1000 / platform::kCdFramesPerSecond);
    return Msf(sectors);
  }
  // A position word in the current format; false when it is not one.
  bool Parse(const std::string& word, int64_t& sector) {
    // Each format undoes Format. In msf, "00:02:00" gives (0 × 60 + 2) × 75 + 0 − 150 = sector 0.
    // Tmsf refuses a track outside 1..Tracks().
    int64_t f[4];
    switch (format) {
      case TimeFormat::kMs: {
        int64_t ms = 0;
        if (!ParseNumber(word, ms)) return false;
        sector = drive.FirstSector() + ms * platform::kCdFramesPerSecond / 1000;
        return true;
      }
      case TimeFormat::kMsf:
        if (!ParseFields(word, f, 3)) return false;
        sector = (f[0] * 60 + f[1]) * 75 + f[2] - kLeadIn;
        return true;
      case TimeFormat::kTmsf:
        if (!ParseFields(word, f, 4) || f[0] < 1 || f[0] > drive.Tracks()) return false;
        sector = drive.TrackStart(int(f[0])) + (f[1] * 60 + f[2]) * 75 + f[3];
        return true;
    }
    return false;
  }

  void PlayRange(int64_t a, int64_t b) {
    Halt();
    // The start is clamped to the disc, and the end to the range from the start to the disc end.
    // The position is set before anything opens, so an empty range or a failed open still leaves
    // the device stopped at the start. from and to change only when playback begins.
    a = std::clamp(a, drive.FirstSector(), DiscEnd());
    b = std::clamp(b, a, DiscEnd());
    position = a;
    paused = false;
    if (b <= a) return;
    media = platform::OpenMediaDecoder(drive.OpenAudio(a, b));
    if (media < 0) return;
    from = a;
    to = b;
    platform::PlayMedia(media, 0, -1, false);
  }
};

CdDevice& Cd() {
  // One CD device serves the whole process. It is created on first use and kept until exit.
  static CdDevice cd;
  return cd;
}

// ---- files opened under an alias ----

struct FileDevice {
  int32_t media = -1;
  bool paused = false;
  // The end of the last play in milliseconds, or -1 when none was given. Resume reuses it,
  // together with repeat.
  int64_t to_ms = -1;
  bool repeat = false;
};

std::map<std::string, FileDevice>& Files() {
  // Keys are lowercased aliases, so aliases match without regard to case.
  static std::map<std::string, FileDevice> files;
  return files;
}

// Parameters that come as "word value" pairs or single flags.
struct Params {
  std::map<std::string, std::string> values;
  std::vector<std::string> flags;
  bool Has(const std::string& f) const { return std::find(flags.begin(), flags.end(), f) != flags.end(); }
  const std::string* Get(const std::string& key) const {
    auto it = values.find(key);
    return it == values.end() ? nullptr : &it->second;
  }
};

Params ReadParams(const std::vector<std::string>& w, size_t from) {
  // Only from, to, alias and type take the following word as their value, and only when such a
  // word exists. Values keep their case, and every other word becomes a lowercased flag. `from
  // 1000 to 2000 repeat` gives from = 1000, to = 2000 and the flag repeat.
  Params p;
  for (size_t i = from; i < w.size(); ++i) {
    std::string k = Lower(w[i]);
    if ((k == "from" || k == "to" || k == "alias" || k == "type") && i + 1 < w.size()) {
      p.values[k] = w[++i];
    } else {
      p.flags.push_back(k);
    }
  }
  return p;
}

std::string Join(const std::vector<std::string>& w, size_t from) {
  std::string s;
  // The words are lowercased and joined with single spaces, so multi-word items such as "time
  // format msf" can be matched whatever spacing or case the command used.
  for (size_t i = from; i < w.size(); ++i) s += (s.empty() ? "" : " ") + Lower(w[i]);
  return s;
}

bool ParseTimeFormat(const std::string& rest, TimeFormat& f) {
  std::string r = rest;
  // Everything from the first " wait" on is cut, so "time format msf wait" still selects msf. Any
  // other trailing word makes the match fail.
  if (size_t wait = r.find(" wait"); wait != std::string::npos) r = r.substr(0, wait);
  if (r == "time format ms" || r == "time format milliseconds") f = TimeFormat::kMs;
  else if (r == "time format msf") f = TimeFormat::kMsf;
  else if (r == "time format tmsf") f = TimeFormat::kTmsf;
  else return false;
  return true;
}

std::string CdCommand(const std::string& verb, const std::vector<std::string>& w) {
  CdDevice& cd = Cd();
  if (verb == "open") {
    // A second open changes nothing. The time format returns to msf only when the device is opened
    // anew.
    if (!cd.open) {
      if (!cd.drive.Open()) return kNoDrive;
      cd.open = true;
      cd.format = TimeFormat::kMsf;
    }
    return {};
  }
  // Every other verb needs the device open. close, set, and some status items still work without a
  // disc.
  if (!cd.open) return kUnknownDevice;
  const std::string rest = Join(w, 2);
  if (verb == "close") {
    cd.Halt();
    cd.drive.Close();
    cd.open = false;
    return {};
  }
  if (verb == "set") {
    // rfind with a start of 0 is a prefix test.
    if (rest.rfind("time format", 0) == 0) {
      TimeFormat f;
      if (!ParseTimeFormat(rest, f)) return kBadParameter;
      cd.format = f;
      return {};
    }
    if (rest.rfind("door open", 0) == 0) {
      cd.Halt();
      cd.drive.OpenDoor();
      cd.door_open = true;
      return {};
    }
    if (rest.rfind("door closed", 0) == 0) {
      cd.drive.CloseDoor();
      cd.door_open = false;
      // The drive is closed and reopened so it sees the disc now in it. The reply is empty whether
      // or not Open succeeds.
      cd.drive.Close();
      cd.drive.Open();
      return {};
    }
    return kBadParameter;
  }
  if (verb == "status") {
    std::string item = rest;
    if (size_t wait = item.find(" wait"); wait != std::string::npos) item = item.substr(0, wait);
    if (item == "media present") return cd.Present() ? "true" : "false";
    if (item == "ready") return cd.Present() ? "true" : "false";
    // The checks run in order: door, then missing disc, then playing. Playing also clears a range
    // that has finished, so a CD that played to its end reports "stopped" unless it was paused
    // before.
    if (item == "mode") {
      if (cd.door_open) return "open";
      if (!cd.Present()) return "not ready";
      if (cd.Playing()) return "playing";
      return cd.paused ? "paused" : "stopped";
    }
    // The items below read the disc's table of contents.
    if (!cd.Present()) return kNoDisc;
    if (item == "number of tracks") return std::to_string(cd.drive.Tracks());
    if (item == "position") return cd.Format(cd.Position());
    if (item == "current track") return std::to_string(cd.TrackAt(cd.Position()));
    if (item == "length") return cd.FormatLength(cd.drive.DiscLength());
    if (item.rfind("length track ", 0) == 0) {
      int64_t t = 0;
      // "length track " is 13 characters, so the track number starts at offset 13. In the position
      // item below, "position track " is 15 characters.
      if (!ParseNumber(item.substr(13), t) || t < 1 || t > cd.drive.Tracks()) return kBadParameter;
      return cd.FormatLength(cd.drive.TrackLength(int(t)));
    }
    if (item.rfind("position track ", 0) == 0) {
      int64_t t = 0;
      if (!ParseNumber(item.substr(15), t) || t < 1 || t > cd.drive.Tracks()) return kBadParameter;
      return cd.Format(cd.drive.TrackStart(int(t)));
    }
    if (item == "time format")
      return cd.format == TimeFormat::kMs ? "milliseconds" : cd.format == TimeFormat::kMsf ? "msf" : "tmsf";
    return kBadParameter;
  }
  // The verbs below need a disc in the drive.
  if (!cd.Present()) return kNoDisc;
  Params p = ReadParams(w, 2);
  if (verb == "play") {
    int64_t a = cd.Position(), b = cd.DiscEnd();
    if (cd.Playing() && !p.Get("from")) a = cd.Position();
    if (const std::string* f = p.Get("from"); f && !cd.Parse(*f, a)) return kBadParameter;
    if (const std::string* t = p.Get("to"); t && !cd.Parse(*t, b)) return kBadParameter;
    // A paused CD that gets no "to" plays on to its old end while that end lies ahead. A pause at
    // sector 5000 within a range ending at 20000 therefore plays 5000..20000.
    if (!p.Get("to") && cd.paused && cd.to > a) b = cd.to;
    cd.PlayRange(a, b);
    return {};
  }
  if (verb == "stop") {
    cd.Halt();
    cd.paused = false;
    return {};
  }
  if (verb == "pause") {
    bool playing = cd.Playing();
    cd.Halt();
    // A paused device stays paused. A stopped device does not become paused.
    cd.paused = playing || cd.paused;
    return {};
  }
  if (verb == "resume") {
    if (!cd.paused) return {};
    // Plays from the sector Halt saved to the end of the paused range.
    cd.PlayRange(cd.position, cd.to);
    return {};
  }
  if (verb == "seek") {
    // The text may start with "to" and may end with wait. The target is start, end, or a position
    // in the current format, and it is clamped to the disc.
    std::string target = rest.rfind("to ", 0) == 0 ? rest.substr(3) : rest;
    if (size_t wait = target.find(" wait"); wait != std::string::npos) target = target.substr(0, wait);
    int64_t s = 0;
    if (target == "start") s = cd.drive.FirstSector();
    else if (target == "end") s = cd.DiscEnd();
    else if (!cd.Parse(target, s)) return kBadParameter;
    cd.Halt();
    cd.paused = false;
    cd.position = std::clamp(s, cd.drive.FirstSector(), cd.DiscEnd());
    return {};
  }
  return kUnknownCommand;
}

std::string FileCommand(const std::string& verb, const std::string& name, const std::vector<std::string>& w) {
  auto& files = Files();
  // "close all" is handled before the lookup, so it never reaches the alias map as a name.
  if (verb == "close" && Lower(name) == "all") {
    for (auto& [n, d] : files) platform::CloseMedia(d.media);
    files.clear();
    return {};
  }
  auto it = files.find(Lower(name));
  if (it == files.end()) return kUnknownDevice;
  FileDevice& d = it->second;
  Params p = ReadParams(w, 2);
  const std::string rest = Join(w, 2);
  if (verb == "close") {
    platform::CloseMedia(d.media);
    files.erase(it);
    return {};
  }
  if (verb == "play") {
    int64_t from = -1, to = -1;
    // Both bounds are plain millisecond numbers, and -1 stands for an absent bound. The end and
    // the repeat flag are stored so that resume repeats the same play.
    if (const std::string* f = p.Get("from"); f && !ParseNumber(*f, from)) return kBadParameter;
    if (const std::string* t = p.Get("to"); t && !ParseNumber(*t, to)) return kBadParameter;
    d.repeat = p.Has("repeat");
    d.to_ms = to;
    d.paused = false;
    platform::PlayMedia(d.media, from, to, d.repeat);
    return {};
  }
  if (verb == "stop") {
    platform::StopMedia(d.media);
    d.paused = false;
    return {};
  }
  if (verb == "pause") {
    // The media is always stopped. paused is set only when the media was playing, so pausing a
    // stopped file leaves resume with nothing to do.
    if (platform::MediaIsPlaying(d.media)) d.paused = true;
    platform::StopMedia(d.media);
    return {};
  }
  if (verb == "resume") {
    if (d.paused) platform::PlayMedia(d.media, -1, d.to_ms, d.repeat);
    d.paused = false;
    return {};
  }
  if (verb == "seek") {
    std::string target = rest.rfind("to ", 0) == 0 ? rest.substr(3) : rest;
    if (size_t wait = target.find(" wait"); wait != std::string::npos) target = target.substr(0, wait);
    int64_t ms = 0;
    // end seeks to the media length, raised to 0 when the length is negative. start, like a
    // missing number, seeks to 0. Either way a pending pause is forgotten.
    if (target == "end") ms = std::max<int64_t>(0, platform::MediaLengthMs(d.media));
    else if (target != "start" && !ParseNumber(target, ms)) return kBadParameter;
    platform::SeekMedia(d.media, ms);
    d.paused = false;
    return {};
  }
  if (verb == "set") {
    TimeFormat f;
    // Files have only the millisecond format. Selecting it succeeds and changes nothing, and every
    // other set fails.
    if (ParseTimeFormat(rest, f) && f == TimeFormat::kMs) return {};
    return kBadParameter;
  }
  if (verb == "status") {
    std::string item = rest;
    if (size_t wait = item.find(" wait"); wait != std::string::npos) item = item.substr(0, wait);
    if (item == "mode") return platform::MediaIsPlaying(d.media) ? "playing" : d.paused ? "paused" : "stopped";
    if (item == "position") return std::to_string(platform::MediaPositionMs(d.media));
    // Length is raised to 0 when the media reports a negative value.
    if (item == "length") return std::to_string(std::max<int64_t>(0, platform::MediaLengthMs(d.media)));
    if (item == "ready" || item == "media present") return "true";
    if (item == "number of tracks") return "1";
    if (item == "time format") return "milliseconds";
    return kBadParameter;
  }
  return kUnknownCommand;
}

std::string OpenFile(const std::string& file, const std::vector<std::string>& w) {
  Params p = ReadParams(w, 2);
  // Without an alias the file name, as written, names the device. The name is checked before
  // opening, so an open device is never replaced.
  std::string alias = p.Get("alias") ? *p.Get("alias") : file;
  if (Files().count(Lower(alias))) return kAliasTaken;
  std::string error;
  int32_t media = platform::OpenMediaFile(platform::ResolvePath(file), &error);
  // The error text from opening is not passed on. Every failure gives the same reply.
  if (media < 0) return kCannotOpen;
  Files()[Lower(alias)].media = media;
  return {};
}

}  // namespace

std::string MciSend(const std::string& command) {
  std::vector<std::string> w = Words(command);
  // A command needs at least a verb and a device word, and the verb must be one of the nine below
  // before any device is touched.
  if (w.size() < 2) return kUnknownCommand;
  const std::string verb = Lower(w[0]);
  const std::string device = Lower(w[1]);
  static const char* kVerbs[] = {"open", "close", "play", "stop", "pause", "resume", "seek", "status", "set"};
  if (std::find_if(std::begin(kVerbs), std::end(kVerbs), [&](const char* v) { return verb == v; }) ==
      std::end(kVerbs))
    return kUnknownCommand;
  if (device == "cdaudio") return CdCommand(verb, w);
  if (verb == "open") return OpenFile(w[1], w);
  // File devices receive the device word in its original case; FileCommand lowercases it for the
  // lookup.
  return FileCommand(verb, w[1], w);
}

void MciCloseAll() {
  // "close all" reaches FileCommand and closes every file. The CD is then closed directly and its
  // flags reset, while its time format returns to msf at the next open.
  MciSend("close all");
  CdDevice& cd = Cd();
  cd.Halt();
  cd.drive.Close();
  cd.open = false;
  cd.paused = false;
  cd.door_open = false;
}

}  // namespace kv::sound
