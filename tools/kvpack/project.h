// Reads a project folder (the manifest game.json and the files it names) into the game
// data that the writer turns into a game file.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace kv {
struct GameData;
}

namespace kvpack {

// The manifest's file name inside a project folder.
inline constexpr const char* kManifestName = "game.json";

// A problem with the project: the message names the file, the place in it and the problem,
// ready to be shown after "kvpack: ".
class ProjectError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether the export name of an included file is absolute, names a drive or climbs out
// with "..": a game must not write outside the folder it exports into, so such names are
// refused.
bool ExportNameLeavesItsFolder(const std::string& name);

// Fills `game` from the project in `folder`. Throws ProjectError on any problem.
void LoadProject(const std::filesystem::path& folder, kv::GameData& game);

}  // namespace kvpack
