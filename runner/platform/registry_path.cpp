// Where the user's registry lives, and the secure-mode question asked before any game code
// runs. Both stay out of the services module: a run whose user has no registry yet never
// loads SQLite to find that out.
#include <unistd.h>

#include <cstdlib>

#include "platform/path_service.h"
#include "platform/registry_store.h"

namespace kv::platform {


std::string RegistryStore::DefaultPath() {
  if (const char* p = std::getenv("KV_REGISTRY"); p && *p) return p;
  const std::string base = UserDataFolder();
  return base.empty() ? "" : base + "/korvane/registry.sqlite3";
}

bool ReadSecureModeFromRegistry() {
  const std::string path = RegistryStore::DefaultPath();
  if (path.empty() || ::access(path.c_str(), F_OK) != 0) return false;
  return ReadSecureModeFromStore(path);
}

}  // namespace kv::platform
