/*
 * Keeps one process-wide state that either records outside readings with their step or replays
 * them. In replay, Read hands back each kind's values in recorded order and marks the run diverged
 * on a missing value or a step mismatch. Otherwise it writes the live value when recording.
 */
#include "base/outside.h"

#include <cinttypes>

namespace kv::outside {
namespace {

struct State {
  int64_t (*step)() = nullptr;
  std::FILE* record = nullptr;
  bool replay = false;
  bool diverged = false;
  std::map<char, std::deque<RecordedValue>> values;
};

State& S() {
  static State s;
  return s;
}

int64_t Step() { return S().step ? S().step() : 0; }

void Diverge(const char* why, char kind) {
  State& s = S();
  if (s.diverged) return;
  s.diverged = true;
  std::fprintf(stderr, "kvrun: the replay no longer follows the recording at step %" PRId64 ": %s (%c)\n", Step(),
               why, kind);
}

}  // namespace

void SetStepSource(int64_t (*step)()) { S().step = step; }

double Read(char kind, double live) {
  State& s = S();
  if (s.replay) {
    auto it = s.values.find(kind);
    if (it == s.values.end() || it->second.empty()) {
      Diverge("a reading the recording does not have", kind);
      // With no recorded value left, the live value is used so the game can go on.
      return live;
    }
    const RecordedValue v = it->second.front();
    it->second.pop_front();
    if (v.step != Step()) Diverge("a reading in another step than recorded", kind);
    return v.value;
  }
  // "%.17g" writes enough digits for the text to read back as the same double.
  if (s.record) std::fprintf(s.record, "%" PRId64 " reading %c %.17g\n", Step(), kind, live);
  return live;
}

void StartRecording(std::FILE* file) { S().record = file; }
bool Recording() { return S().record != nullptr; }

void WriteLine(const std::string& text) {
  if (std::FILE* f = S().record) std::fprintf(f, "%" PRId64 " %s\n", Step(), text.c_str());
}

void StartReplay(std::map<char, std::deque<RecordedValue>> values) {
  State& s = S();
  s.values = std::move(values);
  s.replay = true;
  s.diverged = false;
}

bool Replaying() { return S().replay; }
bool Diverged() { return S().diverged; }

// The diverged flag survives Stop, and the recording file stays open for its owner.
void Stop() {
  State& s = S();
  s.record = nullptr;
  s.replay = false;
  s.values.clear();
}

}  // namespace kv::outside
