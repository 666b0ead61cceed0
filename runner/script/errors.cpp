#include "script/errors.h"

#include <cstdio>
#include <vector>

#include "script/code.h"
#include "script/function_table.h"
#include "script/settings.h"
#include "script/variables.h"

namespace kv {

namespace {

struct ErrorState {
  std::string text;
  // Headings added while the error travels out of nested script calls, innermost
  // first. Kept apart and joined on demand so deep recursion stays linear.
  std::vector<std::string> headings;
};

ErrorState g_state;  // constant-initialised: no guard on the hot path

inline ErrorState& State() { return g_state; }

struct Reporting {
  std::string error_last;
  bool error_occurred = false;
  bool aborting = false;
  bool log_started = false;
  int shown = 0;
  ErrorWindowHook window = nullptr;
  ActionHeadingHook heading = nullptr;
  ErrorEventHook clear_input = nullptr;
  ErrorEventHook fatal = nullptr;
};

Reporting& Rep() {
  static Reporting r;
  return r;
}

void JoinHeadings() {
  ErrorState& s = State();
  if (s.headings.empty()) return;
  size_t n = s.text.size();
  for (const auto& h : s.headings) n += h.size();
  std::string out;
  out.reserve(n);
  // A deep chain of calls (endless recursion above all) shows its first frames only.
  constexpr size_t kFramesShown = 20;
  size_t shown = 0;
  for (size_t i = s.headings.size(); i-- > 0;) {
    if (shown++ == kFramesShown) {
      out += "... and " + std::to_string(i + 1) + " more\r";
      break;
    }
    out += s.headings[i];
  }
  out += s.text;
  s.text = std::move(out);
  s.headings.clear();
}

// Without an error window: the message goes to standard error, one line per CR (line
// feeds are dropped, as the window's memo drops them).
bool StandardErrorWindow(const std::string& message, bool fatal) {
  std::string out;
  out.reserve(message.size() + 1);
  for (char c : message) {
    if (c == '\r') {
      out.push_back('\n');
    } else if (c != '\n') {
      out.push_back(c);
    }
  }
  out.push_back('\n');
  std::fflush(stdout);
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
  return !fatal;
}

}  // namespace

namespace detail {

bool g_error_recorded = false;

void ClearRecordedError() {
  ErrorState& s = State();
  g_error_recorded = false;
  s.text.clear();
  s.headings.clear();
}

}  // namespace detail

bool ErrorRecorded() { return detail::g_error_recorded; }

const std::string& RecordedErrorText() {
  JoinHeadings();
  return State().text;
}

void SetRecordedErrorText(std::string text) {
  ErrorState& s = State();
  s.headings.clear();
  s.text = std::move(text);
  detail::g_error_recorded = true;
}

void AddRecordedErrorHeading(std::string heading) {
  ErrorState& s = State();
  detail::g_error_recorded = true;
  s.headings.push_back(std::move(heading));
}

std::string FormatCodeError(std::string_view text, bool expression, int32_t position,
                            std::string_view message) {
  int64_t len = int64_t(text.size());
  int64_t p = position;
  if (p > len) p = len;
  if (p < 1) p = 1;
  // Line and column: a CR, or an LF that does not follow a CR, starts a new line; the
  // column counts the characters since that line break (the LF of a CR LF included).
  int64_t line = 1;
  int64_t last_break = 0;  // 1-based position of the last line break before p
  for (int64_t i = 1; i < p && i <= len; ++i) {
    char c = text[size_t(i - 1)];
    if (c == '\r' || (c == '\n' && (i == 1 || text[size_t(i - 2)] != '\r'))) {
      ++line;
      last_break = i;
    }
  }
  int64_t column = p - last_break;
  if (len == 0) column = 0;
  std::string out;
  if (expression) {
    out = "Error in expression:";
    out += text;
    out += "\r position ";
    out += std::to_string(column);
    out += ": ";
    out += message;
    return out;
  }
  // The source line runs from the character after the line break up to the next line
  // break (a CR, or a lone LF); after a CR LF pair it starts with the LF.
  size_t begin = size_t(last_break);
  size_t end = begin;
  while (end < text.size()) {
    char c = text[end];
    if (c == '\r') break;
    if (c == '\n' && !(end == begin && end > 0 && text[end - 1] == '\r')) break;
    ++end;
  }
  out = "Error in code at line ";
  out += std::to_string(line);
  out += ":\r   ";
  out.append(text.substr(begin, end - begin));
  out += "\r";
  out.append(size_t(column + 1), ' ');
  out += "^\rat position ";
  out += std::to_string(column);
  out += ": ";
  out += message;
  return out;
}

void RecordError(const CCode* code, int32_t position, std::string_view message) {
  ErrorState& s = State();
  if (detail::g_error_recorded) return;
  if (!code) {
    RecordErrorText(message);
    return;
  }
  s.text = FormatCodeError(code->Text(), code->kind() != CodeKind::kProgram, position, message);
  s.headings.clear();
  detail::g_error_recorded = true;
}

void RecordErrorText(std::string_view text) {
  ErrorState& s = State();
  if (detail::g_error_recorded) return;
  s.text = std::string(text);
  s.headings.clear();
  detail::g_error_recorded = true;
}

void ShowError(const std::string& message, bool fatal) {
  Reporting& r = Rep();
  if (r.aborting) return;
  const ScriptSettings& st = GetScriptSettings();
  if (st.abort_on_all_errors) fatal = true;
  ++r.shown;
  if (st.display_errors) {
    ErrorWindowHook w = r.window ? r.window : StandardErrorWindow;
    bool ignore = w(message, fatal);
    if (!ignore) fatal = true;
  }
  if (r.clear_input) r.clear_input();
  if (st.write_errors_to_log) {
    FILE* f = std::fopen("game_errors.log", r.log_started ? "ab" : "wb");
    r.log_started = true;
    if (f) {
      std::fwrite(message.data(), 1, message.size(), f);
      std::fputs("\r\n\r\n\r\n", f);
      std::fclose(f);
    }
  }
  r.error_last = message;
  r.error_occurred = true;
  if (fatal) {
    r.aborting = true;
    if (r.fatal) r.fatal();
  }
}

void ReportRuntimeError(std::string_view text, bool fatal) {
  Reporting& r = Rep();
  std::string msg;
  if (fatal) msg = "FATAL ";
  if (r.heading) msg += r.heading();
  msg += text;
  ShowError(msg, fatal);
}

void SetErrorWindowHook(ErrorWindowHook hook) { Rep().window = hook; }
void SetActionHeadingHook(ActionHeadingHook hook) { Rep().heading = hook; }
void SetClearInputHook(ErrorEventHook hook) { Rep().clear_input = hook; }
void SetFatalErrorHook(ErrorEventHook hook) { Rep().fatal = hook; }

std::string& ErrorLast() { return Rep().error_last; }
bool& ErrorOccurred() { return Rep().error_occurred; }
bool IsAborting() { return Rep().aborting; }
int ShownErrorCount() { return Rep().shown; }

void ResetErrorReporting() {
  Reporting& r = Rep();
  r.error_last.clear();
  r.error_occurred = false;
  r.aborting = false;
  r.log_started = false;
}

namespace {

bool GetErrorOccurred(CInstanceBase*, int32_t, RValue& result) {
  result.SetReal(ErrorOccurred() ? 1.0 : 0.0);
  return true;
}
bool SetErrorOccurred(CInstanceBase*, int32_t, const RValue& v) {
  ErrorOccurred() = v.Real() >= 0.5;
  return true;
}
bool GetErrorLast(CInstanceBase*, int32_t, RValue& result) {
  result.SetString(ErrorLast());
  return true;
}
bool SetErrorLast(CInstanceBase*, int32_t, const RValue& v) {
  ErrorLast() = v.String();
  return true;
}

}  // namespace

KV_REGISTRATION void RegisterErrorVariables() {
  BuiltinVariableTable::Add("error_occurred", GetErrorOccurred, SetErrorOccurred);
  BuiltinVariableTable::Add("error_last", GetErrorLast, SetErrorLast);
}

}  // namespace kv
