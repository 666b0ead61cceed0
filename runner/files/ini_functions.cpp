// The INI functions of game code: one open INI file in the current folder.
#include <unistd.h>

#include "files/files_internal.h"
#include "files/ini_file.h"

namespace kv::files {
namespace {

// Every handler here shares one IniFile object and the name game code gave it. ini_open closes any
// earlier file, then opens the bare name in the current folder. Each read, write and delete
// handler first calls Ready, which reports a non-fatal error when no file is open. Reads fall back
// to the caller's default, and failed writes or deletes report the file by its game name.
IniFile g_ini;
std::string g_ini_name;  // as game code named it, for messages

constexpr const char* kReadUndefined = "Trying to read from undefined INI file";
constexpr const char* kWriteUndefined = "Trying to write to undefined INI file";
constexpr const char* kChangeUndefined = "Trying to change undefined INI file";

// On false, the message has already been reported and the handler returns without setting result.
bool Ready(const char* message) {
  if (g_ini.IsOpen()) return true;
  Fail(message);
  return false;
}

void WriteFailed() { Fail("Cannot write INI file " + g_ini_name); }

KV_FILE_FN(FnIniOpen) {
  std::string name = args[0].String();
  // This check comes before Close, so a rejected name leaves the earlier file open.
  if (HasPath(name)) {
    Fail("INI files must be located in the same directory as the program");
    return;
  }
  g_ini.Close();
  g_ini_name = name;
  // The current folder, then the name: the path service finds it in any letter case.
  std::string path = Resolve(name.empty() ? std::string(".") : name);
  char cwd[4096];
  // A relative result is made absolute now, so the stored path does not follow later changes of
  // the working folder.
  if (!path.empty() && path[0] != '/' && ::getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
  g_ini.Open(path);
}

KV_FILE_FN(FnIniClose) { g_ini.Close(); }

KV_FILE_FN(FnIniReadString) {
  if (!Ready(kReadUndefined)) return;
  std::string v;
  // A missing section or key yields the third argument, converted to a string.
  if (!g_ini.Read(args[0].Str(), args[1].Str(), v)) v = args[2].String();
  result.SetString(v);
}

KV_FILE_FN(FnIniReadReal) {
  if (!Ready(kReadUndefined)) return;
  std::string v;
  // The default goes through FormatReal and then ParseReal, so it returns the same number a stored
  // default would; 0.1 becomes "0.1" and then 0.1 again.
  if (!g_ini.Read(args[0].Str(), args[1].Str(), v)) v = IniFile::FormatReal(args[2].Real());
  result.SetReal(IniFile::ParseReal(v));
}

KV_FILE_FN(FnIniWriteString) {
  if (!Ready(kWriteUndefined)) return;
  if (!g_ini.Write(args[0].Str(), args[1].Str(), args[2].Str())) WriteFailed();
}

KV_FILE_FN(FnIniWriteReal) {
  if (!Ready(kWriteUndefined)) return;
  if (!g_ini.Write(args[0].Str(), args[1].Str(), IniFile::FormatReal(args[2].Real())))
    WriteFailed();
}

KV_FILE_FN(FnIniKeyExists) {
  if (!Ready(kReadUndefined)) return;
  result.SetReal(g_ini.KeyExists(args[0].Str(), args[1].Str()) ? 1 : 0);
}

KV_FILE_FN(FnIniSectionExists) {
  if (!Ready(kReadUndefined)) return;
  result.SetReal(g_ini.SectionExists(args[0].Str()) ? 1 : 0);
}

KV_FILE_FN(FnIniKeyDelete) {
  if (!Ready(kChangeUndefined)) return;
  // A missing key or section counts as success, so only a failed save reports an error.
  if (!g_ini.DeleteKey(args[0].Str(), args[1].Str())) WriteFailed();
}

KV_FILE_FN(FnIniSectionDelete) {
  if (!Ready(kChangeUndefined)) return;
  if (!g_ini.DeleteSection(args[0].Str())) WriteFailed();
}

}  // namespace

KV_REGISTRATION void RegisterIniFunctions() {
  AddFunction("ini_open", FnIniOpen, 1);
  AddFunction("ini_close", FnIniClose, 0);
  AddFunction("ini_read_string", FnIniReadString, 3);
  AddFunction("ini_read_real", FnIniReadReal, 3);
  AddFunction("ini_write_string", FnIniWriteString, 3);
  AddFunction("ini_write_real", FnIniWriteReal, 3);
  AddFunction("ini_key_exists", FnIniKeyExists, 2);
  AddFunction("ini_section_exists", FnIniSectionExists, 1);
  AddFunction("ini_key_delete", FnIniKeyDelete, 2);
  AddFunction("ini_section_delete", FnIniSectionDelete, 1);
}

void ResetIni() { g_ini.Close(); }

}  // namespace kv::files
