// The render device: render options, blend modes, fog, the 2D projection, the scene, the
// texture table with its ids, and screen capture. Drawing code (sprites, backgrounds,
// primitives, text, particles, 3D) calls this; it calls the OpenGL device of the platform.
//
// Textures are recorded at exactly the image size (texture width = image width), so the
// texture functions answer 1.0 for the used fraction and the whole texture is the image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/matrix.h"
#include "platform/gl_device.h"

namespace kv {

namespace platform {
class Window;
}
class TBitmap32;

using TexVertex = platform::GlVertex;

// The vertex of 3D primitives and shapes: position, normal, device colour, texture u, v.
struct Vertex3D {
  float x, y, z;
  float nx, ny, nz;
  uint32_t colour;
  float u, v;
};

// One slot of the texture table.
struct RTexture {
  int handle = -1;  // the platform texture
  int width = 0, height = 0;                  // the image put into it
  int texture_width = 0, texture_height = 0;  // what the device allocated
  bool in_use = false;
  bool target = false;  // a render target (surface)
};

// The options that game code controls; initial values are those at program start.
struct RenderOptions {
  int blend_src = 5, blend_dst = 6;
  bool interpolation = true;
  bool texture_blending = true;
  bool texture_repeat = false;
  bool culling = false;
  bool lighting = false;
  bool smooth_shading = true;
  bool hidden = true;
  bool fog_enabled = false;
  int32_t fog_colour = 0;  // script colour
  double fog_start = 0.0, fog_end = 1.0;
  bool perspective = true;
  bool synchronisation = false;
};

class RenderDevice {
 public:
  RenderDevice();
  ~RenderDevice();
  RenderDevice(const RenderDevice&) = delete;
  RenderDevice& operator=(const RenderDevice&) = delete;

  // Creates the device on the window's context with a used back-buffer area of the
  // requested size clamped to the screen. Empties the texture table. On failure *error
  // holds the reason and the device stays absent.
  bool Create(platform::Window& window, int requested_width, int requested_height,
              bool synchronisation, std::string* error);
  // Sends every option again; textures and options survive. False without a device.
  bool Reset();
  void Release();
  bool HasDevice() const { return gl_ != nullptr; }
  platform::GlDevice* Gl() { return gl_.get(); }

  // The part of the back buffer that is drawn and presented.
  void SetUsedArea(int w, int h);
  int UsedWidth() const { return used_w_; }
  int UsedHeight() const { return used_h_; }

  const RenderOptions& Options() const { return options_; }
  void ApplyRenderStates();
  void SetBlendMode(int mode);
  void SetBlendFactors(int src, int dst);
  void SetInterpolation(bool on);
  void SetTextureBlending(bool on);
  void SetTextureRepeat(bool on);
  void SetCulling(bool on);
  void SetLighting(bool on);
  void SetShading(bool smooth);
  void SetHidden(bool on);
  void SetFog(bool enabled, int32_t script_colour, double start, double end);
  void SetPerspective(bool on) { options_.perspective = on; }
  void SetSynchronisation(bool on) { options_.synchronisation = on; }

  // 3D mode switches the depth test (with hidden-surface removal) and the perspective
  // 2D projection; 2D drawing always has depth 0 outside it.
  void Set3DMode(bool on);
  bool Mode3D() const { return mode3d_; }
  void SetDepth(double z);
  double Depth() const { return depth_; }

  void SetViewport(int x, int y, int w, int h);
  void Set2DProjection(double x, double y, double w, double h, double angle_degrees);
  void SetTransform(platform::GlMatrix which, const Matrix& m);
  const Matrix& Transform(platform::GlMatrix which) const { return transforms_[int(which)]; }

  void BeginScene();
  void EndScene();
  // Clears the current viewport of the current target (colour only).
  void Clear(uint32_t device_colour);
  void ClearDepth();

