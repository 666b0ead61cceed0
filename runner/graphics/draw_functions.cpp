/*
 * Makes the drawing operations callable from game scripts by registering one lambda per script
 * function name with AddFunction, together with the number of arguments it takes. Each handler
 * converts its entries in the RValue array into reals, whole numbers, flags or rounded colours,
 * and then calls the routines in draw_primitives or the render device. Sprite, background and path
 * ids are looked up in the game data reached through the draw hooks. A missing id raises a runtime
 * error and the draw is skipped. The screen functions read pixels back from the device to save
 * them as PNG or BMP, or to return a single colour.
 */
#include "graphics/draw_functions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <string>

#include "base/bitmap.h"
#include "graphics/colour.h"
#include "graphics/draw_context.h"
#include "graphics/draw_primitives.h"
#include "platform/image_files.h"
#include "resources/background.h"
#include "resources/game_data.h"
#include "resources/path.h"
#include "resources/sprite.h"
#include "script/arguments.h"
#include "script/errors.h"
#include "script/function_table.h"
#include "script/value.h"

namespace kv {
namespace {

using Args = RValue*;

constexpr auto R = arg::Real;
constexpr auto I = arg::Whole;
int32_t C(const RValue& v) { return int32_t(RoundHalfEven(v.Real())); }
using arg::Flag;

// The game data comes from the draw hooks and may be null, so every caller checks it before
// looking anything up.
const GameData* Game() { return GetDrawHooks().game; }

// When there is no game data, SpriteArg treats it the same as an unknown id. It reports the given
// message as a runtime error and returns null, so every caller must test the pointer before
// drawing.
const CSprite* SpriteArg(const RValue& v, const char* message) {
  const GameData* g = Game();
  const CSprite* s = g ? g->sprites.Get(I(v)) : nullptr;
  if (!s) ReportRuntimeError(message, false);
  return s;
}

// Works the same way as SpriteArg, but looks the id up in the background table.
const CBackground* BackgroundArg(const RValue& v, const char* message) {
  const GameData* g = Game();
  const CBackground* b = g ? g->backgrounds.Get(I(v)) : nullptr;
  if (!b) ReportRuntimeError(message, false);
  return b;
}

constexpr const char* kNoSprite = "Trying to draw non-existing sprite.";
constexpr const char* kNoBackground = "Trying to draw non-existing background.";

// A negative frame stands for the calling instance's current image.
int64_t Frame(CInstanceBase* self, const RValue& v) {
  const int64_t f = I(v);
  if (f >= 0) return f;
  // A negative frame becomes the floor of the instance's image_index, so 2.7 selects frame 2. With
  // no instance or no hook, the negative value is passed on, and SpriteFrameTexture later wraps it
  // modulo the frame count.
  if (self && GetDrawHooks().image_index)
    return int64_t(std::floor(GetDrawHooks().image_index(self)));
  return f;
}

// Both sizes stay 0 when no room_size hook is set, so the tiling area then collapses to the
// origin.
void RoomSize(double* w, double* h) {
  int32_t rw = 0, rh = 0;
  if (GetDrawHooks().room_size) GetDrawHooks().room_size(&rw, &rh);
  *w = rw;
  *h = rh;
}

// HANDLER spells out the signature that every registered function shares. UNUSED_ARGS marks all
// five parameters as used, so handlers that ignore some of them compile without warnings.
#define HANDLER [](CInstanceBase * self, CInstanceBase * other, int32_t argc, RValue & result, Args a)
#define UNUSED_ARGS (void)self, (void)other, (void)argc, (void)result, (void)a

// Both spellings of each name are registered with identical bodies. Colour getters hand the script
// colour back as a real.
KV_REGISTRATION void RegisterColourFunctions() {
  AddFunction("draw_set_color", HANDLER { UNUSED_ARGS; SetDrawColour(I(a[0])); }, 1);
  AddFunction("draw_set_colour", HANDLER { UNUSED_ARGS; SetDrawColour(I(a[0])); }, 1);
  AddFunction("draw_set_alpha", HANDLER { UNUSED_ARGS; SetDrawAlpha(R(a[0])); }, 1);
  AddFunction("draw_get_color", HANDLER { UNUSED_ARGS; result.SetReal(DrawColour()); }, 0);
  AddFunction("draw_get_colour", HANDLER { UNUSED_ARGS; result.SetReal(DrawColour()); }, 0);
  AddFunction("draw_get_alpha", HANDLER { UNUSED_ARGS; result.SetReal(DrawAlpha()); }, 0);
  // Each loop registers several names for one handler body. The RGB and HSV constructors round
  // their arguments inside draw_primitives.
  for (const char* name : {"make_color", "make_colour", "make_color_rgb", "make_colour_rgb"})
    AddFunction(name, HANDLER { UNUSED_ARGS; result.SetReal(double(MakeColourRgb(R(a[0]), R(a[1]), R(a[2])))); }, 3);
  for (const char* name : {"make_color_hsv", "make_colour_hsv"})
    AddFunction(name, HANDLER { UNUSED_ARGS; result.SetReal(MakeColourHsv(R(a[0]), R(a[1]), R(a[2]))); }, 3);
  // The component getters take the colour as a raw real and do their own rounding.
  AddFunction("color_get_red", HANDLER { UNUSED_ARGS; result.SetReal(double(ColourRed(R(a[0])))); }, 1);
  AddFunction("color_get_green", HANDLER { UNUSED_ARGS; result.SetReal(double(ColourGreen(R(a[0])))); }, 1);
  AddFunction("color_get_blue", HANDLER { UNUSED_ARGS; result.SetReal(double(ColourBlue(R(a[0])))); }, 1);
  AddFunction("color_get_hue", HANDLER { UNUSED_ARGS; result.SetReal(ColourHue(R(a[0]))); }, 1);
  AddFunction("color_get_saturation", HANDLER { UNUSED_ARGS; result.SetReal(ColourSaturation(R(a[0]))); }, 1);
  AddFunction("color_get_value", HANDLER { UNUSED_ARGS; result.SetReal(ColourValue(R(a[0]))); }, 1);
  AddFunction("merge_color", HANDLER { UNUSED_ARGS; result.SetReal(MergeColour(R(a[0]), R(a[1]), R(a[2]))); }, 3);
  AddFunction("merge_colour", HANDLER { UNUSED_ARGS; result.SetReal(MergeColour(R(a[0]), R(a[1]), R(a[2]))); }, 3);
}

KV_REGISTRATION void RegisterPrimitiveFunctions() {
  // Clearing does nothing without a device. draw_clear always clears with alpha 1.0, while
  // draw_clear_alpha takes the alpha from its second argument.
  AddFunction("draw_clear", HANDLER {
    UNUSED_ARGS;
    if (Graphics().device.HasDevice()) Graphics().device.Clear(DeviceColour(I(a[0]), 1.0));
  }, 1);
  AddFunction("draw_clear_alpha", HANDLER {
    UNUSED_ARGS;
    if (Graphics().device.HasDevice()) Graphics().device.Clear(DeviceColour(I(a[0]), R(a[1])));
  }, 2);
  // The plain forms use the current draw colour for every vertex, and the _color forms take
  // explicit colours. Either way the primitives combine the colour with the current draw alpha.
  AddFunction("draw_point", HANDLER { UNUSED_ARGS; DrawPoint(R(a[0]), R(a[1]), DrawColour()); }, 2);
  AddFunction("draw_point_color", HANDLER { UNUSED_ARGS; DrawPoint(R(a[0]), R(a[1]), C(a[2])); }, 3);
  AddFunction("draw_line", HANDLER {
    UNUSED_ARGS;
    DrawLine(R(a[0]), R(a[1]), R(a[2]), R(a[3]), DrawColour(), DrawColour());
  }, 4);
  AddFunction("draw_line_color", HANDLER {
    UNUSED_ARGS;
    DrawLine(R(a[0]), R(a[1]), R(a[2]), R(a[3]), C(a[4]), C(a[5]));
  }, 6);
  AddFunction("draw_line_width", HANDLER {
    UNUSED_ARGS;
    DrawThickLine(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), DrawColour(), DrawColour());
  }, 5);
  AddFunction("draw_line_width_color", HANDLER {
    UNUSED_ARGS;
    DrawThickLine(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), C(a[5]), C(a[6]));
  }, 7);
  // The four rectangle colours go to the corners (x1,y1), (x2,y1), (x2,y2) and (x1,y2), counted
  // after DrawRectangle has ordered the box. The last argument selects an outline.
  AddFunction("draw_rectangle", HANDLER {
    UNUSED_ARGS;
    const int32_t c = DrawColour(), cs[4] = {c, c, c, c};
    DrawRectangle(R(a[0]), R(a[1]), R(a[2]), R(a[3]), cs, Flag(a[4]));
  }, 5);
  AddFunction("draw_rectangle_color", HANDLER {
    UNUSED_ARGS;
    const int32_t cs[4] = {C(a[4]), C(a[5]), C(a[6]), C(a[7])};
    DrawRectangle(R(a[0]), R(a[1]), R(a[2]), R(a[3]), cs, Flag(a[8]));
  }, 9);
  AddFunction("draw_roundrect", HANDLER {
    UNUSED_ARGS;
    DrawRoundRect(R(a[0]), R(a[1]), R(a[2]), R(a[3]), DrawColour(), DrawColour(), Flag(a[4]));
  }, 5);
  AddFunction("draw_roundrect_color", HANDLER {
    UNUSED_ARGS;
    DrawRoundRect(R(a[0]), R(a[1]), R(a[2]), R(a[3]), C(a[4]), C(a[5]), Flag(a[6]));
  }, 7);
  AddFunction("draw_triangle", HANDLER {
    UNUSED_ARGS;
    const int32_t c = DrawColour(), cs[3] = {c, c, c};
    DrawTriangle(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), cs, Flag(a[6]));
  }, 7);
  AddFunction("draw_triangle_color", HANDLER {
    UNUSED_ARGS;
    const int32_t cs[3] = {C(a[6]), C(a[7]), C(a[8])};
    DrawTriangle(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), cs, Flag(a[9]));
  }, 10);
  // A circle becomes its bounding box, so centre (10,20) with radius 5 is drawn as the box
  // (5,15)-(15,25). The first colour is used at the centre and the second at the edge.
  AddFunction("draw_circle", HANDLER {
    UNUSED_ARGS;
    const double x = R(a[0]), y = R(a[1]), r = R(a[2]);
    DrawEllipse(x - r, y - r, x + r, y + r, DrawColour(), DrawColour(), Flag(a[3]));
  }, 4);
  AddFunction("draw_circle_color", HANDLER {
    UNUSED_ARGS;
    const double x = R(a[0]), y = R(a[1]), r = R(a[2]);
    DrawEllipse(x - r, y - r, x + r, y + r, C(a[3]), C(a[4]), Flag(a[5]));
  }, 6);
  AddFunction("draw_ellipse", HANDLER {
    UNUSED_ARGS;
    DrawEllipse(R(a[0]), R(a[1]), R(a[2]), R(a[3]), DrawColour(), DrawColour(), Flag(a[4]));
  }, 5);
  AddFunction("draw_ellipse_color", HANDLER {
    UNUSED_ARGS;
    DrawEllipse(R(a[0]), R(a[1]), R(a[2]), R(a[3]), C(a[4]), C(a[5]), Flag(a[6]));
  }, 7);
  AddFunction("draw_arrow", HANDLER { UNUSED_ARGS; DrawArrow(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4])); }, 5);
  AddFunction("draw_button", HANDLER { UNUSED_ARGS; DrawButton(R(a[0]), R(a[1]), R(a[2]), R(a[3]), Flag(a[4])); }, 5);
  AddFunction("draw_healthbar", HANDLER {
    UNUSED_ARGS;
    DrawHealthBar(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), C(a[5]), C(a[6]), C(a[7]), I(a[8]),
                  Flag(a[9]), Flag(a[10]));
  }, 11);
  // An unknown path id reports an error and returns without drawing anything.
  AddFunction("draw_path", HANDLER {
    UNUSED_ARGS;
    const GameData* g = Game();
    const CPath* p = g ? g->paths.Get(I(a[0])) : nullptr;
    if (!p) {
      ReportRuntimeError("Trying to drawn non-existing path.", false);
      return;
    }
    DrawPath(*p, R(a[1]), R(a[2]), Flag(a[3]));
  }, 4);
  AddFunction("draw_set_circle_precision", HANDLER { UNUSED_ARGS; SetCirclePrecision(I(a[0])); }, 1);
  // A texture of -1 means the primitive is untextured. PrimitiveEnd binds the texture only for
  // that one draw.
  AddFunction("draw_primitive_begin", HANDLER { UNUSED_ARGS; PrimitiveBegin(I(a[0]), -1); }, 1);
  AddFunction("draw_primitive_begin_texture", HANDLER { UNUSED_ARGS; PrimitiveBegin(I(a[0]), I(a[1])); }, 2);
  // A colour of -1 tells PrimitiveVertex to use the current draw colour and draw alpha. The
  // explicit-colour forms mask the colour to 24 bits, which keeps it non-negative, so it never
  // falls into that branch.
  AddFunction("draw_vertex", HANDLER { UNUSED_ARGS; PrimitiveVertex(R(a[0]), R(a[1]), 0, 0, -1, 1); }, 2);
  AddFunction("draw_vertex_color", HANDLER {
    UNUSED_ARGS;
    PrimitiveVertex(R(a[0]), R(a[1]), 0, 0, C(a[2]) & 0xFFFFFF, R(a[3]));
  }, 4);
  AddFunction("draw_vertex_texture", HANDLER { UNUSED_ARGS; PrimitiveVertex(R(a[0]), R(a[1]), R(a[2]), R(a[3]), -1, 1); }, 4);
  AddFunction("draw_vertex_texture_color", HANDLER {
    UNUSED_ARGS;
    PrimitiveVertex(R(a[0]), R(a[1]), R(a[2]), R(a[3]), C(a[4]) & 0xFFFFFF, R(a[5]));
  }, 6);
  AddFunction("draw_primitive_end", HANDLER { UNUSED_ARGS; PrimitiveEnd(); }, 0);
}

