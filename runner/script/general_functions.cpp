// The general functions that belong to the script language itself: the value kind
// tests, the conversions between reals and text, and the debug output line.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "script/errors.h"
#include "base/number_text.h"
#include "script/function_table.h"
#include "script/general_functions.h"

namespace kv {

namespace {

// Installed by SetDebugMessageHook; while it is null, FnShowDebugMessage writes each line to
// standard output instead.
DebugMessageHook g_debug_hook = nullptr;

// Writes with fwrite and an explicit length, so a line holding zero bytes is still written in full
// before its newline.
void WriteDebugLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

// Any byte up to 32 counts as blank, controls included. The unsigned cast keeps bytes 128 to 255,
// which are negative as a signed char, from counting as blank.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void FnIsReal(CInstanceBase*, CInstanceBase*, int32_t, RValue& result, RValue* args) {
  result.SetReal(args[0].IsReal() ? 1.0 : 0.0);
}

void FnIsString(CInstanceBase*, CInstanceBase*, int32_t, RValue& result, RValue* args) {
  result.SetReal(args[0].IsString() ? 1.0 : 0.0);
}

// A real passes straight through. Text is parsed by ParseRealText, and on failure the error is
// reported and result is left as the caller handed it in.
void FnReal(CInstanceBase*, CInstanceBase*, int32_t, RValue& result, RValue* args) {
  if (args[0].IsReal()) {
    result.SetReal(args[0].Real());
    return;
  }
  double v = 0;
  if (!ParseRealText(args[0].Str(), v)) {
    ReportRuntimeError("Error in function real().", false);
    return;
  }
  result.SetReal(v);
}

void FnString(CInstanceBase*, CInstanceBase*, int32_t, RValue& result, RValue* args) {
  if (args[0].IsString()) {
    result = args[0];
    return;
  }
  result.SetString(RealToString(args[0].Real()));
}

void FnShowDebugMessage(CInstanceBase*, CInstanceBase*, int32_t, RValue&, RValue* args) {
  // Strings are shown as they are; reals go through RealToString, so they look the same as in
  // string().
  std::string line = args[0].IsString() ? args[0].String() : RealToString(args[0].Real());
  if (g_debug_hook) {
    g_debug_hook(line);
  } else {
    WriteDebugLine(line);
  }
}

}  // namespace

bool ParseRealText(std::string_view s, double& value) {
  value = 0;
  size_t i = 0, n = s.size();
  while (i < n && IsBlank(s[i])) ++i;
  // No digits are needed here: "" and "  " both give true with value 0.
  if (i == n) return true;  // empty, or only blanks and control characters
  std::string t;
  if (s[i] == '+' || s[i] == '-') t.push_back(s[i++]);
  size_t digits = 0;
  while (i < n && IsDigit(s[i])) {
    t.push_back(s[i++]);
    ++digits;
  }
  if (i < n && s[i] == '.') {
    t.push_back(s[i++]);
    while (i < n && IsDigit(s[i])) {
      t.push_back(s[i++]);
      ++digits;
    }
  }
  // A sign or point without digits, such as "-" or ".", is refused before any exponent is looked
  // at; "5." and ".5" both pass.
  if (digits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    // The marker is written as 'e' whatever its case, so "1E3" reaches DecimalToReal as "1e3".
    t.push_back('e');
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) t.push_back(s[i++]);
    size_t exp_digits = 0;
    while (i < n && IsDigit(s[i])) {
      t.push_back(s[i++]);
      ++exp_digits;
    }
    // "1e" and "1e+" are refused: an exponent marker needs at least one digit.
    if (exp_digits == 0) return false;
  }
  while (i < n && IsBlank(s[i])) ++i;
  // Trailing blanks are allowed, so "  12  " gives 12, but "12abc" is refused.
  if (i != n) return false;
  value = DecimalToReal(t);
  return true;
}

void SetDebugMessageHook(DebugMessageHook hook) { g_debug_hook = hook; }

KV_REGISTRATION void RegisterScriptFunctions() {
  // If show_debug_message is already registered, the whole group is skipped, so a second call adds
  // no duplicate entries.
  if (FunctionTable::Find("show_debug_message") >= 0) return;
  AddFunction("is_real", FnIsReal, 1);
  AddFunction("is_string", FnIsString, 1);
  AddFunction("real", FnReal, 1);
  AddFunction("string", FnString, 1);
  AddFunction("show_debug_message", FnShowDebugMessage, 1);
}

}  // namespace kv
