/*
 * Keeps all debug-window state in one function-local DebugState and turns it into the views that
 * the platform form draws. On each update, Frame builds a DebugView from the watch values, the
 * status fields and the open information texts, and hands it to the form. It then applies the
 * views the user closed and carries out the returned commands through Carry. While the game is
 * paused, DebugWhilePaused runs the same cycle in its own loop, turning step commands into
 * single_step calls and pumping the game window. Expressions are evaluated against an instance or
 * a throwaway CInstance, and the script error state is cleared after each one.
 */
#include "dialogs/debug.h"

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

#include "base/windows_path.h"
#include "dialogs/dialogs.h"
#include "platform/forms/debug_form.h"
#include "platform/event_pump.h"
#include "platform/message_box.h"
#include "resources/game_data.h"
#include "resources/object.h"
#include "runtime/collision.h"
#include "runtime/instance.h"
#include "runtime/room_state.h"
#include "runtime/runtime_state.h"
#include "script/code.h"
#include "script/errors.h"
#include "script/variables.h"

namespace kv::dialogs {
namespace {

// One local-variables view. open marks the slot as shown and in use; a closed slot is reused by
// the next kShowLocals. typed is the user's text and forms the view title, so closing a title
// closes every view typed the same way.
struct LocalView {
  bool open = false;
  // An instance id to match, or -1 when the user typed an object name, which is then held in name.
  int32_t id = -1;
  std::string name, typed;
};

struct DebugState {
  std::unique_ptr<platform::DebugForm> form;
  std::vector<std::string> watches;
  // Index of the selected watch, written by the form on each Frame call and read by the change and
  // delete commands.
  int selected = 0;
  bool show_globals = false, show_instances = false, show_messages = false;
  std::vector<LocalView> locals;
  std::string messages;
  // The last text given to Execute Code, offered again as the default next time, even when it was
  // empty.
  std::string remembered_code;
};

// Function-local static, created on first use and shared by every function in this file, so the
// window's watches and views outlive each frame.
DebugState& D() {
  static DebugState d;
  return d;
}

std::string Separator() { return std::string(32, '_') + "\r\n"; }

// The value of an expression with `self` as the instance; false when it fails.
bool Eval(const std::string& expression, CInstanceBase* self, RValue* out, bool* compiled = nullptr) {
  // Compiled as an expression, not a program, so watches and status queries must be single values.
  CCode code(expression, CodeKind::kExpression);
  const bool ok = code.Compile();
  if (compiled) *compiled = ok;
  if (!ok) {
    // The error is cleared so that a bad watch does not leave an error pending for the game's own
    // code.
    ClearErrorState();
    return false;
  }
  // Without an instance, a throwaway CInstance serves as both self and other, so instance-free
  // expressions such as mouse_x still have a context.
  CInstance temp(0, 0, 0, -1);
  const bool ran = Evaluate(self ? self : &temp, self ? self : &temp, &code, *out);
  ClearErrorState();
  return ran;
}

// One VariableLine per name, each evaluated against self. A failed evaluation still prints,
// showing whatever v holds after the failed call.
std::string Lines(const std::vector<const char*>& names, CInstanceBase* self) {
  std::string out;
  for (const char* n : names) {
    RValue v;
    Eval(n, self, &v);
    out += VariableLine(n, v);
  }
  return out;
}

// The text with CR LF line ends as the views show it (line feeds only for ImGui).
std::string Shown(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return Cp1252ToUtf8(out);
}

platform::DebugView View() {
  DebugState& d = D();
  const RuntimeState& rt = Runtime();
  platform::DebugView v;
  for (const std::string& w : d.watches) v.watches.emplace_back(Cp1252ToUtf8(w), Cp1252ToUtf8(WatchValue(w)));
  v.running = rt.running;
  v.paused = rt.paused;
  v.status[0] = std::to_string(rt.fps) + " fps";
  // Counts the instances in the room's active list, or 0 when no room is loaded.
  v.status[1] = std::to_string(rt.room ? rt.room->active.size() : 0) + " inst";
  std::string mouse = "mouse id: ";
  if (rt.room) {
    int32_t last = -1;
    RValue mx, my;
    Eval("mouse_x", nullptr, &mx);
    Eval("mouse_y", nullptr, &my);
    // Every active instance is tested and the last one in list order under the mouse wins. With
    // none, the field stays as the bare "mouse id: " label.
    for (const auto& inst : rt.room->active)
      if (InstanceMeetsPoint(*inst, mx.Real(), my.Real(), true)) last = inst->id;
    if (last >= 0) mouse += std::to_string(last);
  }
  v.status[2] = mouse;
  // Information views are listed in a fixed order: globals, instances, each open local view,
  // messages. Their titles double as keys, so they must stay identical to those in Carry and
  // Frame.
  if (d.show_globals) v.infos.emplace_back("Global Variables", Shown(GlobalVariablesText()));
  if (d.show_instances) v.infos.emplace_back("All Instances", Shown(InstancesText()));
  for (const LocalView& l : d.locals)
    if (l.open) v.infos.emplace_back("Local Variables for " + Cp1252ToUtf8(l.typed), Shown(LocalVariablesText(l.id, l.name)));
  if (d.show_messages) v.infos.emplace_back("Messages", Shown(d.messages));
  return v;
}

void Carry(platform::DebugCommand c) {
  DebugState& d = D();
  RuntimeState& rt = Runtime();
  using C = platform::DebugCommand;
  switch (c) {
    case C::kRun:
      if (rt.running && rt.paused) rt.paused = false;
      break;
    case C::kPause:
      if (rt.running && !rt.paused) rt.paused = true;
      break;
    case C::kStep:
      // Step only acts in DebugWhilePaused, which catches it before Carry. Arriving here while
      // running, it does nothing.
      break;  // handled by the paused loop
    case C::kRestart:
      if (rt.running) {
        rt.pending_room = -200;
        rt.paused = false;
      }
      break;
    case C::kStop:
    case C::kClosed:
      // Closing the window while running keeps the game going. Closing it while paused falls
      // through to Stop, ending the game.
      if (c == C::kClosed && !rt.paused) {
        d.form.reset();  // closing the window while the game runs: the game goes on
        break;
      }
      rt.running = false;
      rt.paused = false;
      break;
    case C::kAddWatch:
    case C::kChangeWatch: {
      // Change needs a valid selection; otherwise kChangeWatch behaves like Add and appends. An
      // empty answer leaves the watches unchanged.
      const bool change = c == C::kChangeWatch && d.selected < int(d.watches.size());
      const std::string text = Input("Provide an expression.\rPlease type in the expression",
                                     change ? d.watches[size_t(d.selected)] : "");
      if (text.empty()) break;
      if (change) d.watches[size_t(d.selected)] = text;
      else d.watches.push_back(text);
      break;
    }
    case C::kDeleteWatch:
      if (d.selected < int(d.watches.size())) d.watches.erase(d.watches.begin() + d.selected);
      break;
    case C::kClearWatches:
      d.watches.clear();
      break;
    case C::kLoadWatches: {
      // An empty or unreadable path opens a failed stream, so the loop adds nothing.
      const std::string file = ChooseFile(FileKind::kOpen, "Text Files|*.txt|All Files|*.*", "", "");
      std::ifstream in(file);
      for (std::string line; std::getline(in, line);) {
        // A trailing CR is dropped so that files saved with CR LF, as kSaveWatches writes them,
        // load back without it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        d.watches.push_back(line);
      }
      break;
    }
    case C::kSaveWatches: {
      const std::string file = ChooseFile(FileKind::kSave, "Text Files|*.txt|All Files|*.*", "", "");
      if (file.empty()) break;
      std::ofstream out(file, std::ios::binary);
      for (const std::string& w : d.watches) out << w << "\r\n";
      break;
    }
    case C::kExecuteCode: {
      const std::string text = Input("Execute some code.\rPlease type in the code", d.remembered_code);
      // Stored before the empty check, so clearing the box also clears the remembered text.
      d.remembered_code = text;
      if (text.empty()) break;
      CCode code(text, CodeKind::kProgram);
      if (!code.Compile()) {
        ClearErrorState();
        platform::ShowMessage("COMPILE ERROR");
        break;
      }
      CInstance temp(0, 0, 0, -1);
      RValue result;
      // The result is discarded and runtime errors are cleared silently; only a compile failure is
      // reported.
      Evaluate(&temp, &temp, &code, result);
      ClearErrorState();
      break;
    }
    case C::kSetSpeed: {
      if (!rt.room) break;
      const std::string text = Input("Changing Game Speed.\rPlease provide the new speed", std::to_string(rt.room->room.speed));
      char* end = nullptr;
      const long v = std::strtol(text.c_str(), &end, 10);
      // Accepted only when the whole text is decimal digits with an optional sign. For example,
      // "30" sets 30, while "30x" or an empty answer keeps the old speed.
      if (!text.empty() && end && *end == '\0') rt.room->room.speed = int32_t(v);
      break;
    }
    case C::kShowGlobals:
      d.show_globals = true;
      break;
    case C::kShowInstances:
      d.show_instances = true;
      break;
    case C::kShowMessages:
      d.show_messages = true;
      break;
    case C::kSaveInfo:
    case C::kPrintInfo: {
      // The chosen view's title picks the text. A title matching no view leaves it empty, and an
      // empty file is still written.
      const std::string title = d.form ? d.form->ChosenInfo() : "";
      std::string text;
      if (title == "Global Variables") text = GlobalVariablesText();
      else if (title == "All Instances") text = InstancesText();
      else if (title == "Messages") text = d.messages;
      for (const LocalView& l : d.locals)
        if (l.open && title == "Local Variables for " + Cp1252ToUtf8(l.typed)) text = LocalVariablesText(l.id, l.name);
      const std::string file = ChooseFile(FileKind::kSave, c == C::kPrintInfo ? "PDF Files|*.pdf|Text Files|*.txt"
                                                                               : "Text Files|*.txt|All Files|*.*",
                                          "", "");
      if (file.empty()) break;
      std::ofstream out(file, std::ios::binary);
      // Only a lowercase or uppercase ".pdf" suffix selects PDF output, so "a.Pdf" is written as
      // plain text.
      const bool pdf = file.size() > 4 && (file.substr(file.size() - 4) == ".pdf" || file.substr(file.size() - 4) == ".PDF");
      out << (pdf ? TextPdf("Debug Information", text) : text);
      break;
    }
    case C::kShowLocals: {
      const std::string text = Input("Showing Local Variables.\rPlease provide the instance id or object name.", "");
      if (text.empty()) break;
      LocalView* slot = nullptr;
      for (LocalView& l : d.locals)
        if (!l.open) slot = &l;
      if (!slot) {
        if (d.locals.size() >= 100) break;
        d.locals.emplace_back();
        slot = &d.locals.back();
      }
      char* end = nullptr;
      const long id = std::strtol(text.c_str(), &end, 10);
      slot->open = true;
      slot->typed = text;
      // A fully numeric answer is treated as an instance id. The name is set to a row of hashes,
      // so the lookup goes by id unless some object carries that name.
      if (end && *end == '\0') slot->id = int32_t(id), slot->name = "##########";
      else slot->id = -1, slot->name = text;
      break;
    }
  }
}

void Frame() {
  DebugState& d = D();
  if (!d.form) return;
  // The form reports closed views after drawing. They are applied before the commands, so a view
  // closed and re-requested in the same frame ends open.
  std::vector<platform::DebugCommand> commands = d.form->Frame(View(), &d.selected);
  for (const std::string& title : d.form->ClosedInfos()) {
    if (title == "Global Variables") d.show_globals = false;
    if (title == "All Instances") d.show_instances = false;
    if (title == "Messages") d.show_messages = false;
    for (LocalView& l : d.locals)
      if (title == "Local Variables for " + Cp1252ToUtf8(l.typed)) l.open = false;
  }
  for (platform::DebugCommand c : commands) {
    // Carry may drop the form (closing while running), and the remaining commands of that frame
    // are then ignored.
    if (!d.form) break;
    Carry(c);
  }
}

// Set while a paused iteration reads its commands, and reset at the start of each iteration, so a
// step request runs at most one single_step per iteration.
bool g_step_requested = false;

}  // namespace

std::string DebugValueText(const RValue& v) {
  if (v.IsString()) return v.String();
  const double x = v.Real();
  char buf[64];
  // Near-whole values print without decimals, e.g. 3.0000000000001 gives "3".
  if (std::fabs(x - std::round(x)) < 1e-12) {
    std::snprintf(buf, sizeof buf, "%.0f", std::round(x));
    return buf;
  }
  // The fewest decimals among 2, 4, 6 and 8 that hold the value exactly within 1e-12. For example,
  // 0.25 scales to 25 at k=2, giving "0.25", and 0.125 needs k=4, giving "0.1250". A value like
  // 1/3 fits none and falls to ten decimals.
  for (int k : {2, 4, 6, 8}) {
    const double scaled = x * std::pow(10.0, k);
    if (std::fabs(scaled - std::round(scaled)) < 1e-12) {
      std::snprintf(buf, sizeof buf, "%.*f", k, x);
      return buf;
    }
  }
  std::snprintf(buf, sizeof buf, "%.10f", x);
  return buf;
}

std::string VariableLine(const std::string& name, const RValue& v) {
  std::string line = name + ":";
  // Names of 19 characters or more get no padding, and the value follows the colon directly.
  if (line.size() < 20) line.append(20 - line.size(), ' ');
  line += DebugValueText(v);
  std::string out;
  for (char c : line)
    if (c != '\0') out += c;
  return out + "\r\n";
}

std::string GlobalVariablesText() {
  std::string out = Lines({"mouse_x", "mouse_y", "mouse_button", "mouse_lastbutton", "keyboard_key", "keyboard_lastkey",
                           "keyboard_lastchar", "keyboard_string"},
                          nullptr);
  out += Separator();
  out += Lines({"score", "lives", "health", "room", "room_width", "room_height", "room_speed", "room_persistent",
                "cursor_sprite"},
               nullptr);
  out += Separator();
  out += Lines({"working_directory", "temp_directory", "program_directory", "secure_mode", "error_occurred", "error_last"},
               nullptr);
  out += Separator();
  const CVariableList& globals = GlobalVariables::List();
  // After three fixed groups of built-ins, the script's global variables follow in list order.
  for (size_t i = 0; i < globals.Count(); ++i) out += VariableLine(VariableName(globals.At(i).id), globals.At(i).value);
  return out;
}

std::string InstancesText() {
  std::string out = "   Id     Object Name    Sprite Name\r\n" + std::string(36, '_') + "\r\n";
  const RuntimeState& rt = Runtime();
  // Only the header is returned when no room or game is loaded.
  if (!rt.room || !rt.game) return out;
  for (const auto& inst : rt.room->active) {
    const int64_t o = inst->object_index, s = inst->sprite_index;
    // Indices with no such resource show "<undefined>" instead of a name.
    const std::string object = rt.game->objects.Exists(o) ? rt.game->objects.names[size_t(o)] : "<undefined>";
    const std::string sprite = rt.game->sprites.Exists(s) ? rt.game->sprites.names[size_t(s)] : "<undefined>";
    char buf[128];
    std::snprintf(buf, sizeof buf, "%6d %14s %14s\r\n", inst->id, object.c_str(), sprite.c_str());
    out += buf;
  }
  return out;
}

std::string LocalVariablesText(int32_t id, const std::string& name) {
  const RuntimeState& rt = Runtime();
  CInstance* found = nullptr;
  if (rt.room && rt.game)
    for (const auto& inst : rt.room->active) {
      const int64_t o = inst->object_index;
      // The first active instance matching either the id or the object name is shown, so a name
      // picks one instance among several of the same object.
      if (inst->id == id || (rt.game->objects.Exists(o) && rt.game->objects.names[size_t(o)] == name)) {
        found = inst.get();
        break;
      }
    }
  if (!found) return "NO SUCH INSTANCE EXISTS";
  std::string out = Lines({"x", "y", "direction", "speed", "hspeed", "vspeed", "friction", "gravity", "gravity_direction"}, found);
  out += Separator();
  out += Lines({"id", "object_index", "sprite_index", "image_index", "image_single", "image_speed", "image_xscale",
                "image_yscale", "mask_index", "solid", "visible", "persistent", "depth"},
               found);
  out += Separator();
  out += Lines({"path_index", "path_position", "path_orientation", "path_scale"}, found);
  out += Separator();
  // The instance's own variables follow the built-in groups, in the order the variable list holds
  // them.
  for (size_t i = 0; i < found->variables.Count(); ++i)
    out += VariableLine(VariableName(found->variables.At(i).id), found->variables.At(i).value);
  return out;
}

std::string WatchValue(const std::string& expression) {
  RValue v;
  bool compiled = false;
  // Eval reports whether compiling succeeded, which separates the two failure texts.
  if (!Eval(expression, nullptr, &v, &compiled)) return compiled ? "ERROR" : "COMPILE ERROR";
  return DebugValueText(v);
}

void OpenDebugWindow() {
  // Does nothing without displayable windows or when a window is already open.
  if (!WindowsShown() || D().form) return;
  D().form = platform::DebugForm::Open();
}

bool DebugWindowOpen() { return D().form != nullptr; }

void DebugUpdate() { Frame(); }

bool DebugWhilePaused(void (*single_step)()) {
  RuntimeState& rt = Runtime();
  // The loop ends when the game is resumed or stopped, or the window goes away.
  while (rt.running && rt.paused && D().form) {
    g_step_requested = false;
    DebugState& d = D();
    std::vector<platform::DebugCommand> commands = d.form->Frame(View(), &d.selected);
    for (platform::DebugCommand c : commands) {
      // Step is caught here instead of in Carry, so the single step runs after all of this
      // iteration's other commands.
      if (c == platform::DebugCommand::kStep) g_step_requested = true;
      else Carry(c);
      if (!D().form) break;
    }
    if (g_step_requested && rt.running) single_step();
    // The game's window stays alive (and closing it ends the game) while it waits.
    if (!platform::PumpWindowEvents()) rt.running = false;
    // The 20 ms sleep keeps the paused loop from spinning the CPU between form frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A window that vanished while still paused ends the game; a resume before closing keeps it
  // running.
  if (rt.paused && !D().form) rt.running = false;  // the window closed while paused ends the game
  return rt.running;
}

void CloseDebugWindow() { D().form.reset(); }

void DebugMessage(const std::string& line) {
  // Each message is followed by a blank line, separating entries in the view.
  D().messages += line + "\r\n\r\n";
}

std::string TextPdf(const std::string& title, const std::string& text) {
  // The title and a blank line make up the first two lines of page one. A final line without a
  // line feed is kept, but a trailing empty one is not.
  std::vector<std::string> lines{title, ""};
  std::string line;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  // Backslash and both parentheses are escaped, since they delimit PDF literal strings.
  auto escape = [](const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c == '(' || c == ')' || c == '\\') out += '\\';
      out += c;
    }
    return out;
  };
  // Objects: 1 catalog, 2 page list, 3 font, then a page and its contents for each page.
  constexpr size_t kLinesPerPage = 60;
  // Always at least one page. For example, a title, a blank line and 59 text lines make 61 lines,
  // so 2 pages.
  const size_t pages = std::max<size_t>(1, (lines.size() + kLinesPerPage - 1) / kLinesPerPage);
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  // Page p is object 4+2p and its contents 5+2p, so two pages give kids 4 and 6 with contents 5
  // and 7.
  for (size_t p = 0; p < pages; ++p) kids += std::to_string(4 + 2 * p) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>");
  for (size_t p = 0; p < pages; ++p) {
    // Courier 10 on a 12-point leading from y=800, so 60 lines end near y=80 on the 842-point A4
    // page.
    std::string content = "BT /F1 10 Tf 12 TL 50 800 Td\n";
    for (size_t i = p * kLinesPerPage; i < std::min(lines.size(), (p + 1) * kLinesPerPage); ++i)
      content += "(" + escape(lines[i]) + ") Tj T*\n";
    content += "ET";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
                      "/Contents " + std::to_string(5 + 2 * p) + " 0 R >>");
    // The length is the byte count of the stream between "stream\n" and "\nendstream".
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Each object's byte offset is recorded before it is appended, as the cross-reference table
    // requires.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  // Entry 0 is the standard free head. Each entry is exactly 20 bytes, so the ten-digit
  // zero-padded offsets keep the table's fixed width.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", o);
    pdf += buf;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

std::vector<std::string>& Watches() { return D().watches; }

}  // namespace kv::dialogs