KV_REGISTRATION void RegisterSpriteFunctions() {
  AddFunction("draw_sprite", HANDLER {
    UNUSED_ARGS;
    if (const CSprite* s = SpriteArg(a[0], kNoSprite)) DrawSprite(*s, Frame(self, a[1]), R(a[2]), R(a[3]));
  }, 4);
  // Argument layout: a[2] and a[3] are x and y, a[4] and a[5] are the scales, a[6] is the rotation
  // in degrees (DrawSpriteTransformed converts it), a[7] is the colour and a[8] the alpha.
  AddFunction("draw_sprite_ext", HANDLER {
    UNUSED_ARGS;
    if (const CSprite* s = SpriteArg(a[0], kNoSprite))
      DrawSpriteTransformed(*s, Frame(self, a[1]), C(a[7]), R(a[2]), R(a[3]), R(a[4]), R(a[5]),
                            R(a[6]), R(a[8]));
  }, 9);
  // Stretched: (x, y, w, h, colour, alpha) at argument offsets.
  static constexpr auto stretched = [](CInstanceBase* self, Args a, int32_t colour, double alpha) {
    const CSprite* s = SpriteArg(a[0], kNoSprite);
    if (!s) return;
    const double w = R(a[4]), h = R(a[5]);
    // Non-positive target sizes and empty sprites are skipped, which also prevents dividing by
    // zero. The scale is the target size over the sprite size: 64 wide on a 32-wide sprite gives
    // xs 2. The origin passed is (0,0), so x,y is the top-left corner.
    if (w <= 0 || h <= 0 || s->Width() < 1 || s->Height() < 1) return;
    const int tex = SpriteFrameTexture(*s, Frame(self, a[1]));
    DrawTextureTransformed(tex, colour, 0, 0, R(a[2]), R(a[3]), w / s->Width(), h / s->Height(), 0, alpha);
  };
  // The plain stretched form draws in white at full alpha.
  AddFunction("draw_sprite_stretched", HANDLER { UNUSED_ARGS; stretched(self, a, 0xFFFFFF, 1); }, 6);
  AddFunction("draw_sprite_stretched_ext", HANDLER { UNUSED_ARGS; stretched(self, a, C(a[6]), R(a[7])); }, 8);
  // a[2] to a[5] give the source rectangle (left, top, width, height) in pixels, and a[6] and a[7]
  // give the destination. The part is drawn at scale 1 with no rotation.
  AddFunction("draw_sprite_part", HANDLER {
    UNUSED_ARGS;
    const CSprite* s = SpriteArg(a[0], kNoSprite);
    if (s)
      DrawTexturePart(SpriteFrameTexture(*s, Frame(self, a[1])), 0xFFFFFF, R(a[2]), R(a[3]), R(a[4]), R(a[5]),
                      R(a[6]), R(a[7]), 1, 1, 0, 1);
  }, 8);
  AddFunction("draw_sprite_part_ext", HANDLER {
    UNUSED_ARGS;
    const CSprite* s = SpriteArg(a[0], kNoSprite);
    if (s)
      DrawTexturePart(SpriteFrameTexture(*s, Frame(self, a[1])), C(a[10]), R(a[2]), R(a[3]), R(a[4]), R(a[5]),
                      R(a[6]), R(a[7]), R(a[8]), R(a[9]), 0, R(a[11]));
  }, 12);
  // The corner colours go in the order top-left, top-right, bottom-right, bottom-left. They are
  // read before the sprite is checked. The angle in a[10] is converted from degrees to radians
  // here, and a[15] is the alpha.
  AddFunction("draw_sprite_general", HANDLER {
    UNUSED_ARGS;
    const CSprite* s = SpriteArg(a[0], kNoSprite);
    const int32_t cs[4] = {C(a[11]), C(a[12]), C(a[13]), C(a[14])};
    if (s)
      DrawTextureGeneral(SpriteFrameTexture(*s, Frame(self, a[1])), cs, R(a[2]), R(a[3]), R(a[4]), R(a[5]),
                         R(a[6]), R(a[7]), R(a[8]), R(a[9]), R(a[10]) * std::numbers::pi / 180.0, R(a[15]));
  }, 16);
  // Tiles are offset by the sprite's origin and repeat in both directions across the whole room,
  // starting at (0,0).
  static constexpr auto tiled = [](CInstanceBase* self, Args a, double xs, double ys, int32_t colour,
                                   double alpha) {
    const CSprite* s = SpriteArg(a[0], kNoSprite);
    if (!s) return;
    double w, h;
    RoomSize(&w, &h);
    DrawTextureTiled(SpriteFrameTexture(*s, Frame(self, a[1])), true, true, s->x_origin, s->y_origin, R(a[2]),
                     R(a[3]), xs, ys, colour, alpha, 0, 0, w, h);
  };
  AddFunction("draw_sprite_tiled", HANDLER { UNUSED_ARGS; tiled(self, a, 1, 1, 0xFFFFFF, 1); }, 4);
  AddFunction("draw_sprite_tiled_ext", HANDLER { UNUSED_ARGS; tiled(self, a, R(a[4]), R(a[5]), C(a[6]), R(a[7])); }, 8);
}

