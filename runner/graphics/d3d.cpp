/*
 * Gives game code a 3D layer over the render device: a primitive built from begin, vertex and end
 * calls, ready-made shapes, models, the 3D mode, cameras, the world transform with its stack, and
 * lights. Every drawing reaches the device through Emit, which either draws at once or, while
 * g_recorder is set inside DrawModel, collects the vertices into point, line and triangle lists
 * that become one mesh. Shapes draw each face as a small Part of its own, with texture repeat
 * forced on by RepeatOn for as long as the shape draws. Models keep records of the calls that
 * built them and replay them through the same Begin, AddVertex, End and shape functions, with
 * Current pointing at the recorder's own primitive while a mesh is made. RegisterD3DFunctions
 * binds all of this to the game's function names.
 */
#include "graphics/d3d.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <numbers>

#include "graphics/colour.h"
#include "graphics/draw_context.h"
#include "graphics/draw_primitives.h"
#include "graphics/matrix.h"
#include "graphics/surfaces.h"
#include "platform/message_box.h"
#include "platform/path_service.h"
#include "script/arguments.h"
#include "script/function_table.h"

namespace kv {
namespace {

using arg::Flag;
constexpr auto R = arg::Real;
constexpr auto I = arg::Whole;

// HANDLER is a capture-less lambda with the five parameters of a game function, so it can convert
// to a plain function pointer. UNUSED_ARGS marks all five as used, since most handlers read only
// some of them.
#define HANDLER [](CInstanceBase * self, CInstanceBase * other, int32_t argc, RValue & r, RValue * a)
#define UNUSED_ARGS (void)self, (void)other, (void)argc, (void)r, (void)a

RenderDevice& Device() { return Graphics().device; }

double Radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// ---- the primitive under construction ----

constexpr int kMaxPrimitiveVertices = 32001;

// kind 0 means no drawable primitive: none has begun, or Begin was given a kind outside 1..6. A
// texture of -1 means untextured.
struct Primitive {
  int kind = 0;
  int texture = -1;
  std::vector<Vertex3D> vertices;
};

// While a model is turned into a mesh, what would be drawn is collected here instead: the
// primitives as point, line and triangle lists, in runs of the same kind and addressing.
struct Recorder {
  using MeshVertex = platform::GlDevice::MeshVertex;
  // One run of recorded vertices that draws with a single list kind and a single repeat setting;
  // first is an index into vertices, and count is a number of vertices, not primitives.
  struct Segment {
    int kind;  // 1 points, 2 lines, 4 triangles
    bool repeat;
    int first, count;
  };
  std::vector<MeshVertex> vertices;
  std::vector<Segment> segments;
  bool repeat = false;
  Primitive primitive;  // the model's own, apart from the game's primitive under way

  // Every kind is first mapped to its list class: points 1, line list and line strip 2, and all
  // triangle kinds 4. A new segment starts only when the class or the repeat setting differs from
  // the last segment, so consecutive compatible primitives share one run.
  void Add(int kind, const Vertex3D* v, int n) {
    int cls;
    switch (kind) {
      case 1: cls = 1; break;
      case 2:
      case 3: cls = 2; break;
      default: cls = 4; break;
    }
    if (segments.empty() || segments.back().kind != cls || segments.back().repeat != repeat)
      segments.push_back({cls, repeat, int(vertices.size()), 0});
    const size_t before = vertices.size();
    auto put = [&](const Vertex3D& s) {
      vertices.push_back({s.x, s.y, s.z, s.colour, s.u, s.v, s.nx, s.ny, s.nz});
    };
    // Strips and fans become lists as the batches make them (same winding, same first corner).
    switch (kind) {
      case 1: for (int i = 0; i < n; ++i) put(v[i]); break;
      // Line list: vertices are taken in pairs and an odd last one is dropped, e.g. 5 vertices
      // give 0-1 and 2-3.
      case 2: for (int i = 0; i + 1 < n; i += 2) put(v[i]), put(v[i + 1]); break;
      // Line strip: n vertices become n-1 separate segments, 0-1, 1-2, and so on.
      case 3: for (int i = 0; i + 1 < n; ++i) put(v[i]), put(v[i + 1]); break;
      // Triangle list: a trailing one or two vertices that do not make a whole triangle are
      // dropped.
      case 4: for (int i = 0; i + 2 < n; i += 3) put(v[i]), put(v[i + 1]), put(v[i + 2]); break;
      case 5:
        // Strip: every odd triangle swaps its second and third corners to keep one winding; i=0
        // gives 0,1,2, i=1 gives 1,3,2, and i=2 gives 2,3,4.
        for (int i = 0; i + 2 < n; ++i) put(v[i]), put(v[i + 1 + (i & 1)]), put(v[i + 2 - (i & 1)]);
        break;
      // Fan: each triangle is v[i], v[i+1], v[0], so 4 vertices give (1,2,0) and (2,3,0).
      case 6: for (int i = 1; i + 1 < n; ++i) put(v[i]), put(v[i + 1]), put(v[0]); break;
      default: break;
    }
    // Only the vertices this call put are counted, so the segment's count stays in step with
    // vertices even when the run was opened by an earlier call.
    segments.back().count += int(vertices.size() - before);
  }
};
// Set only while DrawModel builds a mesh. While it is set, Emit collects instead of drawing, and
// both Current and RepeatOn work on the recorder's state instead of the game's.
Recorder* g_recorder = nullptr;

// While recording, the model works on its own primitive, so the model's Begin cannot clear a
// primitive the game has begun but not yet ended.
Primitive& Current() {
  static Primitive p;
  return g_recorder ? g_recorder->primitive : p;
}

void Emit(int kind, int texture, const Vertex3D* v, int n) {
  if (g_recorder) return g_recorder->Add(kind, v, n);
  Device().DrawPrimitive3D(kind, texture, v, n);
}

void Begin(int64_t kind, int64_t texture) {
  Primitive& p = Current();
  // A kind outside 1..6 is stored as 0, which End refuses to draw. The texture is clamped to
  // -1..INT32_MAX so that it fits an int, and any negative texture becomes -1.
  p.kind = kind >= 1 && kind <= 6 ? int(kind) : 0;
  p.texture = int(std::clamp<int64_t>(texture, -1, INT32_MAX));
  p.vertices.clear();
}

uint32_t DrawingColour() { return DeviceColour(DrawColour(), DrawAlpha()); }

void AddVertex(double x, double y, double z, double nx, double ny, double nz, uint32_t colour, double u, double v) {
  Primitive& p = Current();
  // Vertices past kMaxPrimitiveVertices are dropped silently; the primitive still draws with the
  // first 32001.
  if (int(p.vertices.size()) >= kMaxPrimitiveVertices) return;
  p.vertices.push_back({float(x), float(y), float(z), float(nx), float(ny), float(nz), colour, float(u), float(v)});
}

// The primitive count of n vertices of a kind; nothing is drawn below 1.
int PrimitiveCount(int kind, int n) {
  // For example, a strip with 2 vertices gives 0, so nothing is drawn, while a line list with 3
  // vertices gives 1.
  switch (kind) {
    case 1: return n;
    case 2: return n / 2;
    case 3: return n - 1;
    case 4: return n / 3;
    case 5:
    case 6: return n - 2;
    default: return 0;
  }
}

void End() {
  Primitive& p = Current();
  // End leaves the kind and the vertices in place, because only Begin clears them; calling End a
  // second time draws the same primitive again.
  if (p.kind < 1 || PrimitiveCount(p.kind, int(p.vertices.size())) < 1) return;
  Emit(p.kind, p.texture, p.vertices.data(), int(p.vertices.size()));
}

// ---- shapes ----

// Draws one part of a shape at once: a small primitive of its own.
class Part {
 public:
  // colour_ is taken from DrawingColour when the Part is constructed, so every face of one shape
  // has the colour that was current when the shape started.
  explicit Part(int texture) : texture_(texture) {}
  void Add(double x, double y, double z, double nx, double ny, double nz, double u, double v) {
    v_.push_back({float(x), float(y), float(z), float(nx), float(ny), float(nz), colour_, float(u), float(v)});
  }
  void Draw(int kind) {
    // The vertices are cleared even when there are too few to draw, so each face starts empty.
    if (PrimitiveCount(kind, int(v_.size())) >= 1) Emit(kind, texture_, v_.data(), int(v_.size()));
    v_.clear();
  }

