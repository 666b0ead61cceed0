// Two-dimensional drawing on the render device: textured quads (the core of sprites,
// backgrounds and everything else that draws an image), sprite and background drawing
// with their frame and origin rules, coloured primitives, free primitives built vertex by
// vertex, the drawing colour and alpha, and the colour conversions of game code.
#pragma once

#include <cstdint>

namespace kv {

class CSprite;
class CBackground;
class CPath;

// Drawing colour (device colour, its alpha byte follows the drawing alpha), drawing alpha,
// circle precision.
void SetDrawColour(int64_t script_colour);
void SetDrawAlpha(double alpha);
int32_t DrawColour();  // script colour
double DrawAlpha();
void SetCirclePrecision(int64_t n);
int CirclePrecision();
// Back to the values at program start.
void ResetDrawState();

// Textured quads; colours are script colours, angles in radians.
void DrawTexture(int tex, double x, double y);
void DrawTextureTransformed(int tex, int32_t colour, double xo, double yo, double x, double y,
                            double xs, double ys, double angle, double alpha);
void DrawTexturePart(int tex, int32_t colour, double left, double top, double w, double h,
                     double x, double y, double xs, double ys, double angle, double alpha);
void DrawTextureGeneral(int tex, const int32_t colours[4], double left, double top, double w,
                        double h, double x, double y, double xs, double ys, double angle,
                        double alpha);
void DrawTextureTiled(int tex, bool hrepeat, bool vrepeat, double xo, double yo, double x,
                      double y, double xs, double ys, int32_t colour, double alpha,
                      double area_left, double area_top, double area_w, double area_h);

// The texture of a sprite frame: the frame wraps around the frame count; -1 without frames.
int SpriteFrameTexture(const CSprite& s, int64_t frame);
void DrawSprite(const CSprite& s, int64_t frame, double x, double y);
// Rotation in degrees.
void DrawSpriteTransformed(const CSprite& s, int64_t frame, int32_t colour, double x, double y,
                           double xs, double ys, double rotation, double alpha);

// Coloured primitives (colours are script colours and take the drawing alpha).
void DrawPoint(double x, double y, int32_t colour);
void DrawLine(double x1, double y1, double x2, double y2, int32_t c1, int32_t c2);
void DrawThickLine(double x1, double y1, double x2, double y2, double width, int32_t c1,
                   int32_t c2);
void DrawRectangle(double x1, double y1, double x2, double y2, const int32_t colours[4],
                   bool outline);
void DrawTriangle(double x1, double y1, double x2, double y2, double x3, double y3,
                  const int32_t colours[3], bool outline);
void DrawEllipse(double x1, double y1, double x2, double y2, int32_t centre, int32_t edge,
                 bool outline);
void DrawRoundRect(double x1, double y1, double x2, double y2, int32_t centre, int32_t edge,
                   bool outline);
void DrawArrow(double x1, double y1, double x2, double y2, double size);
void DrawButton(double x1, double y1, double x2, double y2, bool up);
void DrawHealthBar(double x1, double y1, double x2, double y2, double amount, int32_t back,
                   int32_t min_colour, int32_t max_colour, int64_t direction, bool show_back,
                   bool show_border);
void DrawPath(const CPath& path, double x, double y, bool absolute);

// Free primitives.
void PrimitiveBegin(int64_t kind, int64_t texture);
// colour < 0: the drawing colour; otherwise the script colour with the given alpha.
void PrimitiveVertex(double x, double y, double u, double v, int64_t colour, double alpha);
void PrimitiveEnd();

// Colour conversions of game code.
int64_t MakeColourRgb(double r, double g, double b);
int32_t MakeColourHsv(double h, double s, double v);
int64_t ColourRed(double c);
int64_t ColourGreen(double c);
int64_t ColourBlue(double c);
int32_t ColourHue(double c);
int32_t ColourSaturation(double c);
int32_t ColourValue(double c);
int32_t MergeColour(double c1, double c2, double amount);

}  // namespace kv