KV_REGISTRATION void RegisterBackgroundFunctions() {
  // Backgrounds have no origin, so x,y is the top-left corner, drawn in white at full alpha.
  AddFunction("draw_background", HANDLER {
    UNUSED_ARGS;
    if (const CBackground* b = BackgroundArg(a[0], kNoBackground)) DrawTexture(b->texture, R(a[1]), R(a[2]));
  }, 3);
  // a[3] and a[4] are the scales, a[5] is the rotation in degrees converted here, a[6] is the
  // colour and a[7] the alpha. Rotation turns about x,y.
  AddFunction("draw_background_ext", HANDLER {
    UNUSED_ARGS;
    if (const CBackground* b = BackgroundArg(a[0], kNoBackground))
      DrawTextureTransformed(b->texture, C(a[6]), 0, 0, R(a[1]), R(a[2]), R(a[3]), R(a[4]),
                             R(a[5]) * std::numbers::pi / 180.0, R(a[7]));
  }, 8);
  static constexpr auto stretched = [](Args a, int32_t colour, double alpha) {
    const CBackground* b = BackgroundArg(a[0], kNoBackground);
    if (!b) return;
    const double w = R(a[3]), h = R(a[4]);
    // Same guard and scale rule as the sprite version: a size of zero or below, or an empty
    // background, draws nothing.
    if (w <= 0 || h <= 0 || b->Width() < 1 || b->Height() < 1) return;
    DrawTextureTransformed(b->texture, colour, 0, 0, R(a[1]), R(a[2]), w / b->Width(), h / b->Height(), 0, alpha);
  };
  AddFunction("draw_background_stretched", HANDLER { UNUSED_ARGS; stretched(a, 0xFFFFFF, 1); }, 5);
  AddFunction("draw_background_stretched_ext", HANDLER { UNUSED_ARGS; stretched(a, C(a[5]), R(a[6])); }, 7);
  AddFunction("draw_background_part", HANDLER {
    UNUSED_ARGS;
    if (const CBackground* b = BackgroundArg(a[0], kNoBackground))
      DrawTexturePart(b->texture, 0xFFFFFF, R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), R(a[6]), 1, 1, 0, 1);
  }, 7);
  AddFunction("draw_background_part_ext", HANDLER {
    UNUSED_ARGS;
    if (const CBackground* b = BackgroundArg(a[0], kNoBackground))
      DrawTexturePart(b->texture, C(a[9]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), R(a[6]), R(a[7]),
                      R(a[8]), 0, R(a[10]));
  }, 11);
  // The colours are read before the lookup. The rotation is in a[9] and the alpha in a[14].
  AddFunction("draw_background_general", HANDLER {
    UNUSED_ARGS;
    const int32_t cs[4] = {C(a[10]), C(a[11]), C(a[12]), C(a[13])};
    if (const CBackground* b = BackgroundArg(a[0], kNoBackground))
      DrawTextureGeneral(b->texture, cs, R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), R(a[6]), R(a[7]),
                         R(a[8]), R(a[9]) * std::numbers::pi / 180.0, R(a[14]));
  }, 15);
  static constexpr auto tiled = [](Args a, double xs, double ys, int32_t colour, double alpha) {
    const CBackground* b = BackgroundArg(a[0], kNoBackground);
    if (!b) return;
    double w, h;
    RoomSize(&w, &h);
    // Unlike sprites, background tiles use a zero origin.
    DrawTextureTiled(b->texture, true, true, 0, 0, R(a[1]), R(a[2]), xs, ys, colour, alpha, 0, 0, w, h);
  };
  AddFunction("draw_background_tiled", HANDLER { UNUSED_ARGS; tiled(a, 1, 1, 0xFFFFFF, 1); }, 3);
  AddFunction("draw_background_tiled_ext", HANDLER { UNUSED_ARGS; tiled(a, R(a[3]), R(a[4]), C(a[5]), R(a[6])); }, 7);
}

