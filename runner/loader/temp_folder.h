// The per-run temporary folder that holds extracted sounds, included files and
// extension packages. Created at program start and removed with its content at the end.
#pragma once

#include <string>

namespace kv {

class TempFolder {
 public:
  // Picks the base ("tempdir.txt" beside the executable, then $temp, $tmp, $TMPDIR,
  // then /tmp), seeds the random generator from the clock and creates the folder.
  // False when no folder could be made (the caller shows the warning and goes on).
  bool Create();
  // Deletes the folder tree; only files inside the folder itself are ever deleted.
  void Remove();

  const std::string& Path() const { return path_; }
  // A name for a new file in the folder: "a" + random number + extension.
  std::string FreshFileName(const std::string& extension) const;

  // The base folder as chosen from the configuration; exposed for tests.
  static std::string ChooseBase();

 private:
  std::string path_;
};

TempFolder& GlobalTempFolder();

inline constexpr const char* kTempFolderFailedMessage =
    "Failed to create temp dir. This can cause serious problems with sounds, etc.";

}  // namespace kv
