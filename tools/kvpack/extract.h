// Turns a loaded game back into a project folder: the manifest game.json, code as .kvs
// text files, pictures as PNG files, sounds and other data as the files they were.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace kv {
struct GameData;
}

namespace kvpack {

// A problem writing the project (a file that cannot be written, a folder in the way).
class ExtractError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes `game` as a project into `folder`, which must not exist yet or be empty. Names
// that cannot serve as file names as they are (a "..", a "/", an absolute path, reserved
// or control characters) are rewritten; each rewrite, and each part of the game the
// project format cannot hold exactly, is added to `notes`. Throws ExtractError.
void ExtractProject(const kv::GameData& game, const std::filesystem::path& folder,
                    std::vector<std::string>& notes);

}  // namespace kvpack