KV_REGISTRATION void RegisterTextureFunctions() {
  // Mode numbers are clamped to [-1, 100] before narrowing to int, so huge script values cannot
  // overflow the conversion.
  AddFunction("draw_set_blend_mode", HANDLER { UNUSED_ARGS; Graphics().device.SetBlendMode(int(std::clamp<int64_t>(I(a[0]), -1, 100))); }, 1);
  AddFunction("draw_set_blend_mode_ext", HANDLER {
    UNUSED_ARGS;
    Graphics().device.SetBlendFactors(int(std::clamp<int64_t>(I(a[0]), -1, 100)), int(std::clamp<int64_t>(I(a[1]), -1, 100)));
  }, 2);
  // Texture ids are clamped to [-1, INT32_MAX] for the same reason before they reach the device.
  AddFunction("texture_exists", HANDLER { UNUSED_ARGS; result.SetReal(Graphics().device.TextureExists(int(std::clamp<int64_t>(I(a[0]), -1, INT32_MAX)))); }, 1);
  AddFunction("texture_get_width", HANDLER { UNUSED_ARGS; result.SetReal(Graphics().device.TextureWidthFraction(int(std::clamp<int64_t>(I(a[0]), -1, INT32_MAX)))); }, 1);
  AddFunction("texture_get_height", HANDLER { UNUSED_ARGS; result.SetReal(Graphics().device.TextureHeightFraction(int(std::clamp<int64_t>(I(a[0]), -1, INT32_MAX)))); }, 1);
  AddFunction("texture_set_interpolation", HANDLER { UNUSED_ARGS; Graphics().device.SetInterpolation(Flag(a[0])); }, 1);
  AddFunction("texture_set_blending", HANDLER { UNUSED_ARGS; Graphics().device.SetTextureBlending(Flag(a[0])); }, 1);
  AddFunction("texture_set_repeat", HANDLER { UNUSED_ARGS; Graphics().device.SetTextureRepeat(Flag(a[0])); }, 1);
  // These two accept their arguments and do nothing.
  AddFunction("texture_preload", HANDLER { UNUSED_ARGS; }, 1);
  AddFunction("texture_set_priority", HANDLER { UNUSED_ARGS; }, 2);
  // The result is left untouched when the sprite is missing. It is -1 when the sprite has no
  // textures or no images.
  AddFunction("sprite_get_texture", HANDLER {
    UNUSED_ARGS;
    const CSprite* s = SpriteArg(a[0], "Trying to get texture from non-existing sprite.");
    if (s) result.SetReal(SpriteFrameTexture(*s, Frame(self, a[1])));
  }, 2);
  AddFunction("background_get_texture", HANDLER {
    UNUSED_ARGS;
    const CBackground* b = BackgroundArg(a[0], "Trying to get texture from non-existing background.");
    if (b) result.SetReal(b->texture);
  }, 1);
}

