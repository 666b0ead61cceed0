// Sprites per frame that our render device draws at 60 fps, headless, 640x480:
// N 32x32 alpha-blended sprites, once all of one texture and once of 8 textures mixed
// (each sprite its own texture id in turn).
//
//   kv_sprite_bench [--frames N] [--wall] [--linear] [--default-heap]
//
// --default-heap puts glibc's heap thresholds back to their defaults after the device
// has tuned them, to measure what the tuning is worth.
//
// The same frames are then drawn by a plain OpenGL batch in the same run and window: one
// vertex buffer filled each frame, one texture holding the eight images side by side, one
// draw call, a minimal shader. Its figure is what a renderer that knows nothing of games
// gets from this machine; ours is printed beside it as a ratio.
#include <epoxy/gl.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/bitmap.h"
#include "graphics/render_device.h"
#include "platform/window.h"
#include "sprite_common.h"

namespace {

const char* kPlainVs = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUV;
out vec2 vUV;
void main() {
  gl_Position = vec4(aPos.x / 320.0 - 1.0, 1.0 - aPos.y / 240.0, 0.0, 1.0);
  vUV = aUV;
}
)";
const char* kPlainFs = R"(#version 330 core
uniform sampler2D uTex;
in vec2 vUV;
out vec4 oColour;
void main() { oColour = texture(uTex, vUV); }
)";

// The OpenGL state that the plain batch changes, taken before its frame and put back after,
// so that our device (which keeps its own record of what is bound) can draw the next frame.
struct SavedState {
  GLint program, vao, array_buffer, active, texture, sampler, draw_fbo, read_fbo, viewport[4],
      blend_src_rgb, blend_dst_rgb, blend_src_a, blend_dst_a;
  GLboolean scissor, depth, blend;
  GLfloat clear[4];
  SavedState() {
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array_buffer);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fbo);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fbo);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_BLEND_SRC_RGB, &blend_src_rgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &blend_dst_rgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &blend_src_a);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &blend_dst_a);
    scissor = glIsEnabled(GL_SCISSOR_TEST);
    depth = glIsEnabled(GL_DEPTH_TEST);
    blend = glIsEnabled(GL_BLEND);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  }
  ~SavedState() {
    auto set = [](GLenum cap, GLboolean on) { on ? glEnable(cap) : glDisable(cap); };
    glUseProgram(GLuint(program));
    glBindVertexArray(GLuint(vao));
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(array_buffer));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, GLuint(texture));
    glBindSampler(0, GLuint(sampler));
    glActiveTexture(GLenum(active));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw_fbo));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read_fbo));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glBlendFuncSeparate(GLenum(blend_src_rgb), GLenum(blend_dst_rgb), GLenum(blend_src_a),
                        GLenum(blend_dst_a));
    set(GL_SCISSOR_TEST, scissor);
    set(GL_DEPTH_TEST, depth);
    set(GL_BLEND, blend);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
  }
};

// One buffer, one texture (the eight images side by side), one draw call a frame.
struct PlainBatch {
  GLuint program = 0, vao = 0, vbo = 0, ibo = 0, tex = 0, fbo = 0, colour = 0;
  std::vector<float> verts;
  GLsizei index_capacity = 0;

