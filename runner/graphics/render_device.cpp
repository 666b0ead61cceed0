/*
 * Wraps a platform GL device behind a copy of every render option and transform. Setters store
 * into options_ and forward only when a device exists, and Create and Reset send the options again
 * through ApplyRenderStates. A slot table maps small texture ids to device handles. CreateTexture
 * fills slots found by TakeSlot, and FreeTexture empties them, first dropping the render target or
 * stage texture if it points at that slot. Without a successful Create, nearly every call does
 * nothing or fails.
 */
#include "graphics/render_device.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/bitmap.h"
#include "graphics/colour.h"
#include "platform/heap.h"
#include "platform/window.h"

namespace kv {

using platform::GlMatrix;

RenderDevice::RenderDevice() {
  // Every stored transform starts as identity until SetTransform replaces it.
  for (Matrix& m : transforms_) m = MatrixIdentity();
}

RenderDevice::~RenderDevice() = default;

bool RenderDevice::Create(platform::Window& window, int requested_width, int requested_height,
                          bool synchronisation, std::string* error) {
  // Releasing first means a second Create drops the old device and all of its texture ids.
  Release();
  options_.synchronisation = synchronisation;
  int sw = 0, sh = 0;
  window.ScreenSize(&sw, &sh);
  // Example: a request for 1920 on a 1280-wide screen uses 1280, and a request for 0 uses 1.
  used_w_ = std::max(1, std::min(requested_width, sw));
  used_h_ = std::max(1, std::min(requested_height, sh));
  // OpenGL calls need a current context, so this comes before the device is created.
  if (!window.MakeCurrent()) {
    if (error) *error = "cannot make the OpenGL context current";
    return false;
  }
  platform::TuneHeap();
  gl_ = platform::GlDevice::Create(error);
  if (!gl_) return false;
  window.SetSwapInterval(synchronisation);
  if (!gl_->SetBackBufferSize(used_w_, used_h_)) {
    if (error) *error = "cannot create the back buffer";
    // After a failure gl_ is empty again, so later calls see no device.
    gl_.reset();
    return false;
  }
  textures_.clear();
  stage_texture_ = -1;
  target_ = -1;
  gl_->ClearColour(0xFF000000u);
  SetViewport(0, 0, used_w_, used_h_);
  // The projection covers the used area with no rotation, and then the stored options are sent.
  Set2DProjection(0, 0, used_w_, used_h_, 0);
  ApplyRenderStates();
  return true;
}

bool RenderDevice::Reset() {
  if (!gl_) return false;
  // Drawing goes back to the back buffer before the options are sent again. The transforms are not
  // sent again here.
  ResetRenderTarget();
  gl_->ClearColour(0xFF000000u);
  ApplyRenderStates();
  return true;
}

void RenderDevice::Release() {
  textures_.clear();
  gl_.reset();
  target_ = -1;
  stage_texture_ = -1;
}

void RenderDevice::SetUsedArea(int w, int h) {
  used_w_ = std::max(1, w);
  used_h_ = std::max(1, h);
  if (!gl_) return;
  // The back buffer only needs to hold the used area; it never shrinks, so switching
  // between rooms of different sizes does not reallocate it each time.
  const int bw = std::max(used_w_, gl_->BackBufferWidth());
  const int bh = std::max(used_h_, gl_->BackBufferHeight());
  gl_->SetBackBufferSize(bw, bh);
}

void RenderDevice::ApplyRenderStates() {
  if (!gl_) return;
  SetCulling(options_.culling);
  gl_->SetBlend(options_.blend_src, options_.blend_dst);
  gl_->SetLighting(options_.lighting);
  gl_->SetSmoothShading(options_.smooth_shading);
  ApplyHidden();
  ApplyFog();
  gl_->SetLinearFilter(options_.interpolation);
  gl_->SetTextureModulate(options_.texture_blending);
  gl_->SetRepeat(options_.texture_repeat);
  // address_repeat_ tracks the device's actual wrap mode, which DrawQuad and DrawMesh change
  // without touching options_. It is brought back in step here.
  address_repeat_ = options_.texture_repeat;
}

void RenderDevice::SetBlendMode(int mode) {
  switch (mode) {
    case 1: SetBlendFactors(5, 2); break;  // add
    case 2: SetBlendFactors(5, 4); break;  // max
    case 3: SetBlendFactors(1, 4); break;  // subtract
    // An unknown mode falls to the same pair as mode 0.
    default: SetBlendFactors(5, 6); break;  // normal, and any unknown mode
  }
}

void RenderDevice::SetBlendFactors(int src, int dst) {
  // The pair is kept in options_ so ApplyRenderStates can send it again after Create or Reset.
  options_.blend_src = src;
  options_.blend_dst = dst;
  if (gl_) gl_->SetBlend(src, dst);
}

void RenderDevice::SetInterpolation(bool on) {
  options_.interpolation = on;
  if (gl_) gl_->SetLinearFilter(on);
}

void RenderDevice::SetTextureBlending(bool on) {
  options_.texture_blending = on;
  if (gl_) gl_->SetTextureModulate(on);
}

void RenderDevice::SetTextureRepeat(bool on) {
  options_.texture_repeat = on;
  // The tracked wrap mode follows at once, so DrawQuad and DrawMesh decide correctly whether to
  // switch.
  address_repeat_ = on;
  if (gl_) gl_->SetRepeat(on);
}

void RenderDevice::SetCulling(bool on) {
  options_.culling = on;
  if (gl_) gl_->SetCulling(on);
}

void RenderDevice::SetLighting(bool on) {
  options_.lighting = on;
  if (gl_) gl_->SetLighting(on);
}

void RenderDevice::SetShading(bool smooth) {
  options_.smooth_shading = smooth;
  if (gl_) gl_->SetSmoothShading(smooth);
}

void RenderDevice::SetHidden(bool on) {
  options_.hidden = on;
  ApplyHidden();
}

void RenderDevice::ApplyHidden() {
  // The depth test is on only when 3D mode and hidden are both set. SetHidden(true) in 2D takes
  // effect at the next Set3DMode(true).
  if (gl_) gl_->SetDepthTest(mode3d_ && options_.hidden);
}

void RenderDevice::SetFog(bool enabled, int32_t script_colour, double start, double end) {
  options_.fog_enabled = enabled;
  options_.fog_colour = script_colour;
  options_.fog_start = start;
  options_.fog_end = end;
  ApplyFog();
}

void RenderDevice::ApplyFog() {
  if (!gl_) return;
  // Linear fog by the distance from the camera plane, which our device always offers.
  gl_->SetFog(options_.fog_enabled, DeviceColour(options_.fog_colour, 1.0),
              float(options_.fog_start), float(options_.fog_end));
}

void RenderDevice::Set3DMode(bool on) {
  mode3d_ = on;
  if (!on) depth_ = 0.0;
  ApplyHidden();
}

void RenderDevice::SetDepth(double z) {
  // The clamp keeps depth where the 2D camera sees: with the eye at -16000, near 1 and far 32000,
  // visible z runs from -15999 to 16000.
  depth_ = mode3d_ ? std::clamp(z, -16000.0, 16000.0) : 0.0;
}

void RenderDevice::SetViewport(int x, int y, int w, int h) {
  if (gl_) gl_->SetViewport(x, y, w, h);
}

void RenderDevice::Set2DProjection(double x, double y, double w, double h, double angle) {
  // The angle in degrees turns the up vector. At 0 up is (0, 1, 0), and at 90 the angle a is -pi /
  // 2, so up is (-1, 0, 0).
  const double a = -angle * std::numbers::pi / 180.0;
  const Vec3 up{std::sin(a), std::cos(a), 0.0};
  const Vec3 target{x + w / 2.0, y + h / 2.0, 0.0};
  Matrix view, proj;
  if (mode3d_ && options_.perspective) {
    // The camera stands w in front of the plane z = 0. The near plane of 1 by h / w at distance 1
    // widens to w by h at that distance. Example: 640 x 480 gives a near plane of 1 x 0.75, so the
    // room plane fills the view exactly.
    view = MatrixLookAtLH({x + w / 2.0, y + h / 2.0, -w}, target, up);
    proj = MatrixPerspectiveLH(1.0, h / w, 1.0, 32000.0);
  } else {
    view = MatrixLookAtLH({x + w / 2.0, y + h / 2.0, -16000.0}, target, up);
    // The negative height makes y grow downwards, so room coordinates are pixels.
    proj = MatrixOrthoLH(w, -h, 1.0, 32000.0);
  }
  SetTransform(GlMatrix::View, view);
  SetTransform(GlMatrix::Projection, proj);
}

void RenderDevice::SetTransform(GlMatrix which, const Matrix& m) {
  // The copy is kept even when no device exists.
  transforms_[int(which)] = m;
  if (gl_) gl_->SetMatrix(which, m.Data());
}

void RenderDevice::BeginScene() {}

void RenderDevice::EndScene() {
  if (gl_) gl_->Flush();
}

void RenderDevice::Clear(uint32_t device_colour) {
  if (gl_) gl_->ClearColour(device_colour);
}

void RenderDevice::ClearDepth() {
  if (gl_) gl_->ClearDepth(1.0f);
}

int RenderDevice::TakeSlot() {
  // The first free slot is reused, so a freed id is handed out again. Example: with ids 0..4 and 2
  // freed, the next texture gets 2.
  for (size_t i = 0; i < textures_.size(); ++i)
    if (!textures_[i].in_use) return int(i);
  textures_.emplace_back();
  return int(textures_.size()) - 1;
}

int RenderDevice::CreateTexture(int w, int h, bool target) {
  if (!gl_ || w < 1 || h < 1) return -1;
  const int handle = gl_->CreateTexture(w, h, target);
  if (handle < 0) return -1;
  const int id = TakeSlot();
  RTexture& t = textures_[id];
  t.handle = handle;
  // Both sizes are equal here, so both fractions are 1 for textures made this way.
  t.width = t.texture_width = w;
  t.height = t.texture_height = h;
  t.in_use = true;
  t.target = target;
  return id;
}

int RenderDevice::CreateImageTexture(int width, int height, const uint32_t* pixels) {
  if (!pixels) return -1;
  const int id = CreateTexture(width, height, false);
  if (id < 0) return -1;
  // If the upload fails, the slot is freed so no texture without pixels stays registered. The row
  // pitch is width pixels.
  if (!gl_->Upload(textures_[id].handle, 0, 0, width, height, pixels, width)) {
    FreeTexture(id);
    return -1;
  }
  return id;
}

int RenderDevice::CreateImageTexture(const TBitmap32& image) {
  return CreateImageTexture(image.Width(), image.Height(), image.Pixels());
}

int RenderDevice::CreateAlphaTexture(int width, int height, const uint8_t* alpha) {
  if (!alpha || width < 1 || height < 1) return -1;
  std::vector<uint32_t> px(size_t(width) * size_t(height));
  // Each byte becomes the alpha of a white pixel, so drawing with a colour tints the mask.
  for (size_t i = 0; i < px.size(); ++i) px[i] = (uint32_t(alpha[i]) << 24) | 0xFFFFFFu;
  return CreateImageTexture(width, height, px.data());
}

int RenderDevice::CreateTargetTexture(int width, int height) {
  return CreateTexture(width, height, true);
}

bool RenderDevice::UpdateTexture(int id, const TBitmap32& image) {
  if (!TextureExists(id)) return false;
  const RTexture& t = textures_[id];
  // The size must match exactly, because the texture is never resized.
  if (image.Width() != t.width || image.Height() != t.height) return false;
  return gl_->Upload(t.handle, 0, 0, t.width, t.height, image.Pixels(), t.width);
}

void RenderDevice::FreeTexture(int id) {
  if (!TextureExists(id)) return;
  RTexture& t = textures_[id];
  // The render target is reset before the handle is freed, so the device is not left drawing into
  // a freed texture. Resetting the slot clears in_use so TakeSlot can reuse it.
  if (target_ == id) ResetRenderTarget();
  if (gl_) gl_->FreeTexture(t.handle);
  if (stage_texture_ == id) stage_texture_ = -1;
  t = RTexture{};
}

bool RenderDevice::TextureExists(int id) const {
  return id >= 0 && size_t(id) < textures_.size() && textures_[id].in_use;
}

const RTexture* RenderDevice::Texture(int id) const {
  return TextureExists(id) ? &textures_[id] : nullptr;
}

double RenderDevice::TextureWidthFraction(int id) const {
  if (!TextureExists(id)) return 1.0;
  return double(textures_[id].width) / double(textures_[id].texture_width);
}

double RenderDevice::TextureHeightFraction(int id) const {
  if (!TextureExists(id)) return 1.0;
  return double(textures_[id].height) / double(textures_[id].texture_height);
}

void RenderDevice::DrawPrimitive(int kind, const TexVertex* v, int n) {
  // Only kinds 1..6 are drawn, and any other value is ignored.
  if (!gl_ || kind < 1 || kind > 6) return;
  const int handle = stage_texture_ >= 0 ? textures_[stage_texture_].handle : -1;
  gl_->Draw(platform::GlPrimitive(kind), handle, v, n);
}

void RenderDevice::DrawColoured(int kind, const TexVertex* v, int n) {
  if (!gl_ || kind < 1 || kind > 6) return;
  gl_->Draw(platform::GlPrimitive(kind), -1, v, n);
}

void RenderDevice::DrawQuad(int texture, const TexVertex v[4]) {
  if (!gl_ || !TextureExists(texture)) return;
  // Quads always draw with clamping. The device is switched only when the tracked mode says
  // repeat, which avoids a call per quad.
  if (address_repeat_) {
    gl_->SetRepeat(false);
    address_repeat_ = false;
  }
  gl_->DrawQuad(textures_[texture].handle, v);
}

void RenderDevice::DrawPrimitive3D(int kind, int texture, const Vertex3D* v, int n) {
  if (!gl_ || kind < 1 || kind > 6 || n < 1) return;
  const int handle = TextureExists(texture) ? textures_[texture].handle : -1;
  // The scratch buffers persist between calls and only grow. Positions, colour and texture
  // coordinates go into device vertices, and normals go into a separate array of three floats per
  // vertex.
  scratch_vertices_.resize(size_t(n));
  scratch_normals_.resize(size_t(n) * 3);
  for (int i = 0; i < n; ++i) {
    scratch_vertices_[size_t(i)] = {v[i].x, v[i].y, v[i].z, v[i].colour, v[i].u, v[i].v};
    float* nv = &scratch_normals_[size_t(i) * 3];
    nv[0] = v[i].nx, nv[1] = v[i].ny, nv[2] = v[i].nz;
  }
  gl_->Draw(platform::GlPrimitive(kind), handle, scratch_vertices_.data(), n, scratch_normals_.data());
}

int RenderDevice::CreateMesh(const platform::GlDevice::MeshVertex* v, int n) {
  return gl_ ? gl_->CreateMesh(v, n) : -1;
}

void RenderDevice::FreeMesh(int mesh) {
  if (gl_) gl_->FreeMesh(mesh);
}

void RenderDevice::DrawMesh(int mesh, int kind, int first, int count, int texture, const Matrix& world, bool repeat) {
  if (!gl_) return;
  // Each mesh draw sets its own wrap mode, switched only on change.
  if (address_repeat_ != repeat) {
    gl_->SetRepeat(repeat);
    address_repeat_ = repeat;
  }
  const int handle = TextureExists(texture) ? textures_[texture].handle : -1;
  gl_->DrawMesh(mesh, platform::GlPrimitive(kind), first, count, handle, world.Data());
}

void RenderDevice::DefineLight(int64_t index, const platform::GlLight& light) {
  // lights_ stays sorted by index. lower_bound finds either the existing slot or the place to
  // insert. Redefining a light keeps its enabled flag.
  auto it = std::lower_bound(lights_.begin(), lights_.end(), index,
                             [](const LightSlot& s, int64_t i) { return s.index < i; });
  if (it != lights_.end() && it->index == index) {
    it->light = light;
  } else {
    lights_.insert(it, LightSlot{index, light, false});
  }
  SendLights();
}

void RenderDevice::EnableLight(int64_t index, bool on) {
  auto it = std::lower_bound(lights_.begin(), lights_.end(), index,
                             [](const LightSlot& s, int64_t i) { return s.index < i; });
  // Enabling an index that was never defined creates a white light with z = 1, and its other
  // fields keep GlLight's defaults.
  if (it == lights_.end() || it->index != index) {
    platform::GlLight white;
    white.z = 1;
    white.r = white.g = white.b = 1;
    it = lights_.insert(it, LightSlot{index, white, false});
  }
  it->enabled = on;
  SendLights();
}

void RenderDevice::SendLights() {
  if (!gl_) return;
  // Only enabled lights are sent, in ascending index order and at most kMaxGlLights of them.
  // Enabled lights past that limit are left out.
  platform::GlLight active[platform::kMaxGlLights];
  int count = 0;
  for (const LightSlot& s : lights_)
    if (s.enabled && count < platform::kMaxGlLights) active[count++] = s.light;
  gl_->SetLights(active, count);
}

void RenderDevice::Flush() {
  if (gl_) gl_->Flush();
}

bool RenderDevice::SetRenderTarget(int id) {
  // Only textures created as targets can be drawn into.
  if (!gl_ || !TextureExists(id) || !textures_[id].target) return false;
  if (!gl_->SetRenderTarget(textures_[id].handle)) return false;
  target_ = id;
  return true;
}

void RenderDevice::ResetRenderTarget() {
  if (!gl_ || target_ < 0) return;
  gl_->SetRenderTarget(-1);
  target_ = -1;
}

bool RenderDevice::CaptureScreen(int x, int y, int w, int h, TBitmap32* out) {
  if (!gl_ || !out) return false;
  x = std::max(x, 0);
  y = std::max(y, 0);
  // The rectangle is clipped to the used area, and the subtraction is done in 64 bits. Example:
  // with a used width of 640, x = 600 and w = 100, w becomes 40.
  w = std::min<int64_t>(w, int64_t(used_w_) - x);
  h = std::min<int64_t>(h, int64_t(used_h_) - y);
  if (w < 1 || h < 1) return false;
  TBitmap32 image;
  image.SetSize(w, h);
  if (!gl_->ReadPixels(-1, x, y, w, h, image.Pixels())) return false;
  // The back buffer has no alpha channel: the picture is opaque.
  uint32_t* p = image.Pixels();
  for (size_t i = 0, n = size_t(w) * size_t(h); i < n; ++i) p[i] |= 0xFF000000u;
  *out = std::move(image);
  return true;
}

bool RenderDevice::ReadTarget(int id, int x, int y, int w, int h, TBitmap32* out) {
  if (!gl_ || !out || !TextureExists(id) || !textures_[id].target) return false;
  TBitmap32 image;
  image.SetSize(w, h);
  // A size that leaves the image Empty fails, just as a failed read does.
  if (image.Empty() || !gl_->ReadPixels(textures_[id].handle, x, y, w, h, image.Pixels()))
    return false;
  *out = std::move(image);
  return true;
}

bool RenderDevice::CopyTarget(int src, int sx, int sy, int w, int h, int dst, int dx, int dy) {
  if (!gl_ || !TextureExists(src) || !TextureExists(dst)) return false;
  return gl_->CopyTarget(textures_[src].handle, sx, sy, w, h, textures_[dst].handle, dx, dy);
}

void RenderDevice::SetPresentFilter(int filter) {
  if (gl_) gl_->SetPresentFilter(filter);
}

void RenderDevice::Present(platform::Window& window, int dx, int dy, int dw, int dh,
                           int32_t window_colour) {
  if (!gl_) return;
  // The window colour is sent with full alpha, and the used area is the part of the back buffer
  // shown.
  gl_->Present(window, used_w_, used_h_, dx, dy, dw, dh, DeviceColour(window_colour, 1.0));
}

}  // namespace kv
