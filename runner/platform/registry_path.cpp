// Where the user's registry lives, and the secure-mode question asked before any game code
// runs. Both stay out of the services module: a run whose user has no registry yet never
// loads SQLite to find that out.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/path_service.h"
#include "platform/registry_store.h"

namespace kv::platform {
namespace {

std::string HomeDir() {
  const char* h = std::getenv("HOME");
  if (h && *h) return h;
  if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "";
}

}  // namespace


std::string RegistryStore::DefaultPath() {
  if (const char* p = std::getenv("KV_REGISTRY"); p && *p) return p;
  std::string base;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/') {
    base = x;
  } else {
    std::string home = HomeDir();
    if (home.empty()) return "";
    base = home + "/.local/share";
  }
  return base + "/korvane/registry.sqlite3";
}

bool ReadSecureModeFromRegistry() {
  const std::string path = RegistryStore::DefaultPath();
  if (path.empty() || ::access(path.c_str(), F_OK) != 0) return false;
  return ReadSecureModeFromStore(path);
}

}  // namespace kv::platform