  PlainBatch() {
    auto compile = [](GLenum type, const char* src) {
      GLuint sh = glCreateShader(type);
      glShaderSource(sh, 1, &src, nullptr);
      glCompileShader(sh);
      return sh;
    };
    program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, kPlainVs));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, kPlainFs));
    glLinkProgram(program);
    std::vector<uint32_t> atlas(size_t(bench::kSprite) * 8 * bench::kSprite);
    for (int k = 0; k < 8; ++k) {
      const std::vector<uint32_t> px = bench::SpritePixels(k);
      for (int y = 0; y < bench::kSprite; ++y)
        std::copy_n(px.data() + y * bench::kSprite, bench::kSprite,
                    atlas.data() + size_t(y) * bench::kSprite * 8 + size_t(k) * bench::kSprite);
    }
    glGenTextures(1, &tex);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, bench::kSprite * 8, bench::kSprite, 0, GL_BGRA,
                 GL_UNSIGNED_INT_8_8_8_8_REV, atlas.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glGenBuffers(1, &ibo);
    // Its own 640x480 colour target, as the device draws into its own back buffer.
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, bench::kWidth, bench::kHeight);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }
  bool ok = false;

  std::function<void(const bench::Field&)> Frame(int kinds, float size) {
    return [this, kinds, size](const bench::Field& f) {
      SavedState keep;
      const size_t n = f.x.size();
      verts.resize(n * 16);
      float* v = verts.data();
      for (size_t i = 0; i < n; ++i, v += 16) {
        const float x = f.x[i] - 0.5f, y = f.y[i] - 0.5f, s = size;
        const float u0 = float(kinds == 1 ? 0 : int(i % 8)) / 8.0f, u1 = u0 + 1.0f / 8.0f;
        const float q[16] = {x, y, u0, 0, x + s, y, u1, 0, x + s, y + s, u1, 1, x, y + s, u0, 1};
        std::copy_n(q, 16, v);
      }
      glBindFramebuffer(GL_FRAMEBUFFER, fbo);
      glViewport(0, 0, bench::kWidth, bench::kHeight);
      glDisable(GL_SCISSOR_TEST);
      glDisable(GL_DEPTH_TEST);
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      glUseProgram(program);
      glBindVertexArray(vao);
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, tex);
      glBindSampler(0, 0);
      glBindBuffer(GL_ARRAY_BUFFER, vbo);
      glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(verts.size() * sizeof(float)), verts.data(), GL_STREAM_DRAW);
      glEnableVertexAttribArray(0);
      glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
      glEnableVertexAttribArray(1);
      glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(8));
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
      if (GLsizei(n * 6) > index_capacity) {
        std::vector<uint32_t> idx(n * 6);
        for (uint32_t q = 0; q < n; ++q) {
          const uint32_t b = q * 4, at = q * 6;
          idx[at] = b, idx[at + 1] = b + 1, idx[at + 2] = b + 2;
          idx[at + 3] = b, idx[at + 4] = b + 2, idx[at + 5] = b + 3;
        }
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * 4), idx.data(), GL_STATIC_DRAW);
        index_capacity = GLsizei(n * 6);
      }
      glDrawElements(GL_TRIANGLES, GLsizei(n * 6), GL_UNSIGNED_INT, nullptr);
      uint32_t pixel;
      glReadPixels(0, 0, 1, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &pixel);
    };
  }
};

}  // namespace

