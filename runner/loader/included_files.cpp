/*
 * Writes an included file's content to a target chosen by its export kind: 1 the temporary folder,
 * 2 a write path, 3 a named export folder that is created first, while 0 writes nothing. The
 * content comes from memory or, when only a spill path is held, from the file in the temporary
 * folder. Secure mode refuses names with a folder part, and kind 3 altogether. RemoveIncludedFile
 * rebuilds the same targets to delete the copies at the end.
 */
#include "loader/included_files.h"

#include <unistd.h>

#include "files/file_system.h"
#include "platform/path_service.h"
#include "resources/data_file.h"

namespace kv {
namespace {

// Either separator counts, so both "a/b" and "a\b" are refused in secure mode.
bool HasFolder(const std::string& name) {
  return name.find('\\') != std::string::npos || name.find('/') != std::string::npos;
}

void Report(const IncludedFileContext& ctx, const std::string& message) {
  if (ctx.report_error) ctx.report_error(message);
}

}  // namespace

bool ExportIncludedFileTo(CDataFile& file, const std::string& path) {
  if (!file.HoldsData()) return false;
  // An existing file is left untouched when overwriting is off, and false is returned.
  if (platform::FileExists(path) && !file.overwrite) return false;
  if (file.data) return file.data->SaveToFile(path);
  // The content waits in the temporary folder.
  return files::CopyFile(file.spill_path, path);
}

void DiscardIncludedFile(CDataFile& file) {
  file.data.reset();
  if (!file.spill_path.empty()) ::unlink(file.spill_path.c_str());
  file.spill_path.clear();
  file.data_held = false;
}

bool ExportIncludedFile(CDataFile& file, const IncludedFileContext& ctx) {
  if (!file.HoldsData()) return false;
  // Nothing to export counts as success.
  if (file.export_kind == 0) return true;
  if (ctx.secure_mode && HasFolder(file.file_name)) {
    Report(ctx, kMsgSecureExportPrefix + file.file_name);
    return false;
  }
  std::string target;
  bool result = false;
  switch (file.export_kind) {
    case 1:
      // Without a temporary folder there is nowhere to put it (never the root folder).
      if (!ctx.temp_folder.empty())
        target = platform::ResolvePath(ctx.temp_folder + "\\" + file.file_name);
      break;
    case 2:
      target = platform::ResolveWritePath(file.file_name);
      break;
    case 3:
      if (ctx.secure_mode) {
        Report(ctx, kMsgSecureExportFolder);
        break;
      }
      platform::CreateDirectories(platform::ResolvePath(file.export_folder));
      target = platform::ResolvePath(file.export_folder + "\\" + file.file_name);
      break;
    default:
      return false;
  }
  // An empty target (no temporary folder, or kind 3 in secure mode) leaves the result false, but
  // the content is still discarded below when asked.
  if (!target.empty()) result = ExportIncludedFileTo(file, target);
  if (file.free_after_export) DiscardIncludedFile(file);
  return result;
}

void RemoveIncludedFile(const CDataFile& file, const IncludedFileContext& ctx) {
  if (!file.remove_at_end) return;
  if (ctx.secure_mode && HasFolder(file.file_name)) return;
  std::string target;
  switch (file.export_kind) {
    case 1:
      if (ctx.temp_folder.empty()) return;
      target = ctx.temp_folder + "\\" + file.file_name;
      break;
    case 2:
      target = file.file_name;
      break;
    case 3:
      // Secure mode never exported to an indicated folder, so there is nothing of it to delete.
      if (ctx.secure_mode) return;
      target = file.export_folder + "\\" + file.file_name;
      break;
    default:
      return;
  }
  ::unlink(platform::ResolvePath(target).c_str());
}

int FindIncludedFile(const std::vector<std::unique_ptr<CDataFile>>& files,
                     const std::string& name) {
  // The first match wins when two records share a name.
  for (size_t i = 0; i < files.size(); ++i)
    if (files[i]->file_name == name) return int(i);
  return -1;
}

}  // namespace kv
