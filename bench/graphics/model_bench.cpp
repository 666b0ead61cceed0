// 3D models: lit, textured triangles of a mesh uploaded once, drawn through our device
// (3D mode, perspective camera, one directional light, texture repeat), beside a plain
// OpenGL draw of the same vertex buffer with a minimal shader doing the same lighting and
// texturing, in the same run and window. Reports the triangles each can draw at 30 fps.
//
//   kv_model_bench [--frames N] [--wall]
#include <epoxy/gl.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "base/bitmap.h"
#include "graphics/matrix.h"
#include "graphics/render_device.h"
#include "platform/window.h"
#include "sprite_common.h"

namespace {

using MeshVertex = kv::platform::GlDevice::MeshVertex;

// A wavy terrain of (n x n) cells, two triangles each, facing the camera.
std::vector<MeshVertex> Terrain(int n) {
  // Terrain is a plain triangle list with no index buffer, six vertices per cell, so n = 40 gives
  // 40 × 40 × 6 = 9600 vertices and 3200 triangles.
  std::vector<MeshVertex> v;
  v.reserve(size_t(n) * size_t(n) * 6);
  // Grid index i runs from 0 to n, so the last cell's far corner is at x = 200, and the grid
  // covers a 400 × 400 square centred on the origin.
  auto at = [n](int i, int j) {
    const double x = -200.0 + 400.0 * i / n, y = -200.0 + 400.0 * j / n;
    const double z = 10.0 * std::sin(x * 0.05) * std::cos(y * 0.05);
    // dx and dy are the slopes of z, its partial derivatives with 10 × 0.05 = 0.5, so (-dx, -dy,
    // 1) divided by its length is the unit surface normal.
    const double dx = 0.5 * std::cos(x * 0.05) * std::cos(y * 0.05), dy = -0.5 * std::sin(x * 0.05) * std::sin(y * 0.05);
    const double len = std::sqrt(dx * dx + dy * dy + 1.0);
    // The colour is opaque white, so only lighting and texture shade the terrain. The UVs step 1/8
    // per cell, so the image repeats every 8 cells.
    return MeshVertex{float(x), float(y), float(z), 0xFFFFFFFFu, float(i) / 8.0f, float(j) / 8.0f,
                      float(-dx / len), float(-dy / len), float(1.0 / len)};
  };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      // Both triangles of a cell use the corners (i, j) and (i+1, j+1) and go round in the same
      // direction.
      v.push_back(at(i, j)), v.push_back(at(i + 1, j)), v.push_back(at(i + 1, j + 1));
      v.push_back(at(i, j)), v.push_back(at(i + 1, j + 1)), v.push_back(at(i, j + 1));
    }
  return v;
}

// Lambert lighting per vertex: the colour is scaled by max(N·L, 0), with uLight pointing toward
// the light. The location numbers must match the glVertexAttribPointer indices in main.
const char* kPlainVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec4 aColour;
layout(location = 2) in vec2 aUV;
layout(location = 3) in vec3 aNormal;
uniform mat4 uMvp;
uniform vec3 uLight;
out vec4 vColour;
out vec2 vUV;
void main() {
  gl_Position = uMvp * vec4(aPos, 1.0);
  vColour = vec4(aColour.rgb * max(dot(aNormal, uLight), 0.0), aColour.a);
  vUV = aUV;
}
)";
// fract keeps the UVs, which grow past 1 across the grid, in 0..1, so the image repeats.
const char* kPlainFs = R"(#version 330 core
uniform sampler2D uTex;
in vec4 vColour;
in vec2 vUV;
out vec4 oColour;
void main() { oColour = texture(uTex, fract(vUV)) * vColour; }
)";

