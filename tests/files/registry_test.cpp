// The registry on its SQLite store: game key and full keys, roots, defaults, secure
// mode, two processes writing at once, and a writer killed in the middle.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "files/file_functions.h"
#include "files_harness.h"
#include "base/secure_mode.h"
#include "platform/registry_store.h"

namespace kv::test {
namespace {

using platform::RegistryRoot;
using platform::RegistryStore;
using platform::RegistryValue;

class Registry : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    // Every test uses game id 4242, which appears as the last part of the game's own key path
    // under the current user.
    SetRegistryGameId(4242);
  }
  // The same path the base fixture put in KV_REGISTRY, so a store opened here sees what the
  // functions wrote.
  std::string DbPath() { return Dir() + "/registry.sqlite3"; }
};

TEST_F(Registry, GameKeyValues) {
  // Before any write, reads give empty text and 0, and the value does not exist.
  EXPECT_EQ(Call("registry_read_string", {S("name")}).String(), "");
  EXPECT_EQ(Call("registry_read_real", {S("score")}).Real(), 0);
  EXPECT_EQ(Call("registry_exists", {S("name")}).Real(), 0);
  // Multi-byte text must come back unchanged, and value names are matched without regard to case.
  Call("registry_write_string", {S("name"), S("Bob \xe9\x80\x81")});
  Call("registry_write_real", {S("score"), R(-12.75)});
  EXPECT_EQ(Call("registry_read_string", {S("NAME")}).String(), "Bob \xe9\x80\x81");
  EXPECT_EQ(Call("registry_read_real", {S("Score")}).Real(), -12.75);
  EXPECT_EQ(Call("registry_exists", {S("score")}).Real(), 1);
  // A value of the other kind reads as the default.
  EXPECT_EQ(Call("registry_read_real", {S("name")}).Real(), 0);
  EXPECT_EQ(Call("registry_read_string", {S("score")}).String(), "");
  // Overwriting changes the kind.
  Call("registry_write_real", {S("name"), R(3)});
  EXPECT_EQ(Call("registry_read_real", {S("name")}).Real(), 3);
  ExpectNoErrors();

  // The values sit in the game's own key of the current user.
  RegistryStore store(DbPath());
  RegistryValue v;
  ASSERT_TRUE(store.Read(RegistryRoot::kCurrentUser, "Software\\Korvane\\4242", "SCORE", v));
  EXPECT_EQ(v.kind, RegistryValue::kReal);
  EXPECT_EQ(v.real, -12.75);
  // A parent of the game key also exists. Key paths ignore case and leading or trailing
  // backslashes.
  EXPECT_TRUE(store.KeyExists(RegistryRoot::kCurrentUser, "\\software\\KORVANE\\"));
}

TEST_F(Registry, ExistsCreatesTheGameKey) {
  RegistryStore store(DbPath());
  // Just asking whether a value exists creates the game key, as the store check shows.
  Call("registry_exists", {S("x")});
  EXPECT_TRUE(store.KeyExists(RegistryRoot::kCurrentUser, "\\Software\\Korvane\\4242"));
}

TEST_F(Registry, FullKeysAndRoots) {
  // Written under the default root, the current user. Leading and trailing backslashes in the key
  // are ignored.
  Call("registry_write_string_ext", {S("\\Software\\Other\\"), S("v"), S("cu")});
  // After switching to root 1, the current user's value is no longer visible.
  Call("registry_set_root", {R(1)});
  EXPECT_EQ(Call("registry_exists_ext", {S("\\Software\\Other"), S("v")}).Real(), 0);
  Call("registry_write_string_ext", {S("Software\\Other"), S("v"), S("lm")});
  Call("registry_write_real_ext", {S("Software\\Other"), S("n"), R(1e100)});
  EXPECT_EQ(Call("registry_read_string_ext", {S("software\\other"), S("V")}).String(), "lm");
  // A doubled trailing backslash is dropped as well, and 1e100 comes back as the same real.
  EXPECT_EQ(Call("registry_read_real_ext", {S("software\\other\\\\"), S("n")}).Real(), 1e100);
  struct Case {
    double root;
    const char* expect;
  };
  // 0 current user, 1 local machine, 2 classes root, 3 users, anything else current user.
  const Case cases[] = {{0, "cu"}, {1, "lm"}, {2, ""}, {3, ""}, {7, "cu"}, {-1, "cu"}, {0.6, "lm"}};
  // 0.6 selects the local machine just like 1, so the root is rounded. 7 and -1 fall back to the
  // current user.
  for (const Case& c : cases) {
    Call("registry_set_root", {R(c.root)});
    EXPECT_EQ(Call("registry_read_string_ext", {S("\\Software\\Other"), S("v")}).String(),
              c.expect)
        << c.root;
  }
  // The plain functions always use the current user.
  Call("registry_set_root", {R(2)});
  Call("registry_write_string", {S("p"), S("plain")});
  Call("registry_set_root", {R(0)});
  EXPECT_EQ(Call("registry_read_string_ext", {S("\\Software\\Korvane\\4242"), S("p")}).String(),
            "plain");
  // A missing key gives the defaults without raising any error.
  EXPECT_EQ(Call("registry_read_string_ext", {S("\\No\\Such\\Key"), S("p")}).String(), "");
  EXPECT_EQ(Call("registry_read_real_ext", {S("\\No\\Such\\Key"), S("p")}).Real(), 0);
  ExpectNoErrors();
}

