// Included files: exported by their settings at start, on request by name, and removed
// at the end of the game.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kv {

class CDataFile;

struct IncludedFileContext {
  bool secure_mode = false;
  std::string temp_folder;
  // Reports a non-fatal run-time error of game code.
  std::function<void(const std::string&)> report_error;
};

// Export by settings; the result says whether the file was written.
bool ExportIncludedFile(CDataFile& file, const IncludedFileContext& ctx);
// Writes the content to a Linux path unless a file is there and overwriting is off.
bool ExportIncludedFileTo(CDataFile& file, const std::string& linux_path);
void DiscardIncludedFile(CDataFile& file);
// Deletes the exported copy when the record asks for removal at the end.
void RemoveIncludedFile(const CDataFile& file, const IncludedFileContext& ctx);
// Exact, case-sensitive match of the file name; -1 when none.
int FindIncludedFile(const std::vector<std::unique_ptr<CDataFile>>& files,
                     const std::string& name);

inline constexpr const char* kMsgSecureExportPrefix =
    "In secure mode you cannot export a data file to ";
inline constexpr const char* kMsgSecureExportFolder =
    "In secure mode you cannot export a data file to an indicated directory.";

}  // namespace kv
