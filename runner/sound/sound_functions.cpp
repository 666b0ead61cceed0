// The sound functions find the sound, obtain its playback slot (preparing it when it has
// none) and call one operation of the sound layer; the CD functions send fixed command
// strings to the command-string device and read its replies.
#include "sound/sound_functions.h"

#include <string>

#include "base/stream.h"
#include "platform/path_service.h"
#include "resources/game_data.h"
#include "resources/sound.h"
#include "script/arguments.h"
#include "script/errors.h"
#include "script/function_table.h"
#include "script/functions_internal.h"
#include "sound/mci.h"
#include "sound/sound_system.h"

namespace kv {
namespace {

using arg::Int32;
using arg::Real;

constexpr const char* kNoSound = "Sound does not exist.";

// Null when the sound layer has no table; otherwise whatever the table's Get answers for the
// argument as a whole number.
CSound* FindSound(const RValue& id) {
  ResourceTable<CSound>* t = sound::SoundTable();
  return t ? t->Get(arg::Whole(id)) : nullptr;
}

// The slot of the sound the first argument names; -1 after reporting a missing sound.
int32_t SlotArg(const RValue& id) {
  CSound* s = FindSound(id);
  if (!s) {
    ReportRuntimeError(kNoSound, false);
    return -1;
  }
  // SlotOf prepares a sound that has no slot yet, so the first play of a sound that was not
  // preloaded loads it here; it can still give -1 when preparing fails.
  return sound::SlotOf(*s);
}

// A slot of -1 from SlotArg makes these sound-layer calls do nothing, because the layer rejects
// negative slots; the missing sound has already been reported.
KV_FUNCTION(SoundPlay) { sound::Play(SlotArg(args[0]), false); }
KV_FUNCTION(SoundLoop) { sound::Play(SlotArg(args[0]), true); }
KV_FUNCTION(SoundStop) { sound::Stop(SlotArg(args[0])); }
KV_FUNCTION(SoundStopAll) { sound::StopAll(); }
// Unlike the functions around it, this reports nothing for a missing sound and answers 0; asking
// can still prepare the sound through SlotOf.
KV_FUNCTION(SoundIsPlaying) {
  CSound* s = FindSound(args[0]);
  result.SetReal(s && sound::IsPlaying(sound::SlotOf(*s)) ? 1.0 : 0.0);
}
KV_FUNCTION(SoundVolume) { sound::SetVolume(SlotArg(args[0]), 0, Real(args[1])); }
// Argument 1 is the target volume and argument 2 the duration in milliseconds; SoundVolume is the
// same call with duration 0.
KV_FUNCTION(SoundFade) {
  int32_t slot = SlotArg(args[0]);
  sound::SetVolume(slot, Int32(args[2]), Real(args[1]));
}
KV_FUNCTION(SoundPan) { sound::SetPan(SlotArg(args[0]), Real(args[1])); }
KV_FUNCTION(SoundBackgroundTempo) { sound::SetTempo(Real(args[0])); }
KV_FUNCTION(SoundGlobalVolume) { sound::SetGlobalVolume(Real(args[0])); }
KV_FUNCTION(SoundSetSearchDirectory) {
  // The directory is resolved once here; LoadFromFile later joins it to relative file names it
  // cannot find as given.
  sound::SetSearchDirectory(platform::ResolvePath(args[0].String()));
}
KV_FUNCTION(SoundEffectSet) { sound::SetEffects(SlotArg(args[0]), Int32(args[1])); }

// The effect functions pass their fields in record order; whole-number fields are rounded.
template <int kEffect, int kCount, unsigned kWholeMask>
KV_FUNCTION(SoundEffectParameters) {
  int32_t slot = SlotArg(args[0]);
  double v[kCount];
  // Bit i of kWholeMask governs field i, read from args[i + 1] because args[0] is the sound. For
  // echo, 0b10000 sets only bit 4, so args[5] is rounded and args[1] to args[4] stay real.
  for (int i = 0; i < kCount; ++i)
    v[i] = (kWholeMask >> i & 1u) ? double(Int32(args[i + 1])) : Real(args[i + 1]);
  sound::SetEffectParameters(slot, kEffect, v, kCount);
}

KV_FUNCTION(Sound3DPosition) {
  int32_t slot = SlotArg(args[0]);
  sound::Set3DPosition(slot, Real(args[1]), Real(args[2]), Real(args[3]));
}
KV_FUNCTION(Sound3DVelocity) {
  int32_t slot = SlotArg(args[0]);
  sound::Set3DVelocity(slot, Real(args[1]), Real(args[2]), Real(args[3]));
}
KV_FUNCTION(Sound3DDistance) {
  int32_t slot = SlotArg(args[0]);
  sound::Set3DDistances(slot, Real(args[1]), Real(args[2]));
}
KV_FUNCTION(Sound3DCone) {
  int32_t slot = SlotArg(args[0]);
  sound::Set3DCone(slot, Real(args[1]), Real(args[2]), Real(args[3]), Int32(args[4]), Int32(args[5]),
                   Real(args[6]));
}

// ---- CD ----

// A CD command with the CD functions' short reply buffer: replies keep 19 characters.
std::string Cd(const std::string& command) {
  std::string reply = sound::MciSend(command);
  // Every CD reply passes through here, so the comparisons below see at most 19 characters.
  if (reply.size() > 19) reply.resize(19);
  return reply;
}

// The digits of a reply, in order, as one decimal number; 0 without any.
int64_t ReplyNumber(const std::string& reply) {
  int64_t v = 0;
  bool any = false;
  // Non-digits are skipped instead of ending the number, so "03:02:15:00" gives 3021500. Once the
  // value reaches 2^52 / 10, further digits are dropped, which keeps it below 2^53, where a double
  // holds every whole number exactly. An error reply has no digit and gives 0.
  for (char c : reply)
    if (c >= '0' && c <= '9' && v < (int64_t(1) << 52) / 10) {
      v = v * 10 + (c - '0');
      any = true;
    }
  return any ? v : 0;
}

bool CdPresent() {
  // Opening first puts the device in place before the status query; the CD queries below repeat
  // the open for the same reason.
  Cd("open cdaudio");
  return Cd("status cdaudio media present") == "true";
}

int64_t CdNumber() {
  Cd("open cdaudio");
  // Also 0 when the track-count reply is an error, since it holds no digit.
  return CdPresent() ? ReplyNumber(Cd("status cdaudio number of tracks")) : 0;
}

bool CdPlaying() {
  Cd("open cdaudio");
  return CdPresent() && Cd("status cdaudio mode") == "playing";
}

int64_t CdTrack() {
  Cd("open cdaudio");
  // The time format is set before the presence check, so it is in place even without a disc. In
  // tmsf form the first two characters of the position are the track: "03:02:15:00" gives 3.
  Cd("set cdaudio time format tmsf wait");
  if (!CdPresent()) return 0;
  return ReplyNumber(Cd("status cdaudio position").substr(0, 2));
}

KV_FUNCTION(CdInit) {
  Cd("close cdaudio");
  Cd("open cdaudio");
}
KV_FUNCTION(CdPresentFn) { result.SetReal(CdPresent() ? 1 : 0); }
KV_FUNCTION(CdNumberFn) { result.SetReal(double(CdNumber())); }
KV_FUNCTION(CdPlayingFn) { result.SetReal(CdPlaying() ? 1 : 0); }
KV_FUNCTION(CdPaused) {
  Cd("open cdaudio");
  bool paused = false;
  if (CdPresent()) {
    paused = Cd("status cdaudio mode") == "paused";
    // A stopped disc also counts as paused; the mode is asked again instead of kept from the first
    // reply.
    if (!paused) paused = Cd("status cdaudio mode") == "stopped";
  }
  result.SetReal(paused ? 1 : 0);
}
KV_FUNCTION(CdTrackFn) { result.SetReal(double(CdTrack())); }
KV_FUNCTION(CdLength) {
  Cd("open cdaudio");
  // Length is read in milliseconds, then tmsf is restored, the form the position parsing in
  // CdTrack and CdTrackPosition expects.
  Cd("set cdaudio time format ms wait");
  int64_t v = CdPresent() ? ReplyNumber(Cd("status cdaudio length wait")) : 0;
  Cd("set cdaudio time format tmsf wait");
  result.SetReal(double(v));
}
KV_FUNCTION(CdTrackLength) {
  const int64_t n = arg::Whole(args[0]);
  // Returns without setting a result for out-of-range tracks; with no disc CdNumber is 0, so any n
  // fails here.
  if (n < 1 || n > CdNumber()) return;
  Cd("open cdaudio");
  Cd("set cdaudio time format milliseconds wait");
  // Track 2 sends "status cdaudio length track 2", and the millisecond reply is read digit by
  // digit.
  int64_t v = CdPresent() ? ReplyNumber(Cd("status cdaudio length track " + std::to_string(n))) : 0;
  Cd("set cdaudio time format tmsf wait");
  result.SetReal(double(v));
}
KV_FUNCTION(CdPosition) {
  Cd("open cdaudio");
  Cd("set cdaudio time format milliseconds wait");
  int64_t v = CdPresent() ? ReplyNumber(Cd("status cdaudio position")) : 0;
  Cd("set cdaudio time format tmsf wait");
  result.SetReal(double(v));
}
KV_FUNCTION(CdTrackPosition) {
  Cd("open cdaudio");
  Cd("set cdaudio time format tmsf wait");
  if (!CdPresent()) return;
  std::string r = Cd("status cdaudio position");
  // A reply shorter than the offset contributes 0.
  auto part = [&](size_t at) { return at < r.size() ? ReplyNumber(r.substr(at, 2)) : 0; };
  // With "03:02:15:00", characters 3 and 4 give minutes 2 and characters 6 and 7 give seconds 15,
  // so the result is 2 * 60000 + 15 * 1000 = 135000; frames are ignored.
  result.SetReal(double(part(3) * 60000 + part(6) * 1000));
}
KV_FUNCTION(CdPlay) {
  if (!CdPresent()) return;
  int64_t first = arg::Whole(args[0]), last = arg::Whole(args[1]);
  Cd("set cdaudio time format tmsf wait");
  // The order check runs before first is raised to 1, so first -3, last 2 still plays from track
  // 1.
  if (last < first) return;
  if (first < 1) first = 1;
  // In tmsf form a bare number names a track, so first 2, last 3 sends "from 2 to 4" and stops
  // where track 4 begins. When last is the final track or beyond there is no next track, and play
  // runs from first to the end.
  if (last < CdNumber())
    Cd("play cdaudio from " + std::to_string(first) + " to " + std::to_string(last + 1));
  else
    Cd("play cdaudio from " + std::to_string(first));
}
KV_FUNCTION(CdStop) {
  // Control commands are sent only with a disc present.
  if (CdPresent()) Cd("stop cdaudio");
}
KV_FUNCTION(CdPause) {
  if (CdPresent()) Cd("pause cdaudio");
}
KV_FUNCTION(CdResume) {
  if (CdPresent()) Cd("play cdaudio");
}
KV_FUNCTION(CdSetPosition) {
  if (!CdPresent()) return;
  const std::string ms = std::to_string(arg::Whole(args[0]));
  Cd("set cdaudio time format milliseconds wait");
  // A playing disc restarts from the target; an idle one only seeks there, so it does not start
  // playing.
  if (CdPlaying()) Cd("play cdaudio from " + ms);
  else Cd("seek cdaudio to " + ms);
  Cd("set cdaudio time format tmsf");
}
KV_FUNCTION(CdSetTrackPosition) {
  if (!CdPresent()) return;
  const int64_t track = CdTrack();
  if (track < 1) return;
  const int64_t ms = arg::Whole(args[0]);
  // ms 135000 on track 3 gives "3:2:15"; milliseconds below a whole second are dropped, and with
  // no current track nothing is sent.
  const std::string p = std::to_string(track) + ":" + std::to_string(ms / 60000) + ":" +
                        std::to_string(ms % 60000 / 1000);
  Cd("set cdaudio time format tmsf wait");
  if (CdPlaying()) Cd("play cdaudio from " + p);
  else Cd("seek cdaudio to " + p);
  Cd("set cdaudio time format tmsf");
}
KV_FUNCTION(CdOpenDoor) {
  Cd("open cdaudio");
  Cd("set cdaudio door open");
}
KV_FUNCTION(CdCloseDoor) {
  Cd("open cdaudio");
  Cd("set cdaudio door closed");
}
KV_FUNCTION(MciCommand) {
  std::string reply = sound::MciSend(args[0].String());
  // Game text goes straight to the command-string device; the reply is cut to 254 characters
  // before it becomes the result.
  if (reply.size() > 254) reply.resize(254);
  result.SetString(reply);
}

// ---- the sound resources ----

ResourceTable<CSound>* Table() { return sound::SoundTable(); }

KV_FUNCTION(SoundExists) { result.SetReal(FindSound(args[0]) ? 1 : 0); }
KV_FUNCTION(SoundName) {
  const int64_t i = arg::Whole(args[0]);
  // Names are indexed only after the table confirms the entry; otherwise the answer is
  // "<undefined>".
  result.SetString(Table() && Table()->Exists(i) ? std::string_view(Table()->names[size_t(i)]) : "<undefined>");
}
KV_FUNCTION(SoundGetKind) {
  const CSound* s = FindSound(args[0]);
  result.SetReal(s ? s->kind : -1);
}
KV_FUNCTION(SoundGetPreload) {
  const CSound* s = FindSound(args[0]);
  result.SetReal(s ? (s->preload ? 1 : 0) : -1);
}
KV_FUNCTION(SoundDiscard) {
  // Discard frees the slot but leaves the sound's data or temporary file in place, so Restore, or
  // the next use through SlotOf, can prepare it again.
  if (CSound* s = FindSound(args[0])) sound::Discard(*s);
}
KV_FUNCTION(SoundRestore) {
  if (CSound* s = FindSound(args[0])) sound::Restore(*s);
}

// A sound made anew from a file: reset, then the file's type, name and bytes with the
// kind and preload flag; prepared at once when preloaded. False for a missing file.
bool LoadSoundFile(CSound& s, const std::string& file, int32_t kind, bool preload) {
  // The old slot is freed while s.sample still names it. If loading then fails, the sound stays
  // cleared instead of keeping its old contents.
  sound::FreeSlot(s.sample);
  s.Clear();
  const std::string path = platform::ResolvePath(file);
  CStream bytes;
  if (!platform::FileExists(path) || !bytes.LoadFromFile(path)) return false;
  const size_t slash = file.find_last_of("/\\");
  // Name and type come from the text as given, not the resolved path: "music/theme.mid" gives
  // "theme.mid" and ".mid", and a name without a dot gets an empty type, later used as the
  // temporary file's extension.
  s.file_name = slash == std::string::npos ? file : file.substr(slash + 1);
  const size_t dot = s.file_name.find_last_of('.');
  s.file_type = dot == std::string::npos ? std::string() : s.file_name.substr(dot);
  s.data = std::make_unique<CStream>(std::move(bytes));
  s.kind = kind;
  s.preload = preload;
  // Without preload the sound is prepared on its first use, through SlotOf.
  if (preload) sound::Prepare(s);
  return true;
}

KV_FUNCTION(SoundAdd) {
  ResourceTable<CSound>* t = Table();
  if (!t) return result.SetReal(-1);
  // The index is taken before the push, so the new sound gets that index and a placeholder name,
  // e.g. 5 and "__newsound5".
  const size_t index = t->Count();
  t->items.push_back(std::make_unique<CSound>());
  t->names.push_back("__newsound" + std::to_string(index));
  if (LoadSoundFile(*t->items.back(), args[0].String(), Int32(args[1]), arg::Flag(args[2]))) {
    result.SetReal(double(index));
  } else {
    // Both vectors are popped together, so items and names keep equal lengths and the index stays
    // free.
    t->items.pop_back();
    t->names.pop_back();
    result.SetReal(-1);
  }
}
KV_FUNCTION(SoundReplace) {
  CSound* s = FindSound(args[0]);
  if (!s) return ReportRuntimeError("Trying to replace non-existing sound.", false);
  result.SetReal(LoadSoundFile(*s, args[1].String(), Int32(args[2]), arg::Flag(args[3])) ? 1 : 0);
}
KV_FUNCTION(SoundDelete) {
  CSound* s = FindSound(args[0]);
  if (!s) return ReportRuntimeError("Trying to delete non-existing sound.", false);
  sound::FreeSlot(s->sample);
  const size_t i = size_t(arg::Whole(args[0]));
  // The entry is emptied in place instead of erased, so the indices of later sounds do not move.
  Table()->items[i].reset();
  Table()->names[i].clear();
  result.SetReal(1);
}

}  // namespace

KV_REGISTRATION void RegisterSoundResourceFunctions() {
  AddFunction("sound_exists", SoundExists, 1);
  AddFunction("sound_get_name", SoundName, 1);
  AddFunction("sound_name", SoundName, 1);
  AddFunction("sound_get_kind", SoundGetKind, 1);
  AddFunction("sound_get_preload", SoundGetPreload, 1);
  AddFunction("sound_discard", SoundDiscard, 1);
  AddFunction("sound_restore", SoundRestore, 1);
  AddFunction("sound_add", SoundAdd, 3);
  AddFunction("sound_replace", SoundReplace, 4);
  AddFunction("sound_delete", SoundDelete, 1);
}

// The last argument equals the number of args each function reads; for the effect functions it is
// kCount + 1, the sound plus its fields.
KV_REGISTRATION void RegisterSoundFunctions() {
  AddFunction("sound_play", SoundPlay, 1);
  AddFunction("sound_loop", SoundLoop, 1);
  AddFunction("sound_stop", SoundStop, 1);
  AddFunction("sound_stop_all", SoundStopAll, 0);
  AddFunction("sound_isplaying", SoundIsPlaying, 1);
  AddFunction("sound_volume", SoundVolume, 2);
  AddFunction("sound_fade", SoundFade, 3);
  AddFunction("sound_pan", SoundPan, 2);
  AddFunction("sound_background_tempo", SoundBackgroundTempo, 1);
  AddFunction("sound_global_volume", SoundGlobalVolume, 1);
  AddFunction("sound_set_search_directory", SoundSetSearchDirectory, 1);
  AddFunction("sound_effect_set", SoundEffectSet, 2);
  // chorus and flanger: wave (field 5) and phase (field 7) whole; echo: pan delay whole;
  // gargle: both whole.
  AddFunction("sound_effect_chorus", SoundEffectParameters<0, 7, 0b1010000>, 8);
  AddFunction("sound_effect_compressor", SoundEffectParameters<6, 6, 0>, 7);
  AddFunction("sound_effect_echo", SoundEffectParameters<1, 5, 0b10000>, 6);
  AddFunction("sound_effect_flanger", SoundEffectParameters<2, 7, 0b1010000>, 8);
  AddFunction("sound_effect_gargle", SoundEffectParameters<3, 2, 0b11>, 3);
  AddFunction("sound_effect_equalizer", SoundEffectParameters<4, 3, 0>, 4);
  AddFunction("sound_effect_reverb", SoundEffectParameters<5, 4, 0>, 5);
  AddFunction("sound_3d_set_sound_position", Sound3DPosition, 4);
  AddFunction("sound_3d_set_sound_velocity", Sound3DVelocity, 4);
  AddFunction("sound_3d_set_sound_distance", Sound3DDistance, 3);
  AddFunction("sound_3d_set_sound_cone", Sound3DCone, 7);
  AddFunction("cd_init", CdInit, 0);
  AddFunction("cd_present", CdPresentFn, 0);
  AddFunction("cd_number", CdNumberFn, 0);
  AddFunction("cd_playing", CdPlayingFn, 0);
  AddFunction("cd_paused", CdPaused, 0);
  AddFunction("cd_track", CdTrackFn, 0);
  AddFunction("cd_length", CdLength, 0);
  AddFunction("cd_track_length", CdTrackLength, 1);
  AddFunction("cd_position", CdPosition, 0);
  AddFunction("cd_track_position", CdTrackPosition, 0);
  AddFunction("cd_play", CdPlay, 2);
  AddFunction("cd_stop", CdStop, 0);
  AddFunction("cd_pause", CdPause, 0);
  AddFunction("cd_resume", CdResume, 0);
  AddFunction("cd_set_position", CdSetPosition, 1);
  AddFunction("cd_set_track_position", CdSetTrackPosition, 1);
  AddFunction("cd_open_door", CdOpenDoor, 0);
  AddFunction("cd_close_door", CdCloseDoor, 0);
  AddFunction("MCI_command", MciCommand, 1);
}

}  // namespace kv
