/*
 * Stores the registry in two SQLite tables. reg_keys holds every level of every key that was
 * written. reg_values holds typed values keyed by root, normalised path and name, with NOCASE
 * matching. Each public operation calls EnsureOpen first, which opens the file lazily, creates it
 * only for writes, and sets up the tables under a write lock. All writes funnel into WriteValues
 * as one BEGIN IMMEDIATE transaction that is retried while busy. Key paths, names and text are
 * converted between Windows-1252 and UTF-8 at this boundary. UserRegistry keeps one process-wide
 * store, and ReadSecureModeFromStore reads the secure-mode preferences from a given file.
 */
#include "platform/registry_store.h"

#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/path_service.h"

namespace kv::platform {
namespace {

// Long enough to ride out another runner's burst of writes; each write is tiny.
constexpr int kBusyTimeoutMs = 15000;

// RAII for one prepared statement.
class Statement {
 public:
  // When prepare fails, st_ stays null and ok() is false. Each caller checks ok() before binding.
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &st_, nullptr); }
  // sqlite3_finalize accepts a null statement, so a failed prepare needs no special case here.
  ~Statement() { sqlite3_finalize(st_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return st_ != nullptr; }
  sqlite3_stmt* get() { return st_; }
  void BindText(int i, const std::string& s) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes. This is what lets callers bind a temporary,
    // such as the Cp1252ToUtf8 result below, that is destroyed before Step runs.
    sqlite3_bind_text(st_, i, s.data(), int(s.size()), SQLITE_TRANSIENT);
  }
  void BindInt(int i, int64_t v) { sqlite3_bind_int64(st_, i, v); }
  void BindReal(int i, double v) { sqlite3_bind_double(st_, i, v); }
  int Step() { return sqlite3_step(st_); }

 private:
  sqlite3_stmt* st_ = nullptr;
};

// No message is kept. Callers that need the reason read sqlite3_errcode afterwards.
bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Every level of a key path, from the top: "a\b\c" gives "a", "a\b", "a\b\c".
template <typename F>
void ForEachLevel(const std::string& key, F&& f) {
  // The root itself (an empty key) yields no level, so writing to it adds no reg_keys row.
  if (key.empty()) return;
  size_t pos = 0;
  while (true) {
    size_t sep = key.find('\\', pos);
    if (sep == std::string::npos) {
      f(key);
      return;
    }
    f(key.substr(0, sep));
    pos = sep + 1;
  }
}

}  // namespace


RegistryStore::RegistryStore(std::string path) : path_(std::move(path)) {}

RegistryStore::~RegistryStore() { Close(); }

void RegistryStore::Close() {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
  // Cleared so that the next EnsureOpen(true) checks and sets up the tables again.
  tables_ready_ = false;
}

// Example: "\Software\\Korvane\" becomes "Software\Korvane". The leading separator is skipped
// because out is still empty, the doubled one collapses, and the trailing one is popped.
std::string RegistryStore::NormaliseKey(const std::string& key) {
  std::string out;
  out.reserve(key.size());
  for (char c : key) {
    if (c == '\\') {
      if (!out.empty() && out.back() != '\\') out.push_back('\\');
    } else {
      out.push_back(c);
    }
  }
  if (!out.empty() && out.back() == '\\') out.pop_back();
  // Stored paths and looked-up paths both pass through here, so they compare in the same UTF-8
  // form.
  return Cp1252ToUtf8(out);
}

bool RegistryStore::Open(bool create) { return EnsureOpen(create); }

