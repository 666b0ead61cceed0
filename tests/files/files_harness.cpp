/*
 * Sets up the fixture that every file-function test shares. SetUp registers the functions and
 * sends error windows into a process-wide list. It also turns secure mode off and moves into a
 * fresh mkdtemp folder, with the registry database path set inside that folder. TearDown undoes
 * these steps and deletes the folder. Call finds a function by name in the function table, checks
 * its argument count and runs its handler directly. Errors are seen only through CaptureError and
 * TakeErrors.
 */
#include "files_harness.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "files/file_functions.h"
#include "base/secure_mode.h"
#include "platform/registry_store.h"
#include "script/errors.h"
#include "script/function_table.h"

namespace kv::test {
namespace {

// The list is a function-local static, so it exists before the first hook call and is shared by
// every test in the process.
std::vector<std::string>& Errors() {
  static std::vector<std::string> e;
  return e;
}

// Stores each message in order, so tests can compare the exact sequence of errors.
bool CaptureError(const std::string& message, bool) {
  Errors().push_back(message);
  return true;  // ignore: errors of built-in functions are not fatal
}

}  // namespace

void FilesTest::SetUp() {
  RegisterFileFunctions();
  SetErrorWindowHook(CaptureError);
  ResetErrorReporting();
  Errors().clear();
  SecureModeFlag() = false;
  // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable array rather
  // than a pointer to a literal.
  char buf[] = "/tmp/kvfiles-XXXXXX";
  ASSERT_NE(::mkdtemp(buf), nullptr);
  dir_ = buf;
  char cwd[4096];
  // If getcwd fails, teardown goes back to / instead.
  old_cwd_ = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
  ASSERT_EQ(::chdir(dir_.c_str()), 0);
  ::setenv("KV_REGISTRY", (dir_ + "/registry.sqlite3").c_str(), 1);
  // Runs after KV_REGISTRY is set, so the reset happens with the test folder's database path
  // already in place.
  platform::ResetUserRegistry();
  ResetFileFunctions();
}

void FilesTest::TearDown() {
  ResetFileFunctions();
  platform::ResetUserRegistry();
  SecureModeFlag() = false;
  if (::chdir(old_cwd_.c_str()) != 0) {
  }
  std::error_code ec;
  // Owner permissions are added back first because a test may leave the folder at 0555, and
  // remove_all would then fail. Errors land in ec and are not checked.
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(dir_, ec);
}

RValue FilesTest::Call(const char* name, std::initializer_list<RValue> args) {
  int32_t id = FunctionTable::Find(name);
  EXPECT_GE(id, 0) << name << " is not registered";
  if (id < 0) return RValue();
  const BuiltinFunction& f = FunctionTable::Get(id);
  // A negative argc marks a function that takes any number of arguments, so the count is checked
  // only when argc is zero or more.
  if (f.argc >= 0) {
    EXPECT_EQ(f.argc, int32_t(args.size())) << name << " takes " << f.argc << " arguments";
  }
  RValue argv[kMaxArguments];
  int32_t n = 0;
  for (const RValue& a : args) argv[n++] = a;
  RValue result;
  f.handler(nullptr, nullptr, n, result, argv);
  return result;
}

std::vector<std::string> FilesTest::TakeErrors() {
  std::vector<std::string> out;
  // The swap hands back all collected messages and leaves the shared list empty in one step.
  out.swap(Errors());
  return out;
}

void FilesTest::WriteFile(const std::string& name, const std::string& content) {
  std::filesystem::path p(name);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream f(name, std::ios::binary);
  f << content;
}

std::string FilesTest::ReadFile(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool FilesTest::Exists(const std::string& name) {
  struct stat st;
  // Uses lstat, so a folder or a dangling symbolic link also counts as existing.
  return ::lstat(name.c_str(), &st) == 0;
}

}  // namespace kv::test
