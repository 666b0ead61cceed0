// Starting other programs. Programs are always started directly (posix_spawn), never
// through a shell command line, so that text from a game can only ever become arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kv::platform {

// Splits a command line into arguments as Windows programs do: blanks (space, tab)
// separate arguments, double quotes group blanks, a run of 2n backslashes before a quote
// gives n backslashes and a grouping quote, 2n+1 backslashes before a quote give n
// backslashes and a literal quote, "" inside a quoted part is a literal quote, and other
// backslashes are literal. "" alone is an empty argument.
std::vector<std::string> SplitCommandLine(std::string_view line);

// Starts `program` with argv[0] = program and the given further arguments, in the
// current folder, with the runner's environment. A program without "/" is searched on
// PATH. Returns the process id, or -1 with a reason in `error`.
int StartProcess(const std::string& program, const std::vector<std::string>& args,
                 std::string* error = nullptr);

// True once the process has ended (it is reaped then; `exit_code` gets its status, or
// 128 + the signal that ended it). A process that is not ours counts as ended.
bool ProcessEnded(int pid, int* exit_code = nullptr);

// Marks a process as running on its own: it is reaped by ReapFinishedProcesses once it
// ends, so no finished child lingers as a zombie.
void DetachProcess(int pid);
void ReapFinishedProcesses();

// A regular file that we may execute.
bool IsExecutableFile(const std::string& path);
// The full path of a program name on PATH ("" when none).
std::string FindOnPath(const std::string& name);

}  // namespace kv::platform