int main(int argc, char** argv) {
  kv::platform::WindowConfig config;
  config.headless = true;
  config.width = bench::kWidth;
  config.height = bench::kHeight;
  std::string error;
  auto window = kv::platform::Window::Create(config, &error);
  if (!window) {
    std::fprintf(stderr, "kv_sprite_bench: %s\n", error.c_str());
    return 1;
  }
  kv::RenderDevice device;
  if (!device.Create(*window, bench::kWidth, bench::kHeight, false, &error)) {
    std::fprintf(stderr, "kv_sprite_bench: %s\n", error.c_str());
    return 1;
  }
  const bool default_heap = bench::HasArg(argc, argv, "--default-heap");
  if (default_heap) {
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  }
  int tex[8];
  for (int k = 0; k < 8; ++k) {
    const std::vector<uint32_t> px = bench::SpritePixels(k);
    tex[k] = device.CreateImageTexture(bench::kSprite, bench::kSprite, px.data());
  }
  const int frames = bench::FramesArg(argc, argv);
  // Texture interpolation is off, as the game setting is by default (and as SDL's renderer
  // scales by default); --linear turns it on.
  device.SetInterpolation(bench::HasArg(argc, argv, "--linear"));
  bench::g_wall_clock = bench::HasArg(argc, argv, "--wall");
  const int fixed_n = bench::IntArg(argc, argv, "--n", -1);
  kv::TBitmap32 probe;
  // --size S draws each sprite S pixels wide instead of 32 (to tell per-pixel from
  // per-sprite costs apart).
  const float size = float(bench::IntArg(argc, argv, "--size", bench::kSprite));
  auto run = [&](int kinds) {
    return [&, kinds](const bench::Field& f) {
      device.Clear(0xFF000000u);
      const size_t n = f.x.size();
      for (size_t i = 0; i < n; ++i) {
        // The sprite transform of the drawing code: corners at -0.5, white, alpha 1.
        const float x = f.x[i] - 0.5f, y = f.y[i] - 0.5f, s = size;
        const kv::TexVertex v[4] = {{x, y, 0, 0xFFFFFFFFu, 0, 0},
                                    {x + s, y, 0, 0xFFFFFFFFu, 1, 0},
                                    {x + s, y + s, 0, 0xFFFFFFFFu, 1, 1},
                                    {x, y + s, 0, 0xFFFFFFFFu, 0, 1}};
        device.DrawQuad(tex[kinds == 1 ? 0 : int(i % 8)], v);
      }
      // A one-pixel read finishes the frame, as a present followed by the next frame would.
      device.CaptureScreen(0, 0, 1, 1, &probe);
    };
  };
  // The plain batch, in the same window. It puts back the OpenGL state it changes, so that
  // its frames and the device's can be taken in turn.
  device.Flush();
  std::unique_ptr<PlainBatch> plain;
  {
    SavedState keep;
    plain = std::make_unique<PlainBatch>();
  }
  if (!plain->ok) {
    std::fprintf(stderr, "kv_sprite_bench: no framebuffer for the plain batch\n");
    return 1;
  }

  std::printf("kv device (%s heap), %d frames per measurement, %s time\n",
              default_heap ? "default" : "tuned", frames, bench::g_wall_clock ? "wall" : "CPU");
  int ours[2];
  for (int kinds : {1, 8}) {
    const int n = fixed_n >= 0 ? fixed_n : bench::MaxSpritesAt60(run(kinds), frames);
    ours[kinds == 1 ? 0 : 1] = n;
    device.Gl()->ResetStats();
    const double ms = bench::FrameMs(run(kinds), std::max(n, 1), frames);
    const auto& st = device.Gl()->Stats();
    const double calls = double(st.draw_calls) / (frames + 5);
    std::printf("  %d sprite%s: %6d sprites at 60 fps  (%.2f ms/frame there, %.1f draw calls/frame)\n",
                kinds, kinds == 1 ? " " : "s", n, ms, calls);
  }

  std::printf("plain OpenGL batch, same frames\n");
  for (int kinds : {1, 8}) {
    const int n = fixed_n >= 0 ? fixed_n : bench::MaxSpritesAt60(plain->Frame(kinds, size), frames);
    const double ms = bench::FrameMs(plain->Frame(kinds, size), std::max(n, 1), frames);
    std::printf("  %d sprite%s: %6d sprites at 60 fps  (%.2f ms/frame there): ours %.2fx\n", kinds,
                kinds == 1 ? " " : "s", n, ms, n > 0 ? double(ours[kinds == 1 ? 0 : 1]) / n : 0.0);
  }

  // The two searches above run one after the other, and this machine's speed drifts
  // between them. Taking the same frames in turn, at our count, for a few rounds and
  // keeping the least time of each side gives the steadier ratio.
  const int rounds = std::max(1, bench::IntArg(argc, argv, "--rounds", 5));
  std::printf("in turn, %d rounds, least time of each\n", rounds);
  for (int kinds : {1, 8}) {
    const int n = std::max(ours[kinds == 1 ? 0 : 1], 1);
    double best_ours = 1e30, best_plain = 1e30;
    for (int r = 0; r < rounds; ++r) {
      best_ours = std::min(best_ours, bench::FrameMs(run(kinds), n, frames));
      best_plain = std::min(best_plain, bench::FrameMs(plain->Frame(kinds, size), n, frames));
    }
    std::printf("  %d image%s, %d sprites: ours %.2f ms, plain %.2f ms a frame: ours %.2fx the plain batch\n",
                kinds, kinds == 1 ? " " : "s", n, best_ours, best_plain, best_plain / best_ours);
  }
  return 0;
}
