// Errors of game code: the recorded error of the running compilation or execution (only
// the first one counts until it is cleared), and the reporting path that shows a message,
// logs it, stores it for `error_last` / `error_occurred` and ends the game when fatal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

class CCode;

// ---- the recorded error ----

namespace detail {
extern bool g_error_recorded;
void ClearRecordedError();
}  // namespace detail
// Clears the recorded error (every execution and compilation starts with this).
inline void ClearErrorState() {
  if (detail::g_error_recorded) detail::ClearRecordedError();
}
bool ErrorRecorded();
const std::string& RecordedErrorText();
// Replaces the recorded text (scripts add their "In script" heading this way).
void SetRecordedErrorText(std::string text);
// Puts a heading in front of the recorded text (added by each failing script call).
void AddRecordedErrorHeading(std::string heading);
// Records an error of a code object at a 1-based source position, with the line,
// column and source line built in; ignored when an error is already recorded.
void RecordError(const CCode* code, int32_t position, std::string_view message);
// Records a plain text (no code object); ignored when an error is already recorded.
void RecordErrorText(std::string_view text);
// The recorded text of an error at `position` in `text` (program or expression form).
std::string FormatCodeError(std::string_view text, bool expression, int32_t position,
                            std::string_view message);

// ---- reporting ----

// Shows a message, fatal or not, following the display, log and abort settings.
void ShowError(const std::string& message, bool fatal);
// Adds the heading of the running action ("FATAL " first when fatal) and shows it.
void ReportRuntimeError(std::string_view text, bool fatal);

// The error window: shows the message and returns true when the player chose Ignore.
// Without one, the message goes to standard error and non-fatal errors are ignored.
using ErrorWindowHook = bool (*)(const std::string& message, bool fatal);
// The heading of the running action or time line moment ("" outside both).
using ActionHeadingHook = std::string (*)();
using ErrorEventHook = void (*)();
void SetErrorWindowHook(ErrorWindowHook hook);
void SetActionHeadingHook(ActionHeadingHook hook);
// Called after each shown error to clear the keyboard and mouse state.
void SetClearInputHook(ErrorEventHook hook);
// Called once when a fatal error ends the game.
void SetFatalErrorHook(ErrorEventHook hook);

// `error_last`, `error_occurred`, and whether a fatal error is ending the game.
std::string& ErrorLast();
bool& ErrorOccurred();
bool IsAborting();
// Number of messages shown since the program started (the --script exit status).
int ShownErrorCount();
// Back to the start-of-run state: no last error, log not yet started, not aborting.
void ResetErrorReporting();

// Registers `error_occurred` and `error_last` as built-in variables (their place in the
// table is after `debug_mode`).
void RegisterErrorVariables();

}  // namespace kv
