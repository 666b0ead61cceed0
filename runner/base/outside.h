// Readings from outside the game (the clock, the date, the measured frame rate, the time
// the sound has advanced, seeds from the clock) and the player's input, as a recording
// sees them: in a recorded run each is written to the recording with its step; in a
// replayed run each reading gives back the recorded value instead of the live one, so the
// game takes exactly the same path again.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <string>

namespace kv::outside {

// The step that the game is in or about to run (counted from 1), for the recording.
void SetStepSource(int64_t (*step)());

// A reading of `kind` (one letter) whose live value is `live`. Exact for every double.
double Read(char kind, double live);

// Recording: every reading and every line given to WriteLine goes to `file` as
// "STEP TEXT". Null ends the recording (the caller closes the file).
void StartRecording(std::FILE* file);
bool Recording();
void WriteLine(const std::string& text);

// Replay: the recorded values of each kind, in order, with the step each was read in.
struct RecordedValue {
  int64_t step;
  double value;
};
void StartReplay(std::map<char, std::deque<RecordedValue>> values);
bool Replaying();
// True once the game read something the recording does not have, or read it in another
// step: the replay no longer follows the recorded run. Told once on standard error.
bool Diverged();
void Stop();

}  // namespace kv::outside
