// How a run was asked for on the command line: one record that the start-up hands to the
// parts that need it (the runtime keeps it in its state), rather than copies in globals.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kv {

struct RunOptions {
  std::string game_file;  // empty: the game appended to our own executable
  bool info = false;      // list settings and resources, then end
  bool desktop_entry = false;  // write a desktop menu entry for the game, then end
  bool headless = false;  // no visible window, no frame waiting, dialogs take their default
  int64_t steps = -1;     // end after this many steps; -1 runs until the game ends
  bool has_seed = false;  // a fixed seed at every game start instead of the clock
  uint32_t seed = 0;
  std::vector<std::pair<int64_t, std::string>> screenshots;  // step, PNG file
  std::string input_file;                                    // scripted input
  std::string record_file;  // the run's input and outside readings are written here
  std::string replay_file;  // a recording played back: its input and readings
  std::string transition_frames;  // folder that receives every frame of a room transition
  std::string audio_out;  // headless: the game's mix is recorded into this WAV file
  std::string cd_image;   // a CUE sheet that stands in for the CD drive
  std::string scale;      // how the region fills the window (game, integer, aspect, stretch)
  std::string filter;     // how it is smoothed (linear, nearest, sharp)
  std::vector<std::string> game_args;  // the game's own parameters (parameter_string(1) on)
};

}  // namespace kv
