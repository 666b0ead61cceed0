/*
 * Keeps one table, for the whole process, of native functions that scripts define with
 * external_define* and call by index with external_call*. Define finds or loads the library
 * through LibraryCandidates, looks up the symbol and appends an entry; the entry's position is the
 * id the script gets. Call turns each argument into a string or a real by the entry's kinds and
 * hands them to CallNative. FreeLibrary clears the handle in every entry for that library, after
 * which those ids give 0. Entries are never removed, so ids stay stable, and every script entry
 * point refuses in secure mode.
 */
#include "extensions/external_functions.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "base/config_file.h"
#include "base/secure_mode.h"
#include "platform/native_library.h"
#include "platform/path_service.h"
#include "script/arguments.h"
#include "script/errors.h"
#include "script/function_table.h"
#include "script/value.h"

namespace kv {
namespace {

// One defined function. Entries for the same library share a handle; the library name is kept as
// given, for case-insensitive matching.
struct RFunction {
  std::string library;
  void* handle = nullptr;
  std::string name;
  void* address = nullptr;
  int32_t convention = 0;
  std::vector<int32_t> kinds;  // 1 string, 0 real
  int32_t result_kind = 0;
};

// The table index is the id that scripts hold.
std::vector<RFunction>& Table() {
  static std::vector<RFunction> t;
  return t;
}

// Compares case-insensitively, byte by byte, so "Foo.DLL" matches "foo.dll".
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

constexpr const char* kSecure = "In secure mode you cannot use DLLs";

// Only 1, after Whole's rounding, means string; any other value, such as 2, means real.
int32_t Kind(const RValue& v) { return arg::Whole(v) == 1 ? 1 : 0; }

// Tries the candidates in order and keeps the first that opens; open errors are discarded.
void* LoadByName(const std::string& library) {
  for (const std::string& path : external::LibraryCandidates(library)) {
    std::string error;
    if (void* h = platform::OpenLibrary(path, &error)) return h;
  }
  return nullptr;
}

}  // namespace

namespace external {

// Candidates come in order: the config-file mapping, the user setting, files that exist locally,
// then bare names for the system's search path.
std::vector<std::string> LibraryCandidates(const std::string& library) {
  std::vector<std::string> out;
  // A mapping without a slash is used as it is; one with a slash is resolved like a game path.
  for (const std::string& mapped : {ReadConfigValue("kvrun.ini", "libraries", library),
                                    ReadUserSetting("libraries", library)})
    if (!mapped.empty()) out.push_back(mapped.find('/') == std::string::npos ? mapped : platform::ResolvePath(mapped));
  std::string path = platform::ResolvePath(library);
  std::string stem = path;
  // A ".dll" suffix is stripped in any case. "Sound.DLL" is tried as Sound.so, then libSound.so,
  // then as the resolved path itself.
  if (stem.size() > 4 && SameName(std::string_view(stem).substr(stem.size() - 4), ".dll")) stem.resize(stem.size() - 4);
  const size_t slash = stem.rfind('/');
  // Without a slash the folder is ".", so local files are tried as "./name.so".
  const std::string dir = slash == std::string::npos ? "." : stem.substr(0, slash);
  const std::string base = slash == std::string::npos ? stem : stem.substr(slash + 1);
  // Files in the game's folder (or the folder named) first; a path with a slash is never
  // looked up on the system's search path.
  for (const std::string& local : {dir + "/" + base + ".so", dir + "/lib" + base + ".so", path})
    if (platform::FileExists(local)) out.push_back(local[0] == '/' ? local : "./" + local);
  // Bare names are added even when no local file exists, but never for names that contain a slash
  // or a backslash.
  if (library.find_first_of("/\\") == std::string::npos) {
    out.push_back(base + ".so");
    out.push_back("lib" + base + ".so");
  }
  return out;
}

int32_t Define(const std::string& library, const std::string& function, int32_t convention, int32_t result_kind,
               const std::vector<int32_t>& kinds) {
  const size_t count = kinds.size();
  // More than 16 arguments, or any string kind among 5 or more arguments, is refused with -1.
  if (count > 16) return -1;
  if (count >= 5 && std::any_of(kinds.begin(), kinds.end(), [](int32_t k) { return k == 1; })) return -1;
  std::vector<RFunction>& table = Table();
  void* handle = nullptr;
  bool found = false;
  // The last entry for the library decides the handle. If that handle was cleared by FreeLibrary,
  // the library is loaded again.
  for (const RFunction& f : table)
    if (SameName(f.library, library)) handle = f.handle, found = true;
  if (!found || !handle) handle = LoadByName(library);
  if (!handle) return -1;
  void* address = platform::LibrarySymbol(handle, function);
  if (!address) return -1;
  RFunction f;
  f.library = library;
  f.handle = handle;
  f.name = function;
  f.address = address;
  f.convention = convention;
  f.kinds = kinds;
  f.result_kind = result_kind == 1 ? 1 : 0;
  table.push_back(std::move(f));
  // Returns the entry's position; the first function defined gets 0.
  return int32_t(table.size() - 1);
}

void Call(int64_t id, const RValue* args, int32_t count, RValue& result) {
  result.SetReal(0);
  std::vector<RFunction>& table = Table();
  // An unknown id gives 0.
  if (id < 0 || id >= int64_t(table.size())) return;
  const RFunction& f = table[size_t(id)];
  // A freed library, or an argument count that does not match exactly, gives 0.
  if (!f.handle || count != int32_t(f.kinds.size())) return;
  // texts keeps the strings alive while native holds their c_str pointers, so it must not be
  // resized after this point.
  std::vector<std::string> texts(static_cast<size_t>(count));
  std::vector<platform::NativeArgument> native(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    if (f.kinds[size_t(i)] == 1) {
      texts[size_t(i)] = args[i].String();
      native[size_t(i)].is_string = true;
      native[size_t(i)].text = texts[size_t(i)].c_str();
    } else {
      native[size_t(i)].real = args[i].Real();
    }
  }
  platform::NativeResult out;
  // A failed call leaves the result at 0.
  if (!platform::CallNative(f.address, native, f.result_kind == 1, &out)) return;
  if (f.result_kind == 1) result.SetString(out.text);
  else result.SetReal(out.real);
}

// Closes the handle of the first matching entry only, and clears the handle in every matching
// entry.
void FreeLibrary(const std::string& library) {
  bool unloaded = false;
  for (RFunction& f : Table()) {
    if (!f.handle || !SameName(f.library, library)) continue;
    if (!unloaded) platform::CloseLibrary(f.handle);
    unloaded = true;
    f.handle = nullptr;
  }
}

// The first live entry of each library frees it, which clears the rest, so later entries are
// skipped.
void FreeAll() {
  for (RFunction& f : Table())
    if (f.handle) FreeLibrary(f.library);
}

}  // namespace external

KV_REGISTRATION void RegisterExternalFunctions() {
  using external::Call;
  using external::Define;
  // The first argument is the id and the rest are passed on; with no arguments nothing happens.
  AddFunction("external_call", [](CInstanceBase*, CInstanceBase*, int32_t argc, RValue& r, RValue* a) {
    if (SecureMode()) return ReportRuntimeError(kSecure, false);
    if (argc < 1) return;
    Call(arg::Whole(a[0]), a + 1, argc - 1, r);
  }, -1);
  AddFunction("external_define", [](CInstanceBase*, CInstanceBase*, int32_t argc, RValue& r, RValue* a) {
    if (SecureMode()) return ReportRuntimeError(kSecure, false);
    // argc must be 5 plus the count. For example, external_define("a.dll","f",0,1,2, 1,0) has a[4]
    // of 2 and argc 7.
    if (argc < 5 || argc != arg::Whole(a[4]) + 5)
      return ReportRuntimeError("Wrong number of arguments to external_define()", false);
    const int64_t n = arg::Whole(a[4]);
    if (n > 16) return ReportRuntimeError("DLL functions can have at most 16 arguments", false);
    std::vector<int32_t> kinds;
    for (int64_t i = 0; i < n; ++i) kinds.push_back(Kind(a[5 + i]));
    // With 5 or more arguments any nonzero kind is refused here, so 2 is refused as well as 1.
    if (n >= 5) {
      for (int64_t i = 0; i < n; ++i)
        if (arg::Whole(a[5 + i]) != 0)
          return ReportRuntimeError("DLL functions with more than 4 arguments cannot have string arguments", false);
    }
    const int32_t id = Define(a[0].String(), a[1].String(), int32_t(arg::Whole(a[2])), Kind(a[3]), kinds);
    if (id < 0) ReportRuntimeError("Error defining an external function.", false);
    // On failure the error is reported and -1 is still returned to the script.
    r.SetReal(id);
  }, -1);
  AddFunction("external_free", [](CInstanceBase*, CInstanceBase*, int32_t, RValue&, RValue* a) {
    if (SecureMode()) return ReportRuntimeError(kSecure, false);
    external::FreeLibrary(a[0].String());
  }, 1);
  // external_define0 .. 4: (library, name, kinds..., result kind), the C convention.
  static constexpr auto define_n = [](RValue& r, RValue* a, int n) {
    if (SecureMode()) return ReportRuntimeError(kSecure, false);
    std::vector<int32_t> kinds;
    for (int i = 0; i < n; ++i) kinds.push_back(Kind(a[2 + i]));
    const int32_t id = Define(a[0].String(), a[1].String(), 0, Kind(a[2 + n]), kinds);
    if (id < 0) ReportRuntimeError("Error defining an external function.", false);
    r.SetReal(id);
  };
  // external_define5 .. 8: (library, name, result kind), reals only.
  static constexpr auto define_reals = [](RValue& r, RValue* a, int n) {
    if (SecureMode()) return ReportRuntimeError(kSecure, false);
    const int32_t id = Define(a[0].String(), a[1].String(), 0, Kind(a[2]), std::vector<int32_t>(size_t(n), 0));
    if (id < 0) ReportRuntimeError("Error defining an external function.", false);
    r.SetReal(id);
  };
#define KV_DEFINE_N(N) \
  AddFunction("external_define" #N, [](CInstanceBase*, CInstanceBase*, int32_t, RValue& r, RValue* a) { define_n(r, a, N); }, N + 3)
#define KV_DEFINE_R(N) \
  AddFunction("external_define" #N, [](CInstanceBase*, CInstanceBase*, int32_t, RValue& r, RValue* a) { define_reals(r, a, N); }, 3)
// external_callN takes the id plus N arguments and passes exactly N.
#define KV_CALL_N(N)                                                                                  \
  AddFunction("external_call" #N, [](CInstanceBase*, CInstanceBase*, int32_t, RValue& r, RValue* a) { \
    if (SecureMode()) return ReportRuntimeError(kSecure, false);                                       \
    Call(arg::Whole(a[0]), a + 1, N, r);                                                               \
  }, N + 1)
  KV_DEFINE_N(0);
  KV_DEFINE_N(1);
  KV_DEFINE_N(2);
  KV_DEFINE_N(3);
  KV_DEFINE_N(4);
  KV_DEFINE_R(5);
  KV_DEFINE_R(6);
  KV_DEFINE_R(7);
  KV_DEFINE_R(8);
  KV_CALL_N(0);
  KV_CALL_N(1);
  KV_CALL_N(2);
  KV_CALL_N(3);
  KV_CALL_N(4);
  KV_CALL_N(5);
  KV_CALL_N(6);
  KV_CALL_N(7);
  KV_CALL_N(8);
#undef KV_DEFINE_N
#undef KV_DEFINE_R
#undef KV_CALL_N
}

}  // namespace kv