 private:
  int texture_;
  uint32_t colour_ = DrawingColour();
  std::vector<Vertex3D> v_;
};

// These are the primitive kind numbers that Begin and Emit take: 6 is a fan and 5 is a strip.
constexpr int kFan = 6, kStrip = 5;

// Shapes draw with wrapping addressing and put the repeat option back afterwards.
class RepeatOn {
 public:
  // was_ is read from whichever target is active, the recorder's repeat flag while recording and
  // the device option otherwise. The destructor restores it on every way out, including Wall's
  // early return.
  RepeatOn() : was_(g_recorder ? g_recorder->repeat : Device().Options().texture_repeat) {
    if (g_recorder) g_recorder->repeat = true;
    else Device().SetTextureRepeat(true);
  }
  ~RepeatOn() {
    if (g_recorder) g_recorder->repeat = was_;
    else Device().SetTextureRepeat(was_);
  }

 private:
  bool was_;
};

// Holds cos and sin at steps+1 points, so index steps repeats index 0 and closes the loop. steps
// is clamped to 3..128, which is why the arrays have 129 entries; with steps 4 the angles are 0,
// 90, 180, 270 and 360 degrees.
struct Ring {
  int steps;
  double c[129], s[129];
  explicit Ring(int64_t n) : steps(int(std::clamp<int64_t>(n, 3, 128))) {
    for (int i = 0; i <= steps; ++i) {
      c[i] = std::cos(2 * std::numbers::pi * i / steps);
      s[i] = std::sin(2 * std::numbers::pi * i / steps);
    }
  }
};

void Block(double x1, double y1, double z1, double x2, double y2, double z2, int tex, double h, double v) {
  RepeatOn repeat;
  Part p(tex);
  p.Add(x1, y1, z1, 0, 0, -1, 0, 0), p.Add(x1, y2, z1, 0, 0, -1, 0, v), p.Add(x2, y2, z1, 0, 0, -1, h, v),
      p.Add(x2, y1, z1, 0, 0, -1, h, 0), p.Draw(kFan);
  p.Add(x1, y1, z2, 0, 0, 1, 0, 0), p.Add(x2, y1, z2, 0, 0, 1, h, 0), p.Add(x2, y2, z2, 0, 0, 1, h, v),
      p.Add(x1, y2, z2, 0, 0, 1, 0, v), p.Draw(kFan);
  p.Add(x1, y2, z1, 0, 1, 0, 0, 0), p.Add(x1, y2, z2, 0, 1, 0, 0, v), p.Add(x2, y2, z2, 0, 1, 0, h, v),
      p.Add(x2, y2, z1, 0, 1, 0, h, 0), p.Draw(kFan);
  p.Add(x2, y2, z1, 1, 0, 0, 0, 0), p.Add(x2, y2, z2, 1, 0, 0, 0, v), p.Add(x2, y1, z2, 1, 0, 0, h, v),
      p.Add(x2, y1, z1, 1, 0, 0, h, 0), p.Draw(kFan);
  p.Add(x2, y1, z1, 0, -1, 0, 0, 0), p.Add(x2, y1, z2, 0, -1, 0, 0, v), p.Add(x1, y1, z2, 0, -1, 0, h, v),
      p.Add(x1, y1, z1, 0, -1, 0, h, 0), p.Draw(kFan);
  p.Add(x1, y1, z1, -1, 0, 0, 0, 0), p.Add(x1, y1, z2, -1, 0, 0, 0, v), p.Add(x1, y2, z2, -1, 0, 0, h, v),
      p.Add(x1, y2, z1, -1, 0, 0, h, 0), p.Draw(kFan);
}

void Cylinder(double x1, double y1, double z1, double x2, double y2, double z2, int tex, double h, double v,
              bool closed, int64_t steps, bool cone) {
  RepeatOn repeat;
  const Ring ring(steps);
  const int n = ring.steps;
  // The ring is an ellipse in x and y, centred between the two corners, and z1 and z2 are the two
  // ends. For a cone, the z2 end shrinks to the centre point.
  const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
  Part p(tex);
  if (closed && !cone) {
    // Top cap: a fan around the centre at z2, facing +z. It is drawn only for a closed cylinder,
    // since a cone has no top face.
    p.Add(cx, cy, z2, 0, 0, 1, 0, v);
    for (int i = 0; i <= n; ++i) p.Add(cx + ring.c[i] * rx, cy + ring.s[i] * ry, z2, 0, 0, 1, 0, v);
    p.Draw(kFan);
  }
  // The side is one strip that alternates the z2 and z1 vertices around the ring, with u running
  // from 0 to h. For a cone, each upper vertex is the centre, with normal +z.
  for (int i = 0; i <= n; ++i) {
    const double u = double(i) * h / n;
    if (cone) p.Add(cx, cy, z2, 0, 0, 1, u, v);
    else p.Add(cx + ring.c[i] * rx, cy + ring.s[i] * ry, z2, ring.c[i], ring.s[i], 0, u, v);
    p.Add(cx + ring.c[i] * rx, cy + ring.s[i] * ry, z1, ring.c[i], ring.s[i], 0, u, 0);
  }
  p.Draw(kStrip);
  // The bottom cap walks the ring in reverse, so its triangles wind the other way and face -z; a
  // closed cone gets this cap only.
  if (closed) {
    p.Add(cx, cy, z1, 0, 0, -1, 0, 0);
    for (int i = n; i >= 0; --i) p.Add(cx + ring.c[i] * rx, cy + ring.s[i] * ry, z1, 0, 0, -1, 0, 0);
    p.Draw(kFan);
  }
}

void Ellipsoid(double x1, double y1, double z1, double x2, double y2, double z2, int tex, double h, double v,
               int64_t steps) {
  RepeatOn repeat;
  const Ring ring(steps);
  const int n = ring.steps;
  const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, cz = (z1 + z2) / 2;
  const double rx = (x2 - x1) / 2, ry = (y2 - y1) / 2, rz = (z2 - z1) / 2;
  // bands is the number of latitude bands from pole to pole, e.g. 24 steps give 12 and 3 steps
  // give 2. Angle 0 lies at z2 (cos 1) and angle pi at z1.
  const int bands = (n + 1) / 2;
  Part p(tex);
  for (int j = 0; j < bands; ++j) {
    const double a = std::numbers::pi * j / bands, b = std::numbers::pi * (j + 1) / bands;
    for (int i = 0; i <= n; ++i) {
      const double u = double(i) * h / n;
      // Yields the band's upper and lower latitudes with their v coordinates, j*v/bands and
      // (j+1)*v/bands, so each ring point adds two vertices to the strip.
      for (const auto& [ang, t] : {std::pair{a, double(j) * v / bands}, std::pair{b, double(j + 1) * v / bands}}) {
        const double sa = std::sin(ang), ca = std::cos(ang);
        p.Add(cx + rx * sa * ring.c[i], cy + ry * sa * ring.s[i], cz + rz * ca, sa * ring.c[i], sa * ring.s[i], ca, u, t);
      }
    }
    p.Draw(kStrip);
  }
}

void Wall(double x1, double y1, double z1, double x2, double y2, double z2, int tex, double h, double v) {
  RepeatOn repeat;
  // A vertical quad along the base line from (x1,y1) to (x2,y2). Its normal is horizontal and
  // perpendicular to that line, e.g. (0,0) to (10,0) gives nx 0 and ny -1. A base of length zero
  // would divide by zero, so nothing is drawn.
  const double len = std::hypot(x2 - x1, y2 - y1);
  if (len == 0) return;
  const double nx = (y2 - y1) / len, ny = -(x2 - x1) / len;
  Part p(tex);
  p.Add(x1, y1, z1, nx, ny, 0, 0, 0), p.Add(x2, y2, z1, nx, ny, 0, h, 0), p.Add(x2, y2, z2, nx, ny, 0, h, v),
      p.Add(x1, y1, z2, nx, ny, 0, 0, v), p.Draw(kFan);
}

void Floor(double x1, double y1, double z1, double x2, double y2, double z2, int tex, double h, double v) {
  RepeatOn repeat;
  Part p(tex);
  // The x1 edge lies at z1 and the x2 edge at z2, so the floor can slope along x, but its normal
  // stays +z.
  p.Add(x1, y1, z1, 0, 0, 1, 0, 0), p.Add(x1, y2, z1, 0, 0, 1, 0, v), p.Add(x2, y2, z2, 0, 0, 1, h, v),
      p.Add(x2, y1, z2, 0, 0, 1, h, 0), p.Draw(kFan);
}

// ---- 3D mode, transforms, lights ----

bool SwitchMode(bool on) {
  // Does nothing when the device is already in the requested mode. Otherwise perspective and
  // hidden are set to the same flag as the 3D mode.
  RenderDevice& d = Device();
  if (d.Mode3D() == on) return true;
  d.Set3DMode(on);
  d.SetPerspective(on);
  d.SetHidden(on);
  // The device is reset for the depth buffer; render targets do not survive that.
  surfaces::FreeAll();
  // With no device there is nothing to reset, and that counts as success. If the reset fails, a
  // message is shown, the mode goes back to 2D, the device is reset once more, and false is
  // returned.
  if (!d.HasDevice() || d.Reset()) return true;
  platform::ShowMessage("Failed to use 3D mode.");
  d.Set3DMode(false);
  d.Reset();
  return false;
}

Matrix World() { return Device().Transform(platform::GlMatrix::World); }
void SetWorld(const Matrix& m) { Device().SetTransform(platform::GlMatrix::World, m); }
// The new world matrix is World() times m, in that order.
void AddWorld(const Matrix& m) { SetWorld(MatrixMultiply(World(), m)); }

// Holds up to 1001 matrices, and top -1 means empty. The push handler refuses once top reaches
// 1000.
struct TransformStack {
  Matrix items[1001];
  int top = -1;
};
TransformStack& Stack() {
  static TransformStack s;
  return s;
}

// The camera looks at the centre of the w by h view from the -z side, and angle (negated, in
// radians) turns the up vector; at angle 0, up is (0,1,0). Perspective mode puts the camera w in
// front of the view, with field-of-view argument 1.0 and aspect h/w; ortho mode puts it at z
// -16000 and passes the height as -h.
void Projection2D(double x, double y, double w, double h, double angle, bool perspective) {
  const double a = -Radians(angle);
  const Vec3 up{std::sin(a), std::cos(a), 0.0};
  const Vec3 target{x + w / 2, y + h / 2, 0.0};
  RenderDevice& d = Device();
  if (perspective) {
    d.SetTransform(platform::GlMatrix::View, MatrixLookAtLH({x + w / 2, y + h / 2, -w}, target, up));
    d.SetTransform(platform::GlMatrix::Projection, MatrixPerspectiveLH(1.0, h / w, 1.0, 32000.0));
  } else {
    d.SetTransform(platform::GlMatrix::View, MatrixLookAtLH({x + w / 2, y + h / 2, -16000.0}, target, up));
    d.SetTransform(platform::GlMatrix::Projection, MatrixOrthoLH(w, -h, 1.0, 32000.0));
  }
}

// A script colour is 0xBBGGRR, so the channels are unpacked from low to high as r, g, b, each
// scaled to 0..1; for example, 0x0000FF gives r 1, g 0, b 0.
platform::GlLight Coloured(platform::GlLight l, int64_t colour) {
  const uint32_t c = uint32_t(colour) & 0xFFFFFFu;
  l.r = float(c & 0xFF) / 255.0f;
  l.g = float((c >> 8) & 0xFF) / 255.0f;
  l.b = float((c >> 16) & 0xFF) / 255.0f;
  return l;
}

// ---- models ----

// A model keeps its records and, once drawn, a mesh made from them: drawing it again only
// sends the mesh's runs. The mesh is made again when the records change, or the drawing
// colour or the repeat option it was made with (which vertices and primitives take) differ.
struct Model {
  std::vector<ModelRecord> records;
  bool dirty = true;
  // mesh is -1 when no mesh exists. segments are its runs, and colour and repeat are the settings
  // the mesh was built with.
  int mesh = -1;
  std::vector<Recorder::Segment> segments;
  uint32_t colour = 0;
  bool repeat = false;
  // Recomputed only when dirty; it decides whether the model can be drawn from a mesh at all.
  bool self_contained = false;

