/*
 * Keeps one global table of the services that game code reaches through the host. It starts from
 * defaults that map names with MapWindowsPath, test for regular files, print messages on standard
 * error, and keep a title and a clipboard in process globals. SetScriptHost copies a caller's
 * table and fills each empty member from the defaults, so every member of the table that Host()
 * returns can be called without a null check.
 */
#include "script/host.h"

#include <sys/stat.h>

#include <cstdio>

#include "base/windows_path.h"

namespace kv {

namespace {

std::string g_title;
std::string g_clipboard;
bool g_clipboard_has_text = false;

const ScriptHost kDefaults = {
    [](const std::string& name) { return MapWindowsPath(name); },
    [](const std::string& path) {
      struct stat st;
      return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    },
    [](const std::string& text) {
      // Standard output is flushed first, so the message appears after any output already written
      // there.
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", text.c_str());
    },
    [](const std::string& title) { g_title = title; },
    [] { return g_clipboard_has_text; },
    [] { return g_clipboard; },
    [](const std::string& text) {
      g_clipboard = text;
      g_clipboard_has_text = true;
    },
};

ScriptHost g_host = kDefaults;

template <class F>
void Fill(F& member, F fallback) {
  if (!member) member = fallback;
}

}  // namespace

void SetScriptHost(const ScriptHost* host) {
  g_host = host ? *host : kDefaults;
  Fill(g_host.resolve_path, kDefaults.resolve_path);
  Fill(g_host.file_exists, kDefaults.file_exists);
  Fill(g_host.show_message, kDefaults.show_message);
  Fill(g_host.set_application_title, kDefaults.set_application_title);
  Fill(g_host.clipboard_has_text, kDefaults.clipboard_has_text);
  Fill(g_host.clipboard_get_text, kDefaults.clipboard_get_text);
  Fill(g_host.clipboard_set_text, kDefaults.clipboard_set_text);
}

const ScriptHost& Host() { return g_host; }

}  // namespace kv
