/*
 * Starts other programs and keeps track of those left running on their own. SplitCommandLine turns
 * a Windows-style command line into argument strings, and StartProcess hands them to posix_spawn
 * or posix_spawnp with the signal mask cleared and common signals reset to default. Children
 * passed to DetachProcess sit in one process-wide list. ReapFinishedProcesses prunes that list
 * through ProcessEnded's non-blocking waitpid, and StartProcess runs it before every spawn.
 */
#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// The runner's environment, handed unchanged to each spawned child.
extern char** environ;

namespace kv::platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Created on first use. It holds every detached pid not yet seen to end.
std::vector<int>& Detached() {
  static std::vector<int> pids;
  return pids;
}

}  // namespace

// Example: `"a b" c\\"d e"` gives `a b` and `c\d e`. In the second argument the two backslashes
// before the quote yield one backslash, and that quote opens grouping that keeps the blank in "d
// e".
std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0;
  const size_t n = line.size();
  while (true) {
    while (i < n && IsBlank(line[i])) ++i;
    // Trailing blanks end the loop here, so they never add an empty argument.
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n) {
      char c = line[i];
      if (IsBlank(c) && !quoted) break;
      if (c == '\\') {
        size_t j = i;
        while (j < n && line[j] == '\\') ++j;
        size_t k = j - i;
        if (j < n && line[j] == '"') {
          arg.append(k / 2, '\\');
          if (k % 2 == 1) {
            arg.push_back('"');
            i = j + 1;
          } else {
            // With an even count the quote is left in place, so the quote branch below toggles
            // grouping on the next pass.
            i = j;  // the quote groups
          }
        } else {
          arg.append(k, '\\');
          i = j;
        }
        continue;
      }
      if (c == '"') {
        // Example: `"a""b"` gives `a"b`, because the doubled quote inside the group becomes one
        // literal quote and grouping stays on.
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg.push_back('"');
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg.push_back(c);
      ++i;
    }
    // Pushed even when empty, so a bare "" yields one empty argument.
    out.push_back(std::move(arg));
  }
  return out;
}

int StartProcess(const std::string& program, const std::vector<std::string>& args,
                 std::string* error) {
  if (program.empty()) {
    if (error) *error = "no program";
    return -1;
  }
  ReapFinishedProcesses();
  // These strings own the text that argv points into, so they must outlive the spawn call.
  // Non-const data() supplies the char* that posix_spawn takes.
  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  storage.push_back(program);
  for (const auto& a : args) storage.push_back(a);
  std::vector<char*> argv;
  argv.reserve(storage.size() + 1);
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  // The child starts with default signal handling and nothing blocked, whatever the
  // runner (or a library inside it) has set up for itself.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2})
    sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  // A name containing "/" is used as given. Otherwise posix_spawnp searches PATH.
  int rc = program.find('/') != std::string::npos
               ? posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ)
               : posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    // posix_spawn returns its error number instead of setting errno, so rc itself is described.
    if (error) *error = std::strerror(rc);
    return -1;
  }
  return int(pid);
}

bool ProcessEnded(int pid, int* exit_code) {
  if (pid <= 0) return true;
  int status = 0;
  pid_t r;
  do {
    // WNOHANG makes this return 0 while the child still runs, and the call is retried when a
    // signal interrupts it.
    r = ::waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return false;
  if (r < 0) {  // not our child (or reaped already)
    if (exit_code) *exit_code = -1;
    return true;
  }
  if (exit_code) {
    // A child killed by signal 9 reports 137. A status that is neither an exit nor a signal
    // reports -1.
    if (WIFEXITED(status)) {
      *exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      *exit_code = 128 + WTERMSIG(status);
    } else {
      *exit_code = -1;
    }
  }
  return true;
}

void DetachProcess(int pid) {
  if (pid > 0) Detached().push_back(pid);
}

void ReapFinishedProcesses() {
  auto& pids = Detached();
  for (size_t i = 0; i < pids.size();) {
    if (ProcessEnded(pids[i])) {
      // The last pid is moved into slot i without advancing i, so the moved pid is checked on the
      // next pass. List order is not kept.
      pids[i] = pids.back();
      pids.pop_back();
    } else {
      ++i;
    }
  }
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::string FindOnPath(const std::string& name) {
  // A name with "/" is a path, not something to search for.
  if (name.empty() || name.find('/') != std::string::npos) return "";
  const char* p = std::getenv("PATH");
  std::string path = p ? p : "/usr/local/bin:/usr/bin:/bin";
  size_t pos = 0;
  // The `<=` lets a trailing colon produce a final empty entry, and any empty entry means the
  // current folder. For example, PATH "/bin:" tries "/bin/x" and then "./x".
  while (pos <= path.size()) {
    size_t colon = path.find(':', pos);
    if (colon == std::string::npos) colon = path.size();
    std::string dir = path.substr(pos, colon - pos);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
    pos = colon + 1;
  }
  return "";
}

}  // namespace kv::platform