  // Changed only marks the model; the stale mesh is dropped on the next draw.
  void Changed() { dirty = true; }
  void DropMesh() {
    if (mesh >= 0) Device().FreeMesh(mesh);
    mesh = -1;
    segments.clear();
  }
  ~Model() { DropMesh(); }
};
std::vector<std::unique_ptr<Model>>& Models() {
  static std::vector<std::unique_ptr<Model>> m;
  return m;
}
// Returns null for ids outside the vector and for slots that d3d_model_destroy has emptied.
Model* ModelAt(const RValue& v) {
  const int64_t id = I(v);
  auto& m = Models();
  return id >= 0 && id < int64_t(m.size()) ? m[size_t(id)].get() : nullptr;
}

// A bad id is ignored silently. The values fill rec.e in order, starting at index 0.
void Record(const RValue& id, int32_t kind, std::initializer_list<double> values) {
  Model* m = ModelAt(id);
  if (!m) return;
  ModelRecord rec;
  rec.kind = kind;
  int k = 0;
  for (double v : values) rec.e[k++] = v;
  m->records.push_back(rec);
  m->Changed();
}

// True when every vertex record lies between a begin and an end of the model: only such a
// model draws the same from a mesh. Others add their vertices to a primitive the game
// has under way, so they are played record by record.
bool SelfContained(const std::vector<ModelRecord>& records) {
  // For example, begin, vertex, end, vertex returns false at the second vertex, and begin, vertex
  // with no end returns false through !open. Shape records (10..15) are allowed anywhere.
  bool open = false;
  for (const ModelRecord& rec : records) {
    if (rec.kind == 0) open = true;
    else if (rec.kind == 1) open = false;
    else if (rec.kind >= 2 && rec.kind <= 9 && !open) return false;
  }
  return !open;
}

void PlayModel(const Model& m, double x, double y, double z, int texture) {
  for (const ModelRecord& rec : m.records) {
    const double* e = rec.e;
    // Record colours are stored as doubles, so they are rounded to whole numbers before
    // conversion.
    const auto colour = [](double c, double alpha) { return DeviceColour(std::llround(c), alpha); };
    switch (rec.kind) {
      // The record holds only the kind in e[0]; the texture comes from the draw call.
      case 0: Begin(std::llround(e[0]), texture); break;
      case 1: End(); break;
      // Vertex records hold offsets from the draw position. Kinds without their own colour take
      // the drawing colour at play time, which is why a mesh is tied to the colour it was built
      // with.
      case 2: AddVertex(x + e[0], y + e[1], z + e[2], 0, 0, 0, DrawingColour(), 0, 0); break;
      case 3: AddVertex(x + e[0], y + e[1], z + e[2], 0, 0, 0, colour(e[3], e[4]), 0, 0); break;
      case 4: AddVertex(x + e[0], y + e[1], z + e[2], 0, 0, 0, DrawingColour(), e[3], e[4]); break;
      case 5: AddVertex(x + e[0], y + e[1], z + e[2], 0, 0, 0, colour(e[5], e[6]), e[3], e[4]); break;
      case 6: AddVertex(x + e[0], y + e[1], z + e[2], e[3], e[4], e[5], DrawingColour(), 0, 0); break;
      case 7: AddVertex(x + e[0], y + e[1], z + e[2], e[3], e[4], e[5], colour(e[6], e[7]), 0, 0); break;
      case 8: AddVertex(x + e[0], y + e[1], z + e[2], e[3], e[4], e[5], DrawingColour(), e[6], e[7]); break;
      case 9: AddVertex(x + e[0], y + e[1], z + e[2], e[3], e[4], e[5], colour(e[8], e[9]), e[6], e[7]); break;
      // Both corners are shifted by the draw position, and e[6] and e[7] are the texture extents h
      // and v.
      case 10: Block(x + e[0], y + e[1], z + e[2], x + e[3], y + e[4], z + e[5], texture, e[6], e[7]); break;
      case 11:
      case 12:
        // e[8] is the closed flag, stored as 1.0 or 0.0, and e[9] is the step count, rounded.
        Cylinder(x + e[0], y + e[1], z + e[2], x + e[3], y + e[4], z + e[5], texture, e[6], e[7], e[8] >= 0.5,
                 std::llround(e[9]), rec.kind == 12);
        break;
      case 13:
        Ellipsoid(x + e[0], y + e[1], z + e[2], x + e[3], y + e[4], z + e[5], texture, e[6], e[7], std::llround(e[8]));
        break;
      case 14: Wall(x + e[0], y + e[1], z + e[2], x + e[3], y + e[4], z + e[5], texture, e[6], e[7]); break;
      case 15: Floor(x + e[0], y + e[1], z + e[2], x + e[3], y + e[4], z + e[5], texture, e[6], e[7]); break;
      default: break;
    }
  }
}

// Model files are small text files: at most this much is read.
constexpr std::streamsize kMaxModelFile = 256 << 20;

bool WriteText(const std::string& name, const std::string& text) {
  // Replaces the whole file. The result is true only when opening, writing and flushing all
  // succeed.
  std::ofstream out(platform::ResolvePath(name), std::ios::binary | std::ios::trunc);
  return out && out.write(text.data(), std::streamsize(text.size())) && out.flush();
}

bool ReadText(const std::string& name, std::string* text) {
  std::ifstream in(platform::ResolvePath(name), std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  // tellg returns -1 on failure, and that negative size makes the function return false. Larger
  // files are cut at kMaxModelFile.
  const std::streamsize size = std::min<std::streamsize>(in.tellg(), kMaxModelFile);
  in.seekg(0);
  if (size < 0) return false;
  text->resize(size_t(size));
  // Fails unless all size bytes are read.
  return bool(in.read(text->data(), size));
}

void DrawModel(Model& m, double x, double y, double z, int texture) {
  RenderDevice& d = Device();
  const uint32_t colour = DrawingColour();
  const bool repeat = d.Options().texture_repeat;
  // Only a dirty model has its self-containment checked again.
  if (m.dirty) m.self_contained = SelfContained(m.records);
  // A model that is not self-contained, or any model when there is no device, is replayed record
  // by record on every draw, with no mesh made.
  if (!m.self_contained || !d.HasDevice()) return PlayModel(m, x, y, z, texture);
  // The mesh is rebuilt when the records have changed or when the drawing colour or repeat option
  // differs from its build; for example, a new drawing colour causes a rebuild on the next draw.
  if (m.dirty || m.colour != colour || m.repeat != repeat) {
    m.DropMesh();
    Recorder rec;
    rec.repeat = repeat;
    // Recording at the origin lets the same mesh be placed anywhere later by a translation.
    g_recorder = &rec;
    PlayModel(m, 0, 0, 0, texture);
    g_recorder = nullptr;
    if (!rec.vertices.empty()) m.mesh = d.CreateMesh(rec.vertices.data(), int(rec.vertices.size()));
    // segments are kept only when a mesh was created; otherwise they stay empty from DropMesh.
    if (m.mesh >= 0) m.segments = std::move(rec.segments);
    m.colour = colour;
    m.repeat = repeat;
    m.dirty = false;
    // When the device could not make a mesh from real vertices, this draw is replayed directly
    // instead.
    if (m.mesh < 0 && !rec.vertices.empty()) return PlayModel(m, x, y, z, texture);
  }
  // A model with no vertices at all ends here.
  if (m.mesh < 0) return;
  // The model's place is a translation before the world transform.
  const Matrix world = MatrixMultiply(MatrixTranslation(x, y, z), World());
  // Each run draws with its own kind, range and repeat, but with the texture of this call, since
  // no texture is kept in the mesh.
  for (const Recorder::Segment& s : m.segments)
    d.DrawMesh(m.mesh, s.kind, s.first, s.count, texture, world, s.repeat);
  // What the last primitive left: a model's shapes put the option back.
  d.SetTextureRepeat(repeat);
}

}  // namespace

namespace d3d {

// The file has a version line of 100, the record count, and then one line per record: its kind
// followed by every entry of e with four decimals, whatever the kind uses. Lines end in CR LF.
std::string ModelFileText(const std::vector<ModelRecord>& records) {
  std::string out = "100\r\n" + std::to_string(records.size()) + "\r\n";
  char buf[64];
  for (const ModelRecord& rec : records) {
    out += std::to_string(rec.kind);
    for (double v : rec.e) {
      std::snprintf(buf, sizeof buf, " %.4f", v);
      out += buf;
    }
    out += "\r\n";
  }
  return out;
}

// Lines are split at LF. Any failure returns false, but records read before the bad line stay in
// records, since the vector is cleared only at the start.
bool ParseModelFile(const std::string& text, std::vector<ModelRecord>* records) {
  records->clear();
  const char* p = text.data();
  const char* end = p + text.size();
  auto line = [&](const char** b, const char** e) {
    if (p >= end) return false;
    *b = p;
    while (p < end && *p != '\n') ++p;
    *e = p;
    if (p < end) ++p;
    return true;
  };
  // CR is skipped along with spaces and tabs, so lines ending in CR LF parse as well as LF ones.
  auto skip = [](const char* q, const char* e) {
    while (q < e && (*q == ' ' || *q == '\t' || *q == '\r')) ++q;
    return q;
  };
  const char *b, *e;
  int64_t version = 0, count = 0;
  if (!line(&b, &e)) return false;
  b = skip(b, e);
  // The version must be exactly 100; any text after the number on that line is ignored.
  if (std::from_chars(b, e, version).ec != std::errc() || version != 100) return false;
  if (!line(&b, &e)) return false;
  b = skip(b, e);
  // A negative count skips the loop and gives an empty, successful result.
  if (std::from_chars(b, e, count).ec != std::errc()) return false;
  // The count is only a promise: records are added as they are read, so a huge count in a
  // short file costs nothing. Records missing at the end would be empty ones, which draw
  // nothing, so they are not made.
  for (int64_t i = 0; i < count; ++i) {
    if (!line(&b, &e)) return false;
    ModelRecord rec;
    b = skip(b, e);
    auto kind = std::from_chars(b, e, rec.kind);
    if (kind.ec != std::errc()) return false;
    b = kind.ptr;
    for (double& v : rec.e) {
      b = skip(b, e);
      // std::from_chars does not accept a leading '+', so one is stepped over before each value.
      if (b < e && *b == '+') ++b;
      auto got = std::from_chars(b, e, v);
      if (got.ec != std::errc()) return false;
      b = got.ptr;
    }
    records->push_back(rec);
  }
  return true;
}

}  // namespace d3d

// The number after each handler is the argument count the game function takes.
void RegisterD3DFunctions() {
  // ---- mode and render options ----
  AddFunction("d3d_start", HANDLER { UNUSED_ARGS; r.SetReal(SwitchMode(true) ? 1 : 0); }, 0);
  AddFunction("d3d_end", HANDLER { UNUSED_ARGS; r.SetReal(SwitchMode(false) ? 1 : 0); }, 0);
  AddFunction("d3d_set_perspective", HANDLER { UNUSED_ARGS; Device().SetPerspective(Flag(a[0])); }, 1);
  AddFunction("d3d_set_hidden", HANDLER { UNUSED_ARGS; Device().SetHidden(Flag(a[0])); }, 1);
  AddFunction("d3d_set_depth", HANDLER { UNUSED_ARGS; Device().SetDepth(R(a[0])); }, 1);
  AddFunction("d3d_set_lighting", HANDLER { UNUSED_ARGS; Device().SetLighting(Flag(a[0])); }, 1);
  AddFunction("d3d_set_shading", HANDLER { UNUSED_ARGS; Device().SetShading(Flag(a[0])); }, 1);
  AddFunction("d3d_set_fog", HANDLER {
    UNUSED_ARGS;
    Device().SetFog(Flag(a[0]), int32_t(I(a[1])), R(a[2]), R(a[3]));
  }, 4);
  AddFunction("d3d_set_culling", HANDLER { UNUSED_ARGS; Device().SetCulling(Flag(a[0])); }, 1);

  // ---- cameras ----
  AddFunction("d3d_set_projection", HANDLER {
    UNUSED_ARGS;
    Device().SetTransform(platform::GlMatrix::View,
                          MatrixLookAtLH({R(a[0]), R(a[1]), R(a[2])}, {R(a[3]), R(a[4]), R(a[5])}, {R(a[6]), R(a[7]), R(a[8])}));
  }, 9);
  // The field of view is given in degrees and converted to radians; the aspect, near and far
  // values pass unchanged.
  AddFunction("d3d_set_projection_ext", HANDLER {
    UNUSED_ARGS;
    Device().SetTransform(platform::GlMatrix::View,
                          MatrixLookAtLH({R(a[0]), R(a[1]), R(a[2])}, {R(a[3]), R(a[4]), R(a[5])}, {R(a[6]), R(a[7]), R(a[8])}));
    Device().SetTransform(platform::GlMatrix::Projection,
                          MatrixPerspectiveFovLH(Radians(R(a[9])), R(a[10]), R(a[11]), R(a[12])));
  }, 13);
  AddFunction("d3d_set_projection_ortho", HANDLER { UNUSED_ARGS; Projection2D(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), false); }, 5);
  AddFunction("d3d_set_projection_perspective", HANDLER { UNUSED_ARGS; Projection2D(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), true); }, 5);

