// The registry functions of game code, on the runner's registry store. The plain
// functions work in the game's own key under the current user; the _ext functions take a
// full key path under the root chosen with registry_set_root.
#include "files/file_functions.h"
#include "files/files_internal.h"
#include "base/secure_mode.h"
#include "platform/registry_store.h"

namespace kv {

namespace files {
namespace {

using platform::RegistryRoot;
using platform::RegistryValue;

int32_t g_game_id = 0;
RegistryRoot g_root = RegistryRoot::kCurrentUser;

std::string GameKey() { return "\\Software\\Korvane\\" + std::to_string(g_game_id); }

platform::RegistryStore& Store() { return platform::UserRegistry(); }

// A string value; "" for a missing value or one of another kind.
std::string ReadString(RegistryRoot root, const std::string& key, const std::string& name) {
  RegistryValue v;
  if (!Store().Read(root, key, name, v) || v.kind != RegistryValue::kString) return "";
  return v.text;
}

// A number; 0 for a missing value or a string.
double ReadReal(RegistryRoot root, const std::string& key, const std::string& name) {
  RegistryValue v;
  if (!Store().Read(root, key, name, v)) return 0;
  if (v.kind == RegistryValue::kReal) return v.real;
  if (v.kind == RegistryValue::kInteger) return double(v.integer);
  return 0;
}

bool Exists(RegistryRoot root, const std::string& key, const std::string& name) {
  RegistryValue v;
  return Store().Read(root, key, name, v);
}

bool SecureRefusesExt(const std::string& key) {
  if (!SecureMode()) return false;
  Fail("In Secure mode you cannot write registry entries in " + key);
  return true;
}

// A write that the store could not keep is said so, rather than lost in silence.
void Written(bool ok, const std::string& key, const std::string& name) {
  if (!ok) Fail("Cannot write registry value " + name + " in " + key);
}

KV_FILE_FN(FnWriteString) {
  std::string name = args[0].String();
  Written(Store().WriteString(RegistryRoot::kCurrentUser, GameKey(), name, args[1].String()),
          GameKey(), name);
}

KV_FILE_FN(FnWriteReal) {
  std::string name = args[0].String();
  Written(Store().WriteReal(RegistryRoot::kCurrentUser, GameKey(), name, args[1].Real()),
          GameKey(), name);
}

KV_FILE_FN(FnReadString) {
  result.SetString(ReadString(RegistryRoot::kCurrentUser, GameKey(), args[0].String()));
}

KV_FILE_FN(FnReadReal) {
  result.SetReal(ReadReal(RegistryRoot::kCurrentUser, GameKey(), args[0].String()));
}

KV_FILE_FN(FnExists) {
  // Asking creates the game's key, as opening it for writing does.
  Store().CreateKey(RegistryRoot::kCurrentUser, GameKey());
  result.SetReal(Exists(RegistryRoot::kCurrentUser, GameKey(), args[0].String()) ? 1 : 0);
}

KV_FILE_FN(FnWriteStringExt) {
  std::string key = args[0].String();
  if (SecureRefusesExt(key)) return;
  std::string name = args[1].String();
  Written(Store().WriteString(g_root, key, name, args[2].String()), key, name);
}

KV_FILE_FN(FnWriteRealExt) {
  std::string key = args[0].String();
  if (SecureRefusesExt(key)) return;
  std::string name = args[1].String();
  Written(Store().WriteReal(g_root, key, name, args[2].Real()), key, name);
}

KV_FILE_FN(FnReadStringExt) {
  result.SetString(ReadString(g_root, args[0].String(), args[1].String()));
}

KV_FILE_FN(FnReadRealExt) { result.SetReal(ReadReal(g_root, args[0].String(), args[1].String())); }

KV_FILE_FN(FnExistsExt) {
  result.SetReal(Exists(g_root, args[0].String(), args[1].String()) ? 1 : 0);
}

KV_FILE_FN(FnSetRoot) {
  switch (IntArg(args[0])) {
    case 1:
      g_root = RegistryRoot::kLocalMachine;
      break;
    case 2:
      g_root = RegistryRoot::kClassesRoot;
      break;
    case 3:
      g_root = RegistryRoot::kUsers;
      break;
    default:
      g_root = RegistryRoot::kCurrentUser;
      break;
  }
}

}  // namespace

KV_REGISTRATION void RegisterRegistryFunctions() {
  AddFunction("registry_write_string", FnWriteString, 2);
  AddFunction("registry_write_real", FnWriteReal, 2);
  AddFunction("registry_read_string", FnReadString, 1);
  AddFunction("registry_read_real", FnReadReal, 1);
  AddFunction("registry_exists", FnExists, 1);
  AddFunction("registry_write_string_ext", FnWriteStringExt, 3);
  AddFunction("registry_write_real_ext", FnWriteRealExt, 3);
  AddFunction("registry_read_string_ext", FnReadStringExt, 2);
  AddFunction("registry_read_real_ext", FnReadRealExt, 2);
  AddFunction("registry_exists_ext", FnExistsExt, 2);
  AddFunction("registry_set_root", FnSetRoot, 1);
}

void ResetRegistryRoot() { g_root = RegistryRoot::kCurrentUser; }

}  // namespace files

void SetRegistryGameId(int32_t game_id) { files::g_game_id = game_id; }

}  // namespace kv