TEST_F(Registry, GameEndSetsTheRootBack) {
  Call("registry_set_root", {R(3)});
  // Resetting the file functions must put the root back to the current user. The store check below
  // confirms that the write went there.
  ResetFileFunctions();
  Call("registry_write_string_ext", {S("K"), S("v"), S("x")});
  RegistryStore store(DbPath());
  RegistryValue v;
  EXPECT_TRUE(store.Read(RegistryRoot::kCurrentUser, "K", "v", v));
}

TEST_F(Registry, SecureModeRefusesFullKeyWrites) {
  SecureModeFlag() = true;
  // Secure mode refuses every full-key write, including to the preferences key that
  // ReadSecureModeFromRegistry reads below.
  Call("registry_write_string_ext", {S("\\Software\\Evil"), S("v"), S("x")});
  ExpectError("In Secure mode you cannot write registry entries in \\Software\\Evil");
  Call("registry_write_real_ext", {S("\\Software\\Korvane\\Version 8\\Preferences"),
                                   S("Warning"), R(0)});
  ExpectError(
      "In Secure mode you cannot write registry entries in \\Software\\Korvane\\Version "
      "8\\Preferences");
  // The refused write left nothing behind.
  EXPECT_EQ(Call("registry_exists_ext", {S("\\Software\\Evil"), S("v")}).Real(), 0);
  // The game's own key and reading stay allowed.
  Call("registry_write_string", {S("mine"), S("ok")});
  EXPECT_EQ(Call("registry_read_string", {S("mine")}).String(), "ok");
  ExpectNoErrors();
}

TEST_F(Registry, AnUnusableStoreIsReported) {
  // A plain file named notadir sits where a folder is needed, so the database cannot be created.
  WriteFile("notadir", "");
  ::setenv("KV_REGISTRY", (Dir() + "/notadir/registry.sqlite3").c_str(), 1);
  platform::ResetUserRegistry();
  Call("registry_write_string", {S("a"), S("b")});
  // Only the write reports an error. The read that follows silently gives the default.
  ExpectError("Cannot write registry value a in \\Software\\Korvane\\4242");
  EXPECT_EQ(Call("registry_read_string", {S("a")}).String(), "");
  ExpectNoErrors();
}

TEST_F(Registry, SecureModeFromThePreferences) {
  const std::string key = "\\Software\\Korvane\\Version 8\\Preferences";
  struct Case {
    const char* what;
    int warning;  // -1: missing, -2: a string
    int running;  // -1: missing
    bool secure;
  };
  // In these cases, secure mode is on only when Warning is a non-zero integer and the second value
  // is missing or non-zero. Warning as text, zero or missing keeps it off.
  const Case cases[] = {
      {"no database", -1, -1, false},
      {"key only", -1, -1, false},
      {"warning 1, running 0", 1, 0, false},
      {"warning 1, no running", 1, -1, true},
      {"warning 1, running 1", 1, 1, true},
      {"warning 0, running 1", 0, 1, false},
      {"warning 0", 0, -1, false},
      {"warning as text", -2, -1, false},
      {"warning 256 (32-bit, non-zero)", 256, -1, true},
      {"running only", -1, 1, false},
  };
  for (const Case& c : cases) {
    ::unlink(DbPath().c_str());
    ::unlink((DbPath() + "-wal").c_str());
    ::unlink((DbPath() + "-shm").c_str());
    if (std::string(c.what) != "no database") {
      RegistryStore store(DbPath());
      ASSERT_TRUE(store.CreateKey(RegistryRoot::kCurrentUser, key));
      if (c.warning >= 0) store.WriteInteger(RegistryRoot::kCurrentUser, key, "Warning", c.warning);
      if (c.warning == -2) store.WriteString(RegistryRoot::kCurrentUser, key, "Warning", "1");
      if (c.running >= 0)
        store.WriteInteger(RegistryRoot::kCurrentUser, key, "KorvaneRunning", c.running);
    }
    EXPECT_EQ(platform::ReadSecureModeFromRegistry(), c.secure) << c.what;
    // Checking must not create the database when none exists.
    if (std::string(c.what) == "no database") {
      EXPECT_FALSE(Exists(DbPath())) << "created it";
    }
  }
}