  // ---- the world transform ----
  AddFunction("d3d_transform_set_identity", HANDLER { UNUSED_ARGS; SetWorld(MatrixIdentity()); }, 0);
  AddFunction("d3d_transform_set_translation", HANDLER { UNUSED_ARGS; SetWorld(MatrixTranslation(R(a[0]), R(a[1]), R(a[2]))); }, 3);
  AddFunction("d3d_transform_set_scaling", HANDLER { UNUSED_ARGS; SetWorld(MatrixScaling(R(a[0]), R(a[1]), R(a[2]))); }, 3);
  // Every rotation angle is given in degrees and is converted to radians and negated before the
  // matrix is built.
  AddFunction("d3d_transform_set_rotation_x", HANDLER { UNUSED_ARGS; SetWorld(MatrixRotationX(-Radians(R(a[0])))); }, 1);
  AddFunction("d3d_transform_set_rotation_y", HANDLER { UNUSED_ARGS; SetWorld(MatrixRotationY(-Radians(R(a[0])))); }, 1);
  AddFunction("d3d_transform_set_rotation_z", HANDLER { UNUSED_ARGS; SetWorld(MatrixRotationZ(-Radians(R(a[0])))); }, 1);
  AddFunction("d3d_transform_set_rotation_axis", HANDLER {
    UNUSED_ARGS;
    SetWorld(MatrixRotationAxis({R(a[0]), R(a[1]), R(a[2])}, -Radians(R(a[3]))));
  }, 4);
  // The add_ variants compose onto the current world through AddWorld instead of replacing it.
  AddFunction("d3d_transform_add_translation", HANDLER { UNUSED_ARGS; AddWorld(MatrixTranslation(R(a[0]), R(a[1]), R(a[2]))); }, 3);
  AddFunction("d3d_transform_add_scaling", HANDLER { UNUSED_ARGS; AddWorld(MatrixScaling(R(a[0]), R(a[1]), R(a[2]))); }, 3);
  AddFunction("d3d_transform_add_rotation_x", HANDLER { UNUSED_ARGS; AddWorld(MatrixRotationX(-Radians(R(a[0])))); }, 1);
  AddFunction("d3d_transform_add_rotation_y", HANDLER { UNUSED_ARGS; AddWorld(MatrixRotationY(-Radians(R(a[0])))); }, 1);
  AddFunction("d3d_transform_add_rotation_z", HANDLER { UNUSED_ARGS; AddWorld(MatrixRotationZ(-Radians(R(a[0])))); }, 1);
  AddFunction("d3d_transform_add_rotation_axis", HANDLER {
    UNUSED_ARGS;
    AddWorld(MatrixRotationAxis({R(a[0]), R(a[1]), R(a[2])}, -Radians(R(a[3]))));
  }, 4);
  AddFunction("d3d_transform_stack_clear", HANDLER { UNUSED_ARGS; Stack().top = -1; }, 0);
  AddFunction("d3d_transform_stack_empty", HANDLER { UNUSED_ARGS; r.SetReal(Stack().top < 0 ? 1 : 0); }, 0);
  // Push saves a copy of the current world and returns 1, or returns 0 without changing anything
  // when the stack is full.
  AddFunction("d3d_transform_stack_push", HANDLER {
    UNUSED_ARGS;
    TransformStack& s = Stack();
    if (s.top >= 1000) return r.SetReal(0);
    s.items[++s.top] = World();
    r.SetReal(1);
  }, 0);
  // Pop restores the top matrix and removes it, top restores without removing, and discard removes
  // without restoring; all three return 0 on an empty stack.
  AddFunction("d3d_transform_stack_pop", HANDLER {
    UNUSED_ARGS;
    TransformStack& s = Stack();
    if (s.top < 0) return r.SetReal(0);
    SetWorld(s.items[s.top--]);
    r.SetReal(1);
  }, 0);
  AddFunction("d3d_transform_stack_top", HANDLER {
    UNUSED_ARGS;
    TransformStack& s = Stack();
    if (s.top < 0) return r.SetReal(0);
    SetWorld(s.items[s.top]);
    r.SetReal(1);
  }, 0);
  AddFunction("d3d_transform_stack_discard", HANDLER {
    UNUSED_ARGS;
    TransformStack& s = Stack();
    if (s.top < 0) return r.SetReal(0);
    --s.top;
    r.SetReal(1);
  }, 0);