bool RegistryStore::EnsureOpen(bool create) {
  // Already open, and either the tables are ready or only reading is asked. A store opened
  // read-only keeps tables_ready_ false, so a later write comes back through and fails at the
  // read-only check below.
  if (db_ && (tables_ready_ || !create)) return true;
  if (path_.empty()) return false;
  if (!db_) {
    // Without create, a missing file means there is nothing to read, and no open is attempted.
    if (!create && ::access(path_.c_str(), F_OK) != 0) return false;
    // The result is ignored, because the open below fails anyway when the folder is still missing.
    if (create) CreateDirectories(DirName(path_));
    int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path_.c_str(), &db, flags, nullptr) != SQLITE_OK) {
      // sqlite3_open_v2 can hand back a handle even when it fails, and that handle must still be
      // closed.
      sqlite3_close_v2(db);
      db = nullptr;
      // A database we may only read still answers reads.
      if (create ||
          sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return false;
      }
    }
    db_ = db;
    // A lock held by another process is waited on for up to 15 s before SQLITE_BUSY comes back.
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // With extended codes on, later checks mask with 0xFF to get the primary code such as
    // SQLITE_BUSY.
    sqlite3_extended_result_codes(db_, 1);
  }
  if (!tables_ready_) {
    // A read-only handle serves readers (true) but fails any caller that needs to write.
    if (sqlite3_db_readonly(db_, "main") == 1) return !create;
    // WAL lets readers and one writer work side by side; NORMAL sync keeps every
    // committed transaction across a crash of the runner (the OS still has it).
    Exec(db_, "PRAGMA journal_mode=WAL");
    Exec(db_, "PRAGMA synchronous=NORMAL");
    // Takes the write lock first, so two processes creating the tables at once do not interleave.
    bool ok = Exec(db_, "BEGIN IMMEDIATE");
    ok = ok && Exec(db_,
                    "CREATE TABLE IF NOT EXISTS reg_keys("
                    " root INTEGER NOT NULL,"
                    " path TEXT NOT NULL COLLATE NOCASE,"
                    " PRIMARY KEY(root, path)) WITHOUT ROWID");
    ok = ok && Exec(db_,
                    "CREATE TABLE IF NOT EXISTS reg_values("
                    " root INTEGER NOT NULL,"
                    " path TEXT NOT NULL COLLATE NOCASE,"
                    " name TEXT NOT NULL COLLATE NOCASE,"
                    " kind INTEGER NOT NULL,"
                    " data,"
                    " PRIMARY KEY(root, path, name)) WITHOUT ROWID");
    if (ok) {
      ok = Exec(db_, "COMMIT");
    } else {
      Exec(db_, "ROLLBACK");
    }
    tables_ready_ = ok;
    // A reader still gets true after a failed setup. Its queries then fail to prepare, and the
    // reads report the value as missing.
    if (!ok && create) return false;
  }
  return true;
}

bool RegistryStore::KeyExists(RegistryRoot root, const std::string& key) {
  if (!EnsureOpen(false)) return false;
  std::string k = NormaliseKey(key);
  // The root exists even though it has no row of its own.
  if (k.empty()) return true;  // the root itself
  Statement st(db_, "SELECT 1 FROM reg_keys WHERE root=?1 AND path=?2");
  if (!st.ok()) return false;
  st.BindInt(1, int64_t(root));
  st.BindText(2, k);
  return st.Step() == SQLITE_ROW;
}

bool RegistryStore::CreateKey(RegistryRoot root, const std::string& key) {
  RegistryValue none;
  // An empty name with a kNone value makes WriteValues insert only the key levels and skip the
  // value row.
  return WriteValue(root, key, std::string(), none);
}

bool RegistryStore::WriteString(RegistryRoot root, const std::string& key,
                                const std::string& name, const std::string& value) {
  RegistryValue v;
  v.kind = RegistryValue::kString;
  v.text = value;
  return WriteValue(root, key, name, v);
}

bool RegistryStore::WriteReal(RegistryRoot root, const std::string& key,
                              const std::string& name, double value) {
  RegistryValue v;
  v.kind = RegistryValue::kReal;
  v.real = value;
  return WriteValue(root, key, name, v);
}

bool RegistryStore::WriteInteger(RegistryRoot root, const std::string& key,
                                 const std::string& name, int64_t value) {
  RegistryValue v;
  v.kind = RegistryValue::kInteger;
  v.integer = value;
  return WriteValue(root, key, name, v);
}