// Two processes write 400 values each at the same time; every value arrives.
TEST_F(Registry, TwoProcessesLoseNoWrites) {
  constexpr int kPerProcess = 400;
  pid_t kids[2];
  for (int k = 0; k < 2; ++k) {
    // Each child opens its own store and leaves through _exit, which skips the test framework's
    // cleanup copied from the parent. Its exit code tells whether any write failed.
    kids[k] = ::fork();
    ASSERT_GE(kids[k], 0);
    if (kids[k] == 0) {
      RegistryStore store(DbPath());
      bool ok = true;
      for (int i = 0; i < kPerProcess; ++i) {
        std::string name = "p" + std::to_string(k) + "_" + std::to_string(i);
        // &= keeps the loop going after a failure, so every write is still attempted.
        ok &= store.WriteString(RegistryRoot::kCurrentUser, "Software\\Race", name, name);
        ok &= store.WriteReal(RegistryRoot::kCurrentUser, "Software\\Race\\Real", name, i);
      }
      ::_exit(ok ? 0 : 1);
    }
  }
  for (pid_t kid : kids) {
    int status = 0;
    // Both children are reaped first, so every write has finished before the check.
    ASSERT_EQ(::waitpid(kid, &status, 0), kid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  RegistryStore store(DbPath());
  int missing = 0;
  for (int k = 0; k < 2; ++k) {
    for (int i = 0; i < kPerProcess; ++i) {
      std::string name = "p" + std::to_string(k) + "_" + std::to_string(i);
      RegistryValue s, r;
      // A value counts as missing when it is absent or its content differs, so both lost and
      // overwritten writes are caught.
      if (!store.Read(RegistryRoot::kCurrentUser, "Software\\Race", name, s) || s.text != name)
        ++missing;
      if (!store.Read(RegistryRoot::kCurrentUser, "Software\\Race\\Real", name, r) || r.real != i)
        ++missing;
    }
  }
  EXPECT_EQ(missing, 0);
}

// A writer killed at a random moment leaves a sound database in which every value is
// whole: either there with its full text, or not there at all.
TEST_F(Registry, AKilledWriterLeavesNoHalfValue) {
  // Each value is a 20000-byte body with its index on both ends, so a cut-off value shows up as a
  // mismatch.
  const std::string big(20000, 'z');
  // Three rounds with delays of 300, 350 and 400 ms. Each child starts again at v0, so later
  // rounds overwrite earlier values with the same text.
  for (int round = 0; round < 3; ++round) {
    pid_t kid = ::fork();
    ASSERT_GE(kid, 0);
    if (kid == 0) {
      RegistryStore store(DbPath());
      // The loop never ends on its own; only the parent's SIGKILL stops the child.
      for (int i = 0;; ++i)
        store.WriteString(RegistryRoot::kCurrentUser, "Software\\Crash", "v" + std::to_string(i),
                          std::to_string(i) + big + std::to_string(i));
    }
    ::usleep(300000 + round * 50000);
    ::kill(kid, SIGKILL);
    int status = 0;
    ::waitpid(kid, &status, 0);
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(DbPath().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  // SQLite's own integrity check must return the single row ok.
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
  sqlite3_finalize(st);
  sqlite3_close(db);

  RegistryStore store(DbPath());
  int present = 0;
  // Values are read in index order until the first one that is absent, and each one found must be
  // complete.
  for (int i = 0; i < 100000; ++i) {
    RegistryValue v;
    if (!store.Read(RegistryRoot::kCurrentUser, "Software\\Crash", "v" + std::to_string(i), v))
      break;
    ++present;
    ASSERT_EQ(v.text, std::to_string(i) + big + std::to_string(i)) << i;
  }
  // At least one write must have finished before the kill.
  EXPECT_GT(present, 0);
}

}  // namespace
}  // namespace kv::test
