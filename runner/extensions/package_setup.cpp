/*
 * Turns loaded extension packages into functions that game code can call. ExtractFiles writes each
 * package's library and plain files under the temporary folder and splits script files into
 * sections, storing the code on each function. Prepare reads that stored code, so ExtractFiles
 * must run first. Prepare then defines all package constants in one batch, creates a Binding for
 * every function and registers it with the shared Call trampoline, whose data pointer is that
 * Binding. CallPass runs each file's initialisation or finalisation function through the ordinary
 * call path, and Reset drops the registrations and bindings together.
 */
#include "extensions/package_setup.h"

#include <cstdio>
#include <fstream>

#include "base/secure_mode.h"
#include "extensions/extension_package.h"
#include "extensions/external_functions.h"
#include "platform/path_service.h"
#include "script/code.h"
#include "script/errors.h"
#include "script/function_table.h"
#include "script/instance_base.h"
#include "script/value.h"

namespace kv::extensions {
namespace {

constexpr const char* kSecure = "In secure mode you cannot use extension packages.";

// What a package function is bound to.
struct Binding {
  std::string name;
  // Set only after script code has compiled; every other binding goes to external::Call.
  bool is_script = false;
  // It stays -1 when the function was never defined, and external::Call then gives a real 0.
  int32_t library_id = -1;  // an external function's id
  std::unique_ptr<CCode> code;
};
// Owns every Binding for the whole game. The function table keeps raw pointers into these, so
// Reset must clear the table before the bindings.
std::vector<std::unique_ptr<Binding>>& Bindings() {
  static std::vector<std::unique_ptr<Binding>> b;
  return b;
}

// A name inside the package's folder: relative, "\" read as "/", no ".." part.
bool SafeName(const std::string& name, std::string* out) {
  std::string n = name;
  for (char& c : n)
    if (c == '\\') c = '/';
  if (n.empty() || n[0] == '/') return false;
  size_t start = 0;
  // The loop also runs when start equals the size, so the part after the last slash is checked.
  while (start <= n.size()) {
    const size_t end = std::min(n.find('/', start), n.size());
    const std::string part = n.substr(start, end - start);
    if (part == ".." || (part.empty() && end != n.size())) return false;
    start = end + 1;
  }
  *out = n;
  return true;
}

std::string FolderOf(const CExtensionPackage& p, const std::string& temp_folder) {
  std::string folder;
  // Every package whose folder name is refused shares temp_folder/package.
  if (!SafeName(p.folder, &folder)) folder = "package";
  return temp_folder + "/" + folder;
}

bool Call(void* data, CInstanceBase* self, CInstanceBase* other, int32_t argc, RValue* args, RValue& result) {
  Binding& b = *static_cast<Binding*>(data);
  // The result starts as a real 0, so a call refused in secure mode still leaves 0.
  result.SetReal(0);
  if (SecureMode()) {
    RecordErrorText(kSecure);
    return false;
  }
  if (!b.is_script) {
    external::Call(b.library_id, args, argc, result);
    return true;
  }
  if (!b.code) return false;
  // The frame stays alive across Evaluate so the script code sees args as its arguments.
  ScriptArguments frame(args, argc);
  result.Clear();
  if (Evaluate(self, other, b.code.get(), result)) return true;
  AddRecordedErrorHeading("In extension function " + b.name + ":\r");
  return false;
}

// Splits a script file into its #define sections and gives each section's code to the
// functions of the file whose external name is the section's name.
void SplitScriptFile(CExtensionFile& f) {
  // Old code is cleared first, so a function with no matching section ends up with empty code
  // rather than stale code.
  for (CExtensionFunction& fn : f.functions) fn.code.clear();
  // Only a CR (byte 13) starts a new line, and every LF is dropped. So "a\r\nb" gives "a" and "b",
  // but "a\nb" gives the single line "ab".
  std::vector<std::string> lines(1);
  for (uint8_t byte : f.contents) {
    if (byte == 13) lines.emplace_back();
    else if (byte != 10) lines.back() += char(byte);
  }
  std::string name, code;
  bool open = false, first = true;
  // Every function with that external name gets the code. A later section with the same name
  // overwrites an earlier one.
  auto close = [&] {
    if (!open) return;
    for (CExtensionFunction& fn : f.functions)
      if (fn.external_name == name) fn.code = code;
  };
  for (const std::string& line : lines) {
    // The match is only at the start of a line. " #define foo " is not a header, while "#define
    // foo " names "foo" once blanks and tabs are trimmed.
    if (line.compare(0, 7, "#define") == 0) {
      close();
      std::string rest = line.size() > 7 ? line.substr(7) : "";
      const size_t a = rest.find_first_not_of(" \t"), b = rest.find_last_not_of(" \t");
      name = a == std::string::npos ? "" : rest.substr(a, b - a + 1);
      code.clear();
      open = true;
      first = true;
    } else if (open) {
      // Lines are joined with CRLF, with none after the last line.
      if (!first) code += "\r\n";
      code += line;
      first = false;
    }
  }
  close();
}

bool CallPass(const Packages& packages, bool init) {
  for (const auto& p : packages) {
    if (!p) continue;
    for (const CExtensionFile& f : p->files) {
      const std::string& wanted = init ? f.init_function : f.final_function;
      if (wanted.empty()) continue;
      // Secure mode is checked only when a file actually names a function to run.
      if (SecureMode()) {
        ShowError(kSecure, false);
        return false;
      }
      int32_t id = -1;
      // The function must be declared in the same file; its id comes from the table that Prepare
      // filled.
      for (const CExtensionFunction& fn : f.functions)
        if (fn.name == wanted) {
          id = ExtensionFunctions::Find(fn.name);
          break;
        }
      if (id < 0) {
        ShowError(std::string(init ? "Could not locate initialization function " : "Could not locate finalization function ") +
                      wanted,
                  false);
        return false;
      }
      CInstanceBase fresh;
      RValue result;
      // A fresh instance serves as both self and other.
      if (!CallFunction(kExtensionIdBase + id, &fresh, &fresh, 0, nullptr, result)) {
        // The text is copied before ClearErrorState and then shown; the pass stops at this first
        // failure.
        std::string text = RecordedErrorText();
        ClearErrorState();
        ShowError(text, false);
        return false;
      }
    }
  }
  return true;
}

}  // namespace

void ExtractFiles(Packages& packages, const std::string& temp_folder) {
  for (auto& p : packages) {
    if (!p) continue;
    const std::string folder = FolderOf(*p, temp_folder);
    platform::CreateDirectories(folder);
    for (CExtensionFile& f : p->files) {
      // Script files are only split; like any kind other than library or plain, they are never
      // written.
      if (f.kind == kExtensionScript) SplitScriptFile(f);
      if (f.kind != kExtensionLibrary && f.kind != kExtensionPlain) continue;
      std::string name;
      if (!SafeName(f.file_name, &name)) {
        std::fprintf(stderr, "kvrun: the package %s names a file outside its folder (%s); it is not written\n",
                     p->name.c_str(), f.file_name.c_str());
        continue;
      }
      const std::string path = folder + "/" + name;
      const size_t slash = path.rfind('/');
      platform::CreateDirectories(path.substr(0, slash));
      // An existing file is overwritten. A failed write is only reported on standard error, and
      // extraction goes on.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(f.contents.data()), std::streamsize(f.contents.size()));
      if (!out) std::fprintf(stderr, "kvrun: cannot write %s\n", path.c_str());
    }
  }
}

bool Prepare(Packages& packages, const std::string& temp_folder) {
  std::vector<std::pair<std::string, std::string>> constants;
  for (const auto& p : packages)
    if (p)
      for (const CExtensionFile& f : p->files)
        for (const CExtensionConstant& c : f.constants) constants.emplace_back(c.name, c.value);
  // All constants are handed over at once, and only when there are any.
  if (!constants.empty() && !PrepareGameConstants(constants, nullptr)) return false;
  for (auto& p : packages) {
    if (!p) continue;
    const std::string folder = FolderOf(*p, temp_folder);
    for (CExtensionFile& f : p->files) {
      for (CExtensionFunction& fn : f.functions) {
        auto b = std::make_unique<Binding>();
        b->name = fn.name;
        if (f.kind == kExtensionLibrary) {
          std::string file;
          // In secure mode, or when the file name is refused, the function stays undefined.
          if (!SecureMode() && SafeName(f.file_name, &file)) {
            std::vector<int32_t> kinds;
            // At most 17 kinds are built, and a negative count gives none. Only counts below 5
            // keep string kinds: count 3 with kinds {1,0,1} gives {1,0,1}, while count 6 gives six
            // reals.
            for (int32_t i = 0; i < std::max(fn.argument_count, 0) && i < 17; ++i)
              kinds.push_back(fn.argument_count < 5 && fn.argument_kinds[size_t(i)] == 1 ? 1 : 0);
            // Convention 12 becomes 0 and any other becomes 1. An empty external name falls back
            // to the function's own name.
            b->library_id = external::Define(folder + "/" + file, fn.external_name.empty() ? fn.name : fn.external_name,
                                             fn.calling_convention == 12 ? 0 : 1, fn.result_kind == 1 ? 1 : 0, kinds);
          }
        } else if (f.kind == kExtensionScript) {
          if (!fn.code.empty()) {
            b->code = std::make_unique<CCode>(fn.code, CodeKind::kProgram);
            if (!b->code->Compile()) {
              // Prepare stops here; bindings added so far stay registered until Reset.
              std::string msg = "COMPILATION ERROR in extension package " + p->name + "\r" + RecordedErrorText();
              ClearErrorState();
              ShowError(msg, true);
              return false;
            }
            fn.code.clear();
            b->is_script = true;
          }
        }
        // Plain-file functions and script functions without code are still registered. They are
        // not script bindings, so calls to them yield a real 0.
        ExtensionFunctions::Add(fn.name, fn.argument_count, &Call, b.get());
        Bindings().push_back(std::move(b));
      }
    }
  }
  return true;
}

bool CallInitialisation(const Packages& packages) { return CallPass(packages, true); }
bool CallFinalisation(const Packages& packages) { return CallPass(packages, false); }

void Reset() {
  ExtensionFunctions::Clear();
  Bindings().clear();
}

}  // namespace kv::extensions