  // Texture table. Ids are slot indices; freed slots are reused first.
  int CreateImageTexture(const TBitmap32& image);
  int CreateImageTexture(int width, int height, const uint32_t* pixels);
  // White pixels with the given alpha bytes (one per pixel, rows from the top).
  int CreateAlphaTexture(int width, int height, const uint8_t* alpha);
  int CreateTargetTexture(int width, int height);
  // Replaces the pixels of an image texture of the same size.
  bool UpdateTexture(int id, const TBitmap32& image);
  void FreeTexture(int id);
  bool TextureExists(int id) const;
  const RTexture* Texture(int id) const;
  double TextureWidthFraction(int id) const;
  double TextureHeightFraction(int id) const;
  void PreloadTexture(int /*id*/) const {}
  void SetTexturePriority(int /*id*/, int /*priority*/) const {}
  int TextureCount() const { return int(textures_.size()); }

  // Stage 0's texture for free primitives (none for an id that does not exist).
  void UseTexture(int id) { stage_texture_ = TextureExists(id) ? id : -1; }
  int StageTexture() const { return stage_texture_; }
  // A free primitive (kinds 1..6 as in game code) with the stage-0 texture. Texture
  // coordinates run over the texture (0..1), addressing as last set.
  void DrawPrimitive(int kind, const TexVertex* v, int n);
  // Coloured primitive without texture.
  void DrawColoured(int kind, const TexVertex* v, int n);
  // A textured quad, corners top-left, top-right, bottom-right, bottom-left. Quads clamp
  // their texture coordinates and leave addressing so, as the fixed-function quad did.
  void DrawQuad(int texture, const TexVertex v[4]);
  void Flush();

  // A 3D primitive (kinds 1..6) with normals, textured by a texture id (none for -1),
  // addressing as last set. Drawn at once: 3D drawing is not batched with what follows.
  void DrawPrimitive3D(int kind, int texture, const Vertex3D* v, int n);
  // Lights by index: defining one does not enable it; enabling one never defined enables
  // a white directional light pointing along +z. At most eight enabled lights shine, those
  // with the lowest indices.
  void DefineLight(int64_t index, const platform::GlLight& light);
  // Static meshes of point, line or triangle lists (kinds 1, 2, 4), uploaded once.
  int CreateMesh(const platform::GlDevice::MeshVertex* v, int n);
  void FreeMesh(int mesh);
  // Draws a range of a mesh with `world` as this draw's world matrix and the addressing
  // given (repeat or clamp).
  void DrawMesh(int mesh, int kind, int first, int count, int texture, const Matrix& world, bool repeat);
  void EnableLight(int64_t index, bool on);

  // Render targets (surfaces): draws go to the target texture until reset.
  bool SetRenderTarget(int id);
  void ResetRenderTarget();
  int RenderTarget() const { return target_; }

  // Copies a rectangle of the used back-buffer area: negative x, y become 0, the size is
  // cut to the area; false when nothing is left. Alpha is 255.
  bool CaptureScreen(int x, int y, int w, int h, TBitmap32* out);
  // Copies a rectangle of a render-target texture (alpha as stored).
  bool ReadTarget(int id, int x, int y, int w, int h, TBitmap32* out);
  // Copies a rectangle of one render-target texture into another, pixels as they are.
  bool CopyTarget(int src, int sx, int sy, int w, int h, int dst, int dx, int dy);

  // Shows the used area in the drawing rectangle of the window; the rest of the window
  // takes the window colour (a script colour).
  void Present(platform::Window& window, int dx, int dy, int dw, int dh, int32_t window_colour);
  // 0 smooth, 1 nearest pixels, 2 sharp (see platform::GlDevice::SetPresentFilter).
  void SetPresentFilter(int filter);

 private:
  int TakeSlot();
  int CreateTexture(int w, int h, bool target);
  void ApplyFog();
  void ApplyHidden();

  std::unique_ptr<platform::GlDevice> gl_;
  RenderOptions options_;
  std::vector<RTexture> textures_;
  bool mode3d_ = false;
  double depth_ = 0.0;
  int used_w_ = 640, used_h_ = 480;
  int stage_texture_ = -1;
  int target_ = -1;
  bool address_repeat_ = false;  // what the device currently does
  Matrix transforms_[3];
  struct LightSlot {
    int64_t index;
    platform::GlLight light;
    bool enabled;
  };
  std::vector<LightSlot> lights_;  // sorted by index
  std::vector<TexVertex> scratch_vertices_;
  std::vector<float> scratch_normals_;
  void SendLights();
};

}  // namespace kv
