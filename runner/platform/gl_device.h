// The OpenGL 3.3 drawing device under the runner's render device.
//
// It draws into an offscreen back buffer (a framebuffer object whose row 0 is the top row
// of the picture, so read-backs and render-target textures need no flipping) and reproduces
// the fixed-function states the runner relies on with one shader: texture stage (modulate
// or texture only), clamp or repeat addressing, alpha test, linear fog, every blend factor,
// culling, depth test, flat or smooth shading, and pixel centres at whole coordinates.
//
// Batching: vertices are collected while the state stays equal and sent as one draw call
// when it changes, so order is always kept. Small textures live in shared atlas pages and
// each vertex carries its texture's rectangle in the page, so sprites of different
// textures (and untextured primitives) share one draw call; only a change of page,
// primitive class or render state splits a batch. Render targets and large images get a
// page of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kv::platform {

class Window;

// One vertex as callers give it: position, colour 0xAARRGGBB and texture coordinates
// where 0..1 spans the texture's whole width and height.
struct GlVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};

// Primitive kinds, numbered as the free-primitive kinds of game code.
enum class GlPrimitive { PointList = 1, LineList, LineStrip, TriangleList, TriangleStrip, TriangleFan };

// Blend factors, numbered as the factor constants of game code.
enum GlBlend : int {
  kBlendZero = 1, kBlendOne, kBlendSrcColor, kBlendInvSrcColor, kBlendSrcAlpha,
  kBlendInvSrcAlpha, kBlendDestAlpha, kBlendInvDestAlpha, kBlendDestColor,
  kBlendInvDestColor, kBlendSrcAlphaSat, kBlendBothSrcAlpha, kBlendBothInvSrcAlpha
};

enum class GlMatrix { World, View, Projection };

// A light of the lighting stage, in world coordinates. Lit colour = vertex colour x the sum
// of each light's colour x max(0, N.L) x attenuation, clamped to 0..1 (no ambient, no
// specular), as the fixed-function pipeline lights with its default material.
struct GlLight {
  bool point = false;
  float x = 0, y = 0, z = 0;  // position of a point light, direction of a directional one
  float r = 0, g = 0, b = 0;
  float range = 0, att0 = 0, att1 = 0;
};
constexpr int kMaxGlLights = 8;

struct GlStats {
  uint64_t draw_calls = 0;
  uint64_t page_binds = 0;
  uint64_t vertices = 0;
};

class GlDevice {
 public:
  // Needs the window's context to be current. Null with a reason on failure.
  static std::unique_ptr<GlDevice> Create(std::string* error);
  ~GlDevice();
  GlDevice(const GlDevice&) = delete;
  GlDevice& operator=(const GlDevice&) = delete;

  // The back buffer: the picture that is drawn, read back and presented. Its content is
  // undefined after a size change.
  bool SetBackBufferSize(int w, int h);
  int BackBufferWidth() const { return bb_w_; }
  int BackBufferHeight() const { return bb_h_; }

  // Textures. A handle is never reused while it is alive; -1 is returned on failure
  // (too large for the hardware, no memory). Pixels are 0xAARRGGBB words, rows from the
  // top, `pitch` words apart.
  int CreateTexture(int w, int h, bool render_target);
  bool Upload(int handle, int x, int y, int w, int h, const uint32_t* pixels, int pitch);
  void FreeTexture(int handle);
  bool TextureAlive(int handle) const;
  int MaxTextureSize() const { return max_texture_size_; }

  // Render states. Each one that changes ends the current batch.
  void SetBlend(int src, int dst);
  void SetLinearFilter(bool on);
  void SetTextureModulate(bool on);
  void SetRepeat(bool on);
  void SetCulling(bool on);
  void SetSmoothShading(bool on);
  // With lighting on every vertex is lit: vertices drawn without normals have the normal
  // (0, 0, 0) and so only the (absent) ambient light.
  void SetLighting(bool on);
  // The enabled lights (at most kMaxGlLights are used).
  void SetLights(const GlLight* lights, int count);
  void SetDepthTest(bool on);  // also turns on the alpha test (alpha > 0 passes)
  void SetFog(bool on, uint32_t colour, float start, float end);
  void SetViewport(int x, int y, int w, int h);
  void SetMatrix(GlMatrix which, const float m[16]);  // row-vector (v * M) layout
  // Draws into a render-target texture, or the back buffer for -1.
  bool SetRenderTarget(int handle);
  int RenderTarget() const { return target_; }
  int TargetWidth() const;
  int TargetHeight() const;

  // Clears the current viewport of the current target.
  void ClearColour(uint32_t argb);
  void ClearDepth(float z);

  // Appends a primitive; strips and fans become lists so that they can share a batch.
  // A texture handle that is not alive draws untextured.
  // `normals` (three floats per vertex, or null) are what lighting uses.
  void Draw(GlPrimitive kind, int texture, const GlVertex* v, int n, const float* normals = nullptr);
  // Four corners in the order top-left, top-right, bottom-right, bottom-left.
  void DrawQuad(int texture, const GlVertex v[4]);
  void Flush();

  // Static meshes: lists of points, lines or triangles uploaded once and drawn many times
  // (3D models). A vertex carries a normal beside the batch vertex's fields.
  struct MeshVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
    float nx, ny, nz;
  };
  int CreateMesh(const MeshVertex* v, int n);  // -1 on failure
  void FreeMesh(int mesh);
  // Draws vertices [first, first + count) as `kind` (a point, line or triangle list),
  // textured by `texture` (untextured when not alive), with `world` as the world matrix of
  // this draw only.
  void DrawMesh(int mesh, GlPrimitive kind, int first, int count, int texture, const float world[16]);

  // Copies a rectangle of the back buffer (target -1) or of a render target into `out`
  // as 0xAARRGGBB words, rows from the top. False when the rectangle is not inside.
  bool ReadPixels(int target, int x, int y, int w, int h, uint32_t* out);

  // Copies a rectangle of one render target into another, pixels as they are (alpha
  // included, no blending). False when a handle is not a live render target or a
  // rectangle does not lie inside its texture.
  bool CopyTarget(int src, int sx, int sy, int w, int h, int dst, int dx, int dy);

  // Shows the back buffer's top-left (src_w x src_h) in the given rectangle of the window,
  // with the rest of the window in `band_colour`. Nothing is shown for a headless window.
  void Present(Window& window, int src_w, int src_h, int dx, int dy, int dw, int dh,
               uint32_t band_colour);
  // How Present scales: kPresentLinear (smooth), kPresentNearest (blocky pixels), or
  // kPresentSharp: pixels enlarged by the nearest whole factor, then smoothed down to the
  // rectangle, so edges stay sharp at any size.
  static constexpr int kPresentLinear = 0, kPresentNearest = 1, kPresentSharp = 2;
  void SetPresentFilter(int filter) { present_filter_ = filter; }

  const GlStats& Stats() const { return stats_; }
  void ResetStats() { stats_ = {}; }

  struct Impl;

 private:
  GlDevice();
  void BeginVertices(int cls, int page, int count);
  void ApplyUniforms(bool white = false);  // white: the batch is all opaque white and unlit
  void ColourMask();

  std::unique_ptr<Impl> impl_;
  int bb_w_ = 0, bb_h_ = 0;
  int present_filter_ = kPresentLinear;
  int target_ = -1;
  int max_texture_size_ = 0;
  GlStats stats_;
};

}  // namespace kv::platform
