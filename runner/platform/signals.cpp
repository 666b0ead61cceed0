#include "platform/signals.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace kv::platform {
namespace {

std::atomic<bool> g_termination{false};
// The folder to remove, copied where a signal handler can read it without allocating.
char g_folder[4096] = {};

// Removes the folder with `rm -rf`, which never follows symbolic links. Only functions that
// are safe in a signal handler are used: fork, execve and waitpid.
void RemoveFolderFromHandler() {
  if (g_folder[0] == 0) return;
  pid_t pid = ::fork();
  if (pid == 0) {
    char rm[] = "/bin/rm";
    char flags[] = "-rf";
    char end[] = "--";
    char* argv[] = {rm, flags, end, g_folder, nullptr};
    char* envp[] = {nullptr};
    ::execve(rm, argv, envp);
    ::_exit(127);
  }
  if (pid > 0) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

void OnTerminate(int sig) {
  if (!g_termination.exchange(true)) return;  // the first one asks the game to end
  // A second request while the game still runs: the player insists.
  RemoveFolderFromHandler();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void OnCrash(int sig) {
  RemoveFolderFromHandler();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

void InstallSignalHandlers(const std::string& cleanup_folder) {
  std::memset(g_folder, 0, sizeof g_folder);
  if (cleanup_folder.size() < sizeof g_folder)
    std::memcpy(g_folder, cleanup_folder.data(), cleanup_folder.size());
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnTerminate;
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  sa.sa_handler = OnCrash;
  sa.sa_flags = SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &sa, nullptr);
  std::set_terminate([] {
    // What game code printed so far is not lost; the abort that follows removes the folder.
    std::fflush(stdout);
    std::fflush(stderr);
    std::abort();
  });
}

bool TerminationRequested() { return g_termination.load(std::memory_order_relaxed); }

}  // namespace kv::platform