// One transaction per write: the key levels and the value land together or not at all.
// BEGIN IMMEDIATE takes the write lock up front (waiting through the busy timeout), so a
// second process never has to abandon a half-done transaction.
bool RegistryStore::WriteValue(RegistryRoot root, const std::string& key,
                               const std::string& name, const RegistryValue& v) {
  return WriteValues(root, key, {{name, v}});
}

bool RegistryStore::WriteStrings(RegistryRoot root, const std::string& key,
                                 const std::vector<std::pair<std::string, std::string>>& values) {
  std::vector<std::pair<std::string, RegistryValue>> list;
  for (const auto& [name, text] : values) {
    RegistryValue v;
    v.kind = RegistryValue::kString;
    v.text = text;
    list.emplace_back(name, v);
  }
  return WriteValues(root, key, list);
}

bool RegistryStore::WriteValues(RegistryRoot root, const std::string& key,
                                const std::vector<std::pair<std::string, RegistryValue>>& values) {
  if (!EnsureOpen(true)) return false;
  const std::string k = NormaliseKey(key);
  // At most four attempts; each busy or locked failure uses one of them.
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (!Exec(db_, "BEGIN IMMEDIATE")) {
      // Masked to the primary result code because extended codes are enabled on this handle.
      int rc = sqlite3_errcode(db_) & 0xFF;
      if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      // Any other failure, such as a read-only database, gives up at once.
      return false;
    }
    bool ok = true;
    {
      // One statement is reset and rebound for each level. OR IGNORE keeps levels that already
      // exist. For example, "Software\Korvane" inserts "Software" and then "Software\Korvane".
      Statement ins(db_, "INSERT OR IGNORE INTO reg_keys(root, path) VALUES(?1, ?2)");
      ok = ins.ok();
      ForEachLevel(k, [&](const std::string& level) {
        if (!ok) return;
        sqlite3_reset(ins.get());
        ins.BindInt(1, int64_t(root));
        ins.BindText(2, level);
        ok = ins.Step() == SQLITE_DONE;
      });
    }
    for (const auto& [name, v] : values) {
      // After the first failure the remaining values are skipped and the transaction is rolled
      // back below. kNone entries never write a row.
      if (!ok || v.kind == RegistryValue::kNone) continue;
      Statement put(db_,
                    "INSERT OR REPLACE INTO reg_values(root, path, name, kind, data)"
                    " VALUES(?1, ?2, ?3, ?4, ?5)");
      ok = put.ok();
      if (ok) {
        put.BindInt(1, int64_t(root));
        put.BindText(2, k);
        put.BindText(3, Cp1252ToUtf8(name));
        put.BindInt(4, int64_t(v.kind));
        // The data column has no declared type, so the kind column is what Read uses to decide how
        // to decode it.
        if (v.kind == RegistryValue::kString) put.BindText(5, Cp1252ToUtf8(v.text));
        if (v.kind == RegistryValue::kReal) put.BindReal(5, v.real);
        if (v.kind == RegistryValue::kInteger) put.BindInt(5, v.integer);
        ok = put.Step() == SQLITE_DONE;
      }
    }
    if (ok && Exec(db_, "COMMIT")) return true;
    // Read before ROLLBACK, which would replace the error code. A busy or locked failure retries
    // at once, without the 50 ms pause.
    int rc = sqlite3_errcode(db_) & 0xFF;
    Exec(db_, "ROLLBACK");
    if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) return false;
  }
  return false;
}

