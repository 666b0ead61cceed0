// The registry stand-in: a small key-value store in a SQLite database in the user's data
// folder ($XDG_DATA_HOME/korvane/registry.sqlite3, ~/.local/share when XDG_DATA_HOME is
// unset; KV_REGISTRY names another file). Keys live under one of four roots and hold
// named values that are strings, reals or 32-bit integers. Key paths and value names
// match without regard to letter case, as the Windows registry's do.
//
// Every write is one transaction, so a crash never leaves a half-written value, and the
// database runs in WAL mode with a busy timeout so that several runner processes can
// write at the same time without losing each other's writes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;

namespace kv::platform {

enum class RegistryRoot : int32_t {
  kCurrentUser = 0,
  kLocalMachine = 1,
  kClassesRoot = 2,
  kUsers = 3,
};

struct RegistryValue {
  enum Kind : int32_t { kNone = 0, kString = 1, kReal = 2, kInteger = 3 };
  Kind kind = kNone;
  std::string text;     // kString: the bytes as written
  double real = 0;      // kReal
  int64_t integer = 0;  // kInteger
};

class RegistryStore {
 public:
  // The database file: KV_REGISTRY, else the user's data folder.
  static std::string DefaultPath();

  explicit RegistryStore(std::string path);
  ~RegistryStore();
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  const std::string& Path() const { return path_; }

  // Opens the database. With `create` a missing file (and its folder) is made and the
  // tables are set up; without it a missing file gives false and nothing is created.
  // Called implicitly by the operations below (with create for writes).
  bool Open(bool create);
  bool IsOpen() const { return db_ != nullptr; }
  void Close();

  // Key paths: "\" separates levels; leading, trailing and doubled separators are
  // ignored, so "\Software\Korvane\" and "software\korvane" are the same key.
  bool KeyExists(RegistryRoot root, const std::string& key);
  // Creates the key (and the keys above it); true when it exists afterwards.
  bool CreateKey(RegistryRoot root, const std::string& key);

  // Writes a value, creating the key; false when the store cannot be written.
  bool WriteString(RegistryRoot root, const std::string& key, const std::string& name,
                   const std::string& value);
  bool WriteReal(RegistryRoot root, const std::string& key, const std::string& name,
                 double value);
  bool WriteInteger(RegistryRoot root, const std::string& key, const std::string& name,
                    int64_t value);
  // Several string values of one key in one transaction: all are written or none.
  bool WriteStrings(RegistryRoot root, const std::string& key,
                    const std::vector<std::pair<std::string, std::string>>& values);
  // Reads a value; false (and kind kNone) when the key or the value is missing.
  bool Read(RegistryRoot root, const std::string& key, const std::string& name,
            RegistryValue& out);
  // Removes a value; true when it is gone afterwards.
  bool DeleteValue(RegistryRoot root, const std::string& key, const std::string& name);

  // The canonical form of a key path (no leading, trailing or doubled "\").
  static std::string NormaliseKey(const std::string& key);

 private:
  bool EnsureOpen(bool create);
  bool WriteValue(RegistryRoot root, const std::string& key, const std::string& name,
                  const RegistryValue& v);
  bool WriteValues(RegistryRoot root, const std::string& key,
                   const std::vector<std::pair<std::string, RegistryValue>>& values);

  std::string path_;
  sqlite3* db_ = nullptr;
  bool tables_ready_ = false;
};

// The user's store at DefaultPath(), opened on first use and kept for the run.
RegistryStore& UserRegistry();
// Forgets the user's store (tests point KV_REGISTRY elsewhere between cases).
void ResetUserRegistry();

// Secure mode as the user's preferences decide it: off unless the key
// "\Software\Korvane\Version 8\Preferences" of the current user exists; then the value
// "Warning" (non-zero: on) decides, and when "KorvaneRunning" is there too, secure mode
// stays on only while that is non-zero as well. A missing database or missing values mean
// off. Never creates the database.
bool ReadSecureModeFromRegistry();
// The same, from the store at `path` (which exists).
bool ReadSecureModeFromStore(const std::string& path);

}  // namespace kv::platform
