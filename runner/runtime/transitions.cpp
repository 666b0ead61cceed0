/*
 * Plays room transitions. CaptureTransition draws the old room into one off-screen picture and
 * makes a second picture the drawing target, so the new room's first redraw fills it.
 * PlayTransition then draws transition_steps + 1 frames from the two pictures, with f running from
 * 0 to 1, and frees them; DropTransition frees them when no play follows. The captured kind and
 * picture ids live in one static record that these three calls share. DrawTransitionFrame chooses
 * between a game-defined script, registered by transition_define in a table indexed by kind, and
 * the 21 built-in kinds.
 */
#include "runtime/transitions.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "graphics/colour.h"
#include "graphics/draw_context.h"
#include "graphics/draw_primitives.h"
#include "graphics/surfaces.h"
#include "runtime/game_loop.h"
#include "runtime/instance.h"
#include "runtime/runtime_state.h"
#include "script/arguments.h"
#include "script/errors.h"
#include "script/function_table.h"

namespace kv {
namespace {

constexpr int32_t kBuiltinKinds = 21;

// Defined transitions by number: the function's id (-1 undefined) and its name.
struct UserTransitions {
  // Indexed by kind. The table is grown with spare entries, so slots past the defined kinds hold
  // -1 and empty names.
  std::vector<int32_t> code;
  std::vector<std::string> names;
};
UserTransitions& User() {
  static UserTransitions u;
  return u;
}

// The pending transition. A picture id of -1 means that picture was not made; a kind of -1 means
// nothing is captured.
struct Captured {
  int32_t kind = -1;
  int32_t old_picture = -1, new_picture = -1;
};
Captured& State() {
  static Captured c;
  return c;
}

// DrawTransitionFrame checks this before the built-in kinds, so defining kind 5 replaces built-in
// kind 5.
bool UserDefined(int64_t kind) {
  const UserTransitions& u = User();
  return kind >= 1 && kind < int64_t(u.code.size()) && u.code[size_t(kind)] >= 0;
}

int64_t Round(double v) { return std::llround(v); }

// A part of a picture drawn at its own place: (left, top, width, height) at (left, top).
void Part(int32_t picture, int64_t left, int64_t top, int64_t width, int64_t height) {
  const int tex = surfaces::Texture(picture);
  if (tex < 0 || width <= 0 || height <= 0) return;
  DrawTexturePart(tex, 0xFFFFFF, double(left), double(top), double(width), double(height), double(left),
                  double(top), 1, 1, 0, 1);
}

void Whole(int32_t picture, double x, double y, double alpha = 1) {
  const int tex = surfaces::Texture(picture);
  if (tex >= 0) DrawTextureTransformed(tex, 0xFFFFFF, 0, 0, x, y, 1, 1, 0, alpha);
}

// The side reveal: A, then the part of B that the direction uncovers by g.
void Reveal(int32_t a, int32_t b, int64_t w, int64_t h, int dx, int dy, double g) {
  Whole(a, 0, 0);
  // With dx 1, B grows in from the left edge; with -1, from the right; dy works the same way from
  // the top or bottom. For w 640 and g 0.25, gw is 160: dx 1 shows B's columns 0 to 159, and dx -1
  // shows columns 480 to 639.
  const int64_t gw = Round(double(w) * g), gh = Round(double(h) * g);
  const int64_t left = dx == 1 ? 0 : dx == -1 ? w - gw : 0;
  const int64_t width = dx == 0 ? w : gw;
  const int64_t top = dy == 1 ? 0 : dy == -1 ? h - gh : 0;
  const int64_t height = dy == 0 ? h : gh;
  Part(b, left, top, width, height);
}

void Interlaced(int32_t a, int32_t b, int64_t w, int64_t h, int dx, int dy, double f) {
  const int64_t n = Runtime().transition_steps;
  // k counts the frames played so far. During the first half of the frames only strips of B are
  // drawn over A; in the second half a Reveal with g going from 0 to 1 also runs beneath the
  // strips.
  const int64_t k = Round(double(n) * f);
  const int64_t half = n / 2;
  // When n is 1, the only k above half is n itself, so the division by half below never sees 0.
  if (k == n) return Whole(b, 0, 0);
  if (half >= k) Whole(a, 0, 0);
  else Reveal(a, b, w, h, dx, dy, double(k - half) / double(half));
  // The strips of B are w / n wide and placed 2w / n apart; with n 80 and w 640 they are 8 pixels
  // wide, one every 16 pixels. For dx 1 the strips with i up to k are drawn, so at f 0.25 (k 20)
  // the 21 strips from x 0 to x 320 show.
  for (int64_t i = 0; i <= half; ++i) {
    if ((dx > 0 && i <= k) || (dx < 0 && i >= half - k))
      Part(b, Round(double(2 * i * w) / double(n)), 0, Round(double(w) / double(n)), h);
    if ((dy > 0 && i <= k) || (dy < 0 && i >= half - k))
      Part(b, 0, Round(double(2 * i * h) / double(n)), w, Round(double(h) / double(n)));
  }
}

void Turned(int32_t a, int32_t b, int64_t w, int64_t h, double f, double angle) {
  Whole(a, 0, 0);
  const int tex = surfaces::Texture(b);
  if (tex < 0) return;
  // x and y are the screen centre minus the offset of B's centre (w/2, h/2) after it is scaled by
  // f and turned by angle.
  const double s = f * std::sin(angle), c = f * std::cos(angle);
  const double x = double(w) / 2 - s * double(h) / 2 - double(w) * c / 2;
  const double y = double(h) / 2 - double(h) * c / 2 + s * double(w) / 2;
  DrawTextureTransformed(tex, 0xFFFFFF, 0, 0, x, y, f, f, angle, 1);
}

void CallUser(int32_t kind, int32_t a, int32_t b, int64_t w, int64_t h, double f) {
  const int32_t id = User().code[size_t(kind)];
  // Built-in functions are not transitions: such a reference draws nothing.
  if (id < kScriptIdBase) return;
  // A temporary instance at 0,0 serves as both self and other for the script.
  CInstance temp(0, 0, 0, 0);
  RValue args[5];
  args[0].SetReal(a);
  args[1].SetReal(b);
  args[2].SetReal(double(w));
  args[3].SetReal(double(h));
  args[4].SetReal(f);
  RValue result;
  // The script receives a, b, w, h and f as reals, and its result is ignored.
  if (CallFunction(id, &temp, &temp, 5, args, result)) return;
  // The recorded error text is taken before the error state is cleared, so the report still
  // carries it.
  std::string text = RecordedErrorText();
  ClearErrorState();
  ReportRuntimeError("ERROR in transition function " + User().names[size_t(kind)] + "\r" + text, false);
}

}  // namespace

bool TransitionExists(int64_t kind) { return (kind >= 1 && kind <= kBuiltinKinds) || UserDefined(kind); }

void DrawTransitionFrame(int32_t kind, int32_t a, int32_t b, double f) {
  RenderDevice& d = Graphics().device;
  // The frame size comes from the device's used area, the same size CaptureTransition made the
  // pictures.
  const int64_t w = d.UsedWidth(), h = d.UsedHeight();
  if (UserDefined(kind)) return CallUser(kind, a, b, w, h, f);
  // fw and fh are the share of the width and height reached at f; for w 640 and f 0.5, fw is 320.
  const int64_t fw = Round(double(w) * f), fh = Round(double(h) * f);
  switch (kind) {
    case 1: return Reveal(a, b, w, h, 1, 0, f);
    case 2: return Reveal(a, b, w, h, -1, 0, f);
    case 3: return Reveal(a, b, w, h, 0, 1, f);
    case 4: return Reveal(a, b, w, h, 0, -1, f);
    case 5:
      Whole(a, 0, 0);
      // Kind 5 shows a centred fw by fh region of B, which grows outward from the middle.
      return Part(b, Round((double(w) - double(w) * f) * 0.5), Round((double(h) - double(h) * f) * 0.5), fw, fh);
    // Kinds 6 to 9 slide B over a still A. For kind 6, B sits at fw - w, moving from -w to 0, so
    // it enters from the left.
    case 6: Whole(a, 0, 0); return Whole(b, double(fw - w), 0);
    case 7: Whole(a, 0, 0); return Whole(b, double(w - fw), 0);
    case 8: Whole(a, 0, 0); return Whole(b, 0, double(fh - h));
    case 9: Whole(a, 0, 0); return Whole(b, 0, double(h - fh));
    case 10: return Interlaced(a, b, w, h, 1, 0, f);
    case 11: return Interlaced(a, b, w, h, -1, 0, f);
    case 12: return Interlaced(a, b, w, h, 0, 1, f);
    case 13: return Interlaced(a, b, w, h, 0, -1, f);
    // Kinds 14 to 17 push A out: A moves by fw while B follows at fw - w, so B's far edge always
    // meets A's near edge.
    case 14: Whole(a, double(fw), 0); return Whole(b, double(fw - w), 0);
    case 15: Whole(a, double(-fw), 0); return Whole(b, double(w - fw), 0);
    case 16: Whole(a, 0, double(fh)); return Whole(b, 0, double(fh - h));
    case 17: Whole(a, 0, double(-fh)); return Whole(b, 0, double(h - fh));
    // The angle is 2π·√f, which makes one full turn at f 1, so the last frame shows B unturned at
    // full size; at f 0.25, B is a quarter of its size and half turned.
    case 18: return Turned(a, b, w, h, f, 2 * std::numbers::pi * std::sqrt(f));
    case 19: return Turned(a, b, w, h, f, -2 * std::numbers::pi * std::sqrt(f));
    case 20: Whole(a, 0, 0); return Whole(b, 0, 0, f);
    case 21:
      // Kind 21 fades through black: the frame is cleared to black, A fades out over the first
      // half and B fades in over the second; at f 0.75, B is drawn at alpha 0.5.
      if (d.HasDevice()) d.Clear(DeviceColour(0, 1.0));
      if (f > 0.5) return Whole(b, 0, 0, 2 * f - 1);
      return Whole(a, 0, 0, 1 - 2 * f);
    default: return;
  }
}

void CaptureTransition(int32_t kind) {
  Captured& c = State();
  // The kind is stored even when it does not exist. PlayTransition then finds no pictures and
  // drops the record.
  c.kind = kind;
  if (!TransitionExists(kind)) return;
  RenderDevice& d = Graphics().device;
  if (!d.HasDevice()) {
    c.kind = -1;
    return;
  }
  const int32_t w = d.UsedWidth(), h = d.UsedHeight();
  c.old_picture = surfaces::Create(w, h);
  if (c.old_picture < 0) {
    c.kind = -1;
    return;
  }
  surfaces::SetTarget(c.old_picture);
  // The old room is drawn although its change is under way: draw events run as usual.
  RuntimeState& rt = Runtime();
  // pending_room is cleared only while the old room redraws and is then put back, so the pending
  // room change is kept.
  const int32_t pending = rt.pending_room;
  rt.pending_room = kNoRoomChange;
  RedrawScreen();
  rt.pending_room = pending;
  // Flushing before the target moves makes the batched drawing land in the old picture.
  d.Flush();
  c.new_picture = surfaces::Create(w, h);
  if (c.new_picture >= 0) {
    surfaces::SetTarget(c.new_picture);
    return;
  }
  // Without a new picture, the old one is freed and drawing returns to the screen, so no half-made
  // capture remains.
  c.kind = -1;
  surfaces::ResetTarget();
  surfaces::Free(c.old_picture);
  c.old_picture = -1;
}

void DropTransition() {
  Captured& c = State();
  if (c.old_picture < 0 && c.new_picture < 0) return;
  // The target is reset only if it is still the new picture; any other target is left in place.
  if (surfaces::CurrentTarget() == c.new_picture) surfaces::ResetTarget();
  surfaces::Free(c.old_picture);
  surfaces::Free(c.new_picture);
  c = Captured{};
}

bool PlayTransition() {
  Captured& c = State();
  // A missing kind or picture frees whatever was made and reports that nothing played.
  if (!TransitionExists(c.kind) || c.old_picture < 0 || c.new_picture < 0) {
    DropTransition();
    c.kind = -1;
    return false;
  }
  RenderDevice& d = Graphics().device;
  // Flushes the new room's drawing into the new picture before drawing returns to the screen.
  d.Flush();
  surfaces::ResetTarget();
  d.SetViewport(0, 0, d.UsedWidth(), d.UsedHeight());
  d.Set2DProjection(0, 0, d.UsedWidth(), d.UsedHeight(), 0);
  // Frames run from i 0 to steps, so f goes 0, 1/steps, …, 1 over steps + 1 frames; a steps of 0
  // or less still plays two frames.
  const int32_t steps = std::max(1, Runtime().transition_steps);
  const LoopHooks& hooks = GameLoopHooks();
  for (int32_t i = 0; i <= steps; ++i) {
    d.BeginScene();
    DrawTransitionFrame(c.kind, c.old_picture, c.new_picture, double(i) / double(steps));
    d.Flush();
    if (hooks.transition_frame) hooks.transition_frame();
    if (hooks.present) hooks.present();
  }
  surfaces::Free(c.old_picture);
  surfaces::Free(c.new_picture);
  c = Captured{};
  return true;
}

KV_REGISTRATION void RegisterTransitionFunctions() {
  AddFunction("transition_define", [](CInstanceBase*, CInstanceBase*, int32_t, RValue& r, RValue* a) {
    const std::string name = a[1].String();
    const int32_t id = FindFunction(name);
    // A name that is not a function returns 0 and defines nothing.
    if (id < 0) return r.SetReal(0);
    const int64_t kind = arg::Whole(a[0]);
    // Kinds outside 1 to 999999 are not stored, yet the call still returns 1.
    if (kind >= 1 && kind < 1000000) {
      UserTransitions& u = User();
      if (kind >= int64_t(u.code.size())) {
        // The table grows to 1000 entries past the kind, so nearby later definitions do not resize
        // it each time. Redefining a kind overwrites its entry.
        u.code.resize(size_t(kind) + 1000, -1);
        u.names.resize(size_t(kind) + 1000);
      }
      u.code[size_t(kind)] = id;
      u.names[size_t(kind)] = name;
    }
    r.SetReal(1);
  }, 2);
  AddFunction("transition_exists", [](CInstanceBase*, CInstanceBase*, int32_t, RValue& r, RValue* a) {
    r.SetReal(TransitionExists(arg::Whole(a[0])) ? 1 : 0);
  }, 1);
}

}  // namespace kv