bool RegistryStore::Read(RegistryRoot root, const std::string& key, const std::string& name,
                         RegistryValue& out) {
  // Reset first, so every false return leaves kind as kNone.
  out = RegistryValue();
  if (!EnsureOpen(false)) return false;
  Statement st(db_, "SELECT kind, data FROM reg_values WHERE root=?1 AND path=?2 AND name=?3");
  if (!st.ok()) return false;
  st.BindInt(1, int64_t(root));
  st.BindText(2, NormaliseKey(key));
  st.BindText(3, Cp1252ToUtf8(name));
  if (st.Step() != SQLITE_ROW) return false;
  sqlite3_stmt* s = st.get();
  // A row with an unknown kind reports false, leaving out as reset.
  switch (sqlite3_column_int(s, 0)) {
    case RegistryValue::kString: {
      const char* t = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
      // Taken after sqlite3_column_text, so the byte count is that of the UTF-8 text just fetched.
      int len = sqlite3_column_bytes(s, 1);
      out.kind = RegistryValue::kString;
      // t is null when the stored data is SQL NULL, which reads back as an empty string.
      out.text = t ? Utf8ToCp1252(std::string_view(t, size_t(len))) : std::string();
      return true;
    }
    case RegistryValue::kReal:
      out.kind = RegistryValue::kReal;
      out.real = sqlite3_column_double(s, 1);
      return true;
    case RegistryValue::kInteger:
      out.kind = RegistryValue::kInteger;
      out.integer = sqlite3_column_int64(s, 1);
      return true;
    default:
      return false;
  }
}

bool RegistryStore::DeleteValue(RegistryRoot root, const std::string& key,
                                const std::string& name) {
  // Without a database file there is no value to remove, so deletion counts as done and nothing is
  // created.
  if (!EnsureOpen(false)) return true;
  Statement st(db_, "DELETE FROM reg_values WHERE root=?1 AND path=?2 AND name=?3");
  if (!st.ok()) return false;
  st.BindInt(1, int64_t(root));
  st.BindText(2, NormaliseKey(key));
  st.BindText(3, Cp1252ToUtf8(name));
  // Deleting a value that was never there also ends in SQLITE_DONE, so it returns true. The key
  // rows are left in place.
  return st.Step() == SQLITE_DONE;
}

namespace {
// One slot per process. It stays empty until UserRegistry first fills it.
std::unique_ptr<RegistryStore>& UserSlot() {
  static std::unique_ptr<RegistryStore> store;
  return store;
}
}  // namespace

RegistryStore& UserRegistry() {
  auto& s = UserSlot();
  // DefaultPath is read only here, so a change to KV_REGISTRY takes effect only after
  // ResetUserRegistry.
  if (!s) s = std::make_unique<RegistryStore>(RegistryStore::DefaultPath());
  return *s;
}

// Destroying the store closes its database through the destructor.
void ResetUserRegistry() { UserSlot().reset(); }

bool ReadSecureModeFromStore(const std::string& path) {
  RegistryStore store(path);
  // Open(false) never creates the file or its tables.
  if (!store.Open(false)) return false;
  // The leading separator is dropped by NormaliseKey, so this is the same key as the one without
  // it.
  const std::string key = "\\Software\\Korvane\\Version 8\\Preferences";
  const RegistryRoot root = RegistryRoot::kCurrentUser;
  if (!store.KeyExists(root, key)) return false;
  // Only numbers count: a value of another kind is treated as absent, which for
  // "KorvaneRunning" keeps secure mode on rather than switching it off.
  auto number = [&](const char* name, bool& present) -> bool {
    RegistryValue v;
    present = false;
    if (!store.Read(root, key, name, v)) return false;
    if (v.kind == RegistryValue::kInteger) {
      present = true;
      // Only the low 32 bits decide. For example, 4294967296 reads as 0, which means off.
      return int32_t(v.integer) != 0;
    }
    if (v.kind == RegistryValue::kReal) {
      present = true;
      return v.real != 0;
    }
    return false;
  };
  bool has_warning = false;
  // A missing or non-numeric Warning turns secure mode off, whatever else is stored.
  bool secure = number("Warning", has_warning);
  if (!has_warning) return false;
  bool has_running = false;
  bool running = number("KorvaneRunning", has_running);
  // Example: Warning 1 with KorvaneRunning 0 gives off. Warning 1 alone gives on. Warning 0 gives
  // off in every case.
  if (has_running) secure = secure && running;
  return secure;
}

}  // namespace kv::platform
