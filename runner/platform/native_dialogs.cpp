/*
 * Shows the GTK 3 file, folder and colour choosers, converting the runner's arguments (a kind
 * number, a '|'-separated filter, a 0xBBGGRR colour) into GTK calls and the answer back. Init
 * starts GTK lazily, and a dialog returns its cancel value when that start fails. After each
 * dialog, pending GTK events are drained so closed windows are gone before control returns.
 */
#include "platform/native_dialogs.h"

#include <gtk/gtk.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/forms/form_window.h"

namespace kv::platform {
namespace {

bool Init() {
  // The outcome of gtk_init_check is cached, so a failed start is not retried on each dialog.
  static int state = -1;  // -1 not tried, 0 failed, 1 ready
  if (state < 0) state = gtk_init_check(nullptr, nullptr) ? 1 : 0;
  return state == 1;
}

// Lets GTK finish closing its windows before control goes back to the game.
void Drain() {
  while (gtk_events_pending()) gtk_main_iteration();
}

// Splits at every separator and keeps empty pieces: "a||b" gives "a", "" and "b", and "" gives one
// empty piece.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

}  // namespace

bool NativeDialogsAvailable() {
  // Setting KVRUN_OWN_DIALOGS to any value turns the desktop dialogs off, and so does
  // FormsAvailable() returning false. In both cases GTK is never touched.
  if (!FormsAvailable() || std::getenv("KVRUN_OWN_DIALOGS")) return false;
  return Init();
}

std::string NativeFileDialog(int kind, const std::string& filter, const std::string& initial,
                             const std::string& title) {
  if (!Init()) return "";
  const GtkFileChooserAction action = kind == 0   ? GTK_FILE_CHOOSER_ACTION_OPEN
                                      : kind == 1 ? GTK_FILE_CHOOSER_ACTION_SAVE
                                                  : GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  // A title from the caller wins; otherwise the label follows the kind.
  const char* shown = !title.empty() ? title.c_str() : kind == 0 ? "Open" : kind == 1 ? "Save As" : "Select Folder";
  GtkFileChooserNative* d = gtk_file_chooser_native_new(shown, nullptr, action, nullptr, nullptr);
  GtkFileChooser* c = GTK_FILE_CHOOSER(d);
  // In folder mode `initial` names the starting folder and no filters are added. Open and save
  // start in the process's current directory.
  if (kind == 2) {
    if (!initial.empty()) gtk_file_chooser_set_current_folder(c, initial.c_str());
    gtk_file_chooser_set_create_folders(c, FALSE);
  } else {
    if (char* cwd = g_get_current_dir()) {
      gtk_file_chooser_set_current_folder(c, cwd);
      g_free(cwd);
    }
    // For saving, `initial` is only the proposed file name. For opening, it preselects an existing
    // file, which also moves the chooser to that file's folder.
    if (kind == 1) {
      gtk_file_chooser_set_do_overwrite_confirmation(c, TRUE);
      if (!initial.empty()) gtk_file_chooser_set_current_name(c, initial.c_str());
    } else if (!initial.empty()) {
      gtk_file_chooser_set_filename(c, initial.c_str());
    }
    const std::vector<std::string> parts = Split(filter, '|');
    // Pieces are taken in pairs, and a trailing description with no patterns is dropped. For
    // example "Images|*.png;*.jpg|All|*" makes two filters, the first with two patterns.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
      GtkFileFilter* f = gtk_file_filter_new();
      gtk_file_filter_set_name(f, parts[i].c_str());
      for (const std::string& p : Split(parts[i + 1], ';'))
        if (!p.empty()) gtk_file_filter_add_pattern(f, p.c_str());
      gtk_file_chooser_add_filter(c, f);
    }
  }
  std::string result;
  // Blocks until the user answers; only Accept yields a path.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk_file_chooser_get_filename(c)) {
      result = name;
      g_free(name);
    }
  }
  g_object_unref(d);
  Drain();
  return result;
}

int NativeColourDialog(int initial) {
  if (!Init()) return -1;
  GtkWidget* d = gtk_color_chooser_dialog_new("Color", nullptr);
  // The initial colour is read as 0xBBGGRR: 0x0000FF gives red 1.0, green and blue 0, and alpha is
  // fixed at 1.
  GdkRGBA rgba{double(initial & 0xFF) / 255, double((initial >> 8) & 0xFF) / 255,
               double((initial >> 16) & 0xFF) / 255, 1.0};
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(d), &rgba);
  gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(d), FALSE);
  int result = -1;
  if (gtk_dialog_run(GTK_DIALOG(d)) == GTK_RESPONSE_OK) {
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(d), &rgba);
    // Each channel is clamped to 0..1 and rounded to 0..255, then packed back in the same byte
    // order.
    auto byte = [](double v) { return int(std::lround(std::fmin(std::fmax(v, 0.0), 1.0) * 255)); };
    result = byte(rgba.red) | byte(rgba.green) << 8 | byte(rgba.blue) << 16;
  }
  gtk_widget_destroy(d);
  Drain();
  return result;
}

}  // namespace kv::platform