// The attribute locations come from the layout qualifiers in the shader, so no
// glBindAttribLocation is needed before linking.
GLuint Program() {
  auto compile = [](GLenum type, const char* src) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    return s;
  };
  GLuint p = glCreateProgram();
  glAttachShader(p, compile(GL_VERTEX_SHADER, kPlainVs));
  glAttachShader(p, compile(GL_FRAGMENT_SHADER, kPlainFs));
  glLinkProgram(p);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  kv::platform::WindowConfig config;
  config.headless = true;
  config.width = bench::kWidth;
  config.height = bench::kHeight;
  std::string error;
  auto window = kv::platform::Window::Create(config, &error);
  kv::RenderDevice device;
  // The window is tested first, so *window is only used when it was created. Either failure is
  // reported through error.
  if (!window || !device.Create(*window, bench::kWidth, bench::kHeight, false, &error)) {
    std::fprintf(stderr, "kv_model_bench: %s\n", error.c_str());
    return 1;
  }
  const int frames = bench::FramesArg(argc, argv);
  bench::g_wall_clock = bench::HasArg(argc, argv, "--wall");
  // The same sprite image 0 goes to both sides, here to the device and below to the GL texture.
  const std::vector<uint32_t> px = bench::SpritePixels(0);
  const int tex = device.CreateImageTexture(bench::kSprite, bench::kSprite, px.data());

  device.Set3DMode(true);
  device.SetHidden(true);
  device.SetViewport(0, 0, bench::kWidth, bench::kHeight);
  // The camera is at (0, -300, 260), looks at the origin with +z up, and is left-handed. A 60°
  // field at 4:3 matches 640 × 480, with near 1 and far 2000.
  const kv::Matrix view = kv::MatrixLookAtLH({0, -300, 260}, {0, 0, 0}, {0, 0, 1});
  const kv::Matrix proj = kv::MatrixPerspectiveFovLH(60 * 3.14159265358979 / 180, 4.0 / 3.0, 1, 2000);
  device.SetTransform(kv::platform::GlMatrix::View, view);
  device.SetTransform(kv::platform::GlMatrix::Projection, proj);
  device.SetLighting(true);
  kv::platform::GlLight sun;
  // The sun shines along (0.3, 0.4, -1), downward onto the terrain. The plain shader gets the
  // normalised opposite, the direction toward the light.
  sun.x = 0.3f, sun.y = 0.4f, sun.z = -1.0f;
  sun.r = sun.g = sun.b = 1.0f;
  device.DefineLight(1, sun);
  device.EnableLight(1, true);
  // The terrain vertices are already in world space, so the world transform is the identity.
  const kv::Matrix world = kv::MatrixIdentity();

  GLuint plain = Program();
  GLuint vao = 0, vbo = 0, gltex = 0;
  glGenVertexArrays(1, &vao);
  glGenBuffers(1, &vbo);
  glGenTextures(1, &gltex);
  glBindTexture(GL_TEXTURE_2D, gltex);
  // GL_BGRA with GL_UNSIGNED_INT_8_8_8_8_REV reads each 0xAARRGGBB word as the device's pixels are
  // laid out.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, bench::kSprite, bench::kSprite, 0, GL_BGRA,
               GL_UNSIGNED_INT_8_8_8_8_REV, px.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Only level 0 is uploaded, so a maximum level of 0 keeps the texture complete without mipmaps.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  kv::TBitmap32 probe;

  std::printf("lit, textured triangles at 640x480, %d frames each, %s time\n", frames,
              bench::g_wall_clock ? "wall" : "CPU");
  // Our device keeps its own record of the bound program and buffers, so all its runs come
  // before the plain ones, which change them behind its back.
  const int sizes[] = {40, 80, 160};
  double ours_ms[3], plain_ms[3];
  int tris[3];
  for (int k = 0; k < 3; ++k) {
    const std::vector<MeshVertex> verts = Terrain(sizes[k]);
    const int count = int(verts.size());
    tris[k] = count / 3;
    // The mesh is uploaded once, outside the timed lambda, so each frame times only the clear, the
    // draw and the read.
    const int mesh = device.CreateMesh(verts.data(), count);
    ours_ms[k] = bench::FrameMs([&](const bench::Field&) {
      device.Clear(0xFF000000u);
      device.ClearDepth();
      device.DrawMesh(mesh, 4, 0, count, tex, world, true);
      // The one-pixel capture makes each frame finish rather than only be queued.
      device.CaptureScreen(0, 0, 1, 1, &probe);
    }, 1, frames);
    device.FreeMesh(mesh);
  }
  device.Flush();
  // View then projection, in the order the Matrix functions use. With the identity world, this is
  // the whole transform the shader needs as uMvp.
  const kv::Matrix vp = kv::MatrixMultiply(view, proj);
  // len = sqrt(0.09 + 0.16 + 1) = sqrt(1.25) ≈ 1.118.
  const float len = std::sqrt(0.3f * 0.3f + 0.4f * 0.4f + 1.0f);
  for (int k = 0; k < 3; ++k) {
    const std::vector<MeshVertex> verts = Terrain(sizes[k]);
    const int count = int(verts.size());
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    // The one vbo is refilled for each size. glBufferData reallocates it to the new byte count.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(verts.size() * sizeof(MeshVertex)), verts.data(), GL_STATIC_DRAW);
    const GLsizei stride = sizeof(MeshVertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(MeshVertex, x));
    glEnableVertexAttribArray(1);
    // Size GL_BGRA with normalised unsigned bytes reads the packed colour word as RGBA in 0..1.
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, (void*)offsetof(MeshVertex, colour));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(MeshVertex, u));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 3, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(MeshVertex, nx));
    glUseProgram(plain);
    glUniformMatrix4fv(glGetUniformLocation(plain, "uMvp"), 1, GL_FALSE, vp.Data());
    glUniform3f(glGetUniformLocation(plain, "uLight"), -0.3f / len, -0.4f / len, 1.0f / len);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, gltex);
    // Unbinding any sampler from unit 0 lets the texture's own filter parameters apply.
    glBindSampler(0, 0);
    glClearColor(0, 0, 0, 1);
    plain_ms[k] = bench::FrameMs([&](const bench::Field&) {
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      glDrawArrays(GL_TRIANGLES, 0, count);
      uint32_t pixel;
      glReadPixels(0, 0, 1, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &pixel);
    }, 1, frames);
  }
  // Triangles at 30 fps is tris × 33.33 / ms. For example, 12800 triangles at 5 ms give about
  // 85,300. The last figure, plain over ours, is above 1 when ours is faster.
  for (int k = 0; k < 3; ++k)
    std::printf("  %6d triangles: ours %.2f ms (%.0f triangles at 30 fps), plain GL %.2f ms (%.0f): %.2fx\n",
                tris[k], ours_ms[k], tris[k] * 33.33 / ours_ms[k], plain_ms[k], tris[k] * 33.33 / plain_ms[k],
                plain_ms[k] / ours_ms[k]);
  return 0;
}
