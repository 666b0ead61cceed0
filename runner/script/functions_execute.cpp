// execute_string and execute_file: code given as text, compiled anew on every call and
// run with the caller's self and other. The extra arguments fill the script argument
// slots for the time of the run; the caller's own arguments come back afterwards.
#include <fstream>
#include <string>
#include <string_view>

#include "script/host.h"
#include "script/code.h"
#include "script/errors.h"
#include "script/function_table.h"
#include "script/functions_internal.h"

namespace kv {

namespace {

void ExecuteText(CInstanceBase* self, CInstanceBase* other, std::string_view text,
                 const char* heading, int32_t argc, RValue* args, RValue& result) {
  // The frame holds the caller's slots aside and puts them back when it closes, also
  // after an error; slots past the given arguments read as 0.
  ScriptArguments frame(args + 1, argc - 1);
  CCode code(text, CodeKind::kProgram);
  if (!code.Compile()) {
    std::string message = std::string(heading) + "\r" + RecordedErrorText();
    ClearErrorState();
    ShowError(message, false);
    return;
  }
  RValue value;
  if (RunAndReport(self, other, &code, value)) result = std::move(value);
}

KV_FUNCTION(FnExecuteString) {
  if (argc < 1) return;
  ExecuteText(self, other, args[0].Str(), "COMPILATION ERROR in string to be executed", argc, args, result);
}

// The code text of a file: every line followed by one CR. Lines end at CR LF, LF or a
// lone CR. False when the file cannot be read (or is larger than a string may be).
bool ReadCodeFile(const std::string& path, std::string& text) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::string raw;
  char buf[65536];
  while (f.read(buf, sizeof buf) || f.gcount() > 0) {
    raw.append(buf, size_t(f.gcount()));
    if (raw.size() > kMaxStringLength) return false;
  }
  if (f.bad()) return false;
  text.clear();
  text.reserve(raw.size() + 1);
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
      text.push_back('\r');
    } else {
      text.push_back(c);
    }
  }
  // The last line ends with a CR too, whether or not the file ends with a line break.
  if (!raw.empty() && raw.back() != '\r' && raw.back() != '\n') text.push_back('\r');
  return true;
}

KV_FUNCTION(FnExecuteFile) {
  if (argc < 1) return;
  std::string path = Host().resolve_path(args[0].String());
  if (path.empty() || !Host().file_exists(path)) {
    ReportRuntimeError("Trying to execute non-existing file.", false);
    return;
  }
  std::string text;
  if (!ReadCodeFile(path, text)) {
    ReportRuntimeError("Cannot read the file to be executed.", false);
    return;
  }
  ExecuteText(self, other, text, "COMPILATION ERROR in file to be executed", argc, args, result);
}

}  // namespace

KV_REGISTRATION void RegisterExecuteFunctions() {
  AddFunction("execute_string", FnExecuteString, -1);
  AddFunction("execute_file", FnExecuteFile, -1);
}

}  // namespace kv