// The extension test ignores case, so "Shot.PNG" matches. Names shorter than four characters never
// match. Casting to unsigned char keeps tolower defined for negative char values.
bool EndsWithPng(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".png";
}

void SaveScreen(const RValue& file, int64_t x, int64_t y, int64_t w, int64_t h) {
  // A non-string argument is handled like an empty name, and both report an error.
  const std::string name(file.IsString() ? std::string(file.Str()) : std::string());
  if (name.empty()) {
    ReportRuntimeError("Trying to save screen to empty image file name.", false);
    return;
  }
  RenderDevice& d = Graphics().device;
  TBitmap32 image;
  // Coordinates are clamped to half the int32 range, so adding a width to a position cannot
  // overflow int.
  auto clip = [](int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
  // With no device, or if the capture fails, nothing is saved and no error is reported.
  if (!d.HasDevice() || !d.CaptureScreen(clip(x), clip(y), clip(w), clip(h), &image)) return;
  // For PNG, the alpha byte of every captured pixel is forced to 0xFF so the file is opaque. BMP
  // files are written exactly as captured.
  if (EndsWithPng(name)) {
    for (int py = 0; py < image.Height(); ++py)
      for (int px = 0; px < image.Width(); ++px) image.SetPixel(px, py, image.Pixel(px, py) | 0xFF000000u);
    SavePng(image, name);
  } else {
    SaveBmp(image, name);
  }
}

KV_REGISTRATION void RegisterScreenFunctions() {
  // screen_save captures the device's whole used area, starting at (0,0).
  AddFunction("screen_save", HANDLER {
    UNUSED_ARGS;
    SaveScreen(a[0], 0, 0, Graphics().device.UsedWidth(), Graphics().device.UsedHeight());
  }, 1);
  AddFunction("screen_save_part", HANDLER { UNUSED_ARGS; SaveScreen(a[0], I(a[1]), I(a[2]), I(a[3]), I(a[4])); }, 5);
  // The position starts as the whole-number arguments. When a room_to_region hook exists, it
  // replaces them with the hook's mapping of the real room coordinates.
  AddFunction("draw_getpixel", HANDLER {
    UNUSED_ARGS;
    RenderDevice& d = Graphics().device;
    int64_t x = I(a[0]), y = I(a[1]);
    if (GetDrawHooks().room_to_region) GetDrawHooks().room_to_region(R(a[0]), R(a[1]), &x, &y);
    if (!d.HasDevice()) return;
    x = std::clamp<int64_t>(x, INT32_MIN / 2, INT32_MAX / 2);
    y = std::clamp<int64_t>(y, INT32_MIN / 2, INT32_MAX / 2);
    d.Flush();
    TBitmap32 image;
    if (d.CaptureScreen(int(x), int(y), 1, 1, &image)) result.SetReal(ScriptColour(image.Pixel(0, 0)));
  }, 2);
}

}  // namespace

// Each group is registered exactly once, in this order.
KV_REGISTRATION void RegisterDrawFunctions() {
  RegisterColourFunctions();
  RegisterPrimitiveFunctions();
  RegisterSpriteFunctions();
  RegisterBackgroundFunctions();
  RegisterTextureFunctions();
  RegisterScreenFunctions();
}

}  // namespace kv
