// How the runner meets the signals of the system: an interrupt (Ctrl+C) or a request to
// terminate ends the game the way closing its window does, and a crash still removes the
// run's temporary folder before the process ends.
#pragma once

#include <string>

namespace kv::platform {

// Installs the handlers. SIGINT and SIGTERM ask the game to end (a second one ends the
// process at once, after removing the folder); SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT
// remove `cleanup_folder` (when not empty) and then end the process as they would have.
// An exception that nothing catches flushes standard output first.
void InstallSignalHandlers(const std::string& cleanup_folder);

// Whether an interrupt or a termination request came since the handlers were installed.
bool TerminationRequested();

}  // namespace kv::platform
