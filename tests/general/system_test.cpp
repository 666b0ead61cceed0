// Program priority, the application title and the clipboard.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "general_cases.h"
#include "script/host.h"
#include "script/functions_general.h"
#include "script_harness.h"

namespace kv::test {
namespace {

// Runs `code` in a child process (a lowered priority cannot be raised again without the
// right to do so) and gives the calling thread's nice value afterwards, or -100.
int NiceAfter(const std::string& code) {
  int fds[2];
  if (pipe(fds) != 0) return -100;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    ResetScriptState();
    RunProgram(code);
    int nice = getpriority(PRIO_PROCESS, id_t(gettid()));
    ssize_t w = write(fds[1], &nice, sizeof nice);
    _exit(w == sizeof nice ? 0 : 1);
  }
  close(fds[1]);
  int nice = -100;
  if (read(fds[0], &nice, sizeof nice) != sizeof nice) nice = -100;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return nice;
}

TEST(Priority, LowerPrioritiesLowerTheRunner) {
  if (getpriority(PRIO_PROCESS, 0) != 0) GTEST_SKIP() << "the tests already run with a changed priority";
  EXPECT_EQ(NiceAfter("set_program_priority(-1)"), 5);
  EXPECT_EQ(NiceAfter("set_program_priority(-2)"), 10);
  EXPECT_EQ(NiceAfter("set_program_priority(-3)"), 19);
  EXPECT_EQ(NiceAfter("set_program_priority(-1.4)"), 5);
  // Unknown values mean the normal class and the normal thread priority.
  EXPECT_EQ(NiceAfter("set_program_priority(7)"), 0);
  EXPECT_EQ(NiceAfter("set_program_priority(0)"), 0);
}

std::string g_fake_clipboard;
bool g_fake_has = false;
std::string g_fake_title;

TEST(ApplicationTitle, OnlyTextChangesIt) {
  ScriptHost fake;
  fake.set_application_title = [](const std::string& t) { g_fake_title = t; };
  SetScriptHost(&fake);
  g_fake_title = "before";
  CheckCases({{"set_application_title(5)", ""}});
  EXPECT_EQ(g_fake_title, "before");
  CheckCases({{"set_application_title('My game')", ""}});
  EXPECT_EQ(g_fake_title, "My game");
  SetScriptHost(nullptr);
}

TEST(Clipboard, ThroughTheHostOrPrivately) {
  ScriptHost fake;
  fake.clipboard_has_text = [] { return g_fake_has; };
  fake.clipboard_get_text = [] { return g_fake_clipboard; };
  fake.clipboard_set_text = [](const std::string& t) {
    g_fake_clipboard = t;
    g_fake_has = true;
  };
  SetScriptHost(&fake);
  CheckCases({
      {"show_debug_message(clipboard_has_text()); show_debug_message(clipboard_get_text() == '')", "0\n1"},
      {"clipboard_set_text('abc' + chr(233)); show_debug_message(clipboard_has_text())", "1"},
  });
  EXPECT_EQ(g_fake_clipboard, "abc\xE9");
  g_fake_clipboard = "from the desktop";
  CheckCases({Show("clipboard_get_text()", "from the desktop")});

  // Without a host the runner keeps a clipboard of its own.
  SetScriptHost(nullptr);
  CheckCases({{"clipboard_set_text('mine'); show_debug_message(clipboard_get_text());"
               "show_debug_message(clipboard_has_text())",
               "mine\n1"}});
  EXPECT_EQ(g_fake_clipboard, "from the desktop");
}

}  // namespace
}  // namespace kv::test