  // ---- lights ----
  AddFunction("d3d_light_define_direction", HANDLER {
    UNUSED_ARGS;
    platform::GlLight l;
    l.x = float(R(a[1])), l.y = float(R(a[2])), l.z = float(R(a[3]));
    Device().DefineLight(I(a[0]), Coloured(l, I(a[4])));
  }, 5);
  // The range is also used for attenuation: att1 is 4/range, or 0 when the range is 0 or negative.
  AddFunction("d3d_light_define_point", HANDLER {
    UNUSED_ARGS;
    platform::GlLight l;
    l.point = true;
    l.x = float(R(a[1])), l.y = float(R(a[2])), l.z = float(R(a[3]));
    l.range = float(R(a[4]));
    l.att0 = 1;
    l.att1 = R(a[4]) > 0 ? float(4.0 / R(a[4])) : 0.0f;
    Device().DefineLight(I(a[0]), Coloured(l, I(a[5])));
  }, 6);
  AddFunction("d3d_light_enable", HANDLER { UNUSED_ARGS; Device().EnableLight(I(a[0]), Flag(a[1])); }, 2);

  // ---- primitives ----
  AddFunction("d3d_primitive_begin", HANDLER { UNUSED_ARGS; Begin(I(a[0]), -1); }, 1);
  AddFunction("d3d_primitive_begin_texture", HANDLER { UNUSED_ARGS; Begin(I(a[0]), I(a[1])); }, 2);
  // col and tex are static, so the capture-less HANDLER lambdas can call them without capturing
  // anything.
  static constexpr auto col = [](const RValue& c, const RValue& alpha) { return DeviceColour(I(c), R(alpha)); };
  // Vertices without a colour take the drawing colour at the moment of the call.
  AddFunction("d3d_vertex", HANDLER { UNUSED_ARGS; AddVertex(R(a[0]), R(a[1]), R(a[2]), 0, 0, 0, DrawingColour(), 0, 0); }, 3);
  AddFunction("d3d_vertex_color", HANDLER {
    UNUSED_ARGS;
    AddVertex(R(a[0]), R(a[1]), R(a[2]), 0, 0, 0, col(a[3], a[4]), 0, 0);
  }, 5);
  AddFunction("d3d_vertex_texture", HANDLER {
    UNUSED_ARGS;
    AddVertex(R(a[0]), R(a[1]), R(a[2]), 0, 0, 0, DrawingColour(), R(a[3]), R(a[4]));
  }, 5);
  AddFunction("d3d_vertex_texture_color", HANDLER {
    UNUSED_ARGS;
    AddVertex(R(a[0]), R(a[1]), R(a[2]), 0, 0, 0, col(a[5], a[6]), R(a[3]), R(a[4]));
  }, 7);
  AddFunction("d3d_vertex_normal", HANDLER {
    UNUSED_ARGS;
    AddVertex(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), DrawingColour(), 0, 0);
  }, 6);
  AddFunction("d3d_vertex_normal_color", HANDLER {
    UNUSED_ARGS;
    AddVertex(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), col(a[6], a[7]), 0, 0);
  }, 8);
  AddFunction("d3d_vertex_normal_texture", HANDLER {
    UNUSED_ARGS;
    AddVertex(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), DrawingColour(), R(a[6]), R(a[7]));
  }, 8);
  AddFunction("d3d_vertex_normal_texture_color", HANDLER {
    UNUSED_ARGS;
    AddVertex(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), col(a[8], a[9]), R(a[6]), R(a[7]));
  }, 10);
  AddFunction("d3d_primitive_end", HANDLER { UNUSED_ARGS; End(); }, 0);

  // ---- shapes ----
  static constexpr auto tex = [](const RValue& v) { return int(std::clamp<int64_t>(I(v), -1, INT32_MAX)); };
  AddFunction("d3d_draw_block", HANDLER {
    UNUSED_ARGS;
    Block(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), tex(a[6]), R(a[7]), R(a[8]));
  }, 9);
  AddFunction("d3d_draw_cylinder", HANDLER {
    UNUSED_ARGS;
    Cylinder(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), tex(a[6]), R(a[7]), R(a[8]), Flag(a[9]), I(a[10]), false);
  }, 11);
  AddFunction("d3d_draw_cone", HANDLER {
    UNUSED_ARGS;
    Cylinder(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), tex(a[6]), R(a[7]), R(a[8]), Flag(a[9]), I(a[10]), true);
  }, 11);
  AddFunction("d3d_draw_ellipsoid", HANDLER {
    UNUSED_ARGS;
    Ellipsoid(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), tex(a[6]), R(a[7]), R(a[8]), I(a[9]));
  }, 10);
  AddFunction("d3d_draw_wall", HANDLER {
    UNUSED_ARGS;
    Wall(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), tex(a[6]), R(a[7]), R(a[8]));
  }, 9);
  AddFunction("d3d_draw_floor", HANDLER {
    UNUSED_ARGS;
    Floor(R(a[0]), R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), tex(a[6]), R(a[7]), R(a[8]));
  }, 9);

  // ---- models ----
  AddFunction("d3d_model_create", HANDLER {
    UNUSED_ARGS;
    auto& models = Models();
    size_t slot = 0;
    while (slot < models.size() && models[slot]) ++slot;
    if (slot == models.size()) models.emplace_back();
    models[slot] = std::make_unique<Model>();
    r.SetReal(double(slot));
  }, 0);
  // The slot is emptied, not removed, so other ids stay valid, and d3d_model_create reuses the
  // lowest empty slot. The Model destructor frees its mesh.
  AddFunction("d3d_model_destroy", HANDLER {
    UNUSED_ARGS;
    if (ModelAt(a[0])) Models()[size_t(I(a[0]))].reset();
  }, 1);
  // The stale mesh is dropped on the next draw, not here.
  AddFunction("d3d_model_clear", HANDLER {
    UNUSED_ARGS;
    if (Model* m = ModelAt(a[0])) m->records.clear(), m->Changed();
  }, 1);
  AddFunction("d3d_model_save", HANDLER {
    UNUSED_ARGS;
    Model* m = ModelAt(a[0]);
    if (m) WriteText(a[1].String(), d3d::ModelFileText(m->records));  // errors are swallowed
  }, 2);
  // Records are cleared and the model marked changed before reading, so a missing file leaves an
  // empty model. A file that fails to parse partway keeps the records before the bad line.
  AddFunction("d3d_model_load", HANDLER {
    UNUSED_ARGS;
    Model* m = ModelAt(a[0]);
    if (!m) return;
    std::string text;
    m->records.clear();
    m->Changed();
    if (ReadText(a[1].String(), &text)) d3d::ParseModelFile(text, &m->records);
  }, 2);
  AddFunction("d3d_model_draw", HANDLER {
    UNUSED_ARGS;
    if (Model* m = ModelAt(a[0])) DrawModel(*m, R(a[1]), R(a[2]), R(a[3]), tex(a[4]));
  }, 5);
  // Only the kind is recorded; the texture is chosen by each d3d_model_draw.
  AddFunction("d3d_model_primitive_begin", HANDLER { UNUSED_ARGS; Record(a[0], 0, {double(I(a[1]))}); }, 2);
  AddFunction("d3d_model_primitive_end", HANDLER { UNUSED_ARGS; Record(a[0], 1, {}); }, 1);
  AddFunction("d3d_model_vertex", HANDLER { UNUSED_ARGS; Record(a[0], 2, {R(a[1]), R(a[2]), R(a[3])}); }, 4);
  AddFunction("d3d_model_vertex_color", HANDLER {
    UNUSED_ARGS;
    Record(a[0], 3, {R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5])});
  }, 6);
  AddFunction("d3d_model_vertex_texture", HANDLER {
    UNUSED_ARGS;
    Record(a[0], 4, {R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5])});
  }, 6);
  AddFunction("d3d_model_vertex_texture_color", HANDLER {
    UNUSED_ARGS;
    Record(a[0], 5, {R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), R(a[6]), R(a[7])});
  }, 8);
  AddFunction("d3d_model_vertex_normal", HANDLER {
    UNUSED_ARGS;
    Record(a[0], 6, {R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), R(a[6])});
  }, 7);
  AddFunction("d3d_model_vertex_normal_color", HANDLER {
    UNUSED_ARGS;
    Record(a[0], 7, {R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), R(a[6]), R(a[7]), R(a[8])});
  }, 9);
  AddFunction("d3d_model_vertex_normal_texture", HANDLER {
    UNUSED_ARGS;
    Record(a[0], 8, {R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), R(a[6]), R(a[7]), R(a[8])});
  }, 9);
  AddFunction("d3d_model_vertex_normal_texture_color", HANDLER {
    UNUSED_ARGS;
    Record(a[0], 9, {R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), R(a[6]), R(a[7]), R(a[8]), R(a[9]), R(a[10])});
  }, 11);
  // Records the two corners and the texture extents h and v as e[0..7], the layout PlayModel reads
  // for kinds 10, 14 and 15.
  static constexpr auto box = [](RValue* a, int32_t kind) {
    Record(a[0], kind, {R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), R(a[6]), R(a[7]), R(a[8])});
  };
  AddFunction("d3d_model_block", HANDLER { UNUSED_ARGS; box(a, 10); }, 9);
  AddFunction("d3d_model_wall", HANDLER { UNUSED_ARGS; box(a, 14); }, 9);
  AddFunction("d3d_model_floor", HANDLER { UNUSED_ARGS; box(a, 15); }, 9);
  // The closed flag is stored as 1.0 or 0.0 and the step count as a double, matching PlayModel's
  // e[8] and e[9].
  static constexpr auto round_shape = [](RValue* a, int32_t kind) {
    Record(a[0], kind, {R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), R(a[6]), R(a[7]), R(a[8]), Flag(a[9]) ? 1.0 : 0.0,
                        double(I(a[10]))});
  };
  AddFunction("d3d_model_cylinder", HANDLER { UNUSED_ARGS; round_shape(a, 11); }, 11);
  AddFunction("d3d_model_cone", HANDLER { UNUSED_ARGS; round_shape(a, 12); }, 11);
  // The step count goes in e[8], where PlayModel rounds it back to a whole number.
  AddFunction("d3d_model_ellipsoid", HANDLER {
    UNUSED_ARGS;
    Record(a[0], 13, {R(a[1]), R(a[2]), R(a[3]), R(a[4]), R(a[5]), R(a[6]), R(a[7]), R(a[8]), double(I(a[9]))});
  }, 10);
}

}  // namespace kv
