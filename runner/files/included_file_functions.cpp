// The game's included files by name: export by their settings, export to a location, and
// discard. The operations themselves belong to the loader, which hands them over with the
// table of included files at start-up.
#include "files/file_functions.h"
#include "files/files_internal.h"
#include "base/secure_mode.h"
#include "resources/data_file.h"

namespace kv {

namespace files {
namespace {

std::vector<std::unique_ptr<CDataFile>>* g_files = nullptr;
IncludedFileOps g_ops;

// Exact, case-sensitive match on the file name; the first one wins.
CDataFile* Find(const std::string& name) {
  if (!g_files) return nullptr;
  for (auto& f : *g_files)
    if (f && f->file_name == name) return f.get();
  return nullptr;
}

KV_FILE_FN(FnExport) {
  CDataFile* f = Find(args[0].String());
  if (!f) {
    Fail("Trying to export non-existing file.");
    return;
  }
  if (g_ops.export_by_settings) g_ops.export_by_settings(*f);
}

KV_FILE_FN(FnExportLocation) {
  CDataFile* f = Find(args[0].String());
  if (!f) {
    Fail("Trying to export non-existing file.");
    return;
  }
  if (SecureMode()) {
    Fail("In secure mode you cannot export a file to a location.");
    return;
  }
  std::string location = args[1].String();
  if (g_ops.export_to && !location.empty()) g_ops.export_to(*f, Resolve(location));
}

KV_FILE_FN(FnDiscard) {
  CDataFile* f = Find(args[0].String());
  if (!f) {
    Fail("Trying to discard non-existing file.");
    return;
  }
  if (g_ops.discard) g_ops.discard(*f);
}

}  // namespace

KV_REGISTRATION void RegisterIncludedFileFunctions() {
  AddFunction("export_include_file", FnExport, 1);
  AddFunction("export_include_file_location", FnExportLocation, 2);
  AddFunction("discard_include_file", FnDiscard, 1);
}

}  // namespace files

void SetIncludedFiles(std::vector<std::unique_ptr<CDataFile>>* files, IncludedFileOps ops) {
  files::g_files = files;
  files::g_ops = std::move(ops);
}

}  // namespace kv
